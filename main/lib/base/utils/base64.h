#pragma once
// Base64 (RFC 4648 alphabet and padding) with optional line breaks, a strict
// decoder that skips foreign bytes and a lenient one that stops at them.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zqlib {

inline constexpr char kBase64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Decode table: alphabet characters map to 0..63, "=" to 0, all else to 255.
constexpr std::array<uint8_t, 256> MakeBase64DecodeTable() {
  std::array<uint8_t, 256> table{};
  for (auto& v : table) v = 255;
  for (int i = 0; i < 64; ++i) table[static_cast<unsigned char>(kBase64Alphabet[i])] = uint8_t(i);
  table['='] = 0;
  return table;
}
inline constexpr std::array<uint8_t, 256> kBase64DecodeTable = MakeBase64DecodeTable();

// Line length L: |L| / 4 groups per line (none below 4); a negative L breaks
// with CR LF, a positive one with LF. With breaks on, a non-empty result ends
// with exactly one line break.
std::string Base64Encode(const void* data, size_t length, int lineLength);
std::string Base64Encode(const std::vector<uint8_t>& data, int lineLength);
std::string Base64Encode(const std::string& data, int lineLength);

// Skips every byte outside the alphabet and "="; empty when the count of the
// others is 0 or not a multiple of four.
std::vector<uint8_t> Base64Decode(const char* text, size_t length);
std::vector<uint8_t> Base64Decode(const std::string& text);
std::vector<uint8_t> Base64Decode(const std::vector<uint8_t>& text);

// Drops white space, then decodes up to the end, the first "=" or the first
// foreign character; a trailing partial group of 2 or 3 characters gives 1 or 2
// bytes.
std::vector<uint8_t> Base64DecodeLenient(const std::string& text);

}  // namespace zqlib
