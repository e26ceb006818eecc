/*
 * Holds each FindDevices call on a condition variable until Allow or Open changes the state under
 * the mutex. QueryDeviceIPAddress passes through without waiting.
 */
#include "tests/support/gated_discovery.h"

namespace duztest {

void TGatedDiscovery::Allow(int32_t aCount) {
  {
    std::lock_guard lock(mutex_);
    permits_ += aCount;
  }
  // Woken waiters recheck the condition, so one permit releases one of them.
  cv_.notify_all();
}

void TGatedDiscovery::Open() {
  {
    std::lock_guard lock(mutex_);
    open_ = true;
  }
  cv_.notify_all();
}

int32_t TGatedDiscovery::Entered() {
  std::lock_guard lock(mutex_);
  return entered_;
}

duzudora::TZQTorvikSDKDeviceDiscoveryFindResult TGatedDiscovery::FindDevices(
    duzudora::TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnDeviceFound, int32_t ADeviceFoundUserData) {
  {
    std::unique_lock lock(mutex_);
    // Counted before the wait, so a test can see that a pass is blocked.
    ++entered_;
    cv_.wait(lock, [this] { return open_ || permits_ > 0; });
    // Once open, passes leave the remaining permits untouched.
    if (!open_) --permits_;
  }
  // Runs after the lock is released, so the test can call Allow or Entered meanwhile.
  if (inner_) return inner_->FindDevices(std::move(OnDeviceFound), ADeviceFoundUserData);
  return duzudora::TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess;
}

duzudora::TZQTorvikSDKDeviceDiscoveryFindResult TGatedDiscovery::QueryDeviceIPAddress(
    const duzudora::TMACAddress& AMAC, std::string& AIP, std::string& AIPMask, int32_t& ATCPPort) {
  if (inner_) return inner_->QueryDeviceIPAddress(AMAC, AIP, AIPMask, ATCPPort);
  AIP.clear();
  AIPMask.clear();
  return duzudora::TZQTorvikSDKDeviceDiscoveryFindResult::dfrDeviceNotFound;
}

}  // namespace duztest
