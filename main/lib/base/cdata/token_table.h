#pragma once
// The fixed vocabulary of CData key names. A token is the position of a name
// in that list; code names keys by these ids, so the order never changes.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace zqlib {

using Token = int32_t;

// The library's one 64-bit text hash: MurmurHash64A with seed 0xC70F6907
// (the same function libstdc++ uses for std::hash of strings on 64-bit).
// Token names, local key names of a node index and GUID bytes all use it, so
// one node index serves lookups by token and by text.
constexpr uint64_t TextHash(const char* data, size_t n) noexcept {
  constexpr uint64_t m = 0xC6A4A7935BD1E995ULL;
  constexpr int r = 47;
  auto load = [&](size_t at, size_t count) -> uint64_t {
    if (!std::is_constant_evaluated() && count == 8) {
      uint64_t v;
      std::memcpy(&v, data + at, 8);
      return v;  // x86-64 is little-endian
    }
    uint64_t v = 0;
    for (size_t i = 0; i < count; ++i) v |= uint64_t(static_cast<unsigned char>(data[at + i])) << (8 * i);
    return v;
  };
  uint64_t h = 0xC70F6907ULL ^ (uint64_t(n) * m);
  const size_t whole = n & ~size_t{7};
  for (size_t at = 0; at < whole; at += 8) {
    uint64_t k = load(at, 8);
    k *= m;
    k ^= k >> r;
    k *= m;
    h ^= k;
    h *= m;
  }
  if (n & 7) {
    h ^= load(whole, n & 7);
    h *= m;
  }
  h ^= h >> r;
  h *= m;
  h ^= h >> r;
  return h;
}

constexpr uint64_t TextHash(std::string_view text) noexcept { return TextHash(text.data(), text.size()); }

inline uint64_t TextHash(const void* data, size_t n) noexcept {
  return TextHash(static_cast<const char*>(data), n);
}

class TokenTable {
 public:
  struct Entry {
    const char* text;  // NUL-terminated, constant storage
    uint64_t length;
    uint64_t hash;  // TextHash of the text
  };

  static constexpr Token kCount = 826;
  // Result of Lookup for a text that names no token.
  static constexpr Token kAbsent = -1;

  // The entry of id 0..825; the id is not checked.
  static const Entry& At(Token id) noexcept { return kEntries[id]; }
  // The id whose name equals the bytes exactly (case-sensitive), or kAbsent.
  // The empty text is id 0.
  static Token Lookup(std::string_view text) noexcept;
  static Token Lookup(const char* text, size_t n) noexcept { return Lookup(std::string_view(text, n)); }
  static std::string_view Text(Token id) noexcept { return {kEntries[id].text, size_t(kEntries[id].length)}; }

 private:
  static const std::array<Entry, kCount> kEntries;
};

// The key names in id order: the position of a name is its token id.
inline constexpr std::string_view kTokenNames[TokenTable::kCount] = {
#include "main/lib/base/cdata/token_names.inc"
};

// The id of a key name, looked up while compiling: code names its keys by
// name, and a name the table lacks does not compile.
consteval Token TokenId(std::string_view name) {
  for (Token id = 0; id < TokenTable::kCount; ++id)
    if (kTokenNames[id] == name) return id;
  throw "no token of this name";
}

// Ids the library's code names directly.
inline constexpr Token kTokenClass = TokenId("Class");
inline constexpr Token kTokenDefault = TokenId("Default");
inline constexpr Token kTokenObjectColors = TokenId("ObjectColors");
inline constexpr Token kTokenOptions = TokenId("Options");

}  // namespace zqlib
