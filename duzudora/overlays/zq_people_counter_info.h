#pragma once
// The people and object counters of the first generation: tripwire
// overlays whose counts are named OUT and IN. The object counter counts
// humans, vehicles, small objects and other objects apart and shows, on each
// side of the line, the four counts or their sum, each text moved off the
// line by its own size.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_tripwire_info.h"

namespace duzudora {

class TZQPeopleCounterInfoData : public TZQTripWireInfoData {
 public:
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorPeopleCounter"; }

 protected:
  using TZQTripWireInfoData::TZQTripWireInfoData;
  friend class TZQTripWireInfoData;
};

class TZQObjectCounterInfoData : public TZQPeopleCounterInfoData {
 public:
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorObjectCounter"; }
  // The eight per-class counts; the two direction counts stay 0.
  void LoadCrossings(const IZQDataPtr& AData) override;

  int32_t FInHuman = 0;
  int32_t FOutHuman = 0;
  int32_t FInVehicle = 0;
  int32_t FOutVehicle = 0;
  int32_t FInSmallObject = 0;
  int32_t FOutSmallObject = 0;
  int32_t FInOther = 0;
  int32_t FOutOther = 0;

 protected:
  using TZQPeopleCounterInfoData::TZQPeopleCounterInfoData;
  friend class TZQTripWireInfoData;
};

class IZQPeopleCounterInfo : public virtual IZQTripWireInfo {};

class IZQObjectCounterInfo : public virtual IZQPeopleCounterInfo {
 public:
  virtual void SetShowDetails(bool AShowDetails) = 0;
};

class TZQPeopleCounterInfo : public TZQTripWireInfo, public virtual IZQPeopleCounterInfo {
 public:
  using TInterface = IZQPeopleCounterInfo;
  // Counts under "OUT" and "IN" (else "RTL" and "LTR"), shown from the
  // start; no forbidden directions and no object types on the figures.
  TZQPeopleCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorPeopleCounter"; }
  static TGUID GetInterfaceID() {
    return {0xD4AD9062u, 0xCCDEu, 0x44DEu, {0xBE, 0x23, 0x6B, 0x91, 0x1A, 0x35, 0x5F, 0x84}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

 protected:
  using TDataMaker = std::unique_ptr<TZQTripWireInfoData> (*)(const IZQDataPtr& AData,
                                                              const IZQVideoFramePtr& ASourceVideoFrame);
  TZQPeopleCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame,
                       TDataMaker AMakeData);
};

class TZQObjectCounterInfo : public TZQPeopleCounterInfo, public virtual IZQObjectCounterInfo {
 public:
  using TInterface = IZQObjectCounterInfo;
  TZQObjectCounterInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorObjectCounter"; }
  static TGUID GetInterfaceID() {
    return {0xEAD85473u, 0x0B9Au, 0x4B82u, {0x93, 0xD0, 0x05, 0x62, 0x1D, 0x4F, 0xEF, 0x1F}};
  }
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  void SetShowDetails(bool AShowDetails) override { FShowDetails = AShowDetails; }
  // Each side's text beside the first segment, as far off the line as its
  // own box is large; nothing when the two points coincide.
  void ShowCounters(TZQDirectX& ADirectX, const TPoint& AVecStart, const TPoint& AVecEnd) override;
  // The OUT side's text (else the IN side's): the name and a line per
  // class, or with details off "All <name> : <sum>".
  std::string CountBlock(bool AOut) const;

  const TZQObjectCounterInfoData& CounterData() const;

 private:
  bool FShowDetails = true;
};

}  // namespace duzudora
