/*
 * Writes one decoded macroblock of 384 samples as 16x16 pixels in one of four formats. The
 * StoreBlocks functions add a bias and clamp the samples into a byte buffer, then hand it to the
 * StoreMacroblock function of their format, which also accepts such bytes directly. The buffer
 * holds four 8x8 luma blocks, left to right and top to bottom, then u at 256 and v at 320, both at
 * half resolution. RGB is built from a YUV scratch block and is clipped to the view, while the
 * 4:2:2 writers store all 16 rows and columns whatever the view's size.
 */
#include "main/target/windll/codec/legacy_output_writers.h"

#include <emmintrin.h>

#include <algorithm>
#include <type_traits>

#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/image_convert.h"

namespace zqlib {

// With bias 128 a sample of 200 becomes 328 and is stored as 255, and -200 becomes -72 and is
// stored as 0. A sum beyond 32767 wraps negative and so ends as 0, not 255. Loads and stores are
// unaligned, so the buffers need no special alignment.
void ClampBlocksToBytes(uint8_t* out, const int16_t* in, int16_t bias) {
  const __m128i b = _mm_set1_epi16(bias);
  for (int i = 0; i < 384; i += 16) {
    // Wrapping 16-bit add, then unsigned saturation to 0..255.
    const __m128i lo = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i)), b);
    const __m128i hi = _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i + 8)), b);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(lo, hi));
  }
}

void StoreMacroblockYUV(TZQImageData<PxYUV>& view, const uint8_t* mb) {
  // Start of the 4x4 chroma quarter under each luma block, within an 8x8 plane: block 3 begins at
  // row 4, column 4, so 4 * 8 + 4 = 36.
  static constexpr int32_t kQuadrant[4] = {0, 4, 32, 36};
  for (int32_t k = 0; k < 4; ++k) {
    PxYUV* at = view.data + (k >= 2 ? 8 * int64_t(view.stride) : 0) + (k & 1) * 8;
    ExpandYuvBlockToPixels(reinterpret_cast<uint8_t*>(at), view.stride, mb + 64 * k, mb + 256 + kQuadrant[k],
                           mb + 320 + kQuadrant[k]);
  }
}

namespace {

// YUVToRGB of two pixels (y, u, v, spare bytes widened to 16 bits) into their
// b, g, r and 0 as 32-bit lanes of two vectors, exactly: the products and sums
// are the same 32-bit values, and the saturating packs clamp as Clamp255.
[[gnu::always_inline]] inline __m128i RgbOfTwo(__m128i pixels16) {
  // Only u and v are centred. The spare lane has weight 0 in the sums below, so its content has no
  // effect.
  const __m128i centred = _mm_sub_epi16(pixels16, _mm_setr_epi16(0, 128, 128, 0, 0, 128, 128, 0));
  const auto sum = [&centred](__m128i weights) {
    const __m128i pairs = _mm_madd_epi16(centred, weights);  // (y, cu) and (cv, spare) per pixel
    // Adds the second pair sum of a pixel to its first. Lanes 1 and 3 keep leftovers that must not
    // be used. For y 100, u 128, v 228, red is (25600 + 35900) >> 8 = 240.
    return _mm_srai_epi32(_mm_add_epi32(pairs, _mm_srli_epi64(pairs, 32)), 8);  // lanes 0 and 2
  };
  const __m128i b = sum(_mm_setr_epi16(256, 454, 0, 0, 256, 454, 0, 0));
  const __m128i g = sum(_mm_setr_epi16(256, -88, -183, 0, 256, -88, -183, 0));
  const __m128i r = sum(_mm_setr_epi16(256, 0, 359, 0, 256, 0, 359, 0));
  // The shuffles bring the valid lanes 0 and 2 together in the low half, which is the half the
  // unpack reads.
  const __m128i bg = _mm_unpacklo_epi32(_mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)),
                                        _mm_shuffle_epi32(g, _MM_SHUFFLE(3, 1, 2, 0)));  // b0 g0 b1 g1
  // Removes the leftovers in lanes 1 and 3, so the fourth value of each pixel is 0.
  const __m128i r0 = _mm_and_si128(r, _mm_setr_epi32(-1, 0, -1, 0));                     // r0 0 r1 0
  return _mm_packs_epi32(_mm_unpacklo_epi64(bg, r0), _mm_unpackhi_epi64(bg, r0));
}

// 16 pixels of a row; the destination's spare bytes are kept.
void RgbRow16(PxRGB* d, const PxYUV* s) {
  const __m128i spare = _mm_set1_epi32(int32_t(0xFF000000u));
  for (int32_t c = 0; c < 16; c += 4) {
    const __m128i in = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + c));
    const __m128i zero = _mm_setzero_si128();
    const __m128i rgb =
        _mm_packus_epi16(RgbOfTwo(_mm_unpacklo_epi8(in, zero)), RgbOfTwo(_mm_unpackhi_epi8(in, zero)));
    __m128i* out = reinterpret_cast<__m128i*>(d + c);
    // Reads the destination before storing, because the 16-byte store also covers the spare bytes
    // of four pixels.
    const __m128i kept = _mm_and_si128(_mm_loadu_si128(out), spare);
    _mm_storeu_si128(out, _mm_or_si128(_mm_andnot_si128(spare, rgb), kept));
  }
}

}  // namespace

