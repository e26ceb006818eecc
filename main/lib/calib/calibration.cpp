/*
 * Puts one CCalibrator3D behind a mutex and forwards measurement calls to it. The queries hold the
 * lock for the whole delegated call, because Calibrate may replace and delete the object they use.
 * CalibrateFromConfiguration walks the host's configuration tree to the calibration node and
 * passes it to Calibrate. The constructor installs an unconfigured calibrator, so the pointer is
 * valid before the first calibration.
 */
#include "main/lib/calib/calibration.h"

#include <memory>
#include <utility>

#include "main/lib/base/logger.h"
#include "main/platform/tick.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/calib/calibration";
constexpr int kLineCalibrating = 21;
constexpr int kLineFinished = 30;
constexpr Token kTokenConfig = TokenId("Config");
constexpr Token kTokenCalibration = TokenId("Calibration");

// The child node under token, or null when there is none.
const CData* ChildNode(const CData& node, Token token) {
  // A negative position means the token is absent. The result points into node's tree and must not
  // outlive it.
  const int32_t position = node.FindNode(token);
  return position < 0 ? nullptr : &node.GetNodeAt(static_cast<uint64_t>(position));
}

}  // namespace

CCalibration::CCalibration() : calibrator_(new CCalibrator3D) {}

CCalibration::~CCalibration() { delete calibrator_; }

void CCalibration::Calibrate(const CData& config) {
  GetLogger()->Log(kLogDiagnostic, kSource, kLineCalibrating, "[CALIB] Calibrating camera...");
  const uint32_t start = GetTickCount();
  // Configured without the lock: readers keep the current calibrator meanwhile.
  auto fresh = std::make_unique<CCalibrator3D>();
  fresh->Configure(config);
  std::unique_ptr<CCalibrator3D> previous;
  {
    CAutoLock lock(lock_);
    // Ownership swaps here: the raw member takes over the fresh calibrator, and previous takes the
    // old one.
    previous.reset(std::exchange(calibrator_, fresh.release()));
    // Integer division drops the fraction, so 2999 ms is logged as 2s.
    const int64_t elapsed = (static_cast<int64_t>(GetTickCount()) - static_cast<int64_t>(start)) / 1000;
    GetLogger()->Log(kLogDiagnostic, kSource, kLineFinished, "[CALIB] Calibration finished! (%llds)",
                     static_cast<long long>(elapsed));
  }
  // previous is deleted here, after the lock is released.
}

void CCalibration::CalibrateFromConfiguration() {
  CDeviceConfiguration* device = CComponentCache<CDeviceConfiguration>::Get();
  device->inUse.store(true);
  // Kept in a local because the child pointers below point into this tree, which must live until
  // Calibrate returns. An early return on a missing node leaves the current calibrator in place.
  const CData tree = device->Configuration();
  if (tree.GetCount() == 0) return;
  const CData* outer = ChildNode(tree, kTokenConfig);
  if (outer == nullptr) return;
  const CData* calibration = ChildNode(*outer, kTokenCalibration);
  if (calibration == nullptr) return;
  const CData* inner = ChildNode(*calibration, kTokenConfig);
  if (inner == nullptr) return;
  Calibrate(*inner);
}

bool CCalibration::IsConfigured() const {
  CAutoLock lock(lock_);
  return calibrator_->IsConfigured();
}

CData CCalibration::GetConfig() const {
  CAutoLock lock(lock_);
  return calibrator_->GetConfiguration();
}

float CCalibration::GetObjectWidth(const CIntRect& box, int32_t size) const {
  CAutoLock lock(lock_);
  return calibrator_->ObjectWidth(box, size);
}

float CCalibration::GetObjectHeight(const CIntRect& box, int32_t size) const {
  CAutoLock lock(lock_);
  return calibrator_->ObjectHeight(box, size);
}

void CCalibration::GetImagePoint(CPoint& out, const CPointF& world) const {
  CAutoLock lock(lock_);
  calibrator_->WorldToImage(out, world);
}

bool CCalibration::GetWorldPoint(CPointF& out, const CPoint& pixel, int32_t size) const {
  CAutoLock lock(lock_);
  return calibrator_->ImageToWorldPixels(out, pixel, size);
}

void CCalibration::GetCalibrationInfo(CData& out) const {
  CAutoLock lock(lock_);
  calibrator_->GetCalibrationInfo(out);
}

}  // namespace zqlib
