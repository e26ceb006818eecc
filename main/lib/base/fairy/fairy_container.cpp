/*
 * Turns a data class into a CData tree and back by running each whole-object call over the list of
 * registered items, passing on the token stored beside each pointer. A nested fairy is itself an
 * item in its parent's list, so the calls recurse through it, with one child node per level.
 * Copies pair two lists by position, after a check that both have the same shape.
 */
#include "main/lib/base/fairy/fairy_container.h"

#include <typeinfo>

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {
constexpr const char* kSource = "main/lib/base/fairy/fairy_container";
constexpr int kLineCopyFrom = 104;
constexpr int kLineCopyChanged = 120;
}  // namespace

CData CDataFairyBase::ToCData(const AFairyAccessFilter& filter) const {
  CData result;
  for (const FairyItemEntry& e : items_) {
    const AFairyAccessFilter& own = e.item->GetAccessFilter();
    // One shared access bit is enough: an item with access 1 is written for filter 3 (1 & 3 = 1),
    // while filter 2 gives 0, so it takes the blank form if its blank is 1 and is left out
    // otherwise.
    if ((own.access & filter.access) != 0) {
      e.item->ToCData(e.token, result, filter);
    } else if (own.blank == 1) {
      e.item->ToCDataBlank(e.token, result, filter);
    }
  }
  return result;
}

void CDataFairyBase::FromCData(const CData& node) {
  for (const FairyItemEntry& e : items_) e.item->FromCData(e.token, node);
}

void CDataFairyBase::ApplyCData(const CData& node) {
  for (const FairyItemEntry& e : items_) e.item->ApplyCData(e.token, node);
}

void CDataFairyBase::ResetToDefaults() {
  for (const FairyItemEntry& e : items_) e.item->ResetToDefault();
}

// Runs from the item constructors, so the list follows the order in which the data class declares
// its members.
void CDataFairyBase::AddItem(Token token, AFairyItem* item) { items_.push_back(FairyItemEntry{token, item}); }

void CDataFairyBase::ToCDataUnder(Token token, CData& parent, const AFairyAccessFilter& filter) const {
  // Through the virtual table, so a data class with its own ToCData is honoured.
  CData child = ToCData(filter);
  parent.AddNode(token, std::move(child));
}

void CDataFairyBase::FromCDataUnder(Token token, const CData& parent) {
  const int32_t index = parent.FindNode(token);
  // Without a child node the nested members keep their values.
  if (index < 0) return;
  FromCData(parent.GetNodeAt(static_cast<uint64_t>(index)));
}

void CDataFairyBase::DefaultsToCDataUnder(Token token, CData& parent) const {
  const int32_t index = parent.FindNode(token);
  CData& child = index < 0 ? parent.AddNode(token) : parent.GetNodeAt(static_cast<uint64_t>(index));
  for (const FairyItemEntry& e : items_) e.item->DefaultsToCData(e.token, child);
}

void CDataFairyBase::OptionsToCData(CData& node) const {
  // Nested arrays call this for one element after another on the same node: the first call adds
  // the options child and the later ones write into it.
  const int32_t index = node.FindOptionsNode();
  CData& child = index < 0 ? node.AddOptionsNode() : node.GetNodeAt(static_cast<uint64_t>(index));
  for (const FairyItemEntry& e : items_) e.item->DefaultsToCData(e.token, child);
}

CData CDataFairyBase::ToCDataWithOptions(const AFairyAccessFilter& filter) const {
  CData result = ToCData(filter);
  OptionsToCData(result);
  return result;
}

const CDataFairyBase* CDataFairyBase::Peer(const AFairyItem& other, int line) const {
  const auto* peer = dynamic_cast<const CDataFairyBase*>(&other);
  // Sizes are compared first because the loop below indexes both lists with one i. A null peer
  // skips this test and is reported as a type mismatch.
  if (peer != nullptr && peer->items_.size() != items_.size()) {
    GetLogger()->Log(1, kSource, line, "Tried to clone CDataFairies of different sizes!");
    return nullptr;
  }
  // Items are paired by position: each pair must be of one kind, or a copy
  // would read one item kind as another.
  bool sameKinds = peer != nullptr;
  for (size_t i = 0; sameKinds && i < items_.size(); ++i)
    sameKinds = typeid(*items_[i].item) == typeid(*peer->items_[i].item);
  if (!sameKinds) {
    GetLogger()->Log(1, kSource, line, "Tried to clone CDataFairies of different types!");
    return nullptr;
  }
  return peer;
}

void CDataFairyBase::CopyFrom(const AFairyItem& other, bool withDefaults) {
  const CDataFairyBase* peer = Peer(other, kLineCopyFrom);
  if (peer == nullptr) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    // The key is copied along with the value, so later reads and writes of this object use the
    // source's token.
    items_[i].token = peer->items_[i].token;
    items_[i].item->CopyFrom(*peer->items_[i].item, withDefaults);
  }
}

void CDataFairyBase::CopyChanged(const AFairyItem& other) {
  const CDataFairyBase* peer = Peer(other, kLineCopyChanged);
  if (peer == nullptr) return;
  for (size_t i = 0; i < items_.size(); ++i) {
    // The token is taken over even when the value is not; each item decides that for itself, and
    // the fairy's own changed flag is not consulted.
    items_[i].token = peer->items_[i].token;
    items_[i].item->CopyChanged(*peer->items_[i].item);
  }
}

}  // namespace zqlib
