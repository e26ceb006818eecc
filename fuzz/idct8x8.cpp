// Any 64 coefficients through the idct8x8_mmx export: the sanitizers check
// the arithmetic (no signed overflow, no shift out of range); a block of a
// DC coefficient alone comes out flat.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "zqlib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::array<int16_t, 64> block{};
  std::memcpy(block.data(), data, size < sizeof block ? size : sizeof block);
  bool dcOnly = true;
  for (size_t i = 1; i < block.size(); ++i) dcOnly = dcOnly && block[i] == 0;
  idct8x8_mmx(block.data());
  if (dcOnly)
    for (int16_t v : block)
      if (v != block[0]) std::abort();
  return 0;
}
