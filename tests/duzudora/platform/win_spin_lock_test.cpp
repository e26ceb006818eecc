/*
 * Exercises the spin lock in both of its modes, with and without owner tracking, using a second
 * thread from std::async to try what a non-owner may do.
 */
#include "duzudora/platform/win/win_spin_lock.h"

#include <gtest/gtest.h>

#include <future>

namespace duzudora {
namespace {

TEST(SpinLock, TracksItsOwnerAndRefusesExitByAnotherThread) {
  TSpinLock lock(true);
  EXPECT_FALSE(lock.IsLockedByCurrentThread());
  lock.Enter();
  EXPECT_TRUE(lock.IsLockedByCurrentThread());
  auto other = std::async(std::launch::async, [&] {
    const bool owner = lock.IsLockedByCurrentThread();
    const bool got = lock.TryEnter();
    bool refused = false;
    try {
      lock.Exit();
    } catch (const ESpinLockNotOwner&) {
      refused = true;
    }
    return std::make_tuple(owner, got, refused);
  });
  // The lock is still held here, so the other thread fails to take it and its Exit throws.
  EXPECT_EQ(other.get(), std::make_tuple(false, false, true));
  EXPECT_TRUE(lock.IsLocked()) << "the refused exit changed nothing";
  lock.Exit();
  EXPECT_FALSE(lock.IsLocked());
}

TEST(SpinLock, WithoutTrackingAnyThreadMayExit) {
  TSpinLock lock(false);
  lock.Enter();
  EXPECT_FALSE(lock.IsLockedByCurrentThread());
  // get() waits for that thread, so the exit is done before TryEnter runs.
  std::async(std::launch::async, [&] { lock.Exit(); }).get();
  EXPECT_TRUE(lock.TryEnter());
  lock.Exit();
}

}  // namespace
}  // namespace duzudora
