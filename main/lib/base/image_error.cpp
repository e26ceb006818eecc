/*
 * Turns image failures into exceptions or log lines carrying the path and line the caller
 * supplies; a failed guard does not throw here.
 */
#include "main/lib/base/image_error.h"

#include "main/lib/base/logger.h"

namespace zqlib {

void ThrowImageException(const char* message, const char* function, const char* file, int line) {
  throw ConstructException(message, function, file, line);
}

void LogImageMessage(int level, const char* file, int line, const char* text) {
  // Passed through "%s" so that percent signs in the text are not read as formats.
  GetLogger()->Log(level, file, line, "%s", text);
}

void ReportImageGuard(const char* file, int line, const char* condition) {
  GetLogger()->Log(1, file, line, "EXCEPTION! %s:%d: %sshould be false!", file, line, condition);
  DebugBreakpoint();
}

}  // namespace zqlib
