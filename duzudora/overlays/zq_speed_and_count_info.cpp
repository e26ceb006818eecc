/*
 * Turns a speed-and-count result into text, a pair of calibration lines and bar graphs on the
 * panel. The data object is filled once from the ZQData tree, with a default for each missing
 * scalar, and drawing only reads it. The overlay's Draw writes the text first, then the lines,
 * then stacks the graphs upwards from the bottom-right corner. Each graph is painted into a
 * temporary render target, which is blended over its rectangle before hills and frame go on top.
 */
#include "duzudora/overlays/zq_speed_and_count_info.h"

#include <algorithm>
#include <cstdio>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

namespace {

using TData = TZQSpeedAndCountInfoData;

std::string Fixed2(double AValue) {
  char text[400];
  const int length = std::snprintf(text, sizeof text, "%0.2f", AValue);
  // Values past 10^300 or so do not fit: their digits are not worth showing.
  return length > 0 && size_t(length) < sizeof text ? std::string(text) : std::string("?");
}

// Two's complement differences, as 64-bit arithmetic without overflow
// checks gives them.
int64_t Difference(int64_t A, int64_t B) { return int64_t(uint64_t(A) - uint64_t(B)); }

}  // namespace

// ---- data -----------------------------------------------------------------------

void ReadSpeedAdditionalInfo(TData::TSpeedAdditionalInfo& AInfo, const IZQDataPtr& AData) {
  AInfo.FDifferenceTimeMsec = AData->ReadInt64("DifferenceTimeMsec", 0);
  // Item 0 is the time difference and the rest are pairs, so six items give (6 - 1) / 2 = 2 hills
  // from items 1 to 4, and the odd item 5 is ignored. An empty tree gives -1 / 2 = 0 hills.
  const int32_t hills = (AData->GetCount() - 1) / 2;
  AInfo.FHillTimeStamps.clear();
  for (int32_t j = 0; j < hills; ++j)
    AInfo.FHillTimeStamps.push_back({AData->ReadInt64(2 * j + 1), AData->ReadInt64(2 * j + 2)});
}

void ReadGraph(TData::TGraph& AGraph, const IZQDataPtr& AData) {
  const IZQDataPtr values = AData->ReadZQData("ValuesByTime");
  AGraph.FEndTime = values->ReadInt64("EndTimestamp", 0);
  AGraph.FStartTime = values->ReadInt64("StartTimestamp", 0);
  // The size is taken from the first item by position while the bytes are read by name, so both
  // must mean the same item. A negative size counts as no values.
  const int32_t count = values->GetCount() > 0 ? std::max(values->GetRawDataSize(0), 0) : 0;
  AGraph.FValues.assign(size_t(count), 0);
  if (count > 0) values->ReadRawData("Data", AGraph.FValues.data(), count);
  // No values, no graph: it is not drawn.
  AGraph.FAspect = count > 0 ? 100.0 / count : 0;
}

// Data must not be null, as it is used unchecked; the overlay passes an empty tree when it has no
// result. A missing speed becomes -1, which InfoText tells apart from a measured one.
TZQSpeedAndCountInfoData::TZQSpeedAndCountInfoData(const IZQDataPtr& Data) {
  FCount = Data->ReadInteger("Count", 0);
  FObjectType = Data->ReadString("ObjectType", "?");
  FSpeedKmPerH = Data->ReadDouble("SpeedKmPerH", -1.0);
  FObjectLength = Data->ReadDouble("ObjectLength", 0.0);
  FVehicleLength = Data->ReadDouble("VehicleLength", 0.0);
  FSynSpeedKmPerH = Data->ReadDouble("SyncronizedSpeedKmPerH", 0.0);
  FTimeWindowInSec = Data->ReadInteger("TimeWindowInSec", 0);
  FShowAdvancedInfo = Data->ReadBoolean("ShowAdvancedInfo", false);
  FSpeedDetectorStatus = Data->ReadString("SpeedDetectorStatus", "");
  FObjectCountPerTimeWindow = Data->ReadInteger("ObjectCountPerTimeWindow", 0);
  FAvgSpeedPerTimeWindowKmPerH = Data->ReadDouble("SpeedAvgKmPerHPerTimeWindow", 0.0);
  FObjectCounterDetectorStatus = Data->ReadString("ObjectCounterDetectorStatus", "");
  ReadSpeedAdditionalInfo(FSpeedAdditionalInfo, Data->ReadZQData("SpeedAdditionalInfo"));
  ReadSpeedAdditionalInfo(FSynSpeedAdditionalInfo, Data->ReadZQData("SyncronizedSpeedAdditionalInfo"));
  // From here both infos hold the same hills, and the synchronised one keeps only its own time
  // difference. Both graphs are therefore marked with the same times.
  FSynSpeedAdditionalInfo.FHillTimeStamps = FSpeedAdditionalInfo.FHillTimeStamps;
  const IZQDataPtr graphs = Data->ReadZQData("MonitorInfo");
  // A graph without values still takes its place in the list, so the later ones keep their index
  // and with it their position on the panel.
  for (int32_t i = 0; i < graphs->GetCount(); ++i) ReadGraph(FGraphs.emplace_back(), graphs->ReadZQData(i));
  const IZQDataPtr lines = Data->ReadZQData("Lines");
  for (int32_t i = 0; i < lines->GetCount(); ++i) {
    const IZQDataPtr line = lines->ReadZQData(i);
    FLines.push_back({{line->ReadInteger("X0Virtual", 0), line->ReadInteger("Y0Virtual", 0)},
                      {line->ReadInteger("X1Virtual", 0), line->ReadInteger("Y1Virtual", 0)},
                      line->ReadInteger("ThicknessVirtual", 0)});
  }
}

