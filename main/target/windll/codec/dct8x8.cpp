/*
 * Computes the forward and inverse 8x8 DCT in place, each as two rounds of one-dimensional passes
 * with the matrix turned in between. The inverse scales its coefficients before the passes and
 * shifts right by 13 after them; the forward widens its samples by 7 bits first and scales, rounds
 * and shifts last. Scalar and vector forms run the same butterfly templates on different lane
 * types, so their rounding and wrapping agree. Shorter inverse forms serve blocks that are zero
 * outside a small corner, and Idct8x8Sparse chooses among them.
 */
#include "main/target/windll/codec/dct8x8.h"

#include <emmintrin.h>

#include "main/target/windll/codec/dct8x8_vector.h"

namespace zqlib {

namespace {

// Each entry is within 1 of the product of two first-row entries over 1024: for (1, 2), 1138 *
// 1730 / 1024 = 1922.6, stored as 1922.
constexpr int32_t kScaleRow[4][8] = {
    {1024, 1138, 1730, 1609, 1024, 1609, 1730, 1138},
    {1138, 1264, 1922, 1788, 1138, 1788, 1922, 1264},
    {1730, 1922, 2923, 2718, 1730, 2718, 2923, 1922},
    {1609, 1788, 2718, 2528, 1609, 2528, 2718, 1788},
};
// Rows 4 to 7 repeat rows 0, 3, 2 and 1, so four stored rows serve all eight.
constexpr int32_t kScaleRowOf[8] = {0, 1, 2, 3, 0, 3, 2, 1};

// A 32-bit lane that wraps on overflow; >> is arithmetic.
struct W32 {
  // Unsigned because signed overflow is undefined in C++; the shift goes back through int32_t to
  // copy the sign in.
  uint32_t v;
  W32() = default;
  constexpr W32(int32_t x) : v(uint32_t(x)) {}
  static constexpr W32 Raw(uint32_t x) {
    W32 w;
    w.v = x;
    return w;
  }
  friend W32 operator+(W32 a, W32 b) { return Raw(a.v + b.v); }
  friend W32 operator-(W32 a, W32 b) { return Raw(a.v - b.v); }
  friend W32 operator>>(W32 a, int n) { return W32(int32_t(a.v) >> n); }
  int32_t Int() const { return int32_t(v); }
};

// Four 32-bit lanes.
struct V4 {
  __m128i v;
  friend V4 operator+(V4 a, V4 b) { return {_mm_add_epi32(a.v, b.v)}; }
  friend V4 operator-(V4 a, V4 b) { return {_mm_sub_epi32(a.v, b.v)}; }
  friend V4 operator>>(V4 a, int n) { return {_mm_srai_epi32(a.v, n)}; }
};

#include "main/target/windll/codec/dct8x8_butterfly-inl.h"

// Each shift rounds down, so regrouping these sums into an algebraically equal form would change
// low bits of the result.
template <class T>
void FdctButterfly(const T* x, T* y) {
  const T s07 = x[0] + x[7], d07 = x[0] - x[7];
  const T s16 = x[1] + x[6], d16 = x[1] - x[6];
  const T s25 = x[2] + x[5], d25 = x[2] - x[5];
  const T s34 = x[3] + x[4], d34 = x[3] - x[4];
  const T l = (d34 >> 9) - d34;
  const T o = (l >> 2) - l + (d07 >> 1);
  const T m = (d25 >> 3) - (d25 >> 7);
  const T r16 = (d16 >> 3) - (d16 >> 7);
  const T t = d16 - r16 - m - ((m - (d25 >> 11)) >> 1);
  const T rp = r16 + ((r16 - (d16 >> 11)) >> 1) + d25 - m;
  const T u = (d07 >> 9) - d07;
  const T v = (u >> 2) - u - (d34 >> 1);
  const T a = s07 + s34, wv = s16 + s25;
  const T e = s16 - s25, c = e + (e >> 5);
  const T g = s07 - s34, d = g + (g >> 5);
  y[0] = wv + a;
  y[4] = a - wv;
  // Shifts stand in for multiplications: 33/32 * 3/4 = 0.7734 and 1/16 + 33/128 = 0.3203, so y[2]
  // is about 0.7734 g + 0.3203 e and y[6] about 0.3203 g - 0.7734 e.
  y[2] = (e >> 4) + (c >> 2) + d - (d >> 2);
  y[6] = (g >> 4) + (d >> 2) + (c >> 2) - c;
  y[1] = (t + o) + (v + rp);
  y[7] = (v + rp) - (t + o);
  y[3] = v - rp;
  y[5] = o - t;
}

// 8 x 8 int32 matrix as rows of two 4-lane halves.
struct M8 {
  __m128i r[8][2];
};

void Transpose4(const __m128i* in, int inStep, __m128i* out, int outStep) {
  const __m128i t0 = _mm_unpacklo_epi32(in[0], in[inStep]);
  const __m128i t1 = _mm_unpacklo_epi32(in[2 * inStep], in[3 * inStep]);
  const __m128i t2 = _mm_unpackhi_epi32(in[0], in[inStep]);
  const __m128i t3 = _mm_unpackhi_epi32(in[2 * inStep], in[3 * inStep]);
  out[0] = _mm_unpacklo_epi64(t0, t1);
  out[outStep] = _mm_unpackhi_epi64(t0, t1);
  out[2 * outStep] = _mm_unpacklo_epi64(t2, t3);
  out[3 * outStep] = _mm_unpackhi_epi64(t2, t3);
}

M8 Transpose(const M8& m) {
  M8 t;
  for (int br = 0; br < 2; ++br) {
    // The quadrant at (br, bc) lands transposed at (bc, br). The result needs its own matrix,
    // since writing in place would overwrite a quadrant not yet read.
    for (int bc = 0; bc < 2; ++bc) Transpose4(&m.r[4 * br][bc], 2, &t.r[4 * bc][br], 2);
  }
  return t;
}

// Runs a butterfly down the columns: lane j of row k is input k of column j.
template <void (*Butterfly)(const V4*, V4*)>
M8 PassOverColumns(const M8& m) {
  M8 out;
  for (int h = 0; h < 2; ++h) {
    V4 x[8], y[8];
    for (int k = 0; k < 8; ++k) x[k].v = m.r[k][h];
    Butterfly(x, y);
    for (int k = 0; k < 8; ++k) out.r[k][h] = y[k].v;
  }
  return out;
}

__m128i ScaleRow(int u, int h) {
  const int32_t* s = kScaleRow[kScaleRowOf[u]] + 4 * h;
  return _mm_setr_epi32(s[0], s[1], s[2], s[3]);
}

// Low 32 bits of a * b per lane (SSE2 has no 32-bit multiply-low).
__m128i MulLo32(__m128i a, __m128i b) {
  // The instruction multiplies lanes 0 and 2 only; shifting by 32 brings lanes 1 and 3 into their
  // place. The low 32 bits are the same for signed and unsigned factors.
  const __m128i even = _mm_mul_epu32(a, b);
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Low 16 bits of each lane of a and b, packed into eight int16.
__m128i PackLow16(__m128i a, __m128i b) {
  // Sign-extending the low half first keeps the pack from saturating: 40000 becomes -25536, as in
  // the scalar cast, and not 32767.
  a = _mm_srai_epi32(_mm_slli_epi32(a, 16), 16);
  b = _mm_srai_epi32(_mm_slli_epi32(b, 16), 16);
  return _mm_packs_epi32(a, b);
}

void LoadWidened(const int16_t* block, M8& m) {
  for (int r = 0; r < 8; ++r) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
    // Pairing v with itself puts each sample in the upper half of a lane, and the arithmetic shift
    // brings it down with its sign.
    m.r[r][0] = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    m.r[r][1] = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
  }
}

}  // namespace

int32_t DctScale(int32_t u, int32_t v) { return kScaleRow[kScaleRowOf[u & 7]][v & 7]; }

void idct8_pass(const int32_t* in, int32_t* out) {
  W32 x[8], y[8];
  for (int k = 0; k < 8; ++k) x[k] = W32(in[k]);
  IdctButterfly(x, y);
  for (int k = 0; k < 8; ++k) out[8 * k] = y[k].Int();
}

void fdct8_pass(const int32_t* in, int32_t* out) {
  W32 x[8], y[8];
  for (int k = 0; k < 8; ++k) x[k] = W32(in[8 * k]);
  FdctButterfly(x, y);
  for (int k = 0; k < 8; ++k) out[k] = y[k].Int();
}

void Idct8x8Scalar(int16_t* block) {
  int32_t x[64], t[64], y[64];
  for (int i = 0; i < 64; ++i) x[i] = int32_t(block[i]) * DctScale(i >> 3, i & 7);
  // Half of 8192, the divisor in the final shift by 13. The first coefficient reaches every output
  // with weight 1, so one addition rounds all 64. A lone coefficient of 80 gives 80 * 1024 + 4096
  // = 86016, and 86016 >> 13 = 10 everywhere.
  x[0] += 4096;
  // Pass i reads row i and writes column i, so the second round runs over the other dimension and
  // restores the row order.
  for (int i = 0; i < 8; ++i) idct8_pass(&x[8 * i], &t[i]);
  for (int i = 0; i < 8; ++i) idct8_pass(&t[8 * i], &y[i]);
  for (int i = 0; i < 64; ++i) block[i] = int16_t(uint16_t(uint32_t(y[i] >> 13)));
}

void Fdct8x8Scalar(int16_t* block) {
  int32_t x[64], t[64], y[64];
  // The 7 extra bits keep precision through the truncating shifts. The last shift by 20 removes
  // them, the 10 bits of the scale and a factor of 8: a flat block of 10 gives 80 in the first
  // coefficient and 0 elsewhere.
  for (int i = 0; i < 64; ++i) x[i] = int32_t(block[i]) * 128;
  for (int i = 0; i < 8; ++i) fdct8_pass(&x[i], &t[8 * i]);
  for (int j = 0; j < 8; ++j) fdct8_pass(&t[j], &y[8 * j]);
  for (int i = 0; i < 64; ++i) {
    const uint32_t p = uint32_t(y[i]) * uint32_t(DctScale(i >> 3, i & 7));
    // The bias is half of 2^20 less 1, and a negative y gets the 1 back, so exact halves go toward
    // zero: 1.5 becomes 1 and -1.5 becomes -1.
    const uint32_t sum = p + 524287u + (y[i] < 0 ? 1u : 0u);
    block[i] = int16_t(uint16_t(uint32_t(int32_t(sum) >> 20)));
  }
}

void Idct8x8Vector(int16_t* block) {
  // A false return comes from a target that has not touched the block, so the code below starts
  // from the original input.
  if (dctvec::Idct8x8(block)) return;
  // SSE2, the floor of x86-64, where Highway has no vector target.
  M8 x;
  LoadWidened(block, x);
  for (int u = 0; u < 8; ++u) {
    // The 16-bit multiply-add gives the full product here: each lane is a sign-extended int16 and
    // each scale fits in the lower half, so the upper halves add 0.
    for (int h = 0; h < 2; ++h) x.r[u][h] = _mm_madd_epi16(x.r[u][h], ScaleRow(u, h));
  }
  x.r[0][0] = _mm_add_epi32(x.r[0][0], _mm_setr_epi32(4096, 0, 0, 0));
  // Lanes run over rows of x: row i's pass lands in column i of t.
  const M8 t = PassOverColumns<IdctButterfly<V4>>(Transpose(x));
  const M8 y = PassOverColumns<IdctButterfly<V4>>(Transpose(t));
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r),
                     PackLow16(_mm_srai_epi32(y.r[r][0], 13), _mm_srai_epi32(y.r[r][1], 13)));
  }
}

