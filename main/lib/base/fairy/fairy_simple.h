#pragma once
// The plain item kinds: scalar members (CFairySimpleItem<T>), texts
// (CStringItem), whole subtrees (CFairyCData) and UTC time stamps (CTUTCTime).
#include <cstdint>
#include <memory>
#include <string>

#include "main/lib/base/fairy/fairy_base.h"

namespace zqlib {

// Decimal text to a 64-bit integer: leading white space, a sign, the number
// prefix; false for a text without a number or with one out of range.
bool ParseDecimalInt64(const std::string& text, int64_t& out);

// A double truncated toward zero into int64; false for NaN and values
// outside the int64 range (out untouched).
bool FairyDoubleToInt64(double v, long long& out);

// Element readers of the simple items: true when the element at the position
// was taken into out, false when refused (out untouched).
bool ReadFairyValue(const CData& node, int32_t position, bool& out);
bool ReadFairyValue(const CData& node, int32_t position, int32_t& out);
bool ReadFairyValue(const CData& node, int32_t position, long long& out);
bool ReadFairyValue(const CData& node, int32_t position, double& out);
bool ReadFairyValue(const CData& node, int32_t position, CGuid& out);
bool ReadFairyValue(const CData& node, int32_t position, std::shared_ptr<CBinData>& out);

// Element writers of the simple items, value and "Default" forms.
void WriteFairyValue(CData& node, Token token, bool v);
void WriteFairyValue(CData& node, Token token, int32_t v);
void WriteFairyValue(CData& node, Token token, long long v);
void WriteFairyValue(CData& node, Token token, double v);
void WriteFairyValue(CData& node, Token token, const CGuid& v);
void WriteFairyValue(CData& node, Token token, const std::shared_ptr<CBinData>& v);
template <typename T>
void WriteFairyDefault(CData& node, Token token, const T& v) {
  WriteFairyValue(node, token, v);
}
// "Default" holds an object of its own over the same bytes.
void WriteFairyDefault(CData& node, Token token, const std::shared_ptr<CBinData>& v);

// One scalar member: bool, int, long long, double, CGuid or a shared CBinData.
// Reads convert leniently; a refused element is reported and changes nothing.
template <typename T>
class CFairySimpleItem : public AFairyItem {
 public:
  // Value and default both start as initial; without a default, ResetToDefault does nothing.
  CFairySimpleItem(ACDataFairy* owner, Token token, const T& initial, bool hasDefault = true,
                   const AFairyAccessFilter& filter = AFairyAccessFilter{1, 0})
      : AFairyItem(owner, token, filter), value_(initial), default_(initial), hasDefault_(hasDefault) {}

  void CopyFrom(const AFairyItem& other, bool withDefaults) override {
    const auto* o = SameFairyKind<CFairySimpleItem>(other);
    if (o == nullptr) return;
    value_ = o->value_;
    if (withDefaults) {
      default_ = o->default_;
      hasDefault_ = o->hasDefault_;
    }
  }
  void ToCData(Token token, CData& node, const AFairyAccessFilter&) const override {
    WriteFairyValue(node, token, value_);
  }
  void FromCData(Token token, const CData& node) override {
    const int32_t position = node.Find(token);
    if (position < 0) return;
    if (ReadFairyValue(node, position, value_)) {
      SetChanged();
    } else {
      ReportFairyAssertion("main/lib/base/fairy/fairy_base", 123, "changed");
    }
  }
  void ResetToDefault() override {
    if (!hasDefault_) return;
    value_ = default_;
    SetChanged();
  }
  void DefaultsToCData(Token token, CData& options) const override {
    WriteFairyDefault(options.AddNode(token), kTokenDefault, default_);
  }

  const T& Value() const { return value_; }
  T& Value() { return value_; }
  // Sets the value and the changed flag.
  void Assign(const T& v) {
    value_ = v;
    SetChanged();
  }
  const T& Default() const { return default_; }
  bool HasDefault() const { return hasDefault_; }

 protected:
  T value_;
  T default_;
  bool hasDefault_ = true;
};

// A text member; its default always applies.
class CStringItem : public AFairyItem {
 public:
  CStringItem(ACDataFairy* owner, Token token, const std::string& initial,
              AFairyAccessFilter filter = AFairyAccessFilter{1, 0});

  void CopyFrom(const AFairyItem& other, bool withDefaults) override;
  void ToCData(Token token, CData& node, const AFairyAccessFilter& filter) const override;
  // An empty text under the token.
  void ToCDataBlank(Token token, CData& node, const AFairyAccessFilter& filter) const override;
  // Reads string elements only; anything else is ignored silently.
  void FromCData(Token token, const CData& node) override;
  void ResetToDefault() override;
  // Writes nothing.
  void DefaultsToCData(Token token, CData& options) const override;
  // Sets the text and the changed flag.
  virtual CStringItem& Assign(const std::string& text);

  const std::string& Value() const { return value_; }
  const std::string& Default() const { return default_; }

 private:
  std::string value_;
  std::string default_;
};

}  // namespace zqlib
