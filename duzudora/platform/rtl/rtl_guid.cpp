#include "duzudora/platform/rtl/rtl_guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

TGUID CreateGUID() {
  uint8_t bytes[16];
  for (size_t got = 0; got < sizeof bytes;) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno != EINTR) throw Exception(std::string("CreateGUID: ") + std::strerror(errno));
    if (n > 0) got += size_t(n);
  }
  TGUID guid;
  std::memcpy(&guid, bytes, sizeof guid);
  // The version sits in the top nibble of D3, the variant in the top two
  // bits of the first byte of D4.
  guid.D3 = uint16_t((guid.D3 & 0x0FFF) | 0x4000);
  guid.D4[0] = uint8_t((guid.D4[0] & 0x3F) | 0x80);
  return guid;
}

}  // namespace duzudora
