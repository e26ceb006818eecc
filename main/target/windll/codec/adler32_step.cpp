/*
 * Extends a running Adler-32 over a byte range, reducing modulo 65521 once per chunk instead of
 * per byte.
 */
#include "main/target/windll/codec/adler32_step.h"

namespace zqlib {

Adler32State Adler32Update(Adler32State state, const uint8_t* bytes, size_t length) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kChunk = 5550;  // b stays below 2^32 over a chunk
  while (length > 0) {
    const size_t n = length < kChunk ? length : kChunk;
    for (size_t i = 0; i < n; ++i) {
      state.a += bytes[i];
      state.b += state.a;
    }
    // Brings both sums below kBase again, which the bound on the next chunk relies on.
    state.a %= kBase;
    state.b %= kBase;
    bytes += n;
    length -= n;
  }
  return state;
}

uint32_t Adler32Checksum(const uint8_t* bytes, size_t length) {
  return Adler32Update({}, bytes, length).Value();
}

}  // namespace zqlib
