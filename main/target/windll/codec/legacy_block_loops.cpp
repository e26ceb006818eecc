/*
 * Turns layers of coefficient values into pixels, one row of macroblocks at a time. For each
 * macroblock, six blocks are gathered from the layer arrays, dequantised and inverse transformed
 * in a scratch buffer. At full scale they go straight to the image; at the middle scales they are
 * box-averaged into planar strips that are stored row by row. The smallest scale skips the
 * transform and works each mean out from the DC value. The layer pointers and the view both move
 * forward as blocks are used, so macroblocks have to be processed strictly left to right.
 */
#include "main/target/windll/codec/legacy_block_loops.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "main/lib/base/exception.h"

#include "main/target/windll/codec/dct8x8.h"
#include "main/target/windll/codec/legacy_value_coders.h"
#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/convert_vector.h"
#include "main/target/windll/image_convert/legacy_output_writers.h"

namespace zqlib {

namespace {

// Dequantises rows [0, rows) of the block.
void DequantizeRows(int16_t* block, const int16_t* table, int rows) {
  // Adding 32 before the shift by 6 rounds to the nearest 64th: a value of 5 with a table entry of
  // 20 gives (100 + 32) >> 6 = 2. The low and high product halves are interleaved below into full
  // 32-bit products, so nothing is lost before the shift.
  const __m128i round = _mm_set1_epi32(32);
  for (int i = 0; i < 8 * rows; i += 8) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i));
    const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table + i));
    const __m128i lo = _mm_mullo_epi16(v, t);
    const __m128i hi = _mm_mulhi_epi16(v, t);
    __m128i p0 = _mm_srai_epi32(_mm_add_epi32(_mm_unpacklo_epi16(lo, hi), round), 6);
    __m128i p1 = _mm_srai_epi32(_mm_add_epi32(_mm_unpackhi_epi16(lo, hi), round), 6);
    // Keep the low halves: sign-extend them so the saturating pack is exact.
    p0 = _mm_srai_epi32(_mm_slli_epi32(p0, 16), 16);
    p1 = _mm_srai_epi32(_mm_slli_epi32(p1, 16), 16);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_packs_epi32(p0, p1));
  }
}

}  // namespace

void DequantizeBlock(int16_t* block, const int16_t* table) { DequantizeRows(block, table, 8); }

// Must agree bit for bit with the vector version, including the wrap to the low 16 bits when a
// product is too large. The shift rounds down for negative values: -5 * 20 + 32 = -68, and -68 >>
// 6 is -2.
void DequantizeBlockScalar(int16_t* block, const int16_t* table) {
  for (int p = 0; p < 64; ++p) {
    const int32_t product = int32_t(block[p]) * table[p] + 32;
    block[p] = int16_t(uint16_t(uint32_t(product >> 6)));
  }
}

namespace {

// Layer i covers scan positions kLayerEnd[i] up to, but not including, kLayerEnd[i + 1], which
// gives 1, 3, 12 and 48 values per block.
constexpr int kLayerEnd[5] = {0, 1, 4, 16, 64};

void ZeroBlock(int16_t* block) {
  for (int i = 0; i < 64; i += 8)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + i), _mm_setzero_si128());
}

// True when the n (12 or 48) values are all 0.
bool AllZero(const int16_t* v, int n) {
  // Starting with the last four values covers the tail that the loop of eight misses: for n = 12
  // the loop reads 0..7 and this load reads 8..11. For n = 48 the loop reads everything and this
  // load only repeats the end.
  __m128i any = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + n - 4));
  for (int i = 0; i + 8 <= n; i += 8)
    any = _mm_or_si128(any, _mm_loadu_si128(reinterpret_cast<const __m128i*>(v + i)));
  return _mm_movemask_epi8(_mm_cmpeq_epi8(any, _mm_setzero_si128())) == 0xFFFF;
}

