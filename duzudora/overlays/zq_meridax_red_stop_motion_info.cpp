/*
 * Shows a red-light stop check: the stop line, the forbidden line, the light areas and the state
 * of each lamp. The data object reads all of it once and gives every lamp its type and colours.
 * Draw works in layers, with area fills first, then outlines, the lines and finally the lamps with
 * a corner indicator, and the order matters because the outlines change the blending state.
 * Settings switch the lines and areas, while the lamps and the indicator are drawn regardless of
 * them.
 */
#include "duzudora/overlays/zq_meridax_red_stop_motion_info.h"

#include <algorithm>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

const TGUID kRedStopInterfaceID = {
    0x30710F92u, 0x42D2u, 0x47FEu, {0xA0, 0x25, 0x64, 0xDB, 0x46, 0xE9, 0x78, 0x8F}};

// Fill and outline of a lamp. The table below is read by casting the light type to an index, so
// its rows must keep the order of the enumerators, and a new type needs a row or the lookup runs
// past the end.
struct TLightColors {
  uint32_t Color;
  uint32_t Border;
};

// Indexed by TLightType.
constexpr TLightColors kLightColors[] = {
    {0xFF00DC00u, DXColorGreen},
    {0xFFDCDC00u, 0xFFFFFF00u},
    {0xFFDC0000u, DXColorRed},
    {DXColorWhite, DXColorWhite},
};

// A text that matches none of the three names becomes ltUnknown: such a lamp is still drawn, in
// white, but it can never light the corner indicator.
TLightType LightTypeOf(const std::string& AType) {
  if (SameText(AType, "mainred")) return TLightType::ltMainRed;
  if (SameText(AType, "mainorange")) return TLightType::ltMainOrange;
  if (SameText(AType, "maingreen")) return TLightType::ltMainGreen;
  return TLightType::ltUnknown;
}

// "X0", "X1", "Y0", "Y1" as Left, Right, Top, Bottom.
TRect ReadLightRect(const IZQDataPtr& AData) {
  // The rectangle is filled as left, top, right, bottom, so the keys alternate between X and Y:
  // X0=10, Y0=20, X1=30, Y1=60 gives {10, 20, 30, 60}. A missing key counts as 0.
  return {AData->ReadInteger("X0", 0), AData->ReadInteger("Y0", 0), AData->ReadInteger("X1", 0),
          AData->ReadInteger("Y1", 0)};
}

constexpr uint32_t kMainLightFill = DXColorHalfGreen;
constexpr uint32_t kMainLightBorder = DXColorGreen;
constexpr uint32_t kForbiddenLineColor = DXColorHalfRed;
constexpr uint32_t kForbiddenLineBorder = DXColorRed;

}  // namespace

// ---- data ------------------------------------------------------------------------------

