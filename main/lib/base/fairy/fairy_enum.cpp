/*
 * Holds the three name tables and the behaviour of enumerated items, which keep a number in memory
 * but exchange its name through CData. Writing looks the number up in the item's own table,
 * reading searches the same table for the name, and both copying and the published defaults depend
 * on it. Numbers that the table doesn't name are never taken over from another item.
 */
#include "main/lib/base/fairy/fairy_enum.h"

namespace zqlib {

namespace {
constexpr Token kTokenValues = TokenId("Values");
}  // namespace

const std::vector<EnumerationEntry>& DetectorStateEntries() {
  static const std::vector<EnumerationEntry> table{
      {0, "dsNotConfigured", true},   {1, "dsInit", true},   {2, "dsError", true},
      {3, "dsUnableToOperate", true}, {4, "dsNormal", true}, {5, "dsSignal", true},
      {6, "dsDisabled", true},
  };
  return table;
}

const std::vector<EnumerationEntry>& CameraEnvironmentEntries() {
  // Values are not positions: -1 stands at index 3, so lookups must compare the value and not
  // index the table.
  static const std::vector<EnumerationEntry> table{
      {0, "ceIndoor", true}, {1, "ceOutdoor", true}, {2, "ceTraffic", true}, {-1, "ceTesting", true}};
  return table;
}

const std::vector<EnumerationEntry>& DetectorEventTypeEntries() {
  static const std::vector<EnumerationEntry> table{
      {0, "detSimpleEvent", true}, {1, "detSignal", true}, {2, "detRestore", true}};
  return table;
}

// Linear search in which the first of several equal values wins. The pointer refers into table_
// and is invalid once CopyFrom replaces the table.
const EnumerationEntry* CEnumerationBase::EntryOf(int32_t value) const {
  for (const EnumerationEntry& e : table_)
    if (e.value == value) return &e;
  return nullptr;
}

void CEnumerationBase::CopyFrom(const AFairyItem& other, bool withDefaults) {
  const auto* o = SameFairyKind<CEnumerationBase>(other);
  if (o == nullptr) return;
  // The table has to be replaced first, because the test of the value below runs against it.
  if (withDefaults) {
    table_ = o->table_;
    default_ = o->default_;
  }
  if (EntryOf(o->value_) != nullptr) value_ = o->value_;
}

void CEnumerationBase::ToCData(Token token, CData& node, const AFairyAccessFilter&) const {
  const EnumerationEntry* e = EntryOf(value_);
  if (e == nullptr) e = EntryOf(default_);
  node.AddCString(token, e != nullptr ? e->name : "");
}

void CEnumerationBase::FromCData(Token token, const CData& node) {
  const int32_t position = node.Find(token);
  if (position < 0) return;
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  if (v.GetType() != CData::kString) return;
  for (const EnumerationEntry& e : table_) {
    // The comparison is case-sensitive, so "dsinit" doesn't select "dsInit". A match sets the
    // changed flag even if the value was the same before.
    if (v.GetString() == e.name) {
      value_ = e.value;
      SetChanged();
      return;
    }
  }
}

void CEnumerationBase::ResetToDefault() {
  value_ = default_;
  SetChanged();
}

void CEnumerationBase::DefaultsToCData(Token token, CData& options) const {
  CData& child = options.AddNode(token);
  CData& values = child.AddNode(kTokenValues);
  for (const EnumerationEntry& e : table_)
    if (e.listed) values.AddCString(0, e.name);
  const EnumerationEntry* d = EntryOf(default_);
  if (d == nullptr) {
    // "Default" is still written, as empty text, so the child has both keys even when the table
    // doesn't name the default.
    ReportFairyAssertion("main/lib/base/fairy/fairy_enum", 169, "false");
    child.AddCString(kTokenDefault, "");
    return;
  }
  child.AddCString(kTokenDefault, d->name);
}

}  // namespace zqlib
