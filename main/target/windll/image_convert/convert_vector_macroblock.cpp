// Macroblocks to YUV and 4:2:2 pixels, and the row step over a row of macroblocks.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/target/windll/image_convert/convert_vector_macroblock.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "main/target/windll/image_convert/convert_vector.h"

HWY_BEFORE_NAMESPACE();
namespace zqlib::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane is no vector: the scalar forms do the work.
bool ExpandMacroblock(uint8_t*, int64_t, const uint8_t*) { return false; }
bool StoreMacroblock422(uint8_t*, int64_t, const uint8_t*, bool) { return false; }
bool MacroblockRow(MacroblockStep, uint8_t*, int64_t, uint8_t*, int32_t) { return false; }
#else
#include "main/target/windll/image_convert/convert_vector-inl.h"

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
#endif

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
namespace zqlib::vec {

HWY_EXPORT(ExpandMacroblock);
HWY_EXPORT(StoreMacroblock422);
HWY_EXPORT(MacroblockRow);

bool ExpandMacroblock(uint8_t* yuv, int64_t stride, const uint8_t* mb) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(ExpandMacroblock)(yuv, stride, mb);
}
bool StoreMacroblock422(uint8_t* out, int64_t stride, const uint8_t* mb, bool uyvy) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(StoreMacroblock422)(out, stride, mb, uyvy);
}

bool MacroblockRow(MacroblockStep step, uint8_t* pixels, int64_t stride, uint8_t* mbs, int32_t cols) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(MacroblockRow)(step, pixels, stride, mbs, cols);
}

}  // namespace zqlib::vec
#endif  // HWY_ONCE
