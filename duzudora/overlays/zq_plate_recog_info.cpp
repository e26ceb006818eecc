/*
 * Parses one recognition result into plain fields, draws up to three mask rectangles over the
 * video panel and cuts the plate out of a stored surface. The result tree is read once, when the
 * data object is constructed, and the flags worked out there tell later calls which optional parts
 * were present. UpdateDrawStates copies the mask switches into the overlay, and Draw shows a mask
 * only when both its switch and its presence flag are set, so nothing is drawn before that call.
 * The cut-out is independent of drawing: it needs just a surface id and the plate's bound.
 */
#include "duzudora/overlays/zq_plate_recog_info.h"

#include <algorithm>
#include <limits>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_rectangle.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

bool IsNotEmpty(const TRect& R) { return R.Right > R.Left && R.Bottom > R.Top; }

// Saturates instead of wrapping: a coordinate widened past the 32-bit range stops at the limit on
// its own side, so left and right cannot swap sides before the clipping.
int32_t ClampToInt32(int64_t AValue) {
  return int32_t(
      std::clamp<int64_t>(AValue, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void AddMaskRectangle(TZQVirtualPaper& APaper, const TRect& AMask,
                      const TZQMotionInfoRenderingData& ARenderData, uint32_t AColor, uint32_t ABorderColor) {
  const TRect screen = VirtualRectToScreen(AMask, ARenderData);
  TZQPaperRectangle* rectangle =
      APaper.AddRectangle(screen.Left, screen.Top, screen.Right, screen.Bottom, false);
  // The pair is applied as soon as one colour is non-zero, so a single zero is passed on as a
  // colour and does not select the paper's default.
  if (rectangle && (AColor || ABorderColor)) rectangle->SetColors(AColor, ABorderColor);
}

}  // namespace

// ---- plate cut-out ----------------------------------------------------------------------

int32_t CreatePlateSurface(TZQDirectX& ADirectX, int32_t ASourceSurface, const TRect& APlateFrameBound,
                           double& AImageAspect) {
  // Set before anything can fail, so the early returns below need not touch it.
  AImageAspect = 1.0;
  TZQDirectXResources& store = DirectXResources();
  // Declared outside the try so that the catch block can see it; -1 means there is no surface to
  // release yet.
  int32_t id = -1;
  try {
    const TZQDirectXSurface* source = store.GetSurface(ASourceSurface);
    if (!source || !source->Surface) return -1;
    D3DSURFACE_DESC desc{};
    if (source->Surface->GetDesc(&desc) < 0) return -1;
    const int64_t width = desc.Width, height = desc.Height;

    // In 64 bits: a frame of no points has an inverted extreme bound.
    const TRect pixels = VirtualRectToPixel(APlateFrameBound, int32_t(width));
    // The side margin comes from the unclipped width. A plate from x 100 to 300 gets 30 pixels on
    // each side and becomes 70 to 330; whatever then lies outside the picture is cut off, not
    // added on the other side.
    const int64_t widen = RoundInt64(double(int64_t(pixels.Right) - pixels.Left) * 0.15);
    TRect r{ClampToInt32(int64_t(pixels.Left) - widen), pixels.Top,
            ClampToInt32(int64_t(pixels.Right) + widen), pixels.Bottom};
    r = EvenRect(IntersectRects(r, TRect{0, 0, ClampToInt32(width - 1), ClampToInt32(height - 1)}));
    // The height margin is taken after clipping. Rows 200 to 240 give a margin of 10 and become
    // 190 to 250, again held within the picture.
    const int64_t heighten = RoundInt64(double(int64_t(r.Bottom) - r.Top) * 0.25);
    const int64_t top = std::max<int64_t>(0, int64_t(r.Top) - heighten);
    const int64_t bottom = std::min<int64_t>(height - 1, int64_t(r.Bottom) + heighten);
    const int64_t cutWidth = int64_t(r.Right) - r.Left, cutHeight = bottom - top;
    // Inverted bounds and bounds wholly outside the picture end here, before a surface is created.
    if (cutWidth <= 0 || cutHeight <= 0) return -1;
    // Both within the picture now.
    r.Top = int32_t(top);
    r.Bottom = int32_t(bottom);

    HRESULT hr;
    if (desc.Format == D3DFMT_X8R8G8B8)
      hr = store.CreateRenderTarget(&ADirectX, int32_t(cutWidth), int32_t(cutHeight), desc.Format,
                                    D3DMULTISAMPLE_NONE, 0, false, id);
    else
      hr = store.CreateSurface(&ADirectX, int32_t(cutWidth), int32_t(cutHeight), desc.Format, D3DPOOL_DEFAULT,
                               id);
    const TZQDirectXSurface* target = store.GetSurface(id);
    // The id is tested apart from the result code, so a surface that was registered before the
    // failure is still released.
    if (hr < 0 || !target || !target->Surface) {
      if (id >= 0) store.ReleaseSurface(id);
      return -1;
    }
    const RECT dest{0, 0, int32_t(cutWidth), int32_t(cutHeight)};
    // Source and destination rectangles have the same size, so this copies pixel for pixel and
    // scales nothing.
    if (ADirectX.StretchRectToSurface(target->Surface, ASourceSurface, &r, &dest, D3DTEXF_LINEAR) < 0) {
      store.ReleaseSurface(id);
      return -1;
    }
    // A cut of 260 by 60 pixels gives about 0.23.
    AImageAspect = double(cutHeight) / double(cutWidth);
    return id;
  } catch (...) {
    if (id >= 0) store.ReleaseSurface(id);
    LogCurrentException();
    AImageAspect = 1.0;
    return -1;
  }
}

// ---- settings -------------------------------------------------------------------------

IZQDataPtr TZQLPRDisplayDetectorSettings::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteBoolean("ShowMask", FShowMask);
  data->WriteBoolean("ShowAdvancedInfo", FShowAdvancedInfo);
  data->WriteBoolean("ShowPreFilterMask", FShowPreFilterMask);
  return data;
}

void TZQLPRDisplayDetectorSettings::LoadFromZQData(const IZQDataPtr& AData) {
  // A null tree switches all three off; the current values are overwritten, not kept.
  FShowMask = AData && AData->ReadBoolean("ShowMask", false);
  FShowAdvancedInfo = AData && AData->ReadBoolean("ShowAdvancedInfo", false);
  FShowPreFilterMask = AData && AData->ReadBoolean("ShowPreFilterMask", false);
}

// ---- data ----------------------------------------------------------------------------

TZQPlateRecogInfoData::TZQPlateRecogInfoData(const IZQDataPtr& Data) {
  // An empty tree stands in for null, so the reads below need no check of their own and yield
  // their defaults.
  const IZQDataPtr data = Data ? Data : CreateZQData();
  FPlate = Utf8ToString(data->ReadString("Plate", ""));
  FValid = data->ReadBoolean("Valid", false);
  FPlateType = ReadResultEnum(data, "PlateType", TZQPlateLanguage::plUnknow);
  FRecogTime = uint32_t(data->ReadInteger("RecogTime", 0));
  FConfidence = data->ReadInteger("Confidence", 0);
  FGroupDatas.LoadFromZQData(data);

  FOriginalImageSize = {data->ReadInteger("ImageWidth", 0), data->ReadInteger("ImageHeight", 0)};
  FDirection = ReadResultEnum(data, "Direction", TZQPlateMovingDirection::lmdUndefined);
  FCharSize = data->ReadInteger("CharSize", 0);
  FProcTime = data->ReadInteger("ProcTime", 0);
  // Needs FProcTime from the line before. With a ProcTime of 40 and no ProcDelay the delay becomes
  // 40.
  FDelay = std::max(data->ReadInteger("ProcDelay", 0), FProcTime);

  // Without this block both colours stay 0, the same value as black, so callers need the flag to
  // tell the cases apart.
  FHasColorData = data->IndexOf("PlateColors") != -1;
  if (FHasColorData) {
    const IZQDataPtr colors = data->ReadZQData("PlateColors");
    FPlateBackColor = colors->ReadZQData("BackColor")->ReadInteger("ColorNameRGB", 0x00FFFFFF);
    FPlateTextColor = colors->ReadZQData("FontColor")->ReadInteger("ColorNameRGB", 0);
  }

  // The flag records that a frame was sent, even one that lists no points.
  FValidFrameBound = data->Exists("PlateFrame");
  if (FValidFrameBound) {
    FPlateFrame = ReadPointList(data->ReadZQData("PlateFrame"), false, 0);
    FPlateFrameBound = GetPointsBound(FPlateFrame);
  }

  FCustomData = data->ReadZQData("CustomData");

  if (data->Exists("Mask")) {
    const IZQDataPtr mask = data->ReadZQData("Mask");
    // A "Mask" subtree without entries counts as no mask, and FPlateMask keeps its zeros.
    FHasPlateMask = mask->GetCount() > 0;
    if (FHasPlateMask)
      FPlateMask = {mask->ReadInteger("Left", 0), mask->ReadInteger("Top", 0), mask->ReadInteger("Right", 0),
                    mask->ReadInteger("Bottom", 0)};
  }

  FPreFilterMask = ReadFigureRect(data->ReadZQData("PreFilterMask"));
  // Presence is judged by area here, not by entries as for the plate mask: a rectangle without
  // width or height is never drawn.
  FHasPreFiltereMask = IsNotEmpty(FPreFilterMask);
  FPreFilterMMRMask = ReadFigureRect(data->ReadZQData("PreFilterMMRMask"));
  FHasPreFiltereMMRMask = IsNotEmpty(FPreFilterMMRMask);

  if (data->Exists("MMRData")) FMMRData.Parse(data->ReadZQData("MMRData"));
}

// ---- overlay -------------------------------------------------------------------------

TZQPlateRecogInfo::TZQPlateRecogInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQPlateRecogInfoData>(Data ? Data->ReadZQData("Data") : nullptr)),
      FIntelliFigure(TZQFigure::Create(nullptr, "Figure_Id")) {}

