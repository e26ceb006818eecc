/*
 * Gives the overlay figures that carry a speed and writes that speed over their boxes.
 * CreateInfoData makes the data object, whose Create constructs first and reads the figures
 * second; CreateFigure supplies a speed figure already loaded from its own data.
 */
#include "duzudora/overlays/zq_speeding_info.h"

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {
// Boxes this high or lower have no room for the speed.
constexpr int32_t kSpeedTextMinHeight = 30;
// The text may spread this far beyond either side of the box.
constexpr int32_t kSpeedTextMargin = 100;
}  // namespace

std::unique_ptr<TZQSpeedFigure> TZQSpeedFigure::Create(const IZQDataPtr& AData, const std::string& AIDName) {
  // Loading waits until the object is complete, because a virtual call made from a base
  // constructor would not reach the override below.
  std::unique_ptr<TZQSpeedFigure> figure(new TZQSpeedFigure(AIDName));
  figure->LoadFromZQData(AData);
  return figure;
}

void TZQSpeedFigure::LoadFromZQData(const IZQDataPtr& AData) {
  TZQEntryFigure::LoadFromZQData(AData);
  // Null data leaves the speed untouched, 0 on a new figure.
  if (!AData) return;
  FSpeed = AData->ReadInteger("Speed", 0);
}

void TZQSpeedFigure::RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) {
  TZQFigure::RenderFigure(ADirectX, AScreenRect);
  // Subtracting in 64 bits keeps extreme coordinates from overflowing. A box exactly 30 high gets
  // no text, one of 31 does.
  if (int64_t(AScreenRect.Bottom) - AScreenRect.Top <= kSpeedTextMinHeight) return;
  // A box from 200 to 240 gives a text area from 100 to 340, so text wider than the box still has
  // room and stays centred on it.
  const TRect textRect{int32_t(int64_t(AScreenRect.Left) - kSpeedTextMargin), AScreenRect.Top,
                       int32_t(int64_t(AScreenRect.Right) + kSpeedTextMargin), AScreenRect.Bottom};
  ADirectX.RenderText(Utf8ToUtf16(std::to_string(FSpeed) + "km/h"), textRect, DT_CENTER, false, false);
}

std::unique_ptr<TZQSpeedingInfoData> TZQSpeedingInfoData::Create(const IZQDataPtr& Data) {
  std::unique_ptr<TZQSpeedingInfoData> data(new TZQSpeedingInfoData(Data));
  data->ReadFigures(Data);
  return data;
}

std::unique_ptr<TZQFigure> TZQSpeedingInfoData::CreateFigure(const IZQDataPtr& AData) {
  return TZQSpeedFigure::Create(AData, "Figure_Id");
}

std::unique_ptr<TZQEntryInfoData> TZQSpeedingInfo::CreateInfoData(const IZQDataPtr& AData,
                                                                  const IZQVideoFramePtr&) {
  return TZQSpeedingInfoData::Create(AData);
}

}  // namespace duzudora
