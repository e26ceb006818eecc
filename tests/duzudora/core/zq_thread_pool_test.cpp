/*
 * Runs real tasks on real pool threads and checks how workers are created, reused, kept idle and
 * ended. Most tests hold a task inside its procedure with an event, look at the pool while its
 * state cannot move on, then release the task and wait for its finish. Idle and thread counts are
 * polled with WaitUntil, since a worker becomes idle only some time after its task reports the
 * end. The later tests race queueing, cancelling and destruction against each other and check the
 * totals afterwards.
 */
#include "duzudora/core/zq_thread_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_thread.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/scoped_global_pool.h"

namespace duzudora {
namespace {

DUZ_DECLARE_EXCEPTION(ETaskFailure, Exception);

constexpr uint32_t kHandOverMs = 20000;  // generous: only ever reached on a fault

// A fixed end time for loops that poll, so that repeated short waits cannot add up beyond the
// limit.
std::chrono::steady_clock::time_point Deadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverMs);
}

using TTask = TZQThreadPool::TZQThreadPoolTask;

// WaitForStart is called on the concrete task class, so the interface pointer is cast down first.
std::shared_ptr<TTask> AsTask(const IZQThreadPoolTaskPtr& t) { return std::dynamic_pointer_cast<TTask>(t); }

TEST(ThreadPool, BurstRunsOnOneWorkerEachThenKeeps33Idle) {
  // More than the 33 workers that may stay idle, so seven of them have to end after the burst.
  constexpr int kTasks = 40;
  TZQThreadPool pool;
  // Manual reset: one Set lets all waiting tasks go on and the event stays set for latecomers.
  WinEvent release(true, false);
  // A task's start event is set before its procedure runs: each id is read
  // only once its task has written it.
  std::vector<std::atomic<uint32_t>> ids(kTasks);
  std::atomic<int> written{0};
  std::vector<IZQThreadPoolTaskPtr> tasks;
  for (int i = 0; i < kTasks; ++i) {
    tasks.push_back(TZQThreadPool::CreateTask(
        [&, i] {
          ids[i] = GetCurrentThreadId();
          ++written;
          // No task can end before the release, so no worker becomes free for reuse and each of
          // the 40 tasks needs its own.
          release.Wait(INFINITE);
        },
        "Burst"));
    pool.DoQueueTask(tasks.back());
  }
  ASSERT_TRUE(WaitUntil([&] { return written.load() == kTasks; }));
  EXPECT_EQ(pool.ThreadCount(), kTasks);
  std::set<uint32_t> distinct;
  for (const auto& id : ids) distinct.insert(id.load());
  EXPECT_EQ(distinct.size(), size_t{kTasks});

  release.Set();
  for (auto& t : tasks) ASSERT_TRUE(t->WaitFor(kHandOverMs));
  // Finished tasks do not yet mean settled workers: the surplus threads leave a little later, so
  // the count is polled.
  ASSERT_TRUE(WaitUntil([&] { return pool.ThreadCount() == 33; }));
  EXPECT_EQ(pool.IdleWorkerCount(), 33);
}

TEST(ThreadPool, NextTaskRunsOnTheWorkerThatBecameIdleLast) {
  TZQThreadPool pool;
  WinEvent releaseA(true, false), releaseB(true, false);
  std::atomic<uint32_t> idA{0}, idB{0}, idC{0};
  auto a = TZQThreadPool::CreateTask(
      [&] {
        idA = GetCurrentThreadId();
        releaseA.Wait(INFINITE);
      },
      "A");
  auto b = TZQThreadPool::CreateTask(
      [&] {
        idB = GetCurrentThreadId();
        releaseB.Wait(INFINITE);
      },
      "B");
  pool.DoQueueTask(a);
  pool.DoQueueTask(b);
  // Both tasks have to be running before either is released; otherwise B could run on the worker A
  // has just left.
  ASSERT_TRUE(AsTask(a)->WaitForStart(kHandOverMs));
  ASSERT_TRUE(AsTask(b)->WaitForStart(kHandOverMs));

  // B's worker goes idle first, then A's.
  releaseB.Set();
  // Waiting for the count of 1 fixes the order: B's worker is surely idle before A's task may end.
  ASSERT_TRUE(WaitUntil([&] { return pool.IdleWorkerCount() == 1; }));
  releaseA.Set();
  ASSERT_TRUE(WaitUntil([&] { return pool.IdleWorkerCount() == 2; }));

  auto c = TZQThreadPool::CreateTask([&] { idC = GetCurrentThreadId(); }, "C");
  pool.DoQueueTask(c);
  ASSERT_TRUE(c->WaitFor(kHandOverMs));
  EXPECT_NE(idA.load(), idB.load());
  // The idle workers are taken last in, first out, so C gets A's worker and no third thread is
  // made.
  EXPECT_EQ(idC.load(), idA.load());
  EXPECT_EQ(pool.ThreadCount(), 2);
}

