/*
 * Drives a set of zone detectors over one grey image level taken from the image cache. Configuring
 * picks the level, builds a zone per entry and writes the effective settings back. Each processed
 * frame checks that the level still fits and reconfigures if not, then derives the state from the
 * zones, runs them all and merges their outputs. A second path feeds the same zones with
 * ready-made motion data instead of the image. The zone list and the settings tie these paths
 * together, so configuring has to come before either one.
 */
#include "main/lib/vca/old_vca_utils/simple_motion.h"

#include <algorithm>

#include "main/lib/base/image_error.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/timestamper.h"
#include "main/lib/imgproc/image_cache.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/vca/old_vca_utils/simple_motion";
constexpr const char* kNoResolution = "Error during simple motion configuration: no suitable resolution!";

constexpr Token kTokenAlarmPercent = TokenId("AlarmPercent");
constexpr Token kTokenConfig = TokenId("Config");
constexpr Token kTokenDetectPercent = TokenId("DetectPercent");
constexpr Token kTokenGenerateMetadata = TokenId("GenerateMetadata");
constexpr Token kTokenHeight = TokenId("Height");
constexpr Token kTokenMotions = TokenId("Motions");
constexpr Token kTokenPredicted = TokenId("Predicted");
constexpr Token kTokenResolution = TokenId("Resolution");
constexpr Token kTokenRestoreDelayMs = TokenId("RestoreDelayMs");
constexpr Token kTokenTimestampMs = TokenId("TimestampMs");
constexpr Token kTokenVersion = TokenId("Version");
constexpr Token kTokenViolationTimeMs = TokenId("ViolationTimeMs");
constexpr Token kTokenWidth = TokenId("Width");
constexpr Token kTokenConfigs = TokenId("Configs");

constexpr int32_t kStateRunning = 3;
constexpr int32_t kStateFault = 4;
constexpr int32_t kVirtualMinVersion = 0x10000;

// A missing key or a value of another type counts as 0, so such a zone cannot raise the maxima
// built from these results.
float DoubleOr0(const CData& node, Token token) {
  const int32_t pos = node.Find(token);
  if (pos < 0) return 0.0f;
  const CData::Value& v = node.GetElement(static_cast<size_t>(pos)).value;
  return v.GetType() == CData::kDouble ? static_cast<float>(v.GetDouble()) : 0.0f;
}

// Reuses a node that is already in the output, so that new entries are appended to it instead of
// starting a second node with the same token.
CData& NodeUnder(CData& output, Token token) {
  const int32_t pos = output.Find(token);
  return pos < 0 ? output.AddNode(token) : output.GetNode(token);
}

}  // namespace

// The base gets the address of settings_ before that member is constructed, so the base
// constructor may keep the pointer but must not read through it.
CVCASimpleMotion::CVCASimpleMotion(AAlarmDetectorVideo* owner, CImageDataCache* imageCache)
    : AVCABase(owner, imageCache, &settings_) {}

CVCASimpleMotion::~CVCASimpleMotion() { ClearDetectors(); }

// Keeps the preferred level while it exists and is at most 160 wide, which avoids needless
// reconfiguring. Otherwise it asks the cache, and if that level is still too wide and not the
// last, it moves on by one. With an answer of 176 pixels at level 1 and a maximum level of 2, the
// result is 2; the width of that level is only logged, not tested again.
int32_t CVCASimpleMotion::ChooseResolution(int32_t preferred) const {
  const CImageDataCache& cache = *GetImageCache();
  const int32_t maxLevel = cache.GetMaxLevel();
  if (preferred >= 0 && preferred <= maxLevel && cache.GetLevelSize(preferred).first <= kPreferredWidth) {
    return preferred;
  }
  const int32_t level = cache.GetLevelForWidth(kPreferredWidth);
  if (cache.GetLevelSize(level).first <= kPreferredWidth || level >= maxLevel) return level;
  const CImageDataCache::Size size = cache.GetLevelSize(level + 1);
  GetLogger()->Log(4, kSource, 26, "DETECTORS: Motion detection resolution: %dx%d",
                   static_cast<int>(size.first), static_cast<int>(size.second));
  return level + 1;
}

void CVCASimpleMotion::ClearDetectors() { zones_.clear(); }

