#pragma once
// Keys of the on-screen display's CData output.
#include "main/lib/base/cdata/token_table.h"

namespace zqlib::osd_tokens {

inline constexpr Token kActive = 5;
inline constexpr Token kBuf = 44;
inline constexpr Token kCdn = 62;
inline constexpr Token kClearOnNewFrame = 68;
inline constexpr Token kD = 87;
inline constexpr Token kDx = 149;
inline constexpr Token kFrameInfo = 241;
inline constexpr Token kFrameSizeX = 249;
inline constexpr Token kName = 467;
inline constexpr Token kOsd = 492;
inline constexpr Token kStr = 677;
inline constexpr Token kTimestamp = 707;
inline constexpr Token kVersion = 756;

}  // namespace zqlib::osd_tokens
