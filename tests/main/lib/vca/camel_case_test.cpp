#include "main/lib/vca/camel_case.h"

#include <gtest/gtest.h>

namespace zqlib {
namespace {

TEST(CamelCaseToWordsTest, SplitsAfterEveryLowerCaseLetter) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"CVCASimpleMotion", "CVCASimple motion"},
      {"", ""},
      {"a", "a"},
      {"Q", "Q"},
      {"aB", "a b"},
      {"abcDef", "abc def"},
      {"ABC", "ABC"},
      {"a1b", "a 1b"},
      {"aBC", "a bC"},        // only the character right after the lower-case one
      {"a B", "a  B"},        // a blank is no lower-case letter either
      {"Bb", "Bb"},           // the first character is never touched
      {"x\xC4y", "x \xC4y"},  // bytes above ASCII are no letters here
  };
  for (const auto& c : cases) EXPECT_EQ(CamelCaseToWords(c.in), c.out) << c.in;
}

TEST(CamelCaseToWordsTest, NullTextGivesEmptyText) { EXPECT_EQ(CamelCaseToWords(nullptr), ""); }

}  // namespace
}  // namespace zqlib
