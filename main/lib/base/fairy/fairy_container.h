#pragma once
// CDataFairy<T>: a data class T derives from it and declares its members as
// fairy items; the adaptor converts the whole object to and from CData by
// walking the items in registration order. Being an AFairyItem as well, a
// fairy object nests inside another fairy as one of its items, written as a
// child node under its own token.
#include <vector>

#include "main/lib/base/fairy/fairy_base.h"

namespace zqlib {

// The non-template part of the adaptor: everything but the two T overloads.
class CDataFairyBase : public ACDataFairy, public AFairyItem {
 public:
  struct FairyItemEntry {
    Token token;
    AFairyItem* item;
  };

  // ACDataFairy: the object as a whole.
  CData ToCData(const AFairyAccessFilter& filter) const override;
  void FromCData(const CData& node) override;
  void ApplyCData(const CData& node) override;
  void ResetToDefaults() override;
  void AddItem(Token token, AFairyItem* item) override;
  void DefaultsToCDataUnder(Token token, CData& parent) const override;
  void OptionsToCData(CData& node) const override;
  virtual void ToCDataUnder(Token token, CData& parent, const AFairyAccessFilter& filter) const;
  virtual void FromCDataUnder(Token token, const CData& parent);
  virtual CData ToCDataWithOptions(const AFairyAccessFilter& filter) const;

  // Item-wise copies between objects of one class. Objects whose item counts
  // or item kinds differ are refused with a log line; nothing is copied.
  void CopyFrom(const AFairyItem& other, bool withDefaults) override;
  void CopyChanged(const AFairyItem& other) override;

  // The item view, as a member of a parent fairy.
  void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const override {
    ToCDataUnder(token, node, filter);
  }
  void FromCData(Token token, const CData& node) override { FromCDataUnder(token, node); }
  void ResetToDefault() override { ResetToDefaults(); }
  void DefaultsToCData(Token token, CData& options) const override { DefaultsToCDataUnder(token, options); }
  using ACDataFairy::ToCDataBlank;
  using AFairyItem::ApplyCData;
  using AFairyItem::ToCDataBlank;

  const std::vector<FairyItemEntry>& Items() const { return items_; }

 protected:
  // Stand-alone object: the item part is registered nowhere.
  CDataFairyBase() : AFairyItem(AFairyAccessFilter{1, 0}) {}
  // Nested object: registers its item part with the owner under the token.
  CDataFairyBase(ACDataFairy* owner, Token token) : AFairyItem(owner, token, AFairyAccessFilter{1, 0}) {}
  // Stand-alone object whose item part carries another filter (an element of a nested array).
  explicit CDataFairyBase(const AFairyAccessFilter& filter) : AFairyItem(filter) {}

 private:
  // The list of another object when it can be copied item by item, else null.
  const CDataFairyBase* Peer(const AFairyItem& other, int line) const;

  std::vector<FairyItemEntry> items_;
};

template <typename T>
class CDataFairy : public CDataFairyBase {
 public:
  using CDataFairyBase::CopyChanged;
  using CDataFairyBase::CopyFrom;

  // Values and defaults of every item.
  virtual void CopyFrom(const T& other) { CopyFrom(static_cast<const AFairyItem&>(other), true); }
  virtual void CopyChanged(const T& other) { CopyChanged(static_cast<const AFairyItem&>(other)); }

 protected:
  CDataFairy() = default;
  CDataFairy(ACDataFairy* owner, Token token) : CDataFairyBase(owner, token) {}
  explicit CDataFairy(const AFairyAccessFilter& filter) : CDataFairyBase(filter) {}
};

}  // namespace zqlib
