// Compiled once per vector target Highway builds; the last pass adds the
// run-time dispatching entries. The arithmetic is the scalar forms', lane by
// lane, in widths that cannot overflow.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/target/windll/image_convert/convert_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "main/target/windll/image_convert/convert_vector.h"

HWY_BEFORE_NAMESPACE();
namespace zqlib::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane is no vector: the scalar forms do the work.
int32_t RgbToYuvRow(const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t YuvToRgbRow(const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t SmoothChromaRows(uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t UnpackRow422(const uint8_t*, uint8_t*, int32_t, bool) { return 0; }
bool ExpandMacroblock(uint8_t*, int64_t, const uint8_t*) { return false; }
bool StoreMacroblock422(uint8_t*, int64_t, const uint8_t*, bool) { return false; }
bool PackMacroblock(uint8_t*, const uint8_t*, int64_t) { return false; }
bool PackMacroblockYUYV(uint8_t*, const uint8_t*, int64_t) { return false; }
bool MacroblockToRgb(uint8_t*, int64_t, const uint8_t*) { return false; }
bool MacroblocksToYuv(uint8_t*, int64_t, const uint8_t*, int64_t, int32_t, int32_t) { return false; }
bool MacroblockRow(MacroblockStep, uint8_t*, int64_t, uint8_t*, int32_t) { return false; }
bool BayerRowToRgb(const uint8_t*, const uint8_t*, const uint8_t*, bool, uint8_t*, int32_t) { return false; }
int32_t YccPlanesToRgbRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, bool) {
  return 0;
}
int32_t YccPlanesTo422Row(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, bool) {
  return 0;
}
int32_t YccPlanesToYuvRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t YuvPlanesToRgbRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) { return 0; }
#else
// The i16 pair (lo, hi) in every 32-bit lane.
template <class D16>
hn::VFromD<D16> Pair(D16 d16, int16_t lo, int16_t hi) {
  const hn::Repartition<uint32_t, D16> d32;
  return hn::BitCast(d16, hn::Set(d32, uint32_t(uint16_t(lo)) | (uint32_t(uint16_t(hi)) << 16)));
}

// a[2i] * b[2i] + a[2i+1] * b[2i+1] per 32-bit lane.
template <class DI, class V16>
hn::VFromD<DI> MulPairs(DI di, V16 a, V16 b) {
  hn::VFromD<DI> odd = hn::Zero(di);
  const hn::VFromD<DI> even = hn::ReorderWidenMulAccumulate(di, a, b, hn::Zero(di), odd);
  return hn::RearrangeToOddPlusEven(even, odd);
}

// Stores 4-byte pixels leaving each one's spare fourth byte as it was.
template <class DU>
HWY_INLINE void StoreKeepSpare(DU du, hn::VFromD<DU> px, uint8_t* dst) {
  const auto old = hn::LoadU(du, reinterpret_cast<const uint32_t*>(dst));
  hn::StoreU(hn::Or(px, hn::And(old, hn::Set(du, 0xFF000000u))), du, reinterpret_cast<uint32_t*>(dst));
}

#if HWY_TARGET <= HWY_AVX3
// The same through a byte-masked store, which leaves the destination unread:
// a little faster where the stores hop between rows (the macroblock steps),
// slower along a row, where the read brings each line in ahead of the write.
template <class DU>
HWY_INLINE void StoreKeepSpareMasked(DU du, hn::VFromD<DU> px, uint8_t* dst) {
  const hn::Repartition<uint8_t, DU> d8;
  hn::BlendedStore(hn::BitCast(d8, px), hn::MaskFromVec(hn::BitCast(d8, hn::Set(du, 0x00FFFFFFu))), d8, dst);
}
#endif

// Runs step(x) over [0, n) in vectors of N pixels, the last one moved back to
// end at n (pixels are independent, so a few are simply done twice).
template <class Step>
int32_t OverRow(int32_t n, int32_t N, Step&& step) {
  if (n < N) return 0;
  int32_t x = 0;
  for (; x + N <= n; x += N) step(x);
  if (x < n) step(n - N);
  return n;
}

int32_t RgbToYuvRow(const uint8_t* rgb, uint8_t* yuv, int32_t n) {
  const hn::ScalableTag<uint32_t> du;
  const hn::RebindToSigned<decltype(du)> di;
  const hn::Repartition<int16_t, decltype(du)> d16;
  const auto lowBytes = hn::Set(du, 0x00FF00FFu);
  const auto byte0 = hn::Set(du, 0xFFu);
  const auto half = hn::Set(di, 128);
  return OverRow(n, int32_t(hn::Lanes(du)), [&](int32_t x) {
    const auto p = hn::LoadU(du, reinterpret_cast<const uint32_t*>(rgb) + x);
    const auto br = hn::BitCast(d16, hn::And(p, lowBytes));                  // b, r
    const auto g0 = hn::BitCast(d16, hn::And(hn::ShiftRight<8>(p), byte0));  // g, 0
    const auto y =
        hn::ShiftRight<8>(hn::Add(MulPairs(di, br, Pair(d16, 29, 77)), MulPairs(di, g0, Pair(d16, 150, 0))));
    const auto u = hn::Add(hn::ShiftRight<8>(hn::Add(MulPairs(di, br, Pair(d16, 128, -43)),
                                                     MulPairs(di, g0, Pair(d16, -85, 0)))),
                           half);
    const auto v = hn::Add(hn::ShiftRight<8>(hn::Add(MulPairs(di, br, Pair(d16, -21, 128)),
                                                     MulPairs(di, g0, Pair(d16, -107, 0)))),
                           half);
    const auto out = hn::Or(hn::BitCast(du, y), hn::Or(hn::ShiftLeft<8>(hn::BitCast(du, u)),
                                                       hn::ShiftLeft<16>(hn::BitCast(du, v))));
    StoreKeepSpare(du, out, yuv + 4 * x);
  });
}

int32_t YuvToRgbRow(const uint8_t* yuv, uint8_t* rgb, int32_t n) {
  const hn::ScalableTag<uint32_t> du;
  const hn::RebindToSigned<decltype(du)> di;
  const hn::Repartition<int16_t, decltype(du)> d16;
  const auto lowBytes = hn::Set(du, 0x00FF00FFu);
  const auto zero = hn::Zero(di);
  const auto top = hn::Set(di, 255);
  return OverRow(n, int32_t(hn::Lanes(du)), [&](int32_t x) {
    const auto p = hn::LoadU(du, reinterpret_cast<const uint32_t*>(yuv) + x);
    const auto yc = hn::Sub(hn::BitCast(d16, hn::And(p, lowBytes)), Pair(d16, 0, 128));  // y, v - 128
    const auto us =
        hn::Sub(hn::BitCast(d16, hn::And(hn::ShiftRight<8>(p), lowBytes)), Pair(d16, 128, 0));  // u - 128, s
    const auto b = hn::Add(MulPairs(di, yc, Pair(d16, 256, 0)), MulPairs(di, us, Pair(d16, 454, 0)));
    const auto g = hn::Add(MulPairs(di, yc, Pair(d16, 256, -183)), MulPairs(di, us, Pair(d16, -88, 0)));
    const auto r = MulPairs(di, yc, Pair(d16, 256, 359));
    auto clamp = [&](hn::VFromD<decltype(di)> s) {
      return hn::BitCast(du, hn::Min(hn::Max(hn::ShiftRight<8>(s), zero), top));
    };
    const auto out = hn::Or(clamp(b), hn::Or(hn::ShiftLeft<8>(clamp(g)), hn::ShiftLeft<16>(clamp(r))));
    StoreKeepSpare(du, out, rgb + 4 * x);
  });
}

// libjpeg's YCbCr to RGB on 32-bit lanes: its tables hold these products
// (16 fraction bits, rounded at the half), so every lane is exact.
int32_t YccPlanesToRgbRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t n,
                          bool bgr) {
  const hn::ScalableTag<int32_t> di;
  const hn::RebindToUnsigned<decltype(di)> du;
  const hn::Rebind<uint8_t, decltype(di)> d8;
  const auto center = hn::Set(di, 128), half = hn::Set(di, 1 << 15);
  const auto zero = hn::Zero(di), top = hn::Set(di, 255);
  const auto crR = hn::Set(di, 91881), cbB = hn::Set(di, 116130), cbG = hn::Set(di, -22554),
             crG = hn::Set(di, -46802);
  const int shiftR = bgr ? 16 : 0, shiftB = bgr ? 0 : 16;
  return OverRow(n, int32_t(hn::Lanes(di)), [&](int32_t x) {
    const auto vy = hn::PromoteTo(di, hn::LoadU(d8, y + x));
    const auto vb = hn::Sub(hn::PromoteTo(di, hn::LoadU(d8, cb + x)), center);
    const auto vr = hn::Sub(hn::PromoteTo(di, hn::LoadU(d8, cr + x)), center);
    auto clamp = [&](hn::VFromD<decltype(di)> s) { return hn::BitCast(du, hn::Min(hn::Max(s, zero), top)); };
    const auto r = clamp(hn::Add(vy, hn::ShiftRight<16>(hn::Add(hn::Mul(vr, crR), half))));
    const auto b = clamp(hn::Add(vy, hn::ShiftRight<16>(hn::Add(hn::Mul(vb, cbB), half))));
    const auto g =
        clamp(hn::Add(vy, hn::ShiftRight<16>(hn::Add(hn::Add(hn::Mul(vb, cbG), hn::Mul(vr, crG)), half))));
    const auto px =
        hn::Or(hn::Or(hn::ShiftLeftSame(r, shiftR), hn::ShiftLeft<8>(g)), hn::ShiftLeftSame(b, shiftB));
    StoreKeepSpare(du, px, out + 4 * x);
  });
}

