#pragma once
// Pieces of ZQData's stream form that its container and file units share.
#include <cstdint>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/rtl/tstream.h"

namespace duzudora::zq_data_form {

// Widths of the fixed-size types in the stream form; -1 for the others.
int32_t FixedWidth(TZQDataType type);

// Reads exactly count bytes; EZQDataException(text) when the stream ends first.
void ReadExact(TStream& stream, void* buffer, int64_t count, const char* text);

template <typename T>
T ReadValue(TStream& stream, const char* text) {
  T value;
  ReadExact(stream, &value, sizeof(T), text);
  return value;
}

}  // namespace duzudora::zq_data_form
