// Arbitrary bytes into the tagged CData reader: never leaves the buffer, and
// what it read writes, reads and writes again to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/mem_blob.h"

namespace {

std::vector<uint8_t> Write(const zqlib::CData& node) {
  std::vector<uint8_t> out(node.GetTaggedSize());
  if (node.WriteTagged(out.data()) != out.data() + out.size()) std::abort();
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqlib::CData first;
  first.ReadTagged(data, size);
  const std::vector<uint8_t> bytes = Write(first);

  zqlib::CData second;
  zqlib::CData::ReadStatus status;
  second.ReadTagged(bytes.data(), bytes.size(), 0, &status);
  if (status != zqlib::CData::ReadStatus::kComplete) std::abort();
  if (Write(second) != bytes) std::abort();

  // The same bytes through a blob made from a host buffer record.
  const zqlib_buffer record{data, static_cast<int64_t>(size)};
  zqlib::CMemBlob blob(record);
  zqlib::CData third;
  blob.ReadCData(third);
  if (Write(third) != bytes) std::abort();
  return 0;
}
