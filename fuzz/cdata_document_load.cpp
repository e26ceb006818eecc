// Arbitrary bytes into CDataDocument::LoadFromMemory: never leaves the
// buffer; a loaded tree saves and loads back to the same image.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "main/lib/base/cdata/cdata_document.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zqlib::CDataDocument doc;
  doc.LoadFromMemory(data, size);

  // Walk the loaded tree through handles, as a caller would.
  zqlib::CDataNodeHandle* root = doc.GetRoot();
  for (int32_t i = 0; i < static_cast<int32_t>(doc.Root().GetCount()); ++i) {
    doc.GetNameAt(root, i);
    doc.GetTypeAt(root, i);
    zqlib::CDataNodeHandle* child = nullptr;
    if (doc.GetNodeAt(root, i, &child)) doc.IndexOf(child, "Width");
  }

  std::unique_ptr<uint8_t[]> image;
  uint32_t imageSize = 0;
  doc.SaveToMemory(image, imageSize);
  zqlib::CDataDocument again;
  zqlib::CData::ReadStatus status;
  if (!again.LoadFromMemory(image.get(), imageSize, &status)) std::abort();
  if (status != zqlib::CData::ReadStatus::kComplete) std::abort();
  std::unique_ptr<uint8_t[]> second;
  uint32_t secondSize = 0;
  again.SaveToMemory(second, secondSize);
  if (secondSize != imageSize || std::memcmp(image.get(), second.get(), imageSize) != 0) std::abort();

  doc.Clear();
  return 0;
}
