/*
 * Checks a recursive mutex and its scope guard: who may take and release the mutex, and what
 * happens on misuse. Since the owner can take the mutex again, whether it is held is judged from a
 * second thread. A wrong unlock and a null guard raise CSynchronException, while destroying a held
 * mutex prints an error and carries on.
 */
#include "main/lib/base/synchron_pthread.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <future>
#include <thread>

#include "main/lib/base/exception.h"

namespace zqlib {
namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;

// Asking from the calling thread would prove nothing, as the owner's TryLock succeeds.
// std::launch::async forces a new thread, which also gives the mutex back itself because only the
// owner may unlock. get() waits for the answer.
bool TryLockFromOtherThread(const CMutex& mutex) {
  return std::async(std::launch::async,
                    [&mutex] {
                      const bool taken = mutex.TryLock();
                      if (taken) mutex.Unlock();
                      return taken;
                    })
      .get();
}

TEST(CMutex, RecursiveHoldIsSeenByOtherThreads) {
  CMutex mutex;
  mutex.Lock();
  mutex.Lock();
  EXPECT_TRUE(mutex.TryLock());  // the owner may take it once more
  // Three holds exist here. Two unlocks leave one, so the other thread is still refused until the
  // third.
  mutex.Unlock();
  mutex.Unlock();
  EXPECT_FALSE(TryLockFromOtherThread(mutex));
  mutex.Unlock();
  EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

TEST(CMutex, UnlockByNonOwnerRaises) {
  CMutex mutex;
  mutex.Lock();
  std::string text;
  // The exception is caught inside the thread, since one that escaped it would end the program.
  // The text is read only after join().
  std::thread([&] {
    try {
      mutex.Unlock();
    } catch (const CSynchronException& e) {
      text = e.what();
    }
  }).join();
  // The refused unlock must have left this thread's hold in place, otherwise this call would
  // raise.
  mutex.Unlock();
  EXPECT_THAT(
      text,
      MatchesRegex(
          R"(Exception \[main/lib/base/synchron_pthread[^:]*:[0-9]+\] - Mutex not locked in this thread)"));
}

TEST(CMutex, UnlockOfFreeMutexRaises) {
  CMutex mutex;
  EXPECT_THROW(mutex.Unlock(), CSynchronException);
}

TEST(CMutex, DestroyingHeldMutexReportsAndGoesOn) {
  auto* mutex = new CMutex();
  mutex->Lock();
  char address[64];
  // The address is formatted before the delete, while the pointer is still valid.
  std::snprintf(address, sizeof(address), "[0x%16p]", static_cast<const void*>(mutex));
  ::testing::internal::CaptureStdout();
  EXPECT_NO_THROW(delete mutex);
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, std::string("ERROR: Mutex still locked in mutex destructor! ") + address + "\n");
}

TEST(CMutex, DestroyingFreeMutexIsSilent) {
  ::testing::internal::CaptureStdout();
  {
    CMutex mutex;
    mutex.Lock();
    mutex.Unlock();
  }
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

TEST(CAutoLock, NullMutexRaises) {
  const CMutex* none = nullptr;
  try {
    CAutoLock guard(none);
    FAIL() << "no exception";
  } catch (const CSynchronException& e) {
    EXPECT_THAT(e.what(), HasSubstr("] - Uninitialized mutex used for autolock"));
  }
}

TEST(CAutoLock, NestedGuardsHoldUntilTheOuterEnds) {
  CMutex mutex;
  {
    CAutoLock outer(mutex);
    {
      CAutoLock inner(&mutex);
      EXPECT_FALSE(TryLockFromOtherThread(mutex));
    }
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
  }
  EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

// Locking works through a const reference, so const methods can guard themselves with a member
// mutex.
TEST(CAutoLock, GuardsAConstOwnersLock) {
  const CMutex mutex;
  {
    CAutoLock guard(mutex);
    EXPECT_FALSE(TryLockFromOtherThread(mutex));
  }
  EXPECT_TRUE(TryLockFromOtherThread(mutex));
}

}  // namespace
}  // namespace zqlib
