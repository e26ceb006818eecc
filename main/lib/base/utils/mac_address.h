#pragma once
// A six-byte MAC address in transmission order and its text and number forms.
#include <cstdint>
#include <string>

namespace zqlib {

class CMacAddress {
 public:
  CMacAddress() = default;
  // The low 48 bits, most significant byte first.
  explicit CMacAddress(uint64_t number);
  CMacAddress(const CMacAddress&) = default;
  CMacAddress& operator=(const CMacAddress&) = default;

  // Twelve lower-case hex digits for separator 0, otherwise six pairs with the
  // separator between them.
  std::string ToText(char separator) const;
  // The six bytes as a 48-bit number, first byte most significant.
  uint64_t ToNumber() const;
  // The last three bytes as six hex digits.
  std::string DeviceText() const;
  const uint8_t* Data() const { return bytes_; }

  bool operator==(const CMacAddress& other) const;

 private:
  uint8_t bytes_[6] = {0, 0, 0, 0, 0, 0};
};

}  // namespace zqlib