TEST(ThreadPool, CancelWinsOnlyBeforeTheStart) {
  TZQThreadPool pool;
  std::atomic<int> runs{0};
  auto early = TZQThreadPool::CreateTask([&] { ++runs; }, "Early");
  // A successful cancel also marks the task as finished, so WaitFor(0) returns true at once. A
  // second cancel finds nothing left to stop.
  EXPECT_TRUE(early->Cancel());
  EXPECT_TRUE(early->WaitFor(0));
  EXPECT_FALSE(early->Cancel());
  pool.DoQueueTask(early);  // the worker finds no procedure
  // A worker still takes the cancelled task and signals its start, but no procedure runs. The run
  // count at the end therefore comes from Late alone.
  ASSERT_TRUE(AsTask(early)->WaitForStart(kHandOverMs));

  WinEvent running(true, false), release(true, false);
  auto late = TZQThreadPool::CreateTask(
      [&] {
        ++runs;
        running.Set();
        release.Wait(INFINITE);
      },
      "Late");
  pool.DoQueueTask(late);
  // The event is set inside the procedure, so the cancel below surely comes after the start and
  // has to fail.
  ASSERT_EQ(running.Wait(kHandOverMs), WAIT_OBJECT_0);
  EXPECT_FALSE(late->Cancel());
  EXPECT_FALSE(late->WaitFor(0));
  release.Set();
  ASSERT_TRUE(late->WaitFor(kHandOverMs));
  EXPECT_EQ(runs.load(), 1);
}

TEST(ThreadPool, TaskThreadNamesAndSecondExecute) {
  struct Case {
    const char* name;
    const char* threadName;
  };
  // The thread is named after its task with "WT-" in front; a task without a name gives
  // "WT-Thread".
  const Case cases[] = {{"Reader", "WT-Reader"}, {"", "WT-Thread"}};
  TZQThreadPool pool;
  for (const Case& c : cases) {
    std::string seenName;
    bool isTaskThread = false;
    auto task = TZQThreadPool::CreateTask(
        [&](const IZQThreadPoolTaskPtr& self) {
          seenName = GetCurrentThreadName();
          isTaskThread = self->GetCurrentThreadIsTaskThread();
        },
        c.name);
    pool.DoQueueTask(task);
    // The plain variables written by the task may be read only after this wait.
    ASSERT_TRUE(task->WaitFor(kHandOverMs));
    EXPECT_EQ(seenName, c.threadName);
    EXPECT_TRUE(isTaskThread);
    // The same question from the test's thread gives false, since the answer depends on who asks.
    EXPECT_FALSE(task->GetCurrentThreadIsTaskThread());
    EXPECT_EQ(task->GetThreadName(), c.name);
    try {
      // The worker has already used up the one permitted run, so a direct call raises the
      // exception and leaves the procedure alone.
      task->Execute();
      ADD_FAILURE() << "second Execute ran";
    } catch (const EZQThreadPoolTaskAlreadyStarted& e) {
      EXPECT_EQ(e.Message(), std::string("ThreadPool task already started (") + c.name + ")");
    }
  }
}

