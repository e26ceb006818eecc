/*
 * Adds limit checks to the 64-bit simple item. Values arriving by copy or from CData pass Contains
 * before they reach value_, whereas writing and resetting are inherited unchanged.
 */
#include "main/lib/base/fairy/fairy_numeric.h"

namespace zqlib {

namespace {
constexpr Token kTokenMinimum = TokenId("Minimum");
constexpr Token kTokenMaximum = TokenId("Maximum");
}  // namespace

void CFairyLimitedNumericItem<long long>::CopyFrom(const AFairyItem& other, bool withDefaults) {
  const auto* o = SameFairyKind<CFairyLimitedNumericItem>(other);
  if (o == nullptr) return;
  // Limits come before the test, which then uses the new ones: with own limits 0 to 10 and another
  // item holding 15 within 5 to 20, the 15 is taken with defaults and refused without.
  if (withDefaults) {
    minimum_ = o->minimum_;
    maximum_ = o->maximum_;
  }
  if (!Contains(o->value_)) return;
  value_ = o->value_;
  if (withDefaults) {
    default_ = o->default_;
    hasDefault_ = o->hasDefault_;
  }
}

void CFairyLimitedNumericItem<long long>::FromCData(Token token, const CData& node) {
  const int32_t position = node.Find(token);
  if (position < 0) return;
  // Read into a local first, so that a value outside the limits never touches value_.
  long long v;
  // The simple 64-bit item's conversions (int32 elements refused there too).
  if (!ReadFairyValue(node, position, v)) {
    ReportFairyAssertion("main/lib/base/fairy/fairy_numeric", 67, "contains");
    return;
  }
  if (!Contains(v)) return;
  value_ = v;
  SetChanged();
}

void CFairyLimitedNumericItem<long long>::DefaultsToCData(Token token, CData& options) const {
  CData& child = options.AddNode(token);
  child.AddInt64(kTokenDefault, default_);
  child.AddInt64(kTokenMinimum, minimum_);
  child.AddInt64(kTokenMaximum, maximum_);
}

}  // namespace zqlib
