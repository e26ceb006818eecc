#pragma once
// The class library's Format: "%" ["-"] [width] ["." precision] type with
// the types d, u, x (upper-case hexadecimal), e, f, g, n, m, p and s, "*"
// for a width or precision taken from the arguments, and "%%". Arguments are
// passed as a braced list: Format("%s: %d", {name, 42}). An argument that
// does not fit its type is written in its own form; a missing one as empty.
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

namespace duzudora {

class TFormatArg {
 public:
  enum class Kind : uint8_t { Int32, Int64, UInt64, Double, String, Pointer };

  template <typename T>
  requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) TFormatArg(T v) {  // NOLINT: implicit by design
    if constexpr (std::is_signed_v<T> && sizeof(T) <= 4) {
      kind_ = Kind::Int32;
      i_ = v;
    } else if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::Int64;
      i_ = v;
    } else if constexpr (sizeof(T) < 4) {
      kind_ = Kind::Int32;
      i_ = v;
    } else if constexpr (sizeof(T) == 4) {
      kind_ = Kind::Int64;  // Cardinal: the whole unsigned value
      i_ = v;
    } else {
      kind_ = Kind::UInt64;
      u_ = v;
    }
  }
  TFormatArg(bool v) : kind_(Kind::Int32), i_(v ? 1 : 0) {}
  TFormatArg(double v) : kind_(Kind::Double), d_(v) {}
  TFormatArg(const std::string& v) : kind_(Kind::String), s_(v) {}
  TFormatArg(std::string_view v) : kind_(Kind::String), s_(v) {}
  TFormatArg(const char* v) : kind_(Kind::String), s_(v ? v : "") {}
  TFormatArg(const void* v) : kind_(Kind::Pointer), p_(v) {}

  Kind kind() const { return kind_; }
  int64_t i() const { return i_; }
  uint64_t u() const { return u_; }
  double d() const { return d_; }
  std::string_view s() const { return s_; }
  const void* p() const { return p_; }

 private:
  Kind kind_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double d_ = 0;
  std::string_view s_;
  const void* p_ = nullptr;
};

std::string Format(std::string_view aFormat, std::span<const TFormatArg> aArgs);
inline std::string Format(std::string_view aFormat, std::initializer_list<TFormatArg> aArgs) {
  return Format(aFormat, std::span<const TFormatArg>(aArgs.begin(), aArgs.size()));
}

}  // namespace duzudora