TEST(ThreadPool, RaisingTaskIsLoggedAndItsWorkerGoesOn) {
  DebugOptions.SendOutputDebugString = true;
  TDebugOutputCapture out;
  TZQThreadPool pool;
  std::atomic<uint32_t> first{0}, second{0};
  auto bad = TZQThreadPool::CreateTask(
      [&] {
        first = GetCurrentThreadId();
        throw ETaskFailure("boom");
      },
      "Bad");
  pool.DoQueueTask(bad);
  ASSERT_TRUE(bad->WaitFor(kHandOverMs));
  // The task is finished before its worker is idle again. Without this wait the next task could
  // get a new thread, and the ids would differ.
  ASSERT_TRUE(WaitUntil([&] { return pool.IdleWorkerCount() == 1; }));
  EXPECT_NE(out.Take().find("ETaskFailure: boom"), std::string::npos);

  auto good = TZQThreadPool::CreateTask([&] { second = GetCurrentThreadId(); }, "Good");
  pool.DoQueueTask(good);
  ASSERT_TRUE(good->WaitFor(kHandOverMs));
  EXPECT_EQ(first.load(), second.load());
}

TEST(ThreadPool, QueueWithoutPoolCancelsTheTask) {
  ScopedGlobalPool none(nullptr);
  bool ran = false;
  auto task = TZQThreadPool::CreateTask([&] { ran = true; }, "Orphan");
  try {
    // The static call goes to the global pool, which is null here. It cancels the task before
    // raising, so nobody waits forever for a task that will not run.
    TZQThreadPool::QueueTask(task);
    ADD_FAILURE() << "queued without a pool";
  } catch (const EZQThreadPoolShutDown& e) {
    EXPECT_EQ(e.Message(),
              "TZQThreadPool.QueueTask failed because ThreadPool has already shut down: Task=Orphan");
  }
  EXPECT_TRUE(task->WaitFor(0));
  EXPECT_FALSE(task->Cancel());
  EXPECT_FALSE(ran);
}

TEST(ThreadPool, DestructionRefusesNewTasksAndWaitsForBusyWorkers) {
  // Held by a raw pointer because another thread deletes it while this one still queues tasks.
  auto* pool = new TZQThreadPool();
  WinEvent release(true, false);
  std::atomic<bool> busyDone{false}, destroyed{false};
  auto busy = TZQThreadPool::CreateTask(
      [&] {
        release.Wait(INFINITE);
        busyDone = true;
      },
      "Busy");
  pool->DoQueueTask(busy);
  // Busy has to occupy a worker before the destruction starts, as its wait is what keeps the
  // destructor from returning.
  ASSERT_TRUE(AsTask(busy)->WaitForStart(kHandOverMs));

  std::thread destroyer([&] {
    delete pool;
    destroyed = true;
  });
  // Tasks queued before the shut-down flag is up still run; the first one
  // after it is refused and cancelled.
  const auto deadline = Deadline();
  bool refused = false;
  while (!refused && std::chrono::steady_clock::now() < deadline) {
    auto late = TZQThreadPool::CreateTask([] {}, "Late");
    try {
      // Calling a pool under destruction works here only because Busy is still waiting: the
      // destructor cannot return, and the object cannot be freed, until release is set.
      pool->DoQueueTask(late);
      ASSERT_TRUE(late->WaitFor(kHandOverMs));
    } catch (const EZQThreadPoolShutDown& e) {
      EXPECT_EQ(e.Message(),
                "TZQThreadPool.DoQueueTask failed because ThreadPool has already shut down: Task=Late");
      EXPECT_TRUE(late->WaitFor(0));
      refused = true;
    }
  }
  EXPECT_TRUE(refused);
  // The refusal proves that the destructor has begun; Busy proves that it cannot be over.
  EXPECT_FALSE(destroyed.load());
  release.Set();
  destroyer.join();
  EXPECT_TRUE(busyDone.load());
}

