#pragma once
// Per-frame decoding of the legacy block codec: quantiser tables, the frame's
// Huffman streams, then the macroblock rows in groups, at one of four scales
// (1: all four layers, 16x16 pixels per macroblock; 2, 4, 8: the first three,
// two or one layers, 8x8, 4x4 or 2x2 pixels).
#include <cstdint>
#include <vector>

#include "main/target/windll/codec/legacy_block_loops.h"
#include "main/target/windll/image/zqimage.h"

namespace zqlib {

// The decoded streams of a frame and the read position in each; both run
// through the whole frame. A stream without bytes (absent, or not used at the
// scale) has present false.
struct LegacyStreamCursor {
  const uint8_t* at[6] = {};
  const uint8_t* end[6] = {};
  bool present[6] = {};
};

// Loads the values of count macroblocks into the group arrays (DC 6, layer 2
// 18, layer 3 72, layer 4 288 per macroblock), as far as `layers` (1..4) and
// the present streams go; the others are left as they are. yuv holds 6 x count
// int16 of room. Throws CException when a stream ends first.
void LoadLayerCoefficients(int32_t layers, int16_t* dc, int16_t* layer2, int16_t* layer3, int16_t* layer4,
                           LegacyStreamCursor& cursor, int16_t (&predictors)[3], int32_t count, int16_t* yuv);

// Decodes the coded picture behind the layer header at `header` (with
// `available` bytes up to the end of its frame) into the destination's top
// left, at scale 1, 2, 4 or 8. False, with nothing done, for a QuantMode other
// than 0 and 1. Throws CException, before any pixel is written, for a
// GroupSize below 1, a coded size beyond the destination times the scale, a
// scale outside 1, 2, 4, 8, and tables or streams outside the frame; and
// during the walk when a decoded stream ends early.
template <class P>
bool DecodeLegacyFrame(TZQImageData<P>& destination, int32_t scale, const uint8_t* header, int64_t available,
                       DequantPath path = DequantPath::kVector);

enum class LegacyDecodeResult { kDecoded, kUndecodableQuantMode, kUnsupportedPixelFormat };

// The member for the image's pixel format (RGB, YUV, UYVY or YUYV) on its
// pixels; any other format decodes nothing.
LegacyDecodeResult DecodeLegacyFrameInto(CZQImage& target, int32_t scale, const uint8_t* header,
                                         int64_t available);

}  // namespace zqlib
