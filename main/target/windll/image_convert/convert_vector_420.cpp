// The 4:2:0 chroma upsampling steps: the row pair smoothing, macroblocks to RGB, whole pictures to YUV.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/target/windll/image_convert/convert_vector_420.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "main/target/windll/image_convert/convert_vector.h"

HWY_BEFORE_NAMESPACE();
namespace zqlib::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane is no vector: the scalar forms do the work.
int32_t SmoothChromaRows(uint8_t*, uint8_t*, int32_t) { return 0; }
bool MacroblockToRgb(uint8_t*, int64_t, const uint8_t*) { return false; }
bool MacroblocksToYuv(uint8_t*, int64_t, const uint8_t*, int64_t, int32_t, int32_t) { return false; }
#else
#include "main/target/windll/image_convert/convert_vector-inl.h"

int32_t SmoothChromaRows(uint8_t* top, uint8_t* bottom, int32_t groups) {
  const hn::CappedTag<uint32_t, 8> du;
  const hn::Repartition<uint16_t, decltype(du)> dw;
  const int32_t N = int32_t(hn::Lanes(du));
  if (2 * groups < N) return 0;
  using V = hn::VFromD<decltype(du)>;
  const auto lowBytes = hn::Set(du, 0x00FF00FFu);
  const auto nine = hn::Set(dw, 9), three = hn::Set(dw, 3), eight = hn::Set(dw, 8);
  // (9 own + 3 beside + 3 above/below + diagonal + 8) >> 4 on 16-bit lanes.
  auto mix = [&](V o, V h, V v, V d) {
    auto one = [&](V x) { return hn::BitCast(dw, hn::And(x, lowBytes)); };
    const auto s = hn::Add(hn::Add(hn::Mul(one(o), nine), hn::Mul(hn::Add(one(h), one(v)), three)),
                           hn::Add(one(d), eight));
    return hn::BitCast(du, hn::ShiftRight<4>(s));
  };
  // Pixel lanes: y, u, v, spare; the 16-bit lanes hold (y, v) and (u, spare).
  auto smooth = [&](V o, V h, V v, V d) {
    const V yv = mix(o, h, v, d);
    const V us = mix(hn::ShiftRight<8>(o), hn::ShiftRight<8>(h), hn::ShiftRight<8>(v), hn::ShiftRight<8>(d));
    return hn::Or(
        hn::And(o, hn::Set(du, 0xFF0000FFu)),
        hn::Or(hn::And(yv, hn::Set(du, 0x00FF0000u)), hn::ShiftLeft<8>(hn::And(us, hn::Set(du, 0xFFu)))));
  };
  auto* t = reinterpret_cast<uint32_t*>(top) + 1;
  auto* b = reinterpret_cast<uint32_t*>(bottom) + 1;
  // Groups are independent: the last vector, ending at the last group, reads
  // its pixels before the others write over the groups it shares with them.
  const int32_t last = 2 * groups - N;
  const V tl = hn::LoadU(du, t + last), bl = hn::LoadU(du, b + last);
  for (int32_t x = 0; x + N <= 2 * groups; x += N) {
    const V tv = hn::LoadU(du, t + x), bv = hn::LoadU(du, b + x);
    const V th = hn::Shuffle2301(tv), bh = hn::Shuffle2301(bv);
    hn::StoreU(smooth(tv, th, bv, bh), du, t + x);
    hn::StoreU(smooth(bv, bh, tv, th), du, b + x);
  }
  const V th = hn::Shuffle2301(tl), bh = hn::Shuffle2301(bl);
  hn::StoreU(smooth(tl, th, bl, bh), du, t + last);
  hn::StoreU(smooth(bl, bh, tl, th), du, b + last);
  return groups;
}

// Lane masks of the first and the last 16-bit lane, as vectors (a blend
// through And and Or; mask registers here upset GCC 12 on AVX-512).
alignas(16) constexpr uint16_t kFirstLane[8] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0};
alignas(16) constexpr uint16_t kLastLane[8] = {0, 0, 0, 0, 0, 0, 0, 0xFFFF};