std::string TZQSpeedAndCountInfoData::InfoText() const {
  const auto d = [](int64_t AValue) { return std::to_string(AValue); };
  // The window is divided as whole numbers, so 90 seconds show as 1 min. This form prints the
  // speed unconditionally, and a missing one reads "-1.00".
  if (FShowAdvancedInfo)
    return "Time Window(TW): " + d(FTimeWindowInSec / 60) + " min | Object Count: " + d(FCount) +
           " | ObjectCount(in TW): " + d(FObjectCountPerTimeWindow) + " | Speed: " + Fixed2(FSpeedKmPerH) +
           " km/h | AvgSpeed(in TW): " + Fixed2(FAvgSpeedPerTimeWindowKmPerH) +
           " km/h | FSynSpeed: " + Fixed2(FSynSpeedKmPerH) + " km/h\n\rObjectType: " + FObjectType +
           " | VehicleLength: " + Fixed2(FVehicleLength) + " m | ObjectLength: " + Fixed2(FObjectLength) +
           " m";
  // Zero and the -1 of a missing speed both fall through to the short text, which leaves out the
  // object type as well.
  if (FSpeedKmPerH > 0.0)
    return "Count density: " + d(FObjectCountPerTimeWindow) + " | Speed: " + Fixed2(FSpeedKmPerH) +
           " km/h | AvgSpeed: " + Fixed2(FAvgSpeedPerTimeWindowKmPerH) +
           " km/h  | ObjectType: " + FObjectType;
  return "Count density: " + d(FObjectCountPerTimeWindow) +
         " | AvgSpeed: " + Fixed2(FAvgSpeedPerTimeWindowKmPerH) + " km/h";
}

// ---- graphs -----------------------------------------------------------------------

void DrawGraph(const TData::TGraph& AGraph, TZQDirectX& DirectX, const TZQDXRect& ARect,
               std::span<const TData::THill> AHills) {
  IDirect3DDevice9* device = DirectX.D3DDevice();
  const auto n = int32_t(AGraph.FValues.size());
  if (!device || n == 0) return;
  IDirect3DTexture9* texture = nullptr;
  // One texel column per value and 100 rows for values of 0 to 100. Direct3D 9 allows render
  // targets only in the default pool.
  if (device->CreateTexture(uint32_t(n), 100, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                            &texture, nullptr) < 0 ||
      !texture)
    return;
  // Created only once there is a texture to release. It unbinds the texture from the device before
  // releasing it, on normal return and on an exception alike.
  struct TFinally {
    TZQDirectX& D;
    IDirect3DTexture9* Texture;
    ~TFinally() {
      D.SetAlphaBlend(false);
      D.SetFilter(true);
      if (D.D3DDevice()) D.D3DDevice()->SetTexture(0, nullptr);
      Texture->Release();
    }
  } always{DirectX, texture};

  IDirect3DSurface9* previous = nullptr;
  // This adds a reference to the current target, which show() gives back. So show() has to run
  // exactly once on each path from here.
  device->GetRenderTarget(0, &previous);
  // The bars, then (also when they failed) the texture over ARect.
  const auto show = [&] {
    DirectX.SetFilter(false);
    DirectX.SetAlphaBlend(true);
    // The old target must be back before the textured rectangle is drawn, or the texture would be
    // drawn onto itself instead of the panel.
    device->SetRenderTarget(0, previous);
    if (previous) previous->Release();
    device->SetTexture(0, texture);
    DirectX.RenderTexturedRect(ARect, 0x60FFFFFFu);
  };
  try {
    IDirect3DSurface9* surface = nullptr;
    if (texture->GetSurfaceLevel(0, &surface) >= 0 && surface) {
      device->SetRenderTarget(0, surface);
      // The device keeps its own reference to the bound target, so this one can go at once.
      surface->Release();
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xC8202020u, 0.0f, 0);
      std::vector<TZQScreenVertex> lines;
      lines.reserve(size_t(n) * 2);
      for (int32_t i = 0; i < n; ++i) {
        // Above 100 a bar would leave the texture and its green spill over.
        const int32_t v = std::min<int32_t>(AGraph.FValues[size_t(i)], 100);
        // Green runs from 64 to 255 and so stays within its byte when multiplied by 256. A value
        // of 40 gives 76 + 64 = 140, a top colour of 0xFF008C00, with the bar reaching from row
        // 100 up to row 60.
        const uint32_t g = uint32_t(Round(v / 100.0 * 191) + 64);
        lines.push_back({{float(i), 100.0f, 0.0f, 1.0f}, 0xFF004000u, {0, 0}});
        lines.push_back({{float(i), float(100 - v), 0.0f, 1.0f}, 0xFF000000u + g * 256, {0, 0}});
      }
      device->SetTexture(0, nullptr);
      device->SetFVF(kZQScreenVertexFVF);
      device->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(n), lines.data(), sizeof(TZQScreenVertex));
    }
  } catch (...) {
    // Puts the old target back before the exception leaves, so the caller does not go on drawing
    // into the graph's texture.
    show();
    throw;
  }
  show();

  // A graph of no time span has nowhere to put its hills.
  const int64_t span = Difference(AGraph.FEndTime, AGraph.FStartTime);
  if (span != 0) {
    const auto position = [&](int64_t ATime) {
      // Times snap to whole value columns: with 50 values and a span of 1000, a time 300 after the
      // start gives k = 15, or 30 percent of the width. Times before the start land on the left
      // edge, and late ones stop 2 pixels short of the right.
      const int32_t k = Round(n * (double(Difference(ATime, AGraph.FStartTime)) / double(span)));
      const double x = std::max<double>(ARect.FLeft + double(k) / n * ARect.GetWidth(), ARect.FLeft);
      return float(std::min<double>(x, ARect.FRight - 2.0));
    };
    const float y = ARect.FTop + 5.0f;
    for (size_t j = 0; j < AHills.size(); ++j)
      DirectX.RenderLine({position(AHills[j].FTimeStamp0), y}, {position(AHills[j].FTimeStamp1), y},
                         j == 0 ? 0xFFFF0000u : 0xFF0000FFu);
  }
  // Drawn last so that neither bars nor hills cover the frame.
  DirectX.RenderRect(ARect, 0xFF808080u, uint8_t(1));
}