// Pairs of pixels from three planes to 4:2:2 samples, each chroma the
// rounded-up mean of the pair.
int32_t YccPlanesTo422Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t pairs,
                          bool uyvy) {
  // At most 32 pairs a step, so that the short rows of reduced pictures run too.
  const hn::CappedTag<uint8_t, 32> d8;
  return OverRow(pairs, int32_t(hn::Lanes(d8)), [&](int32_t k) {
    hn::VFromD<decltype(d8)> y0, y1, b0, b1, r0, r1;
    hn::LoadInterleaved2(d8, y + 2 * k, y0, y1);
    hn::LoadInterleaved2(d8, cb + 2 * k, b0, b1);
    hn::LoadInterleaved2(d8, cr + 2 * k, r0, r1);
    const auto u = hn::AverageRound(b0, b1), v = hn::AverageRound(r0, r1);
    if (uyvy)
      hn::StoreInterleaved4(u, y0, v, y1, d8, out + 4 * k);
    else
      hn::StoreInterleaved4(y0, u, y1, v, d8, out + 4 * k);
  });
}

// Three planes to Y, Cb, Cr pixels with the spare byte kept.
int32_t YccPlanesToYuvRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t n) {
  const hn::ScalableTag<uint32_t> du;
  const hn::Rebind<uint8_t, decltype(du)> d8;
  return OverRow(n, int32_t(hn::Lanes(du)), [&](int32_t x) {
    const auto px = hn::Or(hn::PromoteTo(du, hn::LoadU(d8, y + x)),
                           hn::Or(hn::ShiftLeft<8>(hn::PromoteTo(du, hn::LoadU(d8, cb + x))),
                                  hn::ShiftLeft<16>(hn::PromoteTo(du, hn::LoadU(d8, cr + x)))));
    StoreKeepSpare(du, px, out + 4 * x);
  });
}

// YUVToRGB on 32-bit lanes from three planes, B, G, R, 0.
int32_t YuvPlanesToRgbRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int32_t n) {
  const hn::ScalableTag<int32_t> di;
  const hn::RebindToUnsigned<decltype(di)> du;
  const hn::Rebind<uint8_t, decltype(di)> d8;
  const auto center = hn::Set(di, 128), zero = hn::Zero(di), top = hn::Set(di, 255);
  return OverRow(n, int32_t(hn::Lanes(di)), [&](int32_t x) {
    const auto y8 = hn::ShiftLeft<8>(hn::PromoteTo(di, hn::LoadU(d8, y + x)));
    const auto cu = hn::Sub(hn::PromoteTo(di, hn::LoadU(d8, u + x)), center);
    const auto cv = hn::Sub(hn::PromoteTo(di, hn::LoadU(d8, v + x)), center);
    auto clamp = [&](hn::VFromD<decltype(di)> s) {
      return hn::BitCast(du, hn::Min(hn::Max(hn::ShiftRight<8>(s), zero), top));
    };
    const auto b = clamp(hn::Add(y8, hn::Mul(cu, hn::Set(di, 454))));
    const auto g = clamp(hn::Sub(y8, hn::Add(hn::Mul(cu, hn::Set(di, 88)), hn::Mul(cv, hn::Set(di, 183)))));
    const auto r = clamp(hn::Add(y8, hn::Mul(cv, hn::Set(di, 359))));
    hn::StoreU(hn::Or(b, hn::Or(hn::ShiftLeft<8>(g), hn::ShiftLeft<16>(r))), du,
               reinterpret_cast<uint32_t*>(rgb) + x);
  });
}

