#pragma once
// The inverse 8x8 DCT on the best vector target of the machine, bit for bit
// the scalar form. False where no such target runs (the caller falls back).
#include <cstdint>

namespace zqlib::dctvec {

bool Idct8x8(int16_t* block);

}  // namespace zqlib::dctvec
