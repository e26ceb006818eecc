// Conversions of the 16 x 16 macroblock format and its block helpers.
#include <algorithm>
#include <cstring>

#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/convert_vector.h"
#include "main/target/windll/image_convert/image_convert.h"
#include "main/target/windll/image_convert/legacy_output_writers.h"

namespace zqlib {

namespace {

// Byte offsets of the four 8 x 8 luma blocks in a macroblock, in the order top left, top right,
// bottom left, bottom right; each block takes 64 bytes.
constexpr int32_t kLumaOffset[4] = {0, 64, 128, 192};
// Where the 4 x 4 chroma samples of luma block k start in an 8 x 8 chroma plane. The lower two lie
// four rows of 8 bytes down, hence 32 and 36.
constexpr int32_t kChromaQuadrant[4] = {0, 4, 32, 36};
constexpr int32_t kQuadrantX[4] = {0, 8, 0, 8};
constexpr int32_t kQuadrantY[4] = {0, 0, 8, 8};

// A 16 x 16-pixel window of a 4:2:2 or 4:4:4 image at macroblock (i, j),
// sharing the image's memory.
template <class P>
ImgData<P> Region(const ImgData<P>& image, int32_t i, int32_t j) {
  // Samples per macroblock row: 16 for a format with one pixel per sample, 8 where a sample covers
  // two pixels.
  constexpr int32_t kSamples = 16 / PixelTraits<P>::kSampleDx;
  ImgData<P> r;
  r.stride = image.stride;
  // Strides count samples, not bytes. In a YUYV image with stride 100, macroblock (1, 2) starts at
  // sample 1600 + 16. The 64-bit products keep the offset from overflowing in large images.
  r.data = image.data + int64_t(16) * i * image.stride + int64_t(kSamples) * j;
  r.dx = kSamples;
  r.dy = 16;
  return r;
}

// Row i of macroblocks and its pixels in one vector step; the step writes
// one side and only reads the other.
template <class P>
bool VectorRow(vec::MacroblockStep step, const ImgData<P>& pixels, const ImgData<PxYUV420Block>& blocks,
               int32_t i, int32_t cols) {
  const ImgData<P> region = Region(pixels, i, 0);
  // The step takes writable pointers for both sides because one signature serves both directions,
  // so constness is cast away here. A false result sends the caller to its own loop for the row.
  return vec::MacroblockRow(step, reinterpret_cast<uint8_t*>(const_cast<P*>(region.data)),
                            int64_t(region.stride) * int64_t(sizeof(P)),
                            const_cast<uint8_t*>(blocks.Row(i)->b), cols);
}

}  // namespace

// Expands one luma block with its 4 x 4 chroma quadrant by repeating each chroma sample over 2 x 2
// pixels. The stride is in pixels, and the fourth byte of each pixel is left as it was.
void ExpandYuvBlockToPixels(uint8_t* destination, int32_t destinationStride, const uint8_t* luma,
                            const uint8_t* u, const uint8_t* v) {
  for (int32_t r = 0; r < 8; ++r) {
    uint8_t* d = destination + int64_t(r) * destinationStride * 4;
    // Chroma rows stay 8 bytes apart although just four samples of each are used, since u and v
    // point into a full 8 x 8 plane. Pixel row 5 reads chroma row 2, at offset 16.
    const uint8_t* cu = u + 8 * (r >> 1);
    const uint8_t* cv = v + 8 * (r >> 1);
    for (int32_t c = 0; c < 8; ++c) {
      d[4 * c] = luma[8 * r + c];
      d[4 * c + 1] = cu[c >> 1];
      d[4 * c + 2] = cv[c >> 1];
    }
  }
}

// The reverse of ExpandYuvBlockToPixels: luma is copied, and each chroma sample becomes the
// rounded mean of a 2 x 2 pixel square. Values 10, 10, 11, 11 give (42 + 2) >> 2 = 11.
void PackYuvBlockFromPixels(uint8_t* luma, uint8_t* u, uint8_t* v, const uint8_t* source,
                            int32_t sourceStride) {
  const int64_t rowBytes = int64_t(sourceStride) * 4;
  for (int32_t r = 0; r < 8; ++r) {
    const uint8_t* s = source + r * rowBytes;
    for (int32_t c = 0; c < 8; ++c) luma[8 * r + c] = s[4 * c];
  }
  for (int32_t i = 0; i < 4; ++i) {
    const uint8_t* s0 = source + 2 * i * rowBytes;
    const uint8_t* s1 = s0 + rowBytes;
    for (int32_t j = 0; j < 4; ++j) {
      // Byte offset of a pair of 4-byte pixels: +1 and +5 are the u bytes of its left and right
      // pixel, +2 and +6 the v bytes.
      const int32_t c = 8 * j;
      u[8 * i + j] = uint8_t((s0[c + 1] + s0[c + 5] + s1[c + 1] + s1[c + 5] + 2) >> 2);
      v[8 * i + j] = uint8_t((s0[c + 2] + s0[c + 6] + s1[c + 2] + s1[c + 6] + 2) >> 2);
    }
  }
}

// Softens repeated chroma in place. The 2 x 2 squares start at odd rows and columns, so each
// straddles the corner where four chroma samples meet and is blended with weights 9, 3, 3, 1. No
// two squares overlap, so their order does not matter. For even sizes the outermost rows and
// columns keep their values.
void SmoothChroma2x2(ImgData<PxYUV>& image) {
  const int32_t dx = image.dx;
  const int32_t dy = image.dy;
  if (dx <= 3 || dy <= 3) return;
  for (int32_t i = 1; i <= dy / 2 - 1; ++i) {
    PxYUV* top = image.Row(2 * i - 1);
    PxYUV* bottom = image.Row(2 * i);
    if (vec::SmoothChromaRows(&top->y, &bottom->y, dx / 2 - 1) != 0) continue;
    for (int32_t j = 1; j <= dx / 2 - 1; ++j) {
      PxYUV& pa = top[2 * j - 1];
      PxYUV& pb = top[2 * j];
      PxYUV& pc = bottom[2 * j - 1];
      PxYUV& pd = bottom[2 * j];
      auto smooth = [&](uint8_t PxYUV::*ch) {
        // All four values are read before any is stored, so each result uses the unsmoothed input.
        // With a = 100 and the others 20, the square becomes 65, 35, 35, 25.
        const int32_t a = pa.*ch, b = pb.*ch, c = pc.*ch, d = pd.*ch;
        pa.*ch = uint8_t((9 * a + 3 * b + 3 * c + d + 8) >> 4);
        pb.*ch = uint8_t((3 * a + 9 * b + c + 3 * d + 8) >> 4);
        pc.*ch = uint8_t((3 * a + b + 9 * c + 3 * d + 8) >> 4);
        pd.*ch = uint8_t((a + 3 * b + 3 * c + 9 * d + 8) >> 4);
      };
      smooth(&PxYUV::u);
      smooth(&PxYUV::v);
    }
  }
}

// Packs whole macroblocks only. A source of 1920 x 1080 gives 120 x 67 of them, and its last 8
// pixel rows are not read. Each row tries the row step first, then the single macroblock helper,
// then the plain loops.
void Convert(ImgData<PxYUV420Block>& dst, const ImgData<PxYUV>& src) {
  const int32_t cols = std::min(dst.dx, src.dx / 16);
  const int32_t rows = std::min(dst.dy, src.dy / 16);
  for (int32_t i = 0; i < rows; ++i) {
    if (VectorRow(vec::MacroblockStep::kFromYUV, src, dst, i, cols)) continue;
    PxYUV420Block* out = dst.Row(i);
    for (int32_t j = 0; j < cols; ++j) {
      uint8_t* mb = out[j].b;
      const ImgData<PxYUV> region = Region(src, i, j);
      if (vec::PackMacroblock(mb, &region.data->y, int64_t(region.stride) * 4)) continue;
      for (int32_t k = 0; k < 4; ++k) {
        PackYuvBlockFromPixels(
            mb + kLumaOffset[k], mb + 256 + kChromaQuadrant[k], mb + 320 + kChromaQuadrant[k],
            reinterpret_cast<const uint8_t*>(region.data + kQuadrantY[k] * region.stride + kQuadrantX[k]),
            region.stride);
      }
    }
  }
}

void Convert(ImgData<PxYUV420Block>& dst, const ImgData<PxYUYV>& src) {
  // The width of a YUYV image counts samples of two pixels, so 8 of them span a macroblock.
  const int32_t cols = std::min(dst.dx, src.dx / 8);
  const int32_t rows = std::min(dst.dy, src.dy / 16);
  for (int32_t i = 0; i < rows; ++i) {
    if (VectorRow(vec::MacroblockStep::kFromYUYV, src, dst, i, cols)) continue;
    PxYUV420Block* out = dst.Row(i);
    for (int32_t j = 0; j < cols; ++j) {
      uint8_t* mb = out[j].b;
      const ImgData<PxYUYV> region = Region(src, i, j);
      if (vec::PackMacroblockYUYV(mb, &region.data->y0, int64_t(region.stride) * 4)) continue;
      for (int32_t r = 0; r < 16; ++r) {
        const PxYUYV* s = region.Row(r);
        for (int32_t c = 0; c < 16; ++c) {
          // Picks the luma block from the pixel position: row 3, column 10 gives k = 1 and byte 64
          // + 24 + 2 = 90, taken from y0 of sample 5.
          const int32_t k = 2 * (r >= 8) + (c >= 8);
          mb[64 * k + 8 * (r & 7) + (c & 7)] = (c & 1) ? s[c >> 1].y1 : s[c >> 1].y0;
        }
      }
      for (int32_t r = 0; r < 8; ++r) {
        const PxYUYV* a = region.Row(2 * r);
        const PxYUYV* b = region.Row(2 * r + 1);
        for (int32_t c = 0; c < 8; ++c) {
          // Chroma is already halved horizontally in this format, so only the two rows are
          // averaged.
          mb[256 + 8 * r + c] = uint8_t(PairAverage(a[c].u, b[c].u));
          mb[320 + 8 * r + c] = uint8_t(PairAverage(a[c].v, b[c].v));
        }
      }
    }
  }
}

void Convert(ImgData<PxYUV>& dst, const ImgData<PxYUV420Block>& src) {
  const int32_t cols = std::min(src.dx, dst.dx / 16);
  const int32_t rows = std::min(src.dy, dst.dy / 16);
  // The usual destination, exactly the blocks' size, is filled and smoothed
  // in one pass.
  if (cols > 0 && rows > 0 && dst.dx == 16 * cols && dst.dy == 16 * rows &&
      vec::MacroblocksToYuv(&dst.data->y, int64_t(dst.stride) * 4, src.Row(0)->b,
                            int64_t(src.stride) * int64_t(sizeof(PxYUV420Block)), cols, rows)) {
    return;
  }
  for (int32_t i = 0; i < rows; ++i) {
    if (VectorRow(vec::MacroblockStep::kToYUV, dst, src, i, cols)) continue;
    for (int32_t j = 0; j < cols; ++j) {
      ImgData<PxYUV> region = Region(dst, i, j);
      StoreMacroblockYUV(region, src.Row(i)[j].b);
    }
  }
  // Smoothing waits until every macroblock is stored, because its squares also cross macroblock
  // borders and need the chroma of both neighbours.
  if (rows > 0 && cols > 0) SmoothChroma2x2(dst);
}

void Convert(ImgData<PxRGB>& dst, const ImgData<PxYUV420Block>& src) {
  const int32_t cols = std::min(src.dx, dst.dx / 16);
  const int32_t rows = std::min(src.dy, dst.dy / 16);
  // Holds one macroblock as YUV pixels between expansion and colour conversion. In this fallback
  // path, smoothing therefore sees a single macroblock, and its outer ring of pixels keeps the
  // repeated chroma.
  PxYUV scratch[16 * 16];
  ImgData<PxYUV> local;
  local.stride = 16;
  local.data = scratch;
  local.dx = 16;
  local.dy = 16;
  for (int32_t i = 0; i < rows; ++i) {
    if (VectorRow(vec::MacroblockStep::kToRGB, dst, src, i, cols)) continue;
    for (int32_t j = 0; j < cols; ++j) {
      const ImgData<PxRGB> region = Region(dst, i, j);
      if (vec::MacroblockToRgb(&region.data->b, int64_t(region.stride) * 4, src.Row(i)[j].b)) continue;
      StoreMacroblockYUV(local, src.Row(i)[j].b);
      SmoothChroma2x2(local);
      for (int32_t r = 0; r < 16; ++r) {
        PxRGB* d = region.Row(r);
        const PxYUV* s = scratch + 16 * r;
        // The vector helper returns how many pixels it converted; the loop carries on from there,
        // covering the whole row if that is 0.
        for (int32_t c = vec::YuvToRgbRow(&s->y, &d->b, 16); c < 16; ++c)
          YUVToRGB(s[c].y, s[c].u, s[c].v, d[c].b, d[c].g, d[c].r);
      }
    }
  }
}

// No smoothing pass follows here, unlike the YUV conversion: StoreMacroblockUYVY's own loops
// smooth chroma inside the macroblock.
void Convert(ImgData<PxUYVY>& dst, const ImgData<PxYUV420Block>& src) {
  const int32_t cols = std::min(src.dx, dst.dx / 8);
  const int32_t rows = std::min(src.dy, dst.dy / 16);
  for (int32_t i = 0; i < rows; ++i) {
    if (VectorRow(vec::MacroblockStep::kToUYVY, dst, src, i, cols)) continue;
    for (int32_t j = 0; j < cols; ++j) {
      ImgData<PxUYVY> region = Region(dst, i, j);
      StoreMacroblockUYVY(region, src.Row(i)[j].b);
    }
  }
}

// Same path as the UYVY conversion; the sample type selects the row step and the writer.
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxYUV420Block>& src) {
  const int32_t cols = std::min(src.dx, dst.dx / 8);
  const int32_t rows = std::min(src.dy, dst.dy / 16);
  for (int32_t i = 0; i < rows; ++i) {
    if (VectorRow(vec::MacroblockStep::kToYUYV, dst, src, i, cols)) continue;
    for (int32_t j = 0; j < cols; ++j) {
      ImgData<PxYUYV> region = Region(dst, i, j);
      StoreMacroblockYUYV(region, src.Row(i)[j].b);
    }
  }
}

}  // namespace zqlib
