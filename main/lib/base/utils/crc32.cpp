#include "main/lib/base/utils/crc32.h"

namespace zqlib {

namespace {

// Tables for eight bytes per step: entry k of byte b is the register after b
// and k further zero bytes, so eight lookups replace eight dependent ones.
using SliceTables = std::array<std::array<uint32_t, 256>, 8>;

constexpr SliceTables MakeSliceTables() {
  SliceTables t{};
  t[0] = kCrc32Table;
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ kCrc32Table[t[k - 1][i] & 0xFF];
  return t;
}
constexpr SliceTables kSlices = MakeSliceTables();

inline uint32_t LoadLe32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

}  // namespace

uint32_t Crc32Update(const void* data, size_t length, uint32_t crc) {
  const auto* p = static_cast<const uint8_t*>(data);
  uint32_t reg = ~crc;
  for (; length >= 8; length -= 8, p += 8) {
    const uint32_t lo = reg ^ LoadLe32(p);
    const uint32_t hi = LoadLe32(p + 4);
    reg = kSlices[7][lo & 0xFF] ^ kSlices[6][(lo >> 8) & 0xFF] ^ kSlices[5][(lo >> 16) & 0xFF] ^
          kSlices[4][lo >> 24] ^ kSlices[3][hi & 0xFF] ^ kSlices[2][(hi >> 8) & 0xFF] ^
          kSlices[1][(hi >> 16) & 0xFF] ^ kSlices[0][hi >> 24];
  }
  for (; length > 0; --length, ++p) reg = kCrc32Table[(reg ^ *p) & 0xFF] ^ (reg >> 8);
  return ~reg;
}

}  // namespace zqlib
