/*
 * Provides byte-wise text helpers that keep no state and ignore the locale. The character tests at
 * the top serve several of them, and HexDigitValue drives the percent decoding. Most build a new
 * string, while trimming and lower-casing change the caller's string in place.
 */
#include "main/lib/base/utils/text_utils.h"

#include <algorithm>

namespace zqlib {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";
constexpr char kUpperHex[] = "0123456789ABCDEF";

bool IsWhiteSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsUnreserved(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '_' || c == '.' ||
         c == '~';
}

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::string BytesToHex(const void* data, size_t length) {
  // Unsigned bytes keep the shifted index within 0..15; a byte 0xAF gives "af".
  const auto* p = static_cast<const unsigned char*>(data);
  std::string out(length * 2, '\0');
  for (size_t i = 0; i < length; ++i) {
    out[2 * i] = kLowerHex[p[i] >> 4];
    out[2 * i + 1] = kLowerHex[p[i] & 15];
  }
  return out;
}

std::string PercentEncode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (IsUnreserved(c)) {
      out.push_back(c);
    } else {
      // A plain char may be negative, which would make the table index negative; as unsigned, byte
      // 0xE9 gives "%E9".
      const auto b = static_cast<unsigned char>(c);
      out.push_back('%');
      out.push_back(kUpperHex[b >> 4]);
      out.push_back(kUpperHex[b & 15]);
    }
  }
  return out;
}

std::string PercentDecode(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  // i never passes the size, so the subtraction cannot wrap. With "%41%4" the loop yields "A", and
  // the two characters left over are appended unchanged below.
  while (text.size() - i >= 3) {
    int high, low;
    if (text[i] == '%' && (high = HexDigitValue(text[i + 1])) >= 0 &&
        (low = HexDigitValue(text[i + 2])) >= 0) {
      // Decoded bytes are not examined again, so "%2541" becomes "%41" and not "A".
      out.push_back(static_cast<char>(high * 16 + low));
      i += 3;
    } else {
      out.push_back(text[i++]);
    }
  }
  out.append(text, i, std::string::npos);
  return out;
}

void TrimWhiteSpace(std::string& text) {
  const auto first = std::find_if_not(text.begin(), text.end(), IsWhiteSpace);
  text.erase(text.begin(), first);
  const auto last = std::find_if_not(text.rbegin(), text.rend(), IsWhiteSpace);
  // base() points just past the last character to keep. A text of white space alone is already
  // empty here, and the erased range is empty too.
  text.erase(last.base(), text.end());
}

std::vector<std::string> SplitText(const std::string& text, char delimiter) {
  std::vector<std::string> fields;
  if (text.empty()) return fields;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(delimiter, start);
    if (end == std::string::npos) {
      // The last field runs to the end of the text. After a closing delimiter start equals the
      // size, which is still valid and adds an empty field: "a,,b," gives "a", "", "b" and "".
      fields.emplace_back(text, start);
      return fields;
    }
    fields.emplace_back(text, start, end - start);
    start = end + 1;
  }
}

void ToLowerInPlace(std::string& text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

std::string IndentText(int level) { return level > 0 ? std::string(size_t(level) * 4, ' ') : std::string(); }

bool StartsWith(std::string_view text, std::string_view prefix) { return text.starts_with(prefix); }

bool EndsWith(std::string_view text, std::string_view suffix) { return text.ends_with(suffix); }

bool IsDigitsOnly(std::string_view text) { return std::all_of(text.begin(), text.end(), IsDigit); }

bool IsInteger(std::string_view text) {
  // Checked before the sign is removed, so a lone "-" is refused instead of passing as an empty
  // run of digits.
  if (text.size() < 2) return false;
  if (text.front() == '-') text.remove_prefix(1);
  return IsDigitsOnly(text);
}

bool IsDigitsAfterFirst(std::string_view text) { return text.size() >= 2 && IsDigitsOnly(text.substr(1)); }

std::string XmlEscape(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  // A single pass over the input leaves the "&" of inserted entities alone: "<&" becomes
  // "&lt;&amp;".
  for (const char c : text) {
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace zqlib
