#pragma once
// The overlay base: what every overlay of a detector result shares, the base
// of the data classes results are parsed into, the record every Draw gets,
// and the registry that finds an overlay class by the detector's class name
// and result version.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/platform/vcl/sets.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"
#include "duzudora/video/zq_video_monitoring.h"

namespace duzudora {

using TZQRenderFigureOptions = TSet<TZQRenderFigureOption>;

// Filled by the caller of Draw.
struct TZQMotionInfoRenderingData {
  TZQDXRect FPanel;     // screen rectangle of the shown picture
  TZQDXRect FZoomRect;  // visible part as fractions of the picture; (0, 0, 1, 1) unzoomed
  bool FMaskOnly = false;
  TPoint FImageSize;  // picture size in pixels; X = 0: unknown
  bool FCanRotate = false;
  TPoint FMousePos;
  TUTCTime FCurrentTime = 0;
  TZQDisplayMode FDisplayMode = TZQDisplayMode::dmLive;
  TZQRotationType FRotationType = TZQRotationType::rt0;

  // Picture width over height; 4/3 while either size is unknown (0 or below).
  double GetImageAspect() const;
  // The width the picture would have at the panel's aspect ratio and its own
  // height; 0 for a panel of no height.
  int32_t GetDisplayWidth() const;
  void SetRotationType(TZQRotationType ARotationType) { FRotationType = ARotationType; }
};

// The result version assumed when a result states none.
inline constexpr uint32_t MotionInfoBaseVersion = 0x00010000u;
// {9382B5E9-7672-4720-A4C9-27ECE8992E27}: where a frame carries its object
// tracker's result, of either generation.
extern const TGUID TrackerDetectorID;

// Base of the parsed detector data an overlay keeps. A data class has its own
// constructor from the result and its own static GetMotionDetectorClassName.
class TZQMotionInfoData {
 public:
  // The base parses nothing: raises EAbstractError.
  explicit TZQMotionInfoData(const IZQDataPtr& Data);
  virtual ~TZQMotionInfoData() = default;
  // Raises EAbstractError; every data class answers its registry key.
  static std::string GetMotionDetectorClassName();

 protected:
  TZQMotionInfoData() = default;
};

// Reference counted through IZQMotionInfo. An overlay class derives from it
// and from its own interface (which derives virtually from IZQMotionInfo),
// names that interface as TInterface, and has static GetMotionInfoClassName
// (and CanShow, SupportRotation, SupportIntelliZoom where it differs).
class TZQMotionInfo : public virtual IZQMotionInfo {
 public:
  // Both arguments may be null; the base keeps neither.
  TZQMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  ~TZQMotionInfo() override = default;
  TZQMotionInfo(const TZQMotionInfo&) = delete;
  TZQMotionInfo& operator=(const TZQMotionInfo&) = delete;

  // Runs once the object is fully built, before anybody else holds it: the
  // place for construction steps that descendants override.
  virtual void AfterConstruction() {}

  TZQMotionInfo* GetSelf() override { return this; }
  void SetAlpha(double AAlpha) override { FAlpha = AAlpha; }
  // Raises EAbstractError unless the class draws.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;
  bool Checkable() override { return true; }
  bool ContainDataToDraw() override { return true; }
  // Raises EAbstractError; every overlay answers its registry key.
  std::string GetClassName() override;
  TZQDXRect GetMaskBound() override { return TZQDXRect(0, 0, 0, 0); }
  uint32_t GetIntelliFigureCount() override { return 0; }
  TZQFigure* GetIntelliFigureByIndex(int32_t) override { return nullptr; }
  int32_t GetSourceSurface() override { return FSourceSurface; }
  void SetSourceSourface(int32_t ASourceSurface) override { FSourceSurface = ASourceSurface; }
  // An ordinal above 7 is ignored.
  void SetRenderFigureOption(TZQRenderFigureOption AOption, bool AEnable) override;

  // The class functions; a class hides the ones it answers differently.
  // Raises EAbstractError.
  static std::string GetMotionInfoClassName();
  // Bit 4 of DisplayFeatures.
  static bool CanShow();
  static bool SupportRotation() { return false; }
  static bool SupportIntelliZoom() { return false; }

 protected:
  double FAlpha = 1.0;
  int32_t FSourceSurface = -1;  // the surface of the current picture in the resource store
  TZQRenderFigureOptions FFigureRenderOptions;
};

// An overlay class as the registry holds it: its class functions and how to
// make one.
struct TZQMotionInfoClassRec {
  std::string (*GetMotionInfoClassName)();
  // Builds the object and runs its AfterConstruction.
  std::shared_ptr<TZQMotionInfo> (*Create)(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  // The object as the class's own interface; null when it does not have it.
  IZQMotionInfoPtr (*GetOwnInterface)(const std::shared_ptr<TZQMotionInfo>& AObject);
  bool (*CanShow)();
  bool (*SupportRotation)();
  bool (*SupportIntelliZoom)();
};
using TZQMotionInfoClass = const TZQMotionInfoClassRec*;

template <class T>
TZQMotionInfoClass MotionInfoClassOf() {
  static const TZQMotionInfoClassRec rec{
      &T::GetMotionInfoClassName,
      [](const IZQDataPtr& Data,
         const IZQVideoFramePtr& ASourceVideoFrame) -> std::shared_ptr<TZQMotionInfo> {
        auto object = std::make_shared<T>(Data, ASourceVideoFrame);
        object->AfterConstruction();
        return object;
      },
      [](const std::shared_ptr<TZQMotionInfo>& AObject) -> IZQMotionInfoPtr {
        return std::dynamic_pointer_cast<typename T::TInterface>(AObject);
      },
      &T::CanShow,
      &T::SupportRotation,
      &T::SupportIntelliZoom};
  return &rec;
}

// Registry key to class in registration order; keys compare exactly and the
// first of equal keys wins.
using TZQMotionInfoClassList = TZQList<std::string, TZQMotionInfoClass>;

void EnsureMotionInfoClassList();
// Appends (GetMotionInfoClassName, AClass); does not reject a key that is
// already there.
void RegisterMotionInfoClass(TZQMotionInfoClass AClass);
template <class T>
void RegisterMotionInfoClass() {
  RegisterMotionInfoClass(MotionInfoClassOf<T>());
}
// Null when nothing is registered under exactly AName.
TZQMotionInfoClass FindMotionInfoClass(const std::string& AName);
// The registry; null before EnsureMotionInfoClassList.
TZQMotionInfoClassList* MotionInfoClassList();
// AName, and above version $00010000 (unsigned) "v", the high word and the
// low word in decimal.
std::string GetVersionedClassName(const std::string& AName, uint32_t AVersion);
// The overlay of one detector result ("Class", "Data"."Version") as its
// class's own interface; null for a missing or empty "Data", an unknown key,
// a constructor that raised (logged) or an object without that interface.
IZQMotionInfoPtr CreateMotionInfo(const IZQDataPtr& AData, const IZQVideoFramePtr& ASourceVideoFrame);

}  // namespace duzudora