// One 4:2:2 row of n samples to 2n YUV pixels; the vectors do samples
// 1..n-2, which have both neighbours, and the two end samples are done here
// one by one. YUYV interpolates each pixel's chroma from its own and its
// nearer neighbour's sample; UYVY's even pixels mix in the odd pixel before.
int32_t UnpackRow422(const uint8_t* src, uint8_t* yuv, int32_t n, bool uyvy) {
  const hn::CappedTag<uint32_t, 8> du;
  const hn::Repartition<uint16_t, decltype(du)> dw;
  const int32_t N = int32_t(hn::Lanes(du));
  if (n - 2 < N) return 0;
  using V = hn::VFromD<decltype(du)>;
  const auto lowBytes = hn::Set(du, 0x00FF00FFu);
  const auto spare = hn::Set(du, 0xFF000000u);
  const auto three = hn::Set(dw, 3), two = hn::Set(dw, 2);
  const auto* s = reinterpret_cast<const uint32_t*>(src);
  auto* d = reinterpret_cast<uint32_t*>(yuv);
  // 16-bit lanes (u, v) of each sample, and (y0, y1).
  auto chroma = [&](V x) {
    return hn::BitCast(dw, uyvy ? hn::And(x, lowBytes) : hn::And(hn::ShiftRight<8>(x), lowBytes));
  };
  auto mix = [&](hn::VFromD<decltype(dw)> own, hn::VFromD<decltype(dw)> other) {
    return hn::ShiftRight<2>(hn::Add(hn::Add(hn::Mul(own, three), other), two));
  };
  auto step = [&](int32_t j) {
    const V cur = hn::LoadU(du, s + j);
    const auto c = chroma(cur), cp = chroma(hn::LoadU(du, s + j - 1)), cn = chroma(hn::LoadU(du, s + j + 1));
    const V luma = uyvy ? hn::And(hn::ShiftRight<8>(cur), lowBytes) : hn::And(cur, lowBytes);
    const V odd = hn::BitCast(du, mix(c, cn));
    const V even = hn::BitCast(du, uyvy ? mix(c, mix(cp, c)) : mix(c, cp));
    // Pixel bytes y, u, v from (y0, y1) and the (u, v) lanes.
    auto pixel = [&](V y, V uv) {
      return hn::Or(y, hn::Or(hn::ShiftLeft<8>(hn::And(uv, hn::Set(du, 0xFFu))),
                              hn::And(uv, hn::Set(du, 0x00FF0000u))));
    };
    V pe = pixel(hn::And(luma, hn::Set(du, 0xFFu)), even);
    V po = pixel(hn::ShiftRight<16>(luma), odd);
    V oe, oo;
    hn::LoadInterleaved2(du, d + 2 * j, oe, oo);
    hn::StoreInterleaved2(hn::Or(pe, hn::And(oe, spare)), hn::Or(po, hn::And(oo, spare)), du, d + 2 * j);
  };
  int32_t j = 1;
  for (; j + N <= n - 1; j += N) step(j);
  if (j < n - 1) step(n - 1 - N);
  // The end samples: the first's even pixel and the last's odd one keep
  // their sample's chroma.
  auto bytes = [&](int32_t k, int32_t b) { return int32_t(src[4 * k + b]); };
  const int32_t y0 = uyvy ? 1 : 0, y1 = uyvy ? 3 : 2, u = uyvy ? 0 : 1, v = uyvy ? 2 : 3;
  for (int32_t k : {int32_t(0), n - 1}) {
    uint8_t* pe = yuv + 8 * k;
    uint8_t* po = pe + 4;
    pe[0] = uint8_t(bytes(k, y0)), po[0] = uint8_t(bytes(k, y1));
    for (int32_t ch : {u, v}) {
      const int32_t off = ch == u ? 1 : 2;
      const int32_t own = bytes(k, ch);
      if (k == 0) {
        pe[off] = uint8_t(own);
        po[off] = uint8_t((3 * own + bytes(1, ch) + 2) >> 2);
      } else {
        const int32_t before = bytes(k - 1, ch);
        pe[off] =
            uint8_t(uyvy ? (((3 * before + own + 2) >> 2) + 3 * own + 2) >> 2 : (3 * own + before + 2) >> 2);
        po[off] = uint8_t(own);
      }
    }
  }
  return n;
}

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

// Fixed-count loops are unrolled so that a macroblock's vectors stay in
// registers.
#define UNROLL_ALL _Pragma("GCC unroll 16")

// The macroblock steps work on 128-bit vectors: a block row is 8 bytes.
using D8 = hn::Full128<uint8_t>;
using D8h = hn::Full64<uint8_t>;
using D16 = hn::Full128<uint16_t>;
using DI16 = hn::Full128<int16_t>;
using D32 = hn::Full128<uint32_t>;

#if HWY_TARGET <= HWY_AVX3
// 512-bit cross-block permutes Highway 1.0 does not offer: lanes idx of the
// table (lo, hi), and byte-pair sums.
using V8x64 = hn::Vec512<uint8_t>;
using D8x64 = hn::Full512<uint8_t>;

HWY_INLINE V8x64 Pick64(V8x64 lo, V8x64 hi, const uint64_t* idx) {
  return V8x64{_mm512_permutex2var_epi64(lo.raw, hn::Load(hn::Full512<uint64_t>(), idx).raw, hi.raw)};
}
HWY_INLINE V8x64 Pick32(V8x64 lo, V8x64 hi, const uint32_t* idx) {
  return V8x64{_mm512_permutex2var_epi32(lo.raw, hn::Load(hn::Full512<uint32_t>(), idx).raw, hi.raw)};
}
HWY_INLINE V8x64 Pick16(V8x64 v, const uint16_t* idx) {
  return V8x64{_mm512_permutexvar_epi16(hn::Load(hn::Full512<uint16_t>(), idx).raw, v.raw)};
}
HWY_INLINE hn::Vec512<uint16_t> PairSums512(V8x64 v) {
  return hn::Vec512<uint16_t>{_mm512_maddubs_epi16(v.raw, _mm512_set1_epi8(1))};
}

// Four 16-byte blocks of v to four addresses.
HWY_INLINE void StoreBlocks(V8x64 v, uint8_t* a, uint8_t* b, uint8_t* c, uint8_t* d) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(a), _mm512_castsi512_si128(v.raw));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(b), _mm512_extracti32x4_epi32(v.raw, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), _mm512_extracti32x4_epi32(v.raw, 2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(d), _mm512_extracti32x4_epi32(v.raw, 3));
}
// The two 32-byte halves of v to two addresses.
HWY_INLINE void StoreHalves(V8x64 v, uint8_t* lo, uint8_t* hi) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), _mm512_castsi512_si256(v.raw));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), _mm512_extracti64x4_epi64(v.raw, 1));
}
#endif  // HWY_TARGET <= HWY_AVX3

