/*
 * Computes SHA-1 over input that arrives in pieces of any size. Bytes collect in a 64-byte block
 * that is mixed into the five hash words as soon as it is full, while long runs are hashed
 * straight from the caller's memory. Both paths end in HashBlocks, which picks the scalar or the
 * SHA-instruction form; the two update the same five words in place. The bit count grows with the
 * input because the padding must end with it. Asking for the digest closes the object, and Reset
 * opens it for a new message.
 */
#include "main/lib/base/utils/sha1.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "main/lib/base/utils/cpu_paths.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace zqlib {

namespace {

// n must be 1..31, since a shift by 32 is undefined; the callers use 1, 5 and 30.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void ScalarBlocks(uint32_t hash[5], const uint8_t* block, size_t count) {
  for (; count > 0; --count, block += 64) {
    // The message schedule lives in a 16-word ring, each word made in the
    // round that needs it.
    uint32_t w[16];
    for (int t = 0; t < 16; ++t)
      w[t] = (uint32_t(block[4 * t]) << 24) | (uint32_t(block[4 * t + 1]) << 16) |
             (uint32_t(block[4 * t + 2]) << 8) | uint32_t(block[4 * t + 3]);
    uint32_t a = hash[0], b = hash[1], c = hash[2], d = hash[3], e = hash[4];
    // From round 16 on, word t comes from words t-3, t-8, t-14 and t-16, found modulo 16. Round 16
    // reads slots 13, 8, 2 and 0 and overwrites slot 0, which no later round needs as word 0. So
    // it must be called exactly once per round, in rising order.
    auto word = [&w](int t) {
      if (t < 16) return w[t];
      const uint32_t x = Rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
      w[t & 15] = x;
      return x;
    };
    auto step = [&](uint32_t f, uint32_t k, uint32_t wt) {
      const uint32_t temp = Rotl(a, 5) + f + e + wt + k;
      e = d;
      d = c;
      c = Rotl(b, 30);
      b = a;
      a = temp;
    };
    // Unrolled, the register rotation of each step costs nothing.
#pragma GCC unroll 20
    for (int t = 0; t < 20; ++t) step(d ^ (b & (c ^ d)), 0x5A827999u, word(t));
#pragma GCC unroll 20
    for (int t = 20; t < 40; ++t) step(b ^ c ^ d, 0x6ED9EBA1u, word(t));
#pragma GCC unroll 20
    for (int t = 40; t < 60; ++t) step((b & c) | (d & (b | c)), 0x8F1BBCDCu, word(t));
#pragma GCC unroll 20
    for (int t = 60; t < 80; ++t) step(b ^ c ^ d, 0xCA62C1D6u, word(t));
    hash[0] += a;
    hash[1] += b;
    hash[2] += c;
    hash[3] += d;
    hash[4] += e;
  }
}

#if defined(__x86_64__)

// Forced inlining puts the group code inside ShaNiBlocks, which is compiled for the same
// instruction sets, so no call is made per group.
#define DUZ_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1"), always_inline))

// Four rounds (group g of 20) of the SHA extensions; msg[g % 4] holds the
// group's four schedule words, the others are being prepared for later groups.
template <int g>
DUZ_SHA_TARGET inline void ShaGroup(__m128i& abcd, __m128i e[2], __m128i msg[4]) {
  // The two E slots alternate: one feeds this group while the other receives the state from which
  // the next group derives its E.
  __m128i& cur = e[g % 2];
  if constexpr (g == 0) {
    cur = _mm_add_epi32(cur, msg[0]);
  } else {
    // This rotates the A saved before the previous group by 30 bits and adds it to the message
    // words. Group 0 adds directly instead, because its E is already in final form.
    cur = _mm_sha1nexte_epu32(cur, msg[g % 4]);
  }
  // Must be saved before the rounds below change abcd, as the A of this moment is the source of E
  // four rounds later.
  e[(g + 1) % 2] = abcd;
  // New schedule words take three steps spread over three groups. Those for group 4 replace
  // msg[0]: msg1 in group 1, the xor in group 2 and msg2 here in group 3. The bounds on g skip
  // words that would belong to groups after 19.
  if constexpr (g >= 3 && g <= 18) msg[(g + 1) % 4] = _mm_sha1msg2_epu32(msg[(g + 1) % 4], msg[g % 4]);
  // The last operand selects the round function and constant: groups 0..4 are rounds 0..19 and use
  // 0, groups 5..9 use 1, and so on up to 3.
  abcd = _mm_sha1rnds4_epu32(abcd, cur, g / 5);
  if constexpr (g >= 1 && g <= 16) msg[(g + 3) % 4] = _mm_sha1msg1_epu32(msg[(g + 3) % 4], msg[g % 4]);
  if constexpr (g >= 2 && g <= 17) msg[(g + 2) % 4] = _mm_xor_si128(msg[(g + 2) % 4], msg[g % 4]);
}

