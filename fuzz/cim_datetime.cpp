// Arbitrary text as WMI's CIM date-time of a video controller's driver: read
// only within the text, and an accepted stamp is a date the driver check can
// compare (finite, within the years the format can hold).
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "duzudora/video/zq_wmi_access.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const double date = duzudora::TZQWMIAccess::VarDateTimeNull(text);
    // 0000-01-01 to 9999-12-31, moved by offsets of up to 999 minutes.
    if (!std::isfinite(date) || date < -693960 || date > 2958467) std::abort();
  } catch (const duzudora::EOleException&) {
  }
  if (duzudora::TZQWMIAccess::VarDateTimeNull(std::nullopt) != 0) std::abort();
  return 0;
}
