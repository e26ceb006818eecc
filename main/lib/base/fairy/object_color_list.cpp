/*
 * Reads an object's colour codes from a node, keeps them in order and writes them back.
 * ColorFromTypeCode converts on the way in and TypeCodeFromColor on the way out, so the node holds
 * type codes while codes_ holds colour codes. Add skips duplicates, whereas FromCData keeps
 * whatever the node repeats.
 */
#include "main/lib/base/fairy/object_color_list.h"

#include <algorithm>

#include "main/lib/base/color_type_code.h"

namespace zqlib {

void CObjectColorList::FromCData(const CData& node) {
  // Clearing comes first, so a read that throws leaves the list empty.
  codes_.clear();
  const int32_t pos = node.Find(kTokenObjectColors);
  if (pos < 0 || node.GetElement(static_cast<size_t>(pos)).value.GetType() != CData::kNode) {
    throw CDataException(TokenTable::Text(kTokenObjectColors));
  }
  const CData& list = *node.GetElement(static_cast<size_t>(pos)).value.GetNode();
  codes_.reserve(list.GetCount());
  for (const CData::Element& e : list.Elements()) {
    // An entry that is not an integer still takes its place, as code 1.
    int16_t code = 1;
    if (e.value.GetType() == CData::kInt) {
      code = static_cast<int16_t>(ColorFromTypeCode(e.value.GetInt()));
    }
    codes_.push_back(code);
  }
}

void CObjectColorList::ToCData(CData& node, Token token) const {
  const int32_t pos = node.Find(token);
  CData* list;
  if (pos >= 0) {
    const CData::Value& v = node.GetElement(static_cast<size_t>(pos)).value;
    if (v.GetType() != CData::kNode || v.GetNode() == nullptr) throw CDataException(TokenTable::Text(token));
    list = v.GetNode();
  } else {
    list = &node.AddNode(token);
  }
  // Entries already in the node stay, so a second call writes the codes twice.
  for (int16_t code : codes_) list->AddInt(0, TypeCodeFromColor(code));
}

void CObjectColorList::SetDefaults() { codes_ = {1, 8, 64, 256, 32, 16}; }

void CObjectColorList::Add(int16_t code) {
  if (!Contains(code)) codes_.push_back(code);
}

bool CObjectColorList::Contains(int16_t code) const {
  return std::find(codes_.begin(), codes_.end(), code) != codes_.end();
}

bool CObjectColorList::ContainsAny(const CObjectColorList& other) const {
  for (int16_t code : other.codes_) {
    if (Contains(code)) return true;
  }
  return false;
}

}  // namespace zqlib
