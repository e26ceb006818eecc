/*
 * Keeps the analytics results of a frame and builds their overlay objects through a replaceable
 * factory. Results enter by AddMotionInfoData or UpdateMotionInfo; GetMotionInfo runs the factory
 * on first request and stores the overlay beside its data. Copies point to the same entry block,
 * so adding first splits the block and clearing swaps in a new one. The factory and the frame
 * handler may call back in under the lock, so it must be recursive and indexes must be looked up
 * again afterwards.
 */
#include "duzudora/video/zq_video_monitoring.h"

#include <algorithm>
#include <atomic>
#include <vector>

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

// The results whose overlays this thread is making now.
thread_local std::vector<const IZQData*> tMaking;

// Marks a result as under construction for one scope. The destructor unmarks it even when the
// factory throws, and scopes nest, so pop_back removes this mark's own entry.
struct TMakingMark {
  explicit TMakingMark(const IZQData* AData) { tMaking.push_back(AData); }
  ~TMakingMark() { tMaking.pop_back(); }
  TMakingMark(const TMakingMark&) = delete;
  TMakingMark& operator=(const TMakingMark&) = delete;
};

bool BeingMade(const IZQData* AData) {
  return std::find(tMaking.begin(), tMaking.end(), AData) != tMaking.end();
}
}  // namespace

TZQVideoFrameMotionInfos TZQVideoFrameMotionInfos::Copy() {
  TZQLockGuard lock(FLock);
  return *this;
}

int32_t TZQVideoFrameMotionInfos::IndexOf(const TGUID& aDetectorID) const {
  return IndexOfGUID(FEntries->FMotionInfoIDs, aDetectorID);
}

// A use count above 1 means another record sees the same block, so this one moves to a duplicate.
// The duplicate still points to the same data trees and finished overlays, but overlays made later
// are stored on one side only.
TZQVideoFrameMotionInfos::TEntries& TZQVideoFrameMotionInfos::OwnEntries() {
  if (FEntries.use_count() > 1) FEntries = std::make_shared<TEntries>(*FEntries);
  return *FEntries;
}

void TZQVideoFrameMotionInfos::AddMotionInfoData(const TGUID& aDetectorID, const std::string& aDetectorIDName,
                                                 const IZQDataPtr& aMotionInfoData) {
  TZQLockGuard lock(FLock);
  TEntries& entries = OwnEntries();
  entries.FMotionInfos.push_back({aMotionInfoData, nullptr});
  entries.FMotionInfoIDs.push_back(aDetectorID);
  entries.FMotionInfoIDNames.push_back(aDetectorIDName);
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
  // Written in place without OwnEntries: the entry count stays the same, and copies sharing the
  // block see the replacement too.
  FEntries->FMotionInfoIDs[size_t(index)] = aNewDetectorID;
  FEntries->FMotionInfoIDNames[size_t(index)] = aNewDetectorIDName;
  FEntries->FMotionInfos[size_t(index)] = {aNewMotionInfoData, nullptr};
}

IZQMotionInfoPtr TZQVideoFrameMotionInfos::GetMotionInfo(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  // Reads FEntries afresh on each call, because the handler or the factory may swap the block and
  // leave an earlier reference dangling.
  const auto item = [this](int32_t aIndex) -> TZQVideoFrameMotionInfoItem& {
    return FEntries->FMotionInfos[size_t(aIndex)];
  };
  int32_t index = IndexOf(aDetectorID);
  if (index < 0) return nullptr;
  if (item(index).MotionInfo) return item(index).MotionInfo;
  // The entry needs a tree here, as the tree's address identifies the result in tMaking and in the
  // check after construction.
  if (!item(index).Data) item(index).Data = CreateZQData();
  IZQVideoFramePtr sourceVideoFrame;
  if (FOnrequestVideoFrame) {
    FOnrequestVideoFrame(sourceVideoFrame);
    // The handler runs under the lock yet may have changed the entries.
    index = IndexOf(aDetectorID);
    if (index < 0) return nullptr;
    if (item(index).MotionInfo) return item(index).MotionInfo;
    if (!item(index).Data) item(index).Data = CreateZQData();
  }
  const IZQDataPtr data = item(index).Data;
  // Ends the recursion when building an overlay leads back to itself. Building A may ask for B,
  // giving tMaking {A, B}; if B then asks for A, it gets null.
  if (BeingMade(data.get())) return nullptr;
  IZQMotionInfoPtr made;
  {
    TMakingMark mark(data.get());
    made = MakeMotionInfo(data, sourceVideoFrame);
  }
  // The construction may have asked this record for other overlays and
  // changed the entries: keep the object in the entry that still holds its
  // result.
  index = IndexOf(aDetectorID);
  // The entry is gone or holds other data by now: the caller still gets the overlay, but storing
  // it would pair it with the wrong result.
  if (index < 0 || item(index).Data != data) return made;
  if (!item(index).MotionInfo) item(index).MotionInfo = made;
  return item(index).MotionInfo;
}

int32_t TZQVideoFrameMotionInfos::MotionInfoCount() {
  TZQLockGuard lock(FLock);
  return int32_t(FEntries->FMotionInfos.size());
}

IZQDataPtr TZQVideoFrameMotionInfos::SaveToZQData() {
  TZQLockGuard lock(FLock);
  IZQDataPtr result = CreateZQData();
  const TEntries& entries = *FEntries;
  // An entry without data writes nil, which takes away an item of its name.
  for (size_t i = 0; i < entries.FMotionInfos.size(); ++i)
    result->WriteZQData(entries.FMotionInfoIDNames[i], entries.FMotionInfos[i].Data);
  return result;
}

IZQDataPtr TZQVideoFrameMotionInfos::SaveToZQData(std::span<const TGUID> aMotionInfoEnabled) {
  TZQLockGuard lock(FLock);
  IZQDataPtr result = CreateZQData();
  for (const TGUID& id : aMotionInfoEnabled) {
    const int32_t index = IndexOf(id);
    // Unlike the full form, an entry without data is skipped, so it takes nothing away from the
    // result.
    if (index < 0 || !FEntries->FMotionInfos[size_t(index)].Data) continue;
    result->WriteZQData(FEntries->FMotionInfoIDNames[size_t(index)],
                        FEntries->FMotionInfos[size_t(index)].Data);
  }
  return result;
}

void TZQVideoFrameMotionInfos::Clear() {
  TZQLockGuard lock(FLock);
  // The copies keep what they see.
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
  // Null stands for both an absent detector and an entry without data; Exists tells them apart.
  return index < 0 ? nullptr : FEntries->FMotionInfos[size_t(index)].Data;
}

std::string TZQVideoFrameMotionInfos::GetMotionInfoIDName(const TGUID& aDetectorID) {
  TZQLockGuard lock(FLock);
  const int32_t index = IndexOf(aDetectorID);
  return index < 0 ? std::string() : FEntries->FMotionInfoIDNames[size_t(index)];
}

}  // namespace duzudora
