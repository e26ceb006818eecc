#include "main/platform/guid.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace zqlib {

int32_t CoCreateGuid(GUID* guid) {
  uint8_t bytes[16];
  size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      std::memset(guid, 0, sizeof *guid);
      return -1;
    }
    got += static_cast<size_t>(n);
  }
  // Byte 7 is the high byte of Data3 (little-endian): its top nibble is the
  // version. Byte 8 carries the variant in its top two bits.
  bytes[7] = static_cast<uint8_t>((bytes[7] & 0x0F) | 0x40);
  bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3F) | 0x80);
  std::memcpy(guid, bytes, sizeof bytes);
  return 0;
}

}  // namespace zqlib