void Fdct8x8Vector(int16_t* block) {
  M8 x;
  LoadWidened(block, x);
  for (int r = 0; r < 8; ++r) {
    for (int h = 0; h < 2; ++h) x.r[r][h] = _mm_slli_epi32(x.r[r][h], 7);
  }
  // Column i's pass lands in row i of t: the lanes give t transposed.
  const M8 tt = PassOverColumns<FdctButterfly<V4>>(x);
  const M8 yt = PassOverColumns<FdctButterfly<V4>>(Transpose(tt));
  const M8 y = Transpose(yt);
  const __m128i bias = _mm_set1_epi32(524287);
  for (int u = 0; u < 8; ++u) {
    __m128i out[2];
    for (int h = 0; h < 2; ++h) {
      // The transformed values can exceed 16 bits, so the multiply-add used by the inverse would
      // not do.
      const __m128i p = MulLo32(y.r[u][h], ScaleRow(u, h));
      const __m128i negative = _mm_srai_epi32(y.r[u][h], 31);  // -1 where y < 0
      // Subtracting the -1 mask adds the 1 that the scalar form adds for a negative y.
      out[h] = _mm_srai_epi32(_mm_sub_epi32(_mm_add_epi32(p, bias), negative), 20);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * u), PackLow16(out[0], out[1]));
  }
}

