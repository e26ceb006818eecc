#pragma once
// Small byte-string helpers: hexadecimal text, percent-encoding, trimming,
// splitting, case, prefixes, digit tests and XML escaping.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zqlib {

// 0..15 for "0".."9", "A".."F", "a".."f"; -1 for every other byte.
int HexDigitValue(char c);

// Two lower-case hexadecimal digits per byte, high half first.
std::string BytesToHex(const void* data, size_t length);

// Keeps "A".."Z", "a".."z", "0".."9", "-", "_", ".", "~"; every other byte
// becomes "%" and two upper-case hexadecimal digits.
std::string PercentEncode(const std::string& text);
// "%" and two hex digits (either case) become one byte; everything else,
// including a "%" in one of the last two positions, is copied.
std::string PercentDecode(const std::string& text);

// Removes space, tab, LF, VT, FF and CR at both ends.
void TrimWhiteSpace(std::string& text);

// The fields between delimiters, empty ones included; an empty text has none.
std::vector<std::string> SplitText(const std::string& text, char delimiter);

// "A".."Z" to "a".."z"; every other byte stays.
void ToLowerInPlace(std::string& text);

// level × 4 blanks (nothing for 0 or less).
std::string IndentText(int level);

bool StartsWith(std::string_view text, std::string_view prefix);
bool EndsWith(std::string_view text, std::string_view suffix);

// Every character a digit; true for the empty text.
bool IsDigitsOnly(std::string_view text);
// At least two characters; an optional leading "-", then digits only.
bool IsInteger(std::string_view text);
// At least two characters; every character after the first a digit.
bool IsDigitsAfterFirst(std::string_view text);

// Replaces " & ' < > by their XML entities.
std::string XmlEscape(const std::string& text);

}  // namespace zqlib
