#pragma once
// Builders of hand-made byte forms for the tests of stream formats.
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace duztest {

using Bytes = std::vector<uint8_t>;

// The parts one after another.
inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// The four bytes of v, least significant first.
inline Bytes I32(int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  return {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}

}  // namespace duztest
