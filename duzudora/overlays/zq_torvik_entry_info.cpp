/*
 * Draws the zones of the entry and intelligent-motion overlays, with the crossed edges in red, and
 * provides the drawing frame for related overlays. Both Draw methods pass DrawTorvikZoneOverlay a
 * callback that adds the zone to a paper and then the edges, using the screen polygons the zone
 * step returns. The frame paints that paper and draws the tracker figures last. Intelligent motion
 * can also fill its zone with stripes, which changes a global tile size that has to be restored.
 */
#include "duzudora/overlays/zq_torvik_entry_info.h"

#include "duzudora/core/zq_color_value.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

const TGUID kEntryInterfaceID = {
    0x46BD98BAu, 0x4D13u, 0x4A11u, {0xBF, 0x9A, 0x86, 0xBA, 0x4C, 0x1F, 0x46, 0xC4}};
const TGUID kIMInterfaceID = {
    0xCDFA1C9Fu, 0xB7CAu, 0x4CB9u, {0x8B, 0x5F, 0xBB, 0x51, 0xB1, 0x18, 0x44, 0xF6}};

constexpr uint32_t kCrossedEdgeColor = 0xFFFF0000u;
constexpr uint32_t kCrossedEdgeBorderColor = 0xFFC00000u;
// Pixels per repetition of the stripes over the zone.
constexpr int32_t kStripeTileSize = 40;

// A null result gives null data, which the data constructors read as empty.
IZQDataPtr DataOf(const IZQDataPtr& AResult) { return AResult ? AResult->ReadZQData("Data") : nullptr; }

}  // namespace

// ---- the zone drawing of the family ----------------------------------------------

uint32_t TorvikZoneColor(const TZQTorvikMotionInfoData& AData) {
  return ColorValueToARGB(AData.AlarmColor());
}

uint32_t TorvikZoneBorderColor(const TZQTorvikMotionInfoData& AData) {
  return ColorValueToARGB(AData.AlarmBorderColor());
}

TZQMask AddTorvikZone(TZQVirtualPaper& APaper, const TZQMask& AMask, const TZQTorvikMotionInfoData& AData,
                      const TZQMotionInfoRenderingData& ARenderData, TZQDirectX& ADirectX) {
  return DrawVirtualMask(AMask, ARenderData, ADirectX, &APaper, TorvikZoneColor(AData),
                         TorvikZoneBorderColor(AData));
}

void AddCrossedEdges(TZQVirtualPaper& APaper, const TZQMask& AScreenMask, std::span<const int32_t> AIndexes) {
  // Calling front on an empty mask would be undefined behaviour.
  if (AScreenMask.empty()) return;
  const std::vector<TPoint>& polygon = AScreenMask.front();
  // The 64-bit count also makes k + 1 a 64-bit sum. With four points, index 3 joins point 3 to
  // point (3 + 1) % 4 = 0, while 4 and -1 are skipped. A polygon without points skips every index,
  // so the modulo never divides by zero.
  const auto count = int64_t(polygon.size());
  for (const int32_t k : AIndexes) {
    if (k < 0 || k >= count) continue;
    const TPoint& from = polygon[size_t(k)];
    const TPoint& to = polygon[size_t((k + 1) % count)];
    APaper.AddLine(from.X, from.Y, to.X, to.Y, false, kCrossedEdgeColor, kCrossedEdgeBorderColor);
  }
}

void DrawTorvikZoneOverlay(TZQTorvikTrackerBaseMotionInfo& AInfo, TZQDirectX& ADirectX,
                           const TZQMotionInfoRenderingData& ARenderData,
                           const std::function<void(TZQVirtualPaper&)>& AAddToPaper) {
  if (AInfo.ShowMask()) {
    TZQOverlayPaint paint(ADirectX, ARenderData);
    // The callback has to finish before PaintPaper, which puts what it added onto the panel.
    AAddToPaper(paint.Paper());
    paint.PaintPaper();
  } else {
    // Blending stays on: later overlays of the frame draw with it.
    ADirectX.SetTexture(-1);
    // No paper is painted on this branch, so the states the figures rely on are set by hand.
    ADirectX.SetAlphaTest(false);
    ADirectX.SetAlphaBlend(true);
  }
  // Outside the branch above, so figures appear even with a hidden zone, and after it, so they lie
  // over a painted one.
  if (!ARenderData.FMaskOnly && AInfo.ShowFigures()) AInfo.DrawFigures(ADirectX, ARenderData);
}