// Luma of macroblock row r: 8 bytes from each of the two blocks it crosses.
hn::VFromD<D8> MacroblockLumaRow(const uint8_t* mb, int32_t r) {
  const D8 d8;
  const D8h d8h;
  const uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
  return hn::Combine(d8, hn::LoadU(d8h, left + 64), hn::LoadU(d8h, left));
}

bool ExpandMacroblock(uint8_t* yuv, int64_t stride, const uint8_t* mb) {
  const D8 d8;
  const D8h d8h;
  const D16 d16;
  const D32 d32;
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    const auto y = MacroblockLumaRow(mb, r);
    const auto u8 = hn::ZeroExtendVector(d8, hn::LoadU(d8h, mb + 256 + 8 * (r >> 1)));
    const auto v8 = hn::ZeroExtendVector(d8, hn::LoadU(d8h, mb + 320 + 8 * (r >> 1)));
    const auto u = hn::InterleaveLower(d8, u8, u8);  // each sample for two pixels
    const auto v = hn::InterleaveLower(d8, v8, v8);
    const auto yuLo = hn::BitCast(d16, hn::InterleaveLower(d8, y, u));
    const auto yuHi = hn::BitCast(d16, hn::InterleaveUpper(d8, y, u));
    const auto vLo = hn::PromoteTo(d16, hn::LowerHalf(d8h, v));
    const auto vHi = hn::PromoteTo(d16, hn::UpperHalf(d8h, v));
    uint8_t* row = yuv + r * stride;
    const hn::VFromD<D32> px[4] = {hn::BitCast(d32, hn::InterleaveLower(d16, yuLo, vLo)),
                                   hn::BitCast(d32, hn::InterleaveUpper(d16, yuLo, vLo)),
                                   hn::BitCast(d32, hn::InterleaveLower(d16, yuHi, vHi)),
                                   hn::BitCast(d32, hn::InterleaveUpper(d16, yuHi, vHi))};
    UNROLL_ALL
    for (int32_t k = 0; k < 4; ++k) {
      StoreKeepSpare(d32, px[k], row + 16 * k);
    }
  }
  return true;
}

// The chroma of the 16 rows of a macroblock's 4:2:2 output: a chroma row
// serves two pixel rows, and the row pairs (1, 2), (3, 4) and (5, 6) are
// smoothed vertically. load(offset) gives the samples at that block offset.
template <class V, class Load>
HWY_INLINE void Chroma422Rows(V* u, V* v, Load&& load) {
  const hn::DFromV<V> d;
  const V three = hn::Set(d, 3), two = hn::Set(d, 2);
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    u[r] = load(256 + 8 * (r >> 1));
    v[r] = load(320 + 8 * (r >> 1));
  }
  UNROLL_ALL
  for (int32_t upper = 1; upper <= 5; upper += 2) {
    UNROLL_ALL
    for (auto* c : {u, v}) {
      const auto na = hn::ShiftRight<2>(hn::Add(hn::Add(hn::Mul(c[upper], three), c[upper + 1]), two));
      c[upper + 1] = hn::ShiftRight<2>(hn::Add(hn::Add(na, hn::Mul(c[upper + 1], three)), two));
      c[upper] = na;
    }
  }
}

bool StoreMacroblock422(uint8_t* out, int64_t stride, const uint8_t* mb, bool uyvy) {
  const D8 d8;
  const D8h d8h;
  const D16 d16;
  hn::VFromD<D16> u[16], v[16];
  Chroma422Rows(u, v, [&](int32_t offset) { return hn::PromoteTo(d16, hn::LoadU(d8h, mb + offset)); });
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    const auto y = MacroblockLumaRow(mb, r);
    const auto uv = hn::BitCast(d8, hn::Or(u[r], hn::ShiftLeft<8>(v[r])));
    uint8_t* row = out + r * stride;
    if (uyvy) {
      hn::StoreU(hn::InterleaveLower(d8, uv, y), d8, row);
      hn::StoreU(hn::InterleaveUpper(d8, uv, y), d8, row + 16);
    } else {
      hn::StoreU(hn::InterleaveLower(d8, y, uv), d8, row);
      hn::StoreU(hn::InterleaveUpper(d8, y, uv), d8, row + 16);
    }
  }
  return true;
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

// Four 4-byte pixels per vector from bytes b, g, r (16 each), spare kept.
HWY_INLINE void StorePixels(hn::VFromD<D8> b, hn::VFromD<D8> g, hn::VFromD<D8> r, uint8_t* out) {
  const D8 d8;
  const D16 d16;
  const D32 d32;
  const auto zero = hn::Zero(d8);
  const auto bgLo = hn::BitCast(d16, hn::InterleaveLower(d8, b, g));
  const auto bgHi = hn::BitCast(d16, hn::InterleaveUpper(d8, b, g));
  const auto rLo = hn::BitCast(d16, hn::InterleaveLower(d8, r, zero));
  const auto rHi = hn::BitCast(d16, hn::InterleaveUpper(d8, r, zero));
  const hn::VFromD<D32> px[4] = {hn::BitCast(d32, hn::InterleaveLower(d16, bgLo, rLo)),
                                 hn::BitCast(d32, hn::InterleaveUpper(d16, bgLo, rLo)),
                                 hn::BitCast(d32, hn::InterleaveLower(d16, bgHi, rHi)),
                                 hn::BitCast(d32, hn::InterleaveUpper(d16, bgHi, rHi))};
  UNROLL_ALL
  for (int32_t k = 0; k < 4; ++k) {
    StoreKeepSpare(d32, px[k], out + 16 * k);
  }
}

