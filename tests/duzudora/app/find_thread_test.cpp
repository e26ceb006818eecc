// The find thread and the window over the scripted socket stack, which
// loops sent datagrams back to a simulated camera: nothing reaches a real
// interface. The test lets the passes run one at a time.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "duzudora/app/main_form.h"
#include "duzudora/app/torvik_sdk_discovery.h"
#include "duzudora/platform/net/fake_socket_stack.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/sadp/sadp_fake.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/gated_discovery.h"
#include "tests/support/sim_camera.h"

namespace duzudora {
namespace {

// Serves the main-thread queue until the condition holds (false after a
// generous bound).
bool ServeUntil(const std::function<bool()>& done) {
  QElapsedTimer timer;
  timer.start();
  // The condition is tested before the clock, so one that already holds returns true without
  // serving the queue. The test body runs on the main thread, so calls the find thread queues
  // there would wait unserved without this loop.
  while (!done()) {
    if (timer.elapsed() > 30000) return false;
    CheckSynchronize(10);
  }
  return true;
}

class FindThread : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Application().EnsureWidgets(); }
  void SetUp() override {
    // The setter hands back the timings it replaces. TearDown puts them back, so later tests in
    // the same process keep their own.
    previousTimings_ = SetTorvikDiscoveryTimings({0, 0, 400, 400});
    stack_->SetLocalIPv4Addresses({"127.0.0.1"});
    duztest::LoopBackFakeStack(stack_);
    scopedStack_.emplace(stack_);
    previousSadp_ = SetSADPLibrary(sadp_);
  }
  void TearDown() override {
    // The find thread may be waiting inside the gate. Opening it first lets the thread end, which
    // destroying the form depends on.
    if (gate_) gate_->Open();
    form_.reset();
    SetSADPLibrary(previousSadp_);
    scopedStack_.reset();
    SetTorvikDiscoveryTimings(previousTimings_);
  }

  // Lets pass k run and waits until its offline refresh has run.
  bool RunPass(int32_t k) {
    gate_->Allow();
    // The thread enters pass k + 1 only once it is through with pass k, so the entry count proves
    // the refresh has run. RunPass(1) waits for a count of 2.
    return ServeUntil([&] { return gate_->Entered() == k + 1; });
  }
  std::string Cell(int32_t column) {
    // With no row or several, the text names the row count, so a failed comparison shows what
    // happened and front() is not called on an empty array.
    const TNodeArray nodes = GetAllNodes(&form_->NetCameraList);
    return nodes.size() == 1 ? form_->NetCameraList.Text(nodes.front(), column)
                             : "<" + std::to_string(nodes.size()) + " rows>";
  }

  TZQTorvikDiscoveryTimings previousTimings_;
  std::shared_ptr<FakeSocketStack> stack_ = std::make_shared<FakeSocketStack>();
  std::optional<TScopedSocketStack> scopedStack_;
  std::shared_ptr<FakeSADPLibrary> sadp_ = std::make_shared<FakeSADPLibrary>();
  std::shared_ptr<SADPLibrary> previousSadp_;
  std::shared_ptr<duztest::TGatedDiscovery> gate_;
  std::unique_ptr<TMainForm> form_;
};

TEST_F(FindThread, DeviceSeenOnlyInPassOneIsOfflineAfterPassFourNotThree) {
  TDebugOutputCapture log;
  duztest::TSimCamera camera;
  std::string why;
  ASSERT_TRUE(camera.Start(&why)) << why;
  // The gate wraps the real discovery over the fake stack: the passes run the program's own code,
  // but each waits for Allow().
  gate_ = std::make_shared<duztest::TGatedDiscovery>(std::make_shared<TZQTorvikSDKDeviceDiscovery>(stack_));
  TMainFormServices services;
  services.CreateTimer = [] { return std::make_unique<TTimer>(true); };
  services.CreateTorvikDiscovery = [gate = gate_] { return gate; };
  form_ = std::make_unique<TMainForm>(services);
  form_->FormShow(nullptr);

  ASSERT_TRUE(RunPass(1));
  EXPECT_EQ(Cell(0), "Online");
  EXPECT_EQ(Cell(1), "00-1A-2B-3C-4D-5E");
  EXPECT_EQ(Cell(2), "VX-SIM");
  EXPECT_EQ(Cell(3), "10.20.30.40");
  EXPECT_EQ(Cell(7), "8080");
  EXPECT_EQ(Cell(8), "") << "own devices have no activation";
  EXPECT_EQ(Cell(9), "Sim Camera");
  EXPECT_EQ(form_->StatusBar.PanelText(0), " Devices found: 1");
  EXPECT_NE(log.Take().find("FindDevices() result: dfrSuccess"), std::string::npos);

  // Pass 1 stays the last sighting. Passes 2 and 3 are one and two passes later and leave the row
  // online; pass 4 is three later and turns it offline.
  camera.Stop();
  for (int32_t pass = 2; pass <= 3; ++pass) {
    ASSERT_TRUE(RunPass(pass));
    EXPECT_EQ(Cell(0), "Online") << "after pass " << pass;
  }
  ASSERT_TRUE(RunPass(4));
  EXPECT_EQ(Cell(0), "Offline");
  EXPECT_EQ(form_->StatusBar.PanelText(2), " Offline: 1");
  EXPECT_EQ(form_->FindThread()->IterationCounter(), 5) << "waiting in pass 5";
}

}  // namespace
}  // namespace duzudora
