// Outside bytes as a supplied motion image: the first byte picks the zone
// (0 the full-frame default mask, 1 a polygon mask, 2 a zone without mask
// pixels), the rest is the "Motion" value handed to VirtualDetect. The
// percentage must be a number from 0 on; inside a mask it cannot exceed the
// mask's share of the image (runs of degenerate shapes may overlap, so that
// share can pass 100). A zone whose mask has no pixels, also after a rebuild
// for a tiny image, counts every bit of the value.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/top/dll_main.h"
#include "main/lib/vca/old_vca_utils/single_simple_motion.h"

namespace {

using namespace zqlib;

constexpr Token kTokenMasks = TokenId("Masks");
constexpr Token kTokenMotion = TokenId("Motion");

CData ZoneConfig(int mode) {
  CData config;
  if (mode == 1) {
    CData& masks = config.AddNode(kTokenMasks);
    masks.AddShortArray(0, std::make_unique<CData::ShortArray>(
                               CData::ShortArray{2000, 1000, 12000, 3000, 9000, 15000, 1000, 9000}));
  }
  return config;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool attached = [] {
    LibraryAttach();
    return true;
  }();
  (void)attached;
  if (size == 0) return 0;
  const int mode = data[0] % 3;
  CSingleSimpleMotion zone;
  if (mode == 2) {
    zone.Configure(ZoneConfig(mode), 0, 0);
  } else {
    zone.Configure(ZoneConfig(mode), 64, 48);
  }
  CData input;
  input.AddBinData(kTokenMotion, std::make_shared<CBinData>(std::vector<uint8_t>(data + 1, data + size)));
  CData output;
  for (int64_t now : {1000, 1040}) {
    zone.VirtualDetect(output, input, CFrameTimes{now, now, now});
    const double percent = output.GetDouble(TokenId("DetectPercent"), -1);
    if (!std::isfinite(percent) || percent < 0) std::abort();
    const CMask& mask = zone.GetMask();
    const double area = double(mask.GetWidth()) * mask.GetRowCount();
    if (mask.CountPixels() != 0 && percent > 0 && percent > mask.CountPixels() * 100.0 / area * (1 + 1e-6))
      std::abort();
  }
  return 0;
}
