// A hostile sender on the simulated network (the in-process fake socket
// stack): one socket answers a find pass with 100,000 invented devices after
// a stream of malformed datagrams, beside two real cameras. The window's find
// thread runs the real reader and finder over the stack; the list, the log
// and the real devices' rows are checked.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/app/discovery_packet.h"
#include "duzudora/app/main_form.h"
#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/app/udp_reader.h"
#include "duzudora/platform/net/fake_socket_stack.h"
#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/gated_discovery.h"
#include "tests/support/log_lines.h"
#include "tests/support/sim_camera.h"
#include "tests/support/step_thread.h"

namespace duzudora {
namespace {

constexpr int32_t kInventedDevices = 100000;
constexpr int32_t kMalformed = 20000;

// The window's own discovery here: the real reader and finder over the
// stack, sending as a pass does, then listening until the test ends the pass
// instead of for a fixed time.
class TListenUntilEnded final : public IZQTorvikSDKDeviceDiscovery {
 public:
  explicit TListenUntilEnded(std::shared_ptr<FakeSocketStack> aStack)
      : stack_(aStack), discovery_(std::make_shared<TZQTorvikSDKDeviceDiscovery>(std::move(aStack))) {}

  TZQTorvikSDKDeviceDiscoveryFindResult FindDevices(
      TZQTorvikSDKDeviceDiscoveryOnDeviceFoundEvent OnDeviceFound, int32_t ADeviceFoundUserData) override {
    IUDPReaderPtr reader = discovery_->GetUDPReader();
    auto finder = TDeviceFinder::Create(reader, {}, 1, std::move(OnDeviceFound), ADeviceFoundUserData);
    std::vector<std::vector<uint8_t>> requests;
    for (const uint16_t port : reader->GetReader()->BoundUDPPorts()) {
      TRequestUDP request;
      request.ReplyIP = kDiscoveryReplyGroup;
      request.ReplyUDP = port;
      requests.push_back(request.SaveToBytes());
    }
    reader->GetReader()->Send(requests);
    std::unique_lock lock(mutex_);
    sent_ = true;
    ended_.wait(lock, [this] { return end_ || closed_; });
    sent_ = end_ = false;
    return TZQTorvikSDKDeviceDiscoveryFindResult::dfrSuccess;
  }
  TZQTorvikSDKDeviceDiscoveryFindResult QueryDeviceIPAddress(const TMACAddress&, std::string&, std::string&,
                                                             int32_t&) override {
    return TZQTorvikSDKDeviceDiscoveryFindResult::dfrDeviceNotFound;
  }

  // True once the pass has sent its requests and every datagram that came
  // in has been handled.
  bool Idle() {
    {
      std::lock_guard lock(mutex_);
      if (!sent_) return false;
    }
    TUDPReader* reader = discovery_->GetUDPReader()->GetReader();
    return reader->Thread().Outstanding() == 0 && stack_->Pending(reader->BoundUDPPorts().at(0)) == 0;
  }
  void EndPass() {
    {
      std::lock_guard lock(mutex_);
      end_ = true;
    }
    ended_.notify_all();
  }
  // Every pass from now on ends as soon as it has sent.
  void Close() {
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    ended_.notify_all();
  }

 private:
  std::shared_ptr<FakeSocketStack> stack_;
  std::shared_ptr<TZQTorvikSDKDeviceDiscovery> discovery_;
  std::mutex mutex_;
  std::condition_variable ended_;
  bool sent_ = false;
  bool end_ = false;
  bool closed_ = false;
};

class DiscoveryFlood : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }

  void SetUp() override {
    previousTimings_ = SetTorvikDiscoveryTimings({0, 100, 0, 0});
    duztest::LoopBackFakeStack(stack_);
    stack_->SetLocalIPv4Addresses({"127.0.0.1"});
    previousSadp_ = SetSADPLibrary(fake_);
    TMainFormServices services;
    services.CreateTimer = [] { return std::make_unique<TTimer>(true); };
    services.CreateTorvikDiscovery = [gate = gate_] { return gate; };
    form_ = std::make_unique<TMainForm>(services);
    form_->FormShow(nullptr);
  }
  void TearDown() override {
    listen_->Close();
    gate_->Open();
    form_.reset();
    CheckSynchronize(0);
    SetSADPLibrary(previousSadp_);
    SetTorvikDiscoveryTimings(previousTimings_);
    SetApplicationTerminated(false);
  }