template <int... g>
DUZ_SHA_TARGET inline void ShaGroups(__m128i& abcd, __m128i e[2], __m128i msg[4],
                                     std::integer_sequence<int, g...>) {
  (ShaGroup<g>(abcd, e, msg), ...);
}

__attribute__((target("sha,ssse3,sse4.1"))) void ShaNiBlocks(uint32_t hash[5], const uint8_t* block,
                                                             size_t count) {
  // Reverses all 16 bytes, which turns the big-endian words into native ones and puts the first
  // word in the highest lane, where the SHA instructions expect it.
  const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607ll, 0x08090a0b0c0d0e0fll);
  // 0x1B reverses the order of the four words, so that A sits in the highest lane; the same
  // shuffle undoes this before the store.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(hash)), 0x1B);
  __m128i e0 = _mm_set_epi32(int(hash[4]), 0, 0, 0);
  for (; count > 0; --count, block += 64) {
    const __m128i abcdSaved = abcd;
    const __m128i eSaved = e0;
    __m128i msg[4];
    for (int i = 0; i < 4; ++i)
      msg[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16 * i)), byteSwap);
    __m128i e[2] = {e0, e0};
    ShaGroups(abcd, e, msg, std::make_integer_sequence<int, 20>());
    // Group 19 ran on e[1] and left the next E in e[0].
    e0 = _mm_sha1nexte_epu32(e[0], eSaved);
    abcd = _mm_add_epi32(abcd, abcdSaved);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(hash), _mm_shuffle_epi32(abcd, 0x1B));
  hash[4] = uint32_t(_mm_extract_epi32(e0, 3));
}

#undef DUZ_SHA_TARGET

#endif

void HashBlocks(uint32_t hash[5], const uint8_t* block, size_t count) {
#if defined(__x86_64__)
  // The instruction form needs all three CPU features and the switch; otherwise the portable form
  // does the work.
  const CpuFeatures& cpu = HostCpuFeatures();
  if (cpu.sha && cpu.ssse3 && cpu.sse41 && FastHashFormsEnabled()) return ShaNiBlocks(hash, block, count);
#endif
  ScalarBlocks(hash, block, count);
}

}  // namespace

SHA1::SHA1() { Reset(); }

void SHA1::Reset() {
  hash_[0] = 0x67452301u;
  hash_[1] = 0xEFCDAB89u;
  hash_[2] = 0x98BADCFEu;
  hash_[3] = 0x10325476u;
  hash_[4] = 0xC3D2E1F0u;
  lengthLow_ = 0;
  lengthHigh_ = 0;
  std::memset(block_, 0, sizeof block_);
  blockIndex_ = 0;
  computed_ = false;
  corrupted_ = false;
}

void SHA1::CountBytes(uint32_t bytes) {
  const uint64_t before = (uint64_t(lengthHigh_) << 32) | lengthLow_;
  const uint64_t after = before + uint64_t(bytes) * 8;
  lengthLow_ = uint32_t(after);
  lengthHigh_ = uint32_t(after >> 32);
  // An unsigned sum smaller than its operand shows that the 64-bit count has wrapped.
  if (after < before) corrupted_ = true;  // more than 2^64 - 1 bits
}

void SHA1::AddByte(unsigned char byte) {
  if (computed_ || corrupted_) {
    corrupted_ = true;
    return;
  }
  block_[blockIndex_++] = byte;
  CountBytes(1);
  // Hashing a full block at once keeps blockIndex_ in 0..63 between calls, on which AddBytes and
  // Pad rely.
  if (blockIndex_ == 64) HashBlock();
}

