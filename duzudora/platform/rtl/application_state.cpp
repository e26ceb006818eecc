/*
 * Holds one atomic flag; a thread that loads true also sees what was written before the store.
 */
#include "duzudora/platform/rtl/application_state.h"

#include <atomic>

namespace duzudora {

namespace {
std::atomic<bool> g_terminated{false};
}

bool ApplicationTerminated() { return g_terminated.load(std::memory_order_acquire); }

void SetApplicationTerminated(bool value) { g_terminated.store(value, std::memory_order_release); }

}  // namespace duzudora
