#pragma once
// The MAC-address type and its text and number forms.
#include <array>
#include <cstdint>
#include <string>

namespace duzudora {

// Six bytes in transmission order; all zero is the empty address (any
// device, as a discovery filter).
using TMACAddress = std::array<uint8_t, 6>;

// "00-1A-2B-3C-4D-5E": two upper-case hexadecimal digits per byte, joined by "-".
std::string MACAddressToString(const TMACAddress& aMAC);
std::string MACAddressToAnsiString(const TMACAddress& aMAC);
// Twelve characters: one hexadecimal number. Otherwise six two-character
// windows at every third position, so any separator works. What is not
// hexadecimal reads as 0.
TMACAddress StringToMACAddress(const std::string& aText);
// Byte 0 is the highest of the 48 bits.
int64_t MACAddressToInt64(const TMACAddress& aMAC);
// The low 48 bits; higher bits are ignored.
TMACAddress Int64ToMACAddress(int64_t aValue);
bool SameMACAddress(const TMACAddress& A, const TMACAddress& B);
bool IsEmptyMACAddress(const TMACAddress& aMAC);

}  // namespace duzudora
