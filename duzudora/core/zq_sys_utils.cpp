/*
 * Shared helpers, most of them stateless: lookups over GUIDs and enumeration metadata, text
 * conversions between integers, UTF-8 and UTF-16, a synchronous file write and the derivation of
 * locale facts. The enumeration functions build on one another: raw memory is first widened to an
 * ordinal, the ordinal is checked against the type's range, and only then is the name table
 * indexed. Both integer parsers share one routine that differs by bit width. Process-wide state is
 * limited to the replaceable write function and the locale facts, which are computed once and then
 * kept.
 */
#include "duzudora/core/zq_sys_utils.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include "duzudora/core/format.h"
#include "duzudora/platform/win/win_thread.h"

#include "duzudora/platform/win/win_debug.h"
#include "duzudora/platform/win/win_time.h"

namespace duzudora {

bool GUIDInArray(std::span<const TGUID> aGUIDs, const TGUID& aGUID) {
  return IndexOfGUID(aGUIDs, aGUID) >= 0;
}

// Linear search; with duplicates the lowest index wins, and -1 means absent, which is what
// GUIDInArray tests for.
int32_t IndexOfGUID(std::span<const TGUID> aGUIDs, const TGUID& aGUID) {
  for (size_t i = 0; i < aGUIDs.size(); ++i) {
    if (aGUIDs[i] == aGUID) return static_cast<int32_t>(i);
  }
  return -1;
}

bool IsEmptyGUID(const TGUID& aGUID) { return aGUID == TGUID{}; }

int32_t AddToStringArray(std::vector<std::string>& aArray, const std::string& aText) {
  aArray.push_back(aText);
  return static_cast<int32_t>(aArray.size() - 1);
}

std::vector<std::string> SetToStringArray(const TEnumTypeInfo* aTypeInfo, std::span<const uint8_t> aSet) {
  std::vector<std::string> result;
  // Walks ordinals rather than set bits, so stray bits outside MinValue..MaxValue never reach the
  // name table.
  for (int32_t o = aTypeInfo->MinValue; o <= aTypeInfo->MaxValue; ++o) {
    if (o < 0) continue;  // sets hold no negative ordinals
    const size_t byte = static_cast<size_t>(o) / 8;
    // Ordinals ascend, so once one lies past the span all later ones do too.
    if (byte >= aSet.size()) break;
    // Ordinal 10, for example, is bit 2 (mask 0x04) of byte 1. The bit position uses the ordinal
    // itself, while the name index is counted from MinValue.
    if (aSet[byte] & (1u << (o % 8)))
      result.emplace_back(aTypeInfo->Names[static_cast<size_t>(o - aTypeInfo->MinValue)]);
  }
  return result;
}

// Copies with memcpy, so aValue needs no particular alignment. Signed storage types are
// sign-extended and the shorter unsigned ones zero-extended: the byte 0xFF gives -1 for otSByte
// and 255 for otUByte.
int32_t GetOrdinalValue(const TEnumTypeInfo* aTypeInfo, const void* aValue) {
  switch (aTypeInfo->OrdType) {
    case TOrdType::otSByte: {
      int8_t v;
      std::memcpy(&v, aValue, 1);
      return v;
    }
    case TOrdType::otSWord: {
      int16_t v;
      std::memcpy(&v, aValue, 2);
      return v;
    }
    case TOrdType::otUWord: {
      uint16_t v;
      std::memcpy(&v, aValue, 2);
      return v;
    }
    case TOrdType::otSLong:
    case TOrdType::otULong: {
      // Both 32-bit kinds share this path, so an unsigned value above 0x7FFFFFFF comes back
      // negative.
      int32_t v;
      std::memcpy(&v, aValue, 4);
      return v;
    }
    case TOrdType::otUByte:
    default: {
      uint8_t v;
      std::memcpy(&v, aValue, 1);
      return v;
    }
  }
}

bool IsValidEnumValue(const TEnumTypeInfo* aTypeInfo, int32_t aValue) {
  return aTypeInfo->MinValue <= aValue && aValue <= aTypeInfo->MaxValue;
}

bool IsValidEnumValueAt(const TEnumTypeInfo* aTypeInfo, const void* aValue) {
  return IsValidEnumValue(aTypeInfo, GetOrdinalValue(aTypeInfo, aValue));
}

std::string GetEnumNameOrEmpty(const TEnumTypeInfo* aTypeInfo, int32_t aValue) {
  // This check guards the table access below: an ordinal outside the range would index past Names.
  if (!IsValidEnumValue(aTypeInfo, aValue)) return {};
  return std::string(aTypeInfo->Names[static_cast<size_t>(aValue - aTypeInfo->MinValue)]);
}

std::string EnumToAnsiStr(const TEnumTypeInfo* aTypeInfo, const void* aValue) {
  return GetEnumNameOrEmpty(aTypeInfo, GetOrdinalValue(aTypeInfo, aValue));
}

std::string EnumValueToAnsiStr(const TEnumTypeInfo* aTypeInfo, int32_t aValue) {
  // Read back from a 32-bit slot with the enumeration's size (little endian).
  return EnumToAnsiStr(aTypeInfo, &aValue);
}

// Returns the value held before the exchange. While other threads may touch aTarget, they must
// also access it atomically.
int32_t InterlockedExchangeInteger(int32_t& aTarget, int32_t aValue) {
  return std::atomic_ref<int32_t>(aTarget).exchange(aValue);
}

std::string IntToAnsiStr(int32_t aValue) { return std::to_string(aValue); }

namespace {

// The class library's text-to-integer conversion over `bits` (32 or 64).
bool ParseInteger(const std::string& s, unsigned bits, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && (s[i] == '$' || s[i] == 'x' || s[i] == 'X')) {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Rejects text that ends before any digit: empty, only blanks, a lone sign or a bare prefix such
  // as "$".
  if (i >= s.size()) return false;

  const uint64_t unsignedMax = bits == 64 ? ~uint64_t{0} : 0xFFFFFFFFull;
  uint64_t value = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (hex && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (hex && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    if (hex) {
      // The top four bits must still be clear before the shift, or the new digit would push them
      // out of the width.
      if (value > (unsignedMax >> 4)) return false;
      value = (value << 4) | digit;
    } else {
      // Decimal stays within the signed range; the lowest value needs one more.
      const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
      // Tests before multiplying, so value never exceeds limit. In 32 bits with value 214748364
      // and next digit 8, the positive bound is (2147483647 - 8) / 10 = 214748363 and the text is
      // refused; with a minus sign the limit is 2147483648, the bound is 214748364 and it is
      // accepted.
      if (value > (limit - digit) / 10) return false;
      value = value * 10 + digit;
    }
  }
  if (bits == 32) {
    const int32_t v32 = static_cast<int32_t>(static_cast<uint32_t>(value));
    // Negates in unsigned arithmetic because negating the lowest signed value would overflow.
    // "-2147483648" stays at that value, and "-$FFFFFFFF" gives 1.
    out = negative ? static_cast<int32_t>(0u - static_cast<uint32_t>(v32)) : v32;
  } else {
    out = static_cast<int64_t>(negative ? 0 - value : value);
  }
  return true;
}

}  // namespace

int32_t AnsiStrToIntDef(const std::string& aText, int32_t aDefault) {
  // Left unset when parsing fails, so it may be read only after ParseInteger has returned true.
  int64_t v;
  return ParseInteger(aText, 32, v) ? static_cast<int32_t>(v) : aDefault;
}

int64_t AnsiStrToInt64Def(const std::string& aText, int64_t aDefault) {
  int64_t v;
  return ParseInteger(aText, 64, v) ? v : aDefault;
}

std::u16string Utf8ToUtf16(std::string_view s) {
  std::u16string out;
  // Enough for any input: no sequence yields more UTF-16 units than it has bytes.
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    // The defaults describe a malformed byte: emit U+FFFD and advance by one. A branch below
    // replaces both only after its sequence has proved valid, so decoding resumes at the very next
    // byte after an error.
    uint32_t cp = 0xFFFD;
    size_t len = 1;
    auto cont = [&](size_t k) {
      return i + k < s.size() && (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    };
    auto at = [&](size_t k) { return static_cast<uint32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
    if (b0 < 0x80) {
      cp = b0;
    } else if (b0 >= 0xC2 && b0 < 0xE0 && cont(1)) {
      cp = ((b0 & 0x1Fu) << 6) | at(1);
      len = 2;
    } else if (b0 >= 0xE0 && b0 < 0xF0 && cont(1) && cont(2)) {
      const uint32_t v = ((b0 & 0x0Fu) << 12) | (at(1) << 6) | at(2);
      // Refuses overlong forms and encoded surrogates. The bytes ED A0 80 would give 0xD800, so
      // len stays 1 and each of the three bytes becomes its own U+FFFD.
      if (v >= 0x800 && (v < 0xD800 || v > 0xDFFF)) {
        cp = v;
        len = 3;
      }
    } else if (b0 >= 0xF0 && b0 < 0xF5 && cont(1) && cont(2) && cont(3)) {
      const uint32_t v = ((b0 & 0x07u) << 18) | (at(1) << 12) | (at(2) << 6) | at(3);
      // Excludes overlong four-byte forms and values beyond the last Unicode code point.
      if (v >= 0x10000 && v <= 0x10FFFF) {
        cp = v;
        len = 4;
      }
    }
    if (cp >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper ten bits, 0x3D, give 0xD83D and the
      // lower ten, 0x200, give 0xDE00.
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
    i += len;
  }
  return out;
}

std::string Utf8ToString(std::string_view aText) { return Utf16ToUtf8(Utf8ToUtf16(aText)); }

bool SameText(std::string_view aA, std::string_view aB) {
  const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  // The sizes must be compared first, since this form of std::equal reads as many characters from
  // aB as aA has.
  return aA.size() == aB.size() &&
         std::equal(aA.begin(), aA.end(), aB.begin(), [&](char x, char y) { return upper(x) == upper(y); });
}

std::string Utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    uint32_t cp = s[i];
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      // The reverse of the split in Utf8ToUtf16: 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 =
      // 0x1F600. The extra increment then skips the low surrogate; an unpaired surrogate falls to
      // the next branch.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00u);
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

int32_t GetLineCount(const std::string& aText) {
  int32_t count = 0;
  for (size_t p = aText.find("\r\n"); p != std::string::npos; p = aText.find("\r\n", p + 2)) ++count;
  // A final CR LF closes the last line instead of opening another: "a", CR LF, "b" counts 2 with
  // or without a trailing CR LF. Empty text counts as 1.
  const bool endsWithBreak = aText.size() >= 2 && aText.compare(aText.size() - 2, 2, "\r\n") == 0;
  return endsWithBreak ? count : count + 1;
}

// Raw ticks; divide a difference of two readings by GetPerformanceFrequency to get seconds.
int64_t GetPerformanceCounter() {
  int64_t c = 0;
  QueryPerformanceCounter(&c);
  return c;
}

int64_t GetPerformanceFrequency() {
  int64_t f = 0;
  QueryPerformanceFrequency(&f);
  return f;
}

bool IsDebuggerAttached() { return IsDebuggerPresent(); }

namespace {
long PosixWrite(int fd, const void* buffer, unsigned long count) { return ::write(fd, buffer, count); }
// Atomic because the writer can be swapped while another thread is inside WriteFileThrough.
std::atomic<TFileWriteFunc> g_writer{&PosixWrite};
}  // namespace

TFileWriteFunc SetWriteFileThroughWriter(TFileWriteFunc aWriter) {
  return g_writer.exchange(aWriter ? aWriter : &PosixWrite);
}

void WriteFileThrough(const std::string& aFileName, const void* aBuffer, int32_t aCount) {
  // O_TRUNC drops the old content before anything is written, so a later failure leaves the file
  // empty or partial. O_DSYNC makes each write return only once the data has been passed to the
  // storage device.
  const int fd = ::open(aFileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_DSYNC, 0644);
  if (fd < 0)
    throw EFCreateError(
        Format("Creating file %s failed. Error code: %d", {aFileName, Win32ErrorFromErrno(errno)}));
  long written = 0;
  int err = 0;
  // A negative count would turn into a huge unsigned one, so it is reported as a failed write
  // without calling the writer. A count of zero also skips the writer but succeeds, leaving an
  // empty file.
  if (aCount < 0) {
    written = -1;
    err = EINVAL;
  } else if (aCount > 0) {
    // Repeats only a call interrupted before it wrote anything. A short write is not continued; it
    // ends in the last exception below.
    do {
      written = g_writer.load()(fd, aBuffer, static_cast<unsigned long>(aCount));
    } while (written < 0 && errno == EINTR);
    // Saved before close, which may overwrite errno. It is meaningful only when written is
    // negative.
    err = errno;
  }
  ::close(fd);
  if (written < 0)
    throw EFileStreamError(
        Format("Writing file %s failed. Error code: %d", {aFileName, Win32ErrorFromErrno(err)}));
  if (written < aCount)
    throw EFileStreamError(
        Format("Writing file %s failed. Actual written bytes count is less then the requested one: %d < %d",
               {aFileName, static_cast<int64_t>(written), aCount}));
}

TZQSystemFacts ComputeSystemFacts(const TLocaleFacts& aLocale, const std::string& aCurrentSeparator) {
  TZQSystemFacts f;
  f.DateSeparator = aLocale.DateSeparator.empty() ? aCurrentSeparator : aLocale.DateSeparator;
  f.ShortDayNames = aLocale.ShortDayNames;
  f.LongDayNames = aLocale.LongDayNames;

  // The first letter among D, E, Y and M decides, in either case: "dd.MM.yyyy" gives 1 and
  // "yyyy-MM-dd" gives 2. A format with none of them keeps month first.
  f.DateOrder = 0;
  for (char c : aLocale.ShortDateFormat) {
    const char u = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
    if (u == 'D') {
      f.DateOrder = 1;
      break;
    }
    if (u == 'E' || u == 'Y') {
      f.DateOrder = 2;
      break;
    }
    if (u == 'M') {
      f.DateOrder = 0;
      break;
    }
  }

  // Indexed by DateOrder, so the entries must stay in the order of its values 0, 1 and 2.
  static const char* const kSlash[3] = {"mm\"/\"dd\"/\"yy", "dd\"/\"mm\"/\"yy", "yy\"/\"mm\"/\"dd"};
  f.SlashDateFormat = kSlash[f.DateOrder];

  const std::string quoted = "\"" + f.DateSeparator + "\"";
  // Year-first locales share the month-first form here. With day first and the separator ".", the
  // result is dd"."mm".", including the closing dot added below.
  f.DayMonthFormat = f.DateOrder == 1 ? "dd" + quoted + "mm" : "mm" + quoted + "dd";
  if (f.DateSeparator == ".") f.DayMonthFormat += "\".\"";

  if (aLocale.MeasureSystem == '1') {
    f.ImperialUnits = true;
    f.DistanceUnit = "yd";
    f.SpeedUnit = "mph";
    f.DistanceFactor = 0.9144;
    f.LongDistanceFactor = 1.609344;
  }
  return f;
}

const TZQSystemFacts& SystemFacts() {
  // Initialised by the first caller, with concurrent callers waiting for it; locale changes after
  // that are not picked up.
  static const TZQSystemFacts facts = ComputeSystemFacts(ReadSystemLocaleFacts());
  return facts;
}

}  // namespace duzudora
