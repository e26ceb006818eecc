#pragma once
// The debugger side of the platform: presence of a debugger, the debug
// output (standard error here, capturable by tests) and the kernel's name of
// the calling thread.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace duzudora {

// True when a tracer (debugger) is attached to this process.
bool IsDebuggerPresent();

// Writes one text to the debug output: by default standard error, one line
// per call.
void OutputDebugString(std::string_view text);

using DebugOutputSink = std::function<void(std::string_view)>;
// Replaces the debug output (an empty sink: standard error); returns the
// previous sink. Safe while other threads write.
DebugOutputSink SetDebugOutputSink(DebugOutputSink sink);

// Writes all n bytes to a file descriptor, retrying short writes and
// interruptions; false on an error (errno set).
bool WriteAllToFd(int fd, const void* data, size_t n);

// Gives the calling thread's name to the kernel, which keeps 15 bytes (cut
// at a character boundary).
void SetKernelThreadName(std::string_view name);

}  // namespace duzudora
