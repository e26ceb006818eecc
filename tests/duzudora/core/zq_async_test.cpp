/*
 * Checks calls that run on pool workers: the worker's name, the lifetime of the context, refusal
 * without a pool, and the counter that tracks open calls. The call tests share one pattern: hand a
 * counter to the call, wait until it is back at zero, and only then read what the worker wrote.
 * The counter tests at the end call Acquire and Release directly, using plain threads where a
 * second thread is needed.
 */
#include "duzudora/core/zq_async.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/platform/rtl/main_thread_queue.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/win/win_event.h"
#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_types.h"
#include "tests/duzudora/core/async_call_support.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/scoped_global_pool.h"

namespace duzudora {
namespace {

// A context that reports its own end.
class TTracedContext : public TObject {
 public:
  // Only a reference is kept, so the flag must outlive the context, which may be destroyed on a
  // worker.
  explicit TTracedContext(std::atomic<bool>& freed) : freed_(freed) {}
  ~TTracedContext() override { freed_.store(true); }

 private:
  std::atomic<bool>& freed_;
};

// The method side of a call: records the worker's name and what it was given.
struct TAsyncCallee {
  std::mutex lock;
  std::string threadName;
  TObject* context = nullptr;
  // Starts as true so that a Run that did not happen, or had no flag to look at, fails the test's
  // check.
  bool contextFreedDuringCall = true;
  std::atomic<bool>* freed = nullptr;
  bool raise = false;