// ---- overlay ----------------------------------------------------------------------

TZQSpeedAndCountInfo::TZQSpeedAndCountInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQSpeedAndCountInfoData>(Data ? Data->ReadZQData("Data") : CreateZQData())) {}

void TZQSpeedAndCountInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  const TRect panel = TRect(ARenderData.FPanel);
  DirectX.RenderText(Utf8ToUtf16(FData->InfoText()), panel, 17, true, false);

  // The first two lines as a perspective direction, their thicknesses as
  // pixel widths.
  if (FDrawCalibrationData && FData->FLines.size() > 1) {
    TZQVirtualPaper paper(DirectX.Owner(), panel, TZQVirtualPaperMode::pmThresholdedDirection, false);
    const auto& lines = FData->FLines;
    const TPoint s0 = VirtualPointToScreen(lines[0].FStart, ARenderData);
    const TPoint e0 = VirtualPointToScreen(lines[0].FEnd, ARenderData);
    const TPoint s1 = VirtualPointToScreen(lines[1].FStart, ARenderData);
    const TPoint e1 = VirtualPointToScreen(lines[1].FEnd, ARenderData);
    paper.AddPersDirection(s0.X, s0.Y, e0.X, e0.Y, s1.X, s1.Y, e1.X, e1.Y, lines[0].FThicknessVirtual,
                           lines[1].FThicknessVirtual, false);
    paper.SetSelected(nullptr);
    paper.Paint(&DirectX, ARenderData.FPanel);
  }

  // Two graphs at most, the first at the bottom; one without values is left out.
  const auto& graphs = FData->FGraphs;
  const auto present = [&](size_t AIndex) {
    return AIndex < graphs.size() && !graphs[AIndex].FValues.empty();
  };
  const TZQDXRect& p = ARenderData.FPanel;
  // Graphs are half the panel wide and b * FAspect high, so fewer values make a taller graph. On
  // an 800 by 600 panel at the origin, 200 values give 400 * 0.5 = 200 pixels, from 400 to 600; a
  // second graph of 400 values is 100 high and sits from 300 to 400.
  const float b = float(Round(p.GetWidth() * 0.5));
  // Stays 0 when the first graph is absent, which lets the second one drop to the bottom edge.
  float below = 0;
  if (present(0)) {
    const TZQDXRect rect(p.FRight - b, float(p.FBottom - b * graphs[0].FAspect), p.FRight, p.FBottom);
    DrawGraph(graphs[0], DirectX, rect, FData->FSynSpeedAdditionalInfo.FHillTimeStamps);
    below = rect.GetHeight();
  }
  if (present(1)) {
    const TZQDXRect rect(p.FRight - b, float(p.FBottom - b * graphs[1].FAspect - below), p.FRight,
                         p.FBottom - below);
    DrawGraph(graphs[1], DirectX, rect, FData->FSpeedAdditionalInfo.FHillTimeStamps);
  }
}

}  // namespace duzudora
