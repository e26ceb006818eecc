// Arbitrary text into the GUID parsers: never reads past the text, and the
// printed form of whatever comes out parses back to the same id.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "main/lib/base/cdata/cguid.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  zqlib::CGuid braced(255);
  braced.FromBracedString(text);
  // The text constructor takes a C string: an exact-size copy lets ASan see
  // any read past its terminator.
  char* cstr = static_cast<char*>(std::malloc(size + 1));
  if (!cstr) return 0;
  std::memcpy(cstr, data, size);
  cstr[size] = '\0';
  const zqlib::CGuid plain(cstr);
  std::free(cstr);

  for (const zqlib::CGuid& g : {braced, plain}) {
    zqlib::CGuid back;
    back.FromBracedString(g.ToString());
    if (back != g) std::abort();
    if (zqlib::CGuid(g.ToString().c_str() + 1) != g) std::abort();
  }
  return 0;
}