// Layers is a template parameter so that the loop bounds are fixed per scale. The pointers in
// values are shared by successive blocks: block k takes its values right behind those of block k -
// 1.
template <int Layers>
void LoadLayers(int16_t* block, const int16_t** values, const int16_t* table, DequantPath path) {
  // Has to come first, because scratch blocks are reused and hold the output of the previous
  // transform, and because empty layers are skipped without writing their zeros.
  ZeroBlock(block);
  int filled = 1;  // the layers up to the last one with a value
  for (int layer = 0; layer < Layers; ++layer) {
    const int16_t* v = values[layer];
    const int n = kLayerEnd[layer + 1] - kLayerEnd[layer];
    // The pointer moves before the zero test, so a skipped layer still uses up its 12 or 48 values
    // and the next block starts at the right place.
    values[layer] = v + n;
    // Fine layers are mostly empty: their zeros are in place already.
    if (layer >= 2 && AllZero(v, n)) continue;
    for (int s = kLayerEnd[layer]; s < kLayerEnd[layer + 1]; ++s) block[LayerScanOrder[size_t(s)]] = *v++;
    filled = layer + 1;
  }
  // The row count is 1 << (filled - 1): with layers up to the third filled it is 4 rows, with all
  // four it is 8. This relies on the scan order placing the first 4 and 16 positions inside the
  // top left 2x2 and 4x4 squares. The scalar path does all 64 positions and gets the same result.
  if (path == DequantPath::kVector) {
    // Rows past the filled square stay zero: (0 * t + 32) >> 6 is 0.
    DequantizeRows(block, table, 1 << (filled - 1));
  } else {
    DequantizeBlockScalar(block, table);
  }
}

// One overload per pixel type lets DecodeMacroblockRow pick the writer at compile time. The 128
// passed here is the same offset that the reduced scales pass as bias.
void StoreBlocks(TZQImageData<PxRGB>& v, const int16_t* b) { StoreBlocksRGB(v, b, 128); }
void StoreBlocks(TZQImageData<PxYUV>& v, const int16_t* b) { StoreBlocksYUV(v, b, 128); }
void StoreBlocks(TZQImageData<PxUYVY>& v, const int16_t* b) { StoreBlocksUYVY(v, b, 128); }
void StoreBlocks(TZQImageData<PxYUYV>& v, const int16_t* b) { StoreBlocksYUYV(v, b, 128); }

// Elements of these two formats hold two pixels, so the view's data pointer moves by half the
// pixel width.
template <class P>
constexpr bool kTwoPixelsPerElement = std::is_same_v<P, PxUYVY> || std::is_same_v<P, PxYUYV>;

}  // namespace

void LoadBlockLayers4(int16_t* block, const int16_t* (&values)[4], const int16_t* table, DequantPath path) {
  LoadLayers<4>(block, values, table, path);
}
void LoadBlockLayers3(int16_t* block, const int16_t* (&values)[3], const int16_t* table, DequantPath path) {
  LoadLayers<3>(block, values, table, path);
}
void LoadBlockLayers2(int16_t* block, const int16_t* (&values)[2], const int16_t* table, DequantPath path) {
  LoadLayers<2>(block, values, table, path);
}

namespace {

// With 1, 2 and 4 specialised below, this general form serves f = 8, where n is 1 and area 64. A
// sum of -100 gives (-100 + 32) / 64 = -1, and with a bias of 128 the mean is 127; a right shift
// in place of the division would give 126.
template <int32_t f>
void BoxMeans(uint8_t* tile, int32_t tileStride, const int16_t* block, int16_t bias) {
  constexpr int32_t n = 8 / f;
  constexpr int32_t area = f * f;
  for (int32_t by = 0; by < n; ++by) {
    int32_t sums[n] = {};
    for (int32_t y = 0; y < f; ++y) {
      const int16_t* row = block + 8 * (by * f + y);
      for (int32_t x = 0; x < 8; ++x) sums[x / f] += row[x];
    }
    // Division truncates toward zero, also for negative sums.
    for (int32_t bx = 0; bx < n; ++bx)
      tile[by * tileStride + bx] = Clamp255((sums[bx] + area / 2) / area + bias);
  }
}

// The same means with vectors for the boxes the reduced scales use most.
// Sums are 32-bit; (x + (x < 0 ? area - 1 : 0)) >> log2(area) divides
// toward zero, and the saturating packs clamp as Clamp255 does.
__m128i RowPairSums(const int16_t* row) {
  // Multiplying by one and adding neighbours yields four 32-bit sums, of columns 0+1, 2+3, 4+5 and
  // 6+7, so full-range 16-bit samples cannot overflow.
  const __m128i ones = _mm_set1_epi16(1);
  return _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row)), ones);
}

