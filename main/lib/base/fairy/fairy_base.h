#pragma once
// Fairy items bind members of the library's data classes to CData keys. An
// item registers itself with its owner (a CDataFairy<T>) in its constructor;
// the owner then drives every whole-object operation item by item, in
// registration order, handing each item the token it registered under.
#include <cstdint>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

// Access classes of an item (or the classes a write asks for) and the blank
// flag: 1 asks the owner to write the item's blank form when the classes do
// not meet; every other value means "skip".
struct AFairyAccessFilter {
  uint32_t access = 1;
  uint32_t blank = 0;
};

class ACDataFairy;

class AFairyItem {
 public:
  // An item is a member of its owner and registered by address: never copied
  // or moved; copies go through a new object and CopyFrom.
  AFairyItem(const AFairyItem&) = delete;
  AFairyItem& operator=(const AFairyItem&) = delete;
  virtual ~AFairyItem() = default;

  // other is an item of the same kind (the owner checks this).
  virtual void CopyFrom(const AFairyItem& other, bool withDefaults) = 0;
  // Copies the value only when other's changed flag is set; this flag stays.
  virtual void CopyChanged(const AFairyItem& other);
  virtual void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const = 0;
  // The placeholder for a filtered-out item; by default a warning only.
  virtual void ToCDataBlank(Token token, CData& node, const AFairyAccessFilter& filter) const;
  virtual void FromCData(Token token, const CData& node) = 0;
  virtual void ApplyCData(Token token, const CData& node);
  virtual void ResetToDefault();
  virtual void DefaultsToCData(Token token, CData& options) const = 0;

  bool IsChanged() const { return changed_; }
  const AFairyAccessFilter& GetAccessFilter() const { return filter_; }

 protected:
  // Registers with the owner; the owner only records the pointer, since the
  // concrete item is not built yet.
  AFairyItem(ACDataFairy* owner, Token token, const AFairyAccessFilter& filter);
  // Not registered anywhere (a stand-alone fairy object).
  explicit AFairyItem(const AFairyAccessFilter& filter) : filter_(filter) {}

  void SetChanged() { changed_ = true; }

 private:
  bool changed_ = false;
  AFairyAccessFilter filter_;
};

// The owner role: the whole-object operations that items and nested arrays use.
class ACDataFairy {
 public:
  ACDataFairy() = default;
  ACDataFairy(const ACDataFairy&) = delete;
  ACDataFairy& operator=(const ACDataFairy&) = delete;
  virtual ~ACDataFairy() = default;

  virtual CData ToCData(const AFairyAccessFilter& filter) const = 0;
  // The placeholder of a whole fairy: a warning and an empty node.
  virtual CData ToCDataBlank(const AFairyAccessFilter& filter) const;
  virtual void FromCData(const CData& node) = 0;
  virtual void ApplyCData(const CData& node) = 0;
  virtual void ResetToDefaults() = 0;
  // Appends (token, item); keeps duplicates, takes no ownership.
  virtual void AddItem(Token token, AFairyItem* item) = 0;
  virtual void DefaultsToCDataUnder(Token token, CData& parent) const = 0;
  virtual void OptionsToCData(CData& node) const = 0;
};

// The line a failed conversion of a simple, limited or enumeration item
// writes to standard error, followed by DebugBreakpoint.
void ReportFairyAssertion(const char* file, int line, const char* expression);

// The item of the same kind as this one, or null (items are only ever paired
// with their own kind; this keeps a stray pairing harmless).
template <typename Kind>
const Kind* SameFairyKind(const AFairyItem& other) {
  return dynamic_cast<const Kind*>(&other);
}

}  // namespace zqlib
