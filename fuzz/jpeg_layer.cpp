// Fuzz target: bytes as a JPEG stream through the layer's ReadHeader and
// Decode. The first byte picks the colour space, the scale and the RGB order;
// the destination is exactly as large as it claims to be.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/target/windll/codec/jpeg_layer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static zqlib::CJPEGDecoder* decoder = new zqlib::CJPEGDecoder;
  const uint8_t mode = data[0];
  const int32_t space = 1 + mode % 3;
  const int32_t scale = 1 << ((mode / 3) % 4);
  decoder->SetSwapRGB(mode & 0x80);
  // An exact copy: a read past the stream faults.
  const std::vector<uint8_t> stream(data + 1, data + size);
  const int32_t length = int32_t(stream.size());
  uint32_t width = 0, height = 0;
  int32_t components = 0;
  try {
    decoder->ReadHeader(stream.data(), length, width, height, components);
  } catch (int e) {
    if (e != 1) abort();
  }
  // libjpeg itself needs memory in proportion to the picture.
  if (uint64_t(width) * height > (uint64_t(1) << 22)) return 0;
  const int32_t w = int32_t(width / uint32_t(scale)) + (mode & 0x40 ? 1 : 0);
  const int32_t h = int32_t(height / uint32_t(scale));
  const int32_t bpp = space == zqlib::kJpegGray ? 1 : 4;
  std::vector<uint8_t> dest(size_t(w) * bpp * size_t(h));
  try {
    decoder->Decode(stream.data(), length, dest.data(), w, h, w * bpp, scale, space);
  } catch (int e) {
    if (e != 1) abort();
  }
  return 0;
}