TZQMeridaxRedStopInfoData::TZQMeridaxRedStopInfoData(const IZQDataPtr& Data,
                                                     const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfoData(Data, ASourceVideoFrame) {
  // An empty tree stands in for null so that the reads below need no tests of their own. They are
  // chained without null checks and so count on ReadZQData giving a usable tree for an absent key.
  const IZQDataPtr data = Data ? Data : CreateZQData();
  FStopLine = ReadLinePoints(data->ReadZQData("Lines"), false, 0);
  // One colour list for the stop line only; the forbidden line gets a fixed pair of colours when
  // drawn.
  FStopLineColors = CrossedLineColors(FStopLine.size(), data->ReadZQData("IndexesOfCrossedLines"));
  FForbiddenLine = ReadLinePoints(data->ReadZQData("ForbiddenLines"), false, 0);
  FMainLightRect = ReadLightRect(data->ReadZQData("TrafficLightConfiguration"));

  const IZQDataPtr additional = data->ReadZQData("AdditionalLightConfigurations");
  const int32_t additionalCount = additional->GetCount();
  for (int32_t i = 0; i < additionalCount; ++i)
    FAdditionalLightsRect.push_back(ReadLightRect(additional->ReadZQData(i)));

  const IZQDataPtr components = data->ReadZQData("TrafficLight")->ReadZQData("LightComponents");
  const int32_t componentCount = components->GetCount();
  for (int32_t i = 0; i < componentCount; ++i) {
    const IZQDataPtr item = components->ReadZQData(i);
    TLightState light;
    light.Pos = {item->ReadInteger("X", 0), item->ReadInteger("Y", 0)};
    light.State = item->ReadBoolean("State", false);
    light.LightType = LightTypeOf(item->ReadString("Type", ""));
    // Colours are looked up once here and kept with the lamp, so drawing the lamps needs no table
    // access. They depend on the type alone, not on whether the lamp is lit.
    light.Color = kLightColors[size_t(light.LightType)].Color;
    light.Border = kLightColors[size_t(light.LightType)].Border;
    FLightStates.push_back(light);
  }
}

const TLightState& TZQMeridaxRedStopInfoData::GetLight(int32_t AIndex) const {
  // Valid indexes run from 0 to the count less one: with three lamps, 2 is accepted, while 3 and
  // -1 throw.
  if (AIndex < 0 || AIndex >= GetLightCount()) throw EArgumentOutOfRangeException(kArgumentOutOfRangeText);
  return FLightStates[size_t(AIndex)];
}

bool TZQMeridaxRedStopInfoData::CheckLightState(TLightType AType) const {
  // One lit lamp of the type is enough; unlit ones do not count, and an empty list gives false.
  return std::any_of(FLightStates.begin(), FLightStates.end(), [AType](const TLightState& ALight) {
    return ALight.State && ALight.LightType == AType;
  });
}

// ---- overlay ---------------------------------------------------------------------------

TZQMeridaxRedStopInfo::TZQMeridaxRedStopInfo(const IZQDataPtr& AData,
                                             const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikTrackerBaseMotionInfo(AData, ASourceVideoFrame),
      FData(std::make_unique<TZQMeridaxRedStopInfoData>(AData ? AData->ReadZQData("Data") : nullptr,
                                                        ASourceVideoFrame)) {}

TZQMeridaxRedStopInfo::~TZQMeridaxRedStopInfo() = default;

TGUID TZQMeridaxRedStopInfo::GetInterfaceID() { return kRedStopInterfaceID; }

void TZQMeridaxRedStopInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  TZQTorvikTrackerBaseMotionInfo::UpdateSettings(ASettings);
  // Settings of another type, or null, give a null pointer here and leave the three flags below
  // unchanged.
  const auto* settings = dynamic_cast<const TZQRedStopDisplayDetectorSettings*>(ASettings);
  if (!settings) return;
  FShowForbiddenLine = settings->ShowForbiddenLine;
  FShowMainTrafficLight = settings->ShowMainTrafficLight;
  FShowAdditionalTrafficLights = settings->ShowAdditionalTrafficLights;
}

void TZQMeridaxRedStopInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  TZQOverlayPaint paint(DirectX, ARenderData);
  TZQVirtualPaper& paper = paint.Paper();
  // Converts a line to screen points and adds it to the paper, to be painted later. The result can
  // be null, so callers test it before setting colours.
  const auto addLine = [&](const std::vector<TPoint>& ALine) {
    std::vector<TPoint> screen;
    screen.reserve(ALine.size());
    for (const TPoint& p : ALine) screen.push_back(VirtualPointToScreen(p, ARenderData));
    TZQPaperTripWire* wire = paper.AddTripWire(screen, false);
    if (wire) {
      wire->SetSelected(false);
      wire->SetShowForbiddenDirections(false);
    }
    return wire;
  };
  if (FShowMask) {
    // The colours are passed by address from the stored data, which outlives the local paper.
    if (TZQPaperTripWire* wire = addLine(FData->StopLine())) wire->SetLineColors(&FData->StopLineColors());
  }
  if (FShowForbiddenLine) {
    if (TZQPaperTripWire* wire = addLine(FData->ForbiddenLine()))
      wire->SetColors(kForbiddenLineColor, kForbiddenLineBorder);
  }
  // Converted once and used for both the fill and the outline, so the two match exactly.
  const TZQDXRect mainLight = VirtualRectToScreen(FData->MainLightRect(), ARenderData);
  if (FShowMainTrafficLight) DirectX.RenderTexturedRect(mainLight, kMainLightFill);
  // Both kinds of fill are drawn before any outline; a fill placed after an outline would find
  // blending switched off and cover the picture.
  if (FShowAdditionalTrafficLights) {
    for (const TRect& r : FData->AdditionalLightsRect())
      DirectX.RenderTexturedRect(VirtualRectToScreen(r, ARenderData), DXColorHalfYellow);
  }
  // The outlines switch alpha test and blending off.
  if (FShowMainTrafficLight) DirectX.RenderRect(mainLight, kMainLightBorder, true);
  if (FShowAdditionalTrafficLights) {
    for (const TRect& r : FData->AdditionalLightsRect())
      DirectX.RenderRect(VirtualRectToScreen(r, ARenderData), DXColorYellow, true);
  }
  // The lines go over the light areas.
  paper.SetSelected(nullptr);
  // The wires were only collected so far; this call draws them.
  paint.PaintPaper();
  // Called after the paper is painted so that the lamps lie over the lines.
  DrawLights(DirectX, ARenderData);
}

void TZQMeridaxRedStopInfo::DrawLights(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  for (const TLightState& light : FData->LightStates()) {
    // Size shows the state: a lit lamp has radius 10 and an unlit one 6, both in the same colour.
    DirectX.RenderCircle(VirtualPointToScreen(light.Pos, ARenderData), light.State ? 10.0f : 6.0f, 8,
                         light.Color, 0.0f, true, light.Border);
  }
  // Green before red before orange.
  const TLightType indicatorOrder[] = {TLightType::ltMainGreen, TLightType::ltMainRed,
                                       TLightType::ltMainOrange};
  // Finds the first type in that order with a lit lamp, so red and orange lit together show red.
  const auto lit = std::find_if(std::begin(indicatorOrder), std::end(indicatorOrder),
                                [this](TLightType AType) { return FData->CheckLightState(AType); });
  // No indicator appears when nothing is lit or when only lamps of unknown type are.
  if (lit == std::end(indicatorOrder)) return;
  const TLightColors& colors = kLightColors[size_t(*lit)];
  // In the panel's lower right corner (its offset counted, so a split or
  // letterboxed view keeps it inside its own panel).
  const TZQDXRect& panel = ARenderData.FPanel;
  const double h = panel.GetHeight();
  // Radius and margin both scale with the panel height. For a panel at (100, 50), 1000 wide and
  // 600 high, the radius is 33 and the margin 6, so the centre is (100+1000-33-6, 50+600-33-6) =
  // (1061, 611), and the circle ends 6 short of the right and bottom edges.
  const double radius = 0.055 * h;
  const TPoint centre{Round(double(panel.FLeft) + panel.GetWidth() - radius - 0.01 * h),
                      Round(double(panel.FTop) + h - radius - 0.01 * h)};
  DirectX.RenderCircle(centre, float(radius), 24, colors.Color, 0.0f, true, colors.Border);
}

}  // namespace duzudora