  void Run(TObject* AContext) {
    std::lock_guard<std::mutex> g(lock);
    threadName = GetCurrentThreadName();
    context = AContext;
    // Sampled while the method is still running; the throw comes last so that a raising call has
    // recorded everything too.
    if (freed) contextFreedDuringCall = freed->load();
    if (raise) throw ECallFailure("call failed on purpose");
  }
};

class TNamedProcessor final : public TZQAsyncProcessor {
 public:
  void AsyncProcess() override { threadName = GetCurrentThreadName(); }
  std::string threadName;
};

// An empty name is derived from the calling thread, so "Main" gives "WT-Main", while a given name
// is used unchanged. A processor call also appends the processor's class name.
TEST(CallMethodAsync, WorkerCarriesTheCallsName) {
  ASSERT_EQ(GetCurrentThreadName(), "Main");
  struct Case {
    std::string given;
    std::string expected;
  } cases[] = {{"", "WT-Main"}, {"WT-Reader", "WT-Reader"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    // Lives on this stack frame while a worker uses it, so the wait below must succeed before the
    // iteration ends.
    TAsyncCallee callee;
    auto counter = std::make_shared<TZQAsyncMethodCounter>(kGenerousMs);
    CallMethodAsync(BindMethod<&TAsyncCallee::Run>(&callee), nullptr, counter, c.given, {}, true);
    // Zero selects the wait time given to the counter's constructor, here kGenerousMs.
    ASSERT_TRUE(counter->WaitFor(0));
    EXPECT_EQ(callee.threadName, c.expected);
  }

  auto processor = std::make_shared<TNamedProcessor>();
  auto counter = std::make_shared<TZQAsyncMethodCounter>(kGenerousMs);
  CallAsyncProcessor(processor, counter, "", {}, true);
  ASSERT_TRUE(counter->WaitFor(0));
  EXPECT_EQ(processor->threadName, "WT-Main on TNamedProcessor");
}

TEST(CallMethodAsync, ContextIsFreedAfterTheMethodReturnsOrRaises) {
  for (bool raise : {false, true}) {
    SCOPED_TRACE(raise ? "raises" : "returns");
    // Set up before the call, so that what the worker logs about the exception is caught.
    TDebugOutputCapture log;
    std::atomic<bool> freed{false};
    TAsyncCallee callee;
    callee.raise = raise;
    callee.freed = &freed;
    auto context = std::make_unique<TTracedContext>(freed);
    // Taken before the move and later only compared, since the object is gone by then.
    TObject* given = context.get();
    auto counter = std::make_shared<TZQAsyncMethodCounter>(kGenerousMs);
    CallMethodAsync(BindMethod<&TAsyncCallee::Run>(&callee), std::move(context), counter, "", {}, true);
    // The counter is released after the context has gone.
    ASSERT_TRUE(counter->WaitFor(0));
    EXPECT_TRUE(freed.load());
    EXPECT_EQ(callee.context, given);
    EXPECT_FALSE(callee.contextFreedDuringCall);
    const std::string text = log.Take();
    // One comparison covers both cases: the exception text must be in the log exactly when the
    // method raised.
    EXPECT_EQ(text.find("ECallFailure: call failed on purpose") != std::string::npos, raise) << text;
  }
}

TEST(CallMethodAsync, RefusedByAShutDownPoolReleasesItsCounterAndFreesTheContext) {
  auto counter = std::make_shared<TZQAsyncMethodCounter>(kGenerousMs);
  std::atomic<bool> freed{false};
  TAsyncCallee callee;
  {
    // Takes the global pool away for this block, so both calls are refused on the calling thread.
    ScopedGlobalPool none(nullptr);
    EXPECT_THROW(CallMethodAsync(BindMethod<&TAsyncCallee::Run>(&callee),
                                 std::make_unique<TTracedContext>(freed), counter, "", {}, true),
                 EZQThreadPoolShutDown);
    EXPECT_THROW(CallAsyncProcessor(std::make_shared<TNamedProcessor>(), counter, "", {}, true),
                 EZQThreadPoolShutDown);
  }
  EXPECT_TRUE(freed.load());
  // A count left behind by a refused call would use up the one millisecond and return false.
  EXPECT_TRUE(counter->WaitFor(1));  // at zero: returns without waiting
  EXPECT_EQ(GetPendingWorkItemCount(), 0);
  EXPECT_EQ(callee.context, nullptr);
}

TEST(CallMethodAsync, CarrierRunsEachCallShape) {
  // The three calls may run at the same time on different workers, which is why the list is locked
  // here and sorted before it is compared.
  std::vector<std::string> ran;
  std::mutex lock;
  auto note = [&](std::string what) {
    std::lock_guard<std::mutex> g(lock);
    ran.push_back(std::move(what));
  };
  auto counter = std::make_shared<TZQAsyncMethodCounter>(kGenerousMs);
  auto param = std::make_shared<int>(7);
  TObject procContext;

  // The helper travels as the call's context: the call owns it, and the static method casts it
  // back to find the procedure to run.
  auto h1 = std::make_unique<TZQCallMethodAsyncHelper>();
  h1->FAnonimProcedure = [&] { note("procedure"); };
  CallMethodAsync(StaticAsyncMethod<&TZQCallMethodAsyncHelper::DoProcedureAsync>(), std::move(h1), counter,
                  "", {}, true);

  auto h2 = std::make_unique<TZQCallMethodAsyncHelper>();
  h2->FProcedureContext = &procContext;
  h2->FProcedureWithContext = [&](TObject* c) { note(c == &procContext ? "with context" : "wrong context"); };
  CallMethodAsync(StaticAsyncMethod<&TZQCallMethodAsyncHelper::DoProcedureWithContextAsync>(), std::move(h2),
                  counter, "", {}, true);

  auto h3 = std::make_unique<TZQCallMethodAsyncHelper>();
  h3->FParam = param;
  // The interface pointer has lost its type, so the closure casts it back to the int that param
  // holds.
  h3->FProcedureWithInterfaceContext = [&](const IInterfacePtr& p) {
    note(*static_cast<int*>(p.get()) == 7 ? "with interface" : "wrong interface");
  };
  CallMethodAsync(StaticAsyncMethod<&TZQCallMethodAsyncHelper::DoProcedureWithInterfaceContextAsync>(),
                  std::move(h3), counter, "", {}, true);

  ASSERT_TRUE(counter->WaitFor(0));
  std::sort(ran.begin(), ran.end());
  EXPECT_EQ(ran, (std::vector<std::string>{"procedure", "with context", "with interface"}));
  EXPECT_EQ(param.use_count(), 1);  // the carrier went with its call

  // The carrier methods check the type of their context: a plain TObject and null both raise
  // instead of being used.
  TObject notACarrier;
  EXPECT_THROW(TZQCallMethodAsyncHelper::DoProcedureAsync(&notACarrier), EInvalidCast);
  EXPECT_THROW(TZQCallMethodAsyncHelper::DoMethodAsync(nullptr), EInvalidCast);
}

TEST(QueueUserWorkItem, CountsRunningItems) {
  // Static because proc must convert to a plain function pointer and so cannot capture. They keep
  // their state when the test is repeated in one process, hence the resets.
  static WinEvent started(true, false);
  static WinEvent release(true, false);
  started.Reset();
  release.Reset();
  auto proc = [](void*) -> uint32_t {
    started.Set();
    // Holds the worker inside its routine so that the counts below stay put: one running, none
    // pending.
    release.Wait(INFINITE);
    return 0;
  };
  // Workers of earlier calls count until their routine has returned.
  ASSERT_TRUE(WaitUntil([] { return GetWorkerThreadCount() == 0; }));
  ASSERT_TRUE(QueueUserWorkItem(proc, nullptr, 0));
  ASSERT_EQ(started.Wait(kGenerousMs), WAIT_OBJECT_0);
  EXPECT_EQ(GetWorkerThreadCount(), 1);
  EXPECT_EQ(GetPendingWorkItemCount(), 0);
  release.Set();
  EXPECT_TRUE(WaitUntil([] { return GetWorkerThreadCount() == 0; }));

  ScopedGlobalPool none(nullptr);
  EXPECT_THROW(QueueUserWorkItem(proc, nullptr, 0), EZQThreadPoolShutDown);
  // The refused item must not stay counted as pending.
  EXPECT_EQ(GetPendingWorkItemCount(), 0);
}

TEST(AsyncMethodCounter, DestroyWaitsAndReportsOnlyOpenCalls) {
  TDebugOutputCapture log;
  {
    auto counter = std::make_shared<TZQAsyncMethodCounter>(kGenerousMs);
    // All three are acquired before the releasing thread starts, so the count goes 3, 2, 1, 0 and
    // cannot reach zero early.
    for (int i = 0; i < 3; ++i) counter->Acquire();
    std::thread releaser([&] {
      for (int i = 0; i < 3; ++i) counter->Release();
    });
    releaser.join();
    EXPECT_TRUE(counter->WaitFor(0));
  }
  EXPECT_EQ(log.Take().find("Unfinished"), std::string::npos);

  {
    // A wait of 1 ms keeps the unsuccessful waits short. The report comes from the destructor, so
    // the log is read after this block, and it names the two calls still open.
    TZQAsyncMethodCounter counter(1);
    counter.Acquire();
    counter.Acquire();
    EXPECT_FALSE(counter.WaitFor(0));  // the default wait passes without a release
  }
  const std::string text = log.Take();
  EXPECT_NE(text.find("Unfinished work items: 2"), std::string::npos) << text;
}

TEST(AsyncMethodCounter, OneReleaseWakesEveryWaiter) {
  TZQAsyncMethodCounter counter(INFINITE);
  counter.Acquire();
  std::atomic<int> woken{0};
  std::atomic<int> waiting{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 2; ++i) {
    waiters.emplace_back([&] {
      // Counted before the wait begins, so a value of 2 does not yet prove that both threads are
      // waiting; the short sleep below covers that gap.
      waiting.fetch_add(1);
      // Finite only so that a fault fails the test instead of hanging it.
      if (counter.WaitFor(kGenerousMs * 3)) woken.fetch_add(1);
    });
  }
  ASSERT_TRUE(WaitUntil([&] { return waiting.load() == 2; }));
  Sleep(20);  // both are inside WaitFor by now
  // Takes the count from 1 to 0; this single step has to wake both threads, not just one.
  counter.Release();
  EXPECT_TRUE(WaitUntil([&] { return woken.load() == 2; }));
  for (auto& t : waiters) t.join();
}

TEST(AsyncMethodCounter, WaitForWithMsgServesTheMainThreadUntilTheCountIsZero) {
  // Synchronize hands its closure to the main thread, so the wait below only serves it when the
  // test runs there.
  ASSERT_TRUE(IsMainThread());
  TZQAsyncMethodCounter counter(INFINITE);
  counter.Acquire();
  std::atomic<bool> servedOnMain{false};
  std::thread worker([&] {
    // Released only once the main thread has run the queued call.
    TThread::Synchronize([&] { servedOnMain.store(IsMainThread()); });
    counter.Release();
  });
  // The worker releases only after its closure has run here. A wait that did not serve queued
  // calls would leave both threads waiting for each other until the timeout.
  EXPECT_TRUE(counter.WaitForWithMsg(kGenerousMs));
  while (!servedOnMain.load()) CheckSynchronize(10);  // only after a failure
  worker.join();
  EXPECT_TRUE(servedOnMain.load());
}

}  // namespace
}  // namespace duzudora
