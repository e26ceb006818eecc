/*
 * Defines the single process-wide flag, which starts at zero.
 */
#include "duzudora/platform/rtl/debug_hook.h"

namespace duzudora {

std::atomic<uint8_t> DebugHook{0};

}  // namespace duzudora
