// A large site in the test's own network namespace: one simulated camera
// socket answers every find request as thousands of devices at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/app/udp_reader.h"
#include "duzudora/core/zq_thread_pool.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/netns.h"
#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

class LargeSite : public ::testing::Test {
 protected:
  LargeSite() : previous_(SetTorvikDiscoveryTimings({0, 200, 8000, 3000})) {}
  ~LargeSite() override { SetTorvikDiscoveryTimings(previous_); }

  // One pass; the distinct MACs it reported.
  std::set<int64_t> OnePass(IZQTorvikSDKDeviceDiscovery& discovery) {
    std::mutex mutex;
    std::set<int64_t> macs;
    discovery.FindDevices(
        [&](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& d, int32_t) {
          std::lock_guard lock(mutex);
          macs.insert(MACAddressToInt64(d->GetMAC()));
          const auto threads = static_cast<size_t>(GlobalThreadPool.load()->ThreadCount());
          maxThreads_ = std::max(maxThreads_, threads);
        },
        0);
    return macs;
  }

  TZQTorvikDiscoveryTimings previous_;
  size_t maxThreads_ = 0;
};

TEST_F(LargeSite, TwoThousandDevicesInOneBurstAreListedInTheFirstPass) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  duztest::TSimCameraConfig config;
  config.Devices = 2000;
  config.FirstRequestOnly = true;  // no later burst makes up for a lost reply
  duztest::TSimCamera camera(config);
  std::string why;
  ASSERT_TRUE(camera.Start(&why)) << why;
  auto discovery = CreateZQTorvikSDKDeviceDiscovery();
  const std::set<int64_t> macs = OnePass(*discovery);
  ASSERT_EQ(macs.size(), 2000u);
  EXPECT_EQ(*macs.begin(), MACAddressToInt64(config.MAC));
  EXPECT_EQ(*macs.rbegin(), MACAddressToInt64(config.MAC) + 1999);
  // The reply procedures are capped; the pool's idle workers come on top.
  EXPECT_LE(maxThreads_, static_cast<size_t>(kUDPReaderMaxOutstandingReplies + 64));
}

// Junk ahead of the replies costs what the system drops while it is read,
// never a wrong row: later passes complete the list, and nothing else is on it.
// A reply the first pass misses is one the system counted as dropped.
TEST_F(LargeSite, AMalformedFloodLeavesTheListRight) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  duztest::TSimCameraConfig config;
  config.Devices = 2000;
  config.JunkBeforeFirstReplies = 100000;
  duztest::TSimCamera camera(config);
  std::string why;
  ASSERT_TRUE(camera.Start(&why)) << why;
  TDebugOutputCapture log;
  auto discovery = CreateZQTorvikSDKDeviceDiscovery();
  std::set<int64_t> macs;
  size_t firstPass = 0;
  for (int pass = 0; pass < 6 && macs.size() < 2000u; ++pass) {
    const std::set<int64_t> found = OnePass(*discovery);
    macs.insert(found.begin(), found.end());
    if (pass == 0) firstPass = macs.size();
  }
  if (firstPass < 2000u) {
    EXPECT_NE(log.Take().find("datagrams dropped"), std::string::npos)
        << firstPass << " listed in the first pass";
  }
  ASSERT_EQ(macs.size(), 2000u);
  EXPECT_EQ(*macs.begin(), MACAddressToInt64(config.MAC));
  EXPECT_EQ(*macs.rbegin(), MACAddressToInt64(config.MAC) + 1999);
  EXPECT_LE(maxThreads_, static_cast<size_t>(kUDPReaderMaxOutstandingReplies + 64));
}

}  // namespace
}  // namespace duzudora
