/*
 * Checks the delayed call queue with a clock that moves only when a test advances it, so due ticks
 * and run order are exact. Tests queue calls while TGate holds the thread or while the due ticks
 * lie ahead, advance the clock, and use Poke to make the thread look again. The callees write to a
 * TEventLog, on which the test waits. Counters and traced objects show when a call leaves the
 * queue and when an owned object is freed. The last test uses the global thread instead of a
 * private one.
 */
#include "duzudora/core/zq_delayed_process_thread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_event.h"
#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_time.h"
#include "duzudora/platform/win/win_types.h"
#include "tests/duzudora/core/async_call_support.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/scoped_global_pool.h"

namespace duzudora {
namespace {

// The largest delay, about 49.7 days in milliseconds. The tests advance the clock by less than a
// second, so such a call stays queued until it is removed or dropped.
constexpr uint32_t kNeverDue = 0xFFFFFFFFu;

// What the queued calls did, in the order they did it.
class TEventLog {
 public:
  // Appends under the lock but notifies after releasing it, so a woken Take does not run straight
  // into a held lock.
  void Note(const std::string& AText) {
    {
      std::lock_guard<std::mutex> g(lock_);
      events_.push_back(AText);
    }
    changed_.notify_all();
  }
  // Waits until ACount events are in; then hands them out.
  std::vector<std::string> Take(size_t ACount) {
    std::unique_lock<std::mutex> g(lock_);
    // The result of the wait is not used. After a timeout Take returns what has come in so far,
    // and the caller's comparison then fails with the partial list instead of hanging.
    changed_.wait_for(g, std::chrono::milliseconds(kGenerousMs), [&] { return events_.size() >= ACount; });
    // Leaves the log empty, so the next Take counts only events that come later.
    return std::exchange(events_, {});
  }
  // Copies the events without waiting or clearing, for tests which show that nothing ran.
  std::vector<std::string> Peek() {
    std::lock_guard<std::mutex> g(lock_);
    return events_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Methods of every argument kind, noting what they were given.
struct TCallee {
  TEventLog* log;
  std::string name;

  void Empty() { log->Note(name + " empty"); }
  void Pointer(void* p) { log->Note(name + " pointer " + std::to_string(reinterpret_cast<uintptr_t>(p))); }
  void Guid(const TGUID& g) {
    // The first field and the last byte are enough to see that the whole GUID arrived.
    log->Note(name + " guid " + std::to_string(g.D1) + "/" + std::to_string(g.D4[7]));
  }
  void Int64(int64_t v) { log->Note(name + " int64 " + std::to_string(v)); }
  void Integer(int32_t v) { log->Note(name + " " + std::to_string(v)); }
  void Object(TObject* o) { log->Note(name + " object " + (o ? "set" : "nil")); }
  void Interface(const IInterfacePtr& i) {
    // The cast is unchecked and the pointer is dereferenced, so a call that really runs must be
    // given an interface holding a std::string.
    log->Note(name + " interface " + *static_cast<std::string*>(i.get()));
  }
  // Throws out of the queued call, to show that the thread catches the error, reports it and goes
  // on.
  void Raise() { throw ECallFailure("delayed call failed"); }
};

// Sets a flag when destroyed, which shows the moment an owned object is freed. The flag is held by
// reference and must outlive the object.
class TTracedObject : public TObject {
 public:
  explicit TTracedObject(std::atomic<bool>& freed) : freed_(freed) {}
  ~TTracedObject() override { freed_.store(true); }

 private:
  std::atomic<bool>& freed_;
};

// Notes its acquires and releases; a call is pending between the two.
class TRecordingCounter final : public IZQAsyncMethodCounter {
 public:
  TRecordingCounter(std::string AName, TEventLog* ALog) : name_(std::move(AName)), log_(ALog) {}
  void Acquire() override {
    acquires.fetch_add(1);
    // The log is optional: tests that only count pass null. Releases are not noted, so their
    // timing cannot disturb an expected list of events.
    if (log_) log_->Note("acquire " + name_);
  }
  void Release() override { releases.fetch_add(1); }
  // Does not block and ignores the timeout. It only tells whether acquires and releases balance at
  // this moment.
  bool WaitFor(uint32_t) override { return acquires.load() == releases.load(); }
  bool WaitForWithMsg(uint32_t) override { return WaitFor(0); }

  std::atomic<int> acquires{0};
  std::atomic<int> releases{0};

 private:
  std::string name_;
  TEventLog* log_;
};

// Shared by all tests in this file, so a test that reads the count sets it to zero first.
std::atomic<uint32_t> g_staticProcRuns{0};
void StaticProc() { g_staticProcRuns.fetch_add(1); }

// Private threads on a hand-driven 64-bit tick.
class DelayedProcessThreadTest : public ::testing::Test {
 protected:
  // The manual clock has to be in place before InitTickCount64, so that the 64-bit tick starts
  // from it. TearDown keeps the same order with the previous clock.
  void SetUp() override {
    previous_ = SetClockSource(clock_);
    TZQTickCount64::InitTickCount64();
  }
  void TearDown() override {
    SetClockSource(previous_);
    TZQTickCount64::InitTickCount64();
  }

  // Makes the thread look at the queue again after the clock moved.
  static void Poke(TZQDelayedProcessThread& AThread) {
    // Moving the manual clock wakes nobody, but an add does. The added call itself is not due and
    // just stays in the queue behind the others.
    ASSERT_TRUE(AThread.AddAnonymProc(kNeverDue, MakeProc([] {}), nullptr, false));
  }

  // Holds a synchronous thread inside a call until Open().
  class TGate {
   public:
    explicit TGate(TZQDelayedProcessThread& AThread) {
      // The call may still be leaving its wait when the gate has gone.
      auto entered = std::make_shared<WinEvent>(true, false);
      // Both events are captured as shared pointers by value, so the call keeps them alive by
      // itself.
      EXPECT_TRUE(AThread.AddAnonymProc(0, MakeProc([entered, open = open_] {
                                          entered->Set();
                                          open->Wait(INFINITE);
                                        }),
                                        nullptr, false));
      // Once this wait ends the thread is inside the call, so whatever is added next stays queued
      // until the gate opens.
      EXPECT_EQ(entered->Wait(kGenerousMs), WAIT_OBJECT_0);
    }
    // Leaving the scope opens the gate, so a test queues its calls in a block and looks at the
    // results after it.
    ~TGate() { Open(); }
    void Open() { open_->Set(); }

   private:
    std::shared_ptr<WinEvent> open_ = std::make_shared<WinEvent>(true, false);
  };

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>(5000000);
  std::shared_ptr<ClockSource> previous_;
  TEventLog log_;
};

TEST_F(DelayedProcessThreadTest, RunsByDueTickAndNewestFirstOnOneTick) {
  TZQDelayedProcessThread thread("Delayed", false);
  TCallee m{&log_, "M"};
  auto add = [&](uint32_t delay, int32_t label) {
    ASSERT_TRUE(thread.AddProcInteger(delay, BindMethod<&TCallee::Integer>(&m), label, nullptr, false));
  };
  {
    TGate gate(thread);
    add(10, 1);  // due +10
    add(3, 2);   // due +3
    clock_->AdvanceMs(10);
    add(0, 3);  // due +10: before the older call 1
    add(0, 4);  // due +10: newest of the tick
    add(5, 5);  // due +15
    // The clock now stands at +15, so call 5, added at +10 with a delay of 5, is just due and all
    // five can run when the gate opens.
    clock_->AdvanceMs(5);
  }
  // Due +3 gives 2, due +10 gives 4, 3, 1 with the newest first, and due +15 gives 5.
  EXPECT_EQ(log_.Take(5), (std::vector<std::string>{"M 2", "M 4", "M 3", "M 1", "M 5"}));
}

TEST_F(DelayedProcessThreadTest, EachKindRunsWithItsArgument) {
  TZQDelayedProcessThread thread("Delayed", false);
  TCallee m{&log_, "M"};
  TGUID guid;
  guid.D1 = 0x12345678;
  guid.D4[7] = 9;
  std::atomic<bool> freed{false};
  auto text = std::make_shared<std::string>("text");
  g_staticProcRuns = 0;
  {
    TGate gate(thread);
    ASSERT_TRUE(thread.AddProcEmpty(0, BindMethod<&TCallee::Empty>(&m), nullptr, false));
    ASSERT_TRUE(thread.AddProcPointer(0, BindMethod<&TCallee::Pointer>(&m), reinterpret_cast<void*>(48),
                                      nullptr, false));
    ASSERT_TRUE(thread.AddProcGUID(0, BindMethod<&TCallee::Guid>(&m), guid, nullptr, false));
    ASSERT_TRUE(thread.AddProcInt64(0, BindMethod<&TCallee::Int64>(&m), int64_t{1} << 40, nullptr, false));
    ASSERT_TRUE(thread.AddProcInteger(0, BindMethod<&TCallee::Integer>(&m), -7, nullptr, false));
    // The queue takes over the object with otOwner and frees it after the run.
    ASSERT_TRUE(thread.AddProcObject(0, BindMethod<&TCallee::Object>(&m), new TTracedObject(freed), otOwner,
                                     nullptr, false));
    ASSERT_TRUE(thread.AddProcInterface(0, BindMethod<&TCallee::Interface>(&m), text, nullptr, false));
    ASSERT_TRUE(thread.AddStaticProc(0, StaticProc, nullptr, false));
    ASSERT_TRUE(thread.AddAnonymProc(0, MakeProc([&] { log_.Note("anonymous"); }), nullptr, false));
    EXPECT_FALSE(freed.load());  // owned until its call has run
  }
  // Nine calls were queued but only eight write to the log, as the static procedure just raises
  // its counter.
  std::vector<std::string> ran = log_.Take(8);
  // Ends the thread before the counter, the freed flag and the reference count are read, so the
  // last call has surely been cleaned up.
  thread.Shutdown();
  // Calls on one tick run newest first, which another test checks. Here only the arguments matter,
  // so the order is taken out.
  std::sort(ran.begin(), ran.end());
  // 305419896 is 0x12345678 and 1099511627776 is 1 << 40, a value that would be lost in 32 bits.
  EXPECT_EQ(ran, (std::vector<std::string>{"M -7", "M empty", "M guid 305419896/9", "M int64 1099511627776",
                                           "M interface text", "M object set", "M pointer 48", "anonymous"}));
  EXPECT_EQ(g_staticProcRuns.load(), 1u);
  EXPECT_TRUE(freed.load());
  // Only the test's own reference is left, so the queue let go of its reference with the call.
  EXPECT_EQ(text.use_count(), 1);
}

TEST_F(DelayedProcessThreadTest, AddOnceRefusesOnlyAnEqualQueuedCall) {
  TCallee m{&log_, "M"};
  TCallee other{&log_, "M"};
  auto intf = std::make_shared<std::string>("i");
  auto equalIntf = std::make_shared<std::string>("i");
  // Adding this one closure twice counts as equal. Two separate MakeProc results do not, even with
  // the same empty body.
  TProc closure = MakeProc([] {});
  TObject object;
  TGUID guidA, guidB;
  guidA.D1 = guidB.D1 = 1;
  guidB.D4[7] = 1;
  using Add = std::function<bool(TZQDelayedProcessThread&, bool)>;
  // Both adds take the add-once flag, and secondQueued tells whether the second is accepted while
  // the first is still in the queue.
  struct Case {
    const char* what;
    Add first;
    Add second;
    bool secondQueued;
  } cases[] = {
      {"same closure", [&](auto& t, bool once) { return t.AddAnonymProc(kNeverDue, closure, nullptr, once); },
       [&](auto& t, bool once) { return t.AddAnonymProc(kNeverDue, closure, nullptr, once); }, false},
      {"closures with equal code",
       [&](auto& t, bool once) { return t.AddAnonymProc(kNeverDue, MakeProc([] {}), nullptr, once); },
       [&](auto& t, bool once) { return t.AddAnonymProc(kNeverDue, MakeProc([] {}), nullptr, once); }, true},
      {"same method, same interface",
       [&](auto& t, bool once) {
         return t.AddProcInterface(kNeverDue, BindMethod<&TCallee::Interface>(&m), intf, nullptr, once);
       },
       [&](auto& t, bool once) {
         return t.AddProcInterface(kNeverDue, BindMethod<&TCallee::Interface>(&m), intf, nullptr, once);
       },
       false},
      {"same method, equal interface",
       [&](auto& t, bool once) {
         return t.AddProcInterface(kNeverDue, BindMethod<&TCallee::Interface>(&m), intf, nullptr, once);
       },
       [&](auto& t, bool once) {
         // Interfaces are compared by pointer: equalIntf holds the same text in another object, so
         // this is a different call.
         return t.AddProcInterface(kNeverDue, BindMethod<&TCallee::Interface>(&m), equalIntf, nullptr, once);
       },
       true},
      {"same code, other object",
       [&](auto& t, bool once) {
         return t.AddProcInterface(kNeverDue, BindMethod<&TCallee::Interface>(&m), intf, nullptr, once);
       },
       [&](auto& t, bool once) {
         // m and other have the same log and name, so only the address of the object tells the two
         // methods apart.
         return t.AddProcInterface(kNeverDue, BindMethod<&TCallee::Interface>(&other), intf, nullptr, once);
       },
       true},
      {"same method, same object",
       [&](auto& t, bool once) {
         return t.AddProcObject(kNeverDue, BindMethod<&TCallee::Object>(&m), &object, otNotOwner, nullptr,
                                once);
       },
       [&](auto& t, bool once) {
         return t.AddProcObject(kNeverDue, BindMethod<&TCallee::Object>(&m), &object, otNotOwner, nullptr,
                                once);
       },
       false},
      {"equal integer",
       [&](auto& t, bool once) {
         return t.AddProcInteger(kNeverDue, BindMethod<&TCallee::Integer>(&m), 5, nullptr, once);
       },
       [&](auto& t, bool once) {
         return t.AddProcInteger(kNeverDue, BindMethod<&TCallee::Integer>(&m), 5, nullptr, once);
       },
       false},
      {"other integer",
       [&](auto& t, bool once) {
         return t.AddProcInteger(kNeverDue, BindMethod<&TCallee::Integer>(&m), 5, nullptr, once);
       },
       [&](auto& t, bool once) {
         return t.AddProcInteger(kNeverDue, BindMethod<&TCallee::Integer>(&m), 6, nullptr, once);
       },
       true},
      {"integer and int64 of one value",
       [&](auto& t, bool once) {
         return t.AddProcInteger(kNeverDue, BindMethod<&TCallee::Integer>(&m), 5, nullptr, once);
       },
       [&](auto& t, bool once) {
         return t.AddProcInt64(kNeverDue, BindMethod<&TCallee::Int64>(&m), 5, nullptr, once);
       },
       true},
      {"GUIDs differing in the last byte",
       [&](auto& t, bool once) {
         return t.AddProcGUID(kNeverDue, BindMethod<&TCallee::Guid>(&m), guidA, nullptr, once);
       },
       [&](auto& t, bool once) {
         // guidA and guidB agree in D1 and differ in D4[7] alone, so a comparison that stopped
         // early would refuse the second add.
         return t.AddProcGUID(kNeverDue, BindMethod<&TCallee::Guid>(&m), guidB, nullptr, once);
       },
       true},
      {"same empty method",
       [&](auto& t, bool once) {
         return t.AddProcEmpty(kNeverDue, BindMethod<&TCallee::Empty>(&m), nullptr, once);
       },
       [&](auto& t, bool once) {
         return t.AddProcEmpty(kNeverDue, BindMethod<&TCallee::Empty>(&m), nullptr, once);
       },
       false},
      {"same static procedure",
       [&](auto& t, bool once) { return t.AddStaticProc(kNeverDue, StaticProc, nullptr, once); },
       [&](auto& t, bool once) { return t.AddStaticProc(kNeverDue, StaticProc, nullptr, once); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TZQDelayedProcessThread thread("Delayed", false);
    // Each case has a thread of its own, so the queue is empty here and even an add-once call must
    // be accepted.
    EXPECT_TRUE(c.first(thread, true));
    EXPECT_EQ(c.second(thread, true), c.secondQueued);
    EXPECT_TRUE(c.second(thread, false));  // without add-once anything is queued
  }
}

TEST_F(DelayedProcessThreadTest, OwnedObjectIsFreedAtOnceWhenAddOnceRefusesIt) {
  TZQDelayedProcessThread thread("Delayed", false);
  TCallee m{&log_, "M"};
  std::atomic<bool> freed{false};
  auto* object = new TTracedObject(freed);
  // Queued first without ownership, so that the refused add below names the same object as a call
  // already in the queue.
  ASSERT_TRUE(
      thread.AddProcObject(kNeverDue, BindMethod<&TCallee::Object>(&m), object, otNotOwner, nullptr, false));
  // The two adds differ in ownership only and still count as equal. The refused add has already
  // taken over the object, so it must free it or nobody would.
  EXPECT_FALSE(
      thread.AddProcObject(kNeverDue, BindMethod<&TCallee::Object>(&m), object, otOwner, nullptr, true));
  EXPECT_TRUE(freed.load());
  thread.Terminate();  // the queued call never runs on the freed object
}

TEST_F(DelayedProcessThreadTest, RemoveProcIntegerTakesTheLaterDueCallFirst) {
  struct Case {
    int removals;
    std::vector<bool> results;
    std::vector<std::string> left;
  } cases[] = {
      {1, {true}, {"M 5", "M 6"}},
      {2, {true, true}, {"M 6"}},
      {3, {true, true, false}, {"M 6"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.removals);
    TZQDelayedProcessThread thread("Delayed", false);
    TCallee m{&log_, "M"};
    const auto method = BindMethod<&TCallee::Integer>(&m);
    // By due tick the queue is 5 at +10, 6 at +15, 5 at +20. The first removal takes the one at
    // +20, which leaves "M 5", "M 6". Taking the earlier one would leave "M 6", "M 5".
    ASSERT_TRUE(thread.AddProcInteger(10, method, 5, nullptr, false));
    ASSERT_TRUE(thread.AddProcInteger(20, method, 5, nullptr, false));
    ASSERT_TRUE(thread.AddProcInteger(15, method, 6, nullptr, false));
    std::vector<bool> results;
    // The third removal finds no call with 5 any more and returns false, leaving the call with 6
    // alone.
    for (int i = 0; i < c.removals; ++i) results.push_back(thread.RemoveProcInteger(method, 5));
    EXPECT_EQ(results, c.results);
    // Passes the latest due tick of +20, so whatever is still queued runs.
    clock_->AdvanceMs(30);
    Poke(thread);
    EXPECT_EQ(log_.Take(c.left.size()), c.left);
  }
}

// The queue against a plain model of its rules, over random adds, add-once
// refusals and removes with many calls sharing a due tick and many equal
// calls: a call goes before every queued call due on its tick or later,
// add-once looks for any equal call, a remove takes the equal call at the
// highest place, and the calls run in queue order.
TEST_F(DelayedProcessThreadTest, QueueFollowsTheSortedListRulesOverRandomOperations) {
  TZQDelayedProcessThread thread("Delayed", false);
  TCallee x{&log_, "X"};
  TCallee y{&log_, "Y"};
  const auto mx = BindMethod<&TCallee::Integer>(&x);
  const auto my = BindMethod<&TCallee::Integer>(&y);
  struct Entry {
    int64_t due;
    bool onX;
    int32_t arg;
  };
  std::vector<Entry> model;
  // A fixed seed gives the same sequence on each run, so a failure at a printed op can be
  // repeated.
  std::mt19937 random(20261217);
  // The clock stands still during the operations. With delays of 1 to 5 there are only five due
  // ticks, and no call becomes due before the end.
  const int64_t now = TZQTickCount64::GetTickCount64();
  for (int op = 0; op < 3000; ++op) {
    const bool onX = random() % 2 == 0;
    // Six arguments on two callees make twelve different calls, so equal ones meet often in the
    // queue.
    const int32_t arg = static_cast<int32_t>(random() % 6);
    const uint32_t delay = 1 + random() % 5;
    const auto equal = [&](const Entry& e) { return e.onX == onX && e.arg == arg; };
    switch (random() % 8) {
      case 0:
      case 1:
      case 2: {
        const bool once = random() % 3 == 0;
        const bool expected = !once || std::none_of(model.begin(), model.end(), equal);
        ASSERT_EQ(thread.AddProcInteger(delay, onX ? mx : my, arg, nullptr, once), expected) << op;
        if (expected) {
          const int64_t due = now + delay;
          // Finds the first entry due on the same tick or later. With due ticks 2, 3, 3, 5 a new 3
          // goes to index 1, before both older ones.
          const auto at =
              std::find_if(model.begin(), model.end(), [&](const Entry& e) { return e.due >= due; });
          model.insert(at, Entry{due, onX, arg});
        }
        break;
      }
      case 3:
      case 4:
      case 5: {
        // Searching from the back finds the equal call at the highest place, which is the latest
        // due and, on one tick, the oldest.
        const auto last = std::find_if(model.rbegin(), model.rend(), equal);
        ASSERT_EQ(thread.RemoveProcInteger(onX ? mx : my, arg), last != model.rend()) << op;
        // The base of a reverse iterator points one element further on, so it is stepped once more
        // to erase the element that was found.
        if (last != model.rend()) model.erase(std::next(last).base());
        break;
      }
      case 6: {
        // Runs only once in about 320 operations, some nine times in all. Done more often, it
        // would keep cutting the queue down to one callee's calls.
        if (random() % 40 != 0) break;
        const bool any =
            std::any_of(model.begin(), model.end(), [&](const Entry& e) { return e.onX == onX; });
        ASSERT_EQ(thread.RemoveMethodObjects(onX ? static_cast<void*>(&x) : static_cast<void*>(&y)), any)
            << op;
        std::erase_if(model, [&](const Entry& e) { return e.onX == onX; });
        break;
      }
      default:
        // The wait is the time to the front entry, so this checks the head of the queue after any
        // mix of operations.
        ASSERT_EQ(thread.GetWaitTime(), model.empty() ? TZQDelayedProcessThread::kMaxWaitInMS
                                                      : static_cast<uint32_t>(model.front().due - now))
            << op;
    }
  }
  // With an empty model the final comparison of the run order would prove nothing.
  ASSERT_FALSE(model.empty());
  std::vector<std::string> expected;
  for (const Entry& e : model) expected.push_back((e.onX ? "X " : "Y ") + std::to_string(e.arg));
  // The longest delay is 5, so every call left in the queue is due now.
  clock_->AdvanceMs(10);
  Poke(thread);
  EXPECT_EQ(log_.Take(expected.size()), expected);
}

TEST_F(DelayedProcessThreadTest, RemoveFamiliesKeepTheOtherCallsInOrder) {
  TZQDelayedProcessThread thread("Delayed", false);
  TCallee x{&log_, "X"};
  TCallee y{&log_, "Y"};
  TObject object;
  g_staticProcRuns = 0;
  ASSERT_TRUE(thread.AddProcInteger(10, BindMethod<&TCallee::Integer>(&x), 1, nullptr, false));
  ASSERT_TRUE(thread.AddProcInteger(11, BindMethod<&TCallee::Integer>(&y), 2, nullptr, false));
  ASSERT_TRUE(thread.AddProcEmpty(12, BindMethod<&TCallee::Empty>(&x), nullptr, false));
  ASSERT_TRUE(thread.AddProcInteger(13, BindMethod<&TCallee::Integer>(&y), 3, nullptr, false));
  ASSERT_TRUE(thread.AddAnonymProc(14, MakeProc([&] { log_.Note("anonymous"); }), nullptr, false));
  ASSERT_TRUE(
      thread.AddProcObject(15, BindMethod<&TCallee::Object>(&y), &object, otNotOwner, nullptr, false));
  ASSERT_TRUE(thread.AddProcInteger(16, BindMethod<&TCallee::Integer>(&y), 4, nullptr, false));
  // Due before all the others although added last. The static procedure writes nothing to the log,
  // so it does not show in the expected list.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(thread.AddStaticProc(9, StaticProc, nullptr, false));

  // Takes both calls bound to x, of different kinds, and leaves y's calls alone. The second try
  // finds nothing and returns false.
  EXPECT_TRUE(thread.RemoveMethodObjects(&x));
  EXPECT_FALSE(thread.RemoveMethodObjects(&x));
  EXPECT_TRUE(thread.RemoveProcObject(BindMethod<&TCallee::Object>(&y), &object, otOwner));  // never frees it
  // Removes one of the three equal calls, so two are left to run, as the counter shows further
  // down.
  EXPECT_TRUE(thread.RemoveStaticProc(StaticProc));
  // x had an Empty call queued but y did not, so the object must be compared as well as the code.
  EXPECT_FALSE(thread.RemoveProcEmpty(BindMethod<&TCallee::Empty>(&y)));
  // The last call is due at +16, so this just reaches it.
  clock_->AdvanceMs(16);
  Poke(thread);
  EXPECT_EQ(log_.Take(4), (std::vector<std::string>{"Y 2", "Y 3", "anonymous", "Y 4"}));
  thread.Shutdown();
  EXPECT_EQ(g_staticProcRuns.load(), 2u);

  TZQDelayedProcessThread second("Delayed", false);
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(second.AddStaticProc(kNeverDue, StaticProc, nullptr, false));
  ASSERT_TRUE(second.AddAnonymProc(kNeverDue, MakeProc([] {}), nullptr, false));
  // The plural form takes all equal calls at once, so the single removal after it finds none.
  EXPECT_TRUE(second.RemoveStaticProcs(StaticProc));
  EXPECT_FALSE(second.RemoveStaticProc(StaticProc));
  EXPECT_TRUE(second.RemoveMethodObjects(nullptr));  // the anonymous procedures
  EXPECT_FALSE(second.RemoveMethodObjects(nullptr));
}

TEST_F(DelayedProcessThreadTest, TerminateDropsTheQueueAndRefusesEveryAdd) {
  TDebugOutputCapture log;
  std::atomic<bool> freed{false};
  auto counter = std::make_shared<TRecordingCounter>("C", nullptr);
  {
    TZQDelayedProcessThread thread("Delayed", false);
    TCallee m{&log_, "M"};
    // The clock does not move in this test, so the call stays queued until Terminate drops it.
    ASSERT_TRUE(thread.AddProcObject(50, BindMethod<&TCallee::Object>(&m), new TTracedObject(freed), otOwner,
                                     counter, false));
    thread.Terminate();
    EXPECT_TRUE(freed.load());  // dropped with the queue

    std::atomic<bool> refusedFreed{false};
    TGUID guid;
    // Holds one add of each kind, since each has its own entry point and each must refuse after
    // Terminate.
    const std::vector<std::function<bool()>> adds = {
        [&] { return thread.AddStaticProc(0, StaticProc, nullptr, false); },
        [&] { return thread.AddProcEmpty(0, BindMethod<&TCallee::Empty>(&m), nullptr, false); },
        [&] { return thread.AddProcPointer(0, BindMethod<&TCallee::Pointer>(&m), nullptr, nullptr, false); },
        [&] { return thread.AddProcGUID(0, BindMethod<&TCallee::Guid>(&m), guid, nullptr, false); },
        [&] { return thread.AddProcInt64(0, BindMethod<&TCallee::Int64>(&m), 1, nullptr, false); },
        [&] { return thread.AddProcInteger(0, BindMethod<&TCallee::Integer>(&m), 1, nullptr, true); },
        [&] {
          // The refused add has already taken the object, so it has to free it, just as a refused
          // add-once does.
          return thread.AddProcObject(0, BindMethod<&TCallee::Object>(&m), new TTracedObject(refusedFreed),
                                      otOwner, nullptr, false);
        },
        [&] {
          return thread.AddProcInterface(0, BindMethod<&TCallee::Interface>(&m), nullptr, nullptr, false);
        },
        [&] { return thread.AddAnonymProc(0, MakeProc([] {}), counter, false); },
    };
    for (size_t i = 0; i < adds.size(); ++i) EXPECT_FALSE(adds[i]()) << "add " << i;
    EXPECT_TRUE(refusedFreed.load());
    // The thread ends here and is destroyed at the end of the block, before the captured debug
    // output is searched.
    thread.Shutdown();
  }
  // Neither the dropped call nor the refused one was ever taken out to run, so the counter stays
  // untouched.
  EXPECT_EQ(counter->acquires.load(), 0);
  EXPECT_EQ(counter->releases.load(), 0);
  EXPECT_TRUE(log_.Peek().empty());
  EXPECT_EQ(log.Take().find("Queued events"), std::string::npos);
}

// Runs a hook once, on the thread that set it, when that thread next reads
// the tick: an add reads it after its Terminated test.
class THookedClock final : public ClockSource {
 public:
  explicit THookedClock(uint64_t AStartMs) : inner_(AStartMs) {}
  uint64_t TickMs() override {
    // Only the thread that set the hook triggers it. Tick reads by the delayed thread or the test
    // pass straight through.
    if (hookThread_.load() == GetCurrentThreadId()) {
      // Cleared before the hook runs, so a tick read inside the hook cannot start it again.
      hookThread_.store(0);
      hook_();
    }
    return inner_.TickMs();
  }
  int64_t PerfCounter() override { return inner_.PerfCounter(); }
  int64_t PerfFrequency() override { return inner_.PerfFrequency(); }
  void HookOnce(std::function<void()> AHook) {
    // The function is stored before the thread id is published, so a reader that matches the id
    // finds the hook complete.
    hook_ = std::move(AHook);
    hookThread_.store(GetCurrentThreadId());
  }

 private:
  ManualClock inner_;
  std::function<void()> hook_;
  std::atomic<uint32_t> hookThread_{0};
};

// An add that passed the Terminated test just before the destructor's
// Terminate must not land in the cleared queue, where it would never run:
// the add holds the queue's lock from its decision to the insert, so the
// clear comes after it and drops it like any queued call.
TEST_F(DelayedProcessThreadTest, AddRacingTerminateIsNeverLeftInTheClearedQueue) {
  auto clock = std::make_shared<THookedClock>(5000000);
  ScopedClockSource scoped(clock);
  // The scoped clock replaces the fixture's, so the 64-bit tick has to be started again on it.
  TZQTickCount64::InitTickCount64();
  TDebugOutputCapture log;
  auto counter = std::make_shared<TRecordingCounter>("C", nullptr);
  WinEvent inAdd(true, false), cleared(true, false), added(true, false);
  std::atomic<bool> lateFreed{false};
  auto* thread = new TZQDelayedProcessThread("Delayed", false);
  // The thread stays in this call until the late add is in, so the
  // destructor's wait for the thread ends after it.
  WinEvent entered(true, false);
  ASSERT_TRUE(thread->AddAnonymProc(0, MakeProc([&] {
                                      entered.Set();
                                      // The wait is bounded, so the test fails instead of hanging
                                      // if the late add does not return.
                                      added.Wait(kGenerousMs);
                                    }),
                                    nullptr, false));
  ASSERT_EQ(entered.Wait(kGenerousMs), WAIT_OBJECT_0);
  // Tells when the destructor's Terminate has dropped the queue.
  struct TClearedSignal : TObject {
    WinEvent& e;
    explicit TClearedSignal(WinEvent& AEvent) : e(AEvent) {}
    ~TClearedSignal() override { e.Set(); }
  };
  // The method is empty because this call is not meant to run. Its owned object is there only to
  // signal from its destructor when the queue is cleared.
  ASSERT_TRUE(thread->AddProcObject(kNeverDue, TZQDelayedProcObject{}, new TClearedSignal(cleared), otOwner,
                                    nullptr, false));
  std::thread adder([&] {
    // Gives the clear a chance to overtake the add; with the add holding
    // the lock it cannot, and the wait runs out.
    clock->HookOnce([&] {
      // From here the main thread may start the delete, while this add is stopped between its
      // Terminated test and the insert.
      inAdd.Set();
      cleared.Wait(300);
    });
    // The hook fires inside this call, at its tick read. If the clear came first, the call would
    // be inserted into a queue that nobody serves any more.
    thread->AddProcObject(0, TZQDelayedProcObject{}, new TTracedObject(lateFreed), otOwner, counter, false);
    added.Set();
  });
  // Makes sure the add is already under way, since a delete started earlier would simply make it
  // refuse.
  ASSERT_EQ(inAdd.Wait(kGenerousMs), WAIT_OBJECT_0);
  delete thread;
  // The adder has to be finished before the flags and the counter are read.
  adder.join();
  EXPECT_TRUE(lateFreed.load());  // dropped, not kept in the queue
  EXPECT_EQ(log.Take().find("Queued events"), std::string::npos);
  EXPECT_TRUE(log_.Peek().empty());
  // The late call left through the clear and not through a run, so its counter was not acquired.
  EXPECT_EQ(counter->acquires.load(), 0);
}

TEST_F(DelayedProcessThreadTest, CounterSpansFromLeavingTheQueueToTheEndOfTheRun) {
  TDebugOutputCapture log;
  auto raising = std::make_shared<TRecordingCounter>("R", nullptr);
  auto behind = std::make_shared<TRecordingCounter>("B", nullptr);
  TZQDelayedProcessThread thread("Delayed", false);
  TCallee m{&log_, "M"};
  {
    TGate gate(thread);
    // Queued before the raising call on the same tick, so it runs after it and shows that the
    // thread survived the exception.
    ASSERT_TRUE(thread.AddAnonymProc(0, MakeProc([&] {
                                       log_.Note("behind " + std::to_string(behind->acquires.load()) + "/" +
                                                 std::to_string(behind->releases.load()));
                                     }),
                                     behind, false));
    ASSERT_TRUE(
        thread.AddProcEmpty(0, BindMethod<&TCallee::Raise>(&m), raising, false));  // newest: runs first
    EXPECT_EQ(raising->acquires.load(), 0);                                        // still queued
  }
  // Seen from inside its own run, the counter has been acquired once and not yet released.
  EXPECT_EQ(log_.Take(1), (std::vector<std::string>{"behind 1/0"}));
  thread.Shutdown();
  EXPECT_EQ(raising->acquires.load(), 1);
  // The release comes even though the call threw. Without it, anyone waiting on the counter would
  // wait for a call that has already ended.
  EXPECT_EQ(raising->releases.load(), 1);
  EXPECT_EQ(behind->releases.load(), 1);
  const std::string text = log.Take();
  EXPECT_NE(text.find("ECallFailure: delayed call failed"), std::string::npos) << text;
}

TEST_F(DelayedProcessThreadTest, WaitIsTheTimeToTheFirstCallCappedAt2147483647) {
  TZQDelayedProcessThread thread("Delayed", false);
  EXPECT_EQ(thread.GetWaitTime(), TZQDelayedProcessThread::kMaxWaitInMS);  // empty
  struct Step {
    uint32_t delay;
    uint32_t wait;
  } steps[] = {
      {kNeverDue, 2147483647u}, {2147483648u, 2147483647u}, {2147483646u, 2147483646u}, {1000, 1000}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.delay);
    ASSERT_TRUE(thread.AddAnonymProc(s.delay, MakeProc([] {}), nullptr, false));
    EXPECT_EQ(thread.GetWaitTime(), s.wait);
  }
  clock_->AdvanceMs(400);
  // Nothing was added here: 1000 less the 400 that have passed gives 600, so the wait is worked
  // out anew at each call.
  EXPECT_EQ(thread.GetWaitTime(), 600u);
}

TEST_F(DelayedProcessThreadTest, AsynchronousModeHandsOverNewestFirstAndRunsAtOnce) {
  TZQDelayedProcessThread thread("AsyncDelayed", true);
  auto first = std::make_shared<TRecordingCounter>("first", &log_);
  auto second = std::make_shared<TRecordingCounter>("second", &log_);
  std::atomic<int> started{0};
  // Sized beforehand so that each call writes only its own element, and the two workers need no
  // lock.
  std::vector<std::string> names(2);
  auto call = [&](int index) {
    // The index is captured by value, since the parameter is gone by the time the call runs.
    return MakeProc([&, index] {
      names[static_cast<size_t>(index)] = GetCurrentThreadName();
      started.fetch_add(1);
      // Each waits for the other: both run at the same time.
      WaitUntil([&] { return started.load() == 2; });
      // A count still at 1 means the calls ran one after the other, and "alone" in the list fails
      // the test.
      log_.Note(started.load() == 2 ? "together" : "alone");
    });
  };
  ASSERT_TRUE(thread.AddAnonymProc(10, call(0), first, false));
  ASSERT_TRUE(thread.AddAnonymProc(10, call(1), second, false));
  clock_->AdvanceMs(10);
  Poke(thread);
  // Both acquires come first for certain: neither call can note "together" before both have
  // started, and a call starts only after its acquire.
  EXPECT_EQ(log_.Take(4),
            (std::vector<std::string>{"acquire second", "acquire first", "together", "together"}));
  // The release follows the call's last note, so the events alone do not show that it has happened
  // yet.
  WaitUntil([&] { return first->releases.load() != 0 && second->releases.load() != 0; });
  EXPECT_EQ(first->releases.load(), 1);
  EXPECT_EQ(second->releases.load(), 1);
  // The worker carries the delayed thread's name and the item's class name while it runs the call.
  EXPECT_EQ(names[0], "WT-AsyncDelayed on TZQDelayedProcItem");
  EXPECT_EQ(names[1], "WT-AsyncDelayed on TZQDelayedProcItem");
}

TEST(GlobalDelayedProcessThread, RunsItsCallsOnNamedPoolWorkers) {
  TZQDelayedProcessThread* global = GlobalDelayedProcessThread.load();
  ASSERT_NE(global, nullptr);
  WinEvent ran(true, false);
  std::string name;
  ASSERT_TRUE(global->AddAnonymProc(0, MakeProc([&] {
                                      // Written before the event is set and read only after the
                                      // wait, so the string needs no lock.
                                      name = GetCurrentThreadName();
                                      ran.Set();
                                    }),
                                    nullptr, false));
  ASSERT_EQ(ran.Wait(kGenerousMs), WAIT_OBJECT_0);
  // The "WT-" name shows that the call ran on a pool worker and not on the delayed thread itself.
  EXPECT_EQ(name, "WT-DelayedProcessThread on TZQDelayedProcItem");
}

}  // namespace
}  // namespace duzudora