  // Lets one pass run, serves the window until aDone holds, every datagram
  // is handled and every device reported is on the list, then ends the pass.
  template <class Done>
  void RunPass(Done&& aDone) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(4);
    auto serveUntil = [&](auto&& aCondition) {
      while (!aCondition() && std::chrono::steady_clock::now() < until) CheckSynchronize(10);
      while (CheckSynchronize(0)) {
      }
      return aCondition();
    };
    ASSERT_TRUE(serveUntil([&] { return gate_->Entered() == passes_ + 1; })) << "no pass began";
    gate_->Allow();
    ASSERT_TRUE(serveUntil([&] { return aDone() && listen_->Idle(); }))
        << "the datagrams were not all handled";
    listen_->EndPass();
    ASSERT_TRUE(serveUntil([&] { return gate_->Entered() == passes_ + 2; })) << "the pass did not end";
    ++passes_;
  }

  TVirtualStringTree& List() { return form_->NetCameraList; }
  PVirtualNode NodeOf(const TMACAddress& mac) {
    const std::string text = MACAddressToString(mac);
    for (PVirtualNode n : GetAllNodes(&List()))
      if (List().Text(n, 1) == text) return n;
    return nullptr;
  }

  TZQTorvikDiscoveryTimings previousTimings_;
  std::shared_ptr<FakeSocketStack> stack_ = std::make_shared<FakeSocketStack>();
  TScopedSocketStack scoped_{stack_};
  std::shared_ptr<FakeSADPLibrary> fake_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previousSadp_;
  std::shared_ptr<TListenUntilEnded> listen_ = std::make_shared<TListenUntilEnded>(stack_);
  std::shared_ptr<duztest::TGatedDiscovery> gate_ = std::make_shared<duztest::TGatedDiscovery>(listen_);
  std::unique_ptr<TMainForm> form_;
  int32_t passes_ = 0;
};

TEST_F(DiscoveryFlood, InventedDevicesStopAtTheBoundTheLogStaysAtItsRateAndRealDevicesUpdate) {
  duztest::TSimCameraConfig real;
  duztest::TSimCameraConfig other = real;
  other.MAC = {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x70};
  other.IP = "10.20.30.41";
  auto first = std::make_unique<duztest::TSimCamera>(real);
  duztest::TSimCamera second(other);
  ASSERT_TRUE(first->Start());
  ASSERT_TRUE(second.Start());
  RunPass([&] { return first->RepliesSent() == 4 && second.RepliesSent() == 4; });
  ASSERT_EQ(List().RootNodeCount(), 2u);

  // The first camera comes back with a new address beside the flood.
  first.reset();
  real.IP = "10.20.30.99";
  duztest::TSimCamera moved(real);
  duztest::TSimCameraConfig hostile;
  hostile.MAC = {0x02, 0x00, 0x00, 0x00, 0x00, 0x00};
  hostile.Devices = kInventedDevices;
  hostile.JunkBeforeFirstReplies = kMalformed;
  hostile.FirstRequestOnly = true;
  duztest::TSimCamera flood(hostile);
  TDebugOutputCapture log;
  ASSERT_TRUE(moved.Start());
  ASSERT_TRUE(flood.Start());
  const auto start = std::chrono::steady_clock::now();
  RunPass([&] {
    return flood.RepliesSent() == kInventedDevices && moved.RepliesSent() == 4 && second.RepliesSent() == 8;
  });
  const auto seconds =
      std::chrono::ceil<std::chrono::seconds>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(flood.RepliesSent(), kInventedDevices);

  EXPECT_EQ(List().RootNodeCount(), static_cast<uint32_t>(kMaxDiscoveredDevices));
  for (const TMACAddress& mac : {real.MAC, other.MAC}) {
    const PVirtualNode node = NodeOf(mac);
    ASSERT_NE(node, nullptr) << MACAddressToString(mac);
    EXPECT_EQ(List().Text(node, 0), "Online") << MACAddressToString(mac);
  }
  EXPECT_EQ(List().Text(NodeOf(real.MAC), 3), "10.20.30.99") << "the real device took its new reply";

  // The summary of the flood's last second comes at that second's end, from
  // the delayed-call thread: on a loaded machine that may be a little later.
  std::string text;
  const auto writtenLines = [&] {
    return duztest::LinesWith(text, "EReplyUDPLoadPackage: Invalid header ID.");
  };
  WaitUntil([&] {
    text += log.Take();
    return writtenLines() + duztest::LeftOutLines(text).LeftOut == kMalformed;
  });
  EXPECT_EQ(duztest::LinesWith(text, "Device list full at 65536 devices"), 1);
  EXPECT_EQ(duztest::LinesWith(text, "More than 65536 devices answered"), 1);
  const int32_t written = writtenLines();
  const auto [summaries, leftOut] = duztest::LeftOutLines(text);
  EXPECT_GE(written, 1);
  EXPECT_LE(written, kUDPReaderLogLinesPerSecond * (seconds + 1));
  EXPECT_GE(summaries, 1);
  EXPECT_LE(summaries, seconds + 1);
  EXPECT_EQ(written + leftOut, kMalformed) << "each malformed datagram is written or counted";
  flood.Stop();
  moved.Stop();
  second.Stop();
}

}  // namespace
}  // namespace duzudora
