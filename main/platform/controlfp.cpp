#include "main/platform/controlfp.h"

#include <xmmintrin.h>

namespace zqlib {

namespace {

// Windows mask bit -> bit index within the MXCSR mask field (from bit 7) and
// the x87 control word (from bit 0); both hardware fields share one order.
struct MaskBit {
  uint32_t windows;
  unsigned index;
};
constexpr MaskBit kMaskBits[] = {
    {EM_INVALID, 0},  {EM_DENORMAL, 1},  {EM_ZERODIVIDE, 2},
    {EM_OVERFLOW, 3}, {EM_UNDERFLOW, 4}, {EM_INEXACT, 5},
};
constexpr unsigned kMxcsrMaskShift = 7;
constexpr uint32_t kHardwareMasks = 0x3F;

uint32_t ToWindows(uint32_t hardware) {
  uint32_t word = 0;
  for (const MaskBit& bit : kMaskBits) {
    if (hardware & (1u << bit.index)) word |= bit.windows;
  }
  return word;
}

uint32_t ToHardware(uint32_t word) {
  uint32_t hardware = 0;
  for (const MaskBit& bit : kMaskBits) {
    if (word & bit.windows) hardware |= 1u << bit.index;
  }
  return hardware;
}

uint16_t ReadX87Control() {
  uint16_t control;
  asm volatile("fnstcw %0" : "=m"(control));
  return control;
}

uint16_t ReadX87Status() {
  uint16_t status;
  asm volatile("fnstsw %0" : "=m"(status));
  return status;
}

void WriteX87Control(uint16_t control) { asm volatile("fldcw %0" : : "m"(control)); }

}  // namespace

uint32_t ControlFp(uint32_t value, uint32_t mask) {
  mask &= MCW_EM;
  const uint32_t mxcsr = _mm_getcsr();
  const uint32_t current = ToWindows((mxcsr >> kMxcsrMaskShift) & kHardwareMasks);
  if (mask == 0) return current;

  const uint32_t word = (current & ~mask) | (value & mask);
  const uint32_t hardware = ToHardware(word);
  _mm_setcsr((mxcsr & ~(kHardwareMasks << kMxcsrMaskShift)) | (hardware << kMxcsrMaskShift));

  const uint16_t x87 = ReadX87Control();
  // An x87 exception flag raised while masked would trap at the caller's
  // next x87 instruction once unmasked: clear such pending flags first.
  if (ReadX87Status() & ~hardware & kHardwareMasks) asm volatile("fnclex");
  WriteX87Control(static_cast<uint16_t>((x87 & ~kHardwareMasks) | hardware));
  return word;
}

}  // namespace zqlib
