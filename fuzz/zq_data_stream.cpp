// Arbitrary bytes through the ZQData reader and the structure check. Whatever
// loads is saved; loading that (fresh or over the loaded tree) and saving
// again gives the same bytes. A failed load leaves the container empty.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::span<const uint8_t> input(data, size);

  int32_t checked = -1;
  try {
    TZQStaticBufferStream stream(static_cast<const void*>(data), static_cast<int32_t>(size));
    checked = TZQData::TestLoadFromStreamAndGetSize(stream);
    if (checked <= 0 || checked > static_cast<int32_t>(size) || stream.Position() != checked) std::abort();
  } catch (const EZQDataException&) {
  }

  // Loaded over an earlier tree, whose items the reader writes over in place.
  IZQDataPtr container = CreateZQData();
  container->WriteString("s", "a string longer than the inline room");
  container->WriteText("w", u"text longer than the inline room");
  container->WriteString(std::string(60, 'L'), "long name");
  container->AddZQData()->WriteString("deep", "nested string value");
  container->WriteInt64("q", -1);
  try {
    container->LoadFromBytes(input);
  } catch (const EZQDataException&) {
    if (container->GetCount() != 0) std::abort();
    return 0;
  }
  if (checked < 0) std::abort();  // the reader accepted what the structure check refused
  TBytes saved;
  try {
    saved = container->SaveToBytes();
  } catch (const EZQDataException&) {
    std::abort();  // names from a stream are at most 255 bytes
  }
  if (static_cast<int32_t>(saved.size()) != container->GetStreamSize()) std::abort();
  IZQDataPtr again = CreateZQData();
  again->LoadFromBytes(saved);
  if (again->SaveToBytes() != saved) std::abort();
  // Reloaded over its own tree (whose nested containers it reuses), the
  // container reads the same.
  container->LoadFromBytes(saved);
  if (container->SaveToBytes() != saved) std::abort();

  // Kept packed, the saved form reads and writes back the same, before and
  // after its nested containers unpack.
  IZQDataPtr packed = CreateZQData();
  TZQStaticBufferStream stream(static_cast<const void*>(saved.data()), static_cast<int32_t>(saved.size()));
  packed->LoadFromStream(stream, true, {"?"}, 0);
  if (packed->SaveToBytes() != saved) std::abort();
  if (packed->Clone()->SaveToBytes() != saved) std::abort();
  return 0;
}
