#pragma once
// Pieces of ZQData's stream form that its container and file units share.
#include <cstdint>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/rtl/tstream.h"

namespace duzudora::zq_data_form {

// Widths of the fixed-size types in the stream form; -1 for the others.
inline int32_t FixedWidth(TZQDataType type) {
  switch (type) {
    case TZQDataType::dtBoolean:
    case TZQDataType::dtInt8:
      return 1;
    case TZQDataType::dtInt16:
      return 2;
    case TZQDataType::dtInteger:
      return 4;
    case TZQDataType::dtInt64:
    case TZQDataType::dtDouble:
    case TZQDataType::dtDateTime:
    case TZQDataType::dtUTCTime:
      return 8;
    case TZQDataType::dtGUID:
      return 16;
    default:
      return -1;
  }
}

// Reads exactly count bytes; EZQDataException(text) when the stream ends first.
void ReadExact(TStream& stream, void* buffer, int64_t count, const char* text);

template <typename T>
T ReadValue(TStream& stream, const char* text) {
  T value;
  ReadExact(stream, &value, sizeof(T), text);
  return value;
}

}  // namespace duzudora::zq_data_form
