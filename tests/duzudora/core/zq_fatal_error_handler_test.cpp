/*
 * Checks how the fatal error handler treats each exception class: which ones it dumps, counts or
 * reports, and when it calls the installed handlers. The fixture swaps the handler's actions for
 * doubles that record into static fields; its tests call HandleException directly or go through
 * the loggers, which pass their exception on to it. Counters, handlers and actions are static
 * state, so they are set up before each fixture test and put back afterwards. The last two tests
 * use no doubles: one writes a real dump file, the other compares the process thread count with
 * and without an extra thread.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "duzudora/core/cryvane.h"
#include "duzudora/core/format.h"
#include "duzudora/core/zq_async.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_exception_dump.h"
#include "duzudora/core/zq_fatal_error_handler.h"
#include "duzudora/core/zq_keys.h"
#include "duzudora/core/zq_mem.h"
#include "duzudora/core/zq_var_array.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

// Records the dumps and handler calls; the report and the thread count are fixed.
struct Recorder {
  // Static, because the lambdas that fill these fields capture nothing.
  static inline std::vector<std::string> dumps;
  static inline int outOfMemory = 0;
  static inline int tooManyAccessViolations = 0;
  static inline int tooManyInvalidPointers = 0;
};

class FatalErrorHandlerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugOptions.SendOutputDebugString = true;
    Recorder::dumps.clear();
    Recorder::outOfMemory = Recorder::tooManyAccessViolations = Recorder::tooManyInvalidPointers = 0;
    // The order matters: dump action, memory report text, process thread count. The fixed values
    // let the tests compare the logged line literally.
    const TFatalErrorHandler::TActions doubles{
        [](const std::exception& e) { Recorder::dumps.push_back(e.what()); },
        [] { return std::string("Allocated: 1 (0 MB)"); },
        [] { return int32_t{7}; },
    };
    // The actions in force until now are kept so that TearDown can put them back for later tests.
    previous_ = TFatalErrorHandler::SetActions(&doubles);
    TFatalErrorHandler::ResetCounters();
    TFatalErrorHandler::SetOutOfMemoryHandler([] { ++Recorder::outOfMemory; });
    TFatalErrorHandler::SetTooManyAccessViolationHandler([] { ++Recorder::tooManyAccessViolations; });
    TFatalErrorHandler::SetTooManyInvalidPointerHandler([] { ++Recorder::tooManyInvalidPointers; });
  }
  void TearDown() override {
    TFatalErrorHandler::SetActions(&previous_);
    TFatalErrorHandler::SetOutOfMemoryHandler(nullptr);
    TFatalErrorHandler::SetTooManyAccessViolationHandler(nullptr);
    TFatalErrorHandler::SetTooManyInvalidPointerHandler(nullptr);
    TFatalErrorHandler::ResetCounters();
  }
  TFatalErrorHandler::TActions previous_;
};

// Takes each counter through its limits. The first 9 access violations and the first 29 invalid
// pointers are dumped, later ones are only counted, and the calls after the 1000th run the
// handler. The two counters do not affect each other.
TEST_F(FatalErrorHandlerTest, AccessViolationsAndInvalidPointersCountToTheirLimits) {
  struct Case {
    std::function<void()> raise;
    // How many errors, from the first on, leave a dump.
    size_t dumped;
    // The Recorder count that must move once the limit is passed.
    int* handler;
  };
  const std::vector<Case> cases = {
      {[] { TFatalErrorHandler::HandleException(EAccessViolation("av")); }, 9,
       &Recorder::tooManyAccessViolations},
      {[] { TFatalErrorHandler::HandleException(EInvalidPointer("ip")); }, 29,
       &Recorder::tooManyInvalidPointers},
  };
  for (const Case& c : cases) {
    // Both cases write to the same list, so it starts empty for each; the error counters are
    // separate and need no reset here.
    Recorder::dumps.clear();
    // Goes one past the dump limit: for access violations the size rises from 1 to 9 and is still
    // 9 after the 10th error.
    for (size_t i = 1; i <= c.dumped + 1; ++i) {
      c.raise();
      EXPECT_EQ(Recorder::dumps.size(), std::min(i, c.dumped)) << "error " << i;
    }
    // Continues the count exactly. With 9 dumps the loop above made 10 calls, so this one runs
    // from 11 to 1000.
    for (int i = static_cast<int>(c.dumped) + 2; i <= 1000; ++i) c.raise();
    EXPECT_EQ(*c.handler, 0) << "the 1000th calls no handler";
    c.raise();
    EXPECT_EQ(*c.handler, 1) << "the 1001st does";
    c.raise();
    EXPECT_EQ(*c.handler, 2);
    EXPECT_EQ(Recorder::dumps.size(), c.dumped);
  }
  EXPECT_EQ(TFatalErrorHandler::AccessViolationCount(), 1002);
  EXPECT_EQ(TFatalErrorHandler::InvalidPointerCount(), 1002);
}

// A failed thread creation is handled like the two memory exceptions: report, dump and handler
// call.
TEST_F(FatalErrorHandlerTest, OutOfMemoryWritesTheReportWithThreadCountsAndDumps) {
  for (const auto& raise : std::vector<std::function<void()>>{
           [] { TFatalErrorHandler::HandleException(EOutOfMemory("Out of memory")); },
           [] { TFatalErrorHandler::HandleException(EZQMemOutOfMemory("no block")); },
           [] { TFatalErrorHandler::HandleException(EThread("Thread creation error")); },
       }) {
    TDebugOutputCapture log;
    raise();
    // The first two figures come from the doubles, while the worker counts are live and have to be
    // read.
    const std::string expected = Format("Allocated: 1 (0 MB), Threads: 7 (worker threads: %d + %d pending)",
                                        {GetWorkerThreadCount(), GetPendingWorkItemCount()});
    EXPECT_NE(log.Take().find(expected), std::string::npos);
  }
  EXPECT_EQ(Recorder::dumps,
            (std::vector<std::string>{"Out of memory", "no block", "Thread creation error"}));
  EXPECT_EQ(Recorder::outOfMemory, 3);

  TFatalErrorHandler::SetOutOfMemoryHandler(nullptr);
  TDebugOutputCapture log;
  TFatalErrorHandler::HandleException(EOutOfMemory("Out of memory"));
  EXPECT_NE(log.Take().find(", Threads: 7 (worker threads: "), std::string::npos) << "also without a handler";
}

TEST_F(FatalErrorHandlerTest, OutOfMemoryReportCountsTheRunningWorkItems) {
  // Static so that the work item, which captures nothing, can read it. It is set to false again
  // because a static keeps its value if the test is repeated in the same process.
  static std::atomic<bool> release{false};
  release = false;
  // Work items of earlier tests (the global delayed-call thread's) may still
  // be finishing: count only this test's.
  while (GetWorkerThreadCount() != 0 || GetPendingWorkItemCount() != 0) std::this_thread::yield();
  // The work item spins until it is released, which holds the worker count at 1 while the report
  // is written. Waiting for that count first makes sure the item is running and no longer pending.
  ASSERT_TRUE(QueueUserWorkItem(
      [](void*) -> uint32_t {
        while (!release) std::this_thread::yield();
        return 0;
      },
      nullptr, 0));
  while (GetWorkerThreadCount() != 1) std::this_thread::yield();
  TDebugOutputCapture log;
  TFatalErrorHandler::HandleException(EOutOfMemory("Out of memory"));
  // Has to come before the last wait, which would otherwise never see the count drop to 0.
  release = true;
  const std::string text = log.Take();
  EXPECT_NE(text.find("Allocated: 1 (0 MB), Threads: 7 (worker threads: 1 + 0 pending)"), std::string::npos)
      << text;
  while (GetWorkerThreadCount() != 0) std::this_thread::yield();
}

TEST_F(FatalErrorHandlerTest, OtherClassesChangeNothing) {
  TDebugOutputCapture log;
  TFatalErrorHandler::HandleException(EZQDataException("List index out of bounds (3)"));
  TFatalErrorHandler::HandleException(std::runtime_error("plain"));
  EXPECT_TRUE(Recorder::dumps.empty());
  EXPECT_EQ(TFatalErrorHandler::AccessViolationCount(), 0);
  EXPECT_EQ(TFatalErrorHandler::InvalidPointerCount(), 0);
  EXPECT_EQ(log.Take(), "");
}

// Three loggers get the exception as an argument and three take the one being handled. Each passes
// it on once, giving 6 in both checks; that is under the limit of 9 dumps, so none is left out.
TEST_F(FatalErrorHandlerTest, EveryExceptionLoggerHandsTheExceptionOn) {
  const EAccessViolation av("av");
  LogException(av);
  LogExceptionMsg("x: ", av);
  LogExceptionFmt("%s: ", {"y"}, av);
  try {
    throw EAccessViolation("current");
  } catch (...) {
    LogCurrentException();
    LogCurrentExceptionWithLine();
    LogCurrentExceptionText();
  }
  EXPECT_EQ(TFatalErrorHandler::AccessViolationCount(), 6);
  EXPECT_EQ(Recorder::dumps.size(), 6u);
}

TEST(FatalErrorDumpTest, LoggedAccessViolationIsDumpedIntoTheFolder) {
  namespace fs = std::filesystem;
  // The process id keeps test processes that run side by side out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("fatal_dump_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  // Counts left by earlier tests could already be past the dump limit, and then no file would be
  // written.
  TFatalErrorHandler::ResetCounters();
  SetDataKeyPair(TZQCrypKey{TZQRSA(false).PublicKey(), {}});
  ExceptionDumpFolder = dir.string();
  LogException(EAccessViolation("Access violation"));
  LogException(EZQDataException("not fatal"));
  ExceptionDumpFolder.clear();
  TFatalErrorHandler::ResetCounters();
  std::vector<fs::path> files;
  // The iterator throws if the folder does not exist, so a dump that was never written fails the
  // test here.
  for (const auto& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
  // Removed before the assertion, which would leave the test early and the folder behind.
  fs::remove_all(dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].extension(), ".zqe");
}

TEST(ProcessThreadCountTest, CountsTheRunningThreads) {
  // Threads of earlier tests (pool workers) may still be ending: a count is
  // judged only when the process had the same count before and after it.
  bool judged = false;
  for (int attempt = 0; attempt < 100 && !judged; ++attempt) {
    const int32_t before = GetProcessThreadCount();
    EXPECT_GE(before, 1);
    std::atomic<bool> stop{false};
    std::atomic<bool> started{false};
    std::thread t([&] {
      started = true;
      while (!stop) std::this_thread::yield();
    });
    while (!started) std::this_thread::yield();
    // Read only after started is set, so the new thread is sure to exist, and before stop is set,
    // so it cannot have ended.
    const int32_t during = GetProcessThreadCount();
    stop = true;
    t.join();
    // Example: before is 5, during must be 6, and the count after the join must be 5 again. With
    // any other final count some other thread came or went, so the attempt is dropped.
    if (GetProcessThreadCount() != before) continue;
    EXPECT_EQ(during, before + 1);
    judged = true;
  }
  EXPECT_TRUE(judged) << "the thread count never held still";
}

}  // namespace
}  // namespace duzudora
