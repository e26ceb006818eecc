#pragma once
// The TCP event receiver detector's overlay: the text it reports with each
// result, spread over as many columns as the panel's height needs, in a font
// the host chooses.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

// The host's display settings of the detector.
class TZQTCPEventReceiverDisplayDetector {
 public:
  // Fonts of the shared resource store; NormalFontID -1: no set given.
  struct TFontSet {
    int32_t NormalFontID = -1;
    int32_t SmallFontID = -1;
    int32_t NormalFixedFontID = -1;
    int32_t SmallFixedFontID = -1;
  };
};

class TZQTCPEventReceiverInfoData : public TZQMotionInfoData {
 public:
  // Data: the result's "Data" subtree (null reads as empty).
  explicit TZQTCPEventReceiverInfoData(const IZQDataPtr& Data);

  static std::string GetMotionDetectorClassName() { return "AlarmDetectorTCPEventReceiver"; }
  bool UseFixedFont() const { return FUseFixedFont; }
  // UTF-8 text.
  const std::string& OverlayText() const { return FOverlayText; }

 private:
  bool FUseFixedFont = false;
  std::string FOverlayText;
};

class IZQTCPEventReceiverInfo : public virtual IZQMotionInfo {
 public:
  using IZQMotionInfo::Draw;
  virtual void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
                    const TZQTCPEventReceiverDisplayDetector::TFontSet& AFontSet) = 0;
};

class TZQTCPEventReceiverInfo : public TZQMotionInfo, public virtual IZQTCPEventReceiverInfo {
 public:
  using TInterface = IZQTCPEventReceiverInfo;
  // The columns of the text and the font they are written in.
  struct TLayout {
    int32_t FontID = -1;  // -1: the device's write font stays
    std::vector<std::string> Columns;
  };

  TZQTCPEventReceiverInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTCPEventReceiverInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorTCPEventReceiver"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // Without a font set: one block in the device's write font.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
            const TZQTCPEventReceiverDisplayDetector::TFontSet& AFontSet) override;
  // How the text is split for a panel APanelHeight high.
  TLayout GetLayout(float APanelHeight, const TZQTCPEventReceiverDisplayDetector::TFontSet& AFontSet) const;

  const TZQTCPEventReceiverInfoData& Data() const { return *FData; }
  int32_t LineCount() const { return FLineCount; }

 private:
  void DrawColumns(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData,
                   const TLayout& ALayout);

  std::unique_ptr<TZQTCPEventReceiverInfoData> FData;
  int32_t FLineCount = 0;
};

}  // namespace duzudora
