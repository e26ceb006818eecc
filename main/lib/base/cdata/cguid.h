#pragma once
// CGuid: the library's 16-byte identifier, laid out as the platform GUID
// record, with its registry text form, a lenient parser and two hashes.
#include <cstdint>
#include <string>

#include "main/platform/guid.h"

namespace zqlib {

// Asks the platform generator for a new identifier and copies its 16 bytes to
// dest. A generator failure is not reported (dest is then all zero).
void CreateGuid(uint8_t dest[16]);

class CGuid {
 public:
  CGuid() noexcept : bytes_{} {}
  CGuid(const CGuid& other) noexcept = default;
  CGuid(const GUID& guid) noexcept;  // NOLINT(google-explicit-constructor)
  // Copies the bytes, then leaves the source empty.
  CGuid(CGuid&& other) noexcept;
  // Every byte set to the given value.
  explicit CGuid(unsigned char fill) noexcept;
  // All bytes zero, then the text scanned from its first character (no brace
  // is skipped). Never fails: bytes not converted stay zero.
  explicit CGuid(const char* text) noexcept;

  CGuid& operator=(const CGuid& other) noexcept = default;
  void Assign(const CGuid& other) noexcept { *this = other; }

  // Parses "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}". An empty text changes
  // nothing; any other text drops its first character (the brace), clears the
  // id and converts what it can.
  void FromBracedString(const std::string& text) noexcept;

  CGuid& Generate() noexcept;
  static CGuid NewGuid() noexcept;

  const uint8_t* Raw() const noexcept { return bytes_; }
  uint8_t* Raw() noexcept { return bytes_; }
  GUID ToGUID() const noexcept;
  // Upper-case registry form, always 38 characters.
  std::string ToString() const;
  bool IsEmpty() const noexcept { return *this == CGuid(); }

  bool operator==(const CGuid& other) const noexcept;
  bool operator!=(const CGuid& other) const noexcept { return !(*this == other); }

  // TextHash of the 16 bytes.
  uint64_t Hash() const noexcept;
  // (TextHash(bytes 8..15) << 32) | TextHash(bytes 0..7): an OR, so the upper
  // half mixes both hashes.
  uint64_t PairHash() const noexcept;

 private:
  void Scan(const char* text) noexcept;

  uint8_t bytes_[16];
};

static_assert(sizeof(CGuid) == 16);

}  // namespace zqlib
