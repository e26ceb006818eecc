#pragma once
// The class library's runtime errors that the program raises and catches by
// class: out of memory, invalid pointer, invalid cast, access violation,
// range, thread errors, and the stream and file errors.
#include <string>

#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EOutOfMemory, Exception);
DUZ_DECLARE_EXCEPTION(EInvalidPointer, Exception);
DUZ_DECLARE_EXCEPTION(EInvalidCast, Exception);
DUZ_DECLARE_EXCEPTION(EArgumentException, Exception);
// An index or value outside what the callee accepts.
DUZ_DECLARE_EXCEPTION(EArgumentOutOfRangeException, EArgumentException);
// Raised by program code only: no signal is mapped onto it.
DUZ_DECLARE_EXCEPTION(EAccessViolation, Exception);
DUZ_DECLARE_EXCEPTION(EThread, Exception);
DUZ_DECLARE_EXCEPTION(EStreamError, Exception);
DUZ_DECLARE_EXCEPTION(EFileStreamError, EStreamError);
DUZ_DECLARE_EXCEPTION(EFCreateError, EFileStreamError);
DUZ_DECLARE_EXCEPTION(EReadError, EStreamError);
DUZ_DECLARE_EXCEPTION(EWriteError, EStreamError);
DUZ_DECLARE_EXCEPTION(EFOpenError, EFileStreamError);
// A call of an operation that its class declares and leaves unimplemented.
DUZ_DECLARE_EXCEPTION(EAbstractError, Exception);
// A value outside the range of its type, such as a negative array length.
DUZ_DECLARE_EXCEPTION(ERangeError, Exception);

inline constexpr const char* kOutOfMemoryText = "Out of memory";
inline constexpr const char* kInvalidPointerText = "Invalid pointer operation";
inline constexpr const char* kInvalidCastText = "Invalid class typecast";
inline constexpr const char* kArgumentOutOfRangeText = "Argument out of range";
inline constexpr const char* kReadErrorText = "Stream read error";
inline constexpr const char* kWriteErrorText = "Stream write error";
inline constexpr const char* kAbstractErrorText = "Abstract Error";
inline constexpr const char* kRangeErrorText = "Range check error";

// "Cannot open file "<name>". <system text> (<errno>)" and the create form.
std::string FileOpenErrorText(const std::string& fileName, int err);
std::string FileCreateErrorText(const std::string& fileName, int err);

}  // namespace duzudora
