// Arbitrary bytes through the variant-array reader; whatever loads must save
// to exactly the bytes it was read from, and every reference it gives must
// lie inside the value's own storage.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "duzudora/core/zq_heap.h"
#include "duzudora/core/zq_var_array.h"

using namespace duzudora;

namespace {

bool Inside(const void* p, size_t bytes, const void* begin, size_t size) {
  const auto q = reinterpret_cast<uintptr_t>(p);
  const auto b = reinterpret_cast<uintptr_t>(begin);
  return q >= b && q <= b + size && bytes <= b + size - q;
}

// The bytes the record reads through its reference, inside Data or inside
// the string it points at.
void CheckReference(const TVarRecDynArrayVariantType& value, const TVarRec& r) {
  size_t bytes;
  switch (r.VType) {
    case vtExtended:
    case vtCurrency:
    case vtInt64:
      bytes = 8;
      break;
    case vtString:
      bytes = 1;
      break;
    case vtAnsiString:
      bytes = static_cast<size_t>(r.VLength);
      break;
    case vtWideString:
    case vtUnicodeString:
      bytes = 2 * static_cast<size_t>(r.VLength);
      break;
    case vtPChar:
    case vtPWideChar:
      if (r.VPointer) std::abort();  // read to a terminator: never from a stream
      return;
    default:
      bytes = 0;  // opaque: never read through
      break;
  }
  if (!r.VPointer) {
    if (r.VLength != 0) std::abort();
    return;
  }
  if (Inside(r.VPointer, bytes, value.Data.data(), value.Data.size())) {
    if (r.VType == vtString &&
        !Inside(r.VPointer, 1 + size_t{*r.VString}, value.Data.data(), value.Data.size()))
      std::abort();
    return;
  }
  if (r.VType == vtString) std::abort();  // short strings live in Data only
  for (const std::string& s : value.Strings)
    if (Inside(r.VPointer, bytes, s.data(), s.size())) return;
  if (bytes != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  TZQHeapMemoryStream input(GetDefaultHeap(), 0);
  input.WriteBuffer(data, static_cast<int32_t>(size));
  input.SetPosition(0);
  TVarRecDynArrayVariantType value;
  try {
    value.LoadFromStream(input);
  } catch (const EZQDataException&) {
    if (!value.Items.empty() || !value.Data.empty() || !value.Strings.empty() || !value.Entries.empty())
      std::abort();
    return 0;
  }
  for (const TVarRec& r : value.Items) {
    CheckReference(value, r);
    (void)r.AsString();
    (void)r.AsText();
  }
  const auto consumed = static_cast<size_t>(input.Position());
  TZQHeapMemoryStream saved(GetDefaultHeap(), 0);
  value.SaveToStream(saved);
  if (static_cast<size_t>(saved.Size()) != consumed || value.GetSize() != saved.Size() ||
      std::memcmp(saved.HeapMem().FPtr, data, consumed) != 0)
    std::abort();
  return 0;
}
