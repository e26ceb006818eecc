#pragma once
// An Adler-32 (RFC 1950) accumulated over data fed in pieces.
#include <cstddef>
#include <cstdint>

#include "main/lib/base/utils/adler32_step.h"

namespace zqlib {

class CAdler32 {
 public:
  CAdler32() = default;

  // A length of 0 does nothing (data may then be null).
  void Update(const uint8_t* data, size_t length) { state_ = Adler32Update(state_, data, length); }
  uint32_t Value() const { return state_.Value(); }

 private:
  Adler32State state_;  // a = 1, b = 0
};

}  // namespace zqlib
