#pragma once
// The library's one Adler-32 (RFC 1950): a running (a, b) state that callers
// feed in pieces. It needs nothing of the codec, so it is built with base and
// the calibration code shares it.
#include <cstddef>
#include <cstdint>

namespace zqlib {

struct Adler32State {
  uint32_t a = 1;
  uint32_t b = 0;
  uint32_t Value() const { return (b << 16) | a; }
};
Adler32State Adler32Update(Adler32State state, const uint8_t* bytes, size_t length);
uint32_t Adler32Checksum(const uint8_t* bytes, size_t length);

}  // namespace zqlib
