#pragma once
// The analytics results of one video frame: one ZQData tree per detector,
// keyed by the detector's GUID, each turned on first request into the overlay
// object that draws it.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_async.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

// The overlay object of one detector result; its classes come with the
// overlays.
class IZQMotionInfo {
 public:
  virtual ~IZQMotionInfo() = default;
};
using IZQMotionInfoPtr = std::shared_ptr<IZQMotionInfo>;

// Makes the overlay object for a detector result ("Class", "Data", "Version"
// of aData); null when no class matches.
using TCreateMotionInfoFunc = IZQMotionInfoPtr (*)(const IZQDataPtr& aData,
                                                   const IInterfacePtr& aSourceVideoFrame);
// Installs the factory (null: none); returns the previous one.
TCreateMotionInfoFunc SetCreateMotionInfoFunc(TCreateMotionInfoFunc aFunc);
// Null while no factory is installed.
IZQMotionInfoPtr CreateMotionInfo(const IZQDataPtr& aData, const IInterfacePtr& aSourceVideoFrame);

struct TZQVideoFrameMotionInfoItem {
  IZQDataPtr Data;
  IZQMotionInfoPtr MotionInfo;
};
using TZQVideoFrameMotionInfoItemArray = std::vector<TZQVideoFrameMotionInfoItem>;

using TZQOnRequestVideoFrame = TMethodPtr<void(IInterfacePtr& aSourceVideoFrame)>;

// Filled on the thread that receives analytics data, read on the rendering
// thread. Every operation takes the lock set with SetLock (recursive, owned
// by the frame's owner); without one nothing is locked.
class TZQVideoFrameMotionInfos {
 public:
  void SetLock(ICriticalSection* aLock) { FLock = aLock; }
  void SetOnRequestVideoFrame(TZQOnRequestVideoFrame aHandler) { FOnrequestVideoFrame = aHandler; }

  void AddMotionInfoData(const TGUID& aDetectorID, const std::string& aDetectorIDName,
                         const IZQDataPtr& aMotionInfoData);
  // The first entry with aDetectorID takes the new identifier, name and data
  // and drops its overlay object; without one a new entry is appended.
  void UpdateMotionInfo(const TGUID& aDetectorID, const TGUID& aNewDetectorID,
                        const std::string& aNewDetectorIDName, const IZQDataPtr& aNewMotionInfoData);
  // Null when absent; otherwise the entry's overlay object, made on first use.
  IZQMotionInfoPtr GetMotionInfo(const TGUID& aDetectorID);
  int32_t MotionInfoCount();
  // One nested tree per entry with data, named by the entry's name, in entry
  // order; the second form only for the listed identifiers, in list order.
  IZQDataPtr SaveToZQData();
  IZQDataPtr SaveToZQData(std::span<const TGUID> aMotionInfoEnabled);

  void Clear();
  bool Exists(const TGUID& aDetectorID);
  int32_t IndexOfMotionInfo(const TGUID& aDetectorID);
  IZQDataPtr GetMotionInfoData(const TGUID& aDetectorID);
  std::string GetMotionInfoIDName(const TGUID& aDetectorID);

 private:
  int32_t IndexOf(const TGUID& aDetectorID) const;

  ICriticalSection* FLock = nullptr;
  TZQVideoFrameMotionInfoItemArray FMotionInfos;
  std::vector<TGUID> FMotionInfoIDs;
  std::vector<std::string> FMotionInfoIDNames;
  TZQOnRequestVideoFrame FOnrequestVideoFrame;
};

}  // namespace duzudora