// The interior pixels 1..w-2 of one RGBBAYER row (rows above and below
// given), 16 at a time; false when the row is too short.
bool BayerRowToRgb(const uint8_t* above, const uint8_t* cur, const uint8_t* below, bool grRow, uint8_t* rgb,
                   int32_t w) {
  if (w - 2 < 16) return false;
  const hn::CappedTag<uint16_t, 16> d16;
  const hn::RebindToSigned<decltype(d16)> di16;
  const hn::Rebind<uint8_t, decltype(d16)> d8n;
  using V = hn::VFromD<decltype(d16)>;
  const int32_t K = int32_t(hn::Lanes(d16));
  const hn::Repartition<uint32_t, decltype(d16)> d32;
  const V evenLanes = hn::BitCast(d16, hn::Set(d32, 0x0000FFFFu));
  auto at = [&](const uint8_t* row, int32_t x) { return hn::PromoteTo(d16, hn::LoadU(d8n, row + x)); };
  auto pick = [&](V mask, V yes, V no) { return hn::Or(hn::And(mask, yes), hn::AndNot(mask, no)); };
  auto step = [&](int32_t x0) {
    alignas(16) uint8_t bb[16], gg[16], rr[16];
    for (int32_t h = 0; h < 16; h += K) {
      const int32_t x = x0 + h;
      const V here = at(cur, x), hsum = hn::Add(at(cur, x - 1), at(cur, x + 1)),
              vsum = hn::Add(at(above, x), at(below, x));
      const V horiz2 = hn::ShiftRight<1>(hsum), vert2 = hn::ShiftRight<1>(vsum);
      const V cross4 = hn::ShiftRight<2>(hn::Add(hsum, vsum));
      const V diag4 = hn::ShiftRight<2>(
          hn::Add(hn::Add(at(above, x - 1), at(above, x + 1)), hn::Add(at(below, x - 1), at(below, x + 1))));
      // Lanes at even x: the first lane's parity is x's.
      const V evenX = (x & 1) == 0 ? evenLanes : hn::Not(evenLanes);
      V r, g, b;
      if (grRow) {
        r = pick(evenX, horiz2, here), g = pick(evenX, here, cross4), b = pick(evenX, vert2, diag4);
      } else {
        r = pick(evenX, diag4, vert2), g = pick(evenX, cross4, here), b = pick(evenX, here, horiz2);
      }
      hn::StoreU(hn::DemoteTo(d8n, hn::BitCast(di16, b)), d8n, bb + h);
      hn::StoreU(hn::DemoteTo(d8n, hn::BitCast(di16, g)), d8n, gg + h);
      hn::StoreU(hn::DemoteTo(d8n, hn::BitCast(di16, r)), d8n, rr + h);
    }
    const D8 d8;
    StorePixels(hn::Load(d8, bb), hn::Load(d8, gg), hn::Load(d8, rr), rgb + 4 * x0);
  };
  int32_t x = 1;
  for (; x + 16 <= w - 1; x += 16) step(x);
  if (x < w - 1) step(w - 1 - 16);
  return true;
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

// 16 bytes of two 8-byte runs.
HWY_INLINE hn::VFromD<D8> Two8(const uint8_t* lo, const uint8_t* hi) {
  return hn::Combine(D8(), hn::LoadU(D8h(), hi), hn::LoadU(D8h(), lo));
}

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

// 16-bit sums of neighbouring byte pairs.
hn::VFromD<D16> PairSums(hn::VFromD<D8> x) {
  const D16 d16;
  const auto w = hn::BitCast(d16, x);
  return hn::Add(hn::And(w, hn::Set(d16, 0xFF)), hn::ShiftRight<8>(w));
}

hn::VFromD<D8h> Narrow(hn::VFromD<D16> x) { return hn::DemoteTo(D8h(), hn::BitCast(DI16(), x)); }

bool PackMacroblock(uint8_t* mb, const uint8_t* yuv, int64_t stride) {
  const D8 d8;
  const D8h d8h;
  const D16 d16;
  hn::VFromD<D8> y, u[2], v[2], s;
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    hn::LoadInterleaved4(d8, yuv + r * stride, y, u[r & 1], v[r & 1], s);
    uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
    hn::StoreU(hn::LowerHalf(d8h, y), d8h, left);
    hn::StoreU(hn::UpperHalf(d8h, y), d8h, left + 64);
    if (r & 1) {
      const auto two = hn::Set(d16, 2);
      const auto su = hn::ShiftRight<2>(hn::Add(hn::Add(PairSums(u[0]), PairSums(u[1])), two));
      const auto sv = hn::ShiftRight<2>(hn::Add(hn::Add(PairSums(v[0]), PairSums(v[1])), two));
      hn::StoreU(Narrow(su), d8h, mb + 256 + 8 * (r >> 1));
      hn::StoreU(Narrow(sv), d8h, mb + 320 + 8 * (r >> 1));
    }
  }
  return true;
}

#if HWY_TARGET <= HWY_AVX2
// StoreMacroblock422 for two neighbouring macroblocks, each in one 128-bit
// half; their 4:2:2 rows are contiguous, 64 bytes.
void StoreMacroblockPair422(uint8_t* out, int64_t stride, const uint8_t* mb, bool uyvy) {
  const hn::FixedTag<uint8_t, 32> d8;
  const hn::FixedTag<uint16_t, 16> dw;
  const D16 d16;
  const D8h d8h;
  auto both = [&](int32_t offset) {
    return hn::Combine(dw, hn::PromoteTo(d16, hn::LoadU(d8h, mb + 384 + offset)),
                       hn::PromoteTo(d16, hn::LoadU(d8h, mb + offset)));
  };
  hn::VFromD<decltype(dw)> u[16], v[16];
  Chroma422Rows(u, v, both);
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    const auto y = hn::Combine(d8, MacroblockLumaRow(mb + 384, r), MacroblockLumaRow(mb, r));
    const auto uv = hn::BitCast(d8, hn::Or(u[r], hn::ShiftLeft<8>(v[r])));
    const auto lo = uyvy ? hn::InterleaveLower(d8, uv, y) : hn::InterleaveLower(d8, y, uv);
    const auto hi = uyvy ? hn::InterleaveUpper(d8, uv, y) : hn::InterleaveUpper(d8, y, uv);
    uint8_t* row = out + r * stride;
    hn::StoreU(hn::ConcatLowerLower(d8, hi, lo), d8, row);
    hn::StoreU(hn::ConcatUpperUpper(d8, hi, lo), d8, row + 32);
  }
}

