/*
 * Turns the layer table into a matrix of permitted uses and applies it to the quoted includes
 * found on disk. CheckTree hands the lines of each file to Check, which reports the forbidden
 * ones. FolderCycles resolves the same includes but gathers edges from folder to folder and looks
 * for loops among them, whatever the layers say. Both walk the tree through one sorted file list,
 * so their results come in a stable order.
 */
#include "tests/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace duz_layering {

// If a uses b and b uses c, the closure lets a use c as well. The middle index k has to be the
// outermost loop, or longer chains could be missed in the single pass. A name in Uses that matches
// no layer throws, which also keeps -1 from becoming an index.
TLayering::TLayering(std::vector<TLayer> aLayers) : layers_(std::move(aLayers)) {
  const size_t n = layers_.size();
  uses_.assign(n, std::vector<bool>(n, false));
  for (size_t i = 0; i < n; ++i) {
    uses_[i][i] = true;
    for (const std::string& u : layers_[i].Uses) {
      const int j = IndexOf(u);
      if (j < 0) throw std::invalid_argument("unknown layer " + u + " used by " + layers_[i].Name);
      uses_[i][j] = true;
    }
  }
  // Transitive closure.
  for (size_t k = 0; k < n; ++k)
    for (size_t i = 0; i < n; ++i)
      if (uses_[i][k])
        for (size_t j = 0; j < n; ++j)
          if (uses_[k][j]) uses_[i][j] = true;
}

int TLayering::IndexOf(const std::string& aName) const {
  for (size_t i = 0; i < layers_.size(); ++i)
    if (layers_[i].Name == aName) return static_cast<int>(i);
  return -1;
}

// Of two matching prefixes with equal length the first one stays. With main/lib/ and
// main/lib/base/ both listed, main/lib/base/a.h goes to the owner of the second.
std::string TLayering::LayerOf(const std::string& aPath) const {
  const TLayer* best = nullptr;
  size_t bestLength = 0;
  for (const TLayer& layer : layers_)
    for (const std::string& p : layer.Paths)
      if (aPath.starts_with(p) && p.size() > bestLength) {
        best = &layer;
        bestLength = p.size();
      }
  return best ? best->Name : std::string();
}

bool TLayering::MayUse(const std::string& aFrom, const std::string& aTo) const {
  const int i = IndexOf(aFrom);
  const int j = IndexOf(aTo);
  return i >= 0 && j >= 0 && uses_[i][j];
}

// For # include "a.h" the scan stops at 0 for the hash, 2 for the word and 10 for the opening
// quote; the closing quote is at 14, so three characters from 11 are returned. Text after the
// closing quote is ignored.
std::string QuotedInclude(const std::string& aLine) {
  // [blanks] '#' [blanks] "include" [blanks] '"' text '"'
  size_t i = aLine.find_first_not_of(" \t");
  if (i == std::string::npos || aLine[i] != '#') return {};
  i = aLine.find_first_not_of(" \t", i + 1);
  if (i == std::string::npos || aLine.compare(i, 7, "include") != 0) return {};
  i = aLine.find_first_not_of(" \t", i + 7);
  if (i == std::string::npos || aLine[i] != '"') return {};
  const size_t end = aLine.find('"', i + 1);
  if (end == std::string::npos || end == i + 1) return {};
  return aLine.substr(i + 1, end - i - 1);
}

namespace {

namespace fs = std::filesystem;

// Sources and headers under main/ and duzudora/, sorted, relative to aRoot.
std::vector<std::string> TreeFiles(const fs::path& aRoot) {
  std::vector<std::string> files;
  // Both folders must exist below aRoot, since the iterator throws on a missing one.
  for (const char* top : {"main", "duzudora"})
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(aRoot / top)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".inc"))
        files.push_back(e.path().lexically_relative(aRoot).generic_string());
    }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> ReadLines(const fs::path& aRoot, const std::string& aFile) {
  std::ifstream in(aRoot / aFile);
  if (!in) throw std::runtime_error("cannot read " + aFile);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::vector<std::string> CheckTree(const TLayering& aLayering, const std::filesystem::path& aRoot) {
  const auto exists = [&](const std::string& p) { return fs::exists(aRoot / p); };
  std::vector<std::string> out;
  for (const std::string& f : TreeFiles(aRoot))
    for (std::string& v : aLayering.Check(f, ReadLines(aRoot, f), exists)) out.push_back(std::move(v));
  return out;
}

std::vector<std::string> FolderCycles(const TLayering& aLayering, const std::filesystem::path& aRoot) {
  const auto exists = [&](const std::string& p) { return fs::exists(aRoot / p); };
  std::map<std::string, std::set<std::string>> edges;
  for (const std::string& f : TreeFiles(aRoot)) {
    const std::string from = fs::path(f).parent_path().generic_string();
    for (const std::string& line : ReadLines(aRoot, f)) {
      const std::string text = QuotedInclude(line);
      if (text.empty()) continue;
      const std::string target = aLayering.Resolve(f, text, exists);
      if (target.empty()) continue;
      const std::string to = fs::path(target).parent_path().generic_string();
      if (to != from) edges[from].insert(to);
    }
  }
  // Tarjan's strongly connected components; each one of two or more folders
  // is a cycle.
  std::map<std::string, int> index;
  std::map<std::string, int> low;
  std::vector<std::string> stack;
  std::set<std::string> onStack;
  std::vector<std::string> out;
  int next = 0;
  const std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    onStack.insert(v);
    // Looking up a folder without includes adds an empty set to the map. That leaves references to
    // other entries valid, which the recursion relies on.
    for (const std::string& w : edges[v]) {
      if (!index.contains(w)) {
        visit(w);
        low[v] = std::min(low[v], low[w]);
      } else if (onStack.contains(w)) {
        // A folder already taken off the stack belongs to a finished component and has no way back
        // to v, so it must not lower low[v].
        low[v] = std::min(low[v], index[w]);
      }
    }
    if (low[v] != index[v]) return;
    std::vector<std::string> component;
    std::string w;
    do {
      // Copied, because pop_back destroys the string it came from.
      w = stack.back();
      stack.pop_back();
      onStack.erase(w);
      component.push_back(w);
    } while (w != v);
    if (component.size() < 2) return;
    std::sort(component.begin(), component.end());
    std::string text;
    for (const std::string& c : component) text += (text.empty() ? "" : " <-> ") + c;
    out.push_back(text);
  };
  // The names are collected first because visit can add entries to edges.
  std::vector<std::string> folders;
  for (const auto& [from, tos] : edges) {
    folders.push_back(from);
    folders.insert(folders.end(), tos.begin(), tos.end());
  }
  for (const std::string& v : folders)
    if (!index.contains(v)) visit(v);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace duz_layering
