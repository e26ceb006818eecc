// Macroblocks from YUV and YUYV pixels.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/target/windll/image_convert/convert_vector_macroblock_pack.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "main/target/windll/image_convert/convert_vector.h"

HWY_BEFORE_NAMESPACE();
namespace zqlib::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane is no vector: the scalar forms do the work.
bool PackMacroblock(uint8_t*, const uint8_t*, int64_t) { return false; }
bool PackMacroblockYUYV(uint8_t*, const uint8_t*, int64_t) { return false; }
#else
#include "main/target/windll/image_convert/convert_vector-inl.h"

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
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace zqlib::vec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zqlib::vec {

HWY_EXPORT(PackMacroblock);
HWY_EXPORT(PackMacroblockYUYV);

bool PackMacroblock(uint8_t* mb, const uint8_t* yuv, int64_t stride) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(PackMacroblock)(mb, yuv, stride);
}
bool PackMacroblockYUYV(uint8_t* mb, const uint8_t* yuyv, int64_t stride) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(PackMacroblockYUYV)(mb, yuyv, stride);
}

}  // namespace zqlib::vec
#endif  // HWY_ONCE
