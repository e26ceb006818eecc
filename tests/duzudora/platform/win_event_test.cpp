/*
 * Checks WinEvent and the wait functions against the Win32 rules: an auto-reset event lets one
 * wait through and clears itself, a manual-reset event stays set until Reset. In the constructor
 * the first flag picks manual reset and the second the starting state. Waits with a timeout of 0
 * serve as probes, but on an auto-reset event such a probe also uses up the signal.
 */
#include "duzudora/platform/win/win_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace duzudora {
namespace {

TEST(WinEvent, AutoResetWakesExactlyOneOfTwoWaiters) {
  WinEvent ev(false, false);
  std::atomic<int> woken{0};
  auto waiter = [&] {
    if (ev.Wait(2000) == WAIT_OBJECT_0) ++woken;
  };
  std::thread a(waiter), b(waiter);
  // Gives both threads time to be waiting. The one that gets no signal runs into its timeout, so
  // this test takes about two seconds.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ev.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 1);
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT) << "the one signal was consumed";
}

TEST(WinEvent, ManualResetReleasesEveryWaiterAndStaysSet) {
  WinEvent ev(true, false);
  std::atomic<int> woken{0};
  std::thread a([&] { woken += ev.Wait(2000) == WAIT_OBJECT_0; });
  std::thread b([&] { woken += ev.Wait(2000) == WAIT_OBJECT_0; });
  // A thread that comes late still gets through, because the event stays set.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ev.Set();
  a.join();
  b.join();
  EXPECT_EQ(woken.load(), 2);
  EXPECT_EQ(ev.Wait(0), WAIT_OBJECT_0);
  ev.Reset();
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
}

TEST(WinEvent, WaitForZeroOnSetAutoEventConsumesIt) {
  WinEvent ev(false, true);
  EXPECT_EQ(ev.Wait(0), WAIT_OBJECT_0);
  EXPECT_EQ(ev.Wait(0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleObjects, ReturnsFirstSignalledAndConsumesOnlyIt) {
  WinEvent a(false, false), b(false, true), c(false, true);
  WinEvent* list[] = {&a, &b, &c};
  // The result is WAIT_OBJECT_0 plus the place in the list. b and c are both set: the first call
  // takes b and leaves c, the second takes c, and the third finds nothing.
  EXPECT_EQ(WaitForMultipleObjects(list, false, 0), WAIT_OBJECT_0 + 1);
  EXPECT_EQ(WaitForMultipleObjects(list, false, 0), WAIT_OBJECT_0 + 2);
  EXPECT_EQ(WaitForMultipleObjects(list, false, 0), WAIT_TIMEOUT);
}

TEST(WaitForMultipleObjects, WakesOnEventSetByAnotherThread) {
  WinEvent a(false, false), b(false, false);
  WinEvent* list[] = {&a, &b};
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    b.Set();
  });
  // Holds in either order, since b keeps its signal if it is set before the wait begins.
  EXPECT_EQ(WaitForMultipleObjects(list, false, 5000), WAIT_OBJECT_0 + 1);
  setter.join();
}

TEST(WaitForMultipleObjects, TimesOutWithNone) {
  WinEvent a(true, false), b(false, false);
  WinEvent* list[] = {&a, &b};
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(WaitForMultipleObjects(list, false, 40), WAIT_TIMEOUT);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(40));
}

TEST(WaitForMultipleObjects, WaitAllNeedsEveryEventAndConsumesAutoOnes) {
  WinEvent a(false, true), b(true, false);
  WinEvent* list[] = {&a, &b};
  EXPECT_EQ(WaitForMultipleObjects(list, true, 0), WAIT_TIMEOUT);
  EXPECT_EQ(a.Wait(0), WAIT_OBJECT_0) << "a failed wait-all consumes nothing";
  a.Set();
  b.Set();
  EXPECT_EQ(WaitForMultipleObjects(list, true, 0), WAIT_OBJECT_0);
  // The successful wait cleared a, which is auto-reset, and left the manual b set.
  EXPECT_EQ(a.Wait(0), WAIT_TIMEOUT);
  EXPECT_EQ(b.Wait(0), WAIT_OBJECT_0);
}

TEST(WaitForMultipleObjects, RejectsBadLists) {
  WinEvent a(false, false);
  WinEvent* withNull[] = {&a, nullptr};
  EXPECT_EQ(WaitForMultipleObjects(withNull, false, 0), WAIT_FAILED);
  // An empty list fails at once instead of counting as a timeout.
  EXPECT_EQ(WaitForMultipleObjects({}, false, 0), WAIT_FAILED);
  EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
}

}  // namespace
}  // namespace duzudora
