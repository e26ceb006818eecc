#pragma once
// A 64-bit item whose reads and copies stay inside inclusive limits; the
// limits are published with the default.
#include "main/lib/base/fairy/fairy_simple.h"

namespace zqlib {

template <typename T>
class CFairyLimitedNumericItem;

template <>
class CFairyLimitedNumericItem<long long> : public CFairySimpleItem<long long> {
 public:
  CFairyLimitedNumericItem(ACDataFairy* owner, Token token, long long initial, long long minimum,
                           long long maximum, const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0})
      : CFairySimpleItem<long long>(owner, token, initial, true, filter),
        minimum_(minimum),
        maximum_(maximum) {}

  // With defaults the limits come first; the value (and default) only when
  // the other's value lies within the limits.
  void CopyFrom(const AFairyItem& other, bool withDefaults) override;
  // Values outside the limits are dropped silently; unreadable elements are
  // reported ("contains").
  void FromCData(Token token, const CData& node) override;
  // "Default", "Minimum", "Maximum".
  void DefaultsToCData(Token token, CData& options) const override;

  long long Minimum() const { return minimum_; }
  long long Maximum() const { return maximum_; }
  bool Contains(long long v) const { return v >= minimum_ && v <= maximum_; }

 private:
  long long minimum_;
  long long maximum_;
};

}  // namespace zqlib