CDetectorResult CVCASimpleMotion::DoConfigure() {
  CDetectorResult result = AVCABase::DoConfigure();
  ClearDetectors();
  resolutionLevel_ = ChooseResolution(-1);
  if (resolutionLevel_ == -1) {
    GetLogger()->Log(4, kSource, 48, "%s", kNoResolution);
    return CDetectorResult{4, "", kNoResolution};
  }
  if (settings_.restoreDelayMs.Contains(CSingleSimpleMotion::kRestoreDelayMs)) {
    // The zone detector's constant replaces whatever delay was configured before, and the loop
    // below hands it on to the zones.
    settings_.restoreDelayMs.Assign(CSingleSimpleMotion::kRestoreDelayMs);
  }
  CData& configs = *settings_.configs.Value();
  // The empty node yields one zone with default settings. The count is read after this, so at
  // least one zone is attempted.
  if (configs.GetCount() == 0) configs.AddNode(0);
  const size_t count = configs.GetCount();
  const CImageDataCache::Size size = GetImageCache()->GetLevelSize(resolutionLevel_);
  // Entries past the eighth get no zone. As the list is rewritten from the zones further down, ten
  // entries leave eight in the settings.
  for (size_t i = 0; i < count && i < kMaxZones; ++i) {
    CData& node = configs.GetNodeAt(i);
    settings_.generateMetadata.Assign(settings_.generateMetadata.Value());
    // The detector-wide values go into the zone's node before the zone reads it, so all zones
    // share them.
    node.Set(kTokenGenerateMetadata, CData::Value::FromBool(settings_.generateMetadata.Value()));
    settings_.violationTimeMs.Assign(settings_.violationTimeMs.Value());
    node.Set(kTokenViolationTimeMs, CData::Value::FromInt64(settings_.violationTimeMs.Value()));
    settings_.restoreDelayMs.Assign(settings_.restoreDelayMs.Value());
    node.Set(kTokenRestoreDelayMs, CData::Value::FromInt64(settings_.restoreDelayMs.Value()));
    zones_.push_back(std::make_unique<CSingleSimpleMotion>());
    if (!zones_.back()->Configure(node, size.first, size.second)) {
      GetLogger()->Log(4, kSource, 65, "%s", kNoResolution);
      return CDetectorResult{4, "", "Error during simple motion configuration"};
    }
  }
  // Only reached when every zone accepted its node. Clearing has to wait until here because the
  // loop reads its nodes from this same list.
  configs.Clear();
  for (const auto& zone : zones_) configs.AddNode(0, zone->ConfigToCData());
  return result;
}

// One faulty zone is enough for the fault state, while running needs all of them. With one zone
// running and another in neither of the two states, nothing is set and the earlier state stays.
void CVCASimpleMotion::DeriveStateFromZones() {
  if (zones_.empty()) {
    SetState(kStateRunning);
  } else if (AnyZoneInState(kStateFault)) {
    SetState(kStateFault);
  } else if (AllZonesInState(kStateRunning)) {
    SetState(kStateRunning);
  }
}

CDetectorResult CVCASimpleMotion::DoProcess(CData& output, bool* alarm) {
  CDetectorResult result = AVCABase::DoProcess(output, alarm);
  if (result.code != 0) return result;
  int32_t level = ChooseResolution(resolutionLevel_);
  // The cached image sizes may have changed since configuring. The current settings are written to
  // a tree and configured again, because zones are built for one fixed size.
  if (level != resolutionLevel_) {
    resolutionLevel_ = level;
    CData current(16);
    ConfigToCData(current, kTokenConfig, false, AFairyAccessFilter{0xFFFFFFFFu, 0});
    Configure(current.GetNode(kTokenConfig));
    // Configuring chooses the level afresh, without a preference, so the value found above may be
    // out of date.
    level = resolutionLevel_;
  }
  if (level == -1) {
    constexpr const char* kText = "Error during simple motion process: no suitable resolution!";
    GetLogger()->Log(4, kSource, 188, "%s", kText);
    return CDetectorResult{4, "", kText};
  }
  const CImageDataCache::PlaneInfo plane = GetImageCache()->GetImage(level, CImageDataCache::planeY);
  const CFrameTimes times = GetImageCache()->GetFrameTimes();
  DeriveStateFromZones();

  CData& motions = NodeUnder(output, kTokenMotions);
  const bool metadata = settings_.generateMetadata.Value();
  alarm_ = false;
  float maxAlarm = 0.0f;
  float maxDetect = 0.0f;
  for (const auto& zone : zones_) {
    CData node(16);
    // Every zone runs even after an alarm or without metadata, so that none of them misses a
    // frame.
    if (zone->Detect(node, plane, times)) alarm_ = true;
    if (!metadata) continue;
    // The summary carries the highest zone value, not a sum: zones at 12.5 and 40 percent give 40.
    maxAlarm = std::max(maxAlarm, DoubleOr0(node, kTokenAlarmPercent));
    maxDetect = std::max(maxDetect, DoubleOr0(node, kTokenDetectPercent));
    motions.AddNode(0, std::move(node));
  }
  if (metadata) {
    output.AddDouble(kTokenAlarmPercent, static_cast<double>(maxAlarm));
    output.AddDouble(kTokenDetectPercent, static_cast<double>(maxDetect));
    output.AddInt(kTokenVersion, kVersion);
    output.AddTime(kTokenTimestampMs, times.reference + kWindowsToUnixEpochMs);
    output.AddBool(kTokenPredicted, false);
    CData& resolution = output.AddNode(kTokenResolution);
    resolution.AddInt(kTokenWidth, static_cast<int32_t>(plane.width));
    resolution.AddInt(kTokenHeight, static_cast<int32_t>(plane.height));
  }
  return result;
}