template <int32_t shift>
__m128i MeansOfSums(__m128i sums, int16_t bias) {
  // The mask adds area - 1 to negative lanes only, which turns the rounding down of the shift into
  // truncation. With shift 2 and a sum of -7, x is -5; -5 + 3 = -2, and -2 >> 2 is -1, the same as
  // -5 / 4. Without the correction the result would be -2.
  constexpr int32_t area = 1 << shift;
  const __m128i x = _mm_add_epi32(sums, _mm_set1_epi32(area / 2));
  const __m128i q =
      _mm_srai_epi32(_mm_add_epi32(x, _mm_and_si128(_mm_srai_epi32(x, 31), _mm_set1_epi32(area - 1))), shift);
  return _mm_add_epi32(q, _mm_set1_epi32(bias));
}

template <>
void BoxMeans<1>(uint8_t* tile, int32_t tileStride, const int16_t* block, int16_t bias) {
  // A box of one sample is its own mean, so only bias and clamp are left. The saturating add
  // cannot change the outcome, as sums beyond the 16-bit range pack to 0 or 255 anyway.
  const __m128i b = _mm_set1_epi16(bias);
  for (int32_t y = 0; y < 8; ++y) {
    const __m128i v = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y)), b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(tile + y * tileStride), _mm_packus_epi16(v, v));
  }
}

template <>
void BoxMeans<2>(uint8_t* tile, int32_t tileStride, const int16_t* block, int16_t bias) {
  for (int32_t by = 0; by < 4; ++by) {
    const __m128i sums = _mm_add_epi32(RowPairSums(block + 16 * by), RowPairSums(block + 16 * by + 8));
    const __m128i words = _mm_packs_epi32(MeansOfSums<2>(sums, bias), _mm_setzero_si128());
    // Only four bytes are written per row. Neighbouring tiles share the same rows in the run
    // buffers, so a wider store would spill into the next tile.
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(tile + by * tileStride, &bytes, 4);
  }
}

template <>
void BoxMeans<4>(uint8_t* tile, int32_t tileStride, const int16_t* block, int16_t bias) {
  for (int32_t by = 0; by < 2; ++by) {
    const int16_t* rows = block + 32 * by;
    __m128i sums = _mm_add_epi32(_mm_add_epi32(RowPairSums(rows), RowPairSums(rows + 8)),
                                 _mm_add_epi32(RowPairSums(rows + 16), RowPairSums(rows + 24)));
    // Swapping the lanes within each half and adding leaves the sum of columns 0..3 in lane 0 and
    // of columns 4..7 in lane 2; lanes 1 and 3 repeat them, which is why only means[0] and
    // means[2] are used below.
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, _MM_SHUFFLE(2, 3, 0, 1)));  // lanes 0 and 2
    alignas(16) int32_t means[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(means), MeansOfSums<4>(sums, bias));
    tile[by * tileStride] = Clamp255(means[0]);
    tile[by * tileStride + 1] = Clamp255(means[2]);
  }
}

}  // namespace

