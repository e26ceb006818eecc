// Outside bytes as a checksummed data file opened for reading: the header and
// checksum checks, seeks and tells must hold for any content.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/lib/base/cdata/checksum_file.h"

using namespace zqlib;

namespace {

const std::string& ScratchPath() {
  static const std::string path = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "fuzz-ccs-XXXXXX").string();
    const int fd = mkstemp(pattern.data());
    if (fd < 0) std::abort();
    close(fd);
    std::atexit([] { std::remove(ScratchPath().c_str()); });
    return pattern;
  }();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = ScratchPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) std::abort();
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  CChecksumFile file(path, CChecksumFile::kRead);
  const int32_t status = file.Status();
  if (status > 0 || status < -5) std::abort();
  if (status == 0) {
    if (size < 8 || file.TellRead() != 0) std::abort();
    const int64_t dataSize = int64_t(size) - 8;
    if (file.SeekRead(-1, std::ios::beg) != -6 || file.TellRead() != 0) std::abort();
    if (file.SeekRead(0, std::ios::end) != 0 || file.TellRead() != dataSize) std::abort();
    file.SeekRead(size > 9 ? int64_t(data[8]) : 0);
    (void)file.IsEof();
    if (file.Close() != 0) std::abort();
  }
  return 0;
}
