#pragma once
// A private folder in the temporary folder for the files of one input,
// removed with everything in it when the input is done, so neither a fuzz run
// nor a corpus runner leaves anything behind. Without TMPDIR the folder goes
// to memory-backed storage where there is one: the code under test syncs its
// files, which would make every input wait for the disk.
#include <stdlib.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace duzfuzz {

class ScratchFolder {
 public:
  explicit ScratchFolder(const char* prefix) {
    std::string pattern = (Base() / (std::string(prefix) + "-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) std::abort();
    folder_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  std::string Path(const char* name) const { return (folder_ / name).string(); }

  // Writes the bytes as the file `name` of the folder; returns its path.
  std::string Write(const char* name, const void* data, size_t size) const {
    const std::string path = Path(name);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
  }

 private:
  static std::filesystem::path Base() {
    if (!std::getenv("TMPDIR") && std::filesystem::is_directory("/dev/shm")) return "/dev/shm";
    return std::filesystem::temp_directory_path();
  }

  std::filesystem::path folder_;
};

}  // namespace duzfuzz