HWY_INLINE hn::VFromD<D16> Blend(hn::VFromD<D16> mask, hn::VFromD<D16> yes, hn::VFromD<D16> no) {
  return hn::Or(hn::And(mask, yes), hn::AndNot(mask, no));
}

// Chroma of the 16 pixels of a macroblock row from the chroma row beside it
// (near) and the one across the group (far): the 2 x 2 smoothing of
// expanded pixels is 4:2:0 upsampling, with weights 9 3 3 1. The first and
// last pixels are in no group and keep their sample.
HWY_INLINE void UpsampleChroma(hn::VFromD<D16> near, hn::VFromD<D16> far, bool smooth, hn::VFromD<D16>& lo,
                               hn::VFromD<D16>& hi) {
  const D16 d16;
  if (!smooth) {
    lo = hn::InterleaveLower(d16, near, near);
    hi = hn::InterleaveUpper(d16, near, near);
    return;
  }
  const auto three = hn::Set(d16, 3), eight = hn::Set(d16, 8);
  const auto v = hn::Add(hn::Mul(near, three), far);
  const auto v3 = hn::Add(hn::Mul(v, three), eight);
  const auto prev = hn::CombineShiftRightBytes<14>(d16, v, hn::Zero(d16));  // v[k - 1]
  const auto next = hn::CombineShiftRightBytes<2>(d16, hn::Zero(d16), v);   // v[k + 1]
  auto even = hn::ShiftRight<4>(hn::Add(v3, prev));
  auto odd = hn::ShiftRight<4>(hn::Add(v3, next));
  even = Blend(hn::Load(d16, kFirstLane), near, even);
  odd = Blend(hn::Load(d16, kLastLane), near, odd);
  lo = hn::InterleaveLower(d16, even, odd);
  hi = hn::InterleaveUpper(d16, even, odd);
}

// YUVToRGB on 16-bit lanes: (256 y + k c) >> 8 is y + floor(k c / 256),
// taken in steps that stay within 16 bits; the narrowing saturates to 0..255.
template <class VU, class VI>
HWY_INLINE void RgbOf(VU y, VU u, VU v, VI& b, VI& g, VI& r) {
  const hn::DFromV<VI> di;
  const auto yi = hn::BitCast(di, y);
  const auto cu = hn::Sub(hn::BitCast(di, u), hn::Set(di, 128));
  const auto cv = hn::Sub(hn::BitCast(di, v), hn::Set(di, 128));
  b = hn::Add(yi, hn::ShiftRight<7>(hn::Mul(cu, hn::Set(di, 227))));     // 454 / 256 = 227 / 128
  r = hn::Add(yi, hn::MulHigh(hn::ShiftLeft<8>(cv), hn::Set(di, 359)));  // (256 cv * 359) >> 16
  const auto a =
      hn::Add(hn::Mul(cu, hn::Set(di, -11)), hn::Mul(cv, hn::Set(di, -23)));  // -88 cu - 183 cv = 8 a + cv
  g = hn::Add(yi, hn::ShiftRight<5>(hn::Add(a, hn::ShiftRight<3>(cv))));
}

#if HWY_TARGET <= HWY_AVX2
alignas(32) constexpr uint16_t kFirstLanes[16] = {0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0};
alignas(32) constexpr uint16_t kLastLanes[16] = {0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0xFFFF};
#endif

#if HWY_TARGET <= HWY_AVX3
using V16x32 = hn::Vec512<uint16_t>;
using D16x32 = hn::Full512<uint16_t>;

// Lanes per 128-bit block: the first, the last.
alignas(64) constexpr uint16_t kFirstLanes512[32] = {0xFFFF, 0, 0,      0, 0, 0,      0, 0, 0xFFFF, 0, 0,
                                                     0,      0, 0,      0, 0, 0xFFFF, 0, 0, 0,      0, 0,
                                                     0,      0, 0xFFFF, 0, 0, 0,      0, 0, 0,      0};
