#pragma once
// Vector forms of the conversion rows and the macroblock steps, chosen at run
// time for the machine. Each writes exactly the bytes of its scalar form (the
// reference, kept beside it). A row form returns how many pixels it did, all
// or none: rows shorter than one vector are left to the scalar form.
#include <cstdint>

namespace zqlib::vec {

// Makes every conversion take its scalar form (the tests compare both).
void ForceScalar(bool on);
bool Enabled();

// 4-byte pixels; the spare fourth byte of the destination is kept.
int32_t RgbToYuvRow(const uint8_t* rgb, uint8_t* yuv, int32_t n);
int32_t YuvToRgbRow(const uint8_t* yuv, uint8_t* rgb, int32_t n);

// Rows of a JPEG decoder's output stage, from its Y, Cb and Cr planes.
// libjpeg's YCbCr to RGB into 4-byte pixels R, G, B (bgr: B, G, R), spare kept.
int32_t YccPlanesToRgbRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t n,
                          bool bgr);
// Pixel pairs to 4:2:2 samples (UYVY, or YUYV), chroma the pair's rounded
// mean. Returns pairs or 0.
int32_t YccPlanesTo422Row(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t pairs,
                          bool uyvy);
// Y, Cb, Cr into 4-byte pixels, spare kept.
int32_t YccPlanesToYuvRow(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* out, int32_t n);

// YUVToRGB from three planes into B, G, R, 0 pixels.
int32_t YuvPlanesToRgbRow(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* rgb, int32_t n);

// A 4:2:2 row of n samples (YUYV, or UYVY) to 2n YUV pixels. Returns n or 0.
int32_t UnpackRow422(const uint8_t* src, uint8_t* yuv, int32_t n, bool uyvy);

// Pixels 1..w-2 of an RGBBAYER row of width w to RGB, from the row and the
// rows above and below; false when the row is too short.
bool BayerRowToRgb(const uint8_t* above, const uint8_t* cur, const uint8_t* below, bool grRow, uint8_t* rgb,
                   int32_t w);

// The 2 x 2 chroma smoothing of one row pair, groups at pixels (2j-1, 2j)
// for j = 1..groups. Returns the groups done (all or none).
int32_t SmoothChromaRows(uint8_t* top, uint8_t* bottom, int32_t groups);

// Macroblock (384 bytes) to and from 16 x 16 pixels; strides in bytes.
bool ExpandMacroblock(uint8_t* yuv, int64_t stride, const uint8_t* mb);
bool StoreMacroblock422(uint8_t* out, int64_t stride, const uint8_t* mb, bool uyvy);
bool PackMacroblock(uint8_t* mb, const uint8_t* yuv, int64_t stride);
bool PackMacroblockYUYV(uint8_t* mb, const uint8_t* yuyv, int64_t stride);
// A macroblock's 16 x 16 RGB pixels, its chroma smoothed within the block.
bool MacroblockToRgb(uint8_t* rgb, int64_t stride, const uint8_t* mb);
// One of the steps above over a row of cols macroblocks, 384 bytes apart,
// and the 16 pixel rows they cover (strides in bytes).
enum class MacroblockStep { kToYUV, kToRGB, kToYUYV, kToUYVY, kFromYUV, kFromYUYV };
bool MacroblockRow(MacroblockStep step, uint8_t* pixels, int64_t stride, uint8_t* mbs, int32_t cols);

// A picture of exactly cols x rows macroblocks (mbRowStride bytes apart) to
// YUV pixels, with the picture's chroma smoothing.
bool MacroblocksToYuv(uint8_t* yuv, int64_t stride, const uint8_t* mbs, int64_t mbRowStride, int32_t cols,
                      int32_t rows);

}  // namespace zqlib::vec
