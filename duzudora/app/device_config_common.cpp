/*
 * Converts MAC addresses between bytes, text and a 48-bit number. Text of twelve characters and
 * the test for an empty address both go through the number form.
 */
#include "duzudora/app/device_config_common.h"

#include "duzudora/core/zq_sys_utils.h"

namespace duzudora {

std::string MACAddressToString(const TMACAddress& aMAC) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(17);
  for (size_t i = 0; i < aMAC.size(); ++i) {
    if (i > 0) text += '-';
    text += kHex[aMAC[i] >> 4];
    text += kHex[aMAC[i] & 0xF];
  }
  return text;
}

std::string MACAddressToAnsiString(const TMACAddress& aMAC) { return MACAddressToString(aMAC); }

TMACAddress StringToMACAddress(const std::string& aText) {
  // The "$" prefix marks the digits as hexadecimal for the parser.
  if (aText.size() == 12) return Int64ToMACAddress(AnsiStrToInt64Def("$" + aText, 0));
  TMACAddress mac{};
  for (size_t i = 0; i < mac.size(); ++i) {
    // Byte i starts at character 3 * i, so in "00-1A-2B" byte 2 is read from position 6. Text that
    // ends early leaves an empty window.
    const size_t start = 3 * i;
    const std::string window = start < aText.size() ? aText.substr(start, 2) : std::string();
    mac[i] = static_cast<uint8_t>(AnsiStrToIntDef("$" + window, 0));
  }
  return mac;
}

int64_t MACAddressToInt64(const TMACAddress& aMAC) {
  int64_t v = 0;
  // Six bytes fill 48 bits, so the result is never negative.
  for (uint8_t b : aMAC) v = (v << 8) | b;
  return v;
}

TMACAddress Int64ToMACAddress(int64_t aValue) {
  TMACAddress mac{};
  const auto u = static_cast<uint64_t>(aValue);
  // Byte 0 comes from a shift of 40 bits and byte 5 from a shift of 0.
  for (size_t i = 0; i < mac.size(); ++i) mac[i] = static_cast<uint8_t>(u >> (8 * (5 - i)));
  return mac;
}

bool SameMACAddress(const TMACAddress& A, const TMACAddress& B) { return A == B; }

bool IsEmptyMACAddress(const TMACAddress& aMAC) { return MACAddressToInt64(aMAC) == 0; }

}  // namespace duzudora
