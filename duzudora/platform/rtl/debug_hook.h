#pragma once
// The runtime's debug-hook flag: non-zero when the process runs under the
// development environment's debugger. Never set by the program itself;
// tests may set it.
#include <atomic>
#include <cstdint>

namespace duzudora {

extern std::atomic<uint8_t> DebugHook;

}  // namespace duzudora
