#pragma once
// Vector loops of the rasteriser's span path over packed A8R8G8B8 pixels, one
// per common state, chosen at run time for the CPU. Each gives the bytes the
// per-pixel reference gives: per channel, Mul255 is a * b / 255 rounded.
#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace duzudora {

// Four texels weighed by ax and ay in 0..256: the per-pixel form.
inline uint32_t D3D9Bilerp(uint32_t c00, uint32_t c10, uint32_t c01, uint32_t c11, uint32_t ax, uint32_t ay) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) {
    const uint32_t s = 8 * i;
    const uint32_t top = ((c00 >> s) & 0xFF) * (256 - ax) + ((c10 >> s) & 0xFF) * ax;
    const uint32_t bottom = ((c01 >> s) & 0xFF) * (256 - ax) + ((c11 >> s) & 0xFF) * ax;
    out |= ((top * (256 - ay) + bottom * ay + 32768) >> 16) << s;
  }
  return out;
}

struct D3D9Kernels {
  static void Copy(const uint32_t* from, uint32_t* to, size_t n);
  // out = a * b / 255 per channel
  static void Modulate(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n);
  // out = min(255, a + b), max(0, a - b) per channel
  static void AddSat(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n);
  static void SubSat(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n);
  // out = D3D9Bilerp of the four corner arrays c (00, 10, 01, 11)
  static void Bilerp(const uint32_t* const c[4], const uint32_t* ax, const uint32_t* ay, uint32_t* out,
                     size_t n);
  // Blending with op ADD: ONE / INVSRCALPHA and SRCALPHA / INVSRCALPHA;
  // out may be dst.
  static void Over(const uint32_t* src, const uint32_t* dst, uint32_t* out, size_t n);
  static void SrcAlpha(const uint32_t* src, const uint32_t* dst, uint32_t* out, size_t n);
  // target = keep ? (res & mask) | (dst & ~mask) : target; keep is 0 or ~0.
  static void Merge(const uint32_t* res, const uint32_t* dst, const uint32_t* keep, uint32_t mask,
                    uint32_t* target, size_t n);
};

}  // namespace duzudora

namespace duzudora::d3d9px {

// One pixel at a time: vector tails, CPUs without vectors and lines.
inline uint32_t Div255(uint32_t x) {
  const uint32_t t = x + 128;
  return (t + (t >> 8)) >> 8;
}
inline uint32_t Channel(uint32_t c, int i) { return (c >> (8 * i)) & 0xFF; }
template <class F>
inline uint32_t PerChannel(const F& f) {
  uint32_t out = 0;
  for (int i = 0; i < 4; ++i) out |= f(i) << (8 * i);
  return out;
}
inline uint32_t Modulate(uint32_t a, uint32_t b) {
  return PerChannel([&](int i) { return Div255(Channel(a, i) * Channel(b, i)); });
}
inline uint32_t AddSat(uint32_t a, uint32_t b) {
  return PerChannel([&](int i) { return std::min(255u, Channel(a, i) + Channel(b, i)); });
}
inline uint32_t SubSat(uint32_t a, uint32_t b) {
  return PerChannel(
      [&](int i) { return Channel(a, i) > Channel(b, i) ? Channel(a, i) - Channel(b, i) : 0u; });
}
inline uint32_t Over(uint32_t s, uint32_t d) {
  const uint32_t f = 255 - (s >> 24);
  return PerChannel([&](int i) { return std::min(255u, Channel(s, i) + Div255(Channel(d, i) * f)); });
}
inline uint32_t SrcAlpha(uint32_t s, uint32_t d) {
  const uint32_t a = s >> 24;
  return PerChannel([&](int i) { return Div255(Channel(s, i) * a + Channel(d, i) * (255 - a)); });
}
inline uint32_t Merge(uint32_t res, uint32_t dst, uint32_t keep, uint32_t mask, uint32_t target) {
  return (keep & ((res & mask) | (dst & ~mask))) | (~keep & target);
}

}  // namespace duzudora::d3d9px