// Two neighbouring macroblocks at once: their 32 pixels of a row are one
// 256-bit load, each block in one 128-bit half.
void PackMacroblockPair(uint8_t* mb, const uint8_t* yuv, int64_t stride) {
  const hn::FixedTag<uint8_t, 32> d8;
  const hn::FixedTag<uint16_t, 16> dw;
  const hn::FixedTag<int16_t, 16> di;
  const D8 d8q;
  const D8h d8h;
  using V8 = hn::VFromD<decltype(d8)>;
  auto pairSums = [&](V8 x) {
    const auto w = hn::BitCast(dw, x);
    return hn::Add(hn::And(w, hn::Set(dw, 0xFF)), hn::ShiftRight<8>(w));
  };
  V8 y, u[2], v[2], s;
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    hn::LoadInterleaved4(d8, yuv + r * stride, y, u[r & 1], v[r & 1], s);
    uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
    const auto y0 = hn::LowerHalf(d8q, y), y1 = hn::UpperHalf(d8q, y);
    hn::StoreU(hn::LowerHalf(d8h, y0), d8h, left);
    hn::StoreU(hn::UpperHalf(d8h, y0), d8h, left + 64);
    hn::StoreU(hn::LowerHalf(d8h, y1), d8h, left + 384);
    hn::StoreU(hn::UpperHalf(d8h, y1), d8h, left + 384 + 64);
    if (r & 1) {
      const auto two = hn::Set(dw, 2);
      const auto su = hn::ShiftRight<2>(hn::Add(hn::Add(pairSums(u[0]), pairSums(u[1])), two));
      const auto sv = hn::ShiftRight<2>(hn::Add(hn::Add(pairSums(v[0]), pairSums(v[1])), two));
      const auto nu = hn::DemoteTo(d8q, hn::BitCast(di, su)), nv = hn::DemoteTo(d8q, hn::BitCast(di, sv));
      hn::StoreU(hn::LowerHalf(d8h, nu), d8h, mb + 256 + 8 * (r >> 1));
      hn::StoreU(hn::UpperHalf(d8h, nu), d8h, mb + 384 + 256 + 8 * (r >> 1));
      hn::StoreU(hn::LowerHalf(d8h, nv), d8h, mb + 320 + 8 * (r >> 1));
      hn::StoreU(hn::UpperHalf(d8h, nv), d8h, mb + 384 + 320 + 8 * (r >> 1));
    }
  }
}
#endif

bool PackMacroblockYUYV(uint8_t* mb, const uint8_t* yuyv, int64_t stride) {
  const D8 d8;
  const D8h d8h;
  const D16 d16;
  const auto low = hn::Set(d16, 0xFF);
  UNROLL_ALL
  for (int32_t r = 0; r < 16; ++r) {
    const uint8_t* row = yuyv + r * stride;
    uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
    hn::StoreU(Narrow(hn::And(hn::BitCast(d16, hn::LoadU(d8, row)), low)), d8h, left);
    hn::StoreU(Narrow(hn::And(hn::BitCast(d16, hn::LoadU(d8, row + 16)), low)), d8h, left + 64);
  }
  UNROLL_ALL
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* a = yuyv + 2 * r * stride;
    const uint8_t* b = a + stride;
    // Rounded averages of the two rows; chroma sits in the odd bytes.
    const auto c0 = hn::ShiftRight<8>(hn::BitCast(d16, hn::AverageRound(hn::LoadU(d8, a), hn::LoadU(d8, b))));
    const auto c1 =
        hn::ShiftRight<8>(hn::BitCast(d16, hn::AverageRound(hn::LoadU(d8, a + 16), hn::LoadU(d8, b + 16))));
    const auto uv = hn::BitCast(d16, hn::Combine(d8, Narrow(c1), Narrow(c0)));  // u0 v0 u1 v1 ...
    hn::StoreU(Narrow(hn::And(uv, low)), d8h, mb + 256 + 8 * r);
    hn::StoreU(Narrow(hn::ShiftRight<8>(uv)), d8h, mb + 320 + 8 * r);
  }
  return true;
}

#if HWY_TARGET <= HWY_AVX3
// StoreMacroblock422 for two neighbouring macroblocks, two pixel rows a
// step: a row of both is one 64-byte store, its 16-byte blocks pixels 0..7
// and 8..15 of each block; each block's lower half serves the first row,
// its upper half the second.
void StoreMacroblockPair422Wide(uint8_t* out, int64_t stride, const uint8_t* mb, bool uyvy) {
  const hn::Full512<uint16_t> dw;
  const D8x64 d8;
  const hn::Full256<uint8_t> d8q;
  // Chroma row k of both blocks as 8-lane blocks [U first | U second | V first | V second].
  auto chroma = [&](int32_t k) {
    const uint8_t* u = mb + 256 + 8 * k;
    return hn::PromoteTo(dw, hn::Combine(d8q, Two8(u + 64, u + 64 + 384), Two8(u, u + 384)));
  };
  const auto three = hn::Set(dw, 3), two = hn::Set(dw, 2);
  auto mix = [&](hn::Vec512<uint16_t> a, hn::Vec512<uint16_t> b) {  // (3a + b + 2) >> 2
    return hn::ShiftRight<2>(hn::Add(hn::Add(hn::Mul(a, three), b), two));
  };
  // Each pixel row's chroma: a chroma row serves two pixel rows, the pairs
  // (1, 2), (3, 4) and (5, 6) smoothed vertically.
  hn::Vec512<uint16_t> c[8], p[16];
  UNROLL_ALL
  for (int32_t k = 0; k < 8; ++k) c[k] = chroma(k);
  p[0] = c[0], p[7] = c[3];
  UNROLL_ALL
  for (int32_t k = 0; k < 3; ++k) {
    p[2 * k + 1] = mix(c[k], c[k + 1]);
    p[2 * k + 2] = mix(c[k + 1], p[2 * k + 1]);
  }
  UNROLL_ALL
  for (int32_t r = 8; r < 16; ++r) p[r] = c[r >> 1];
  alignas(64) static constexpr uint64_t kRows[8] = {0, 8, 1, 9, 2, 10, 3, 11};
  UNROLL_ALL
  for (int32_t r = 0; r < 16; r += 2) {
    // Per block [U row r | U row r + 1] of the first block, of the second,
    // then V; with V moved beside U, interleaving gives each row's pairs.
    const V8x64 x{_mm512_packus_epi16(p[r].raw, p[r + 1].raw)};
    const V8x64 xs{_mm512_shuffle_i64x2(x.raw, x.raw, 0x4E)};
    const V8x64 uv = Pick64(hn::InterleaveLower(d8, x, xs), hn::InterleaveUpper(d8, x, xs), kRows);
    const uint8_t* yl = mb + 128 * (r >= 8) + 8 * (r & 7);
    const V8x64 y =
        hn::Combine(d8, hn::Combine(d8q, hn::LoadU(D8(), yl + 384 + 64), hn::LoadU(D8(), yl + 384)),
                    hn::Combine(d8q, hn::LoadU(D8(), yl + 64), hn::LoadU(D8(), yl)));
    uint8_t* row = out + r * stride;
    hn::StoreU(uyvy ? hn::InterleaveLower(d8, uv, y) : hn::InterleaveLower(d8, y, uv), d8, row);
    hn::StoreU(uyvy ? hn::InterleaveUpper(d8, uv, y) : hn::InterleaveUpper(d8, y, uv), d8, row + stride);
  }
}

