#pragma once
// Values that several calibration tests share.
#include "main/lib/base/cdata/token_table.h"

namespace zqlib::calib_test {

// The smallest grid step the tests hand to the calibrators.
inline constexpr float kMinStep = 88.7f;

inline constexpr Token kHighs = TokenId("Highs");

}  // namespace zqlib::calib_test