// The destructor may read the worker count as 0 between the last worker's
// count-down and its signal; returning then freed the event that worker was
// about to set. Other threads keep the process-wide event lock busy, which
// stretches that gap, and the sanitizers see any touch of a freed pool.
TEST(ThreadPool, DestructionOutlivesTheLastWorkersTouch) {
  std::atomic<bool> stop{false};
  std::vector<std::thread> noise;
  for (int i = 0; i < 2; ++i)
    noise.emplace_back([&] {
      WinEvent e(false, false);
      while (!stop) e.Set(), e.Reset();
    });
  for (int round = 0; round < 150; ++round) {
    auto* pool = new TZQThreadPool();
    std::vector<IZQThreadPoolTaskPtr> tasks;
    for (int i = 0; i < 3; ++i) {
      tasks.push_back(TZQThreadPool::CreateTask([] {}, "Brief"));
      pool->DoQueueTask(tasks.back());
    }
    // Even rounds delete the pool when all tasks are done and the workers are going idle, odd
    // rounds while tasks may still be queued or running.
    if (round % 2 == 0) {
      for (auto& t : tasks) ASSERT_TRUE(t->WaitFor(kHandOverMs));
    }
    delete pool;
    // Tasks accepted before the destruction are finished by the time it returns, and the task
    // objects outlive the pool.
    for (auto& t : tasks) EXPECT_TRUE(t->WaitFor(0));
  }
  stop = true;
  for (auto& t : noise) t.join();
}

// A worker's thread goes on after its count-down: its end wakes the main
// thread's queue and frees the worker. The destruction returns only once
// every such thread is over, its thread-local clean-up included.
TEST(ThreadPool, DestructionReturnsOnceEveryWorkerThreadHasEnded) {
  // Static, because a local class cannot use the automatic variables of the function around it.
  // Both counters are therefore set back in each round.
  static std::atomic<int> made{0}, ended{0};
  struct EndMark {
    EndMark() { ++made; }
    ~EndMark() { ++ended; }
  };
  constexpr int kWorkers = 5;
  for (int round = 0; round < 20; ++round) {
    made = 0;
    ended = 0;
    auto* pool = new TZQThreadPool();
    std::atomic<int> started{0};
    std::vector<IZQThreadPoolTaskPtr> tasks;
    for (int i = 0; i < kWorkers; ++i) {
      tasks.push_back(TZQThreadPool::CreateTask(
          [&] {
            // Constructed when a thread first passes here and destroyed when that thread ends, so
            // it counts threads and not tasks.
            static thread_local EndMark mark;
            (void)mark;
            ++started;
            // All at once, so that each runs on a worker of its own.
            ASSERT_TRUE(WaitUntil([&] { return started.load() == kWorkers; }));
          },
          "Marked"));
      pool->DoQueueTask(tasks.back());
    }
    for (auto& t : tasks) ASSERT_TRUE(t->WaitFor(kHandOverMs));
    delete pool;
    // Five marks made prove that five separate threads took part; without that, five ended marks
    // could not be expected.
    EXPECT_EQ(made.load(), kWorkers);
    EXPECT_EQ(ended.load(), kWorkers) << "round " << round;
  }
}

TEST(ThreadPool, TasksCancelledWhileQueuedRunAtMostOnce) {
  constexpr int kTasks = 100;
  TZQThreadPool pool;
  std::vector<std::atomic<int>> runs(kTasks);
  std::vector<IZQThreadPoolTaskPtr> tasks;
  for (int i = 0; i < kTasks; ++i) tasks.push_back(TZQThreadPool::CreateTask([&runs, i] { ++runs[i]; }, ""));
  std::vector<char> cancelled(kTasks);
  std::thread canceller([&] {
    // Cancels from the back while the test queues from the front, so the two meet somewhere in
    // between and some cancels race with a start.
    for (int i = kTasks - 1; i >= 0; --i) cancelled[i] = tasks[i]->Cancel();
  });
  for (auto& t : tasks) pool.DoQueueTask(t);
  canceller.join();
  for (int i = 0; i < kTasks; ++i) {
    // Cancelled tasks are waited for as well, because a cancel also finishes its task.
    ASSERT_TRUE(tasks[i]->WaitFor(kHandOverMs)) << i;
    // The result of Cancel and the run count have to agree: true means no run, false means one.
    EXPECT_EQ(runs[i].load(), cancelled[i] ? 0 : 1) << i;
  }
}

