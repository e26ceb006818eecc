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

}  // namespace duzudora

// Values run from 0 to the count of names less one.
#define DUZ_ENUM_TYPE_INFO(Enum, ...)                                                     \
  inline const ::duzudora::TEnumTypeInfo* DuzEnumTypeInfo(Enum*) {                        \
    static constexpr std::string_view kNames[] = {__VA_ARGS__};                           \
    static constexpr ::duzudora::TEnumTypeInfo kInfo{                                     \
        #Enum, ::duzudora::OrdTypeOf<Enum>(), 0,                                          \
        static_cast<int32_t>(std::size(kNames)) - 1, kNames};                             \
    return &kInfo;                                                                        \
  }
