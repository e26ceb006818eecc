#pragma once
// Small base helpers: a one-byte boolean, byte counts with size units, the
// library's one random-seed routine and the unsupported time-zone query.
#include <cstdint>

namespace zqlib {

// A boolean held in one byte. The byte is kept as given (a flag may hold 2);
// every reading treats any non-zero byte as true.
class CBoolFlag {
 public:
  CBoolFlag(bool value = false) noexcept : byte_(value) {}  // NOLINT(google-explicit-constructor)
  // Holds the raw byte unchanged.
  explicit CBoolFlag(uint8_t raw) noexcept : byte_(raw) {}
  CBoolFlag(const CBoolFlag& other) noexcept = default;
  CBoolFlag& operator=(const CBoolFlag& other) noexcept = default;
  CBoolFlag& operator=(bool value) noexcept {
    byte_ = value;
    return *this;
  }

  bool Get() const noexcept { return byte_ != 0; }
  uint8_t Raw() const noexcept { return byte_; }

  bool operator==(const CBoolFlag& other) const noexcept { return Get() == other.Get(); }
  bool operator==(bool value) const noexcept { return Get() == value; }
  bool operator!=(const bool& value) const noexcept { return Get() != value; }
  bool operator^(bool value) const noexcept { return Get() != value; }

 private:
  uint8_t byte_;
};

struct ByteCountText {
  double value;
  const char* unit;  // static text
};

// Divides by 1000 ("B", "kB", ... "YB") or 1024 ("B", "KiB", ... "YiB") while
// the value is above the step; a value equal to the step stays undivided.
ByteCountText ToDecimalByteUnits(uint64_t bytes);
ByteCountText ToBinaryByteUnits(uint64_t bytes);

// Seeds the C runtime's generator with the current time in seconds.
void SeedRandomFromTime();

// Unsupported here: always throws std::runtime_error.
bool isPosixTimezone();

}  // namespace zqlib
