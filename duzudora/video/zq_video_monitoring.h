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
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQDirectX;
class TZQFigure;
class TZQMotionInfo;
struct TZQMotionInfoRenderingData;
class TZQVideoFrameMotionInfos;

enum class TZQDisplayMode : uint8_t { dmLive, dmPlayback, dmSystem };

// Options an overlay passes on to the figures it draws.
enum class TZQRenderFigureOption : uint8_t {
  rfoObjectType,
  rfoConfidence,
  rfoAdvancedInfo,
  rfoGlassTip,
  rfoDirection,
  rfoColors
};

// The overlay object of one detector result; its classes come with the
// overlays. Each overlay class also has an interface of its own, which
// derives virtually from this one.
class IZQMotionInfo {
 public:
  virtual ~IZQMotionInfo() = default;
  virtual TZQMotionInfo* GetSelf() = 0;
  virtual bool Checkable() = 0;
  virtual std::string GetClassName() = 0;
  virtual void SetAlpha(double AAlpha) = 0;
  virtual void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) = 0;
  virtual bool ContainDataToDraw() = 0;
  virtual int32_t GetSourceSurface() = 0;
  virtual uint32_t GetIntelliFigureCount() = 0;
  // Borrowed: the overlay owns its figures.
  virtual TZQFigure* GetIntelliFigureByIndex(int32_t Index) = 0;
  virtual void SetSourceSourface(int32_t ASourceSurface) = 0;
  virtual TZQDXRect GetMaskBound() = 0;
  virtual void SetRenderFigureOption(TZQRenderFigureOption AOption, bool AEnable) = 0;
};
using IZQMotionInfoPtr = std::shared_ptr<IZQMotionInfo>;

// The video frame an overlay is made for.
class IZQVideoFrame {
 public:
  virtual ~IZQVideoFrame() = default;
  // A copy of the frame's analytics results and their overlays, taken under
  // the frame's lock.
  virtual TZQVideoFrameMotionInfos GetMotionInfos() = 0;
  virtual TZQRotationType GetRotateType() = 0;
  virtual int32_t GetRotatedWidth() = 0;
  virtual int32_t GetRotatedHeight() = 0;
};
using IZQVideoFramePtr = std::shared_ptr<IZQVideoFrame>;

// Makes the overlay object for a detector result ("Class", "Data", "Version"
// of aData); null when no class matches. The overlays install theirs at
// start-up.
using TCreateMotionInfoFunc = IZQMotionInfoPtr (*)(const IZQDataPtr& aData,
                                                   const IZQVideoFramePtr& aSourceVideoFrame);
// Installs the factory (null: none); returns the previous one.
TCreateMotionInfoFunc SetCreateMotionInfoFunc(TCreateMotionInfoFunc aFunc);

struct TZQVideoFrameMotionInfoItem {
  IZQDataPtr Data;
  IZQMotionInfoPtr MotionInfo;
};
using TZQVideoFrameMotionInfoItemArray = std::vector<TZQVideoFrameMotionInfoItem>;

using TZQOnRequestVideoFrame = TMethodPtr<void(IZQVideoFramePtr& aSourceVideoFrame)>;

// Filled on the thread that receives analytics data, read on the rendering
// thread. Every operation takes the lock set with SetLock (recursive, owned
// by the frame's owner); without one nothing is locked.
//
// Copies share their entries, so an overlay made through a copy (a detector
// reaching the frame's tracker while it is built) is the record's overlay
// too, made once. A copy that adds or clears entries gets entries of its own
// first; the record is left as it was.
class TZQVideoFrameMotionInfos {
 public:
  void SetLock(ICriticalSection* aLock) { FLock = aLock; }
  void SetOnRequestVideoFrame(TZQOnRequestVideoFrame aHandler) { FOnrequestVideoFrame = aHandler; }
  // The entries as they are now, shared with this record, and the lock.
  TZQVideoFrameMotionInfos Copy();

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
  // Index-aligned.
  struct TEntries {
    TZQVideoFrameMotionInfoItemArray FMotionInfos;
    std::vector<TGUID> FMotionInfoIDs;
    std::vector<std::string> FMotionInfoIDNames;
  };

  int32_t IndexOf(const TGUID& aDetectorID) const;
  // Before the entry count changes: entries shared with another record are
  // copied.
  void Unshare();

  ICriticalSection* FLock = nullptr;
  std::shared_ptr<TEntries> FEntries = std::make_shared<TEntries>();
  TZQOnRequestVideoFrame FOnrequestVideoFrame;
};

}  // namespace duzudora
