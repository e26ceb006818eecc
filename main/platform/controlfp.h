#pragma once
// Stand-in for the C runtime's _controlfp, limited to the exception-mask
// field. The word uses the Windows encoding (a set bit masks the exception);
// it is read from MXCSR and written to MXCSR bits 7-12 and the x87 control
// word bits 0-5, so SSE and x87 arithmetic agree.
#include <cstdint>

namespace zqlib {

constexpr uint32_t EM_INEXACT = 0x00000001;
constexpr uint32_t EM_UNDERFLOW = 0x00000002;
constexpr uint32_t EM_OVERFLOW = 0x00000004;
constexpr uint32_t EM_ZERODIVIDE = 0x00000008;
constexpr uint32_t EM_INVALID = 0x00000010;
constexpr uint32_t EM_DENORMAL = 0x00080000;
constexpr uint32_t MCW_EM = 0x0008001F;

// Sets the bits of `mask` (within MCW_EM) to those of `value` and returns
// the resulting word. A zero mask only reads.
uint32_t ControlFp(uint32_t value, uint32_t mask);

}  // namespace zqlib