void StoreMacroblockRGB(TZQImageData<PxRGB>& view, const uint8_t* mb) {
  PxYUV scratch[16 * 16];
  TZQImageData<PxYUV> local;
  local.stride = 16;
  local.data = scratch;
  local.dx = 16;
  local.dy = 16;
  StoreMacroblockYUV(local, mb);
  // A view narrower or shorter than 16 gets just its own pixels; a size of 0 writes nothing.
  const int32_t rows = std::min(view.dy, 16);
  const int32_t cols = std::min(view.dx, 16);
  for (int32_t r = 0; r < rows; ++r) {
    PxRGB* d = view.Row(r);
    const PxYUV* s = scratch + 16 * r;
    // The vector path writes 16 pixels per row, so a view 10 wide must take the scalar loop or the
    // row would run past its edge.
    if (cols == 16) {
      RgbRow16(d, s);
    } else {
      for (int32_t c = 0; c < cols; ++c) YUVToRGB(s[c].y, s[c].u, s[c].v, d[c].b, d[c].g, d[c].r);
    }
  }
}

namespace {

// The chroma samples of output row y, 8 of them widened to 16 bits: rows of
// the pairs (1, 2), (3, 4) and (5, 6) are smoothed vertically.
__m128i ChromaRow(const uint8_t* plane, int32_t y) {
  const auto row = [plane](int32_t r) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(plane + 8 * r)),
                             _mm_setzero_si128());
  };
  // Row 0 and rows 7 to 15 copy the chroma row y / 2 unsmoothed.
  if (y < 1 || y > 6) return row(y / 2);
  // Rows 3 and 4 both give upper = 3 and blend chroma rows 1 and 2. With a = 100 and b = 200, row
  // 3 gets 502 >> 2 = 125. Row 4 starts from that 125, not from a, and gets 727 >> 2 = 181.
  const int32_t upper = (y - 1) | 1;  // 1, 3 or 5
  const __m128i a = row(upper / 2), b = row(upper / 2 + 1), two = _mm_set1_epi16(2);
  // (3a + b + 2) >> 2, then (that + 3b + 2) >> 2.
  const __m128i na =
      _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(a, a), _mm_add_epi16(a, b)), two), 2);
  if (y == upper) return na;
  return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(na, _mm_add_epi16(b, b)), _mm_add_epi16(b, two)), 2);
}

template <class Q>
void Store422(TZQImageData<Q>& view, const uint8_t* mb) {
  constexpr bool kUyvy = std::is_same_v<Q, PxUYVY>;
  for (int32_t y = 0; y < 16; ++y) {
    // Row 10 reads its left half at 128 + 16 = 144, in block 2, and its right half 64 bytes later,
    // in block 3.
    const uint8_t* luma = mb + 64 * (2 * (y >= 8)) + 8 * (y & 7);
    const __m128i ys = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(luma + 64)));
    const __m128i u = ChromaRow(mb + 256, y), v = ChromaRow(mb + 320, y);
    const __m128i uvBytes =
        _mm_packus_epi16(_mm_unpacklo_epi16(u, v), _mm_unpackhi_epi16(u, v));  // u0 v0 u1 ...
    __m128i* row = reinterpret_cast<__m128i*>(view.data + int64_t(y) * view.stride);
    // Both formats hold the same bytes and differ in which comes first in a pair: chroma for UYVY,
    // luma for YUYV.
    if constexpr (kUyvy) {
      _mm_storeu_si128(row, _mm_unpacklo_epi8(uvBytes, ys));
      _mm_storeu_si128(row + 1, _mm_unpackhi_epi8(uvBytes, ys));
    } else {
      _mm_storeu_si128(row, _mm_unpacklo_epi8(ys, uvBytes));
      _mm_storeu_si128(row + 1, _mm_unpackhi_epi8(ys, uvBytes));
    }
  }
}

}  // namespace

void StoreMacroblockUYVY(TZQImageData<PxUYVY>& view, const uint8_t* mb) { Store422(view, mb); }
void StoreMacroblockYUYV(TZQImageData<PxYUYV>& view, const uint8_t* mb) { Store422(view, mb); }

namespace {

// Clamps on the stack and then calls the writer, so the four public wrappers differ just in pixel
// type and function.
template <class Px>
void StoreClampedBlocks(TZQImageData<Px>& view, const int16_t* blocks, int16_t bias,
                        void (*store)(TZQImageData<Px>&, const uint8_t*)) {
  uint8_t mb[384];
  ClampBlocksToBytes(mb, blocks, bias);
  store(view, mb);
}

}  // namespace

// A bias of 128 recentres samples that run around 0; samples already in 0..255 need 0.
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
