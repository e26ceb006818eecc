#pragma once
// Node and time items: a whole CData subtree held as a private copy, and a
// UTC time stamp in milliseconds since 1601.
#include <cstdint>
#include <memory>

#include "main/lib/base/fairy/fairy_simple.h"

namespace zqlib {

// A whole CData subtree; every node taken in or handed out is a deep copy of
// its own. Meant for small nodes.
class CFairyCData : public AFairyItem {
 public:
  // Without a default, ResetToDefault leaves the value.
  CFairyCData(ACDataFairy* owner, Token token, const CData& initial, bool hasDefault = true);
  // An item of no record.
  CFairyCData(const CData& initial, bool hasDefault,
              const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0});

  void CopyFrom(const AFairyItem& other, bool withDefaults) override;
  void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const override;
  // Only a nested node under the token is read; anything else is ignored.
  void FromCData(Token token, const CData& node) override;
  void ResetToDefault() override;
  // Writes nothing.
  void DefaultsToCData(Token token, CData& options) const override;

  const std::shared_ptr<CData>& Value() const { return value_; }
  const std::shared_ptr<CData>& Default() const { return default_; }

 private:
  std::shared_ptr<CData> value_;
  std::shared_ptr<CData> default_;
  bool hasDefault_ = true;
};

// A UTC time stamp: milliseconds since 1601-01-01 00:00 UTC.
class CTUTCTime : public AFairyItem {
 public:
  CTUTCTime(ACDataFairy* owner, Token token, int64_t initial,
            const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0})
      : AFairyItem(owner, token, filter), value_(initial), default_(initial) {}

  void CopyFrom(const AFairyItem& other, bool withDefaults) override;
  void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const override;
  // Time, decimal text or double elements; anything else (and a double
  // outside the int64 range) is ignored silently.
  void FromCData(Token token, const CData& node) override;
  void ResetToDefault() override;
  void DefaultsToCData(Token token, CData& options) const override;

  int64_t Value() const { return value_; }
  void SetValue(int64_t v) { value_ = v; }
  int64_t Default() const { return default_; }

 private:
  int64_t value_;
  int64_t default_;
};

}  // namespace zqlib
