#pragma once
// Debugger presence, as IsDebuggerPresent reports it.

namespace duzudora {

// True when a tracer (debugger) is attached to this process.
bool IsDebuggerPresent();

}  // namespace duzudora
