/*
 * Gives the motion tests one set of compile-time keys, so that settings they write and items they
 * read back use the same key text; inline constants may be included from several sources without
 * clashing.
 */
#pragma once
// Key tokens that several motion tests read and write.
#include "main/lib/base/cdata/token_table.h"

namespace zqlib::motion_test {

inline constexpr Token kTokenAlarmPercent = TokenId("AlarmPercent");
inline constexpr Token kTokenDetectPercent = TokenId("DetectPercent");
inline constexpr Token kTokenGenerateMetadata = TokenId("GenerateMetadata");
inline constexpr Token kTokenMasks = TokenId("Masks");
inline constexpr Token kTokenMotionPercent = TokenId("MotionPercent");
inline constexpr Token kTokenSensitivity = TokenId("Sensitivity");
inline constexpr Token kTokenViolationTimeMs = TokenId("ViolationTimeMs");

}  // namespace zqlib::motion_test
