/*
 * Checks the text of a debug log line and the switch that silences its output. A fixed local time
 * makes the line exact, first through the formatter alone, then through a logged message caught by
 * CapturedOutput.
 */
#include "duzudora/core/zq_debug_log.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "duzudora/platform/win/win_system_time.h"
#include "duzudora/platform/win/win_thread.h"
#include "tests/duzudora/core/debug_log_capture.h"

namespace duzudora {
namespace {

TEST(DebugLogLine, Golden) {
  SYSTEMTIME t;
  t.wYear = 2024;
  t.wMonth = 3;
  t.wDay = 14;
  t.wHour = 9;
  t.wMinute = 5;
  t.wSecond = 7;
  t.wMilliseconds = 42;
  EXPECT_EQ(FormatDebugLogLine(t, 5120, "Main", "New thread started"),
            "03.14 09:05:07.042; {5120}; Main; New thread started");

  auto clock = std::make_shared<ManualSystemTime>();
  clock->SetLocalTime(t);
  ScopedSystemTimeSource scoped(clock);
  CapturedOutput out;
  LogDebugMessageFmt("%s=%d", {"x", 5});
  EXPECT_EQ(out.Last(), "03.14 09:05:07.042; {" + std::to_string(GetCurrentThreadId()) + "}; " +
                            GetCurrentThreadName() + "; x=5");
}

TEST(DebugLogLine, SwitchedOffOutputIsSilent) {
  CapturedOutput out;
  DebugOptions.SendOutputDebugString = false;
  LogDebugMessage("hidden");
  // Switched on again before the second message, since the option is global and would stay off for
  // later tests.
  DebugOptions.SendOutputDebugString = true;
  LogDebugMessage("shown");
  ASSERT_EQ(out.Lines().size(), 1u);
  EXPECT_EQ(TextOf(out.Last()), "shown");
}

}  // namespace
}  // namespace duzudora
