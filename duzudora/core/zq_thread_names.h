#pragma once
// The calling thread's name, as the log lines and the debugger see it.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace duzudora {

// ---- thread names --------------------------------------------------------

enum class TZQThreadNameFlag : uint8_t {
  tnDontDebugPrintName,
  tnDontSendNameToDebugger,
  tnForceSendNameToDebugger
};

class TZQThreadNameFlags {
 public:
  TZQThreadNameFlags() = default;
  TZQThreadNameFlags(std::initializer_list<TZQThreadNameFlag> aFlags) {
    for (auto f : aFlags) FBits |= static_cast<uint8_t>(1u << static_cast<unsigned>(f));
  }
  bool Contains(TZQThreadNameFlag f) const { return FBits & (1u << static_cast<unsigned>(f)); }
  TZQThreadNameFlags With(TZQThreadNameFlag f) const {
    TZQThreadNameFlags r = *this;
    r.FBits |= static_cast<uint8_t>(1u << static_cast<unsigned>(f));
    return r;
  }

 private:
  uint8_t FBits = 0;
};

inline constexpr size_t kMaxThreadNameLength = 255;  // UTF-16 units

// Keeps the first 255 UTF-16 units of the name for the calling thread; logs
// "New thread started" unless told not to; tells the debugger (the kernel's
// thread name) when one is attached or when forced.
void SetCurrentThreadName(const std::string& aName, TZQThreadNameFlags aFlags = {});
// The calling thread's name, or its id in decimal when it has none.
std::string GetCurrentThreadName();

}  // namespace duzudora