alignas(64) constexpr uint16_t kLastLanes512[32] = {0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0xFFFF,
                                                    0, 0, 0, 0, 0, 0, 0, 0xFFFF, 0, 0, 0, 0, 0, 0, 0, 0xFFFF};

// The 9 3 3 1 upsampling of chroma for two pixel rows a, b, in 8-lane
// blocks [U a | U b | V a | V b]: w is 3 x (the chroma row beside a row) +
// (the row across its group); wPrev and wNext are w of the chroma to the
// left and right. Gives even and odd pixels' chroma.
HWY_INLINE void Upsample2Rows(V16x32 w, V16x32 wPrev, V16x32 wNext, V16x32& even, V16x32& odd) {
  const D16x32 dw;
  const V16x32 w3 = hn::Add(hn::Mul(w, hn::Set(dw, 3)), hn::Set(dw, 8));
  even = hn::ShiftRight<4>(hn::Add(w3, hn::CombineShiftRightBytes<14>(dw, w, wPrev)));
  odd = hn::ShiftRight<4>(hn::Add(w3, hn::CombineShiftRightBytes<2>(dw, wNext, w)));
}

// U and V of rows a, b from their even and odd pixels' chroma, in the lane
// order [a 0..7, b 0..7, a 8..15, b 8..15].
HWY_INLINE void PixelOrder(V16x32 even, V16x32 odd, V16x32& u, V16x32& v) {
  const D16x32 dw;
  const V16x32 lo = hn::InterleaveLower(dw, even, odd), hi = hn::InterleaveUpper(dw, even, odd);
  u = hn::ConcatLowerLower(dw, hi, lo);
  v = hn::ConcatUpperUpper(dw, hi, lo);
}

HWY_INLINE V16x32 Blend512(V16x32 mask, V16x32 yes, V16x32 no) {
  return hn::Or(hn::And(mask, yes), hn::AndNot(mask, no));
}

// Rows a and b of 16 4-byte pixels, spare bytes kept, from the 16-bit
// pixel halves lo and hi of interleaving the lane order of PixelOrder: each
// 128-bit block of lo holds pixels 0..3 of its 8, of hi pixels 4..7.
HWY_INLINE void Store2Rows(V16x32 lo, V16x32 hi, uint8_t* rowA, uint8_t* rowB) {
  const D8x64 d8;
  const hn::Full512<uint32_t> d32;
  alignas(64) static constexpr uint64_t kRowA[8] = {0, 1, 8, 9, 4, 5, 12, 13};
  alignas(64) static constexpr uint64_t kRowB[8] = {2, 3, 10, 11, 6, 7, 14, 15};
  const V8x64 l = hn::BitCast(d8, lo), h = hn::BitCast(d8, hi);
  StoreKeepSpareMasked(d32, hn::BitCast(d32, Pick64(l, h, kRowA)), rowA);
  StoreKeepSpareMasked(d32, hn::BitCast(d32, Pick64(l, h, kRowB)), rowB);
}

// 16 bytes of two 8-byte runs, one load when they touch.
HWY_INLINE hn::VFromD<D8> Runs8(const uint8_t* lo, const uint8_t* hi) {
  return hi == lo + 8 ? hn::LoadU(D8(), lo) : Two8(lo, hi);
}

// Rows a and b of 16 RGB pixels from 16-bit b, g, r in the lane order of
// PixelOrder, saturated to bytes; spare bytes kept.
HWY_INLINE void StoreRgb2Rows(hn::Vec512<int16_t> b, hn::Vec512<int16_t> g, hn::Vec512<int16_t> r,
                              uint8_t* rowA, uint8_t* rowB) {
  const D8x64 d8;
  const V8x64 br{_mm512_packus_epi16(b.raw, r.raw)};                       // b0..7 r0..7
  const V8x64 g0{_mm512_packus_epi16(g.raw, _mm512_setzero_si512())};      // g0..7 0..
  const auto bg = hn::BitCast(D16x32(), hn::InterleaveLower(d8, br, g0));  // b g pairs
  const auto r0 = hn::BitCast(D16x32(), hn::InterleaveUpper(d8, br, g0));  // r 0 pairs
  Store2Rows(hn::InterleaveLower(D16x32(), bg, r0), hn::InterleaveUpper(D16x32(), bg, r0), rowA, rowB);
}

