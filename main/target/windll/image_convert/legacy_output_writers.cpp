/*
 * Writes one 4:2:0 macroblock into a view as YUV, RGB, UYVY or YUYV pixels. Signed 16-bit blocks
 * are first clamped into a local byte macroblock, which is then passed to the writer for the
 * format. The RGB writer builds on the YUV one through a scratch picture, while both 4:2:2 writers
 * share one template. Vector helpers are tried first, and plain loops do what they leave. Only the
 * RGB writer looks at the view's size; the others need room for 16 x 16 pixels.
 */
#include "main/target/windll/image_convert/legacy_output_writers.h"

#include <emmintrin.h>

#include <algorithm>
#include <type_traits>

#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/convert_vector.h"
#include "main/target/windll/image_convert/image_convert.h"

namespace zqlib {

void ClampBlocksToBytes(uint8_t* out, const int16_t* in, int16_t bias) {
  const __m128i b = _mm_set1_epi16(bias);
  // 384 values make exactly 24 steps of 16, so no tail remains. Loads and stores are the unaligned
  // kind, so the buffers need no alignment.
  for (int i = 0; i < 384; i += 16) {
    // Wrapping 16-bit add, then unsigned saturation to 0..255.
    const __m128i lo = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), b);
    const __m128i hi = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), b);
    // With bias 128, -130 becomes 0 and 200 becomes 255. An input of 32700 wraps to a negative sum
    // and also ends as 0.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
}

void StoreMacroblockYUV(TZQImageData<PxYUV>& view, const uint8_t* mb) {
  static constexpr int32_t kQuadrant[4] = {0, 4, 32, 36};
  if (vec::ExpandMacroblock(&view.data->y, int64_t(view.stride) * 4, mb)) return;
  for (int32_t k = 0; k < 4; ++k) {
    // Bit 0 of k moves 8 pixels right, and k of 2 or 3 moves 8 rows down.
    PxYUV* at = view.data + (k >= 2 ? 8 * int64_t(view.stride) : 0) + (k & 1) * 8;
    ExpandYuvBlockToPixels(reinterpret_cast<uint8_t*>(at), view.stride, mb + 64 * k, mb + 256 + kQuadrant[k],
                           mb + 320 + kQuadrant[k]);
  }
}

void StoreMacroblockRGB(TZQImageData<PxRGB>& view, const uint8_t* mb) {
  // The full macroblock is expanded here first, so a view smaller than 16 x 16 receives just its
  // own part.
  PxYUV scratch[16 * 16];
  TZQImageData<PxYUV> local;
  local.stride = 16;
  local.data = scratch;
  local.dx = 16;
  local.dy = 16;
  StoreMacroblockYUV(local, mb);
  const int32_t rows = std::min(view.dy, 16);
  const int32_t cols = std::min(view.dx, 16);
  for (int32_t r = 0; r < rows; ++r) {
    PxRGB* d = view.Row(r);
    const PxYUV* s = scratch + 16 * r;
    for (int32_t c = vec::YuvToRgbRow(&s->y, &d->b, cols); c < cols; ++c)
      YUVToRGB(s[c].y, s[c].u, s[c].v, d[c].b, d[c].g, d[c].r);
  }
}

namespace {

// Luma of pixel (x, y) of a macroblock.
uint8_t MacroblockLuma(const uint8_t* mb, int32_t x, int32_t y) {
  // Pixel (9, 2) lies in block 1: 64 + 16 + 1 = 81.
  return mb[64 * (2 * (y >= 8) + (x >= 8)) + 8 * (y & 7) + (x & 7)];
}

template <class Q>
void Store422(TZQImageData<Q>& view, const uint8_t* mb) {
  if (vec::StoreMacroblock422(reinterpret_cast<uint8_t*>(view.data), int64_t(view.stride) * 4, mb,
                              std::is_same_v<Q, PxUYVY>)) {
    return;
  }
  for (int32_t y = 0; y < 16; ++y) {
    Q* row = view.data + int64_t(y) * view.stride;
    for (int32_t k = 0; k < 8; ++k) {
      row[k].y0 = MacroblockLuma(mb, 2 * k, y);
      row[k].y1 = MacroblockLuma(mb, 2 * k + 1, y);
      // Two pixel rows share each chroma row; rows 4 and 5 both read chroma row 2.
      row[k].u = mb[256 + 8 * (y / 2) + k];
      row[k].v = mb[320 + 8 * (y / 2) + k];
    }
  }
  // Vertical chroma smoothing of the row pairs (1, 2), (3, 4) and (5, 6).
  for (int32_t upper = 1; upper <= 5; upper += 2) {
    Q* a = view.data + int64_t(upper) * view.stride;
    Q* b = a + view.stride;
    for (int32_t k = 0; k < 8; ++k) {
      for (uint8_t Q::*ch : {&Q::u, &Q::v}) {
        // The lower row is blended with the upper row's new value, so the order matters: 100 over
        // 20 becomes 80, then (80 + 60 + 2) >> 2 = 35.
        const int32_t na = (3 * (a[k].*ch) + (b[k].*ch) + 2) >> 2;
        a[k].*ch = uint8_t(na);
        b[k].*ch = uint8_t((na + 3 * (b[k].*ch) + 2) >> 2);
      }
    }
  }
}

}  // namespace

void StoreMacroblockUYVY(TZQImageData<PxUYVY>& view, const uint8_t* mb) { Store422(view, mb); }
void StoreMacroblockYUYV(TZQImageData<PxYUYV>& view, const uint8_t* mb) { Store422(view, mb); }

namespace {

template <class Px>
void StoreClampedBlocks(TZQImageData<Px>& view, const int16_t* blocks, int16_t bias,
                        void (*store)(TZQImageData<Px>&, const uint8_t*)) {
  // Needs no initial value, as the clamp fills all 384 bytes; blocks must hold as many values.
  uint8_t mb[384];
  ClampBlocksToBytes(mb, blocks, bias);
  store(view, mb);
}

}  // namespace

void StoreBlocksRGB(TZQImageData<PxRGB>& view, const int16_t* blocks, int16_t bias) {
  StoreClampedBlocks(view, blocks, bias, StoreMacroblockRGB);
}
void StoreBlocksYUV(TZQImageData<PxYUV>& view, const int16_t* blocks, int16_t bias) {
  StoreClampedBlocks(view, blocks, bias, StoreMacroblockYUV);
}
void StoreBlocksUYVY(TZQImageData<PxUYVY>& view, const int16_t* blocks, int16_t bias) {
  StoreClampedBlocks(view, blocks, bias, StoreMacroblockUYVY);
}
void StoreBlocksYUYV(TZQImageData<PxYUYV>& view, const int16_t* blocks, int16_t bias) {
  StoreClampedBlocks(view, blocks, bias, StoreMacroblockYUYV);
}

}  // namespace zqlib
