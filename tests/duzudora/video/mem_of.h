#pragma once
// The image and decoder tests hand their bytes over in a memory block.
#include <cstdint>
#include <vector>

#include "duzudora/core/zq_mem.h"

namespace duzudora {

inline IZQMemPtr MemOf(const std::vector<uint8_t>& bytes) {
  IZQMemPtr mem = GetDefaultZQMem();
  WriteToZQMem(mem, bytes.data(), int32_t(bytes.size()));
  return mem;
}

}  // namespace duzudora
