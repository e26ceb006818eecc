// Caller names: the lines that name their caller, signatures and short names.
#include "duzudora/core/zq_caller_names.h"

#include <gtest/gtest.h>

#include <string>

#include "duzudora/core/zq_debug_log.h"
#include "tests/duzudora/core/debug_log_capture.h"

namespace duzudora {
namespace {

// The logged name is that of the procedure making the call, so this function's own name and its
// unnamed namespace appear in the expected text. Renaming it changes the result.
void NamedCaller() { LogCallerMessageFmt("value %d", {5}); }
void ArgsCaller() { LogCallerArgs({"a", "b"}); }

TEST(CallerNames, LinesNameTheCallingProcedure) {
  CapturedOutput out;
  NamedCaller();
  EXPECT_EQ(TextOf(out.Last()), "{anonymous}.NamedCaller: value 5");
  ArgsCaller();
  EXPECT_EQ(TextOf(out.Last()), "{anonymous}.ArgsCaller(a, b)");

  // Without stack information the names fall back to a fixed text and the stack is empty; nothing
  // raises.
  SetCallStackInfoAvailable(false);
  NamedCaller();
  EXPECT_EQ(TextOf(out.Last()), "Unknown proc location: value 5");
  EXPECT_EQ(CallerProcLocation(), "Unknown proc location");
  EXPECT_EQ(GetCallerProcName(0), "Unknown proc location");
  EXPECT_TRUE(GetCallStack(0).empty());
  // The switch outlives this test, so it must go back on: the last check of the next test needs a
  // real caller name.
  SetCallStackInfoAvailable(true);
  EXPECT_FALSE(GetCallStack(0).empty());
}

// Return type, parameters, the template note and the duzudora prefix are dropped, and :: becomes a
// dot. Another namespace such as zqlib stays, and text that is no signature comes back unchanged.
TEST(CallerNames, SignaturesAndShortNames) {
  struct Row {
    const char* signature;
    const char* name;
  } rows[] = {
      {"void duzudora::TFoo::Bar(int)", "TFoo.Bar"},
      {"static std::string duzudora::TFoo::Make(const std::string&, int)", "TFoo.Make"},
      {"int main()", "main"},
      {"void duzudora::TList<T>::Add(const T&) [with T = int]", "TList<T>.Add"},
      {"std::vector<int> zqlib::Func(std::pair<int, int>)", "zqlib.Func"},
      {"garbage(", "garbage("},
  };
  for (const auto& r : rows) EXPECT_EQ(ProcNameFromSignature(r.signature), r.name) << r.signature;
  EXPECT_EQ(ExtractShortProcName("Unit.TClass.Method"), "Method");
  EXPECT_EQ(ExtractShortProcName("Method"), "Method");
  EXPECT_EQ(CallerProcLocation().substr(0, 6), "{anony");
}

}  // namespace
}  // namespace duzudora