// Two pixel rows per 512-bit vector: rows 0 and 15 (their chroma as it is)
// and the pairs (1, 2) .. (13, 14), which share their two chroma rows.
bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb) {
  const D16x32 dw;
  const hn::Full256<uint8_t> d8q;
  const V16x32 first = hn::Load(dw, kFirstLanes512), last = hn::Load(dw, kLastLanes512);
  // Luma of rows a, b: the left block's rows, the right block's.
  auto luma = [&](int32_t a, int32_t b) {
    const uint8_t* la = mb + 128 * (a >= 8) + 8 * (a & 7);
    const uint8_t* lb = mb + 128 * (b >= 8) + 8 * (b & 7);
    return hn::PromoteTo(dw, hn::Combine(d8q, Runs8(la + 64, lb + 64), Runs8(la, lb)));
  };
  auto convert = [&](int32_t a, int32_t b, V16x32 even, V16x32 odd) {
    V16x32 u, v;
    PixelOrder(even, odd, u, v);
    hn::Vec512<int16_t> bb, gg, rr;
    RgbOf(luma(a, b), u, v, bb, gg, rr);
    StoreRgb2Rows(bb, gg, rr, rgb + a * stride, rgb + b * stride);
  };
  {
    const V16x32 x =
        hn::PromoteTo(dw, hn::Combine(d8q, Two8(mb + 320, mb + 320 + 56), Two8(mb + 256, mb + 256 + 56)));
    convert(0, 15, x, x);
  }
  UNROLL_ALL
  for (int32_t k = 1; k < 8; ++k) {
    const V16x32 x = hn::PromoteTo(dw, hn::Combine(d8q, hn::LoadU(D8(), mb + 320 + 8 * (k - 1)),
                                                   hn::LoadU(D8(), mb + 256 + 8 * (k - 1))));
    const V16x32 xs{_mm512_permutex_epi64(x.raw, 0x4E)};  // each 256-bit half's blocks swapped
    V16x32 even, odd;
    Upsample2Rows(hn::Add(hn::Mul(x, hn::Set(dw, 3)), xs), hn::Zero(dw), hn::Zero(dw), even, odd);
    // The macroblock's outer columns are in no group.
    convert(2 * k - 1, 2 * k, Blend512(first, x, even), Blend512(last, x, odd));
  }
  return true;
}
#elif HWY_TARGET <= HWY_AVX2
// With 256-bit vectors U and V share a vector, one per 128-bit half (the
// upsampling steps stay within halves), and a 16-pixel row is one vector.
bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb) {
  const hn::FixedTag<uint16_t, 16> dw;
  const hn::FixedTag<int16_t, 16> di;
  const D8 d8;
  const D8h d8h;
  const D16 d16;
  using VW = hn::VFromD<decltype(dw)>;
  VW c[8];
  UNROLL_ALL
  for (int32_t k = 0; k < 8; ++k) {
    c[k] = hn::Combine(dw, hn::PromoteTo(d16, hn::LoadU(d8h, mb + 320 + 8 * k)),
                       hn::PromoteTo(d16, hn::LoadU(d8h, mb + 256 + 8 * k)));
  }
  const VW three = hn::Set(dw, 3), eight = hn::Set(dw, 8);
  const VW first = hn::Load(dw, kFirstLanes), last = hn::Load(dw, kLastLanes);
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    const int32_t near = r >> 1, far = (r & 1) ? near + 1 : near - 1;
    VW even, odd;
    if (r != 0 && r != 15) {
      const VW w = hn::Add(hn::Mul(c[near], three), c[far]);
      const VW w3 = hn::Add(hn::Mul(w, three), eight);
      even = hn::ShiftRight<4>(hn::Add(w3, hn::CombineShiftRightBytes<14>(dw, w, hn::Zero(dw))));
      odd = hn::ShiftRight<4>(hn::Add(w3, hn::CombineShiftRightBytes<2>(dw, hn::Zero(dw), w)));
      even = hn::Or(hn::And(first, c[near]), hn::AndNot(first, even));
      odd = hn::Or(hn::And(last, c[near]), hn::AndNot(last, odd));
    } else {
      even = odd = c[near];
    }
    const VW lo = hn::InterleaveLower(dw, even, odd), hi = hn::InterleaveUpper(dw, even, odd);
    const VW u = hn::ConcatLowerLower(dw, hi, lo), v = hn::ConcatUpperUpper(dw, hi, lo);
    hn::VFromD<decltype(di)> b, g, rr;
    RgbOf(hn::PromoteTo(dw, MacroblockLumaRow(mb, r)), u, v, b, g, rr);
    StorePixels(hn::DemoteTo(d8, b), hn::DemoteTo(d8, g), hn::DemoteTo(d8, rr), rgb + r * stride);
  }
  return true;
}
#else
bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb) {
  const D8 d8;
  const D8h d8h;
  const D16 d16;
  hn::VFromD<D16> cu[8], cv[8];
  UNROLL_ALL
  for (int32_t k = 0; k < 8; ++k) {
    cu[k] = hn::PromoteTo(d16, hn::LoadU(d8h, mb + 256 + 8 * k));
    cv[k] = hn::PromoteTo(d16, hn::LoadU(d8h, mb + 320 + 8 * k));
  }
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    // Rows 1..14 pair up (1, 2), (3, 4), ...: odd rows look down, even ones up.
    const int32_t near = r >> 1, far = (r & 1) ? near + 1 : near - 1;
    const bool smooth = r != 0 && r != 15;
    hn::VFromD<D16> uLo, uHi, vLo, vHi;
    UpsampleChroma(cu[near], cu[smooth ? far : near], smooth, uLo, uHi);
    UpsampleChroma(cv[near], cv[smooth ? far : near], smooth, vLo, vHi);
    const auto y = MacroblockLumaRow(mb, r);
    hn::VFromD<DI16> bLo, gLo, rLo, bHi, gHi, rHi;
    RgbOf(hn::PromoteTo(d16, hn::LowerHalf(d8h, y)), uLo, vLo, bLo, gLo, rLo);
    RgbOf(hn::PromoteTo(d16, hn::UpperHalf(d8h, y)), uHi, vHi, bHi, gHi, rHi);
    auto bytes = [&](hn::VFromD<DI16> lo, hn::VFromD<DI16> hi) {
      return hn::Combine(d8, hn::DemoteTo(d8h, hi), hn::DemoteTo(d8h, lo));
    };
    StorePixels(bytes(bLo, bHi), bytes(gLo, gHi), bytes(rLo, rHi), rgb + r * stride);
  }
  return true;
}
#endif  // HWY_TARGET <= HWY_AVX2

