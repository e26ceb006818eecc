// Fuzz target: arbitrary bytes as a ZQImage memory block, through LoadFromBuff
// and FromBindata. An accepted block must save and reload to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/top/dll_main.h"
#include "main/target/windll/image/zqimage.h"
#include "tests/support/test_frame_manager.h"

namespace {

std::vector<uint8_t> Save(const zqlib::CZQImage& img) {
  std::vector<uint8_t> b(size_t(img.GetSizeOfSaved()), 0);
  img.SaveToBuff(b.data());
  return b;
}

void CheckRoundTrip(const zqlib::CZQImage& img) {
  const std::vector<uint8_t> first = Save(img);
  zqlib::CZQImage again;
  again.LoadFromBuff(first.data(), int32_t(first.size()));
  if (Save(again) != first) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zqtest::TestFrameManager* frames = [] {
    zqlib::LibraryAttach();
    auto* m = new zqtest::TestFrameManager;
    m->SetMaxBytes(int64_t(1) << 22);  // big frames are refused, as a host may
    return m;
  }();
  frames->ClearRecords();
  const int32_t size32 = size > INT32_MAX ? INT32_MAX : int32_t(size);
  try {
    zqlib::CZQImage img;
    img.LoadFromBuff(data, size32);
    CheckRoundTrip(img);
  } catch (const zqlib::CException&) {
  }
  try {
    auto bin = std::make_shared<zqlib::CBinData>(std::vector<uint8_t>(data, data + size));
    if (size > 0) bin->start = data[0] % 3;
    zqlib::CZQImage img;
    img.FromBindata(bin);
    CheckRoundTrip(img);
  } catch (const zqlib::CException&) {
  }
  if (frames->Outstanding() != 0) abort();
  return 0;
}
