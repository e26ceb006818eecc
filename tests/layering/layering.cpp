#include "tests/layering/layering.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace duz_layering {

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

std::vector<std::string> CheckTree(const TLayering& aLayering, const std::filesystem::path& aRoot) {
  namespace fs = std::filesystem;
  std::vector<std::string> files;
  for (const char* top : {"main", "duzudora"})
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(aRoot / top)) {
      const std::string ext = e.path().extension().string();
      if (e.is_regular_file() && (ext == ".h" || ext == ".cpp" || ext == ".c" || ext == ".inc"))
        files.push_back(e.path().lexically_relative(aRoot).generic_string());
    }
  std::sort(files.begin(), files.end());
  const auto exists = [&](const std::string& p) { return fs::exists(aRoot / p); };
  std::vector<std::string> out;
  for (const std::string& f : files) {
    std::ifstream in(aRoot / f);
    if (!in) throw std::runtime_error("cannot read " + f);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (std::string& v : aLayering.Check(f, lines, exists)) out.push_back(std::move(v));
  }
  return out;
}

}  // namespace duz_layering
