// Arbitrary bytes through the variant-array reader; whatever loads must save
// to the same bytes it was read from, less what the reader normalises, and
// load again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "duzudora/core/zq_heap.h"
#include "duzudora/core/zq_var_array.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TZQHeapMemoryStream input(GetDefaultHeap(), 0);
  input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TVarRecDynArrayVariantType value;
  try {
    value.LoadFromStream(input);
  } catch (const EZQDataException&) {
    if (!value.Items.empty() || !value.Data.empty() || !value.Strings.empty()) std::abort();
    return 0;
  }
  // Every reference points into the value's own storage.
  for (const TVarRec& r : value.Items) {
    (void)r.AsString();
    (void)r.AsText();
  }
  TZQHeapMemoryStream saved(GetDefaultHeap(), 0);
  value.SaveToStream(saved);
  if (saved.Size() != value.GetSize()) std::abort();
  saved.SetPosition(0);
  TVarRecDynArrayVariantType again;
  again.LoadFromStream(saved);  // must not raise
  TZQHeapMemoryStream resaved(GetDefaultHeap(), 0);
  again.SaveToStream(resaved);
  if (resaved.Size() != saved.Size() ||
      std::memcmp(resaved.HeapMem().FPtr, saved.HeapMem().FPtr, static_cast<size_t>(saved.Size())) != 0)
    std::abort();
  return 0;
}
