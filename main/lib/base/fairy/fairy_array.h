#pragma once
// Array items: a growable-array member written as one nested node under its
// key, each entry an unkeyed element in array order; and nested arrays, lists
// of fairy objects written as one nested node of unkeyed child nodes.
#include <memory>
#include <type_traits>
#include <vector>

#include "main/lib/base/fairy/fairy_container.h"

namespace zqlib {

// Entries: std::shared_ptr<CData> (never null), CData, or std::vector<short>.
template <typename T>
class CFairyArrayItem : public AFairyItem {
 public:
  CFairyArrayItem(ACDataFairy* owner, Token token,
                  const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0})
      : AFairyItem(owner, token, filter) {}

  void CopyFrom(const AFairyItem& other, bool withDefaults) override {
    const auto* o = SameFairyKind<CFairyArrayItem>(other);
    if (o == nullptr) return;
    value_ = o->value_;
    if (withDefaults) default_ = o->default_;
  }
  void ToCData(Token token, CData& node, const AFairyAccessFilter&) const override {
    CData& list = node.AddNode(token);
    for (const T& entry : value_) WriteEntry(list, entry);
  }
  void FromCData(Token token, const CData& node) override;
  void ResetToDefault() override {
    value_ = default_;
    SetChanged();
  }
  // Writes nothing.
  void DefaultsToCData(Token, CData&) const override {}

  // Appends a copy of the node; the changed flag is not touched.
  void Append(const CData& entry) requires std::is_same_v<T, CData> { value_.push_back(entry); }

  const std::vector<T>& Value() const { return value_; }
  std::vector<T>& Value() { return value_; }
  std::vector<T>& Default() { return default_; }

 protected:
  static void WriteEntry(CData& list, const std::shared_ptr<CData>& e) { list.AddNode(0, CData(*e)); }
  static void WriteEntry(CData& list, const CData& e) { list.AddNode(0, CData(e)); }
  static void WriteEntry(CData& list, const std::vector<short>& e) {
    list.AddShortArray(0, std::make_unique<CData::ShortArray>(e));
  }

  std::vector<T> value_;
  std::vector<T> default_;
};

template <>
void CFairyArrayItem<std::shared_ptr<CData>>::FromCData(Token token, const CData& node);
template <>
void CFairyArrayItem<CData>::FromCData(Token token, const CData& node);
template <>
void CFairyArrayItem<std::vector<short>>::FromCData(Token token, const CData& node);

// The polygons of an area mask, each as x, y int16 pairs; strict reads.
class CMaskArray : public CFairyArrayItem<std::vector<short>> {
 public:
  using CFairyArrayItem::CFairyArrayItem;
  // Empties the value first; anything but a node of int16 arrays throws
  // CDataException with the bad element's index.
  void FromCData(Token token, const CData& node) override;
};

// A list of fairy objects of class T, owned by the array. A read with a new
// count rebuilds the list from T's defaults; an equal count updates the
// elements in place. A rebuild that fails keeps the elements made before it.
template <typename T>
class CFairyNestedArray : public AFairyItem {
 public:
  CFairyNestedArray(ACDataFairy* owner, Token token,
                    const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0})
      : AFairyItem(owner, token, filter) {}

  void CopyFrom(const AFairyItem& other, bool withDefaults) override {
    const auto* o = SameFairyKind<CFairyNestedArray>(other);
    if (o == nullptr) return;
    // Built aside, so copying from itself works and a failure keeps whole elements only.
    std::vector<std::unique_ptr<T>> fresh;
    fresh.reserve(o->elements_.size());
    try {
      for (const auto& src : o->elements_) {
        auto e = std::make_unique<T>();
        if (withDefaults) {
          e->CopyFrom(static_cast<const AFairyItem&>(*src), true);
        } else {
          e->CopyChanged(static_cast<const AFairyItem&>(*src));
        }
        fresh.push_back(std::move(e));
      }
    } catch (...) {
      elements_ = std::move(fresh);
      throw;
    }
    elements_ = std::move(fresh);
  }

  void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const override {
    CData& list = node.AddNode(token);
    for (const auto& e : elements_) {
      const ACDataFairy& fairy = *e;
      const AFairyAccessFilter& own = e->GetAccessFilter();
      if ((own.access & filter.access) != 0) {
        list.AddNode(0, fairy.ToCData(filter));
      } else if (own.blank == 1) {
        list.AddNode(0, fairy.ToCDataBlank(filter));
      }
    }
  }

  void FromCData(Token token, const CData& node) override {
    const int32_t position = node.Find(token);
    if (position < 0) return;
    const CData& child = node.GetNodeAt(static_cast<uint64_t>(position));
    const size_t n = child.GetCount();
    bool changed = false;
    if (n != elements_.size()) {
      elements_.clear();
      if (n == 0) {
        SetChanged();
        return;
      }
      changed = true;
      for (size_t j = 0; j < n; ++j) {
        auto e = std::make_unique<T>();
        static_cast<ACDataFairy&>(*e).FromCData(child.GetNodeAt(j));
        elements_.push_back(std::move(e));
      }
    } else {
      if (n == 0) return;
      for (size_t j = 0; j < n; ++j) {
        ACDataFairy& fairy = *elements_[j];
        fairy.FromCData(child.GetNodeAt(j));
        if (elements_[j]->IsChanged()) changed = true;
      }
    }
    if (changed) SetChanged();
  }

  void ResetToDefault() override {
    elements_.clear();
    SetChanged();
  }

  // A node under the token into whose one "Options" child every element
  // writes its members' defaults.
  void DefaultsToCData(Token token, CData& options) const override {
    CData& list = options.AddNode(token);
    for (const auto& e : elements_) e->OptionsToCData(list);
  }

  const std::vector<std::unique_ptr<T>>& Elements() const { return elements_; }
  std::vector<std::unique_ptr<T>>& Elements() { return elements_; }

 private:
  std::vector<std::unique_ptr<T>> elements_;
};

}  // namespace zqlib
