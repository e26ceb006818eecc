#pragma once
// The floating-point guard of the exported functions: library arithmetic
// never traps, and the caller's exception masks come back unchanged.
namespace zqlib {

// Stores the current control word (Windows encoding) in `saved`, then masks
// all six floating-point exceptions. Returns the new word.
unsigned SaveFpuControlAndMask(unsigned& saved);
// Writes the exception-mask bits of `saved` back; rounding and precision stay
// as they are now. Returns the new word.
unsigned RestoreFpuControl(unsigned& saved);

}  // namespace zqlib
