#pragma once
// Reads fuzz input as a stream of fields; past the end every read gives 0.
// Integers are big-endian.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace duzfuzz {

class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Empty() const { return at_ >= size_; }
  size_t Left() const { return at_ < size_ ? size_ - at_ : 0; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  int32_t Int() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = (v << 8) | Byte();
    return static_cast<int32_t>(v);
  }
  float Float() {
    const uint32_t bits = static_cast<uint32_t>(Int());
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
  // The next n bytes (at most what is left), skipped over.
  const uint8_t* Take(size_t& n) {
    if (n > Left()) n = Left();
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

}  // namespace duzfuzz