// A picture of whole macroblocks to YUV pixels with the picture's 2 x 2
// chroma smoothing, which pairs rows and columns across block edges: each
// output row takes its chroma from the chroma row beside it and the one
// across its group, and each block's from its neighbours' edge samples.
#if HWY_TARGET <= HWY_AVX3
// Two pixel rows per 512-bit vector, as MacroblockToRgb: rows 0 and the
// last, then the pairs (2k - 1, 2k) of the picture, which share chroma rows
// k - 1 and k; each block's outer chroma columns take their neighbours'.
bool MacroblocksToYuv(uint8_t* yuv, int64_t stride, const uint8_t* mbs, int64_t mbRowStride, int32_t cols,
                      int32_t rows) {
  const D16x32 dw;
  const hn::Full256<uint8_t> d8q;
  const int32_t height = 16 * rows;
  const V16x32 first = hn::Load(dw, kFirstLanes512), last = hn::Load(dw, kLastLanes512);
  auto lumaAt = [&](int32_t r, int32_t m) {
    return mbs + (r >> 4) * mbRowStride + 384 * m + 128 * ((r & 15) >= 8) + 8 * (r & 7);
  };
  auto chromaAt = [&](int32_t c, int32_t m) {
    return mbs + (c >> 3) * mbRowStride + 384 * m + 256 + 8 * (c & 7);
  };
  // [U ca | U cb | V ca | V cb] of macroblock m.
  auto chroma2 = [&](int32_t ca, int32_t cb, int32_t m) {
    const uint8_t* pa = chromaAt(ca, m);
    const uint8_t* pb = chromaAt(cb, m);
    return hn::PromoteTo(dw, hn::Combine(d8q, Runs8(pa + 64, pb + 64), Runs8(pa, pb)));
  };
  auto store = [&](int32_t a, int32_t b, int32_t m, V16x32 even, V16x32 odd) {
    V16x32 u, v;
    PixelOrder(even, odd, u, v);
    const uint8_t* la = lumaAt(a, m);
    const uint8_t* lb = lumaAt(b, m);
    const V16x32 y = hn::PromoteTo(dw, hn::Combine(d8q, Runs8(la + 64, lb + 64), Runs8(la, lb)));
    const V16x32 yu = hn::Or(y, hn::ShiftLeft<8>(u));
    Store2Rows(hn::InterleaveLower(dw, yu, v), hn::InterleaveUpper(dw, yu, v), yuv + a * stride + 64 * m,
               yuv + b * stride + 64 * m);
  };
  for (int32_t m = 0; m < cols; ++m) {
    const V16x32 x = chroma2(0, height / 2 - 1, m);
    store(0, height - 1, m, x, x);
  }
  for (int32_t k = 1; k < height / 2; ++k) {
    auto weighted = [&](V16x32 x) {
      return hn::Add(hn::Mul(x, hn::Set(dw, 3)), V16x32{_mm512_permutex_epi64(x.raw, 0x4E)});
    };
    V16x32 x = chroma2(k - 1, k, 0);
    V16x32 w = weighted(x), prev = w;
    for (int32_t m = 0; m < cols; ++m) {
      const bool lastBlock = m + 1 == cols;
      const V16x32 xNext = lastBlock ? x : chroma2(k - 1, k, m + 1);
      const V16x32 next = lastBlock ? w : weighted(xNext);
      V16x32 even, odd;
      Upsample2Rows(w, prev, next, even, odd);
      // The picture's first and last columns are in no group.
      if (m == 0) even = Blend512(first, x, even);
      if (lastBlock) odd = Blend512(last, x, odd);
      store(2 * k - 1, 2 * k, m, even, odd);
      prev = w, w = next, x = xNext;
    }
  }
  return true;
}
#elif HWY_TARGET <= HWY_AVX2
bool MacroblocksToYuv(uint8_t* yuv, int64_t stride, const uint8_t* mbs, int64_t mbRowStride, int32_t cols,
                      int32_t rows) {
  const hn::FixedTag<uint16_t, 16> dw;
  const D8h d8h;
  const D16 d16;
  const D32 d32;
  using VW = hn::VFromD<decltype(dw)>;
  const int32_t height = 16 * rows;
  const VW three = hn::Set(dw, 3), eight = hn::Set(dw, 8);
  const VW first = hn::Load(dw, kFirstLanes), last = hn::Load(dw, kLastLanes);
  for (int32_t row = 0; row < height; ++row) {
    const uint8_t* mbRow = mbs + (row >> 4) * mbRowStride;
    const int32_t near = row >> 1;
    const bool smooth = row != 0 && row != height - 1;
    const int32_t far = !smooth ? near : (row & 1) ? near + 1 : near - 1;
    const uint8_t* nearRow = mbs + (near >> 3) * mbRowStride + 8 * (near & 7);
    const uint8_t* farRow = mbs + (far >> 3) * mbRowStride + 8 * (far & 7);
    // U in the low half, V in the high half.
    auto load = [&](const uint8_t* p) {
      return hn::Combine(dw, hn::PromoteTo(d16, hn::LoadU(d8h, p + 320)),
                         hn::PromoteTo(d16, hn::LoadU(d8h, p + 256)));
    };
    auto weighted = [&](int32_t m) {
      return hn::Add(hn::Mul(load(nearRow + 384 * m), three), load(farRow + 384 * m));
    };
    VW w = weighted(0), prev = w;
    uint8_t* out = yuv + row * stride;
    for (int32_t m = 0; m < cols; ++m) {
      VW even, odd;
      const VW own = load(nearRow + 384 * m);
      if (smooth) {
        const bool lastBlock = m + 1 == cols;
        const VW next = lastBlock ? w : weighted(m + 1);
        const VW w3 = hn::Add(hn::Mul(w, three), eight);
        even = hn::ShiftRight<4>(hn::Add(w3, hn::CombineShiftRightBytes<14>(dw, w, prev)));
        odd = hn::ShiftRight<4>(hn::Add(w3, hn::CombineShiftRightBytes<2>(dw, next, w)));
        // The picture's first and last columns are in no group.
        if (m == 0) even = hn::Or(hn::And(first, own), hn::AndNot(first, even));
        if (lastBlock) odd = hn::Or(hn::And(last, own), hn::AndNot(last, odd));
        prev = w, w = next;
      } else {
        even = odd = own;
      }
      const VW lo = hn::InterleaveLower(dw, even, odd), hi = hn::InterleaveUpper(dw, even, odd);
      const VW u = hn::ConcatLowerLower(dw, hi, lo), v = hn::ConcatUpperUpper(dw, hi, lo);
      const VW yu =
          hn::Or(hn::PromoteTo(dw, MacroblockLumaRow(mbRow + 384 * m, row & 15)), hn::ShiftLeft<8>(u));
      // Each half gives pixels 0..3 and 4..7 of its 8.
      const VW p0 = hn::InterleaveLower(dw, yu, v), p1 = hn::InterleaveUpper(dw, yu, v);
      const hn::VFromD<D32> px[4] = {
          hn::BitCast(d32, hn::LowerHalf(d16, p0)), hn::BitCast(d32, hn::LowerHalf(d16, p1)),
          hn::BitCast(d32, hn::UpperHalf(d16, p0)), hn::BitCast(d32, hn::UpperHalf(d16, p1))};
      uint8_t* o = out + 64 * m;
      UNROLL_ALL
      for (int32_t k = 0; k < 4; ++k) {
        StoreKeepSpare(d32, px[k], o + 16 * k);
      }
    }
  }
  return true;
}
#else
// 128-bit targets take the block steps and the row smoothing instead.
bool MacroblocksToYuv(uint8_t*, int64_t, const uint8_t*, int64_t, int32_t, int32_t) { return false; }
#endif  // HWY_TARGET <= HWY_AVX2
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace zqlib::vec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zqlib::vec {

HWY_EXPORT(SmoothChromaRows);
HWY_EXPORT(MacroblockToRgb);
HWY_EXPORT(MacroblocksToYuv);

int32_t SmoothChromaRows(uint8_t* top, uint8_t* bottom, int32_t groups) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(SmoothChromaRows)(top, bottom, groups) : 0;
}

bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(MacroblockToRgb)(rgb, stride, mb);
}

bool MacroblocksToYuv(uint8_t* yuv, int64_t stride, const uint8_t* mbs, int64_t mbRowStride, int32_t cols,
                      int32_t rows) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(MacroblocksToYuv)(yuv, stride, mbs, mbRowStride, cols, rows);
}

}  // namespace zqlib::vec
#endif  // HWY_ONCE
