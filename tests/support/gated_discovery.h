#pragma once
// An own discovery whose passes run only when the test lets them: each
// FindDevices waits for a permit, then runs the inner discovery (or reports
// nothing). A find thread over it stays between passes until the test moves
// it on, so the test sees the window after each pass's offline refresh.
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "duzudora/app/torvik_sdk_intf.h"

namespace duztest {

class TGatedDiscovery final : public duzudora::IZQTorvikSDKDeviceDiscovery {
 public:
  explicit TGatedDiscovery(std::shared_ptr<duzudora::IZQTorvikSDKDeviceDiscovery> aInner = nullptr)
      : inner_(std::move(aInner)) {}

  // Lets aCount more passes run.
  void Allow(int32_t aCount = 1);
  // Lets every pass run from now on (before the window closes).
  void Open();
  // Passes begun so far (the one waiting for its permit included).
  int32_t Entered();

  duzudora::TZQTorvikSDKDeviceDiscoveryFindResult FindDevices(
      duzudora::TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnDeviceFound,
      int32_t ADeviceFoundUserData) override;
  duzudora::TZQTorvikSDKDeviceDiscoveryFindResult QueryDeviceIPAddress(const duzudora::TMACAddress& AMAC,
                                                                       std::string& AIP, std::string& AIPMask,
                                                                       int32_t& ATCPPort) override;

 private:
  std::shared_ptr<duzudora::IZQTorvikSDKDeviceDiscovery> inner_;
  std::mutex mutex_;
  std::condition_variable cv_;
  int32_t permits_ = 0;
  int32_t entered_ = 0;
  bool open_ = false;
};

}  // namespace duztest