// Two neighbouring macroblocks from YUYV, four pixel rows a step: a row of
// both is one 64-byte load; luma block rows and chroma rows leave as whole
// 32- and 16-byte runs.
void PackMacroblockPairYUYV512(uint8_t* mb, const uint8_t* yuyv, int64_t stride) {
  const D8x64 d8;
  // Per 16-byte block: the 8 Y bytes first; the 4 U then the 4 V.
  alignas(64) static constexpr uint8_t kLuma[64] = {0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14,
                                                    0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14,
                                                    0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14,
                                                    0, 2, 4, 6, 8, 10, 12, 14, 0, 2, 4, 6, 8, 10, 12, 14};
  alignas(64) static constexpr uint8_t kChroma[64] = {1, 5, 9, 13, 3, 7, 11, 15, 1, 5, 9, 13, 3, 7, 11, 15,
                                                      1, 5, 9, 13, 3, 7, 11, 15, 1, 5, 9, 13, 3, 7, 11, 15,
                                                      1, 5, 9, 13, 3, 7, 11, 15, 1, 5, 9, 13, 3, 7, 11, 15,
                                                      1, 5, 9, 13, 3, 7, 11, 15, 1, 5, 9, 13, 3, 7, 11, 15};
  // Rows r, r + 1 of each luma block; then four rows of the first block,
  // four of the second (of each macroblock).
  alignas(64) static constexpr uint64_t kRowPair[8] = {0, 8, 2, 10, 4, 12, 6, 14};
  alignas(64) static constexpr uint64_t kFirstMb[8] = {0, 1, 8, 9, 2, 3, 10, 11};
  alignas(64) static constexpr uint64_t kSecondMb[8] = {4, 5, 12, 13, 6, 7, 14, 15};
  // Chroma rows k, k + 1: U then V of the first macroblock, then the second's.
  alignas(64) static constexpr uint32_t kChromaRows[16] = {0, 4,  16, 20, 1, 5,  17, 21,
                                                           8, 12, 24, 28, 9, 13, 25, 29};
  const V8x64 luma = hn::Load(d8, kLuma), chroma = hn::Load(d8, kChroma);
  UNROLL_ALL
  for (int32_t r = 0; r < 16; r += 4) {
    const uint8_t* row = yuyv + r * stride;
    const V8x64 z0 = hn::LoadU(d8, row), z1 = hn::LoadU(d8, row + stride),
                z2 = hn::LoadU(d8, row + 2 * stride), z3 = hn::LoadU(d8, row + 3 * stride);
    const V8x64 p01 = Pick64(hn::TableLookupBytes(z0, luma), hn::TableLookupBytes(z1, luma), kRowPair);
    const V8x64 p23 = Pick64(hn::TableLookupBytes(z2, luma), hn::TableLookupBytes(z3, luma), kRowPair);
    uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
    StoreHalves(Pick64(p01, p23, kFirstMb), left, left + 64);
    StoreHalves(Pick64(p01, p23, kSecondMb), left + 384, left + 384 + 64);
    const V8x64 c01 = hn::TableLookupBytes(hn::AverageRound(z0, z1), chroma);
    const V8x64 c23 = hn::TableLookupBytes(hn::AverageRound(z2, z3), chroma);
    const int32_t k = r >> 1;
    StoreBlocks(Pick32(c01, c23, kChromaRows), mb + 256 + 8 * k, mb + 320 + 8 * k, mb + 384 + 256 + 8 * k,
                mb + 384 + 320 + 8 * k);
  }
}

// One macroblock from YUV pixels, four rows a step: a row is one 64-byte
// load; each pixel row's Y, U and V are gathered per 16-byte block, luma
// block rows leave as 32-byte runs, the chroma as 16-byte runs.
void PackMacroblock512(uint8_t* mb, const uint8_t* yuv, int64_t stride) {
  const D8x64 d8;
  const hn::Full512<uint16_t> d16;
  // Per block of 4 pixels: Y0..3, U0..3, V0..3, spare.
  alignas(64) static constexpr uint8_t kPlanes[64] = {0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                      0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                      0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15,
                                                      0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15};
  // The Y dwords of rows r and r + 1: left block rows, right block rows.
  alignas(64) static constexpr uint32_t kLumaRows[16] = {0, 4, 16, 20, 8, 12, 24, 28,
                                                         0, 4, 16, 20, 8, 12, 24, 28};
  alignas(64) static constexpr uint64_t kLumaBlocks[8] = {0, 1, 8, 9, 2, 3, 10, 11};
  // After packing two chroma rows: U of row k, of row k + 1, V likewise.
  alignas(64) static constexpr uint16_t kChromaRows[32] = {1,  9,  17, 25, 5,  13, 21, 29, 2,  10, 18,
                                                           26, 6,  14, 22, 30, 1,  9,  17, 25, 5,  13,
                                                           21, 29, 2,  10, 18, 26, 6,  14, 22, 30};
  const V8x64 planes = hn::Load(d8, kPlanes);
  const auto two = hn::Set(d16, 2);
  UNROLL_ALL
  for (int32_t r = 0; r < 16; r += 4) {
    const uint8_t* row = yuv + r * stride;
    V8x64 z[4];
    UNROLL_ALL
    for (int32_t i = 0; i < 4; ++i) z[i] = hn::TableLookupBytes(hn::LoadU(d8, row + i * stride), planes);
    const V8x64 y01 = Pick32(z[0], z[1], kLumaRows), y23 = Pick32(z[2], z[3], kLumaRows);
    uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
    StoreHalves(Pick64(y01, y23, kLumaBlocks), left, left + 64);
    // (four pixels' sum + 2) >> 2, in 16-bit lanes: U sums in lanes 2, 3 of
    // each block, V sums in lanes 4, 5.
    auto cell = [&](V8x64 a, V8x64 b) {
      return hn::ShiftRight<2>(hn::Add(hn::Add(PairSums512(a), PairSums512(b)), two));
    };
    const auto k0 = cell(z[0], z[1]), k1 = cell(z[2], z[3]);
    const V8x64 packed = hn::BitCast(d8, hn::Vec512<uint8_t>{_mm512_packus_epi16(k0.raw, k1.raw)});
    const V8x64 rows = Pick16(packed, kChromaRows);
    const int32_t k = r >> 1;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mb + 256 + 8 * k), _mm512_castsi512_si128(rows.raw));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mb + 320 + 8 * k), _mm512_extracti32x4_epi32(rows.raw, 1));
  }
}
#endif  // HWY_TARGET <= HWY_AVX3

