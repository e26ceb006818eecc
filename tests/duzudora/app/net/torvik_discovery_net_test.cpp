// The own discovery over the machine's socket stack, inside the test's own
// network namespace (loopback with multicast), against the simulated camera.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/app/udp_reader.h"
#include "tests/support/netns.h"
#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

// Runs discovery passes and a bare reader over real loopback sockets, checking the fields of a
// found device and a prompt stop. The timings are shared by the whole process, so the fixture
// saves the previous ones while setting its own and puts them back at the end.
class ShortPasses : public ::testing::Test {
 protected:
  ShortPasses() : previous_(SetTorvikDiscoveryTimings({0, 0, 1500, 1500})) {}
  ~ShortPasses() override { SetTorvikDiscoveryTimings(previous_); }
  TZQTorvikDiscoveryTimings previous_;
};

TEST_F(ShortPasses, TheSimulatedCameraIsFoundOnceWithAllItsFields) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  duztest::TSimCameraConfig config;
  // The literal is split because a hex escape takes every hex digit after it, and "d" would
  // otherwise join \xBC.
  config.Name =
      "Kamera S\xC3\xBC"
      "d";
  config.DHCPEnabled = true;
  duztest::TSimCamera camera(config);
  std::string why;
  ASSERT_TRUE(camera.Start(&why)) << why;

  auto discovery = CreateZQTorvikSDKDeviceDiscovery();
  std::mutex mutex;
  std::vector<std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>> found;
  EXPECT_EQ(discovery->FindDevices(
                [&](const std::shared_ptr<IZQTorvikSDKDeviceDiscoveredDevice>& d, int32_t) {
                  // Guards the vector in case the callback runs on a thread other than the test's.
                  std::lock_guard lock(mutex);
                  found.push_back(d);
                },
                0),
            TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess);
  std::lock_guard lock(mutex);
  ASSERT_EQ(found.size(), 1u);
  const auto& d = *found[0];
  EXPECT_EQ(d.GetMAC(), config.MAC);
  EXPECT_EQ(d.GetName(), config.Name);
  EXPECT_EQ(d.GetDescription(), config.Description);
  EXPECT_EQ(d.GetProductName(), config.ProductName);
  EXPECT_TRUE(d.GetDHCPEnabled());
  EXPECT_EQ(d.GetIP(), config.IP);
  EXPECT_EQ(d.GetIPMask(), config.Subnet);
  EXPECT_EQ(d.GetGateway(), config.Gateway);
  EXPECT_EQ(d.GetTCPPort(), config.TCPPort);
  // One reply per burst makes 1 x 4 = 4, yet the list above holds a single device, so repeats were
  // merged.
  EXPECT_EQ(camera.RepliesSent(), 4) << "one socket, four bursts";
}

TEST_F(ShortPasses, StopWakesAListeningReaderAtOnce) {
  DUZ_REQUIRE_PRIVATE_NETWORK();
  TUDPReader reader({"127.0.0.1"});
  ASSERT_EQ(reader.BoundIPs(), std::vector<std::string>{"127.0.0.1"});
  struct Listener {
    void OnRead(TReplyUDP*) {}
  } listener;
  reader.AddReadHandler(BindMethod<&Listener::OnRead>(&listener));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));  // let it reach its poll
  reader.Stop();  // returns only once the reader thread has ended
  EXPECT_TRUE(reader.Thread().Finished());
  // A requested stop ends the thread without counting as a failure.
  EXPECT_FALSE(reader.Failed());
  // The listener was declared after the reader and is destroyed first, so its handler must be gone
  // before the scope ends. Binding the same method and object again identifies the handler to
  // remove.
  reader.RemoveReadHandler(BindMethod<&Listener::OnRead>(&listener));
}

}  // namespace
}  // namespace duzudora
