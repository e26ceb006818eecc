#pragma once
// Simple motion detection in up to eight zones over the grey plane of the
// current frame: one zone detector per "Configs" entry, their outputs under
// "Motions", a few summary keys, and an alarm when any zone signals.
#include <cstdint>
#include <memory>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/base/fairy/fairy_numeric.h"
#include "main/lib/base/fairy/fairy_simple.h"
#include "main/lib/base/frame_times.h"
#include "main/lib/vca/old_vca_utils/single_simple_motion.h"
#include "main/lib/vca/vca_base.h"

namespace zqlib {

class CVCASimpleMotionConfiguration : public AVCABaseConfiguration {
 public:
  CFairyLimitedNumericItem<long long> violationTimeMs{this, TokenId("ViolationTimeMs"), 0, 0, 100000};
  CFairyLimitedNumericItem<long long> restoreDelayMs{this, TokenId("RestoreDelayMs"), 3000, 0, 100000};
  CFairySimpleItem<bool> generateMetadata{this, TokenId("GenerateMetadata"), true};
  CFairyCData configs{this, TokenId("Configs"), CData(16)};
};

class CVCASimpleMotion : public AVCABase {
 public:
  static constexpr size_t kMaxZones = 8;
  static constexpr int32_t kVersion = 0x20000;
  // Widest working level the algorithm prefers.
  static constexpr int64_t kPreferredWidth = 160;

  CVCASimpleMotion(AAlarmDetectorVideo* owner, CImageDataCache* imageCache);
  ~CVCASimpleMotion() override;

  // Rebuilds the zones from "Configs" (one full-frame zone when empty) and
  // rewrites "Configs" with the zones' effective settings.
  CDetectorResult DoConfigure() override;
  // Runs every zone on the cached frame; the frame's signal is GetAlarm(),
  // the out-flag is left alone.
  CDetectorResult DoProcess(CData& output, bool* alarm) override;
  // Zones over motion images made elsewhere ("Motions" of input, "Version"
  // above 0x10000); true when some zone signals. The alarm field stays.
  bool VirtualProcess(CData& output, const CData& input, const CFrameTimes& times);

  int32_t ChooseResolution(int32_t preferred) const;
  void ClearDetectors();
  // Back to the defaults, configured with one full-frame zone.
  void Reset();
  void EnableMasks();
  void DisableMasks();
  CData ToCData() const;

  // True when every zone is in state (and when there is none).
  bool AllZonesInState(int32_t state) const;
  // True when some zone is in state (false when there is none).
  bool AnyZoneInState(int32_t state) const;

  bool GetAlarm() const { return alarm_; }
  int32_t GetResolutionLevel() const { return resolutionLevel_; }
  bool GetUseMasks() const { return useMasks_; }
  const std::vector<std::unique_ptr<CSingleSimpleMotion>>& Zones() const { return zones_; }
  const CVCASimpleMotionConfiguration& Settings() const { return settings_; }

 private:
  // States 3 and 4 from the zones as the previous frame left them.
  void DeriveStateFromZones();

  int32_t resolutionLevel_ = -1;
  bool useMasks_ = true;
  CVCASimpleMotionConfiguration settings_;
  std::vector<std::unique_ptr<CSingleSimpleMotion>> zones_;
  bool alarm_ = false;
};

}  // namespace zqlib
