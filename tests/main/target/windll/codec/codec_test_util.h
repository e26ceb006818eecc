#pragma once
// Small pieces the codec tests share: int32 settings trees and blob views of
// byte vectors.
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/cdata/token_table.h"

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

}  // namespace zqtest
