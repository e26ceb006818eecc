#pragma once
// Event types and key tokens that several detector tests share.
#include "main/lib/base/alarm_enums.h"
#include "main/lib/base/cdata/token_table.h"

namespace zqlib::detector_test {

inline constexpr DetectorEventType::Enum kSimple = DetectorEventType::detSimpleEvent;

inline constexpr Token kTokenConfig = TokenId("Config");
inline constexpr Token kTokenCount = TokenId("Count");
inline constexpr Token kTokenDisplayName = TokenId("DisplayName");
inline constexpr Token kTokenFpsLimit = TokenId("FpsLimit");

}  // namespace zqlib::detector_test
