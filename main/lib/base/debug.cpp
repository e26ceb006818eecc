/*
 * Logs when a DebugContext is built and again when it is destroyed, so the name must stay valid
 * until then.
 */
#include "main/lib/base/debug.h"

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {
constexpr const char* kSource = "main/lib/base/debug.cpp";
}

DebugContext::DebugContext(const char* name) : name_(name) {
  GetLogger()->Log(kLogWarning, kSource, 64, "ctx enter: %s", name_);
}

DebugContext::~DebugContext() { GetLogger()->Log(kLogWarning, kSource, 67, "ctx exit: %s", name_); }

}  // namespace zqlib
