/*
 * Reads array members back from the nested node stored under their key, with one routine for each
 * entry kind. The general readers leave the value and its changed flag alone when the key is
 * absent or holds no nested node; past that check they replace the old entries instead of
 * appending to them. The mask reader is stricter and throws on an element it cannot use.
 */
#include "main/lib/base/fairy/fairy_array.h"

namespace zqlib {

namespace {

// The child node under the token of a node array's read; null when the key is
// absent or holds no nested node (then nothing changes).
const CData::Value* NodeElement(Token token, const CData& node, int32_t& position) {
  position = node.Find(token);
  if (position < 0) return nullptr;
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  return v.GetType() == CData::kNode ? &v : nullptr;
}

// Node entries: the value is emptied, then every child element must be a node.
template <typename Entry, typename Make>
bool ReadNodeEntries(std::vector<Entry>& value, Token token, const CData& node, Make make) {
  int32_t position;
  if (NodeElement(token, node, position) == nullptr) return false;
  // Cleared only after the lookup has succeeded, so a missing key keeps the old entries.
  value.clear();
  const CData& child = node.GetNodeAt(static_cast<uint64_t>(position));
  for (size_t j = 0; j < child.GetCount(); ++j) value.push_back(make(child.GetNodeAt(j)));
  return true;
}

}  // namespace

template <>
void CFairyArrayItem<std::shared_ptr<CData>>::FromCData(Token token, const CData& node) {
  // An empty child node also counts as a read: it leaves the value empty and raises the changed
  // flag.
  if (ReadNodeEntries(value_, token, node, [](const CData& n) { return std::make_shared<CData>(n); }))
    SetChanged();
}

template <>
void CFairyArrayItem<CData>::FromCData(Token token, const CData& node) {
  if (ReadNodeEntries(value_, token, node, [](const CData& n) { return CData(n); })) SetChanged();
}

template <>
void CFairyArrayItem<std::vector<short>>::FromCData(Token token, const CData& node) {
  int32_t position;
  const CData::Value* v = NodeElement(token, node, position);
  if (v == nullptr) return;
  value_.clear();
  const CData& child = node.GetNodeAt(static_cast<uint64_t>(position));
  for (size_t j = 0; j < child.GetCount(); ++j) {
    const CData::Value& e = child.GetElement(j).value;
    if (e.GetType() == CData::kShortArray) {
      if (e.GetShortArray() == nullptr) throw CDataException(uint64_t{j});
      value_.push_back(*e.GetShortArray());
    } else if (e.GetType() == CData::kByteArray) {
      if (e.GetByteArray() == nullptr) throw CDataException(uint64_t{j});
      std::vector<short> widened;
      widened.reserve(e.GetByteArray()->size());
      // The cast to int8_t keeps the sign: byte 0xFF becomes -1 and 0x80 becomes -128, where
      // widening the uint8_t directly would give 255 and 128.
      for (uint8_t b : *e.GetByteArray()) widened.push_back(static_cast<int8_t>(b));
      value_.push_back(std::move(widened));
    } else {
      continue;  // other kinds are skipped
    }
    SetChanged();
  }
}

void CMaskArray::FromCData(Token token, const CData& node) {
  const int32_t position = node.Find(token);
  if (position < 0) return;
  value_.clear();
  const CData& child = node.GetNodeAt(static_cast<uint64_t>(position));
  for (size_t j = 0; j < child.GetCount(); ++j) {
    const CData::Value& e = child.GetElement(j).value;
    // Byte arrays are refused here, not widened: with elements short, byte, short the exception
    // carries index 1 and value_ holds just the first polygon.
    if (e.GetType() != CData::kShortArray || e.GetShortArray() == nullptr) throw CDataException(uint64_t{j});
    value_.push_back(*e.GetShortArray());
  }
  SetChanged();
}

}  // namespace zqlib
