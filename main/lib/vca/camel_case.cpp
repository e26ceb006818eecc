/*
 * Splits a name in a single pass that compares neighbouring source characters, never the text
 * built so far.
 */
#include "main/lib/vca/camel_case.h"

namespace zqlib {

namespace {
bool IsLower(char c) { return c >= 'a' && c <= 'z'; }
char ToLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

std::string CamelCaseToWords(const char* text) {
  std::string words;
  if (text == nullptr || *text == '\0') return words;
  words.push_back(text[0]);
  for (const char* p = text + 1; *p != '\0'; ++p) {
    // "Zone12" becomes "Zone 12": the 1 follows a lower-case letter, the 2 does not.
    if (IsLower(p[-1]) && !IsLower(*p)) {
      words.push_back(' ');
      words.push_back(ToLower(*p));
    } else {
      words.push_back(*p);
    }
  }
  return words;
}

}  // namespace zqlib