bool CVCASimpleMotion::VirtualProcess(CData& output, const CData& input, const CFrameTimes& times) {
  if (!IsConfigured()) {
    // Reported as a failed guard only; the frame is still processed.
    ReportImageGuard(kSource, 147, "! IsConfigured()");
  }
  DeriveStateFromZones();
  const int32_t motionsPos = input.FindNode(kTokenMotions);
  const int32_t versionPos = input.Find(kTokenVersion);
  if (motionsPos < 0 || versionPos < 0) return false;
  const CData::Value& version = input.GetElement(static_cast<size_t>(versionPos)).value;
  // The version must be strictly above the minimum. Output of DoProcess, written with 0x20000,
  // passes; 0x10000 itself is refused.
  if (version.GetType() != CData::kInt || version.GetInt() <= kVirtualMinVersion) return false;
  CData& motions = NodeUnder(output, kTokenMotions);
  const CData& inputs = input.GetNodeAt(static_cast<uint64_t>(motionsPos));
  if (zones_.empty() || inputs.GetCount() == 0) return false;
  bool result = false;
  const bool metadata = settings_.generateMetadata.Value();
  // Zones and inputs are paired by position and the surplus on either side is ignored: three zones
  // with two inputs run only the first two.
  for (size_t i = 0; i < zones_.size() && i < inputs.GetCount(); ++i) {
    CData node(16);
    // The call stands on the left of the or, so it is made even when an earlier zone has already
    // signalled.
    result = zones_[i]->VirtualDetect(node, inputs.GetNodeAt(i), times) || result;
    if (metadata) motions.AddNode(0, std::move(node));
  }
  return result;
}

void CVCASimpleMotion::Reset() {
  resolutionLevel_ = -1;
  useMasks_ = true;
  alarm_ = false;
  ClearDetectors();
  settings_.ResetToDefaults();
  // A copy is passed because configuring clears and refills the very node it would otherwise be
  // reading from.
  const CData tree(*settings_.configs.Value());
  Configure(tree);
}

void CVCASimpleMotion::EnableMasks() {
  if (useMasks_) return;
  useMasks_ = true;
  for (const auto& zone : zones_) zone->SetUseMask(true);
}

void CVCASimpleMotion::DisableMasks() {
  if (!useMasks_) return;
  useMasks_ = false;
  for (const auto& zone : zones_) zone->SetUseMask(false);
}

CData CVCASimpleMotion::ToCData() const {
  CData out(16);
  CData& configs = out.AddNode(kTokenConfigs);
  // Built from the live zones rather than from the stored settings, so the list is empty after
  // ClearDetectors.
  for (const auto& zone : zones_) configs.AddNode(0, zone->ToCData());
  out.AddBool(kTokenGenerateMetadata, settings_.generateMetadata.Value());
  out.AddInt64(kTokenViolationTimeMs, settings_.violationTimeMs.Value());
  out.AddInt64(kTokenRestoreDelayMs, settings_.restoreDelayMs.Value());
  return out;
}

bool CVCASimpleMotion::AllZonesInState(int32_t state) const {
  return std::all_of(zones_.begin(), zones_.end(), [&](const auto& z) { return z->GetState() == state; });
}

bool CVCASimpleMotion::AnyZoneInState(int32_t state) const {
  return std::any_of(zones_.begin(), zones_.end(), [&](const auto& z) { return z->GetState() == state; });
}

}  // namespace zqlib
