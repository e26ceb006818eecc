#pragma once
// The platform GUID record and generator that CGuid builds on. The record has
// the layout of the Windows GUID structure (16 bytes, little-endian fields).
#include <cstdint>

namespace zqlib {

struct GUID {
  uint32_t Data1;
  uint16_t Data2;
  uint16_t Data3;
  uint8_t Data4[8];
};
static_assert(sizeof(GUID) == 16, "GUID must be 16 bytes");

// Fills *guid with a new random identifier (version 4, RFC 4122 variant).
// Returns 0 on success, a negative value when no random bytes could be had
// (the record is then left zero).
int32_t CoCreateGuid(GUID* guid);

}  // namespace zqlib
