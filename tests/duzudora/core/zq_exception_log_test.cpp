// Exception texts and what the exception loggers write.
#include "duzudora/core/zq_exception_log.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "duzudora/platform/rtl/exception.h"
#include "tests/duzudora/core/debug_log_capture.h"

namespace duzudora {
namespace {

DUZ_DECLARE_EXCEPTION(EFoo, Exception);

TEST(ExceptionTexts, ClassNameAndMessage) {
  EXPECT_EQ(GetExceptionText(EFoo("bar")), "EFoo: bar");
  EXPECT_EQ(GetExceptionText(std::runtime_error("x")), "std::runtime_error: x");
  // Nothing is being handled yet, so the text is empty; inside the catch block the same call gives
  // "EFoo: bar".
  EXPECT_EQ(GetCurrentExceptionText(), "");

  CapturedOutput out;
  try {
    throw EFoo("bar");
  } catch (...) {
    EXPECT_EQ(GetCurrentExceptionText(), "EFoo: bar");
    LogCurrentException();
    // gtest builds the class name from the suite and test names, so renaming this test changes the
    // expected text.
    EXPECT_EQ(TextOf(out.Last()),
              "Error in {anonymous}.ExceptionTexts_ClassNameAndMessage_Test.TestBody: EFoo: bar");
    LogCurrentExceptionWithLine();
    // The line number moves with edits to the file, so the check stops before it.
    EXPECT_NE(TextOf(out.Last()).find("TestBody(ln="), std::string::npos);
    LogCurrentExceptionText();
    EXPECT_EQ(TextOf(out.Last()), "EFoo: bar");
  }
  LogExceptionMsg("Failed: ", EFoo("bar"));
  EXPECT_EQ(TextOf(out.Last()), "Failed: EFoo: bar");
  // The arguments fill the prefix only; the exception text is added after it.
  LogExceptionFmt("Step %d: ", {3}, EFoo("bar"));
  EXPECT_EQ(TextOf(out.Last()), "Step 3: EFoo: bar");
}

}  // namespace
}  // namespace duzudora
