#pragma once
// The colour codes of an object and their "ObjectColors" list in a CData
// node. Codes are single bits 1..1024; code 2 travels as 11.
#include <cstdint>
#include <vector>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

class CObjectColorList {
 public:
  // Replaces the list by the entries of the "ObjectColors" child of node.
  // Throws CDataException when the key is missing or holds no node.
  void FromCData(const CData& node);
  // Appends the list to the child node under token (made when absent).
  // Throws CDataException when the key holds something other than a node.
  void ToCData(CData& node, Token token) const;

  // 1, 8, 64, 256, 32, 16.
  void SetDefaults();
  // Appends the code unless the list holds it.
  void Add(int16_t code);
  bool Contains(int16_t code) const;
  // At least one common code; false when either list is empty.
  bool ContainsAny(const CObjectColorList& other) const;

  const std::vector<int16_t>& Codes() const noexcept { return codes_; }

 private:
  std::vector<int16_t> codes_;
};

}  // namespace zqlib
