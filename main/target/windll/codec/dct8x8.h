#pragma once
// Fixed-point 8x8 DCT pair with JPEG normalisation, built from multiplier-free
// butterflies and one table of scale factors. Blocks are 64 int16 values in
// row-major order, transformed in place. All arithmetic wraps in 32 bits.
#include <cstdint>

namespace zqlib {

// One-dimensional passes: idct reads 8 consecutive inputs and writes outputs
// 8 apart; fdct reads inputs 8 apart and writes 8 consecutive outputs.
void idct8_pass(const int32_t* in, int32_t* out);
void fdct8_pass(const int32_t* in, int32_t* out);

// The scale factor of coefficient (u, v).
int32_t DctScale(int32_t u, int32_t v);

// Dispatching entries (the vector path on x86-64).
void Idct8x8(int16_t* block);
void fdct8x8(int16_t* block);

// Idct8x8 of a block whose coefficients outside the top left 2 x 2 are 0,
// with the same result.
void Idct8x8Corner2(int16_t* block);
// The same for the top left 4 x 4.
void Idct8x8Corner4(int16_t* block);
// Idct8x8 through the smallest of those that the block's zeros allow.
void Idct8x8Sparse(int16_t* block);

// The two implementations, for tests and benchmarks.
void Idct8x8Scalar(int16_t* block);
void Idct8x8Vector(int16_t* block);
void Fdct8x8Scalar(int16_t* block);
void Fdct8x8Vector(int16_t* block);

}  // namespace zqlib
