// Fuzz target: bytes as an encoded frame through GetVideoFormat and
// GetFrameInfo; the payload must lie inside the frame.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/target/windll/codec/codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> bytes(data, data + size);
  zqlib::CMemBlob frame;
  frame.Wrap(bytes.data(), 0, int64_t(bytes.size()));
  const int16_t format = zqlib::GetVideoFormat(frame);
  if (size < 112 && format != -1) abort();
  try {
    int32_t w, h, f, d, r, t;
    zqlib::CMemBlob payload;
    zqlib::GetFrameInfo(frame, w, h, f, d, r, t, payload);
    if (f != format) abort();
    const uint8_t* begin = payload.GetPtr(0);
    if (begin < bytes.data() || begin + payload.GetSize() != bytes.data() + bytes.size()) abort();
  } catch (const zqlib::CException&) {
    if (size >= 112) abort();
  }
  return 0;
}
