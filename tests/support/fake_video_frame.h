#pragma once
// A video frame for overlay tests: a real record of analytics results whose
// overlays are made with this frame as their source, and the rotation and
// turned size the test sets.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/video/zq_video_monitoring.h"

namespace duzudora::test {

class TFakeVideoFrame : public IZQVideoFrame, public std::enable_shared_from_this<TFakeVideoFrame> {
 public:
  static std::shared_ptr<TFakeVideoFrame> Create(int32_t ARotatedWidth = 640, int32_t ARotatedHeight = 480,
                                                 TZQRotationType ARotateType = TZQRotationType::rt0);

  TZQVideoFrameMotionInfos GetMotionInfos() override { return FMotionInfos.Copy(); }
  TZQRotationType GetRotateType() override { return RotateType; }
  int32_t GetRotatedWidth() override { return RotatedWidth; }
  int32_t GetRotatedHeight() override { return RotatedHeight; }

  // The frame's own record (results added here are what overlays find).
  TZQVideoFrameMotionInfos& MotionInfos() { return FMotionInfos; }
  void AddResult(const TGUID& ADetectorID, const std::string& AName, const IZQDataPtr& AResult) {
    FMotionInfos.AddMotionInfoData(ADetectorID, AName, AResult);
  }

  TZQRotationType RotateType = TZQRotationType::rt0;
  int32_t RotatedWidth = 640;
  int32_t RotatedHeight = 480;

  // Public for make_shared; use Create.
  TFakeVideoFrame() = default;

 private:
  void RequestVideoFrame(IZQVideoFramePtr& AFrame) { AFrame = shared_from_this(); }

  std::shared_ptr<TCriticalSection> FLock = TCriticalSection::Create();
  TZQVideoFrameMotionInfos FMotionInfos;
};

}  // namespace duzudora::test
