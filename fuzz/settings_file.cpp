// Outside bytes as the settings file of CTinker: loading must take any
// content, and what it loads must survive a save and a second load.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/tinker.h"

using namespace zqlib;

namespace {

std::string Scratch(const char* name) {
  static const std::filesystem::path folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-tinker-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return (folder / name).string();
}

void WriteFile(const std::string& path, const void* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  if (size > 0) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterLibraryComponents(), true);  // the logger
  (void)registered;
  const std::string first = Scratch("tinker.cfg"), second = Scratch("again.cfg");
  WriteFile(first, data, size);
  CTinker loaded(first);
  const auto text = loaded.ToBinData();
  WriteFile(second, text->Data(), text->Size());
  CTinker again(second);
  for (int id = 0; id < 9; ++id) {
    const std::string value = loaded.Get(id);
    if (value.size() > CTinker::kMaxLineLength) std::abort();
    if (!value.empty() && again.Get(id) != value) std::abort();
  }
  return 0;
}
