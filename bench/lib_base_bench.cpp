// Logger, locks and the cached component accessor of the library's base,
// each beside a peer; the ratios ours/peer are printed at the end.
#include <benchmark/benchmark.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/null_sink.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "main/lib/base/logger.h"
#include "main/lib/base/synchron_pthread.h"

namespace {

using zqlib::CLoggerWin;

class NullStream : public zqlib::ILogStream {
 public:
  void Write(int level, const char* text) override {
    benchmark::DoNotOptimize(level);
    benchmark::DoNotOptimize(text);
  }
};

std::unique_ptr<CLoggerWin> MakeLogger(int streams) {
  auto logger = std::make_unique<CLoggerWin>();
  for (int i = 0; i < streams; ++i) logger->AddLogStream(new NullStream);
  return logger;
}

std::shared_ptr<spdlog::logger> MakeSpdlog(int sinks) {
  std::vector<spdlog::sink_ptr> all;
  for (int i = 0; i < sinks; ++i) all.push_back(std::make_shared<spdlog::sinks::null_sink_mt>());
  return std::make_shared<spdlog::logger>("bench", all.begin(), all.end());
}

void BM_LoggerLog(benchmark::State& state) {
  auto logger = MakeLogger(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) logger->Log(2, "bench", 1, "frame %d of %s", ++i, "camera");
}
BENCHMARK(BM_LoggerLog)->Arg(0)->Arg(1)->Arg(2);

void BM_SpdlogLog(benchmark::State& state) {
  auto logger = MakeSpdlog(static_cast<int>(state.range(0)));
  int i = 0;
  for (auto _ : state) logger->warn("frame {} of {}", ++i, "camera");
}
BENCHMARK(BM_SpdlogLog)->Arg(0)->Arg(1)->Arg(2);

void BM_LoggerLogThreads(benchmark::State& state) {
  static CLoggerWin* logger = MakeLogger(1).release();
  int i = 0;
  for (auto _ : state) logger->Log(2, "bench", 1, "frame %d of %s", ++i, "camera");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LoggerLogThreads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_SpdlogLogThreads(benchmark::State& state) {
  static spdlog::logger* logger = new spdlog::logger(
      "bench", std::make_shared<spdlog::sinks::null_sink_mt>());
  int i = 0;
  for (auto _ : state) logger->warn("frame {} of {}", ++i, "camera");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpdlogLogThreads)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_CMutexLockUnlock(benchmark::State& state) {
  zqlib::CMutex mutex;
  for (auto _ : state) {
    mutex.Lock();
    mutex.Unlock();
  }
}
BENCHMARK(BM_CMutexLockUnlock);

void BM_StdRecursiveMutexLockUnlock(benchmark::State& state) {
  std::recursive_mutex mutex;
  for (auto _ : state) {
    mutex.lock();
    mutex.unlock();
  }
}
BENCHMARK(BM_StdRecursiveMutexLockUnlock);

void BM_CRWMutexRead(benchmark::State& state) {
  static zqlib::CRWMutex lock;
  for (auto _ : state) zqlib::CRWAutoLock guard(lock, zqlib::CRWAutoLock::kRead);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CRWMutexRead)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_StdSharedMutexRead(benchmark::State& state) {
  static std::shared_mutex lock;
  for (auto _ : state) std::shared_lock guard(lock);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StdSharedMutexRead)->Threads(1)->Threads(4)->Threads(16)->UseRealTime();

void BM_GetLoggerCached(benchmark::State& state) {
  static const bool registered = [] {
    zqlib::RegisterLibraryComponents();
    return true;
  }();
  benchmark::DoNotOptimize(registered);
  for (auto _ : state) benchmark::DoNotOptimize(zqlib::GetLogger());
}
BENCHMARK(BM_GetLoggerCached);

zqlib::ILogger* LocalStaticLogger() {
  static CLoggerWin logger;
  return &logger;
}

void BM_FunctionLocalStatic(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LocalStaticLogger());
}
BENCHMARK(BM_FunctionLocalStatic);

// Console output plus the time ratio of each of our runs to its peer run.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const std::pair<const char*, const char*> pairs[] = {
        {"BM_LoggerLog", "BM_SpdlogLog"},
        {"BM_LoggerLogThreads", "BM_SpdlogLogThreads"},
        {"BM_CMutexLockUnlock", "BM_StdRecursiveMutexLockUnlock"},
        {"BM_CRWMutexRead", "BM_StdSharedMutexRead"},
        {"BM_GetLoggerCached", "BM_FunctionLocalStatic"},
    };
    std::printf("\nratio ours/peer (real time):\n");
    for (const auto& [ours, peer] : pairs) {
      for (const auto& [name, time] : times_) {
        const std::size_t length = std::string(ours).size();
        // Exactly `ours` or `ours/<arguments>`, not a longer name.
        const bool match = name.rfind(ours, 0) == 0 && (name.size() == length || name[length] == '/');
        if (!match) continue;
        const std::string peerName = peer + name.substr(length);
        auto other = times_.find(peerName);
        if (other != times_.end() && other->second > 0) {
          std::printf("  %-40s %6.2f\n", name.c_str(), time / other->second);
        }
      }
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
