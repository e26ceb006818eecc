#pragma once
// Output side of the legacy block codec: puts one decoded 4:2:0 macroblock
// (384 bytes: Y TL, TR, BL, BR, then U, V) at a destination view's data pointer.
#include <cstdint>

#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

// out[i] = clamp(in[i] + bias) with the sum formed in 16 bits.
void ClampBlocksToBytes(uint8_t* out, const int16_t* in, int16_t bias);

void StoreMacroblockYUV(TZQImageData<PxYUV>& view, const uint8_t* macroblock);
// Converts each pixel of the view's dy x dx (16 x 16 at most), no smoothing.
void StoreMacroblockRGB(TZQImageData<PxRGB>& view, const uint8_t* macroblock);
void StoreMacroblockUYVY(TZQImageData<PxUYVY>& view, const uint8_t* macroblock);
void StoreMacroblockYUYV(TZQImageData<PxYUYV>& view, const uint8_t* macroblock);

// ClampBlocksToBytes into a local macroblock, then the writer of the kind.
void StoreBlocksRGB(TZQImageData<PxRGB>& view, const int16_t* blocks, int16_t bias);
void StoreBlocksYUV(TZQImageData<PxYUV>& view, const int16_t* blocks, int16_t bias);
void StoreBlocksUYVY(TZQImageData<PxUYVY>& view, const int16_t* blocks, int16_t bias);
void StoreBlocksYUYV(TZQImageData<PxYUYV>& view, const int16_t* blocks, int16_t bias);

}  // namespace zqlib