// The events are made when first asked for: one asked for before the start,
// one asked for after the end, and a cancelled task's, each in the state the
// task is in.
TEST(ThreadPool, EventsAskedForAtAnyTimeTellTheTasksState) {
  TZQThreadPool pool;
  WinEvent release(true, false);
  auto task = TZQThreadPool::CreateTask([&] { release.Wait(INFINITE); }, "Events");
  // Asking this early creates the event before there is anything to report. The same handle has to
  // be signalled later, since a waiter may already hold it.
  const EventHandle early = task->GetFinishEvent();
  EXPECT_EQ(WaitForSingleObject(early, 0), WAIT_TIMEOUT);
  EXPECT_FALSE(AsTask(task)->WaitForStart(0));
  pool.DoQueueTask(task);
  ASSERT_TRUE(AsTask(task)->WaitForStart(kHandOverMs));
  EXPECT_FALSE(task->WaitFor(0));
  release.Set();
  EXPECT_EQ(WaitForSingleObject(early, kHandOverMs), WAIT_OBJECT_0);
  EXPECT_EQ(task->GetFinishEvent(), early);
  EXPECT_TRUE(task->WaitFor(0));

  auto done = TZQThreadPool::CreateTask([] {}, "Done");
  pool.DoQueueTask(done);
  ASSERT_TRUE(done->WaitFor(kHandOverMs));
  // The event is created after the end, so it has to be set from the beginning; nothing would
  // signal it later.
  EXPECT_EQ(WaitForSingleObject(done->GetFinishEvent(), 0), WAIT_OBJECT_0);
  EXPECT_TRUE(AsTask(done)->WaitForStart(0));

  auto cancelled = TZQThreadPool::CreateTask([] {}, "Cancelled");
  ASSERT_TRUE(cancelled->Cancel());
  EXPECT_EQ(WaitForSingleObject(cancelled->GetFinishEvent(), 0), WAIT_OBJECT_0);
  // This task was never queued, so it is finished without ever having started.
  EXPECT_FALSE(AsTask(cancelled)->WaitForStart(0));
}

// Several threads queue while workers go idle again: every task runs once,
// no more than 33 workers stay idle, and at rest every live worker is idle.
TEST(ThreadPool, ConcurrentQueueingRunsEveryTaskOnceAndKeepsAtMost33Idle) {
  constexpr int kThreads = 4, kTasks = 500;
  TZQThreadPool pool;
  std::vector<std::atomic<int>> runs(kThreads * kTasks);
  std::atomic<int> maxIdle{0};
  std::vector<std::thread> queuers;
  for (int t = 0; t < kThreads; ++t)
    queuers.emplace_back([&, t] {
      for (int i = 0; i < kTasks; ++i) {
        // Each task gets a slot of its own: thread 3 with task 499 uses 3 * 500 + 499 = 1999, the
        // last of 2000.
        pool.DoQueueTask(TZQThreadPool::CreateTask([&runs, n = t * kTasks + i] { ++runs[n]; }, "Many"));
        int idle = pool.IdleWorkerCount(), seen = maxIdle.load();
        // Raises the shared maximum without a lock. A failed exchange loads the current maximum
        // into seen, and the loop ends once another thread has stored one at least as high.
        while (idle > seen && !maxIdle.compare_exchange_weak(seen, idle)) {
        }
      }
    });
  for (auto& q : queuers) q.join();
  ASSERT_TRUE(WaitUntil([&] {
    for (auto& r : runs)
      if (r.load() == 0) return false;
    return true;
  }));
  // The wait above shows that no task was left out; this shows that none ran twice.
  for (size_t n = 0; n < runs.size(); ++n) ASSERT_EQ(runs[n].load(), 1) << n;
  EXPECT_LE(maxIdle.load(), 33);
  // The last procedures may be over before their workers are idle, so the two counts are polled
  // until they meet.
  ASSERT_TRUE(WaitUntil([&] { return pool.ThreadCount() == pool.IdleWorkerCount(); }));
  EXPECT_LE(pool.IdleWorkerCount(), 33);
}

TEST(ThreadPool, GlobalPoolRunsWorkItems) {
  ASSERT_NE(GlobalThreadPool.load(), nullptr);
  WinEvent ran(true, false);
  std::string name;
  // A work item returns no task to wait for, so the procedure signals its own end, after it has
  // written the name.
  TZQThreadPool::QueueWorkItem(
      [&] {
        name = GetCurrentThreadName();
        ran.Set();
      },
      "Item");
  ASSERT_EQ(ran.Wait(kHandOverMs), WAIT_OBJECT_0);
  EXPECT_EQ(name, "WT-Item");
}

}  // namespace
}  // namespace duzudora
