/*
 * Converts a colour between its one-bit value, name, position and type code. Lookups that start
 * from a value go through one helper that turns the bit into an index, so the name table's order
 * fixes both the bits and the positions.
 */
#include "main/lib/base/osd/osd_color.h"

#include <bit>
#include <cstring>

#include "main/lib/base/color_type_code.h"

namespace zqlib {

namespace {

// By index; the colour of index i is the value 1 << i.
constexpr const char* kNames[COsdColor::kCount] = {"red",   "magneta", "green", "blue",  "yellow", "cyan",
                                                   "white", "gray",    "black", "braun", "orange"};
constexpr int kNoColorIndex = COsdColor::kCount;

// The value 8 gives index 3, "blue"; 0, 3 (two bits) and 2048 (bit 11, past the last name) give
// kNoColorIndex.
int IndexOf(uint16_t value) {
  if (!std::has_single_bit(value)) return kNoColorIndex;
  const int i = std::countr_zero(value);
  return i < COsdColor::kCount ? i : kNoColorIndex;
}

}  // namespace

COsdColor::COsdColor(int typeCode) : value_(static_cast<uint16_t>(ColorFromTypeCode(typeCode))) {}

COsdColor& COsdColor::FromName(const char* name) {
  value_ = 0;
  if (!name) return *this;
  for (int i = 0; i < kCount; ++i) {
    if (std::strcmp(kNames[i], name) == 0) {
      value_ = static_cast<uint16_t>(1u << i);
      break;
    }
  }
  return *this;
}

const char* COsdColor::GetName() const {
  const int i = IndexOf(value_);
  return i < kCount ? kNames[i] : "unknown";
}

int COsdColor::ToIndex() const { return IndexOf(value_); }

int COsdColor::ToTypeCode() const { return IndexOf(value_) < kCount ? TypeCodeFromColor(value_) : 0; }

}  // namespace zqlib
