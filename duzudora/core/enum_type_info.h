#pragma once
// Type information of enumerations: the names of the values, the range and
// the storage size, as the class library's run-time type information gives
// them. Each enumeration that needs names declares its table beside itself:
//
//   enum class TDeviceActivation : uint8_t { daNotSupported, daActivated, daNotActivated };
//   DUZ_ENUM_TYPE_INFO(TDeviceActivation, "daNotSupported", "daActivated", "daNotActivated");
//
// and callers reach it with TypeInfo<TDeviceActivation>().
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <span>
#include <string_view>
#include <type_traits>

namespace duzudora {

// How many bytes a value of the enumeration occupies, and whether signed.
enum class TOrdType : uint8_t { otSByte, otUByte, otSWord, otUWord, otSLong, otULong };

struct TEnumTypeInfo {
  std::string_view Name;
  TOrdType OrdType;
  int32_t MinValue;
  int32_t MaxValue;
  std::span<const std::string_view> Names;  // Names[v - MinValue]
};

template <typename E>
constexpr TOrdType OrdTypeOf() {
  using U = std::underlying_type_t<E>;
  static_assert(sizeof(U) <= 4, "enumerations are stored in at most four bytes");
  if constexpr (sizeof(U) == 1) return std::is_signed_v<U> ? TOrdType::otSByte : TOrdType::otUByte;
  if constexpr (sizeof(U) == 2) return std::is_signed_v<U> ? TOrdType::otSWord : TOrdType::otUWord;
  return std::is_signed_v<U> ? TOrdType::otSLong : TOrdType::otULong;
}

// The table of E, found by argument-dependent lookup of the function that
// DUZ_ENUM_TYPE_INFO declares beside E.
template <typename E>
const TEnumTypeInfo* TypeInfo() {
  return DuzEnumTypeInfo(static_cast<E*>(nullptr));
}

// A set of an enumeration's values as the class library stores one: bit o
// of the storage (little-endian bytes) for ordinal o.
template <typename E, typename Storage>
class TEnumSet {
  static_assert(std::is_unsigned_v<Storage>);

 public:
  constexpr TEnumSet() = default;
  constexpr TEnumSet(std::initializer_list<E> values) {
    for (E v : values) bits_ = static_cast<Storage>(bits_ | Bit(v));
  }
  static constexpr TEnumSet FromBits(Storage bits) {
    TEnumSet s;
    s.bits_ = bits;
    return s;
  }

  constexpr bool Contains(E v) const { return (bits_ & Bit(v)) != 0; }
  constexpr bool Empty() const { return bits_ == 0; }
  constexpr Storage Bits() const { return bits_; }
  // The storage bytes, for the routines that name the members.
  std::span<const uint8_t> Bytes() const { return {reinterpret_cast<const uint8_t*>(&bits_), sizeof bits_}; }

  constexpr TEnumSet operator+(TEnumSet o) const { return FromBits(static_cast<Storage>(bits_ | o.bits_)); }
  constexpr TEnumSet operator-(TEnumSet o) const { return FromBits(static_cast<Storage>(bits_ & ~o.bits_)); }
  constexpr bool operator==(const TEnumSet&) const = default;

 private:
  static constexpr Storage Bit(E v) { return static_cast<Storage>(Storage{1} << static_cast<unsigned>(v)); }
  Storage bits_ = 0;
};

}  // namespace duzudora

// Values run from 0 to the count of names less one.
#define DUZ_ENUM_TYPE_INFO(Enum, ...)                                                                      \
  inline const ::duzudora::TEnumTypeInfo* DuzEnumTypeInfo(Enum*) {                                         \
    static constexpr std::string_view kNames[] = {__VA_ARGS__};                                            \
    static constexpr ::duzudora::TEnumTypeInfo kInfo{#Enum, ::duzudora::OrdTypeOf<Enum>(), 0,              \
                                                     static_cast<int32_t>(std::size(kNames)) - 1, kNames}; \
    return &kInfo;                                                                                         \
  }
