#pragma once
// The red-light violation detector's result: the stop line with the
// segments vehicles crossed, the forbidden line, the areas of the main and
// the additional traffic lights, a circle per reported light component and a
// big indicator of the main light's colour in the panel's lower right
// corner. The light states come with every result; the overlay keeps none.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

enum class TLightType : uint8_t { ltMainGreen, ltMainOrange, ltMainRed, ltUnknown };

// One light component; Color and Border follow from LightType.
struct TLightState {
  TPoint Pos;          // virtual coordinates
  bool State = false;  // lit
  uint32_t Color = DXColorWhite;
  uint32_t Border = DXColorWhite;
  TLightType LightType = TLightType::ltUnknown;
};

class TZQMeridaxRedStopInfoData : public TZQTorvikTrackerBaseMotionInfoData {
 public:
  // Data: the result's "Data" subtree; null reads as empty.
  TZQMeridaxRedStopInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorRedStopv20"; }

  int32_t GetLightCount() const { return int32_t(FLightStates.size()); }
  // Raises EArgumentOutOfRangeException outside 0 .. count - 1.
  const TLightState& GetLight(int32_t AIndex) const;
  // Whether a component of that type is lit.
  bool CheckLightState(TLightType AType) const;

  const std::vector<TPoint>& StopLine() const { return FStopLine; }
  const std::vector<TLightState>& LightStates() const { return FLightStates; }
  const TRect& MainLightRect() const { return FMainLightRect; }
  const std::vector<TPoint>& ForbiddenLine() const { return FForbiddenLine; }
  // One colour per stop-line point.
  const TZQColorArray& StopLineColors() const { return FStopLineColors; }
  const std::vector<TRect>& AdditionalLightsRect() const { return FAdditionalLightsRect; }

 private:
  std::vector<TPoint> FStopLine;
  std::vector<TLightState> FLightStates;
  TRect FMainLightRect;
  std::vector<TPoint> FForbiddenLine;
  TZQColorArray FStopLineColors;
  std::vector<TRect> FAdditionalLightsRect;
};

// The shape of the host's red-stop display settings: the tracker-based flags,
// then these three in this order.
class TZQRedStopDisplayDetectorSettings : public TZQTrackerBasedDisplayDetectorSettings {
 public:
  bool ShowForbiddenLine = false;
  bool ShowMainTrafficLight = false;
  bool ShowAdditionalTrafficLights = false;
};

class IZQMeridaxRedStopInfo : public virtual IZQTorvikTrackerBaseMotionInfo {};

class TZQMeridaxRedStopInfo : public TZQTorvikTrackerBaseMotionInfo, public virtual IZQMeridaxRedStopInfo {
 public:
  using TInterface = IZQMeridaxRedStopInfo;

  // AData: the whole result item (null reads as an empty result).
  TZQMeridaxRedStopInfo(const IZQDataPtr& AData, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQMeridaxRedStopInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorRedStopv20"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // Drawn whatever CanShow says; the tracked figures are not drawn. Leaves
  // texture, alpha test and alpha blending off.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;
  // The figures serve the intelligent zoom even though Draw shows none.
  TZQTorvikTrackerBaseMotionInfoData* GetData() override { return FData.get(); }

  TZQMeridaxRedStopInfoData& Data() { return *FData; }
  bool ShowForbiddenLine() const { return FShowForbiddenLine; }
  bool ShowMainTrafficLight() const { return FShowMainTrafficLight; }
  bool ShowAdditionalTrafficLights() const { return FShowAdditionalTrafficLights; }

 private:
  void DrawLights(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData);

  std::unique_ptr<TZQMeridaxRedStopInfoData> FData;
  bool FShowForbiddenLine = true;
  bool FShowMainTrafficLight = true;
  bool FShowAdditionalTrafficLights = true;
};

}  // namespace duzudora
