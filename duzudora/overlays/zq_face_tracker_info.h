#pragma once
// The face tracker's overlay ("AlaramDetectorFaceTracker", the camera's own
// spelling): each face a translucent quadrilateral tinted by gender with a
// caption box laid along its lower edge and turned with it, an optional
// head-direction arrow, the detector's text, and the parsed faces for the
// host, who may restyle them.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_figure.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_plv_types.h"
#include "duzudora/overlays/zq_tracker_info.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"

namespace duzudora {

// One byte; results name the members.
enum TPLVGlassesPresent : uint8_t { PLV_GLASS_UNKNOWN, PLV_GLASS_NOTPRESENT, PLV_GLASS_PRESENT };
DUZ_ENUM_TYPE_INFO(TPLVGlassesPresent, "PLV_GLASS_UNKNOWN", "PLV_GLASS_NOTPRESENT", "PLV_GLASS_PRESENT");

// What a missing or unknown gender or glasses name is stored as: none of
// the members.
inline constexpr uint8_t PLVValueNone = 255;

// The host's styling of the faces of one result.
struct TZQFaceTrackerCustomizeInfo {
  bool HideAge = false;                         // with a caption list: no age range after it
  int32_t TextFont = -1;                        // caption font ID; -1: the device's default
  uint32_t TextColor = 0;                       // caption text unless RandomSelectColor
  bool ScaleForHead = false;                    // the quadrilateral grown to the whole head
  int32_t CustomMaleID = -1;                    // texture over male faces
  uint32_t TextBackColor = 0;                   // caption box unless RandomSelectColor
  bool HideTextBorder = false;                  // box border in the box colour
  std::shared_ptr<IZQTextList> CustomTextList;  // captions by track ID; shared
  int32_t CustomFemaleID = -1;                  // texture over female faces
  bool DoNotShowFace = false;                   // neither face nor caption
  TZQColorArray CustomBackColors;               // box colours by track ID
  TZQColorArray CustomTextColors;               // text colours, same index
  bool RandomSelectColor = false;
};

// One tracked face. Made through Create so that its own reader runs.
class TZQFaceFigure : public TZQFigure {
 public:
  static std::unique_ptr<TZQFaceFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);

  // Only the face's keys; the generic figure keys are not read.
  void LoadFromZQData(const IZQDataPtr& AData) override;
  void Draw(TZQDirectX& ADirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  using TZQFigure::Draw;
  void SetCustomizeInfo(const TZQFaceTrackerCustomizeInfo& ACustomInfo);

  // The caption as Draw writes it.
  std::u16string CaptionText() const;

  int32_t Age() const { return FAge; }
  int32_t Rotation() const { return FRot; }
  TPLVGender Gender() const { return FGender; }
  bool IsFrontal() const { return FIsFrontal; }
  int64_t TotalTime() const { return FTotalTime; }
  int64_t FrontalTime() const { return FFrontalTime; }
  const std::vector<TPoint>& FacePoly() const { return FFacePoly; }
  TPLVGlassesPresent GlassesPresent() const { return FGlassesPresent; }
  const D3DXVECTOR2& FaceCenter() const { return FFaceCenter; }
  bool AgeValid() const { return FAgeValid; }
  const TPLVAgeGroup& AgeGroup() const { return FAgeGroup; }
  bool IsCustomize() const { return FIsCustomize; }
  const TZQFaceTrackerCustomizeInfo& CustomInfo() const { return FCustomInfo; }

 protected:
  explicit TZQFaceFigure(const std::string& AIDName) : TZQFigure(AIDName) {}

 private:
  int32_t FAge = 0;
  int32_t FRot = 0;
  TPLVGender FGender = TPLVGender(PLVValueNone);
  bool FAgeValid = false;
  std::vector<TPoint> FFacePoly;  // top-left, top-right, bottom-right, bottom-left
  TPLVAgeGroup FAgeGroup;
  bool FIsFrontal = false;
  int64_t FTotalTime = 0;  // ms
  D3DXVECTOR2 FFaceCenter;
  TZQFaceTrackerCustomizeInfo FCustomInfo;
  int64_t FFrontalTime = 0;  // ms
  bool FIsCustomize = false;
  TPLVGlassesPresent FGlassesPresent = TPLVGlassesPresent(PLVValueNone);
};

// "mm:ss.zzz" of a millisecond count; minutes grow past two digits.
std::string FaceDurationText(int64_t AMSec);

class TZQFaceTrackerInfoData : public TZQMotionInfoData {
 public:
  explicit TZQFaceTrackerInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlaramDetectorFaceTracker"; }

