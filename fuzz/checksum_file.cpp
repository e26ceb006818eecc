// Outside bytes as a checksummed data file opened for reading: the header and
// checksum checks, seeks and tells must hold for any content.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/runner/scratch_folder.h"
#include "main/lib/base/cdata/checksum_file.h"

using namespace zqlib;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const duzfuzz::ScratchFolder scratch("fuzz-ccs");
  const std::string path = scratch.Write("data.ccs", data, size);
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
