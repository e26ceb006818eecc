#pragma once
// Builders for hand-made byte forms and token names in the CData tests.
#include <cstdint>
#include <string>
#include <vector>

#include "main/lib/base/cdata/token_table.h"
#include "tests/support/byte_builders.h"

namespace zqlib::testing {

using Bytes = std::vector<uint8_t>;

inline Token T(const char* name) { return TokenTable::Lookup(name); }

inline Bytes Le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

using duztest::Cat;

inline Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// One tagged item: tag, key length, key, L (of the value bytes), value.
inline Bytes Item(char tag, const std::string& key, const Bytes& value) {
  return Cat({{uint8_t(tag), uint8_t(key.size())}, Text(key), Le32(uint32_t(value.size())), value});
}

// One tagged item whose L field is given apart from the value bytes.
inline Bytes ItemWithLength(char tag, const std::string& key, uint32_t length, const Bytes& value) {
  return Cat({{uint8_t(tag), uint8_t(key.size())}, Text(key), Le32(length), value});
}

}  // namespace zqlib::testing