// The switch sends the four factors in use to the compiled versions. The loop after it applies the
// same formula to a factor known only at run time; with f = 3, n would be 2 and the last two rows
// and columns would not be read.
void DownscaleBlock(uint8_t* tile, int32_t tileStride, const int16_t* block, int32_t f, int16_t bias) {
  switch (f) {
    case 1:
      return BoxMeans<1>(tile, tileStride, block, bias);
    case 2:
      return BoxMeans<2>(tile, tileStride, block, bias);
    case 4:
      return BoxMeans<4>(tile, tileStride, block, bias);
    case 8:
      return BoxMeans<8>(tile, tileStride, block, bias);
    default:
      break;
  }
  const int32_t n = 8 / f;
  const int32_t area = f * f;
  for (int32_t by = 0; by < n; ++by) {
    for (int32_t bx = 0; bx < n; ++bx) {
      int32_t sum = 0;
      for (int32_t y = 0; y < f; ++y)
        for (int32_t x = 0; x < f; ++x) sum += block[8 * (by * f + y) + bx * f + x];
      // Division truncates toward zero, also for negative sums.
      tile[by * tileStride + bx] = Clamp255((sum + area / 2) / area + bias);
    }
  }
}

void DownscaleLumaBlocks2x2(uint8_t* tile8x8, const int16_t* blocks, int16_t bias) {
  // Bit 1 of k picks the lower half, 4 rows of 8 bytes down, and bit 0 the right half, 4 bytes
  // along: k = 3 starts at byte 36.
  for (int k = 0; k < 4; ++k)
    DownscaleBlock(tile8x8 + (k >> 1) * 32 + (k & 1) * 4, 8, blocks + 64 * k, 2, bias);
}

void DownscaleBlock2x2(uint8_t* tile, const int16_t* block, int16_t bias) {
  DownscaleBlock(tile, 8, block, 2, bias);
}

// Works on elements from the view's current position and does not move the view; the caller does
// that. For the two 4:2:2 formats width counts pixels, so width / 2 elements are written per row
// and width has to be even.
template <class P>
void StoreReducedTile(TZQImageData<P>& view, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                      int32_t width) {
  for (int32_t r = 0; r < width; ++r) {
    P* row = view.Row(r);
    const uint8_t* ys = y + 8 * r;
    const uint8_t* us = cb + 8 * r;
    const uint8_t* vs = cr + 8 * r;
    if constexpr (std::is_same_v<P, PxRGB>) {
      for (int32_t c = 0; c < width; ++c) {
        YUVToRGB(ys[c], us[c], vs[c], row[c].b, row[c].g, row[c].r);
        row[c].spare = 0;
      }
    } else if constexpr (std::is_same_v<P, PxYUV>) {
      for (int32_t c = 0; c < width; ++c) {
        row[c].y = ys[c];
        row[c].u = us[c];
        row[c].v = vs[c];
      }
    } else {
      for (int32_t k = 0; k < width / 2; ++k) {
        row[k].y0 = ys[2 * k];
        row[k].y1 = ys[2 * k + 1];
        row[k].u = uint8_t(PairAverage(us[2 * k], us[2 * k + 1]));
        row[k].v = uint8_t(PairAverage(vs[2 * k], vs[2 * k + 1]));
      }
    }
  }
}

