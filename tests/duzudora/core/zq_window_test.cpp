// The window-message synchroniser with this test's thread as the main
// thread: workers ask for holds, the test drains the main-thread queue.
#include "duzudora/core/zq_window.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>

#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/step_thread.h"

namespace duzudora {
namespace {

constexpr uint32_t kLong = 60000;  // longer than any test may take
const std::string kCannotEnter = "TVCLSynchronizer.Enter: Cannot enter critical section";

// What Acquire raised on the worker, or "".
std::string AcquireError(TVCLSynchronizer& aSync) {
  try {
    aSync.Acquire();
  } catch (const Exception& e) {
    return e.what();
  }
  return {};
}

class VCLSynchronizer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(IsMainThread());
    while (CheckSynchronize()) {
    }
  }
  void TearDown() override {
    SetApplicationTerminated(false);
    SetMainThreadPostFailure(0);
  }
  TStepThread worker_;
};

TEST_F(VCLSynchronizer, GlobalInstanceExists) { EXPECT_NE(GlobalVCLSynchronizer, nullptr); }

TEST_F(VCLSynchronizer, DoesNothingOnTheMainThreadOrOnceTerminating) {
  TVCLSynchronizer sync(kLong, kLong);
  sync.Acquire();  // would wait for itself if it posted
  sync.Release();
  EXPECT_EQ(PendingMainThreadCalls(), 0u);

  SetApplicationTerminated(true);
  std::string error = "not run";
  worker_.Run([&] {
    error = AcquireError(sync);
    sync.Release();
  });
  EXPECT_EQ(error, "");
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
}

TEST_F(VCLSynchronizer, HoldKeepsTheMainThreadParkedUntilRelease) {
  TVCLSynchronizer sync(kLong, kLong);
  std::atomic<bool> mainReturned{false};
  bool parkedWhileHeld = false;
  std::string error = "not run";
  worker_.Post([&] {
    error = AcquireError(sync);
    parkedWhileHeld = !mainReturned.load();
    sync.Release();
  });
  EXPECT_TRUE(CheckSynchronize(20000));  // runs the request and parks in it
  mainReturned = true;
  ASSERT_TRUE(worker_.WaitIdle());
  EXPECT_EQ(error, "");
  EXPECT_TRUE(parkedWhileHeld);
}

TEST_F(VCLSynchronizer, ReleaseWithoutAcquireLetsTheNextHoldReturnAtOnce) {
  TVCLSynchronizer sync(kLong, kLong);
  std::atomic<bool> mainReturned{false};
  bool mainWentOn = false;
  worker_.Run([&] { sync.Release(); });
  worker_.Post([&] {
    sync.Acquire();
    // No Release: the stray one lets the main thread go.
    mainWentOn = WaitUntil([&] { return mainReturned.load(); });
  });
  EXPECT_TRUE(CheckSynchronize(20000));
  mainReturned = true;
  ASSERT_TRUE(worker_.WaitIdle());
  EXPECT_TRUE(mainWentOn);
}

TEST_F(VCLSynchronizer, MainThreadThatNeverAnswersTimesOutAndItsLateRequestIsHarmless) {
  auto sync = std::make_shared<TVCLSynchronizer>(50, kLong);
  std::string error;
  worker_.Run([&] { error = AcquireError(*sync); });
  EXPECT_EQ(error, kCannotEnter);
  ASSERT_EQ(PendingMainThreadCalls(), 1u);
  sync.reset();                     // the late request outlives the synchroniser
  EXPECT_TRUE(CheckSynchronize());  // returns at once: nobody waits for it
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
}

TEST_F(VCLSynchronizer, FailedPostRaisesAfterLogging) {
  TDebugOutputCapture log;
  TVCLSynchronizer sync(kLong, kLong);
  SetMainThreadPostFailure(1816);
  std::string error;
  worker_.Run([&] { error = AcquireError(sync); });
  EXPECT_EQ(error, kCannotEnter) << "the caller must not go on unprotected";
  EXPECT_NE(log.Take().find("PostMessage failed: 1816"), std::string::npos);
  EXPECT_EQ(PendingMainThreadCalls(), 0u);
}

}  // namespace
}  // namespace duzudora
