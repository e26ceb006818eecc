// The stand-alone inverse DCT export: no floating-point guard, no barrier.
#include <cstdint>

#include "main/target/windll/codec/dct8x8.h"

extern "C" __attribute__((visibility("default"))) void idct8x8_mmx(int16_t* block) { zqlib::Idct8x8(block); }