void SHA1::AddByte(char byte) { AddByte(static_cast<unsigned char>(byte)); }

void SHA1::AddBytes(const unsigned char* data, size_t length) {
  if (length == 0) return;
  if (computed_ || corrupted_) {
    corrupted_ = true;
    return;
  }
  // Whole runs up to the end of the block at a time; the run in which the bit
  // count would wrap goes byte by byte so that input stops right there.
  while (length > 0 && !corrupted_) {
    const uint32_t n = uint32_t(std::min(length, size_t(64 - blockIndex_)));
    const uint64_t before = (uint64_t(lengthHigh_) << 32) | lengthLow_;
    if (before + uint64_t(n) * 8 < before) {
      for (uint32_t i = 0; i < n && !corrupted_; ++i) AddByte(data[i]);
      return;
    }
    if (blockIndex_ == 0 && length >= 64) {
      // Whole blocks go straight from the input, as many as keep the count whole.
      const uint64_t room = (~before) / 512;
      const size_t blocks = size_t(std::min<uint64_t>(length / 64, room));
      if (blocks > 0) {
        HashBlocks(hash_, data, blocks);
        const uint64_t after = before + uint64_t(blocks) * 512;
        lengthLow_ = uint32_t(after);
        lengthHigh_ = uint32_t(after >> 32);
        data += blocks * 64;
        length -= blocks * 64;
        // What is left goes through the loop again, and a tail of fewer than 64 bytes is then
        // copied into block_.
        continue;
      }
    }
    std::memcpy(block_ + blockIndex_, data, n);
    blockIndex_ += int32_t(n);
    CountBytes(n);
    if (blockIndex_ == 64) HashBlock();
    data += n;
    length -= n;
  }
}

void SHA1::AddBytes(const char* data, size_t length) {
  AddBytes(reinterpret_cast<const unsigned char*>(data), length);
}

SHA1& SHA1::operator<<(const char* text) { return *this << reinterpret_cast<const unsigned char*>(text); }

SHA1& SHA1::operator<<(const unsigned char* text) {
  for (; *text; ++text) AddByte(*text);
  return *this;
}

SHA1& SHA1::operator<<(char byte) {
  AddByte(byte);
  return *this;
}

SHA1& SHA1::operator<<(unsigned char byte) {
  AddByte(byte);
  return *this;
}

bool SHA1::GetDigest(uint32_t out[5]) {
  if (corrupted_) return false;
  // Padding changes the hash words, so it runs once; later calls copy the same finished words.
  if (!computed_) {
    Pad();
    computed_ = true;
  }
  std::memcpy(out, hash_, sizeof hash_);
  return true;
}

void SHA1::Pad() {
  block_[blockIndex_++] = 0x80;
  // The length needs the last 8 bytes. With 55 bytes waiting, the marker brings the index to 56
  // and one block is enough; with 60 it becomes 61, so this block is zero-filled and hashed, and
  // the length goes into a second one.
  if (blockIndex_ > 56) {
    std::memset(block_ + blockIndex_, 0, 64 - blockIndex_);
    HashBlock();
  }
  std::memset(block_ + blockIndex_, 0, 56 - blockIndex_);
  // High word first and each word big-endian, as SHA-1 requires. The count covers the message
  // alone, since padding bypasses CountBytes.
  const uint32_t words[2] = {lengthHigh_, lengthLow_};
  for (int w = 0; w < 2; ++w)
    for (int i = 0; i < 4; ++i) block_[56 + 4 * w + i] = uint8_t(words[w] >> (24 - 8 * i));
  HashBlock();
}

void SHA1::HashBlock() {
  HashBlocks(hash_, block_, 1);
  blockIndex_ = 0;
}

std::vector<uint8_t> Sha1Digest(const void* data, size_t length) {
  SHA1 sha;
  sha.AddBytes(static_cast<const unsigned char*>(data), length);
  uint32_t words[5] = {};
  sha.GetDigest(words);
  std::vector<uint8_t> out(20);
  // Shifts write each word high byte first whatever the host's byte order: 0x67452301 becomes 67
  // 45 23 01.
  for (int w = 0; w < 5; ++w)
    for (int i = 0; i < 4; ++i) out[4 * w + i] = uint8_t(words[w] >> (24 - 8 * i));
  return out;
}

}  // namespace zqlib
