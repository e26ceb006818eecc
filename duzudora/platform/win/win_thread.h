#pragma once
// Thread-level Win32 calls: sleeping, yielding, ids and the last-error slot.
#include <cstdint>

namespace duzudora {

void Sleep(uint32_t milliseconds);
// Gives the rest of the time slice to another ready thread; true when one ran.
bool SwitchToThread();
// The kernel's id of the calling thread.
uint32_t GetCurrentThreadId();
uint32_t GetCurrentProcessId();

// The calling thread's last error, as Win32 keeps it.
uint32_t GetLastError();
void SetLastError(uint32_t code);
// Maps an errno value to the nearest Win32 error code.
uint32_t Win32ErrorFromErrno(int err);

}  // namespace duzudora