// ---- data ------------------------------------------------------------------------

std::vector<int32_t> ReadCrossedLines(const IZQDataPtr& AList) {
  std::vector<int32_t> result;
  if (!AList) return result;
  const int32_t count = AList->GetCount();
  // A negative count turned into size_t would be enormous and make reserve throw; the loop simply
  // does not run for it.
  result.reserve(size_t(count > 0 ? count : 0));
  for (int32_t i = 0; i < count; ++i) result.push_back(AList->ReadInteger(i));
  return result;
}

TZQTorvikEntryInfoData::TZQTorvikEntryInfoData(const IZQDataPtr& Data,
                                               const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfoData(Data, ASourceVideoFrame) {
  // Null leaves both the mask and the list of crossed lines empty.
  if (!Data) return;
  FMask = ReadMaskFromInt16Arrays(Data->ReadZQData("Masks"));
  FCrossedLines = ReadCrossedLines(Data->ReadZQData("IndexesOfCrossedLines"));
}

// ---- entry -----------------------------------------------------------------------

TZQTorvikEntryInfo::TZQTorvikEntryInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQTorvikEntryInfoData>(DataOf(Data), ASourceVideoFrame)) {}

TZQTorvikEntryInfo::~TZQTorvikEntryInfo() = default;

TGUID TZQTorvikEntryInfo::GetInterfaceID() { return kEntryInterfaceID; }

void TZQTorvikEntryInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  DrawTorvikZoneOverlay(*this, DirectX, ARenderData, [&](TZQVirtualPaper& APaper) {
    // The inner call is an argument and so runs first: the zone goes onto the paper before its
    // edges. The edges need its result because the stored mask is in virtual coordinates, while
    // lines are added in screen coordinates.
    AddCrossedEdges(APaper, AddTorvikZone(APaper, FData->Mask(), *FData, ARenderData, DirectX),
                    FData->CrossedLines());
  });
}

// No null check is needed: the constructor makes FData even for a null result.
TZQDXRect TZQTorvikEntryInfo::GetMaskBound() { return MaskBoundRect(FData->Mask()); }

// ---- intelligent motion ----------------------------------------------------------

TZQTorvikIMInfo::TZQTorvikIMInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(Data, ASourceVideoFrame) {
  // Unlike the entry overlay, a null result leaves FData null, so each use has to check it.
  if (Data) FData = std::make_unique<TZQTorvikIMInfoData>(DataOf(Data), ASourceVideoFrame);
}

TZQTorvikIMInfo::~TZQTorvikIMInfo() = default;

TGUID TZQTorvikIMInfo::GetInterfaceID() { return kIMInterfaceID; }

void TZQTorvikIMInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow() || !FData) return;
  // The tile size is global to every paper: once the zone's paper has set
  // it, back to its default on leaving, also when drawing throws. A hidden
  // zone leaves it alone.
  struct TTileSizeReset {
    // Set by the callback through its reference capture. The destructor runs after
    // DrawTorvikZoneOverlay has returned, so the tile size is still in force while the paper is
    // painted; resetting it inside the callback would be too early.
    bool Set = false;
    ~TTileSizeReset() {
      if (Set) ResetStencilTextureTileSize();
    }
  } tileSizeReset;
  DrawTorvikZoneOverlay(*this, DirectX, ARenderData, [&](TZQVirtualPaper& APaper) {
    // The stripes are selected on the device before the paper is told to use the current texture.
    if (FUseStripTexture) DirectX.SetTexture(DirectX.TrafficStripeTextureID());
    APaper.SetUseCurrentTexture(FUseStripTexture);
    // Marked before the size is changed, so that even a throw from the setter leads to a reset.
    tileSizeReset.Set = true;
    SetStencilTextureTileSize(kStripeTileSize);
    // Wrapping lets the texture repeat beyond its own edge: a zone 200 pixels wide takes five
    // tiles of 40. Clamping would stretch the edge pixels instead.
    DirectX.SetTextureAddressMode(D3DTADDRESS_WRAP);
    AddCrossedEdges(APaper, AddTorvikZone(APaper, FData->Mask(), *FData, ARenderData, DirectX),
                    FData->CrossedLines());
  });
}

TZQDXRect TZQTorvikIMInfo::GetMaskBound() {
  // The base class supplies the bound when no data object was made.
  return FData ? MaskBoundRect(FData->Mask()) : TZQTorvikTrackerBaseMotionInfo::GetMaskBound();
}

}  // namespace duzudora
