/*
 * Holds the base behaviour of the motion overlays and the registry that turns a detector result
 * into one. Overlay classes register under their class name; CreateMotionInfo forms such a name
 * from the result's class and version and lets the class it finds build the overlay. The list is
 * made once under a lock and read through an atomic pointer, so a class must be registered before
 * its results arrive.
 */
#include "duzudora/overlays/zq_motion_info.h"

#include <atomic>
#include <mutex>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_rounding.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

const TGUID TrackerDetectorID = {
    0x9382B5E9u, 0x7672u, 0x4720u, {0xA4, 0xC9, 0x27, 0xEC, 0xE8, 0x99, 0x2E, 0x27}};

namespace {

// Serves base members that a subclass has to replace; reaching one raises an error instead of
// returning a made-up value.
[[noreturn]] void RaiseAbstractError() { throw EAbstractError(kAbstractErrorText); }

std::mutex gClassListLock;
std::unique_ptr<TZQMotionInfoClassList> gClassList;
std::atomic<TZQMotionInfoClassList*> gClassListView{nullptr};

}  // namespace

// ---- rendering data -------------------------------------------------------------

double TZQMotionInfoRenderingData::GetImageAspect() const {
  // An unknown or empty image size counts as 4:3, which also avoids a division by zero.
  if (FImageSize.X <= 0 || FImageSize.Y <= 0) return 4.0 / 3.0;
  return double(FImageSize.X) / FImageSize.Y;
}

int32_t TZQMotionInfoRenderingData::GetDisplayWidth() const {
  const float panelHeight = FPanel.GetHeight();
  // Written as a negated test so that a NaN height gives 0 too.
  if (!(panelHeight > 0)) return 0;
  // The image height is scaled by the panel's aspect: height 1080 in an 800 by 600 panel gives
  // 1440.
  return Round(double(FImageSize.Y) * FPanel.GetWidth() / panelHeight);
}

// ---- data base ----------------------------------------------------------------

TZQMotionInfoData::TZQMotionInfoData(const IZQDataPtr&) { RaiseAbstractError(); }

std::string TZQMotionInfoData::GetMotionDetectorClassName() { RaiseAbstractError(); }

// ---- overlay base ------------------------------------------------------------

TZQMotionInfo::TZQMotionInfo(const IZQDataPtr&, const IZQVideoFramePtr&) {}

void TZQMotionInfo::Draw(TZQDirectX&, const TZQMotionInfoRenderingData&) { RaiseAbstractError(); }

std::string TZQMotionInfo::GetClassName() { RaiseAbstractError(); }

std::string TZQMotionInfo::GetMotionInfoClassName() { RaiseAbstractError(); }

// Tests bit 4 (mask 16) of the global display features.
bool TZQMotionInfo::CanShow() { return (DisplayFeatures & (1u << 4)) != 0; }

void TZQMotionInfo::SetRenderFigureOption(TZQRenderFigureOption AOption, bool AEnable) {
  // The set is one byte wide.
  if (static_cast<unsigned>(AOption) > 7) return;
  if (AEnable)
    FFigureRenderOptions.Include(AOption);
  else
    FFigureRenderOptions.Exclude(AOption);
}

// ---- registry ------------------------------------------------------------------

void EnsureMotionInfoClassList() {
  std::lock_guard guard(gClassListLock);
  if (gClassList) return;
  gClassList = std::make_unique<TZQMotionInfoClassList>();
  gClassListView.store(gClassList.get());
}

void RegisterMotionInfoClass(TZQMotionInfoClass AClass) {
  EnsureMotionInfoClassList();
  gClassListView.load()->AddObject(AClass->GetMotionInfoClassName(), AClass);
}

TZQMotionInfoClass FindMotionInfoClass(const std::string& AName) {
  TZQMotionInfoClassList* list = gClassListView.load();
  return list ? list->GetObjectByItem(AName) : nullptr;
}

TZQMotionInfoClassList* MotionInfoClassList() { return gClassListView.load(); }

std::string GetVersionedClassName(const std::string& AName, uint32_t AVersion) {
  if (AVersion <= MotionInfoBaseVersion) return AName;
  // The high word, then the low word, in decimal without a separator: a version of 0x00020000, if
  // above the base version, appends "v20".
  return AName + "v" + std::to_string(AVersion >> 16) + std::to_string(AVersion & 0xFFFFu);
}

IZQMotionInfoPtr CreateMotionInfo(const IZQDataPtr& AData, const IZQVideoFramePtr& ASourceVideoFrame) {
  if (!AData) return nullptr;
  const std::string className = AData->ReadString("Class", "");
  const IZQDataPtr data = AData->ReadZQData("Data");
  if (data->GetCount() == 0) return nullptr;
  // A result without a version counts as the base version and so keeps its plain class name.
  const auto version = static_cast<uint32_t>(data->ReadInteger("Version", int32_t(MotionInfoBaseVersion)));
  const TZQMotionInfoClass motionInfoClass = FindMotionInfoClass(GetVersionedClassName(className, version));
  if (!motionInfoClass) return nullptr;
  std::shared_ptr<TZQMotionInfo> object;
  try {
    // The class receives the whole result, not the "Data" subtree read above; overlays fetch that
    // themselves.
    object = motionInfoClass->Create(AData, ASourceVideoFrame);
  } catch (...) {
    // A malformed result costs its overlay, never the frame.
    LogCurrentExceptionWithLine();
  }
  if (!object) return nullptr;
  return motionInfoClass->GetOwnInterface(object);
}

}  // namespace duzudora
