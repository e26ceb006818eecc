#include "main/target/windll/codec/legacy_output_writers.h"

#include <emmintrin.h>

#include <algorithm>

#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/image_convert.h"

namespace zqlib {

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
  const __m128i centred = _mm_sub_epi16(pixels16, _mm_setr_epi16(0, 128, 128, 0, 0, 128, 128, 0));
  const auto sum = [&centred](__m128i weights) {
    const __m128i pairs = _mm_madd_epi16(centred, weights);  // (y, cu) and (cv, spare) per pixel
    return _mm_srai_epi32(_mm_add_epi32(pairs, _mm_srli_epi64(pairs, 32)), 8);  // lanes 0 and 2
  };
  const __m128i b = sum(_mm_setr_epi16(256, 454, 0, 0, 256, 454, 0, 0));
  const __m128i g = sum(_mm_setr_epi16(256, -88, -183, 0, 256, -88, -183, 0));
  const __m128i r = sum(_mm_setr_epi16(256, 0, 359, 0, 256, 0, 359, 0));
  const __m128i bg = _mm_unpacklo_epi32(_mm_shuffle_epi32(b, _MM_SHUFFLE(3, 1, 2, 0)),
                                        _mm_shuffle_epi32(g, _MM_SHUFFLE(3, 1, 2, 0)));  // b0 g0 b1 g1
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
  const int32_t rows = std::min(view.dy, 16);
  const int32_t cols = std::min(view.dx, 16);
  for (int32_t r = 0; r < rows; ++r) {
    PxRGB* d = view.Row(r);
    const PxYUV* s = scratch + 16 * r;
    if (cols == 16) {
      RgbRow16(d, s);
    } else {
      for (int32_t c = 0; c < cols; ++c) YUVToRGB(s[c].y, s[c].u, s[c].v, d[c].b, d[c].g, d[c].r);
    }
  }
}

namespace {

// Luma of pixel (x, y) of a macroblock.
uint8_t MacroblockLuma(const uint8_t* mb, int32_t x, int32_t y) {
  return mb[64 * (2 * (y >= 8) + (x >= 8)) + 8 * (y & 7) + (x & 7)];
}

template <class Q>
void Store422(TZQImageData<Q>& view, const uint8_t* mb) {
  for (int32_t y = 0; y < 16; ++y) {
    Q* row = view.data + int64_t(y) * view.stride;
    for (int32_t k = 0; k < 8; ++k) {
      row[k].y0 = MacroblockLuma(mb, 2 * k, y);
      row[k].y1 = MacroblockLuma(mb, 2 * k + 1, y);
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