// A row of cols macroblocks (384 bytes apart) and the 16 pixel rows they
// cover, in one call.
bool MacroblockRow(MacroblockStep step, uint8_t* pixels, int64_t stride, uint8_t* mbs, int32_t cols) {
  int32_t j = 0;
#if HWY_TARGET <= HWY_AVX3
  if (step == MacroblockStep::kFromYUV) {
    for (; j < cols; ++j) PackMacroblock512(mbs + 384 * j, pixels + 64 * j, stride);
  }
  if (step == MacroblockStep::kFromYUYV) {
    for (; j + 2 <= cols; j += 2) PackMacroblockPairYUYV512(mbs + 384 * j, pixels + 32 * j, stride);
  }
  if (step == MacroblockStep::kToYUYV || step == MacroblockStep::kToUYVY) {
    const bool uyvy = step == MacroblockStep::kToUYVY;
    for (; j + 2 <= cols; j += 2) StoreMacroblockPair422Wide(pixels + 32 * j, stride, mbs + 384 * j, uyvy);
  }
#elif HWY_TARGET <= HWY_AVX2
  if (step == MacroblockStep::kFromYUV) {
    for (; j + 2 <= cols; j += 2) PackMacroblockPair(mbs + 384 * j, pixels + 64 * j, stride);
  }
  if (step == MacroblockStep::kToYUYV || step == MacroblockStep::kToUYVY) {
    const bool uyvy = step == MacroblockStep::kToUYVY;
    for (; j + 2 <= cols; j += 2) StoreMacroblockPair422(pixels + 32 * j, stride, mbs + 384 * j, uyvy);
  }
#endif
  for (; j < cols; ++j) {
    uint8_t* mb = mbs + 384 * j;
    switch (step) {
      case MacroblockStep::kToYUV:
        ExpandMacroblock(pixels + 64 * j, stride, mb);
        break;
      case MacroblockStep::kToRGB:
        MacroblockToRgb(pixels + 64 * j, stride, mb);
        break;
      case MacroblockStep::kToYUYV:
        StoreMacroblock422(pixels + 32 * j, stride, mb, false);
        break;
      case MacroblockStep::kToUYVY:
        StoreMacroblock422(pixels + 32 * j, stride, mb, true);
        break;
      case MacroblockStep::kFromYUV:
        PackMacroblock(mb, pixels + 64 * j, stride);
        break;
      case MacroblockStep::kFromYUYV:
        PackMacroblockYUYV(mb, pixels + 32 * j, stride);
        break;
    }
  }
  return true;
}
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace zqlib::vec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
#include <atomic>

namespace zqlib::vec {

namespace {
std::atomic<bool> g_scalar{false};
}  // namespace

void ForceScalar(bool on) { g_scalar.store(on, std::memory_order_relaxed); }
bool Enabled() { return !g_scalar.load(std::memory_order_relaxed); }

HWY_EXPORT(RgbToYuvRow);
HWY_EXPORT(YuvToRgbRow);
HWY_EXPORT(SmoothChromaRows);
HWY_EXPORT(UnpackRow422);
HWY_EXPORT(ExpandMacroblock);
HWY_EXPORT(StoreMacroblock422);
HWY_EXPORT(PackMacroblock);
HWY_EXPORT(PackMacroblockYUYV);
HWY_EXPORT(MacroblockToRgb);
HWY_EXPORT(BayerRowToRgb);
HWY_EXPORT(MacroblockRow);
HWY_EXPORT(MacroblocksToYuv);
HWY_EXPORT(YccPlanesToRgbRow);
HWY_EXPORT(YccPlanesTo422Row);
HWY_EXPORT(YccPlanesToYuvRow);
HWY_EXPORT(YuvPlanesToRgbRow);

int32_t YuvPlanesToRgbRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int32_t n) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(YuvPlanesToRgbRow)(y, u, v, rgb, n) : 0;
}

int32_t YccPlanesToRgbRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t n,
                          bool bgr) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(YccPlanesToRgbRow)(y, cb, cr, out, n, bgr) : 0;
}
int32_t YccPlanesTo422Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t pairs,
                          bool uyvy) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(YccPlanesTo422Row)(y, cb, cr, out, pairs, uyvy) : 0;
}
int32_t YccPlanesToYuvRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t n) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(YccPlanesToYuvRow)(y, cb, cr, out, n) : 0;
}

int32_t RgbToYuvRow(const uint8_t* rgb, uint8_t* yuv, int32_t n) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(RgbToYuvRow)(rgb, yuv, n) : 0;
}
int32_t YuvToRgbRow(const uint8_t* yuv, uint8_t* rgb, int32_t n) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(YuvToRgbRow)(yuv, rgb, n) : 0;
}
int32_t UnpackRow422(const uint8_t* src, uint8_t* yuv, int32_t n, bool uyvy) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(UnpackRow422)(src, yuv, n, uyvy) : 0;
}
int32_t SmoothChromaRows(uint8_t* top, uint8_t* bottom, int32_t groups) {
  return Enabled() ? HWY_DYNAMIC_DISPATCH(SmoothChromaRows)(top, bottom, groups) : 0;
}
bool ExpandMacroblock(uint8_t* yuv, int64_t stride, const uint8_t* mb) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(ExpandMacroblock)(yuv, stride, mb);
}
bool StoreMacroblock422(uint8_t* out, int64_t stride, const uint8_t* mb, bool uyvy) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(StoreMacroblock422)(out, stride, mb, uyvy);
}
bool PackMacroblock(uint8_t* mb, const uint8_t* yuv, int64_t stride) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(PackMacroblock)(mb, yuv, stride);
}
bool PackMacroblockYUYV(uint8_t* mb, const uint8_t* yuyv, int64_t stride) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(PackMacroblockYUYV)(mb, yuyv, stride);
}

bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(MacroblockToRgb)(rgb, stride, mb);
}

bool MacroblocksToYuv(uint8_t* yuv, int64_t stride, const uint8_t* mbs, int64_t mbRowStride, int32_t cols,
                      int32_t rows) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(MacroblocksToYuv)(yuv, stride, mbs, mbRowStride, cols, rows);
}

bool BayerRowToRgb(const uint8_t* above, const uint8_t* cur, const uint8_t* below, bool grRow, uint8_t* rgb,
                   int32_t w) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(BayerRowToRgb)(above, cur, below, grRow, rgb, w);
}

bool MacroblockRow(MacroblockStep step, uint8_t* pixels, int64_t stride, uint8_t* mbs, int32_t cols) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(MacroblockRow)(step, pixels, stride, mbs, cols);
}

}  // namespace zqlib::vec
#endif  // HWY_ONCE
