/*
 * Processes rows of packed 32-bit pixels with Highway vectors: copying, bilinear filtering,
 * modulating, saturating sums and differences, alpha blending and masked writes. The part inside
 * HWY_NAMESPACE is compiled again for each enabled CPU target, while the part under HWY_ONCE is
 * compiled a single time and picks a target at run time. A D3D9Kernels call goes through the
 * dispatch table to an Impl function, whose Loop hands whole vectors to one lambda and single
 * pixels to another. The single-pixel lambda uses the scalar form from the header, so the two must
 * agree bit for bit.
 */
#include "duzudora/platform/d3d9/d3d9_raster_kernels.h"

#include <type_traits>

#undef HWY_TARGET_INCLUDE
// foreach_target.h includes this path again for each further target, so it has to name this very
// source and must follow it when it moves.
#define HWY_TARGET_INCLUDE "duzudora/platform/d3d9/d3d9_raster_kernels.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

// Functions from here to HWY_AFTER_NAMESPACE may use the target's instructions. Lambdas do not
// reliably inherit that, so each vector lambda carries HWY_ATTR itself.
HWY_BEFORE_NAMESPACE();
namespace duzudora {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Whole vectors, stored aligned (rows of the target seldom are, and split
// lines cost more than the extra pixels), then the tail, through the pixel
// form.
template <class Body, class Pixel>
HWY_INLINE void Loop(const uint32_t* out, size_t n, const Body& body, const Pixel& pixel) {
  // One index runs through all three loops. With 8 lanes, out 8 bytes past a 32-byte boundary and
  // n = 31, 6 single pixels reach the boundary, 3 vectors cover 24 more and 1 pixel is left.
  size_t i = 0;
#if HWY_TARGET != HWY_SCALAR
  const hn::ScalableTag<uint32_t> d;
  const size_t lanes = hn::Lanes(d);
  // Only out gets aligned; the inputs may sit at other offsets, so the bodies read them with
  // LoadU. The test on i < n ends short rows before a boundary is reached.
  for (; i < n && reinterpret_cast<uintptr_t>(out + i) % (lanes * 4) != 0; ++i) pixel(i);
  for (; i + lanes <= n; i += lanes) body(d, i);
#else
  (void)out, (void)body;
#endif
  // For HWY_SCALAR this loop does the whole row. With n = 0 nothing is read or written.
  for (; i < n; ++i) pixel(i);
}

// (t + (t >> 8)) >> 8 of t = x + 128 per 16-bit lane: x / 255 rounded for
// x up to 255 * 255.
template <class D16, class V16>
HWY_INLINE V16 Div255(D16 d16, V16 x) {
  // The largest sum still fits 16 bits: 65025 + 128 = 65153, and adding 65153 >> 8 = 254 gives
  // 65407. For x = 20000, t is 20128, and (20128 + 78) >> 8 = 78.
  const V16 t = hn::Add(x, hn::Set(d16, 128));
  return hn::ShiftRight<8>(hn::Add(t, hn::ShiftRight<8>(t)));
}

// Channels 0 and 2 of each pixel in the even bytes, 1 and 3 shifted down.
template <class D, class V>
HWY_INLINE auto Even(D d, V v) {
  const hn::Repartition<uint16_t, D> d16;
  return hn::And(hn::BitCast(d16, v), hn::Set(d16, 0x00FF));
}
template <class D, class V>
HWY_INLINE auto Odd(D d, V v) {
  const hn::Repartition<uint16_t, D> d16;
  // The shift brings in zeros, so unlike Even this needs no mask.
  return hn::ShiftRight<8>(hn::BitCast(d16, v));
}
template <class D, class V16>
HWY_INLINE auto Join(D d, V16 even, V16 odd) {
  // Both inputs must already be at most 255 per lane; a larger even value would spill into the odd
  // channel's bits.
  return hn::BitCast(d, hn::Or(even, hn::ShiftLeft<8>(odd)));
}
// A per-pixel factor in 0..255 in both 16-bit halves of the pixel.
template <class D, class V>
HWY_INLINE auto Spread(D d, V f) {
  const hn::Repartition<uint16_t, D> d16;
  // A factor of 0x80 becomes 0x00800080, so one 16-bit multiply weighs two channels of the pixel.
  return hn::BitCast(d16, hn::Or(f, hn::ShiftLeft<16>(f)));
}

// Vector moves: the C library's string-move copy is slow on some CPUs.
void CopyImpl(const uint32_t* from, uint32_t* to, size_t n) {
  Loop(
      to, n, [&](auto d, size_t i) HWY_ATTR { hn::StoreU(hn::LoadU(d, from + i), d, to + i); },
      [&](size_t i) { to[i] = from[i]; });
}

void BilerpImpl(const uint32_t* const c[4], const uint32_t* ax, const uint32_t* ay, uint32_t* out, size_t n) {
  Loop(
      out, n,
      [&](auto d, size_t i) HWY_ATTR {
        const auto x = hn::LoadU(d, ax + i), y = hn::LoadU(d, ay + i);
        // The weights include 256, so products need 32-bit lanes: the largest sum is 255 * 65536 +
        // 32768. This is why channels are handled one by one here and not in pairs.
        const auto full = hn::Set(d, 256u), mask = hn::Set(d, 0xFFu);
        const auto nx = hn::Sub(full, x), ny = hn::Sub(full, y);
        const auto c00 = hn::LoadU(d, c[0] + i), c10 = hn::LoadU(d, c[1] + i);
        const auto c01 = hn::LoadU(d, c[2] + i), c11 = hn::LoadU(d, c[3] + i);
        auto result = hn::Zero(d);
        // The shift count travels as an integral_constant because ShiftRight and ShiftLeft take it
        // as a template argument.
        const auto channel = [&](auto v, auto shift)
                                 HWY_ATTR { return hn::And(hn::ShiftRight<shift()>(v), mask); };
        const auto one = [&](auto shift) HWY_ATTR {
          const auto top = hn::Add(hn::Mul(channel(c00, shift), nx), hn::Mul(channel(c10, shift), x));
          const auto bottom = hn::Add(hn::Mul(channel(c01, shift), nx), hn::Mul(channel(c11, shift), x));
          const auto v = hn::Add(hn::Add(hn::Mul(top, ny), hn::Mul(bottom, y)), hn::Set(d, 32768u));
          // After the shift by 16 the value is at most 255, so OR cannot touch a neighbouring
          // channel. With ay = 0, ax = 64 and channels 100 and 200, top is 32000, and (32000 * 256
          // + 32768) >> 16 gives 125.
          result = hn::Or(result, hn::ShiftLeft<shift()>(hn::ShiftRight<16>(v)));
        };
        one(std::integral_constant<int, 0>());
        one(std::integral_constant<int, 8>());
        one(std::integral_constant<int, 16>());
        one(std::integral_constant<int, 24>());
        hn::StoreU(result, d, out + i);
      },
      [&](size_t i) { out[i] = D3D9Bilerp(c[0][i], c[1][i], c[2][i], c[3][i], ax[i], ay[i]); });
}

void ModulateImpl(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n) {
  Loop(
      out, n,
      [&](auto d, size_t i) HWY_ATTR {
        const hn::Repartition<uint16_t, decltype(d)> d16;
        const auto va = hn::LoadU(d, a + i), vb = hn::LoadU(d, b + i);
        // Products of two channels reach at most 65025, so the 16-bit multiply loses nothing.
        const auto e = Div255(d16, hn::Mul(Even(d, va), Even(d, vb)));
        const auto o = Div255(d16, hn::Mul(Odd(d, va), Odd(d, vb)));
        hn::StoreU(Join(d, e, o), d, out + i);
      },
      [&](size_t i) { out[i] = d3d9px::Modulate(a[i], b[i]); });
}

void AddSatImpl(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n) {
  Loop(
      out, n,
      [&](auto d, size_t i) HWY_ATTR {
        // Byte lanes keep channels apart: 200 + 100 stops at 255 without a carry into the next
        // channel.
        const hn::Repartition<uint8_t, decltype(d)> d8;
        const auto s =
            hn::SaturatedAdd(hn::BitCast(d8, hn::LoadU(d, a + i)), hn::BitCast(d8, hn::LoadU(d, b + i)));
        hn::StoreU(hn::BitCast(d, s), d, out + i);
      },
      [&](size_t i) { out[i] = d3d9px::AddSat(a[i], b[i]); });
}

void SubSatImpl(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n) {
  Loop(
      out, n,
      [&](auto d, size_t i) HWY_ATTR {
        // 50 - 80 stops at 0, with no borrow from the next channel.
        const hn::Repartition<uint8_t, decltype(d)> d8;
        const auto s =
            hn::SaturatedSub(hn::BitCast(d8, hn::LoadU(d, a + i)), hn::BitCast(d8, hn::LoadU(d, b + i)));
        hn::StoreU(hn::BitCast(d, s), d, out + i);
      },
      [&](size_t i) { out[i] = d3d9px::SubSat(a[i], b[i]); });
}

// s * 255 + d * (255 - sa) over 255 rounded is s + d * (255 - sa) / 255
// rounded, clamped at 255.
void OverImpl(const uint32_t* src, const uint32_t* dst, uint32_t* out, size_t n) {
  Loop(
      out, n,
      [&](auto d, size_t i) HWY_ATTR {
        const hn::Repartition<uint16_t, decltype(d)> d16;
        const hn::Repartition<uint8_t, decltype(d)> d8;
        const auto s = hn::LoadU(d, src + i), t = hn::LoadU(d, dst + i);
        // The shift leaves just the alpha. For alpha 128 the factor is 127, and a destination
        // channel of 200 contributes 25400 / 255, rounded to 100.
        const auto f = Spread(d, hn::Sub(hn::Set(d, 255u), hn::ShiftRight<24>(s)));
        const auto e = Div255(d16, hn::Mul(Even(d, t), f)), o = Div255(d16, hn::Mul(Odd(d, t), f));
        // Saturation matters when a source channel is larger than its alpha: 200 with alpha 128
        // plus the 100 above would pass 255.
        const auto r = hn::SaturatedAdd(hn::BitCast(d8, s), hn::BitCast(d8, Join(d, e, o)));
        hn::StoreU(hn::BitCast(d, r), d, out + i);
      },
      [&](size_t i) { out[i] = d3d9px::Over(src[i], dst[i]); });
}

// s * sa + d * (255 - sa) stays within 255 * 255.
void SrcAlphaImpl(const uint32_t* src, const uint32_t* dst, uint32_t* out, size_t n) {
  Loop(
      out, n,
      [&](auto d, size_t i) HWY_ATTR {
        const hn::Repartition<uint16_t, decltype(d)> d16;
        const auto s = hn::LoadU(d, src + i), t = hn::LoadU(d, dst + i);
        const auto a32 = hn::ShiftRight<24>(s);
        const auto a = Spread(d, a32), f = Spread(d, hn::Sub(hn::Set(d, 255u), a32));
        // The two products are added before the single division, as in the scalar form; dividing
        // each would round twice and could differ by one. Alpha is blended like the colours: 128
        // over 255 gives (16384 + 32385) / 255 = 191.
        const auto e = Div255(d16, hn::Add(hn::Mul(Even(d, s), a), hn::Mul(Even(d, t), f)));
        const auto o = Div255(d16, hn::Add(hn::Mul(Odd(d, s), a), hn::Mul(Odd(d, t), f)));
        hn::StoreU(Join(d, e, o), d, out + i);
      },
      [&](size_t i) { out[i] = d3d9px::SrcAlpha(src[i], dst[i]); });
}

void MergeImpl(const uint32_t* res, const uint32_t* dst, const uint32_t* keep, uint32_t mask,
               uint32_t* target, size_t n) {
  Loop(
      target, n,
      [&](auto d, size_t i) HWY_ATTR {
        const auto m = hn::Set(d, mask), k = hn::LoadU(d, keep + i);
        // AndNot inverts its first argument. With mask 0x00FFFFFF, res 0x80112233 and dst
        // 0xFF000000 give 0xFF112233.
        const auto v = hn::Or(hn::And(hn::LoadU(d, res + i), m), hn::AndNot(m, hn::LoadU(d, dst + i)));
        // Pixels with keep 0 are written too, with the value just read from target.
        hn::StoreU(hn::Or(hn::And(k, v), hn::AndNot(k, hn::LoadU(d, target + i))), d, target + i);
      },
      [&](size_t i) { target[i] = d3d9px::Merge(res[i], dst[i], keep[i], mask, target[i]); });
}

}  // namespace HWY_NAMESPACE
}  // namespace duzudora
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace duzudora {

// Each export builds the table of one function's per-target versions. A new Impl needs its line
// here as well as a D3D9Kernels method that dispatches to it.
HWY_EXPORT(CopyImpl);
HWY_EXPORT(BilerpImpl);
HWY_EXPORT(ModulateImpl);
HWY_EXPORT(AddSatImpl);
HWY_EXPORT(SubSatImpl);
HWY_EXPORT(OverImpl);
HWY_EXPORT(SrcAlphaImpl);
HWY_EXPORT(MergeImpl);

void D3D9Kernels::Copy(const uint32_t* from, uint32_t* to, size_t n) {
  HWY_DYNAMIC_DISPATCH(CopyImpl)(from, to, n);
}
void D3D9Kernels::Bilerp(const uint32_t* const c[4], const uint32_t* ax, const uint32_t* ay, uint32_t* out,
                         size_t n) {
  HWY_DYNAMIC_DISPATCH(BilerpImpl)(c, ax, ay, out, n);
}
void D3D9Kernels::Modulate(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(ModulateImpl)(a, b, out, n);
}
void D3D9Kernels::AddSat(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(AddSatImpl)(a, b, out, n);
}
void D3D9Kernels::SubSat(const uint32_t* a, const uint32_t* b, uint32_t* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(SubSatImpl)(a, b, out, n);
}
void D3D9Kernels::Over(const uint32_t* src, const uint32_t* dst, uint32_t* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(OverImpl)(src, dst, out, n);
}
void D3D9Kernels::SrcAlpha(const uint32_t* src, const uint32_t* dst, uint32_t* out, size_t n) {
  HWY_DYNAMIC_DISPATCH(SrcAlphaImpl)(src, dst, out, n);
}
void D3D9Kernels::Merge(const uint32_t* res, const uint32_t* dst, const uint32_t* keep, uint32_t mask,
                        uint32_t* target, size_t n) {
  HWY_DYNAMIC_DISPATCH(MergeImpl)(res, dst, keep, mask, target, n);
}

}  // namespace duzudora
#endif
