#pragma once
// The clipboard's text.
#include <string>

namespace duzudora {

class TClipboard {
 public:
  std::string AsText() const;
  void SetAsText(const std::string& AText);
};

TClipboard& Clipboard();

}  // namespace duzudora
