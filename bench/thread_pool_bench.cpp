// The thread pool beside boost::asio::thread_pool: how long a queued task
// waits for its start with a warm idle worker and with none, and the time
// for 10,000 short tasks.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <memory>
#include <thread>

#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/platform/win/win_types.h"

namespace {

using namespace duzudora;

constexpr int kShortTasks = 10000;

// One pool serves the whole run, so after the first iteration a worker that ran the previous task
// can take the next one.
void Ours_QueueToStartWarm(benchmark::State& state) {
  TZQThreadPool pool;
  // The loop does not reset the event, so it relies on each Wait consuming the signal; a signal
  // that stayed set would let the second Wait return at once.
  WinEvent started(false, false);
  for (auto _ : state) {
    pool.DoQueueTask(TZQThreadPool::CreateTask([&] { started.Set(); }, "Bench"));
    started.Wait(INFINITE);
  }
  state.SetItemsProcessed(state.iterations());
}
// The measuring thread sleeps in Wait, which CPU time would leave out, so wall-clock time is
// needed.
BENCHMARK(Ours_QueueToStartWarm)->UseRealTime();

void Boost_QueueToStartWarm(benchmark::State& state) {
  boost::asio::thread_pool pool(1);
  WinEvent started(false, false);
  for (auto _ : state) {
    boost::asio::post(pool, [&] { started.Set(); });
    started.Wait(INFINITE);
  }
  state.SetItemsProcessed(state.iterations());
  // Waits for the worker to finish with the event before the event goes out of scope.
  pool.join();
}
BENCHMARK(Boost_QueueToStartWarm)->UseRealTime();

// No idle worker: ours creates a thread for the task; the asio pool's
// thread exists but has never run a task.
void Ours_QueueToStartCold(benchmark::State& state) {
  WinEvent started(false, false);
  for (auto _ : state) {
    // Building the pool, and tearing it down after the start was seen, are kept out of the time;
    // only queueing and the wait are measured.
    state.PauseTiming();
    auto pool = std::make_unique<TZQThreadPool>();
    state.ResumeTiming();
    pool->DoQueueTask(TZQThreadPool::CreateTask([&] { started.Set(); }, "Bench"));
    started.Wait(INFINITE);
    state.PauseTiming();
    pool.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_QueueToStartCold)->UseRealTime();

void Boost_QueueToStartCold(benchmark::State& state) {
  WinEvent started(false, false);
  for (auto _ : state) {
    state.PauseTiming();
    auto pool = std::make_unique<boost::asio::thread_pool>(1);
    state.ResumeTiming();
    boost::asio::post(*pool, [&] { started.Set(); });
    started.Wait(INFINITE);
    state.PauseTiming();
    // Joining first lets the task finish completely before the pool is destroyed, outside the
    // measured time.
    pool->join();
    pool.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Boost_QueueToStartCold)->UseRealTime();

void Ours_ShortTasks(benchmark::State& state) {
  TZQThreadPool pool;
  WinEvent done(false, false);
  for (auto _ : state) {
    // A fresh counter for each batch, captured by reference. It may go out of scope after the Wait
    // because the signal comes only once all 10,000 decrements have happened.
    std::atomic<int> left{kShortTasks};
    for (int i = 0; i < kShortTasks; ++i)
      pool.DoQueueTask(TZQThreadPool::CreateTask(
          [&] {
            // The decrement is atomic, so exactly one task, the one taking the count from 1 to 0,
            // signals the end, whatever order the tasks finish in.
            if (--left == 0) done.Set();
          },
          "Short"));
    done.Wait(INFINITE);
  }
  state.SetItemsProcessed(state.iterations() * kShortTasks);
}
BENCHMARK(Ours_ShortTasks)->UseRealTime()->Unit(benchmark::kMillisecond);

void Boost_ShortTasks(benchmark::State& state) {
  // One thread per hardware thread; hardware_concurrency() may return 0 when the number is
  // unknown, and the maximum then still gives one thread.
  boost::asio::thread_pool pool(std::max(1u, std::thread::hardware_concurrency()));
  WinEvent done(false, false);
  for (auto _ : state) {
    std::atomic<int> left{kShortTasks};
    for (int i = 0; i < kShortTasks; ++i)
      boost::asio::post(pool, [&] {
        if (--left == 0) done.Set();
      });
    done.Wait(INFINITE);
  }
  // Counts tasks and not batches, so the rate is in tasks per second.
  state.SetItemsProcessed(state.iterations() * kShortTasks);
  pool.join();
}
BENCHMARK(Boost_ShortTasks)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
