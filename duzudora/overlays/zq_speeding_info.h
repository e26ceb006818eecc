#pragma once
// The speeding detector's overlay: the entry overlay whose figures write
// their speed at the top of their box.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_entry_info.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQSpeedFigure : public TZQEntryFigure {
 public:
  static std::unique_ptr<TZQSpeedFigure> Create(const IZQDataPtr& AData, const std::string& AIDName);

  // The entry figure's items, then "Speed" (km/h).
  void LoadFromZQData(const IZQDataPtr& AData) override;
  // The figure, then for a box over 30 pixels high "<speed>km/h" centred at
  // its top.
  void RenderFigure(TZQDirectX& ADirectX, const TRect& AScreenRect) override;

  int32_t Speed() const { return FSpeed; }

 protected:
  using TZQEntryFigure::TZQEntryFigure;

  int32_t FSpeed = 0;
};

class TZQSpeedingInfoData : public TZQEntryInfoData {
 public:
  static std::unique_ptr<TZQSpeedingInfoData> Create(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorSpeeding"; }

  // A TZQSpeedFigure with the ID key "Figure_Id".
  std::unique_ptr<TZQFigure> CreateFigure(const IZQDataPtr& AData) override;

 protected:
  using TZQEntryInfoData::TZQEntryInfoData;
};

class IZQSpeedingInfo : public virtual IZQEntryInfo {};

class TZQSpeedingInfo : public TZQEntryInfo, public virtual IZQSpeedingInfo {
 public:
  using TInterface = IZQSpeedingInfo;
  using TZQEntryInfo::TZQEntryInfo;

  static std::string GetMotionInfoClassName() { return "AlarmDetectorSpeeding"; }
  static TGUID GetInterfaceID() {
    return {0xBD17ABACu, 0x2A0Cu, 0x45CAu, {0xBB, 0xAE, 0x8D, 0xF2, 0x28, 0xC5, 0x17, 0xBD}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  std::unique_ptr<TZQEntryInfoData> CreateInfoData(const IZQDataPtr& AData,
                                                   const IZQVideoFramePtr& ASourceVideoFrame) override;
};

}  // namespace duzudora
