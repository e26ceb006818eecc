// Arbitrary bytes as a device's IP text (network data) on its way into the
// URL of the device's web page: only a dotted IPv4 address gets through, in
// its canonical form, which parses to itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "duzudora/app/main_form.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::string address;
  if (!duzudora::ParseDottedIPv4(text, address)) return 0;
  if (address.empty() || address.size() > 15) std::abort();
  for (const char c : address)
    if (c != '.' && (c < '0' || c > '9')) std::abort();
  std::string again;
  if (!duzudora::ParseDottedIPv4(address, again) || again != address) std::abort();
  return 0;
}
