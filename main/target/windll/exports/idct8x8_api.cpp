// The stand-alone inverse DCT export: no floating-point guard, no barrier.
#include "main/target/windll/codec/dct8x8.h"
#include "zqlib.h"

extern "C" void idct8x8_mmx(int16_t block[64]) { zqlib::Idct8x8(block); }
