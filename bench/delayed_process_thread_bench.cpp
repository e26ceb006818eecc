// The delayed-call thread beside a plain timer loop (std::priority_queue on a
// std::condition_variable, cancelled entries skipped when they come up):
// adding and removing one call with 10,000 calls queued, and the time from
// adding a call due now until it runs.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <queue>
#include <thread>
#include <unordered_set>
#include <vector>

#include "duzudora/core/zq_delayed_process_thread.h"
#include "duzudora/platform/win/win_event.h"
#include "duzudora/platform/win/win_types.h"

namespace {

using namespace duzudora;

constexpr int kQueued = 10000;
// In milliseconds, so one hour: no call queued with this delay comes due while the add and remove
// loops run.
constexpr uint32_t kFarAhead = 3600000;

// The usual timer loop: one thread sleeps on a condition variable until the
// earliest entry is due; removal marks an id as cancelled.
class TimerLoop {
 public:
  // The thread starts running Run() at once, so thread_ is declared last: the lock, the queue and
  // stop_ are already constructed by then.
  TimerLoop() : thread_([this] { Run(); }) {}
  // Setting stop_ under the lock keeps Run() from missing it between its test and its wait. A call
  // in progress finishes before join() returns; entries still queued are dropped without running.
  ~TimerLoop() {
    {
      std::lock_guard<std::mutex> g(lock_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }

  uint64_t Add(uint32_t delayMs, std::function<void()> fn) {
    std::lock_guard<std::mutex> g(lock_);
    const uint64_t id = ++lastId_;
    queue_.push(Entry{Clock::now() + std::chrono::milliseconds(delayMs), id, std::move(fn)});
    // Wakes the loop on every add, since the new entry may be due before the one it is sleeping
    // for.
    cv_.notify_one();
    return id;
  }

  // Only marks the id. The entry stays queued until it is due, and Run() then discards it, so
  // removal costs a set insertion and no search of the queue.
  void Remove(uint64_t id) {
    std::lock_guard<std::mutex> g(lock_);
    cancelled_.insert(id);
  }

 private:
  using Clock = std::chrono::steady_clock;
  struct Entry {
    Clock::time_point due;
    uint64_t id;
    std::function<void()> fn;
    // Reversed on purpose: std::priority_queue puts the greatest entry on top, so a later due time
    // must compare as less. Of entries due at 5 and 9, the one due at 9 is the lesser and 5 comes
    // up first.
    bool operator<(const Entry& o) const { return due > o.due || (due == o.due && id < o.id); }
  };

  // Holds the lock except while waiting or running a call. After each wake it starts again from
  // the top, so spurious wakes, new earlier entries and stop_ are all handled by the same tests.
  void Run() {
    std::unique_lock<std::mutex> g(lock_);
    while (!stop_) {
      if (queue_.empty()) {
        cv_.wait(g);
        continue;
      }
      const auto due = queue_.top().due;
      if (due > Clock::now()) {
        cv_.wait_until(g, due);
        continue;
      }
      Entry e = queue_.top();
      queue_.pop();
      if (cancelled_.erase(e.id) != 0) continue;
      // The call runs unlocked, so it may itself use Add or Remove, and other threads are not held
      // up by it.
      g.unlock();
      e.fn();
      g.lock();
    }
  }

  std::mutex lock_;
  std::condition_variable cv_;
  std::priority_queue<Entry> queue_;
  std::unordered_set<uint64_t> cancelled_;
  uint64_t lastId_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

struct Target {
  void Call(int32_t) {}
};

void Ours_AddRemoveWith10000Queued(benchmark::State& state) {
  TZQDelayedProcessThread thread("Bench", false);
  Target target;
  const auto method = BindMethod<&Target::Call>(&target);
  // The remainder spreads the due times over 977 ms, so about ten of the 10,000 calls share each
  // delay.
  for (int i = 0; i < kQueued; ++i)
    thread.AddProcInteger(kFarAhead + static_cast<uint32_t>(i % 977), method, i, nullptr, false);
  // Starts past the integers 0 to 9999 already queued, so each cycle adds and removes a method and
  // integer pair of its own.
  int32_t next = kQueued;
  for (auto _ : state) {
    thread.AddProcInteger(kFarAhead + static_cast<uint32_t>(next % 977), method, next, nullptr, false);
    benchmark::DoNotOptimize(thread.RemoveProcInteger(method, next));
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_AddRemoveWith10000Queued);

void PriorityQueue_AddRemoveWith10000Queued(benchmark::State& state) {
  TimerLoop loop;
  for (int i = 0; i < kQueued; ++i) loop.Add(kFarAhead + static_cast<uint32_t>(i % 977), [] {});
  int32_t next = kQueued;
  for (auto _ : state) {
    loop.Remove(loop.Add(kFarAhead + static_cast<uint32_t>(next % 977), [] {}));
    ++next;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PriorityQueue_AddRemoveWith10000Queued);

// With AOnPool the calls run on the thread pool, as the process-wide thread's do.
void MeasureDueToRun(benchmark::State& state, bool AOnPool) {
  TZQDelayedProcessThread thread("Bench", AOnPool);
  WinEvent ran(false, false);
  const TProc proc = MakeProc([&] { ran.Set(); });
  for (auto _ : state) {
    // The next call is added only after the last has signalled, so a cycle covers adding, waking
    // the other thread, running and waking this one.
    thread.AddAnonymProc(0, proc, nullptr, false);
    ran.Wait(INFINITE);
  }
  state.SetItemsProcessed(state.iterations());
}

void Ours_DueToRun(benchmark::State& state) { MeasureDueToRun(state, false); }
BENCHMARK(Ours_DueToRun)->UseRealTime();

void Ours_DueToRunOnPool(benchmark::State& state) { MeasureDueToRun(state, true); }
BENCHMARK(Ours_DueToRunOnPool)->UseRealTime();

void PriorityQueue_DueToRun(benchmark::State& state) {
  TimerLoop loop;
  WinEvent ran(false, false);
  for (auto _ : state) {
    loop.Add(0, [&] { ran.Set(); });
    ran.Wait(INFINITE);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PriorityQueue_DueToRun)->UseRealTime();

}  // namespace
