// Thread names: kept per thread, logged, cut to 255 units and told to the kernel.
#include "duzudora/core/zq_thread_names.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <string>
#include <thread>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_system_time.h"
#include "tests/duzudora/core/debug_log_capture.h"

namespace duzudora {
namespace {

TEST(ThreadNames, NamingLogsAndKeeps255Units) {
  CapturedOutput out;
  // A clock set by hand gives the log line a fixed time stamp, so the whole line can be compared.
  auto clock = std::make_shared<ManualSystemTime>();
  ScopedSystemTimeSource scoped(clock);
  // Each part runs on a fresh thread, because a name stays with its thread and would otherwise
  // leak into later checks.
  std::thread([&] {
    EXPECT_EQ(GetCurrentThreadName(), std::to_string(GetCurrentThreadId())) << "unnamed: the id";
    SetCurrentThreadName("Worker");
    EXPECT_EQ(out.Last(), "00.00 00:00:00.000; {" + std::to_string(GetCurrentThreadId()) +
                              "}; Worker; New thread started");
  }).join();

  std::thread([&] {
    const size_t before = out.Lines().size();
    SetCurrentThreadName(std::string(300, 'n'), {TZQThreadNameFlag::tnDontDebugPrintName});
    EXPECT_EQ(out.Lines().size(), before) << "tnDontDebugPrintName";
    EXPECT_EQ(GetCurrentThreadName(), std::string(255, 'n'));
    // 254 units and a character outside the BMP: its pair would be cut.
    SetCurrentThreadName(std::string(254, 'a') + "\xF0\x9F\x98\x80" + "b",
                         {TZQThreadNameFlag::tnDontDebugPrintName});
    // The emoji would take units 255 and 256. Half a pair may not remain, so the cut moves back to
    // 254, and the "b" behind it is lost too.
    EXPECT_EQ(GetCurrentThreadName(), std::string(254, 'a'));
    SetCurrentThreadName("", {TZQThreadNameFlag::tnDontDebugPrintName});
    // An empty name removes the earlier one, and the id is returned again.
    EXPECT_EQ(GetCurrentThreadName(), std::to_string(GetCurrentThreadId()));
  }).join();
}

TEST(ThreadNames, ForcedNameReachesTheKernel) {
  std::thread([] {
    SetCurrentThreadName("KernelNamedThreadLong", {TZQThreadNameFlag::tnDontDebugPrintName,
                                                   TZQThreadNameFlag::tnForceSendNameToDebugger});
    char name[32] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    // Linux keeps 16 bytes for a thread name, the closing zero included, so 15 characters of the
    // longer name arrive.
    EXPECT_STREQ(name, "KernelNamedThre");
  }).join();
}

}  // namespace
}  // namespace duzudora
