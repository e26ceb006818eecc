#pragma once
// An enumerated member bound to a table of named values: written and read as
// the name of its value; its defaults list the names that may be chosen.
#include <cstdint>
#include <vector>

#include "main/lib/base/alarm_enums.h"
#include "main/lib/base/fairy/fairy_base.h"

namespace zqlib {

struct EnumerationEntry {
  int32_t value;
  const char* name;
  bool listed;  // offered under "Values"
};

// The name tables of the library's three enumerations, in table order.
const std::vector<EnumerationEntry>& DetectorStateEntries();
const std::vector<EnumerationEntry>& CameraEnvironmentEntries();
const std::vector<EnumerationEntry>& DetectorEventTypeEntries();

// The part of CEnumeration<E> that does not depend on E.
class CEnumerationBase : public AFairyItem {
 public:
  // With defaults the other's table and default come first; the value only
  // when this table names it.
  void CopyFrom(const AFairyItem& other, bool withDefaults) override;
  // The name of the value's entry, else of the default's, else "".
  void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const override;
  // Only a string naming an entry (exactly) is read; anything else is ignored.
  void FromCData(Token token, const CData& node) override;
  void ResetToDefault() override;
  // A node holding "Values" (the listed names) and then "Default".
  void DefaultsToCData(Token token, CData& options) const override;

  int32_t RawValue() const { return value_; }
  int32_t RawDefault() const { return default_; }
  const std::vector<EnumerationEntry>& Table() const { return table_; }

 protected:
  CEnumerationBase(ACDataFairy* owner, Token token, int32_t initial,
                   const std::vector<EnumerationEntry>& table, const AFairyAccessFilter& filter)
      : AFairyItem(owner, token, filter), default_(initial), value_(initial), table_(table) {}

  int32_t default_;
  int32_t value_;
  std::vector<EnumerationEntry> table_;

 private:
  const EnumerationEntry* EntryOf(int32_t value) const;
};

template <typename E>
class CEnumeration : public CEnumerationBase {
 public:
  CEnumeration(ACDataFairy* owner, Token token, E initial, const std::vector<EnumerationEntry>& table,
               const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0})
      : CEnumerationBase(owner, token, static_cast<int32_t>(initial), table, filter) {}

  E Value() const { return static_cast<E>(value_); }
  E Default() const { return static_cast<E>(default_); }
  void SetValue(E v) { value_ = static_cast<int32_t>(v); }
};

}  // namespace zqlib
