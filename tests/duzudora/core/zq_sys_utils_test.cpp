/*
 * Checks the small conversion helpers with tables of inputs and expected results: GUID search,
 * enum and set names, number parsing, text comparison, line counting and locale facts. Most
 * helpers are called directly with literal arguments. The locale tests fill a TLocaleFacts
 * themselves and pass it to ComputeSystemFacts, so their results do not depend on the settings of
 * the machine. Many rows sit on a boundary, such as the last value that fits and the first that
 * does not.
 */
#include "duzudora/core/zq_sys_utils.h"

#include <gtest/gtest.h>

#include <climits>

namespace duzudora {
namespace {

// The names registered below are found by position, so they have to stand in the order of the
// values.
enum class TFiveColours : uint8_t { fcRed, fcGreen, fcBlue, fcCyan, fcBlack };
DUZ_ENUM_TYPE_INFO(TFiveColours, "fcRed", "fcGreen", "fcBlue", "fcCyan", "fcBlack")

enum class TWideKind : int16_t { wkA, wkB };
DUZ_ENUM_TYPE_INFO(TWideKind, "wkA", "wkB")

TEST(GuidHelpers, EmptyAndFilledArrays) {
  const TGUID a{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
  TGUID b = a;
  b.D4[7] = 12;  // differs only in the last byte
  EXPECT_EQ(IndexOfGUID({}, a), -1);
  EXPECT_FALSE(GUIDInArray({}, a));
  const TGUID arr[] = {b, a, a};
  // Elements 1 and 2 both equal a, and the first match is returned. Element 0 differs in its last
  // byte, so the whole GUID has to be compared.
  EXPECT_EQ(IndexOfGUID(arr, a), 1);
  EXPECT_TRUE(GUIDInArray(arr, b));
  EXPECT_TRUE(IsEmptyGUID(TGUID{}));
  EXPECT_FALSE(IsEmptyGUID(b));

  std::vector<std::string> names;
  EXPECT_EQ(AddToStringArray(names, "x"), 0);
  EXPECT_EQ(AddToStringArray(names, "y"), 1);
}

TEST(EnumNames, SetsAndValues) {
  const auto* info = TypeInfo<TFiveColours>();
  EXPECT_EQ(info->OrdType, TOrdType::otUByte);
  EXPECT_EQ(info->MaxValue, 4);
  EXPECT_TRUE(SetToStringArray(info, std::vector<uint8_t>{0}).empty());
  // Bit n stands for the value n: 0b101 has bits 0 and 2 set, which gives fcRed and fcBlue.
  EXPECT_EQ(SetToStringArray(info, std::vector<uint8_t>{0b101}),
            (std::vector<std::string>{"fcRed", "fcBlue"}));
  EXPECT_TRUE(SetToStringArray(info, {}).empty()) << "no bytes, no members";

  struct Row {
    int32_t value;
    const char* name;
  } rows[] = {{0, "fcRed"}, {4, "fcBlack"}, {5, ""}, {-1, ""}};
  // A value beyond either end of the enum, such as 5 or -1, gives an empty name instead of an
  // error.
  for (const auto& r : rows) EXPECT_EQ(GetEnumNameOrEmpty(info, r.value), r.name) << r.value;
  EXPECT_EQ(GetEnumNameOrEmpty(TFiveColours::fcCyan), "fcCyan");

  // 256 is 0x100, whose low byte is 0; 0x102 below leaves 2, hence fcBlue.
  EXPECT_EQ(EnumValueToAnsiStr(info, 256), "fcRed") << "only the low byte counts";
  EXPECT_EQ(EnumValueToAnsiStr(info, 0x102), "fcBlue");
  const int16_t wide = -1;
  // The type info says the value has two signed bytes, so the stored 0xFFFF is read as -1 and not
  // as 65535.
  EXPECT_EQ(GetOrdinalValue(TypeInfo<TWideKind>(), &wide), -1) << "sign-extended";
  EXPECT_FALSE(IsValidEnumValueAt(TypeInfo<TWideKind>(), &wide));
  const uint8_t blue = 2;
  EXPECT_EQ(EnumToAnsiStr(info, &blue), "fcBlue");
}

TEST(AnsiConversions, TextToInteger) {
  struct Row {
    const char* text;
    int32_t expected;
  } rows[] = {
      {"12x", 7},        {"", 7},
      {"-", 7},          {"$", 7},
      {"12", 12},        {"+12", 12},
      {"-12", -12},      {"  42", 42},
      {"42 ", 7},        {"$1F", 31},
      {"0x1f", 31},      {"x10", 16},
      {"-$10", -16},     {"$FFFFFFFF", -1},
      {"$100000000", 7}, {"2147483647", INT_MAX},
      {"2147483648", 7}, {"-2147483648", INT_MIN},
  };
  // No row holds the number 7, so a 7 always means the default was taken. Leading blanks are
  // accepted, trailing ones are not. Hex may use all 32 bits, so $FFFFFFFF wraps to -1, while a
  // ninth digit overflows into the default.
  for (const auto& r : rows) EXPECT_EQ(AnsiStrToIntDef(r.text, 7), r.expected) << '"' << r.text << '"';

  EXPECT_EQ(AnsiStrToInt64Def("$FFFFFFFFFFFF", 0), 281474976710655LL);
  EXPECT_EQ(AnsiStrToInt64Def("-9223372036854775808", 0), LLONG_MIN);
  EXPECT_EQ(AnsiStrToInt64Def("9223372036854775808", 5), 5);
  EXPECT_EQ(IntToAnsiStr(-17), "-17");
}

TEST(SameText, FoldsOnlyAsciiLetters) {
  struct Row {
    const char* a;
    const char* b;
    bool same;
  } rows[] = {{"Car", "cAR", true}, {"", "", true},    {"car", "cars", false},
              {"[", "{", false},    {"@", "`", false}, {"\xC3\xA9", "\xC3\x89", false}};  // é and É differ
  // The pairs "[" and "{" or "@" and "`" differ by 0x20, just as upper and lower case do, so
  // folding by that bit alone would wrongly match them.
  for (const auto& r : rows) EXPECT_EQ(SameText(r.a, r.b), r.same) << r.a << " " << r.b;
}

TEST(LineCount, CrLfSeparatedLines) {
  struct Row {
    const char* text;
    int32_t lines;
  } rows[] = {{"", 1}, {"a", 1}, {"a\r\n", 1}, {"a\r\nb", 2}, {"a\nb\r", 1}, {"\r\n\r\n", 2}};
  // Only CR LF together separates lines, and one at the very end opens no further line. Empty text
  // still counts as one.
  for (const auto& r : rows) EXPECT_EQ(GetLineCount(r.text), r.lines) << r.text;
}

TEST(SystemFacts, DateTextsFromInjectedFormats) {
  struct Row {
    const char* format;
    const char* separator;
    int32_t order;
    const char* slash;
    const char* dayMonth;
  } rows[] = {
      {"yyyy-MM-dd", "-", 2, "yy\"/\"mm\"/\"dd", "mm\"-\"dd"},
      {"d.M.yyyy", ".", 1, "dd\"/\"mm\"/\"yy", "dd\".\"mm\".\""},
      {"M/d/yyyy", "/", 0, "mm\"/\"dd\"/\"yy", "mm\"/\"dd"},
      {"'x'", "", 0, "mm\"/\"dd\"/\"yy", "mm\"/\"dd"},  // no letter; separator kept
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.format);
    TLocaleFacts locale;
    locale.ShortDateFormat = r.format;
    locale.DateSeparator = r.separator;
    // The first letter of the format decides the order: M gives 0, d gives 1, y gives 2. The
    // second argument is the separator that stays when the locale has none, as in the last row.
    const TZQSystemFacts f = ComputeSystemFacts(locale, "/");
    EXPECT_EQ(f.DateOrder, r.order);
    EXPECT_EQ(f.SlashDateFormat, r.slash);
    EXPECT_EQ(f.DayMonthFormat, r.dayMonth);
    EXPECT_FALSE(f.ImperialUnits);
  }
}

TEST(SystemFacts, ImperialUnitsFromUsMeasurement) {
  TLocaleFacts locale;
  locale.MeasureSystem = '1';
  const TZQSystemFacts us = ComputeSystemFacts(locale);
  EXPECT_TRUE(us.ImperialUnits);
  EXPECT_EQ(us.DistanceUnit, "yd");
  EXPECT_EQ(us.LongDistanceUnit, "km");
  EXPECT_EQ(us.SpeedUnit, "mph");
  EXPECT_DOUBLE_EQ(us.DistanceFactor, 0.9144);
  EXPECT_DOUBLE_EQ(us.LongDistanceFactor, 1.609344);
  // Locale facts left at their defaults count as metric.
  const TZQSystemFacts metric = ComputeSystemFacts(TLocaleFacts{});
  EXPECT_EQ(metric.SpeedUnit, "km/h");
  EXPECT_DOUBLE_EQ(metric.DistanceFactor, 1.0);
}

TEST(SystemFacts, StrftimeFormatsBecomePatternLetters) {
  EXPECT_EQ(StrftimeToDateFormat("%m/%d/%y"), "MM/dd/yy");
  EXPECT_EQ(StrftimeToDateFormat("%d.%m.%Y"), "dd.MM.yyyy");
  EXPECT_EQ(StrftimeToDateFormat("%F"), "yyyy-MM-dd");
  // The "-" flag drops the padding and so gives a single d; a lone percent sign at the end adds
  // nothing.
  EXPECT_EQ(StrftimeToDateFormat("%-d/%"), "d/");
}

}  // namespace
}  // namespace duzudora
