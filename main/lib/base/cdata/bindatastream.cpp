/*
 * Lets standard stream code read the bytes of a CBinData in place.
 */
#include "main/lib/base/cdata/bindatastream.h"

namespace zqlib {

basic_bindatastream::basic_bindatastream(const char* begin, const char* end) {
  // The get area only reads; the base wants non-const pointers.
  char* b = const_cast<char*>(begin);
  // Reading starts at b; with no underflow override, the inherited one reports end of file at the
  // end pointer.
  setg(b, b, const_cast<char*>(end));
}

basic_bindatastream::~basic_bindatastream() = default;

namespace {

const char* Begin(const CBinData& data) { return reinterpret_cast<const char*>(data.Data()); }

}  // namespace

// A null data pointer gives an empty range without any arithmetic on null.
detail::BinDataBufferHolder::BinDataBufferHolder(const CBinData& data)
    : buffer(Begin(data), Begin(data) ? Begin(data) + data.Size() : nullptr) {}

bindatastream::bindatastream(const CBinData& data)
    : detail::BinDataBufferHolder(data), std::istream(&buffer) {}

bindatastream::~bindatastream() = default;

}  // namespace zqlib
