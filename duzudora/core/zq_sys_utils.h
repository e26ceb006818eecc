#pragma once
// Small routines the program's units share: GUID and string-array helpers,
// enumeration and set names, 8-bit text conversions, line counting, the
// performance counter and facts about the running system worked out once.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/rtl/rtl_errors.h"  // EStreamError, EFileStreamError, EFCreateError
#include "duzudora/platform/win/win_locale.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

bool GUIDInArray(std::span<const TGUID> aGUIDs, const TGUID& aGUID);
int32_t IndexOfGUID(std::span<const TGUID> aGUIDs, const TGUID& aGUID);
bool IsEmptyGUID(const TGUID& aGUID);

// Appends aText; returns its index.
int32_t AddToStringArray(std::vector<std::string>& aArray, const std::string& aText);

// The names of the members of a set, in ascending ordinal order. The set's
// bytes hold bit (o mod 8) of byte (o div 8) for ordinal o; bytes beyond the
// span count as empty.
std::vector<std::string> SetToStringArray(const TEnumTypeInfo* aTypeInfo, std::span<const uint8_t> aSet);

// Reads an enumeration value from memory with the enumeration's storage size.
// aValue must point at least at that many bytes.
int32_t GetOrdinalValue(const TEnumTypeInfo* aTypeInfo, const void* aValue);
bool IsValidEnumValue(const TEnumTypeInfo* aTypeInfo, int32_t aValue);
bool IsValidEnumValueAt(const TEnumTypeInfo* aTypeInfo, const void* aValue);
// The enumerator's name, or the empty text for a value out of range.
std::string GetEnumNameOrEmpty(const TEnumTypeInfo* aTypeInfo, int32_t aValue);
std::string EnumToAnsiStr(const TEnumTypeInfo* aTypeInfo, const void* aValue);
// Only the low bytes of aValue that the enumeration stores count.
std::string EnumValueToAnsiStr(const TEnumTypeInfo* aTypeInfo, int32_t aValue);

template <typename E>
std::string GetEnumNameOrEmpty(E aValue) {
  return GetEnumNameOrEmpty(TypeInfo<E>(), static_cast<int32_t>(aValue));
}

int32_t InterlockedExchangeInteger(int32_t& aTarget, int32_t aValue);

// ANSI texts are UTF-8 here, so these are byte copies of the decimal forms.
std::string IntToAnsiStr(int32_t aValue);
// Optional leading blanks and sign, then decimal digits or hexadecimal ones
// after "$", "x" or "0x"; aDefault for anything else or out of range.
// Hexadecimal takes the full unsigned width ("$FFFFFFFF" is -1).
int32_t AnsiStrToIntDef(const std::string& aText, int32_t aDefault);
int64_t AnsiStrToInt64Def(const std::string& aText, int64_t aDefault);

// UTF-8 and UTF-16 forms of a text; malformed units become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view aText);
std::string Utf16ToUtf8(std::u16string_view aText);
// An 8-bit string holding UTF-8 as text; malformed units become U+FFFD.
std::string Utf8ToString(std::string_view aText);

// Equal but for the case of the ASCII letters a-z; no other folding.
bool SameText(std::string_view aA, std::string_view aB);

// Lines separated by CR LF; a text that does not end with CR LF has one more.
int32_t GetLineCount(const std::string& aText);

int64_t GetPerformanceCounter();
int64_t GetPerformanceFrequency();
bool IsDebuggerAttached();

// Writes aCount bytes as the whole new content of the file, through to the
// disk. EFCreateError when the file cannot be created, EFileStreamError when
// the write fails or writes less than asked.
void WriteFileThrough(const std::string& aFileName, const void* aBuffer, int32_t aCount);
// The write WriteFileThrough uses (nullptr: write(2)); returns the previous
// one. Lets tests produce short writes.
using TFileWriteFunc = long (*)(int aFd, const void* aBuffer, unsigned long aCount);
TFileWriteFunc SetWriteFileThroughWriter(TFileWriteFunc aWriter);

// There is no Windows version to ask: the program behaves as on a Windows 7
// (or later) workstation.
inline constexpr bool WindowsVistaOrLater = true;
inline constexpr bool Windows7OrLater = true;
inline constexpr bool WindowsServer = false;

// Facts about the user's locale, worked out once at start-up.
struct TZQSystemFacts {
  std::string DateSeparator;
  std::array<std::string, 7> ShortDayNames;
  std::array<std::string, 7> LongDayNames;
  int32_t DateOrder = 0;  // 0 month-day-year, 1 day-month-year, 2 year-month-day
  std::string SlashDateFormat;
  std::string DayMonthFormat;
  bool ImperialUnits = false;
  std::string DistanceUnit = "m";
  std::string LongDistanceUnit = "km";
  std::string SpeedUnit = "km/h";
  double DistanceFactor = 1.0;
  double LongDistanceFactor = 1.0;
};

// The facts from a locale's record. aCurrentSeparator stays when the locale
// gives no date separator.
TZQSystemFacts ComputeSystemFacts(const TLocaleFacts& aLocale, const std::string& aCurrentSeparator = "/");
// The process-wide facts, read from the user's locale on first use.
const TZQSystemFacts& SystemFacts();

}  // namespace duzudora
