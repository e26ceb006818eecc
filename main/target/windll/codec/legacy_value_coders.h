#pragma once
// Byte coders of the legacy block codec's coefficient layers, the forward
// quantiser that fills the layers, and the codec's small byte helpers.
// Decoders are bounded by their input's end and their count; encoders write
// at most 3 (deltas), 4 (value runs) or 6 (run/value pairs) bytes per value
// plus their end markers, and callers size their buffers from that.
#include <array>
#include <cstddef>
#include <cstdint>

#include "main/lib/base/utils/adler32_step.h"

namespace zqlib {

// The sending index stored at each row-major block position: the layers
// fill growing squares (1x1, 2x2, 4x4, 8x8).
inline constexpr uint8_t kLayerIndexAtPosition[64] = {
    0,  3,  4,  15, 16, 35, 36, 63,  //
    1,  2,  5,  14, 17, 34, 37, 62,  //
    8,  7,  6,  13, 18, 33, 38, 61,  //
    9,  10, 11, 12, 19, 32, 39, 60,  //
    24, 23, 22, 21, 20, 31, 40, 59,  //
    25, 26, 27, 28, 29, 30, 41, 58,  //
    48, 47, 46, 45, 44, 43, 42, 57,  //
    49, 50, 51, 52, 53, 54, 55, 56,
};

// Sending index k (0..63) to row-major block position. Index 0 is layer 1,
// 1..3 layer 2, 4..15 layer 3, 16..63 layer 4.
inline constexpr std::array<uint8_t, 64> LayerScanOrder = [] {
  std::array<uint8_t, 64> order{};
  for (int p = 0; p < 64; ++p) order[kLayerIndexAtPosition[p]] = uint8_t(p);
  return order;
}();

// Each returns the position after the bytes consumed. A run is cut at the
// count (its excess dropped); input ending inside a code throws CException.
const uint8_t* DecodeDeltas(int16_t* out, const uint8_t* in, const uint8_t* end, int16_t& predictor,
                            int32_t count);
const uint8_t* DecodeValueRuns(int16_t* out, const uint8_t* in, const uint8_t* end, int32_t count);
const uint8_t* DecodeRunValuePairs(int16_t* out, const uint8_t* in, const uint8_t* end, int32_t count);

// Each returns the bytes written and adds each byte to histogram[256].
int32_t EncodeDeltas(uint8_t* out, const int16_t* values, int32_t* histogram, int16_t& predictor,
                     int32_t count);
int32_t EncodeValueRuns(uint8_t* out, const int16_t* values, int32_t count, int32_t* histogram);
int32_t EncodeRunValuePairs(uint8_t* out, const int16_t* values, int32_t count, int32_t* histogram);

// Appends one macroblock (six blocks of 64 coefficients: Y TL, TR, BL, BR,
// Cb, Cr) to the four layer arrays, advancing each pointer.
void QuantizeMacroblock(int16_t*& dc, int16_t*& layer2, int16_t*& layer3, int16_t*& layer4,
                        const int16_t* blocks, const int16_t* lumaReciprocals,
                        const int16_t* chromaReciprocals);

// Byte runs with escape triples (escape, value, count 1..255). Expand returns
// the bytes written and throws CException on a cut triple or past capacity.
size_t ExpandByteRuns(uint8_t* out, size_t capacity, const uint8_t* in, size_t length, uint8_t escape);
// Writes at most 3 bytes per input byte.
void CompressByteRuns(uint8_t* out, int32_t& outLength, const uint8_t* in, int32_t length, uint8_t escape);

// 16 rows of n bytes (row j at j * n) to n records of 8 words of 16 bits:
// bit b of byte k of row j is bit j of word b of record k. All 32 records are
// cleared first; n above 32 throws CException.
void SplitBitPlanes(uint16_t (*records)[8], const uint8_t* rows, int32_t n);
void JoinBitPlanes(uint8_t* rows, const uint16_t (*records)[8], int32_t n);

void ByteHistogram(int32_t* histogram, const uint8_t* bytes, size_t length);
uint32_t FibonacciNumber(int32_t n);

}  // namespace zqlib
