#pragma once
// Display names made from class names.
#include <string>

namespace zqlib {

// "CVCASimpleMotion" -> "CVCASimple motion": a blank goes before every
// character that is not a lower-case letter and follows one, and that
// character is lower-cased. The first character is copied as it is. A null
// text gives the empty text.
std::string CamelCaseToWords(const char* text);

}  // namespace zqlib
