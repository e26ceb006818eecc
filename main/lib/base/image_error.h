#pragma once
// The throw and log paths of the image code. Texts carry the library's
// historical source paths and lines, which hosts see in their logs.
#include "main/lib/base/exception.h"

namespace zqlib {

// Source paths as they appear in exception texts and log lines.
inline constexpr const char* kSrcZQImage = "main/target/windll/image/zqimage";
inline constexpr const char* kSrcZQImageImpl = "main/target/windll/image/zqimage_impl";
inline constexpr const char* kSrcZQImageX = "main/target/windll/image/zqimagex";
inline constexpr const char* kSrcImageRW = "main/lib/base/image_rw";
inline constexpr const char* kSrcImageConvert = "main/target/windll/image_convert";
inline constexpr const char* kSrcToBool = "main/target/windll/image_convert/image_convert_tobool_impl";
inline constexpr const char* kSrcToGray = "main/target/windll/image_convert/image_convert_togray_impl";
inline constexpr const char* kSrcToYUV = "main/target/windll/image_convert/image_convert_toyuv_impl";
inline constexpr const char* kSrcToYUYV = "main/target/windll/image_convert/image_convert_toyuyv_impl";
inline constexpr const char* kSrcToUYVY = "main/target/windll/image_convert/image_convert_touyvy_impl";
inline constexpr const char* kSrcToYUV420Block =
    "main/target/windll/image_convert/image_convert_toyuv420block_impl";

// Throws a CException "Exception [file:line] - message".
[[noreturn]] void ThrowImageException(const char* message, const char* function, const char* file, int line);

// Logs one line through the library's logger.
void LogImageMessage(int level, const char* file, int line, const char* text);

// A failed guard: logs "EXCEPTION! file:line: <condition>should be false!" at
// level 1 and goes on.
void ReportImageGuard(const char* file, int line, const char* condition);

}  // namespace zqlib
