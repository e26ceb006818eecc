// The row steps on 4-byte pixels, on three planes and on 4:2:2 rows, and the switch to the scalar forms.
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
int32_t UnpackRow422(const uint8_t*, uint8_t*, int32_t, bool) { return 0; }
int32_t YccPlanesToRgbRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, bool) {
  return 0;
}
int32_t YccPlanesTo422Row(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, bool) {
  return 0;
}
int32_t YccPlanesToYuvRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) { return 0; }
int32_t YuvPlanesToRgbRow(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t) { return 0; }
#else
#include "main/target/windll/image_convert/convert_vector-inl.h"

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
HWY_EXPORT(UnpackRow422);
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

}  // namespace zqlib::vec
#endif  // HWY_ONCE