namespace {

// The butterfly with inputs 4..7 zero (all that a 4 x 4 corner leaves).
template <class T>
[[gnu::always_inline]] inline void IdctButterfly4(const T* x, T* y) {
  // With x[5] and x[7] zero, the full butterfly's p and w both become x[1]. The shifts keep their
  // order so that the results match bit for bit; a change to IdctButterfly has to be repeated
  // here.
  const T t = x[1] + x[3], u = x[1] - x[3];
  const T u1 = (u >> 3) - (u >> 7);
  const T u2 = u1 + ((u1 - (u >> 11)) >> 1);
  const T w1 = (x[1] >> 3) - (x[1] >> 7);
  const T w2 = w1 + ((w1 - (x[1] >> 11)) >> 1);
  const T t1 = (t >> 9) - t;
  const T r = (t1 >> 2) - t1 + (x[1] >> 1);
  const T v1 = (x[1] >> 9) - x[1];
  const T q3 = (v1 >> 2) - v1 - (t >> 1);
  const T q2 = u - u1 - w2;
  const T q1 = u2 + x[1] - w1;
  const T a2 = x[2] + (x[2] >> 5), b2 = a2 - (a2 >> 2), c2 = (x[2] >> 4) + (a2 >> 2);
  const T k0 = x[0] + b2, k1 = x[0] + c2, k2 = x[0] - c2, k3 = x[0] - b2;
  y[0] = k0 + r, y[7] = k0 - r;
  y[1] = k1 + q1, y[6] = k1 - q1;
  y[2] = k2 + q2, y[5] = k2 - q2;
  y[3] = k3 + q3, y[4] = k3 - q3;
}

}  // namespace

