#pragma once
// A check whose failure means a programming error inside the library. Unlike
// assert() it stays on in release builds: going on would hand out garbage.

namespace zqlib {

// Writes "<file>:<line>: Assertion `<condition>' failed." to standard error
// and aborts the process.
[[noreturn]] void FatalAssertFailed(const char* condition, const char* file, int line);

// Stops the process through FatalAssertFailed when `ok` is false.
inline void FatalAssert(bool ok, const char* condition, const char* file, int line) {
  if (!ok) FatalAssertFailed(condition, file, line);
}

}  // namespace zqlib
