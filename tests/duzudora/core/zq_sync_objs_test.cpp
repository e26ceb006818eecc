/*
 * Covers the plain locks and the interlocked value types. The lock tests probe from a second
 * thread, since a recursive lock lets its own holder in again, and use promises and joins to fix
 * the order of events. The interlocked tests pin down which calls return the old value and which
 * the new one, how unsigned results wrap, and that a stored procedure taken by Exchange goes to
 * one taker only.
 */
#include "duzudora/core/zq_sync_objs.h"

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
  // Shared ownership without the lock's own type, so that the three classes fit one struct.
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
// The holder's TryBeginWrite succeeds and adds an entry, which needs an EndWrite of its own.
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
  // The probe needs a thread of its own, which the async policy guarantees; with deferred
  // launching it would run on the holder's thread.
  return std::async(std::launch::async,
                    [&] {
                      const bool got = k.tryEnter();
                      // Without this a successful probe would keep the lock after the check.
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
    // The recursive kinds go to two entries here; the non-recursive one refuses at once instead of
    // waiting for itself.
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
    // Keeps the write open until the main thread has tried both a read and a second write.
    release.get_future().wait();
    s->EndWrite();
  });
  writing.get_future().wait();
  s->BeginRead();  // returns at once
  s->EndRead();
  EXPECT_FALSE(std::async(std::launch::async, [&] { return s->TryBeginWrite(); }).get());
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
  // Read pair first, then write pair. Only the write pair joins the counter test below, because
  // readers do not shut others out.
  rw->GetSynchMethods(r0, r1, wEnter, wLeave);
  EXPECT_EQ(MethodObject(csEnter), cs.get());
  EXPECT_FALSE(IsSameMethod(wEnter, wLeave));
  r0();
  r1();

  const std::pair<TThreadMethod, TThreadMethod> pairs[] = {
      {csEnter, csLeave}, {nrEnter, nrLeave}, {wEnter, wLeave}};
  for (const auto& [enter, leave] : pairs) {
    int64_t counter = 0;  // unprotected but for the lock
    // The copies are needed because C++17 does not let a lambda capture structured bindings;
    // counter stays a reference, so both threads add to one variable.
    auto work = [&, enter = enter, leave = leave] {
      for (int i = 0; i < 20000; ++i) {
        enter();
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

TEST(InterlockedRecords, IntegerAndCardinalResults) {
  TZQInterlockedInteger i;
  i.Exchange(5);
  // Add and Sub return the value before the change, Increment and Decrement the one after it: 5 +
  // 3 makes 8, then 9, then 7, then 6.
  EXPECT_EQ(i.Add(3), 5);
  EXPECT_EQ(i.Increment(), 9);
  EXPECT_EQ(i.Sub(2), 9);
  EXPECT_EQ(i.Value(), 7);
  EXPECT_EQ(i.Decrement(), 6);
  // The new value comes first and the comparand second. The result is the value found, whether or
  // not it was replaced, so a swap took place only if the result equals the comparand.
  EXPECT_EQ(i.CompareExchange(100, 5), 6) << "other comparand";
  EXPECT_EQ(i.Value(), 6);
  EXPECT_EQ(i.CompareExchange(100, 6), 6);
  EXPECT_EQ(i.Value(), 100);

  TZQInterlockedCardinal c;
  // The record starts at 0, so this wraps to the top of the range, and adding 2 wraps again, to 1.
  EXPECT_EQ(c.Decrement(), 0xFFFFFFFFu) << "unsigned view of the same bits";
  EXPECT_EQ(c.Add(2), 0xFFFFFFFFu);
  EXPECT_EQ(c.Value(), 1u);
  // Subtracting 1 here crosses the sign bit of a 32-bit integer; read as unsigned it is a plain
  // step down to 0x7FFFFFFF.
  c.SetValue(0x80000000u);
  EXPECT_EQ(c.Sub(1), 0x80000000u);
  EXPECT_EQ(c.Value(), 0x7FFFFFFFu);
}

TEST(InterlockedRecords, BooleanResults) {
  TZQInterlockedBoolean b;
  EXPECT_FALSE(b);
  // SetTrue and Reset return the old state, so a caller can tell whether it was the one that
  // changed the flag.
  EXPECT_FALSE(b.SetTrue());
  EXPECT_TRUE(b.Value());
  EXPECT_TRUE(b.SetTrue());
  EXPECT_TRUE(b.Reset());
  EXPECT_TRUE(!b);
  // Nothing is stored, as the flag is false and the comparand true. The call with comparand false
  // does store, yet returns the same old false.
  EXPECT_FALSE(b.CompareExchange(true, true)) << "other comparand";
  EXPECT_FALSE(b.Value());
  EXPECT_FALSE(b.CompareExchange(true, false));
  EXPECT_TRUE(b.Value());
}

TEST(InterlockedRecords, IncrementsFromManyThreadsAreNotLost) {
  TZQInterlockedInteger n;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t)
    ts.emplace_back([&] {
      // Plain increments could overwrite one another; here all 4 * 10000 have to arrive.
      for (int i = 0; i < 10000; ++i) n.Increment();
    });
  for (auto& t : ts) t.join();
  EXPECT_EQ(n.Value(), 40000);
}

TEST(InterlockedValue, EmptyClearAndCompareExchange) {
  auto v = std::make_shared<TZQInterlockedValue<std::string>>();
  EXPECT_TRUE(v->IsEmpty());
  v->SetValue("abc");
  EXPECT_FALSE(v->IsEmpty());
  EXPECT_EQ(v->CompareExchange("x", "ABC"), "abc") << "case-sensitive";
  EXPECT_EQ(v->Value(), "abc");
  // The comparand matches this time, so x goes in although abc is returned; Clear then hands x
  // back and leaves the holder empty.
  EXPECT_EQ(v->CompareExchange("x", "abc"), "abc");
  EXPECT_EQ(v->Clear(), "x");
  EXPECT_TRUE(v->IsEmpty());
  EXPECT_EQ(TZQInterlockedValue<std::string>("init").GetValue(), "init");
}

TEST(InterlockedValue, NestedLockHoldsOthersOffUntilTheLastUnlock) {
  TZQInterlockedValue<std::string> v("held");
  v.Lock();
  // Locking twice on one thread nests, so two Unlock calls are needed before another thread gets
  // through.
  v.Lock();
  EXPECT_EQ(v.GetValue(), "held") << "re-entry on the owning thread";

  std::atomic<bool> got{false};
  std::thread other([&] {
    // The thread starts after the locks are taken and GetValue has to wait for them, so it sees
    // the text set before the last Unlock and not the earlier one.
    EXPECT_EQ(v.GetValue(), "changed");
    got = true;
  });
  v.SetValue("changed");
  v.Unlock();
  std::this_thread::yield();
  EXPECT_FALSE(got.load()) << "one level is still held";
  v.Unlock();
  other.join();
  EXPECT_TRUE(got.load());
}

TEST(InterlockedValue, ExactlyOneRacingExchangeReceivesTheProcedure) {
  using Proc = std::shared_ptr<std::function<void()>>;
  // Repeated because in a single round the two exchanges may not overlap.
  for (int round = 0; round < 300; ++round) {
    TZQInterlockedValue<Proc> holder(std::make_shared<std::function<void()>>([] {}));
    std::atomic<int> ready{0};
    // One slot for each thread, read only after both joins, so the array needs no lock.
    Proc got[2];
    auto take = [&](int i) {
      ready.fetch_add(1);
      // Spins until both threads have reported, so that the two exchanges start close together.
      while (ready.load() < 2) {
      }
      // Taking the value and emptying the holder is one step. A read followed by a separate Clear
      // could give the procedure to both threads.
      got[i] = holder.Exchange(nullptr);
    };
    std::thread a(take, 0), b(take, 1);
    a.join();
    b.join();
    ASSERT_EQ((got[0] != nullptr) + (got[1] != nullptr), 1) << "round " << round;
    EXPECT_TRUE(holder.IsEmpty());
  }
}

}  // namespace
}  // namespace duzudora
