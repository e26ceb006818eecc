/*
 * Computes MD5 over a context that holds the four state words, a work buffer and two counts. Input
 * is absorbed either straight from the caller's memory or through the buffer, whole 64-byte blocks
 * are transformed as they become available, and finishing pads the tail and writes the digest. The
 * count `total` covers bytes already transformed and `size` those still waiting, so the message
 * length is their sum. A context must be started before it takes data, and started again after
 * Md5Final, which releases the buffer.
 */
#include "main/lib/base/utils/md5/md5_impl.h"

#include <algorithm>
#include <cstring>

#include "main/lib/base/utils/fatal_assert.h"
#include "main/lib/base/utils/text_utils.h"

namespace zqlib {

namespace {

constexpr uint32_t kInitialState[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

// Per-step additive constants: floor(abs(sin(i + 1)) * 2^32).
constexpr uint32_t kT[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// Needs n between 1 and 31, since shifting a 32-bit value by 32 is undefined; the amounts in
// kShift run from 4 to 23.
inline uint32_t Rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Assembling the word byte by byte gives the same result on any host byte order and needs no
// alignment.
inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void StoreLe32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
  p[3] = uint8_t(v >> 24);
}

void Start(Md5Context& context, size_t capacity) {
  context.buffer.reset(new uint8_t[capacity]());
  context.capacity = capacity;
  std::memcpy(context.state, kInitialState, sizeof kInitialState);
  context.size = 0;
  context.total = 0;
}

// Copies `length` bytes behind those waiting (zero bytes when data is null),
// digesting whenever the buffer is full.
void Absorb(Md5Context& context, const uint8_t* data, size_t length) {
  while (length > 0) {
    // The direct way is open only while nothing waits in the buffer; otherwise these blocks would
    // be digested ahead of earlier bytes.
    if (data && context.size == 0 && length >= 64) {
      // Whole blocks need no trip through the work buffer.
      for (; length >= 64; length -= 64, data += 64) {
        Md5Transform(data, context);
        context.total += 64;
      }
      // Goes back to the loop test: a tail of 1 to 63 bytes then takes the buffer path, and no
      // tail ends the loop.
      continue;
    }
    const size_t n = std::min(length, context.capacity - context.size);
    if (data) {
      std::memcpy(context.buffer.get() + context.size, data, n);
      data += n;
    } else {
      std::memset(context.buffer.get() + context.size, 0, n);
    }
    context.size += n;
    length -= n;
    // Leaves fewer than 64 bytes waiting, which makes room for the next round; without it a full
    // buffer would give n = 0 and the loop would not end.
    Md5ProcessBlocks(context);
  }
}

}  // namespace

void Md5Init(Md5Context& context) { Start(context, kMd5WorkBufferSize); }

// Mixes one block into the state but leaves context.total alone: callers add the 64 themselves,
// and Md5Final must not, as its blocks contain padding.
void Md5Transform(const uint8_t block[64], Md5Context& context) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = LoadLe32(block + 4 * i);
  uint32_t a = context.state[0], b = context.state[1], c = context.state[2], d = context.state[3];
  // One loop per round function keeps the steps free of branches.
  auto step = [&](uint32_t f, int i, int g) {
    // The sum without f is ready before f, which waits for b.
    const uint32_t next = b + Rotl((a + kT[i] + x[g]) + f, kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  };
  // Unrolled, the register rotation of each step costs nothing.
#pragma GCC unroll 16
  for (int i = 0; i < 16; ++i) step(d ^ (b & (c ^ d)), i, i);
    // (b & d) | (c & ~d) as a sum: the half without b is added before b is known.
#pragma GCC unroll 16
  for (int i = 16; i < 32; ++i) {
    // Picks the message word for the step: i = 16 gives 81 & 15 = 1, i = 17 gives 86 & 15 = 6.
    const int g = (5 * i + 1) & 15;
    // One half is masked by d and the other by ~d, so they share no set bit and adding them
    // carries nothing: the sum equals the OR.
    const uint32_t next = b + Rotl((a + kT[i] + x[g] + (c & ~d)) + (b & d), kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
#pragma GCC unroll 16
  for (int i = 32; i < 48; ++i) step(b ^ c ^ d, i, (3 * i + 5) & 15);
#pragma GCC unroll 16
  for (int i = 48; i < 64; ++i) step(c ^ (b | ~d), i, (7 * i) & 15);
  // The result is added to the state the block started from, which chains each block to those
  // before it.
  context.state[0] += a;
  context.state[1] += b;
  context.state[2] += c;
  context.state[3] += d;
}

void Md5ProcessBlocks(Md5Context& context) {
  uint8_t* buf = context.buffer.get();
  size_t offset = 0;
  while (context.size - offset >= 64) {
    Md5Transform(buf + offset, context);
    context.total += 64;
    offset += 64;
  }
  const size_t rest = context.size - offset;
  // The tail moves to the front, where the next bytes are appended behind it. With 150 bytes
  // waiting, two blocks are digested and 22 bytes move.
  if (offset > 0 && rest > 0) std::memmove(buf, buf + offset, rest);
  context.size = rest;
}

void Md5Final(Md5Context& context, uint8_t out[kMd5DigestSize]) {
  // The padding below relies on less than one block waiting, which is how Md5ProcessBlocks leaves
  // the buffer.
  FatalAssert(context.size < 64, "context->size < 64", "main/lib/base/utils/md5/md5_impl", 179);
  uint8_t block[128] = {};
  std::memcpy(block, context.buffer.get(), context.size);
  block[context.size] = 0x80;
  // The 0x80 byte and the eight length bytes must fit behind the tail. With 55 bytes waiting they
  // end exactly at 64; with 56 the length no longer fits and a second block is needed.
  const size_t padded = context.size < 56 ? 64 : 128;
  // Counts message bits without the padding: 70 bytes are 64 digested plus 6 waiting, so 560. The
  // loop below stores them low byte first.
  const uint64_t bits = (context.total + context.size) * 8;
  for (int i = 0; i < 8; ++i) block[padded - 8 + i] = uint8_t(bits >> (8 * i));
  Md5Transform(block, context);
  if (padded == 128) Md5Transform(block + 64, context);
  for (int i = 0; i < 4; ++i) StoreLe32(out + 4 * i, context.state[i]);
  context.buffer.reset();
  context.capacity = 0;
  context.size = 0;
}

uint8_t* Md5DigestBuffer(const void* data, size_t length, uint8_t out[kMd5DigestSize]) {
  Md5Context context;
  // The buffer is no larger than the input needs, and at least 1 byte for empty input. A capacity
  // below 64 occurs for short input that fits in one copy, so Absorb never has to wait for room.
  Start(context, std::max<size_t>(1, std::min(length, kMd5WorkBufferSize)));
  Absorb(context, static_cast<const uint8_t*>(data), length);
  Md5Final(context, out);
  return out;
}

uint8_t* Md5DigestText(const char* text, size_t length, uint8_t out[kMd5DigestSize]) {
  Md5Context context;
  Md5Init(context);
  // Reading stops at the first NUL, and the rest of `length` is fed as zero bytes. Five bytes
  // "ab", NUL, "cd" are digested as "ab" and three zeros, whereas Md5DigestBuffer would digest
  // "cd" too. A null text counts as all zeros.
  const size_t present = text ? strnlen(text, length) : 0;
  Absorb(context, reinterpret_cast<const uint8_t*>(text), present);
  Absorb(context, nullptr, length - present);
  Md5Final(context, out);
  return out;
}

std::string Md5HexText(const char* text, size_t length) {
  uint8_t digest[kMd5DigestSize];
  return BytesToHex(Md5DigestText(text, length, digest), kMd5DigestSize);
}

}  // namespace zqlib
