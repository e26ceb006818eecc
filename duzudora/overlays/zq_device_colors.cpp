/*
 * Answers lookups of device colours by numeric code from one table, built on first use and
 * constant afterwards. Both lookups check the range before indexing, one falling back to 0 and the
 * other to entry 0. The text of a plate or vehicle colour comes from the general colour names
 * instead.
 */
#include "duzudora/overlays/zq_device_colors.h"

#include <array>

#include "duzudora/core/color_names.h"
#include "duzudora/overlays/zq_overlay_texts.h"

namespace duzudora {

namespace {

constexpr int32_t kColorCodeCount = 39;
using TColorTable = std::array<TZQTorvikColorCode, kColorCodeCount>;

// The opaque colours of codes 2..18; codes 22..38 are the same at alpha $80.
constexpr uint32_t kOpaqueColors[] = {0xFF000000u, 0xFFFFFFFFu, 0xFF808080u, 0xFFA0A0A4u, 0xFFC0C0C0u,
                                      0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFF00FFFFu, 0xFFFF00FFu,
                                      0xFFFFFF00u, 0xFF800000u, 0xFF008000u, 0xFF000080u, 0xFF008080u,
                                      0xFF800080u, 0xFF808000u};
constexpr int32_t kOpaqueFirst = 2;
constexpr int32_t kTransparentFirst = 22;
constexpr int32_t kShades = int32_t(std::size(kOpaqueColors));

const TColorTable& ColorTable() {
  // A local static is initialised once even if threads arrive together; the names stay as
  // OverlayText gave them then.
  static const TColorTable table = [] {
    TColorTable t{};
    // One pass fills both runs: i = 5 gives code 7 the colour 0xFFFF0000 and code 27 the colour
    // 0x80FF0000. Names are found by the same offset, so both runs of text IDs must keep the order
    // of kOpaqueColors.
    for (int32_t i = 0; i < kShades; ++i) {
      const auto opaqueName = TZQOverlayTextID(int32_t(TZQOverlayTextID::otColorBlack) + i);
      const auto transparentName = TZQOverlayTextID(int32_t(TZQOverlayTextID::otColorTransparentBlack) + i);
      t[size_t(kOpaqueFirst + i)] = {kOpaqueColors[i], OverlayText(opaqueName), kOpaqueFirst + i};
      t[size_t(kTransparentFirst + i)] = {(kOpaqueColors[i] & 0x00FFFFFFu) | 0x80000000u,
                                          OverlayText(transparentName), kTransparentFirst + i};
    }
    return t;
  }();
  return table;
}

}  // namespace

void LoadDeviceColorTable() { ColorTable(); }

uint32_t GetColorCodeColor(int32_t ACode) {
  if (ACode < 0 || ACode >= kColorCodeCount) return 0;
  return ColorTable()[size_t(ACode)].Color;
}

TZQTorvikColorCode GetColorCode(int32_t ACode) {
  if (ACode < 0 || ACode >= kColorCodeCount) ACode = 0;
  return ColorTable()[size_t(ACode)];
}

std::string ColorIndexToText(TZQLPRColor AColor) { return GetColorName(int32_t(AColor)); }

}  // namespace duzudora
