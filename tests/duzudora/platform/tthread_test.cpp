/*
 * Tests a thread class through two subclasses, one running a given lambda and one deleting itself
 * when it ends. Calls passed to Synchronize and Queue wait until the main thread serves them, in
 * CheckSynchronize or while it waits in WaitFor. The test bodies run on the main thread, so they
 * decide when a worker's calls happen, and a worker inside Synchronize stays blocked until then.
 */
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/win/win_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

class LambdaThread : public TThread {
 public:
  // The base is always created suspended and started from this body, after body_ is set. Started
  // any earlier, the thread could reach Execute before the lambda exists.
  explicit LambdaThread(std::function<void(LambdaThread&)> body, bool suspended = false)
      : TThread(true), body_(std::move(body)) {
    if (!suspended) Start();
  }
  ~LambdaThread() override {
    // The thread has to end before body_ is destroyed, since Execute runs it. This also covers
    // tests that return early from a failed assertion.
    Terminate();
    WaitFor();
  }
  using TThread::WaitForTerminate;

 protected:
  void Execute() override { body_(*this); }

 private:
  std::function<void(LambdaThread&)> body_;
};

TEST(TThread, TerminateWakesAThreadWaitingInItsOwnWait) {
  std::atomic<bool> wokeByTerminate{false};
  LambdaThread t([&](LambdaThread& self) { wokeByTerminate = self.WaitForTerminate(60000); });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto start = std::chrono::steady_clock::now();
  t.Terminate();
  t.WaitFor();
  EXPECT_TRUE(wokeByTerminate.load());
  // Ten seconds is well below the 60-second wait, so passing means Terminate ended the wait and
  // not its timeout.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

TEST(TThread, SynchronizeBlocksUntilTheMainThreadServesIt) {
  ASSERT_TRUE(IsMainThread());
  std::atomic<bool> returned{false};
  uint32_t ranOn = 0;
  LambdaThread t([&](LambdaThread&) {
    TThread::Synchronize([&] { ranOn = GetCurrentThreadId(); });
    returned = true;
  });
  // The main thread serves nothing while it sleeps, so the worker has to be still inside
  // Synchronize afterwards.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(returned.load()) << "Synchronize returned before the main thread ran the call";
  // CheckSynchronize returns false when its timeout passes without a call, so it is repeated until
  // one has run.
  while (!CheckSynchronize(1000)) {
  }
  t.WaitFor();
  EXPECT_TRUE(returned.load());
  EXPECT_EQ(ranOn, MainThreadID());
}

TEST(TThread, SynchronizeRethrowsInTheCallingThread) {
  std::atomic<bool> caught{false};
  LambdaThread t([&](LambdaThread&) {
    try {
      TThread::Synchronize([] { throw std::runtime_error("boom"); });
    } catch (const std::runtime_error&) {
      caught = true;
    }
  });
  t.WaitFor();  // the main thread serves the call while it waits
  EXPECT_TRUE(caught.load());
}

TEST(TThread, QueueDoesNotBlockAndRunsInOrder) {
  std::vector<int> order;
  WinEvent queued(true, false);
  LambdaThread t([&](LambdaThread&) {
    for (int i = 0; i < 5; ++i) TThread::Queue([&order, i] { order.push_back(i); });
    queued.Set();
  });
  // The worker gets past its Queue calls without anyone draining the queue.
  ASSERT_EQ(queued.Wait(10000), WAIT_OBJECT_0);
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(CheckSynchronize());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  // The previous call emptied the queue, so there is nothing left to run and the result is false.
  EXPECT_FALSE(CheckSynchronize());
  t.WaitFor();
}

TEST(TThread, SuspendedThreadRunsOnlyAfterStart) {
  std::atomic<bool> ran{false};
  LambdaThread t([&](LambdaThread&) { ran = true; }, /*suspended=*/true);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_FALSE(ran.load());
  EXPECT_FALSE(t.Started());
  t.Start();
  t.WaitFor();
  EXPECT_TRUE(ran.load());
}

TEST(TThread, ExceptionOfExecuteIsKept) {
  LambdaThread t([](LambdaThread&) { throw std::logic_error("bad"); });
  t.WaitFor();
  ASSERT_TRUE(t.FatalException());
  EXPECT_THROW(std::rethrow_exception(t.FatalException()), std::logic_error);
}

class SelfFreeing : public TThread {
 public:
  // The flag must outlive the thread object, because the destructor writes to it; it is the test's
  // only sign that the object is gone.
  explicit SelfFreeing(std::atomic<bool>* destroyed) : TThread(true), destroyed_(destroyed) {
    SetFreeOnTerminate(true);
  }
  ~SelfFreeing() override { *destroyed_ = true; }

 protected:
  void Execute() override {}

 private:
  std::atomic<bool>* destroyed_;
};

TEST(TThread, FreeOnTerminateDeletesItself) {
  std::atomic<bool> destroyed{false};
  (new SelfFreeing(&destroyed))->Start();
  // WaitFor can't be used on an object that may already be deleted, so the flag is polled, 500
  // times 2 ms or about a second.
  for (int i = 0; i < 500 && !destroyed; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  EXPECT_TRUE(destroyed.load());
}

}  // namespace
}  // namespace duzudora
