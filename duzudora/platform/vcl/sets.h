#pragma once
// A set of enumeration values (Delphi's "set of"), for the option and state
// sets of the controls.
#include <cstdint>
#include <initializer_list>

namespace duzudora {

template <typename E>
class TSet {
 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<E> AValues) {
    for (const E v : AValues) FBits |= Bit(v);
  }
  constexpr bool Contains(E AValue) const { return (FBits & Bit(AValue)) != 0; }
  constexpr void Include(E AValue) { FBits |= Bit(AValue); }
  constexpr void Exclude(E AValue) { FBits &= ~Bit(AValue); }
  constexpr bool Empty() const { return FBits == 0; }
  friend constexpr bool operator==(TSet A, TSet B) { return A.FBits == B.FBits; }

 private:
  static constexpr uint64_t Bit(E AValue) { return uint64_t{1} << static_cast<unsigned>(AValue); }
  uint64_t FBits = 0;
};

}  // namespace duzudora
