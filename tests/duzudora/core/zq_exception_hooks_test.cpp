/*
 * Drives the two exception hooks with callbacks that throw in turn, and checks that nothing
 * escapes to the caller. An exception goes in through the free functions; the callback rethrows it
 * to copy its text into g_seen, then throws EHookFailure, whose text must turn up in the captured
 * debug output. The hooks are globals shared by the whole process, so TearDown clears them after
 * each test.
 */
#include "duzudora/core/zq_exception_hooks.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "duzudora/core/zq_debug_log.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

DUZ_DECLARE_EXCEPTION(EHookFailure, Exception);

// Text left by the last hook call. SetUp empties it, so an empty string afterwards means no hook
// ran.
std::string g_seen;

void ThrowingUnhandledHook(const std::exception_ptr& E) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    g_seen = e.what();
  }
  throw EHookFailure("hook broke");
}

void ThrowingReportHook(const std::exception_ptr& E, const std::string& Category, uint32_t ACode) {
  try {
    std::rethrow_exception(E);
  } catch (const std::exception& e) {
    // Joins the three arguments so that one comparison covers them: "second", "Cat" and 7 give
    // "second|Cat|7".
    g_seen = std::string(e.what()) + "|" + Category + "|" + std::to_string(ACode);
  }
  throw EHookFailure("report broke");
}

class ExceptionHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    DebugOptions.SendOutputDebugString = true;
    g_seen.clear();
  }
  void TearDown() override {
    UnhandledExceptionHook.store(nullptr);
    ExceptionReportHook.store(nullptr);
  }
  TDebugOutputCapture out_;
};

TEST_F(ExceptionHooks, WithoutHooksNothingHappens) {
  const auto e = std::make_exception_ptr(std::runtime_error("x"));
  HandleExceptionByHook(e);
  ReportExceptionByHook(e, "Watchdog", 65549);
  try {
    throw std::runtime_error("current");
  } catch (...) {
    // An exception is being handled here, so only the lack of a hook keeps this call quiet.
    HandleCurrentExceptionByHook();
  }
  EXPECT_EQ(out_.Take(), "");
}

TEST_F(ExceptionHooks, HookExceptionsAreLoggedAndStopped) {
  UnhandledExceptionHook.store(&ThrowingUnhandledHook);
  ExceptionReportHook.store(&ThrowingReportHook);

  EXPECT_NO_THROW(HandleExceptionByHook(std::make_exception_ptr(std::runtime_error("first"))));
  EXPECT_EQ(g_seen, "first");
  EXPECT_NE(out_.Take().find("EHookFailure: hook broke"), std::string::npos);

  EXPECT_NO_THROW(ReportExceptionByHook(std::make_exception_ptr(std::runtime_error("second")), "Cat", 7));
  EXPECT_EQ(g_seen, "second|Cat|7");
  EXPECT_NE(out_.Take().find("EHookFailure: report broke"), std::string::npos);
}

TEST_F(ExceptionHooks, CurrentExceptionReachesTheHookOnlyWhileHandled) {
  UnhandledExceptionHook.store(&ThrowingUnhandledHook);
  HandleCurrentExceptionByHook();  // nothing being handled
  EXPECT_EQ(g_seen, "");
  try {
    throw std::runtime_error("handled");
  } catch (...) {
    EXPECT_NO_THROW(HandleCurrentExceptionByHook());
  }
  EXPECT_EQ(g_seen, "handled");
}

}  // namespace
}  // namespace duzudora
