#include "main/lib/base/utils/crc32.h"

#include <cstring>

#include "main/lib/base/utils/cpu_paths.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zqlib {

namespace {

// Tables for eight bytes per step: entry k of byte b is the register after b
// and k further zero bytes, so eight lookups replace eight dependent ones.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  t[0] = kCrc32Table;
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kCrc32Table[t[k - 1][i] & 0xFF];
  return t;
}
constexpr SliceTables kSlices = MakeSliceTables();

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// The raw register (no pre- or post-inversion) over `length` bytes.
uint32_t SliceRegister(const uint8_t* p, size_t length, uint32_t reg) {
  for (; length >= 8; length -= 8, p += 8) {
    const uint32_t lo = reg ^ LoadLe32(p);
    const uint32_t hi = LoadLe32(p + 4);
    reg = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
          kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
          kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
  }
  for (; length > 0; --length, ++p) reg = kCrc32Table[(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return reg;
}

#if defined(__x86_64__)

// Folding constants in the bit-reflected domain: x^n mod P, reflected and
// shifted left once (the carry-less product of reflected operands comes out
// one bit short).
constexpr uint64_t FoldConstant(int n) {
  uint64_t r = 1;
  for (int i = 0; i < n; ++i) {
    r <<= 1;
    if (r >> 32) r ^= 0x104C11DB7ull;
  }
  uint64_t reflected = 0;
  for (int i = 0; i < 32; ++i)
    if (r & (uint64_t(1) << i)) reflected |= uint64_t(1) << (31 - i);
  return reflected << 1;
}

// A 128-bit lane carried `bits` further: its first (higher-degree) half times
// x^(bits+32), its second half times x^(bits-32), both mod P.
__attribute__((target("pclmul,sse4.1"))) inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11));
}

// Four lanes folded 512 bits at a time, then into one lane, whose 16 bytes
// leave the same register as everything before them did.
__attribute__((target("pclmul,sse4.1"))) uint32_t ClmulRegister(const uint8_t* p, size_t length,
                                                                uint32_t reg) {
  const __m128i k512 = _mm_set_epi64x(int64_t(FoldConstant(480)), int64_t(FoldConstant(544)));
  const __m128i k128 = _mm_set_epi64x(int64_t(FoldConstant(96)), int64_t(FoldConstant(160)));
  auto load = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
  __m128i x0 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(int(reg)));
  __m128i x1 = load(p + 16), x2 = load(p + 32), x3 = load(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; length -= 64, p += 64) {
    x0 = _mm_xor_si128(Fold(x0, k512), load(p));
    x1 = _mm_xor_si128(Fold(x1, k512), load(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), load(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), load(p + 48));
  }
  __m128i x = _mm_xor_si128(Fold(x0, k128), x1);
  x = _mm_xor_si128(Fold(x, k128), x2);
  x = _mm_xor_si128(Fold(x, k128), x3);
  for (; length >= 16; length -= 16, p += 16) x = _mm_xor_si128(Fold(x, k128), load(p));
  alignas(16) uint8_t lane[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(lane), x);
  return SliceRegister(p, length, SliceRegister(lane, 16, 0));
}

#endif

}  // namespace

uint32_t Crc32UpdateScalar(const void* data, size_t length, uint32_t crc) {
  return ~SliceRegister(static_cast<const uint8_t*>(data), length, ~crc);
}

uint32_t Crc32Update(const void* data, size_t length, uint32_t crc) {
#if defined(__x86_64__)
  if (length >= 64 && HostCpuFeatures().pclmul && HostCpuFeatures().sse41 && FastHashFormsEnabled())
    return ~ClmulRegister(static_cast<const uint8_t*>(data), length, ~crc);
#endif
  return Crc32UpdateScalar(data, length, crc);
}

}  // namespace zqlib
