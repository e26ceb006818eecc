// The inverse DCT once per vector target Highway builds, chosen at run time:
// the butterfly of dct8x8.cpp on 32-bit lanes that wrap like the scalar form.
// Eight-lane targets hold a block row in one vector; 128-bit ones in two.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/target/windll/codec/dct8x8_vector.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "main/target/windll/codec/dct8x8_vector.h"

HWY_BEFORE_NAMESPACE();
namespace zqlib::dctvec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
bool Idct8x8(int16_t*) { return false; }
#else

// Keeps every vector of a block in registers.
#define UNROLL_ALL _Pragma("GCC unroll 16")

// Lanes with the scalar butterfly's operators (arithmetic >>, wrapping + -).
template <class D>
struct L {
  hn::VFromD<D> v;
};
template <class D>
HWY_INLINE L<D> operator+(L<D> a, L<D> b) {
  return {hn::Add(a.v, b.v)};
}
template <class D>
HWY_INLINE L<D> operator-(L<D> a, L<D> b) {
  return {hn::Sub(a.v, b.v)};
}
template <class D>
HWY_INLINE L<D> operator>>(L<D> a, int n) {
  return {hn::ShiftRightSame(a.v, n)};
}

#include "main/target/windll/codec/dct8x8_butterfly-inl.h"

// Scale factors by row, as in dct8x8.cpp; the rows repeat as 0 1 2 3 0 3 2 1.
alignas(32) constexpr int32_t kScale[8][8] = {
    {1024, 1138, 1730, 1609, 1024, 1609, 1730, 1138}, {1138, 1264, 1922, 1788, 1138, 1788, 1922, 1264},
    {1730, 1922, 2923, 2718, 1730, 2718, 2923, 1922}, {1609, 1788, 2718, 2528, 1609, 2528, 2718, 1788},
    {1024, 1138, 1730, 1609, 1024, 1609, 1730, 1138}, {1609, 1788, 2718, 2528, 1609, 2528, 2718, 1788},
    {1730, 1922, 2923, 2718, 1730, 2718, 2923, 1922}, {1138, 1264, 1922, 1788, 1138, 1788, 1922, 1264},
};

alignas(32) constexpr int32_t kRounding[8] = {4096, 0, 0, 0, 0, 0, 0, 0};

// Low 16 bits of (y >> 13), as the scalar form stores them.
template <class V>
HWY_INLINE V Descale(V y) {
  return hn::ShiftRight<16>(hn::ShiftLeft<16>(hn::ShiftRight<13>(y)));
}

#if HWY_TARGET <= HWY_AVX2
using D = hn::FixedTag<int32_t, 8>;
using V = hn::VFromD<D>;

// 8 x 8 transpose of rows r[0..7].
HWY_INLINE void Transpose(V* r) {
  const D d;
  const hn::Repartition<int64_t, D> d64;
  V t[8];
  UNROLL_ALL
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = hn::InterleaveLower(d, r[2 * k], r[2 * k + 1]);
    t[2 * k + 1] = hn::InterleaveUpper(d, r[2 * k], r[2 * k + 1]);
  }
  V u[8];
  UNROLL_ALL
  for (int k = 0; k < 2; ++k) {
    const auto a = hn::BitCast(d64, t[4 * k]), b = hn::BitCast(d64, t[4 * k + 2]);
    const auto c = hn::BitCast(d64, t[4 * k + 1]), e = hn::BitCast(d64, t[4 * k + 3]);
    u[4 * k + 0] = hn::BitCast(d, hn::InterleaveLower(d64, a, b));
    u[4 * k + 1] = hn::BitCast(d, hn::InterleaveUpper(d64, a, b));
    u[4 * k + 2] = hn::BitCast(d, hn::InterleaveLower(d64, c, e));
    u[4 * k + 3] = hn::BitCast(d, hn::InterleaveUpper(d64, c, e));
  }
  UNROLL_ALL
  for (int k = 0; k < 4; ++k) {
    r[k] = hn::ConcatLowerLower(d, u[4 + k], u[k]);
    r[k + 4] = hn::ConcatUpperUpper(d, u[4 + k], u[k]);
  }
}

