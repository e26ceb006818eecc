#include "main/lib/calib/geometry/bin_data_file.h"

#include <cstdint>
#include <vector>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

bool WriteBinData(const std::shared_ptr<CBinData>& data, std::FILE* file) {
  if (!file || !data) return false;
  const size_t size = data->Size();
  if (size == 0) return false;  // no block to write
  return std::fwrite(data->Data(), size, 1, file) == 1;
}

bool SaveBinData(std::shared_ptr<CBinData> data, const std::string& fileName) {
  std::FILE* file = std::fopen(fileName.c_str(), "wb");
  if (!file) return false;
  const bool written = WriteBinData(data, file);
  // A write still buffered fails only at the close.
  const bool closed = std::fclose(file) == 0;
  return written && closed;
}

bool LoadBinData(const std::shared_ptr<CBinData>& data, const std::string& fileName) {
  if (!data || !data->buffer) return false;
  std::vector<uint8_t>& buffer = *data->buffer;
  buffer.clear();
  data->start = 0;
  std::FILE* file = std::fopen(fileName.c_str(), "rb");
  if (!file) return false;
  constexpr size_t kChunk = 1 << 16;
  for (;;) {
    const size_t old = buffer.size();
    buffer.resize(old + kChunk);
    const size_t n = std::fread(buffer.data() + old, 1, kChunk, file);
    buffer.resize(old + n);
    if (n < kChunk) break;
  }
  // A read error (a directory, a failing device) must not pass for a short file.
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) buffer.clear();
  return !failed;
}

}  // namespace zqlib
