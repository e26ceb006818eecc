/*
 * Converts a MAC address between its six stored bytes, a 48-bit number and hex text. Byte 0 is the
 * most significant in each form, so the number constructor and ToNumber undo each other for values
 * below 2^48.
 */
#include "main/lib/base/utils/mac_address.h"

#include <cstring>

#include "main/lib/base/utils/text_utils.h"

namespace zqlib {

CMacAddress::CMacAddress(uint64_t number) {
  // The shifts run 40, 32, ... 0, and the cast keeps the low eight bits, so anything above bit 47
  // of the number is dropped.
  for (int i = 0; i < 6; ++i) bytes_[i] = uint8_t(number >> (8 * (5 - i)));
}

std::string CMacAddress::ToText(char separator) const {
  if (separator == 0) return BytesToHex(bytes_, 6);
  std::string text;
  for (int i = 0; i < 6; ++i) {
    if (i > 0) text.push_back(separator);
    text += BytesToHex(bytes_ + i, 1);
  }
  return text;
}

uint64_t CMacAddress::ToNumber() const {
  uint64_t number = 0;
  for (const uint8_t b : bytes_) number = (number << 8) | b;
  return number;
}

std::string CMacAddress::DeviceText() const { return BytesToHex(bytes_ + 3, 3); }

bool CMacAddress::operator==(const CMacAddress& other) const {
  return std::memcmp(bytes_, other.bytes_, 6) == 0;
}

}  // namespace zqlib
