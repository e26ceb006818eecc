// Helpers the vector conversion files share, built once per target. No
// include guard: each file includes it inside its target's namespace.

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
inline hn::VFromD<D8> MacroblockLumaRow(const uint8_t* mb, int32_t r) {
  const D8 d8;
  const D8h d8h;
  const uint8_t* left = mb + 128 * (r >= 8) + 8 * (r & 7);
  return hn::Combine(d8, hn::LoadU(d8h, left + 64), hn::LoadU(d8h, left));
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

#if HWY_TARGET <= HWY_AVX3
// 16 bytes of two 8-byte runs.
HWY_INLINE hn::VFromD<D8> Two8(const uint8_t* lo, const uint8_t* hi) {
  return hn::Combine(D8(), hn::LoadU(D8h(), hi), hn::LoadU(D8h(), lo));
}
#endif

// Steps of one file that the row step of another calls.
bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb);
bool PackMacroblock(uint8_t* mb, const uint8_t* yuv, int64_t stride);
bool PackMacroblockYUYV(uint8_t* mb, const uint8_t* yuyv, int64_t stride);
#if HWY_TARGET <= HWY_AVX2
void PackMacroblockPair(uint8_t* mb, const uint8_t* yuv, int64_t stride);
#endif
#if HWY_TARGET <= HWY_AVX3
void PackMacroblockPairYUYV512(uint8_t* mb, const uint8_t* yuyv, int64_t stride);
void PackMacroblock512(uint8_t* mb, const uint8_t* yuv, int64_t stride);
#endif
