#pragma once
// Unaligned little-endian loads and stores of the CData byte forms (the host
// is little-endian).
#include <cstdint>
#include <cstring>

namespace zqlib::byte_io {

template <typename T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

template <typename T>
inline uint8_t* Store(uint8_t* p, T v) {
  std::memcpy(p, &v, sizeof v);
  return p + sizeof v;
}

}  // namespace zqlib::byte_io
