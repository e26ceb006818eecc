#pragma once
// CRC-32 of IEEE 802.3 (reflected polynomial 0xEDB88320), continuable.
#include <array>
#include <cstddef>
#include <cstdint>

namespace zqlib {

// The byte table, built at compile time so that no thread ever sees it half
// filled.
constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> table{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[i] = c;
  }
  return table;
}
inline constexpr std::array<uint32_t, 256> kCrc32Table = MakeCrc32Table();

// Continues `crc` over `length` bytes; crc 0 starts a new CRC, and feeding one
// call's result to the next gives the CRC of the concatenation.
// Carry-less multiplication where the CPU has it (see cpu_paths.h).
uint32_t Crc32Update(const void* data, size_t length, uint32_t crc);
// The table form alone, whatever the CPU.
uint32_t Crc32UpdateScalar(const void* data, size_t length, uint32_t crc);

}  // namespace zqlib
