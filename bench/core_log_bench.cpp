// Debug log lines per second (to a null sink and to a file) against spdlog
// with the same line pattern; local-time conversions against localtime_r.
#include <benchmark/benchmark.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_debug.h"

#ifdef DUZ_HAVE_SPDLOG
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/spdlog.h>
#endif

namespace {

using namespace duzudora;

// In spdlog's notation %e is the milliseconds, %t the thread id and %v the message.
constexpr const char* kPattern = "%m.%d %H:%M:%S.%e; {%t}; Main; %v";

// The process id keeps simultaneous runs from sharing a file, and the stem separates the two
// loggers.
std::string TempName(const char* stem) { return "/tmp/duz_bench_" + std::to_string(::getpid()) + "_" + stem; }

void BM_LogDebugMessage_NullSink(benchmark::State& state) {
  // The earlier sink is kept and put back after the loop, so later benchmarks do not write into
  // this one.
  const DebugOutputSink previous =
      SetDebugOutputSink([](std::string_view line) { benchmark::DoNotOptimize(line.data()); });
  DebugOptions.SendOutputDebugString = true;
  for (auto _ : state) LogDebugMessage("Device 00-11-22-33-44-55 answered from 192.168.1.20");
  SetDebugOutputSink(previous);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugMessage_NullSink);

void BM_LogDebugMessage_File(benchmark::State& state) {
  const std::string base = TempName("Debug.log");
  // The names must be set before the file is opened.
  SetDebugLogFileNames(MakeDebugLogFileNames(base));
  OpenDebugLogFile();
  // Switched off for the loop so that lines go to the file without the debug output as well, then
  // switched on again.
  DebugOptions.SendOutputDebugString = false;
  for (auto _ : state) LogDebugMessage("Device 00-11-22-33-44-55 answered from 192.168.1.20");
  DebugOptions.SendOutputDebugString = true;
  CloseDebugLogFile();
  // The same base yields the same list of names, so each log file that may have been made is
  // removed, after the close.
  for (const auto& n : MakeDebugLogFileNames(base)) std::remove(n.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogDebugMessage_File);

#ifdef DUZ_HAVE_SPDLOG
void BM_Spdlog_NullSink(benchmark::State& state) {
  auto logger = std::make_shared<spdlog::logger>("null", std::make_shared<spdlog::sinks::null_sink_mt>());
  logger->set_pattern(kPattern);
  for (auto _ : state) logger->info("Device 00-11-22-33-44-55 answered from 192.168.1.20");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_NullSink);

void BM_Spdlog_File(benchmark::State& state) {
  const std::string name = TempName("spdlog.log");
  {
    // The inner scope destroys the logger, and with it the sink's file handle, before the file is
    // removed. The true argument truncates an existing file.
    auto logger = std::make_shared<spdlog::logger>(
        "file", std::make_shared<spdlog::sinks::basic_file_sink_mt>(name, true));
    logger->set_pattern(kPattern);
    for (auto _ : state) logger->info("Device 00-11-22-33-44-55 answered from 192.168.1.20");
    // Runs after the loop, so the final flush is not part of the measured time.
    logger->flush();
  }
  std::remove(name.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Spdlog_File);
#endif

void BM_UTCTimeToLocalDateTime(benchmark::State& state) {
  TUTCTime t = UTCNowSystem();
  for (auto _ : state) {
    benchmark::DoNotOptimize(UTCTimeToLocalDateTime(t));
    // Moving the time on gives each conversion a new input, so repeating one identical result
    // cannot stand in for the work.
    t += 997;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UTCTimeToLocalDateTime);

void BM_localtime_r(benchmark::State& state) {
  time_t t = ::time(nullptr);
  tm out{};
  for (auto _ : state) {
    benchmark::DoNotOptimize(::localtime_r(&t, &out));
    // Advances by one second per call, so neighbouring inputs mostly share the same minute, hour
    // and day.
    ++t;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_localtime_r);

}  // namespace
