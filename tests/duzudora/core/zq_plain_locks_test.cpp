// The plain locks: a holder's TryEnter, exclusion across threads, bound operations.
#include "duzudora/core/zq_plain_locks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>

namespace duzudora {
namespace {

// The three plain lock kinds seen through one face: what a holder's TryEnter
// does, and whether another thread can take the lock meanwhile.
struct LockKind {
  const char* name;
  std::function<void()> enter, leave;
  std::function<bool()> tryEnter;
  bool holderTryEnter;  // TryEnter by the holder
  // Owns the lock without naming its type, so that one struct fits all three classes.
  std::shared_ptr<void> keep;
};

LockKind MakeCriticalSection() {
  auto cs = TCriticalSection::Create();
  return {"TCriticalSection",
          [cs] { cs->Enter(); },
          [cs] { cs->Leave(); },
          [cs] { return cs->TryEnter(); },
          true,
          cs};
}
LockKind MakeNonRecursive() {
  auto cs = TZQNonRecursiveCriticalSection::Create();
  return {"TZQNonRecursiveCriticalSection",
          [cs] { cs->Enter(); },
          [cs] { cs->Leave(); },
          [cs] { return cs->TryEnter(); },
          false,
          cs};
}
// Only the write side fits LockKind: BeginRead passes while a writer is inside, so it would not
// meet the exclusion checks.
LockKind MakeUnlimitedWriter() {
  auto s = TZQUnlimitedReadExclusiveWriteSynchronizer::Create();
  return {"TZQUnlimitedReadExclusiveWriteSynchronizer (write)",
          [s] { s->BeginWrite(); },
          [s] { s->EndWrite(); },
          [s] { return s->TryBeginWrite(); },
          true,
          s};
}

bool TryOnOtherThread(const LockKind& k) {
  // launch::async forces a new thread. A deferred call would run inside get() on the calling
  // thread, where a recursive lock lets its holder in again.
  return std::async(std::launch::async,
                    [&] {
                      const bool got = k.tryEnter();
                      // A successful probe is undone on the thread that made it, so the lock is
                      // left as it was found.
                      if (got) k.leave();
                      return got;
                    })
      .get();
}

TEST(PlainLocks, HolderTryEnterAndExclusionPerKind) {
  for (auto make : {MakeCriticalSection, MakeNonRecursive, MakeUnlimitedWriter}) {
    LockKind k = make();
    SCOPED_TRACE(k.name);
    k.enter();
    // On the non-recursive kind this fails without blocking and adds no entry, so a single leave
    // frees the lock; the other two kinds now hold two entries.
    EXPECT_EQ(k.tryEnter(), k.holderTryEnter);
    EXPECT_FALSE(TryOnOtherThread(k)) << "held after the holder's TryEnter";
    if (k.holderTryEnter) {
      k.leave();  // the extra entry of the recursive kinds
      EXPECT_FALSE(TryOnOtherThread(k)) << "one entry is still held";
    }
    k.leave();
    EXPECT_TRUE(TryOnOtherThread(k));
  }
}

TEST(PlainLocks, NonRecursiveLockIsFreedByAnotherThreadsLeave) {
  auto cs = TZQNonRecursiveCriticalSection::Create();
  cs->Enter();
  // The lock is not tied to the thread that entered it. The join makes sure that the Leave is over
  // before TryEnter asks.
  std::thread([&] { cs->Leave(); }).join();
  EXPECT_TRUE(cs->TryEnter());
  cs->Leave();
}

TEST(PlainLocks, ReadersPassWhileAWriterHoldsOn) {
  auto s = TZQUnlimitedReadExclusiveWriteSynchronizer::Create();
  std::promise<void> writing, release;
  std::thread writer([&] {
    s->BeginWrite();
    writing.set_value();
    release.get_future().wait();
    s->EndWrite();
  });
  // Until the writer is inside, neither the read nor the refused TryBeginWrite below would show
  // anything.
  writing.get_future().wait();
  s->BeginRead();  // returns at once
  s->EndRead();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return s->TryBeginWrite(); }).get());
  // The writer holds on until this is set, so a join placed before it would never return.
  release.set_value();
  writer.join();
  EXPECT_TRUE(s->TryBeginWrite());
  s->EndWrite();
}

TEST(PlainLocks, SynchMethodsExcludeEachOtherAcrossThreads) {
  auto cs = TCriticalSection::Create();
  auto nr = TZQNonRecursiveCriticalSection::Create();
  auto rw = TZQUnlimitedReadExclusiveWriteSynchronizer::Create();
  TThreadMethod csEnter, csLeave, nrEnter, nrLeave, r0, r1, wEnter, wLeave;
  cs->GetSynchMethods(csEnter, csLeave);
  nr->GetSynchMethods(nrEnter, nrLeave);
  // The first two methods are the read side and the last two the write side. The read pair is
  // called once and kept out of the table, as it gives no exclusion to test.
  rw->GetSynchMethods(r0, r1, wEnter, wLeave);
  EXPECT_EQ(MethodObject(csEnter), cs.get());
  EXPECT_FALSE(IsSameMethod(wEnter, wLeave));
  r0();
  r1();

  const std::pair<TThreadMethod, TThreadMethod> pairs[] = {
      {csEnter, csLeave}, {nrEnter, nrLeave}, {wEnter, wLeave}};
  for (const auto& [enter, leave] : pairs) {
    int64_t counter = 0;  // unprotected but for the lock
    // A C++17 lambda cannot capture structured bindings, so the two methods are copied under the
    // same names, while counter is shared by reference.
    auto work = [&, enter = enter, leave = leave] {
      for (int i = 0; i < 20000; ++i) {
        enter();
        // Two threads in here at once could both read the same number and lose an increment,
        // leaving the sum short of 2 * 20000 = 40000.
        counter = counter + 1;
        leave();
      }
    };
    std::thread a(work), b(work);
    a.join();
    b.join();
    EXPECT_EQ(counter, 40000);
  }
}

TEST(PlainLocks, SpinCountIsKept) {
  auto cs = TCriticalSection::CreateAndSetSpinCount(4000);
  EXPECT_EQ(cs->SpinCount(), 4000u);
  cs->SetSpinCount(10);
  EXPECT_EQ(cs->SpinCount(), 10u);
}

}  // namespace
}  // namespace duzudora
