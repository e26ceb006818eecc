#pragma once
// The turn detector's overlay: one translucent line per judged edge, green
// when the edge is good, red when not.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"

namespace duzudora {

struct TZQTurnLine {
  int32_t EndX = 0;  // virtual
  int32_t EndY = 0;
  bool IsGood = false;
  int32_t StartX = 0;
  int32_t StartY = 0;
};

class TZQTurnInfoData : public TZQMotionInfoData {
 public:
  // The lines of "lines_", then the flags of the separate "is_good_" list
  // over them by position; flags beyond the last line belong to no line and
  // are ignored.
  explicit TZQTurnInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorTurn"; }

  const std::vector<TZQTurnLine>& Lines() const { return FLines; }
  bool Detect() const { return FDetect; }
  int32_t MatchedEdges() const { return FMatchedEdges; }

 private:
  std::vector<TZQTurnLine> FLines;
  bool FDetect = false;
  int32_t FMatchedEdges = 0;
};

// A 320th of the panel's width, within 0.5 .. 2.5.
float TurnLineWidth(float APanelWidth);

class IZQTurnInfo : public virtual IZQMotionInfo {
 public:
  virtual bool GetDetected() = 0;
  virtual int32_t GetLineCount() = 0;
  // Raises the list index error outside 0 .. GetLineCount - 1.
  virtual TZQTurnLine GetLine(int32_t Index) = 0;
};

class TZQTurnInfo : public TZQMotionInfo, public virtual IZQTurnInfo {
 public:
  using TInterface = IZQTurnInfo;
  TZQTurnInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTurn"; }
  static TGUID GetInterfaceID() {
    return {0x345DD91Au, 0x7EB4u, 0x4A63u, {0x9E, 0x0F, 0x0E, 0xE3, 0x62, 0xF1, 0x7B, 0x5F}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  // No paper and no figures; drawn also when only the mask is asked for.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  bool GetDetected() override { return FData->Detect(); }
  int32_t GetLineCount() override { return int32_t(FData->Lines().size()); }
  TZQTurnLine GetLine(int32_t Index) override;

  const TZQTurnInfoData& Data() const { return *FData; }

 private:
  std::unique_ptr<TZQTurnInfoData> FData;
};

}  // namespace duzudora
