#pragma once
// The MAC-address type and its text and number forms.
#include <array>
#include <cstdint>
#include <string>

namespace duzudora {

// Six bytes in transmission order; all zero is the empty address (any
// device, as a discovery filter).
using TMACAddress = std::array<uint8_t, 6>;

// The most devices a list of found devices holds: the device list, the SADP
// dictionary and the devices one find pass has answered. Replies are not
// authenticated, so invented MACs must not grow memory without end; sites
// hold tens to hundreds of devices, and one /16 network 65,534 hosts.
inline constexpr int32_t kMaxDiscoveredDevices = 65536;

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
