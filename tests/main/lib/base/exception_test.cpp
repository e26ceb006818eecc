/*
 * Checks the text that the exception classes build. Fresh and formatted objects are compared
 * through what() first, then the Construct functions are exercised with a real throw and a catch
 * by the standard base class. The last two tests cover the class that turns errno into a message,
 * once through whole texts and once by walking its name table.
 */
#include "main/lib/base/exception.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace zqlib {
namespace {

TEST(CException, FreshExceptionHasEmptyText) {
  CException e;
  EXPECT_STREQ(e.what(), "");
}

TEST(CException, FormatsWithAndWithoutLocation) {
  CException located;
  located.FormatWithLocation("Invalid range", "GetDx", "main/lib/base/pixel_format.cpp", 507);
  EXPECT_STREQ(located.what(), "Exception [main/lib/base/pixel_format.cpp:507] - Invalid range");

  CException plain;
  plain.Format("Unknown token: Foo");
  EXPECT_STREQ(plain.what(), "Exception - Unknown token: Foo");
}

TEST(CException, LongTextIsCutTo511WithLocationFirst) {
  const std::string text(600, 'x');
  CException e;
  // The prefix up to the text takes 45 characters, so the full message would need 645. Cut to 511,
  // it keeps the whole location and 466 of the x characters.
  e.FormatWithLocation(text, "Op", "main/lib/base/some_unit.cpp", 12);
  const std::string message = e.what();
  EXPECT_EQ(message.size(), 511u);
  EXPECT_EQ(message.rfind("Exception [main/lib/base/some_unit.cpp:12] - xxx", 0), 0u);
}

TEST(CException, ThrowPathIsCaughtAsStdExceptionWithSameText) {
  try {
    throw ConstructException("Not registered component!", "Get", "main/x.h", 3);
  } catch (const std::exception& e) {
    EXPECT_NE(dynamic_cast<const CException*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "Exception [main/x.h:3] - Not registered component!");
  }
  try {
    throw ConstructSynchronException("Mutex error", "Lock", "main/y.cpp", 8);
  } catch (const std::exception& e) {
    EXPECT_NE(dynamic_cast<const CSynchronException*>(&e), nullptr);
    EXPECT_STREQ(e.what(), "Exception [main/y.cpp:8] - Mutex error");
  }
}

TEST(CStdLibErrException, NamesTheCurrentErrno) {
  struct Case {
    int error;
    const char* text;
  };
  const Case cases[] = {
      {98, "std lib error: 98 [EADDRINUSE: CAddress already in use]"},
      {58, "std lib error: 58 [Unknown error no]"},
      {41, "std lib error: 41 [Unknown error no]"},
      {0, "std lib error: 0 [Unknown error no]"},
      {132, "std lib error: 132 [Unknown error no]"},
      {1, "std lib error: 1 [EPERM: Operation not permitted]"},
      {11, "std lib error: 11 [EAGAIN: Try again]"},
      {38, "std lib error: 38 [ENOSYS: Function not implemented]"},
      {116, "std lib error: 116 [ESTALE: Stale NFS file handle]"},
      {131, "std lib error: 131 [ENOTRECOVERABLE: State not recoverable]"},
  };
  for (const Case& c : cases) {
    // The constructor takes no argument and reads errno itself, so errno has to be set directly
    // before it.
    errno = c.error;
    CStdLibErrException e;
    EXPECT_STREQ(e.what(), c.text) << c.error;
  }
}

TEST(CStdLibErrException, TableCovers1To131Without41And58) {
  int named = 0;
  // The walk runs past both ends of the table, so a name given to -1, 0 or 132 would raise the
  // count. 131 numbers less the two gaps give 129.
  for (int error = -1; error <= 140; ++error) {
    if (std::strcmp(CStdLibErrException::ErrorName(error), "Unknown error no") != 0) ++named;
  }
  EXPECT_EQ(named, 129);
}

}  // namespace
}  // namespace zqlib
