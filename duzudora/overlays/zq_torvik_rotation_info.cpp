/*
 * Reads the reference lines of a camera rotation result and draws them in one of two colours, by
 * whether each is marked good. The data object fills its list of lines once, in its constructor,
 * from two parallel arrays. Draw and the line getters then only read that list. Nothing is drawn
 * until UpdateSettings has switched the lines on, as the flag starts false.
 */
#include "duzudora/overlays/zq_torvik_rotation_info.h"

#include <algorithm>

#include "duzudora/core/zq_base_list.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

namespace {

const TGUID kRotationInterfaceID = {
    0xEE42CCEDu, 0x3F15u, 0x4CB9u, {0x8B, 0xDB, 0x90, 0xA5, 0x68, 0xBB, 0x3D, 0x15}};

// ARGB with alpha 0x80, about half opaque, so the picture shows through only while alpha blending
// is on.
constexpr uint32_t kGoodLineColor = 0x8000FF00u;
constexpr uint32_t kBadLineColor = 0x80FF0000u;

}  // namespace

TZQTorvikRotationInfoData::TZQTorvikRotationInfoData(const IZQDataPtr& Data,
                                                     const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfoData(Data, ASourceVideoFrame) {
  if (!Data) return;
  const IZQDataPtr lines = Data->ReadZQData("Lines");
  const int32_t count = lines->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = lines->ReadZQData(i);
    TZQTorvikRotationLine line;
    line.FStart = {item->ReadInteger("X0", 0), item->ReadInteger("Y0", 0)};
    line.FEnd = {item->ReadInteger("X1", 0), item->ReadInteger("Y1", 0)};
    FLines.push_back(line);
  }
  const IZQDataPtr good = Data->ReadZQData("IsGood");
  // The shorter array sets the limit: five flags for three lines apply three, while two flags
  // leave the third line at its default, not good.
  const int32_t flags = std::min(good->GetCount(), count);
  for (int32_t i = 0; i < flags; ++i) FLines[size_t(i)].FGood = good->ReadBoolean(i);
}

const TZQTorvikRotationLine& TZQTorvikRotationInfoData::GetLine(int32_t AIndex) const {
  // The check comes before the cast to size_t, which would turn a negative index into a huge one.
  if (AIndex < 0 || AIndex >= GetLineCount()) RaiseListIndexError(AIndex);
  return FLines[size_t(AIndex)];
}

TZQTorvikRotationInfo::TZQTorvikRotationInfo(const IZQDataPtr& Data,
                                             const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQTorvikRotationInfoData>(Data ? Data->ReadZQData("Data") : nullptr,
                                                        ASourceVideoFrame)) {}

TZQTorvikRotationInfo::~TZQTorvikRotationInfo() = default;

TGUID TZQTorvikRotationInfo::GetInterfaceID() { return kRotationInterfaceID; }

void TZQTorvikRotationInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow() || !FShowLines) return;
  DirectX.SetTexture(-1);
  DirectX.SetAlphaTest(false);
  DirectX.SetAlphaBlend(true);
  // Switches blending off again on every way out of Draw, including an exception from a line that
  // fails to render.
  struct TBlendOff {
    TZQDirectX& D;
    ~TBlendOff() { D.SetAlphaBlend(false); }
  } blendOff{DirectX};
  float width = ARenderData.FPanel.GetWidth() / 320;
  // A panel 640 wide gives 2, one 1920 wide gives 6 and is cut to 2.5, one 100 wide is raised to
  // 0.5. The negated tests also turn a NaN width into 0.5.
  if (!(width > 0.5f)) width = 0.5f;
  if (!(width < 2.5f)) width = 2.5f;
  for (int32_t i = 0; i < FData->GetLineCount(); ++i) {
    const TZQTorvikRotationLine& line = FData->GetLine(i);
    const TPoint start = VirtualPointToScreen(line.FStart, ARenderData);
    const TPoint end = VirtualPointToScreen(line.FEnd, ARenderData);
    DirectX.RenderLine({float(start.X), float(start.Y)}, {float(end.X), float(end.Y)},
                       line.FGood ? kGoodLineColor : kBadLineColor, width);
  }
}

void TZQTorvikRotationInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  // Settings of another shape carry no line flag.
  if (const auto* settings = dynamic_cast<const TZQRotationDisplayDetectorSettings*>(ASettings))
    FShowLines = settings->ShowLines;
}

}  // namespace duzudora
