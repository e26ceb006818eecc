#pragma once
// Checks the #include lines of the program and the library against the table
// of layers (layer_table.cpp): which folders form a layer and which layers
// each may use.
#include <filesystem>
#include <string>
#include <vector>

namespace duz_layering {

struct TLayer {
  std::string Name;
  // Path prefixes below the repository: a folder ends with '/', anything
  // else names single files. The longest matching prefix decides.
  std::vector<std::string> Paths;
  // Layers this one stands on; what they stand on is usable too.
  std::vector<std::string> Uses;
};

// The layers of the repository.
const std::vector<TLayer>& LayerTable();

class TLayering {
 public:
  explicit TLayering(std::vector<TLayer> aLayers);

  // The layer of a repository path, or the empty text when none claims it.
  std::string LayerOf(const std::string& aPath) const;
  // Whether code of aFrom may include a header of aTo.
  bool MayUse(const std::string& aFrom, const std::string& aTo) const;
  // The repository path an #include "aText" in aFile names, or the empty
  // text when it names nothing of ours (system and outside headers).
  // aExists tells whether a repository path exists.
  template <typename Exists>
  std::string Resolve(const std::string& aFile, const std::string& aText, Exists aExists) const;
  // One message per include of aFile (a repository path, aLines its text)
  // that crosses a forbidden arrow: "<file>:<line>: ...".
  template <typename Exists>
  std::vector<std::string> Check(const std::string& aFile, const std::vector<std::string>& aLines,
                                 Exists aExists) const;

 private:
  std::vector<TLayer> layers_;
  std::vector<std::vector<bool>> uses_;  // transitive, by layer index
  int IndexOf(const std::string& aName) const;
};

// Every source and header under main/ and duzudora/ of aRoot, checked.
std::vector<std::string> CheckTree(const TLayering& aLayering, const std::filesystem::path& aRoot);

// The folders under main/ and duzudora/ of aRoot whose includes form a cycle,
// one text per cycle: its folders, sorted, joined by " <-> ".
std::vector<std::string> FolderCycles(const TLayering& aLayering, const std::filesystem::path& aRoot);

// The text of an #include "..." line, or the empty text.
std::string QuotedInclude(const std::string& aLine);

template <typename Exists>
std::string TLayering::Resolve(const std::string& aFile, const std::string& aText, Exists aExists) const {
  const std::string folder = std::filesystem::path(aFile).parent_path().generic_string();
  const std::string beside = std::filesystem::path(folder + "/" + aText).lexically_normal().generic_string();
  if (aExists(beside)) return beside;
  if (aText.starts_with("main/") || aText.starts_with("duzudora/")) return aText;
  if (aText == "zqlib.h" || aText == "zqlib_buffer.h") return "main/target/windll/include/" + aText;
  return {};
}

template <typename Exists>
std::vector<std::string> TLayering::Check(const std::string& aFile, const std::vector<std::string>& aLines,
                                          Exists aExists) const {
  std::vector<std::string> out;
  const std::string from = LayerOf(aFile);
  if (from.empty()) {
    out.push_back(aFile + ": belongs to no layer of the table");
    return out;
  }
  for (size_t i = 0; i < aLines.size(); ++i) {
    const std::string text = QuotedInclude(aLines[i]);
    if (text.empty()) continue;
    const std::string target = Resolve(aFile, text, aExists);
    if (target.empty()) continue;
    const std::string to = LayerOf(target);
    if (to.empty()) {
      out.push_back(aFile + ":" + std::to_string(i + 1) + ": includes \"" + text +
                    "\", which belongs to no layer");
    } else if (!MayUse(from, to)) {
      out.push_back(aFile + ":" + std::to_string(i + 1) + ": includes \"" + text + "\": " + from +
                    " may not use " + to);
    }
  }
  return out;
}

}  // namespace duz_layering
