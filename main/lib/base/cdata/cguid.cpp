/*
 * Creates, parses, prints, compares and hashes 16-byte identifiers. The bytes are kept in the
 * memory layout of the platform's GUID, so conversion is a plain copy, while Scan and ToString
 * reverse the bytes of the first three text groups. Both must use the same order for text to
 * survive a round trip.
 */
#include "main/lib/base/cdata/cguid.h"

#include <cstdio>
#include <cstring>

#include "main/lib/base/cdata/token_table.h"

namespace zqlib {

void CreateGuid(uint8_t dest[16]) {
  GUID guid{};
  CoCreateGuid(&guid);
  std::memcpy(dest, &guid, 16);
}

CGuid::CGuid(const GUID& guid) noexcept { std::memcpy(bytes_, &guid, 16); }

CGuid::CGuid(CGuid&& other) noexcept {
  std::memcpy(bytes_, other.bytes_, 16);
  std::memset(other.bytes_, 0, 16);
}

CGuid::CGuid(unsigned char fill) noexcept { std::memset(bytes_, fill, 16); }

CGuid::CGuid(const char* text) noexcept : bytes_{} {
  if (text) Scan(text);
}

void CGuid::Scan(const char* text) noexcept {
  // Cleared first, because sscanf leaves the targets after a failed conversion untouched. The
  // first group is stored lowest byte first: "00112233" becomes 33 22 11 00 in memory.
  std::memset(bytes_, 0, 16);
  // The scanf rules are part of the accepted input (leading blanks, signs and
  // the like), so the scan is sscanf itself; its count is deliberately unused.
  const int converted = std::sscanf(
      text,
      "%02hhx%02hhx%02hhx%02hhx-%02hhx%02hhx-%02hhX%02hhx-%02hhx%02hhx-%02hhx%02hhx%02hhx%02hhx%02hhx%02hhx",
      &bytes_[3], &bytes_[2], &bytes_[1], &bytes_[0], &bytes_[5], &bytes_[4], &bytes_[7], &bytes_[6],
      &bytes_[8], &bytes_[9], &bytes_[10], &bytes_[11], &bytes_[12], &bytes_[13], &bytes_[14], &bytes_[15]);
  (void)converted;
}

void CGuid::FromBracedString(const std::string& text) noexcept {
  if (text.empty()) return;
  // For a one-character text this points at the terminating zero, so the id ends up all zero.
  Scan(text.c_str() + 1);
}

CGuid& CGuid::Generate() noexcept {
  CreateGuid(bytes_);
  return *this;
}

CGuid CGuid::NewGuid() noexcept {
  CGuid guid;
  CreateGuid(guid.bytes_);
  return guid;
}

GUID CGuid::ToGUID() const noexcept {
  GUID guid;
  std::memcpy(&guid, bytes_, 16);
  return guid;
}

std::string CGuid::ToString() const {
  // Room for 38 characters and the terminating zero.
  char buf[39];
  std::snprintf(buf, sizeof buf, "{%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                bytes_[3], bytes_[2], bytes_[1], bytes_[0], bytes_[5], bytes_[4], bytes_[7], bytes_[6],
                bytes_[8], bytes_[9], bytes_[10], bytes_[11], bytes_[12], bytes_[13], bytes_[14], bytes_[15]);
  return std::string(buf, 38);
}

bool CGuid::operator==(const CGuid& other) const noexcept {
  uint64_t a[2], b[2];
  // Copied into integers because bytes_ has no 8-byte alignment guarantee.
  std::memcpy(a, bytes_, 16);
  std::memcpy(b, other.bytes_, 16);
  return a[0] == b[0] && a[1] == b[1];
}

uint64_t CGuid::Hash() const noexcept { return TextHash(bytes_, 16); }

uint64_t CGuid::PairHash() const noexcept { return (TextHash(bytes_ + 8, 8) << 32) | TextHash(bytes_, 8); }

}  // namespace zqlib
