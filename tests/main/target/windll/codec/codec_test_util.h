#pragma once
// Small helpers the codec tests share: int32 settings trees, blob views of
// byte vectors, frame headers and pixel descriptors over vectors.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/cdata/token_table.h"
#include "main/target/windll/codec/codec.h"
#include "main/target/windll/image/zqimage_impl.h"

namespace zqtest {

inline zqlib::CData Settings(std::initializer_list<std::pair<const char*, int32_t>> ints) {
  zqlib::CData tree;
  for (auto [key, value] : ints) tree.AddInt(zqlib::TokenTable::Lookup(key), value);
  return tree;
}

// A blob over the bytes, which must outlive it.
inline zqlib::CMemBlob View(const std::vector<uint8_t>& bytes) {
  zqlib::CMemBlob blob;
  blob.Wrap(bytes.data(), 0, int64_t(bytes.size()));
  return blob;
}

inline zqlib::VideoFrameHeader HeaderOf(const zqlib::CMemBlob& frame) {
  return zqlib::ReadFrameHeader(frame);
}

// A descriptor over caller memory (no buffer record).
template <class P>
zqlib::TZQImageData<P> Over(std::vector<P>& pixels, int32_t stride, int32_t dx, int32_t dy) {
  zqlib::TZQImageData<P> d;
  d.data = pixels.data();
  d.stride = stride;
  d.dx = dx;
  d.dy = dy;
  return d;
}

}  // namespace zqtest
