/*
 * Builds size, exact-count transfers and copying on a stream's own Read, Write and Seek.
 */
#include "duzudora/platform/rtl/tstream.h"

#include <algorithm>
#include <vector>

#include "duzudora/platform/rtl/rtl_errors.h"

namespace duzudora {

int32_t TStream::Size() {
  const int32_t position = Seek(0, soFromCurrent);
  const int32_t size = Seek(0, soFromEnd);
  // Measuring moved the position to the end, so it is put back.
  Seek(position, soFromBeginning);
  return size;
}

void TStream::ReadBuffer(void* buffer, int32_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError(kReadErrorText);
}

void TStream::WriteBuffer(const void* buffer, int32_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError(kWriteErrorText);
}

int32_t TStream::CopyFrom(TStream& source, int32_t count) {
  if (count == 0) {
    source.SetPosition(0);
    count = source.Size();
  }
  const int32_t total = count;
  // The buffer is capped at 64 KiB, so 150000 bytes go as 65536, 65536 and 18928. A short read or
  // write raises and leaves the earlier pieces written.
  std::vector<uint8_t> chunk(static_cast<size_t>(std::min<int32_t>(std::max<int32_t>(count, 0), 65536)));
  while (count > 0) {
    const int32_t n = std::min<int32_t>(count, static_cast<int32_t>(chunk.size()));
    source.ReadBuffer(chunk.data(), n);
    WriteBuffer(chunk.data(), n);
    count -= n;
  }
  return total;
}

}  // namespace duzudora
