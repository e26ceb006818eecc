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
  return IndexOfGUID(FMotionInfoIDs, aDetectorID);
}

void TZQVideoFrameMotionInfos::AddMotionInfoData(const TGUID& aDetectorID, const std::string& aDetectorIDName,
                                                 const IZQDataPtr& aMotionInfoData) {
  TZQLockGuard lock(FLock);
  FMotionInfos.push_back({aMotionInfoData, nullptr});
  FMotionInfoIDs.push_back(aDetectorID);
  FMotionInfoIDNames.push_back(aDetectorIDName);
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
  FMotionInfoIDs[size_t(index)] = aNewDetectorID;
  FMotionInfoIDNames[size_t(index)] = aNewDetectorIDName;
  FMotionInfos[size_t(index)] = {aNewMotionInfoData, nullptr};
}

IZQMotionInfoPtr TZQVideoFrameMotionInfos::GetMotionInfo(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  int32_t index = IndexOf(aDetectorID);
  if (index < 0) return nullptr;
  if (FMotionInfos[size_t(index)].MotionInfo) return FMotionInfos[size_t(index)].MotionInfo;
  if (!FMotionInfos[size_t(index)].Data) FMotionInfos[size_t(index)].Data = CreateZQData();
  IZQVideoFramePtr sourceVideoFrame;
  if (FOnrequestVideoFrame) {
    FOnrequestVideoFrame(sourceVideoFrame);
    // The handler runs under the lock yet may have changed the entries.
    index = IndexOf(aDetectorID);
    if (index < 0) return nullptr;
  }
  TZQVideoFrameMotionInfoItem& item = FMotionInfos[size_t(index)];
  if (!item.Data) item.Data = CreateZQData();
  if (!item.MotionInfo) item.MotionInfo = MakeMotionInfo(item.Data, sourceVideoFrame);
  return item.MotionInfo;
}

int32_t TZQVideoFrameMotionInfos::MotionInfoCount() {
  TZQLockGuard lock(FLock);
  return int32_t(FMotionInfos.size());
}

IZQDataPtr TZQVideoFrameMotionInfos::SaveToZQData() {
  TZQLockGuard lock(FLock);
  IZQDataPtr result = CreateZQData();
  for (size_t i = 0; i < FMotionInfos.size(); ++i) {
    if (FMotionInfos[i].Data) result->WriteZQData(FMotionInfoIDNames[i], FMotionInfos[i].Data);
  }
  return result;
}

IZQDataPtr TZQVideoFrameMotionInfos::SaveToZQData(std::span<const TGUID> aMotionInfoEnabled) {
  TZQLockGuard lock(FLock);
  IZQDataPtr result = CreateZQData();
  for (const TGUID& id : aMotionInfoEnabled) {
    const int32_t index = IndexOf(id);
    if (index < 0 || !FMotionInfos[size_t(index)].Data) continue;
    result->WriteZQData(FMotionInfoIDNames[size_t(index)], FMotionInfos[size_t(index)].Data);
  }
  return result;
}

void TZQVideoFrameMotionInfos::Clear() {
  TZQLockGuard lock(FLock);
  FMotionInfos.clear();
  FMotionInfoIDs.clear();
  FMotionInfoIDNames.clear();
}

bool TZQVideoFrameMotionInfos::Exists(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  return GUIDInArray(FMotionInfoIDs, aDetectorID);
}

int32_t TZQVideoFrameMotionInfos::IndexOfMotionInfo(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  return IndexOf(aDetectorID);
}

IZQDataPtr TZQVideoFrameMotionInfos::GetMotionInfoData(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  const int32_t index = IndexOf(aDetectorID);
  return index < 0 ? nullptr : FMotionInfos[size_t(index)].Data;
}

std::string TZQVideoFrameMotionInfos::GetMotionInfoIDName(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  const int32_t index = IndexOf(aDetectorID);
  return index < 0 ? std::string() : FMotionInfoIDNames[size_t(index)];
}

}  // namespace duzudora