namespace {

// Reduced tiles are gathered this many macroblocks wide, then stored row by
// row through the vector row steps.
constexpr int32_t kTileRun = 32;
// Fits the widest reduced tile, 8 pixels per macroblock, so a full run of 32 needs 256 bytes per
// plane row. Narrower tiles use only the front of each row.
constexpr int32_t kRunStride = 8 * kTileRun;

// `rows` rows of n pixels of Y, Cb and Cr planes (kRunStride bytes apart), as
// StoreReducedTile writes them.
template <class P>
void StoreReducedRows(const TZQImageData<P>& view, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                      int32_t rows, int32_t n) {
  for (int32_t r = 0; r < rows; ++r) {
    P* row = view.Row(r);
    const uint8_t* ys = y + kRunStride * r;
    const uint8_t* us = cb + kRunStride * r;
    const uint8_t* vs = cr + kRunStride * r;
    auto* out = reinterpret_cast<uint8_t*>(row);
    if constexpr (std::is_same_v<P, PxRGB>) {
      // A nonzero result from the vector row step means the row is done, and the scalar loop is
      // skipped. On zero the scalar loop writes the whole row from column 0. The same pattern
      // holds for the other two branches.
      if (vec::YuvPlanesToRgbRow(ys, us, vs, out, n) != 0) continue;
      for (int32_t c = 0; c < n; ++c) {
        YUVToRGB(ys[c], us[c], vs[c], row[c].b, row[c].g, row[c].r);
        row[c].spare = 0;
      }
    } else if constexpr (std::is_same_v<P, PxYUV>) {
      if (vec::YccPlanesToYuvRow(ys, us, vs, out, n) != 0) continue;
      for (int32_t c = 0; c < n; ++c) {
        row[c].y = ys[c];
        row[c].u = us[c];
        row[c].v = vs[c];
      }
    } else {
      if (vec::YccPlanesTo422Row(ys, us, vs, out, n / 2, std::is_same_v<P, PxUYVY>) != 0) continue;
      for (int32_t k = 0; k < n / 2; ++k) {
        row[k].y0 = ys[2 * k];
        row[k].y1 = ys[2 * k + 1];
        row[k].u = uint8_t(PairAverage(us[2 * k], us[2 * k + 1]));
        row[k].v = uint8_t(PairAverage(vs[2 * k], vs[2 * k + 1]));
      }
    }
  }
}

// A block of the DC value alone transforms to one flat value, (dc + 4) >> 3
// (the 4096 rounding term over the 2^13 scale), so every box mean of it is
// trunc(v + 1/2): v, or v + 1 below zero.
uint8_t DcOnlyMean(int16_t value, int16_t tableEntry, int16_t bias) {
  // The same dequantisation as in DequantizeBlockScalar, for one position. A value of -10 with
  // entry 64 gives dc = -10, v = -6 >> 3 = -1, corrected to 0, so the sample equals the bias.
  const int16_t dc = int16_t(uint16_t(uint32_t((int32_t(value) * tableEntry + 32) >> 6)));
  const int32_t v = (int32_t(dc) + 4) >> 3;
  return Clamp255(v + (v < 0 ? 1 : 0) + bias);
}

// The eighth scale: four luma means and one mean per chroma block.
template <class P>
void DecodeDcOnlyRow(TZQImageData<P>& view, const int16_t* dc, int32_t count, const int16_t* lumaTable,
                     const int16_t* chromaTable) {
  // A tile is two pixels wide here: one element for the two-pixel formats, two for the others.
  constexpr int32_t elements = kTwoPixelsPerElement<P> ? 1 : 2;
  for (int32_t m = 0; m < count; ++m, dc += 6) {
    // Only the 2x2 corner of each array is filled. Indices 8 and 9 are the second row, since
    // StoreReducedTile expects rows 8 bytes apart. The single chroma mean is copied to all four
    // places, so averaging chroma pairs changes nothing.
    uint8_t y[16], cb[16], cr[16];
    y[0] = DcOnlyMean(dc[0], lumaTable[0], 128);
    y[1] = DcOnlyMean(dc[1], lumaTable[0], 128);
    y[8] = DcOnlyMean(dc[2], lumaTable[0], 128);
    y[9] = DcOnlyMean(dc[3], lumaTable[0], 128);
    cb[0] = cb[1] = cb[8] = cb[9] = DcOnlyMean(dc[4], chromaTable[0], 128);
    cr[0] = cr[1] = cr[8] = cr[9] = DcOnlyMean(dc[5], chromaTable[0], 128);
    StoreReducedTile(view, y, cb, cr, 2);
    view.data += elements;
    view.originX += elements;
  }
}

}  // namespace