// Reads only block[0], block[1], block[8] and block[9]; a nonzero value elsewhere would be dropped
// without notice. Rows 2 to 7 would give zeros in the first round, so their passes are skipped.
void Idct8x8Corner2(int16_t* block) {
  // Rows 0 and 1 through the first pass; they become columns 0 and 1.
  const W32 row0[4] = {block[0] * DctScale(0, 0) + 4096, block[1] * DctScale(0, 1), 0, 0};
  const W32 row1[4] = {block[8] * DctScale(1, 0), block[9] * DctScale(1, 1), 0, 0};
  W32 a[8], b[8];
  IdctButterfly4(row0, a);
  IdctButterfly4(row1, b);
  // The second pass for all eight columns at once: lane k is column k, and
  // output m of the butterfly is row m.
  V4 x[2][4], y[2][8];
  for (int h = 0; h < 2; ++h) {
    x[h][0].v = _mm_setr_epi32(a[4 * h].Int(), a[4 * h + 1].Int(), a[4 * h + 2].Int(), a[4 * h + 3].Int());
    x[h][1].v = _mm_setr_epi32(b[4 * h].Int(), b[4 * h + 1].Int(), b[4 * h + 2].Int(), b[4 * h + 3].Int());
    x[h][2].v = x[h][3].v = _mm_setzero_si128();
    IdctButterfly4(x[h], y[h]);
  }
  for (int m = 0; m < 8; ++m) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * m),
                     PackLow16(_mm_srai_epi32(y[0][m].v, 13), _mm_srai_epi32(y[1][m].v, 13)));
  }
}

