// Logger, locks and the cached component accessor of the library's base,
// each beside a peer (spdlog with a null sink, the standard mutexes, a
// function-local static); ratio_main.cpp prints our rate over the peer's.
// Our logger hands each line to its streams one at a time under its mutex,
// so spdlog's sinks get a real mutex too (spdlog's null_sink_mt locks
// nothing): both sides format in parallel and serialise the hand-over.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "main/lib/base/logger.h"
#include "main/lib/base/synchron_pthread.h"

namespace {

using zqlib::CLoggerWin;

// Discards each line but marks both arguments as used, so the compiler can't drop the work that
// produced them. What is timed is therefore the formatting, the lock and the virtual call, not any
// output.
class NullStream : public zqlib::ILogStream {
 public:
  void Write(int level, const char* text) override {
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
  }
};

std::unique_ptr<CLoggerWin> MakeLogger(int streams) {
  auto logger = std::make_unique<CLoggerWin>();
  // With 0 streams the loop adds nothing, which gives the cost of a Log call that has nowhere to
  // write.
  for (int i = 0; i < streams; ++i) logger->AddLogStream(new NullStream);
  return logger;
}

using LockedNullSink = spdlog::sinks::null_sink<std::mutex>;

std::shared_ptr<spdlog::logger> MakeSpdlog(int sinks) {
  std::vector<spdlog::sink_ptr> all;
  // Each sink is a separate object with its own mutex, so a call with two sinks takes two locks
  // one after the other.
  for (int i = 0; i < sinks; ++i) all.push_back(std::make_shared<LockedNullSink>());
  return std::make_shared<spdlog::logger>("bench", all.begin(), all.end());
}

void Ours_Log(benchmark::State& state) {
  auto logger = MakeLogger(static_cast<int>(state.range(0)));
  int i = 0;
  // The changing number makes every line differ, so formatting has to be done afresh each round.
  for (auto _ : state) logger->Log(2, "bench", 1, "frame %d of %s", ++i, "camera");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_Log)->Arg(0)->Arg(1)->Arg(2);

void Spdlog_Log(benchmark::State& state) {
  auto logger = MakeSpdlog(static_cast<int>(state.range(0)));
  int i = 0;
  // A new spdlog logger starts at level info, so warn passes the level check and reaches the
  // sinks.
  for (auto _ : state) logger->warn("frame {} of {}", ++i, "camera");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Spdlog_Log)->Arg(0)->Arg(1)->Arg(2);

void Ours_LogThreads(benchmark::State& state) {
  // The static is initialised once, by whichever thread arrives first, and then shared by all of
  // them, which is what makes them contend. release() gives up ownership, so the logger stays
  // alive until the process ends. The counter i stays private to its thread.
  static CLoggerWin* logger = MakeLogger(1).release();
  int i = 0;
  for (auto _ : state) logger->Log(2, "bench", 1, "frame %d of %s", ++i, "camera");
  state.SetItemsProcessed(state.iterations());
}
// UseRealTime bases the rate on wall-clock time. Threads blocked on the mutex use little CPU time,
// so a CPU-based rate would hide the waiting.
BENCHMARK(Ours_LogThreads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void Spdlog_LogThreads(benchmark::State& state) {
  static spdlog::logger* logger = new spdlog::logger("bench", std::make_shared<LockedNullSink>());
  int i = 0;
  for (auto _ : state) logger->warn("frame {} of {}", ++i, "camera");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Spdlog_LogThreads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void Ours_RecursiveLockUnlock(benchmark::State& state) {
  // The mutex is local to a single-threaded run, so the pair below measures the uncontended path.
  zqlib::CMutex mutex;
  for (auto _ : state) {
    mutex.Lock();
    mutex.Unlock();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_RecursiveLockUnlock);

void Std_RecursiveLockUnlock(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Std_RecursiveLockUnlock);

void Ours_SharedRead(benchmark::State& state) {
  static zqlib::CRWMutex lock;
  // The guard is the whole loop body, so it is built and destroyed in every round: one shared
  // acquire and one release.
  for (auto _ : state) zqlib::CRWAutoLock guard(lock, zqlib::CRWAutoLock::kRead);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_SharedRead)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void Std_SharedRead(benchmark::State& state) {
  static std::shared_mutex lock;
  for (auto _ : state) std::shared_lock guard(lock);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Std_SharedRead)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void Ours_CachedLogger(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. The
  // static makes the registration happen once, and before the timed loop.
  static const bool registered = [] {
    zqlib::RegisterLibraryComponents();
    return true;
  }();
  benchmark::DoNotOptimize(registered);
  for (auto _ : state) benchmark::DoNotOptimize(zqlib::GetLogger());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Ours_CachedLogger);

zqlib::ILogger* LocalStaticLogger() {
  // Built on the first call; later calls only pay for the check that initialisation is done.
  static CLoggerWin logger;
  return &logger;
}

void Static_CachedLogger(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LocalStaticLogger());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(Static_CachedLogger);

}  // namespace
