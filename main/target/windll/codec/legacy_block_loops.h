#pragma once
// The block loop of the legacy block codec: turns a run of macroblocks of
// layer values (4:2:0, six blocks each: Y TL, TR, BL, BR, Cb, Cr) into pixels
// at one of four scales. Decoding 4 layers gives 16x16 pixels per macroblock,
// 3 layers 8x8, 2 layers 4x4 and 1 layer 2x2; reduced scales run the full
// inverse transform on the sparse block, then average boxes of its output.
#include <cstdint>

#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

enum class DequantPath { kVector, kScalar };

// coefficient = low 16 bits of (value * table[p] + 32) >> 6, at all 64
// positions in place.
void DequantizeBlock(int16_t* block, const int16_t* table);
void DequantizeBlockScalar(int16_t* block, const int16_t* table);

// Fill one block from the first 2, 3 or 4 layers (1, 3, 12, 48 values each)
// in scan order, zero the rest and dequantise it; each value pointer moves
// past what it gave.
void LoadBlockLayers4(int16_t* block, const int16_t* (&values)[4], const int16_t* table,
                      DequantPath path = DequantPath::kVector);
void LoadBlockLayers3(int16_t* block, const int16_t* (&values)[3], const int16_t* table,
                      DequantPath path = DequantPath::kVector);
void LoadBlockLayers2(int16_t* block, const int16_t* (&values)[2], const int16_t* table,
                      DequantPath path = DequantPath::kVector);

// Box means of f x f squares of a transformed block, each
// clamp(trunc((sum + f*f/2) / (f*f)) + bias), written (8/f) x (8/f) with
// rows tileStride bytes apart. f is 1, 2, 4 or 8.
void DownscaleBlock(uint8_t* tile, int32_t tileStride, const int16_t* block, int32_t f, int16_t bias);
// The 8x8 luma tile of four transformed luma blocks, in raster order.
void DownscaleLumaBlocks2x2(uint8_t* tile8x8, const int16_t* blocks, int16_t bias);
// A 4x4 tile with rows 8 bytes apart.
void DownscaleBlock2x2(uint8_t* tile, const int16_t* block, int16_t bias);

// Writes a width x width tile of Y, Cb and Cr samples (rows 8 bytes apart) at
// the view's data pointer: RGB as B, G, R, 0; YUV keeps each fourth byte;
// UYVY and YUYV average each horizontal chroma pair.
template <class P>
void StoreReducedTile(TZQImageData<P>& view, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                      int32_t width);

// Decodes count macroblocks from the given layers (values of layers above
// `layers` may be null) left to right, moving the view one tile right after
// each. scratch holds 384 int16. Values, tables and room are the caller's to
// ensure; a count of 0 or less does nothing.
template <class P>
void DecodeMacroblockRow(TZQImageData<P>& view, int32_t layers, const int16_t* dc, const int16_t* layer2,
                         const int16_t* layer3, const int16_t* layer4, int32_t count,
                         const int16_t* lumaTable, const int16_t* chromaTable, int16_t* scratch,
                         DequantPath path = DequantPath::kVector);

}  // namespace zqlib