TZQPlateRecogInfo::~TZQPlateRecogInfo() {
  FIntelliFigure.reset();
  FData.reset();
}

std::string TZQPlateRecogInfo::GetStandardPlateFormat() {
  if (FData->FPlateType != TZQPlateLanguage::plArabic) return {};
  const std::string format = ReadStandardPlateFormat(FData->FCustomData);
  // An empty format is returned bare, so that callers never show an empty pair of brackets.
  return format.empty() ? format : "(" + format + ")";
}

TZQFigure* TZQPlateRecogInfo::GetIntelliFigureByIndex(int32_t) {
  // One figure is reused for all calls and reset to the plate's bound each time, so changes a
  // caller made to its rectangle are lost at the next call.
  FIntelliFigure->SetRect(TRect(GetPlateFrameBound()));
  return FIntelliFigure.get();
}

void TZQPlateRecogInfo::UpdateDrawStates(const TZQLPRDisplayDetectorSettings* ASettings) {
  // The switches are copied and the pointer is not kept: the settings object may go away
  // afterwards, but a later change to it takes effect only through another call.
  FShowMask = ASettings && ASettings->FShowMask;
  FShowPreFilterMask = ASettings && ASettings->FShowPreFilterMask;
}

void TZQPlateRecogInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  const bool showMask = FShowMask && FData->FHasPlateMask;
  const bool showPreFilter = FShowPreFilterMask && FData->FHasPreFiltereMask;
  const bool showPreFilterMMR = FShowPreFilterMask && FData->FHasPreFiltereMMRMask;
  if (!showMask && !showPreFilter && !showPreFilterMMR) return;
  // The paper is new for each call, so no rectangle is left over from the previous drawing.
  const auto paper = std::make_unique<TZQVirtualPaper>(DirectX.Owner(), TRect(ARenderData.FPanel),
                                                       TZQVirtualPaperMode::pmThresholdedDirection, false);
  // 0, 0: the paper's own rectangle colours.
  if (showMask) AddMaskRectangle(*paper, FData->FPlateMask, ARenderData, 0, 0);
  if (showPreFilter)
    AddMaskRectangle(*paper, FData->FPreFilterMask, ARenderData, DXColorHalfGreen, DXColorYellow);
  if (showPreFilterMMR)
    AddMaskRectangle(*paper, FData->FPreFilterMMRMask, ARenderData, DXColorHalfYellow, DXColorYellow);
  paper->SetSelected(nullptr);
  paper->Paint(&DirectX, ARenderData.FPanel);
}

}  // namespace duzudora
