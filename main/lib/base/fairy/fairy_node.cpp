/*
 * Implements two items: one holds a CData subtree, the other a time stamp. The subtree item never
 * edits its tree in place here; reading, copying and resetting each build a new CData and swap the
 * pointer, so whoever still holds the old pointer keeps the old tree. Reading and resetting set
 * the changed flag, while CopyFrom leaves that to its caller.
 */
#include "main/lib/base/fairy/fairy_node.h"

namespace zqlib {

// Value and default get separate copies, since Value() hands out a pointer through which the tree
// can be modified; a shared object would let such an edit alter the default.
CFairyCData::CFairyCData(ACDataFairy* owner, Token token, const CData& initial, bool hasDefault)
    : AFairyItem(owner, token, AFairyAccessFilter{1, 0}),
      value_(std::make_shared<CData>(initial)),
      default_(std::make_shared<CData>(initial)),
      hasDefault_(hasDefault) {}

CFairyCData::CFairyCData(const CData& initial, bool hasDefault, const AFairyAccessFilter& filter)
    : AFairyItem(filter),
      value_(std::make_shared<CData>(initial)),
      default_(std::make_shared<CData>(initial)),
      hasDefault_(hasDefault) {}

void CFairyCData::CopyFrom(const AFairyItem& other, bool withDefaults) {
  const auto* o = SameFairyKind<CFairyCData>(other);
  if (o == nullptr) return;
  value_ = std::make_shared<CData>(*o->value_);
  if (withDefaults) {
    default_ = std::make_shared<CData>(*o->default_);
    hasDefault_ = o->hasDefault_;
  }
}

void CFairyCData::ToCData(Token token, CData& node, const AFairyAccessFilter&) const {
  node.AddNode(token, CData(*value_));
}

void CFairyCData::FromCData(Token token, const CData& node) {
  // The search is for a node entry, so the position can go to GetNodeAt without a type test.
  const int32_t position = node.FindNode(token);
  if (position < 0) return;
  value_ = std::make_shared<CData>(node.GetNodeAt(static_cast<uint64_t>(position)));
  SetChanged();
}

void CFairyCData::ResetToDefault() {
  // Without a default the changed flag stays as it is, too.
  if (!hasDefault_) return;
  value_ = std::make_shared<CData>(*default_);
  SetChanged();
}

void CFairyCData::DefaultsToCData(Token, CData&) const {}

void CTUTCTime::CopyFrom(const AFairyItem& other, bool withDefaults) {
  const auto* o = SameFairyKind<CTUTCTime>(other);
  if (o == nullptr) return;
  value_ = o->value_;
  if (withDefaults) default_ = o->default_;
}

void CTUTCTime::ToCData(Token token, CData& node, const AFairyAccessFilter&) const {
  node.AddTime(token, value_);
}

void CTUTCTime::FromCData(Token token, const CData& node) {
  const int32_t position = node.Find(token);
  if (position < 0) return;
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kTime:
      value_ = v.GetTime();
      SetChanged();
      return;
    case CData::kString: {
      int64_t parsed;
      // A numeric prefix is enough: "123abc" is read as 123, while "abc" leaves the old time.
      if (!ParseDecimalInt64(v.GetString(), parsed)) return;
      value_ = parsed;
      SetChanged();
      return;
    }
    case CData::kDouble: {
      // A separate long long is needed because int64_t may be a different type (long) on some
      // platforms and could not bind to the reference parameter. The fraction is cut off, so 1.9
      // becomes 1.
      long long truncated;
      if (!FairyDoubleToInt64(v.GetDouble(), truncated)) return;  // NaN or beyond int64: kept
      value_ = truncated;
      SetChanged();
      return;
    }
    default:
      return;
  }
}

void CTUTCTime::ResetToDefault() {
  value_ = default_;
  SetChanged();
}

void CTUTCTime::DefaultsToCData(Token token, CData& options) const {
  options.AddNode(token).AddTime(kTokenDefault, default_);
}

}  // namespace zqlib
