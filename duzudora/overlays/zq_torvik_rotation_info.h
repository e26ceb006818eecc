#pragma once
// The second-generation camera-rotation detector's result: its reference
// lines, each marked good or not.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_torvik_motion_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

struct TZQTorvikRotationLine {
  TPoint FEnd;
  bool FGood = false;
  TPoint FStart;
};

class TZQTorvikRotationInfoData : public TZQTorvikMotionInfoData {
 public:
  // One line per item of "Lines" (virtual coordinates); item i of "IsGood"
  // marks line i, extra flags are ignored.
  TZQTorvikRotationInfoData(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorRotationv20"; }

  int32_t GetLineCount() const { return int32_t(FLines.size()); }
  // Raises EListError outside 0 .. count - 1.
  const TZQTorvikRotationLine& GetLine(int32_t AIndex) const;

 private:
  std::vector<TZQTorvikRotationLine> FLines;
};

// The shape of the host's rotation display settings: only the first flag is
// read.
class TZQRotationDisplayDetectorSettings : public TZQBaseDisplayDetectorSettings {
 public:
  bool ShowLines = false;
};

class IZQTorvikRotationInfo : public virtual IZQTorvikMotionInfo {
 public:
  virtual int32_t GetLineCount() = 0;
  // Raises EListError outside 0 .. count - 1.
  virtual TZQTorvikRotationLine GetLineByIndex(int32_t AIndex) = 0;
};

class TZQTorvikRotationInfo : public TZQTorvikMotionInfo, public virtual IZQTorvikRotationInfo {
 public:
  using TInterface = IZQTorvikRotationInfo;

  // Data: the whole result item (null gives empty data).
  TZQTorvikRotationInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQTorvikRotationInfo() override;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorRotationv20"; }
  static TGUID GetInterfaceID();

  std::string GetClassName() override { return GetMotionInfoClassName(); }
  // Good lines green, the others red, as wide as a 320th of the panel
  // (0.5 to 2.5).
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) override;
  int32_t GetLineCount() override { return FData->GetLineCount(); }
  TZQTorvikRotationLine GetLineByIndex(int32_t AIndex) override { return FData->GetLine(AIndex); }

  bool ShowLines() const { return FShowLines; }

 private:
  std::unique_ptr<TZQTorvikRotationInfoData> FData;
  bool FShowLines = false;
};

}  // namespace duzudora