HWY_INLINE void Pass(V* r) {
  L<D> x[8], y[8];
  UNROLL_ALL
  for (int k = 0; k < 8; ++k) x[k].v = r[k];
  IdctButterfly(x, y);
  UNROLL_ALL
  for (int k = 0; k < 8; ++k) r[k] = y[k].v;
}

bool Idct8x8(int16_t* block) {
  const D d;
  const hn::Rebind<int16_t, D> d16;
  V r[8];
  UNROLL_ALL
  for (int k = 0; k < 8; ++k)
    r[k] = hn::Mul(hn::PromoteTo(d, hn::LoadU(d16, block + 8 * k)), hn::Load(d, kScale[k]));
  r[0] = hn::Add(r[0], hn::LoadU(d, kRounding));
  // Lanes run over the rows: each pass leaves its results transposed.
  Transpose(r);
  Pass(r);
  Transpose(r);
  Pass(r);
  UNROLL_ALL
  for (int k = 0; k < 8; ++k) hn::StoreU(hn::DemoteTo(d16, Descale(r[k])), d16, block + 8 * k);
  return true;
}

#else
// 128-bit targets: row k is r[2k] (columns 0..3) and r[2k + 1] (4..7).
using D = hn::Full128<int32_t>;
using V = hn::VFromD<D>;

HWY_INLINE void Transpose4(const V* in, int inStep, V* out, int outStep) {
  const D d;
  const hn::Repartition<int64_t, D> d64;
  const auto t0 = hn::BitCast(d64, hn::InterleaveLower(d, in[0], in[inStep]));
  const auto t1 = hn::BitCast(d64, hn::InterleaveLower(d, in[2 * inStep], in[3 * inStep]));
  const auto t2 = hn::BitCast(d64, hn::InterleaveUpper(d, in[0], in[inStep]));
  const auto t3 = hn::BitCast(d64, hn::InterleaveUpper(d, in[2 * inStep], in[3 * inStep]));
  out[0] = hn::BitCast(d, hn::InterleaveLower(d64, t0, t1));
  out[outStep] = hn::BitCast(d, hn::InterleaveUpper(d64, t0, t1));
  out[2 * outStep] = hn::BitCast(d, hn::InterleaveLower(d64, t2, t3));
  out[3 * outStep] = hn::BitCast(d, hn::InterleaveUpper(d64, t2, t3));
}

HWY_INLINE void Transpose(V* r) {
  V t[16];
  UNROLL_ALL
  for (int br = 0; br < 2; ++br) {
    UNROLL_ALL
    for (int bc = 0; bc < 2; ++bc) Transpose4(&r[8 * br + bc], 2, &t[8 * bc + br], 2);
  }
  UNROLL_ALL
  for (int k = 0; k < 16; ++k) r[k] = t[k];
}

HWY_INLINE void Pass(V* r) {
  UNROLL_ALL
  for (int h = 0; h < 2; ++h) {
    L<D> x[8], y[8];
    UNROLL_ALL
    for (int k = 0; k < 8; ++k) x[k].v = r[2 * k + h];
    IdctButterfly(x, y);
    UNROLL_ALL
    for (int k = 0; k < 8; ++k) r[2 * k + h] = y[k].v;
  }
}

bool Idct8x8(int16_t* block) {
  const D d;
  const hn::Rebind<int16_t, D> d16;
  V r[16];
  UNROLL_ALL
  for (int k = 0; k < 16; ++k) {
    r[k] =
        hn::Mul(hn::PromoteTo(d, hn::LoadU(d16, block + 4 * k)), hn::LoadU(d, &kScale[k >> 1][4 * (k & 1)]));
  }
  r[0] = hn::Add(r[0], hn::LoadU(d, kRounding));
  Transpose(r);
  Pass(r);
  Transpose(r);
  Pass(r);
  UNROLL_ALL
  for (int k = 0; k < 16; ++k) hn::StoreU(hn::DemoteTo(d16, Descale(r[k])), d16, block + 4 * k);
  return true;
}
#endif  // HWY_TARGET <= HWY_AVX2
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace zqlib::dctvec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zqlib::dctvec {

HWY_EXPORT(Idct8x8);

bool Idct8x8(int16_t* block) { return HWY_DYNAMIC_DISPATCH(Idct8x8)(block); }

}  // namespace zqlib::dctvec
#endif  // HWY_ONCE
