// The calling thread's name: kept per thread, logged and told to the debugger.
#include "duzudora/core/zq_thread_names.h"

#include <string>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_debug.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

// The calling thread's name: the UTF-16 units kept, and their UTF-8 form
// that the lines use.
struct ThreadName {
  std::u16string units;
  std::string text;
};
thread_local ThreadName t_name;

}  // namespace

// ---- thread names ----------------------------------------------------------------

void SetCurrentThreadName(const std::string& aName, TZQThreadNameFlags aFlags) {
  std::u16string units = Utf8ToUtf16(aName);
  if (units.size() > kMaxThreadNameLength) {
    units.resize(kMaxThreadNameLength);
    // A pair cut in half would not survive the UTF-8 form.
    if (units.back() >= 0xD800 && units.back() <= 0xDBFF) units.pop_back();
  }
  t_name.text = Utf16ToUtf8(units);
  t_name.units = std::move(units);
  if (!aFlags.Contains(TZQThreadNameFlag::tnDontDebugPrintName)) LogDebugMessage("New thread started");
  if (aFlags.Contains(TZQThreadNameFlag::tnForceSendNameToDebugger) ||
      (!aFlags.Contains(TZQThreadNameFlag::tnDontSendNameToDebugger) && IsDebuggerPresent()))
    SetKernelThreadName(aName);
}

std::string GetCurrentThreadName() {
  if (t_name.text.empty()) return std::to_string(GetCurrentThreadId());
  return t_name.text;
}

}  // namespace duzudora
