#pragma once
// Pieces of the ZQImage memory format: little-endian header fields and the
// BOOL8 body (samples row by row, one bit each, in little-endian 16-bit words;
// sample i is bit i mod 16 of word i / 16).
#include <cstdint>

namespace zqlib {

inline void PutLE32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}
inline int32_t GetLE32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

// Rows walked by this thread's row loops of saving, loading, packing and
// unpacking: a block's cost must follow its bytes, not its declared height.
uint64_t& ImageRowsWalked();

// Writes ceil-plus-one words: the full words, then the last one (zero when
// the count is a multiple of 16). A sample's bit is set when it is not zero.
void PackBool8Bits(uint8_t* out, const uint8_t* rows, int64_t dx, int64_t dy, int64_t rowBytes);
// Reads dx * dy bits into 0/1 samples. Rows with no sample are not walked.
void UnpackBool8Bits(uint8_t* rows, int64_t rowBytes, const uint8_t* in, int64_t dx, int64_t dy);

}  // namespace zqlib
