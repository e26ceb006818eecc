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

// Masks all floating-point exceptions for its scope and then writes the
// caller's masks back, on every way out.
class CFpuGuard {
 public:
  CFpuGuard() { SaveFpuControlAndMask(saved_); }
  ~CFpuGuard() { RestoreFpuControl(saved_); }
  CFpuGuard(const CFpuGuard&) = delete;
  CFpuGuard& operator=(const CFpuGuard&) = delete;

 private:
  unsigned saved_ = 0;
};

}  // namespace zqlib