void Idct8x8Corner4(int16_t* block) {
  // First pass over rows 0..3 at once: lane i is row i, x[k] its input k.
  V4 x[4], y[8];
  for (int k = 0; k < 4; ++k) {
    x[k].v = _mm_setr_epi32(block[k] * DctScale(0, k), block[8 + k] * DctScale(1, k),
                            block[16 + k] * DctScale(2, k), block[24 + k] * DctScale(3, k));
  }
  x[0].v = _mm_add_epi32(x[0].v, _mm_setr_epi32(4096, 0, 0, 0));
  IdctButterfly4(x, y);
  // Row m of the intermediate holds y[m]'s four lanes; the second pass runs
  // over those rows as lanes, so its outputs are the block's rows.
  V4 z[2][4], out[2][8];
  for (int h = 0; h < 2; ++h) {
    __m128i in[4] = {y[4 * h].v, y[4 * h + 1].v, y[4 * h + 2].v, y[4 * h + 3].v};
    __m128i t[4];
    // Afterwards lane l of z[h][j] is output 4h + l of row j, which is input j of column 4h + l.
    Transpose4(in, 1, t, 1);
    for (int j = 0; j < 4; ++j) z[h][j].v = t[j];
    IdctButterfly4(z[h], out[h]);
  }
  for (int r = 0; r < 8; ++r) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 8 * r),
                     PackLow16(_mm_srai_epi32(out[0][r].v, 13), _mm_srai_epi32(out[1][r].v, 13)));
  }
}

// Tests from the most general case down. A block with only block[0] and block[9] set takes the 2 x
// 2 form, one with block[2] set as well takes the 4 x 4 form, and block[4] or anything in rows 4
// to 7 forces the full transform.
void Idct8x8Sparse(int16_t* block) {
  const auto row = [block](int r) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
  };
  const auto zero = [](__m128i v) {
    // The mask has one bit per byte, so 0xFFFF means that all 16 bytes are zero.
    return _mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())) == 0xFFFF;
  };
  const __m128i top2 = _mm_or_si128(row(0), row(1));
  const __m128i top4 = _mm_or_si128(top2, _mm_or_si128(row(2), row(3)));
  const __m128i bottom = _mm_or_si128(_mm_or_si128(row(4), row(5)), _mm_or_si128(row(6), row(7)));
  // Lanes of columns 4..7 and 2..7.
  if (!zero(_mm_or_si128(bottom, _mm_srli_si128(top4, 8)))) {
    Idct8x8Vector(block);
  } else if (zero(_mm_or_si128(_mm_or_si128(row(2), row(3)), _mm_srli_si128(top2, 4)))) {
    Idct8x8Corner2(block);
  } else {
    Idct8x8Corner4(block);
  }
}

// Does not look for zeros; a caller that expects sparse blocks has to choose Idct8x8Sparse itself.
void Idct8x8(int16_t* block) { Idct8x8Vector(block); }
void fdct8x8(int16_t* block) { Fdct8x8Vector(block); }

}  // namespace zqlib
