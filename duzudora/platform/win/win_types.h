#pragma once
// Win32 constants the program's code is written against.
#include <cstdint>

namespace duzudora {

inline constexpr uint32_t INFINITE = 0xFFFFFFFFu;

inline constexpr uint32_t WAIT_OBJECT_0 = 0x00000000u;
inline constexpr uint32_t WAIT_ABANDONED_0 = 0x00000080u;
inline constexpr uint32_t WAIT_TIMEOUT = 0x00000102u;
inline constexpr uint32_t WAIT_FAILED = 0xFFFFFFFFu;

inline constexpr uint32_t MAXIMUM_WAIT_OBJECTS = 64;

// Win32 error codes where callers log or return them.
inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_SERVICE_DOES_NOT_EXIST = 1060;

}  // namespace duzudora
