/*
 * Drives the guarded export wrapper and the frame-callback registry through recording callbacks
 * instead of real output. Log lines and handler texts land in two global lists, which each test
 * compares with the exact reports it expects. The fixture attaches the recorders before a test and
 * detaches them afterwards, so a test that wants silence has to remove them itself. The later
 * tests look at floating-point traps around a guarded body and at the order in which registered
 * frame callbacks run.
 */
#include "main/target/windll/export_frame.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/logger.h"

namespace zqlib {
namespace {

// The public header and the memory blob share one buffer record.
static_assert(std::is_constructible_v<CMemBlob, const zqlib_buffer&>);

// Global because the recorders are passed as plain function pointers and cannot carry a capture.
// SetUp empties both lists, so entries do not leak from one test into the next.
std::vector<std::pair<int, std::string>> logged;
std::vector<std::string> handled;

void RecordLog(int level, const char* text) { logged.emplace_back(level, text); }
void RecordHandler(const char* text) { handled.emplace_back(text); }

// Registers the components once and one recording stream per test.
class ExportFrame : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { RegisterLibraryComponents(); }
  void SetUp() override {
    logged.clear();
    handled.clear();
    GetLogger()->AddLogStream(new CFunctionLogStream(RecordLog));
    RegisterExceptionHandler(RecordHandler);
  }
  // The handler goes first, so nothing reported during deletion reaches the recorder. Deleting the
  // components also drops the stream added in SetUp, and capturing stdout keeps what is printed
  // meanwhile out of the test output.
  void TearDown() override {
    RegisterExceptionHandler(nullptr);
    ::testing::internal::CaptureStdout();
    CComponentRepository::Instance().DeleteComponents();
    ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ExportFrame, BarrierReportsEachKindOfFailureOnce) {
  struct Case {
    void (*thrower)();
    std::string line;
    std::string handlerText;
  };
  // The handler gets the bare text, while the log line wraps it with the kind of failure and the
  // export name. The function name "GetDx" appears in neither.
  const Case cases[] = {
      {[] { throw ConstructException("Invalid range", "GetDx", "main/x", 7); },
       "CException (zqlib_test_export): 'Exception [main/x:7] - Invalid range'!",
       "Exception [main/x:7] - Invalid range"},
      {[] { throw std::runtime_error("bad input"); }, "std::exception (zqlib_test_export): 'bad input'!",
       "bad input"},
      {[] { throw 42; }, "Unknown exception (zqlib_test_export)!", "Unknown exception!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    logged.clear();
    handled.clear();
    // One export of each result kind: pointer, integer, bool, nothing.
    void* none = RunGuardedExport("zqlib_test_export", "main/target/windll/base_api", 1,
                                  static_cast<void*>(&logged), [&]() -> void* {
                                    // The throw comes before the return, so the result has to be
                                    // the fallback. That is the address of logged, which differs
                                    // from both null and the body's &handled.
                                    c.thrower();
                                    return &handled;
                                  });
    const int32_t zero = RunGuardedExport("zqlib_test_export", "src", 2, int32_t{0}, [&] {
      c.thrower();
      return int32_t{5};
    });
    const bool no = RunGuardedExport("zqlib_test_export", "src", 3, false, [&] {
      c.thrower();
      return true;
    });
    RunGuardedExport("zqlib_test_export", "src", 4, [&] { c.thrower(); });
    EXPECT_EQ(none, static_cast<void*>(&logged));
    EXPECT_EQ(zero, 0);
    EXPECT_FALSE(no);
    // Four guarded calls per case give four lines, so a double report or a lost one changes the
    // count.
    ASSERT_EQ(logged.size(), 4u);
    for (const auto& [level, text] : logged) {
      EXPECT_EQ(level, 1);
      EXPECT_EQ(text, c.line);
    }
    EXPECT_EQ(handled, std::vector<std::string>(4, c.handlerText));
  }
}

TEST_F(ExportFrame, SuccessReportsNothing) {
  // The body's 7 must win over the fallback 0.
  EXPECT_EQ(RunGuardedExport("zqlib_test_export", "src", 1, 0, [] { return 7; }), 7);
  EXPECT_TRUE(logged.empty());
  EXPECT_TRUE(handled.empty());
}

TEST_F(ExportFrame, WithoutLoggerOrHandlerNothingIsReported) {
  RegisterExceptionHandler(nullptr);
  ::testing::internal::CaptureStdout();
  CComponentRepository::Instance().DeleteComponents();  // the recording stream goes
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(RunGuardedExport("zqlib_test_export", "src", 1, -1, []() -> int { throw 1; }), -1);
  EXPECT_TRUE(logged.empty());
  EXPECT_TRUE(handled.empty());
}

TEST_F(ExportFrame, GuardedBodyDoesNotTrapAndMasksComeBack) {
  fenv_t saved;
  fegetenv(&saved);
  // Stale flags are cleared before the traps are enabled, because on some units a pending flag
  // would fire at the next floating-point instruction.
  feclearexcept(FE_ALL_EXCEPT);
  const int traps = FE_DIVBYZERO | FE_INVALID | FE_OVERFLOW;
  feenableexcept(traps);
  // Volatile keeps the division at run time, where it could really trap.
  volatile double zero = 0.0;
  const double quotient = RunGuardedExport("zqlib_test_export", "src", 1, 0.0, [&] { return 1.0 / zero; });
  const int afterNormal = fegetexcept();
  RunGuardedExport("zqlib_test_export", "src", 2, [&] {
    volatile double overflow = 1e308 * 10.0 / zero;
    (void)overflow;
    // Leaving by exception checks that the caller's trap mask is restored on the failure path too.
    throw std::runtime_error("after arithmetic");
  });
  const int afterFailure = fegetexcept();
  feclearexcept(FE_ALL_EXCEPT);
  // The environment is restored before the expectations, so they run without traps. The quotient
  // is infinity, hence greater than 1e308.
  fesetenv(&saved);
  EXPECT_GT(quotient, 1e308);
  EXPECT_EQ(afterNormal, traps);
  EXPECT_EQ(afterFailure, traps);
}

// Made-up addresses that are compared but never dereferenced by these callbacks.
AVFrame* const kFrameA = reinterpret_cast<AVFrame*>(0xA0);
AVFrame* const kFrameB = reinterpret_cast<AVFrame*>(0xB0);
std::vector<std::string> frameCalls;
AVFrame* AllocA(uint32_t dx, uint32_t dy, uint32_t pf) {
  frameCalls.push_back("allocA " + std::to_string(dx) + "x" + std::to_string(dy) + " " + std::to_string(pf));
  return kFrameA;
}
AVFrame* AllocB(uint32_t, uint32_t, uint32_t) {
  frameCalls.push_back("allocB");
  return kFrameB;
}
void FreeA(AVFrame*) { frameCalls.push_back("freeA"); }
void FreeB(AVFrame*) { frameCalls.push_back("freeB"); }
void Debug(const char*) { frameCalls.push_back("debug"); }

// Each registration returns the free callback held before the call. With true as the last
// argument, occupied slots are kept; with false, all are overwritten, and nulls therefore clear
// them.
TEST_F(ExportFrame, FrameManagerKeepReplaceClear) {
  frameCalls.clear();
  RegisterAVFrameMgr(nullptr, nullptr, nullptr, false);
  EXPECT_EQ(AVFrameMgrAlloc(1, 1, 1), nullptr);  // nothing registered
  AVFrameMgrFree(kFrameA);

  EXPECT_EQ(RegisterAVFrameMgr(AllocA, FreeA, Debug, true), nullptr);
  EXPECT_EQ(RegisterAVFrameMgr(AllocB, FreeB, Debug, true), FreeA);  // filled slots stay
  EXPECT_EQ(AVFrameMgrAlloc(640, 480, 1), kFrameA);
  AVFrameMgrFree(kFrameA);
  EXPECT_EQ(RegisterAVFrameMgr(AllocB, FreeB, nullptr, false), FreeA);  // replaced
  EXPECT_EQ(AVFrameMgrAlloc(2, 2, 4), kFrameB);
  AVFrameMgrFree(kFrameB);
  EXPECT_EQ(RegisterAVFrameMgr(nullptr, nullptr, nullptr, false), FreeB);  // cleared
  EXPECT_EQ(AVFrameMgrAlloc(2, 2, 4), nullptr);
  AVFrameMgrFree(kFrameB);
  // Slots are filled one by one: the null allocator leaves its slot empty while FreeA enters the
  // free slot, giving the last "freeA" in the list.
  EXPECT_EQ(RegisterAVFrameMgr(nullptr, FreeA, nullptr, true), nullptr);  // empty slot filled
  AVFrameMgrFree(kFrameA);
  RegisterAVFrameMgr(nullptr, nullptr, nullptr, false);

  // The debug-output callback is kept but never called.
  EXPECT_EQ(frameCalls, (std::vector<std::string>{"allocA 640x480 1", "freeA", "allocB", "freeB", "freeA"}));
}

}  // namespace
}  // namespace zqlib
