// Fuzz target: arbitrary bytes as a memory block loaded into a program
// picture through the library, then saved. A picture that loaded must save
// to a block that loads and saves to the same bytes again.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "duzudora/video/zq_image.h"

namespace {

std::vector<uint8_t> Bytes(const duzudora::IZQMemPtr& mem) {
  const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
  return std::vector<uint8_t>(p, p + mem->GetSize());
}

duzudora::IZQMemPtr MemOf(const uint8_t* data, size_t size) {
  duzudora::IZQMemPtr mem = duzudora::GetDefaultZQMem();
  duzudora::WriteToZQMem(mem, data, int32_t(size));
  return mem;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace duzudora;
  if (size > (1u << 22)) return 0;  // big pictures are not what this looks for
  InitializeZQImageUnit();
  IZQImagePtr image = CreateImageFromZQMem(MemOf(data, size));
  const std::vector<uint8_t> saved = Bytes(image->SaveToZQMem());
  if (image->GetFrame() == nullptr || saved.empty()) return 0;
  IZQImagePtr again = CreateImageFromZQMem(MemOf(saved.data(), saved.size()));
  if (again->GetPixelFormat() != image->GetPixelFormat() || Bytes(again->SaveToZQMem()) != saved) abort();
  return 0;
}