  const std::string& OSD() const { return FOSD; }
  const TZQMask& Areas() const { return FAreas; }
  const std::string& Status() const { return FStatus; }
  int32_t MaleCount() const { return FMaleCount; }
  int32_t FemaleCount() const { return FFemaleCount; }
  const TZQSelectiveHDContent& HDContent() const { return FHDContent; }

  int32_t GetFaceCount() const;
  // The first face under AID; null when none.
  TZQFaceFigure* GetFaceByID(int32_t AID) const;
  // An index outside the list raises the list's error.
  TZQFaceFigure* GetFaceByIndex(int32_t AIndex) const;
  int32_t IndexOfFace(int32_t AID) const;
  TZQFigureIDList& Faces() const { return *FFaces; }

 private:
  std::string FOSD;
  TZQMask FAreas;
  std::shared_ptr<TZQFigureIDList> FFaces;
  std::string FStatus;
  int32_t FMaleCount = 0;
  TZQSelectiveHDContent FHDContent;
  int32_t FFemaleCount = 0;
};

class IZQFaceTrackerInfo : public virtual IZQMotionInfo {
 public:
  virtual std::string GetOSD() = 0;
  virtual std::string GetStatus() = 0;
  virtual int32_t GetFaceCount() = 0;
  virtual int32_t GetMaleCount() = 0;
  virtual int32_t GetFemaleCount() = 0;
  // Borrowed; null when no face has the ID.
  virtual TZQFaceFigure* GetFaceByID(int32_t AID) = 0;
  // Borrowed; an index outside the list raises the list's error.
  virtual TZQFaceFigure* GetFaceByIndex(int32_t AIndex) = 0;
  virtual std::vector<TPoint> GetFacePoly(int32_t AIndex) = 0;
  virtual int32_t IndexOfFace(int32_t AID) = 0;
  // (0, 0) when the entry holds no face.
  virtual D3DXVECTOR2 GetFaceCenter(int32_t AIndex) = 0;
  virtual TZQSelectiveHDContent GetHDContent() = 0;
  virtual void SetShowOSDState(bool AShowOSD) = 0;
  virtual void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
  // Restyles the faces of this result.
  virtual void SetCustomizeInfo(const TZQFaceTrackerCustomizeInfo& ACustomInfo) = 0;
};
using IZQFaceTrackerInfoPtr = std::shared_ptr<IZQFaceTrackerInfo>;

class TZQFaceTrackerInfo : public TZQMotionInfo, public IZQFaceTrackerInfo {
 public:
  using TInterface = IZQFaceTrackerInfo;
  TZQFaceTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlaramDetectorFaceTracker"; }
  // {09490C80-0C45-4E1B-A1D4-166C3363C7DB}
  static TGUID GetInterfaceID();
  static bool SupportIntelliZoom() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  uint32_t GetIntelliFigureCount() override { return uint32_t(FData->GetFaceCount()); }
  TZQFigure* GetIntelliFigureByIndex(int32_t Index) override { return FData->GetFaceByIndex(Index); }

  std::string GetOSD() override { return FData->OSD(); }
  std::string GetStatus() override { return FData->Status(); }
  int32_t GetFaceCount() override { return FData->GetFaceCount(); }
  int32_t GetMaleCount() override { return FData->MaleCount(); }
  int32_t GetFemaleCount() override { return FData->FemaleCount(); }
  TZQFaceFigure* GetFaceByID(int32_t AID) override { return FData->GetFaceByID(AID); }
  TZQFaceFigure* GetFaceByIndex(int32_t AIndex) override { return FData->GetFaceByIndex(AIndex); }
  std::vector<TPoint> GetFacePoly(int32_t AIndex) override {
    return FData->GetFaceByIndex(AIndex)->FacePoly();
  }
  int32_t IndexOfFace(int32_t AID) override { return FData->IndexOfFace(AID); }
  D3DXVECTOR2 GetFaceCenter(int32_t AIndex) override;
  TZQSelectiveHDContent GetHDContent() override { return FData->HDContent(); }
  void SetShowOSDState(bool AShowOSD) override { FShowOSD = AShowOSD; }
  void DrawMatchedFigures(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  void SetCustomizeInfo(const TZQFaceTrackerCustomizeInfo& ACustomInfo) override;

  const TZQFaceTrackerInfoData& Data() const { return *FData; }

 private:
  std::unique_ptr<TZQFaceTrackerInfoData> FData;
  bool FShowOSD = false;
};

}  // namespace duzudora
