/*
 * Turns the key names into Token constants at compile time, so that code writing the display's
 * output, such as the message list with "Str", shares one spelling. As inline variables they are
 * one object each, however many sources include them.
 */
#pragma once
// Keys of the on-screen display's CData output.
#include "main/lib/base/cdata/token_table.h"

namespace zqlib::osd_tokens {

inline constexpr Token kActive = TokenId("Active");
inline constexpr Token kBuf = TokenId("Buf");
inline constexpr Token kCdn = TokenId("Cdn");
inline constexpr Token kClearOnNewFrame = TokenId("ClearOnNewFrame");
inline constexpr Token kD = TokenId("D");
inline constexpr Token kDx = TokenId("Dx");
inline constexpr Token kFrameInfo = TokenId("FrameInfo");
inline constexpr Token kFrameSizeX = TokenId("FrameSizeX");
inline constexpr Token kName = TokenId("Name");
inline constexpr Token kOsd = TokenId("Osd");
inline constexpr Token kStr = TokenId("Str");
inline constexpr Token kTimestamp = TokenId("Timestamp");
inline constexpr Token kVersion = TokenId("Version");

}  // namespace zqlib::osd_tokens
