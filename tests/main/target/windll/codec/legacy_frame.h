#pragma once
// Legacy layered frames (formats 0 and 4) built byte by byte from their
// layout, for the layer split and join tests inside and through the library.
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace zqtest {

using LayerBytes = std::vector<uint8_t>;

inline void PutI32(LayerBytes& b, size_t at, int32_t v) { std::memcpy(b.data() + at, &v, 4); }
inline void PutI16(LayerBytes& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
inline int32_t GetI32(const LayerBytes& b, size_t at) {
  int32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

struct LegacyFrameParams {
  int16_t format = 0;     // 0 or 4
  int16_t diffFrame = 0;  // format 4: nonzero for a difference frame
  int32_t prefix = 0;     // the int32 at 88; carried in front of the layer header when used
  std::array<int32_t, 4> sizes{1000, 301, 52, 7};
};

// The frame laid out as the codec lays it out: layer 0 right after the layer
// header, later layers at the next multiple of 8 (format 0) or packed
// (format 4). Headers and payloads carry distinct non-zero bytes, gaps are 0.
struct LegacyFrame {
  explicit LegacyFrame(const LegacyFrameParams& s) : params(s) {
    const bool prefixed = s.format == 4 && s.diffFrame != 0;
    h = 112 + (prefixed ? s.prefix : 0);
    size_t end = h + 112;
    for (int i = 0; i < 4; ++i) {
      const size_t start = i == 0 || s.format == 4 ? end : (end + 7) & ~size_t{7};
      payloadAt[i] = start;
      end = start + size_t(s.sizes[i]);
    }
    bytes.assign(end, 0);
    for (size_t i = 0; i < h + 112; ++i) bytes[i] = uint8_t(0x40 + i % 151);
    PutI32(bytes, 0, 2);
    PutI32(bytes, 4, int32_t(end));
    PutI32(bytes, 8, 112);
    PutI16(bytes, 24, s.format);
    PutI16(bytes, 26, s.diffFrame);
    PutI32(bytes, 88, s.prefix);
    for (int i = 0; i < 6; ++i) PutI32(bytes, h + 16 + 4 * i, 500 + 8 * i);  // stream offsets: present
    for (int i = 0; i < 4; ++i) {
      PutI32(bytes, h + 64 + 4 * i, int32_t(payloadAt[i] - h));
      PutI32(bytes, h + 80 + 4 * i, s.sizes[i]);
      for (int32_t k = 0; k < s.sizes[i]; ++k) bytes[payloadAt[i] + k] = uint8_t(1 + (i * 61 + k) % 251);
    }
  }

  LegacyFrameParams params;
  size_t h = 0;
  std::array<size_t, 4> payloadAt{};
  LayerBytes bytes;
};

}  // namespace zqtest
