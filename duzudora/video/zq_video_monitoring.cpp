#include "duzudora/video/zq_video_monitoring.h"

#include <atomic>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/video/zq_lock_guard.h"

namespace duzudora {

namespace {
std::atomic<TCreateMotionInfoFunc> gCreateMotionInfo{nullptr};
}  // namespace

TCreateMotionInfoFunc SetCreateMotionInfoFunc(TCreateMotionInfoFunc aFunc) {
  return gCreateMotionInfo.exchange(aFunc);
}

namespace {
// Null while no factory is installed.
IZQMotionInfoPtr MakeMotionInfo(const IZQDataPtr& aData, const IZQVideoFramePtr& aSourceVideoFrame) {
  const TCreateMotionInfoFunc create = gCreateMotionInfo.load();
  return create ? create(aData, aSourceVideoFrame) : nullptr;
}
}  // namespace

TZQVideoFrameMotionInfos TZQVideoFrameMotionInfos::Copy() {
  TZQLockGuard lock(FLock);
  return *this;
}

int32_t TZQVideoFrameMotionInfos::IndexOf(const TGUID& aDetectorID) const {
  return IndexOfGUID(FEntries->FMotionInfoIDs, aDetectorID);
}

void TZQVideoFrameMotionInfos::Unshare() {
  if (FEntries.use_count() > 1) FEntries = std::make_shared<TEntries>(*FEntries);
}

void TZQVideoFrameMotionInfos::AddMotionInfoData(const TGUID& aDetectorID, const std::string& aDetectorIDName,
                                                 const IZQDataPtr& aMotionInfoData) {
  TZQLockGuard lock(FLock);
  Unshare();
  FEntries->FMotionInfos.push_back({aMotionInfoData, nullptr});
  FEntries->FMotionInfoIDs.push_back(aDetectorID);
  FEntries->FMotionInfoIDNames.push_back(aDetectorIDName);
}

void TZQVideoFrameMotionInfos::UpdateMotionInfo(const TGUID& aDetectorID, const TGUID& aNewDetectorID,
                                                const std::string& aNewDetectorIDName,
                                                const IZQDataPtr& aNewMotionInfoData) {
  TZQLockGuard lock(FLock);
  const int32_t index = IndexOf(aDetectorID);
  if (index < 0) {
    AddMotionInfoData(aNewDetectorID, aNewDetectorIDName, aNewMotionInfoData);
    return;
  }
  FEntries->FMotionInfoIDs[size_t(index)] = aNewDetectorID;
  FEntries->FMotionInfoIDNames[size_t(index)] = aNewDetectorIDName;
  FEntries->FMotionInfos[size_t(index)] = {aNewMotionInfoData, nullptr};
}

IZQMotionInfoPtr TZQVideoFrameMotionInfos::GetMotionInfo(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  // Held for the whole call: what the handler or the overlay's construction
  // does to this record cannot free the entries under us.
  const std::shared_ptr<TEntries> entries = FEntries;
  int32_t index = IndexOf(aDetectorID);
  if (index < 0) return nullptr;
  if (entries->FMotionInfos[size_t(index)].MotionInfo) return entries->FMotionInfos[size_t(index)].MotionInfo;
  if (!entries->FMotionInfos[size_t(index)].Data) entries->FMotionInfos[size_t(index)].Data = CreateZQData();
  IZQVideoFramePtr sourceVideoFrame;
  if (FOnrequestVideoFrame) {
    FOnrequestVideoFrame(sourceVideoFrame);
    // The handler runs under the lock yet may have changed the entries.
    if (FEntries != entries) return nullptr;
    index = IndexOf(aDetectorID);
    if (index < 0) return nullptr;
  }
  IZQDataPtr data = entries->FMotionInfos[size_t(index)].Data;
  if (!data) data = entries->FMotionInfos[size_t(index)].Data = CreateZQData();
  IZQMotionInfoPtr made = MakeMotionInfo(data, sourceVideoFrame);
  // The construction may have reached this record again (a detector asking
  // for the frame's tracker) and changed it: look the entry up once more.
  if (FEntries != entries) return made;
  index = IndexOf(aDetectorID);
  if (index < 0) return made;
  TZQVideoFrameMotionInfoItem& item = entries->FMotionInfos[size_t(index)];
  if (item.Data != data) return made;
  if (!item.MotionInfo) item.MotionInfo = std::move(made);
  return item.MotionInfo;
}

int32_t TZQVideoFrameMotionInfos::MotionInfoCount() {
  TZQLockGuard lock(FLock);
  return int32_t(FEntries->FMotionInfos.size());
}

IZQDataPtr TZQVideoFrameMotionInfos::SaveToZQData() {
  TZQLockGuard lock(FLock);
  IZQDataPtr result = CreateZQData();
  const TEntries& entries = *FEntries;
  for (size_t i = 0; i < entries.FMotionInfos.size(); ++i) {
    if (entries.FMotionInfos[i].Data) result->WriteZQData(entries.FMotionInfoIDNames[i], entries.FMotionInfos[i].Data);
  }
  return result;
}

IZQDataPtr TZQVideoFrameMotionInfos::SaveToZQData(std::span<const TGUID> aMotionInfoEnabled) {
  TZQLockGuard lock(FLock);
  IZQDataPtr result = CreateZQData();
  const TEntries& entries = *FEntries;
  for (const TGUID& id : aMotionInfoEnabled) {
    const int32_t index = IndexOf(id);
    if (index < 0 || !entries.FMotionInfos[size_t(index)].Data) continue;
    result->WriteZQData(entries.FMotionInfoIDNames[size_t(index)], entries.FMotionInfos[size_t(index)].Data);
  }
  return result;
}

void TZQVideoFrameMotionInfos::Clear() {
  TZQLockGuard lock(FLock);
  // Copies keep what they hold.
  FEntries = std::make_shared<TEntries>();
}

bool TZQVideoFrameMotionInfos::Exists(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  return GUIDInArray(FEntries->FMotionInfoIDs, aDetectorID);
}

int32_t TZQVideoFrameMotionInfos::IndexOfMotionInfo(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  return IndexOf(aDetectorID);
}

IZQDataPtr TZQVideoFrameMotionInfos::GetMotionInfoData(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  const int32_t index = IndexOf(aDetectorID);
  return index < 0 ? nullptr : FEntries->FMotionInfos[size_t(index)].Data;
}

std::string TZQVideoFrameMotionInfos::GetMotionInfoIDName(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  const int32_t index = IndexOf(aDetectorID);
  return index < 0 ? std::string() : FEntries->FMotionInfoIDNames[size_t(index)];
}

}  // namespace duzudora