template <class P>
void DecodeMacroblockRow(TZQImageData<P>& view, int32_t layers, const int16_t* dc, const int16_t* layer2,
                         const int16_t* layer3, const int16_t* layer4, int32_t count,
                         const int16_t* lumaTable, const int16_t* chromaTable, int16_t* scratch,
                         DequantPath path) {
  if (layers < 1 || layers > 4) {
    throw ConstructException("Invalid layer count", "DecodeMacroblockRow",
                             "main/target/windll/codec/legacy_block_loops", __LINE__);
  }
  // The dequantisation path is not passed on, because both paths give the same numbers. The layer2
  // to layer4 pointers are not touched here and may be null.
  if (layers == 1) return DecodeDcOnlyRow(view, dc, count, lumaTable, chromaTable);
  const int16_t* values[4] = {dc, layer2, layer3, layer4};
  const int32_t width = 2 << (layers - 1);  // 16, 8, 4 or 2
  const int32_t elements = kTwoPixelsPerElement<P> ? width / 2 : width;
  // Loads and transforms the six blocks of the next macroblock into scratch. It captures values by
  // reference, so each call continues where the last one stopped; it has to run exactly once per
  // macroblock. Blocks 0..3 use the luma table, 4 and 5 the chroma table.
  auto transformBlocks = [&] {
    for (int k = 0; k < 6; ++k) {
      int16_t* block = scratch + 64 * k;
      const int16_t* table = k < 4 ? lumaTable : chromaTable;
      switch (layers) {
        case 4:
          LoadLayers<4>(block, values, table, path);
          break;
        case 3:
          LoadLayers<3>(block, values, table, path);
          break;
        default:
          LoadLayers<2>(block, values, table, path);
          break;
      }
      // Most blocks have nothing beyond a small corner.
      if (layers == 2) {
        // With two layers only the first four scan positions can be nonzero, so the transform made
        // for a 2x2 corner is enough.
        Idct8x8Corner2(block);
      } else {
        Idct8x8Sparse(block);
      }
    }
  };
  if (layers == 4) {
    for (int32_t m = 0; m < count; ++m) {
      transformBlocks();
      StoreBlocks(view, scratch);
      view.data += elements;
      view.originX += elements;
    }
    return;
  }
  // Reduced scales: the tiles of a run of macroblocks side by side, then
  // their rows at once.
  uint8_t y[8 * kRunStride], cb[8 * kRunStride], cr[8 * kRunStride];
  // Luma boxes are twice as wide as chroma boxes, because four luma blocks cover the area of one
  // chroma block. At three layers width is 8, with luma boxes of 2 and chroma boxes of 1; at two
  // layers width is 4, with boxes of 4 and 2.
  const int32_t lumaBox = 16 / width;
  const int32_t half = width / 2;
  for (int32_t first = 0; first < count; first += kTileRun) {
    const int32_t run = std::min(kTileRun, count - first);
    // The view moves along with every macroblock of the run, so its starting position is kept for
    // StoreReducedRows, which writes the whole strip afterwards.
    const TZQImageData<P> start = view;
    for (int32_t m = 0; m < run; ++m) {
      transformBlocks();
      const int32_t x = m * width;
      for (int k = 0; k < 4; ++k)
        DownscaleBlock(y + (k >> 1) * half * kRunStride + x + (k & 1) * half, kRunStride, scratch + 64 * k,
                       lumaBox, 128);
      DownscaleBlock(cb + x, kRunStride, scratch + 256, lumaBox / 2, 128);
      DownscaleBlock(cr + x, kRunStride, scratch + 320, lumaBox / 2, 128);
      view.data += elements;
      view.originX += elements;
    }
    // The last run can be shorter than kTileRun, so the row length comes from run: 5 macroblocks
    // of width 4 store 20 pixels.
    StoreReducedRows(start, y, cb, cr, width, run * width);
  }
}

// The template bodies live in this source file, so other sources can link only against the pixel
// types instantiated here. A new pixel type needs a line below as well as a StoreBlocks overload.
#define ZQ_BLOCK_LOOPS(P)                                                                             \
  template void StoreReducedTile<P>(TZQImageData<P>&, const uint8_t*, const uint8_t*, const uint8_t*, \
                                    int32_t);                                                         \
  template void DecodeMacroblockRow<P>(TZQImageData<P>&, int32_t, const int16_t*, const int16_t*,     \
                                       const int16_t*, const int16_t*, int32_t, const int16_t*,       \
                                       const int16_t*, int16_t*, DequantPath);
ZQ_BLOCK_LOOPS(PxRGB)
ZQ_BLOCK_LOOPS(PxYUV)
ZQ_BLOCK_LOOPS(PxUYVY)
ZQ_BLOCK_LOOPS(PxYUYV)
#undef ZQ_BLOCK_LOOPS

}  // namespace zqlib
