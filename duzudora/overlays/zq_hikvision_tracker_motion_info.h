#pragma once
// A Hikvision camera's object tracking: a result laid out as the
// second-generation tracker's and drawn the same way, with figures coloured
// by tracked and selected state alone and always taken as standing still.
#include <memory>
#include <string>

#include "duzudora/overlays/zq_torvik_tracker_motion_info.h"

namespace duzudora {

class TZQHikvisionTrackerInfoData : public TZQTorvikTrackerInfoData {
 public:
  class TZQHikvisionFigure : public TZQFigure {
   public:
    static std::unique_ptr<TZQFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);
    // Tracked and selected $FFFF8000, tracked $FFFFFF00, else $FFC0C0C0.
    uint32_t GetColor() const override;
    bool IsStopped() const override { return true; }

   protected:
    using TZQFigure::TZQFigure;
  };

  // Its figures are Hikvision figures; the detector class is the tracker's.
  std::unique_ptr<TZQFigure> DoCreateFigure(const IZQDataPtr& AData, const std::string& AIDName) override;

 protected:
  friend class TZQTorvikTrackerInfoData;
  using TZQTorvikTrackerInfoData::TZQTorvikTrackerInfoData;
};

class IZQHikvisionTrackerInfo : public virtual IZQTorvikTrackerInfo {};

class TZQHikvisionTrackerInfo : public TZQTorvikTrackerInfo, public virtual IZQHikvisionTrackerInfo {
 public:
  using TInterface = IZQHikvisionTrackerInfo;

  // Never embeds the device on-screen display.
  TZQHikvisionTrackerInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "HikvisionTrackerv20"; }
  static TGUID GetInterfaceID() {
    return {0xD2CE58F5u, 0xA8CFu, 0x4DD9u, {0xBC, 0x04, 0x6E, 0x87, 0xAC, 0x5B, 0x2C, 0xB8}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

}  // namespace duzudora
