#pragma once
// The eleven named OSD colours, one bit each, and their names, positions
// and type codes. Any other value is no colour ("unknown").
#include <cstdint>

namespace zqlib {

class COsdColor {
 public:
  static constexpr int kCount = 11;

  // From a type code; codes that name no colour give red.
  explicit COsdColor(int typeCode);

  // The first colour whose name equals name exactly, else no colour.
  COsdColor& FromName(const char* name);
  const char* GetName() const;
  // 0 to 10, or 11 for no colour.
  int ToIndex() const;
  // 0 for no colour.
  int ToTypeCode() const;

  uint16_t Value() const noexcept { return value_; }

 private:
  uint16_t value_;
};

}  // namespace zqlib
