/*
 * Reports a failed check on standard error, flushes it and aborts, so control never returns to the
 * caller.
 */
#include "main/lib/base/utils/fatal_assert.h"

#include <cstdio>
#include <cstdlib>

namespace zqlib {

void FatalAssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: Assertion `%s' failed.\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace zqlib
