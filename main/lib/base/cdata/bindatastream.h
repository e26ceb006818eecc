#pragma once
// An input stream over the bytes of a CBinData, read in place (no copy). The
// caller keeps the CBinData alive while the stream exists.
#include <istream>
#include <streambuf>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

// A get area over a fixed byte range; reading past its end reports end of
// file, it cannot be written to and it does not seek.
class basic_bindatastream : public std::streambuf {
 public:
  basic_bindatastream(const char* begin, const char* end);
  ~basic_bindatastream() override;
};

namespace detail {
// Holds the buffer so that it exists before the stream base is built.
struct BinDataBufferHolder {
  explicit BinDataBufferHolder(const CBinData& data);
  basic_bindatastream buffer;
};
}  // namespace detail

// Reads from the byte at the CBinData's start offset to the end of its vector.
class bindatastream : private detail::BinDataBufferHolder, public std::istream {
 public:
  explicit bindatastream(const CBinData& data);
  ~bindatastream() override;
};

}  // namespace zqlib
