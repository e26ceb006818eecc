/*
 * Gathers the file paths below a folder, sorts them and passes each file's bytes to the target in
 * turn.
 */
#include "fuzz/runner/corpus_runner.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace duzfuzz {

size_t RunCorpus(const std::filesystem::path& corpus, TargetFn target, std::ostream& log) {
  namespace fs = std::filesystem;
  if (!fs::is_directory(corpus)) throw std::runtime_error("corpus folder not found: " + corpus.string());
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(corpus))
    if (e.is_regular_file()) files.push_back(e.path());
  // An empty corpus must fail, or a test would pass without running one input.
  if (files.empty()) throw std::runtime_error("corpus folder is empty: " + corpus.string());
  // Directory iteration has no fixed order; sorting whole paths puts a/z before b/a on each run.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    std::ifstream in(f, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Logged before the call, since a crash in the target ends the process.
    log << "running " << f.filename().string() << " (" << bytes.size() << " bytes)\n";
    // An empty vector's data() may be null; targets get a valid pointer always.
    static const uint8_t kEmpty = 0;
    target(bytes.empty() ? &kEmpty : bytes.data(), bytes.size());
  }
  return files.size();
}

}  // namespace duzfuzz
