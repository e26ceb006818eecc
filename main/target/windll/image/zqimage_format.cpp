/*
 * Converts BOOL8 samples between one byte each in memory and one bit each in a saved body, the
 * bits running on across row ends, and keeps a per-thread count of rows walked.
 */
#include "main/target/windll/image/zqimage_format.h"

namespace zqlib {

uint64_t& ImageRowsWalked() {
  thread_local uint64_t rows = 0;
  return rows;
}

void PackBool8Bits(uint8_t* out, const uint8_t* rows, int64_t dx, int64_t dy, int64_t rowBytes) {
  uint32_t acc = 0;
  int bits = 0;
  // A zero width may come with any height: such rows hold nothing to pack.
  if (dx <= 0) dy = 0;
  ImageRowsWalked() += uint64_t(dy > 0 ? dy : 0);
  for (int64_t y = 0; y < dy; ++y) {
    const uint8_t* s = rows + y * rowBytes;
    for (int64_t x = 0; x < dx; ++x) {
      acc |= uint32_t(s[x] != 0) << bits;
      if (++bits == 16) {
        out[0] = uint8_t(acc), out[1] = uint8_t(acc >> 8);
        out += 2, acc = 0, bits = 0;
      }
    }
  }
  // Runs even with no bits pending, so out needs room for samples / 16 + 1 words: 20 samples leave
  // 4 bits for this word, 16 leave none.
  out[0] = uint8_t(acc), out[1] = uint8_t(acc >> 8);
}

void UnpackBool8Bits(uint8_t* rows, int64_t rowBytes, const uint8_t* in, int64_t dx, int64_t dy) {
  if (dx <= 0) return;
  ImageRowsWalked() += uint64_t(dy > 0 ? dy : 0);
  int64_t i = 0;
  for (int64_t y = 0; y < dy; ++y) {
    uint8_t* d = rows + y * rowBytes;
    for (int64_t x = 0; x < dx; ++x, ++i) {
      const uint8_t* word = in + 2 * (i >> 4);
      const uint32_t w = uint32_t(word[0]) | uint32_t(word[1]) << 8;
      d[x] = uint8_t((w >> (i & 15)) & 1);
    }
  }
}

}  // namespace zqlib
