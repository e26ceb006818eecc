/*
 * Supplies the conversions behind the simple items and the text item. An item finds its element by
 * token, and the ReadFairyValue overload for its type then switches on the element's stored type,
 * converting or refusing it; WriteFairyValue goes the other way. Number conversions test the range
 * before they cast, and text goes through ParseDecimalInt64 or, for binary data, HexToBytes.
 * CFairySimpleItem passes its own value as the output, so a refusal must come before any write to
 * it.
 */
#include "main/lib/base/fairy/fairy_simple.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "main/lib/base/fairy/fairy_convert.h"

namespace zqlib {

namespace {

// Range tests before the conversion, so NaN and out-of-range values are
// refused instead of converting with undefined behaviour.
bool DoubleToInt32(double v, int32_t& out) {
  // Written as a negated range test because comparisons with NaN are false, so NaN lands in the
  // refusal. The limits apply before truncation: 2147483647.5 is refused although its whole part
  // would fit.
  if (!(v >= -2147483648.0 && v <= 2147483647.0)) return false;
  out = static_cast<int32_t>(v);
  return true;
}

// Takes long long so that the value is compared at full width, before any narrowing.
bool InInt32(long long v) { return v >= INT32_MIN && v <= INT32_MAX; }

}  // namespace

bool FairyDoubleToInt64(double v, long long& out) {
  // The upper bound is exclusive because int64 ends one below it, and that largest int64 has no
  // exact double; the next double up is the bound itself, which would overflow the cast. The lower
  // bound is exact and allowed.
  if (!(v >= -9223372036854775808.0 && v < 9223372036854775808.0)) return false;
  out = static_cast<long long>(v);
  return true;
}

bool ParseDecimalInt64(const std::string& text, int64_t& out) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would make a
  // good number look out of range.
  errno = 0;
  const long long v = std::strtoll(begin, &end, 10);
  // If no digits were found, end still equals begin. Text after the number is not checked, so
  // "12abc" gives 12, while "" and "abc" are refused.
  if (end == begin || errno == ERANGE) return false;
  out = v;
  return true;
}

// The position must come from a successful Find: a negative one would turn into a huge index in
// the cast. Numbers count as true when they are not zero.
bool ReadFairyValue(const CData& node, int32_t position, bool& out) {
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kBool:
      out = v.GetBool();
      return true;
    case CData::kByte:
      out = v.GetByte() != 0;
      return true;
    case CData::kShort:
      out = v.GetShort() != 0;
      return true;
    case CData::kInt:
      out = v.GetInt() != 0;
      return true;
    case CData::kInt64:
      out = v.GetInt64() != 0;
      return true;
    case CData::kDouble:
      out = v.GetDouble() != 0.0;
      return true;  // NaN gives true
    case CData::kString: {
      std::string upper = v.GetString();
      // The cast to unsigned char is required, since toupper is undefined for negative char
      // values. Text is stricter than numbers: "True" and "1" are accepted, but "2" is refused
      // even though the integer 2 reads as true.
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (upper == "TRUE" || upper == "1") {
        out = true;
        return true;
      }
      if (upper == "FALSE" || upper == "0") {
        out = false;
        return true;
      }
      return false;
    }
    default:
      return false;
  }
}

// Byte and short elements fall to the default branch and are refused, unlike in the bool and
// double readers.
bool ReadFairyValue(const CData& node, int32_t position, int32_t& out) {
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kBool:
      out = v.GetBool() ? 1 : 0;
      return true;
    case CData::kInt:
      out = v.GetInt();
      return true;
    case CData::kInt64:
      // Refused and not wrapped: 2147483648 would otherwise turn into a negative number.
      if (!InInt32(v.GetInt64())) return false;
      out = static_cast<int32_t>(v.GetInt64());
      return true;
    case CData::kDouble:
      return DoubleToInt32(v.GetDouble(), out);
    case CData::kString: {
      int64_t parsed;
      // The text is parsed at 64 bits first, so a number that fits int64 but not int32 is caught
      // by the second test.
      if (!ParseDecimalInt64(v.GetString(), parsed) || !InInt32(parsed)) return false;
      out = static_cast<int32_t>(parsed);
      return true;
    }
    default:
      return false;
  }
}

bool ReadFairyValue(const CData& node, int32_t position, long long& out) {
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kBool:
      out = v.GetBool() ? 1 : 0;
      return true;
    case CData::kInt64:
      out = v.GetInt64();
      return true;
    case CData::kDouble:
      return FairyDoubleToInt64(v.GetDouble(), out);
    case CData::kString: {
      int64_t parsed;
      if (!ParseDecimalInt64(v.GetString(), parsed)) return false;
      out = parsed;
      return true;
    }
    default:
      return false;
  }
}

bool ReadFairyValue(const CData& node, int32_t position, double& out) {
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kBool:
      out = v.GetBool() ? 1.0 : 0.0;
      return true;
    case CData::kByte:
      out = v.GetByte();
      return true;
    case CData::kShort:
      out = v.GetShort();
      return true;
    case CData::kInt:
      out = v.GetInt();
      return true;
    case CData::kInt64:
      // A double holds 53 significant bits, so larger integers may be rounded to a neighbour.
      out = static_cast<double>(v.GetInt64());
      return true;
    case CData::kDouble:
      out = v.GetDouble();
      return true;
    case CData::kString: {
      int64_t parsed;
      if (!ParseDecimalInt64(v.GetString(), parsed)) return false;
      out = static_cast<double>(parsed);
      return true;
    }
    default:
      return false;
  }
}

bool ReadFairyValue(const CData& node, int32_t position, CGuid& out) {
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kGuid:
      // A GUID element may hold no object; the exception with its position replaces a null
      // dereference on the next line.
      if (v.GetGuid() == nullptr) throw CDataException(static_cast<uint64_t>(position));
      out = *v.GetGuid();
      return true;
    case CData::kString:
      // Taken in every case, also when nothing scans: hosts rely on it.
      out.FromBracedString(v.GetString());
      return true;
    default:
      return false;
  }
}

bool ReadFairyValue(const CData& node, int32_t position, std::shared_ptr<CBinData>& out) {
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  switch (v.GetType()) {
    case CData::kBinData:
      out = v.GetBinData();
      return true;
    case CData::kString:
      // Text that isn't valid hex still counts as read: HexToBytes returns no bytes and the item
      // ends up with an empty buffer in place of its old one.
      out = std::make_shared<CBinData>(HexToBytes(v.GetString()));
      return true;
    default:
      return false;
  }
}

void WriteFairyValue(CData& node, Token token, bool v) { node.AddBool(token, v); }
void WriteFairyValue(CData& node, Token token, int32_t v) { node.AddInt(token, v); }
// Must stay a 64-bit element, because the long long reader refuses int32 ones and the item could
// not read back its own output.
void WriteFairyValue(CData& node, Token token, long long v) { node.AddInt64(token, v); }
void WriteFairyValue(CData& node, Token token, double v) { node.AddDouble(token, v); }
void WriteFairyValue(CData& node, Token token, const CGuid& v) {
  // The node takes ownership of its GUID, so it gets a copy of the item's.
  node.AddGuid(token, std::make_unique<CGuid>(v));
}

void WriteFairyValue(CData& node, Token token, const std::shared_ptr<CBinData>& v) {
  // The node shares the item's object; an empty pointer becomes an empty buffer.
  node.AddBinData(token, v ? v : std::make_shared<CBinData>());
}

void WriteFairyDefault(CData& node, Token token, const std::shared_ptr<CBinData>& v) {
  // A copy, unlike the value form above, so that changing the buffer in the options node cannot
  // alter the item's default.
  node.AddBinData(token, v ? std::make_shared<CBinData>(*v) : std::make_shared<CBinData>());
}

CStringItem::CStringItem(ACDataFairy* owner, Token token, const std::string& initial,
                         AFairyAccessFilter filter)
    : AFairyItem(owner, token, filter), value_(initial), default_(initial) {}

void CStringItem::CopyFrom(const AFairyItem& other, bool withDefaults) {
  const auto* o = SameFairyKind<CStringItem>(other);
  if (o == nullptr) return;
  // Copying doesn't set the changed flag, in contrast to FromCData, ResetToDefault and Assign.
  value_ = o->value_;
  if (withDefaults) default_ = o->default_;
}

void CStringItem::ToCData(Token token, CData& node, const AFairyAccessFilter&) const {
  node.AddString(token, value_);
}

void CStringItem::ToCDataBlank(Token token, CData& node, const AFairyAccessFilter&) const {
  // Keeps the token present while withholding the text; value_ itself is not touched.
  node.AddCString(token, "");
}

void CStringItem::FromCData(Token token, const CData& node) {
  const int32_t position = node.Find(token);
  if (position < 0) return;
  const CData::Value& v = node.GetElement(static_cast<size_t>(position)).value;
  // No conversion from numbers here: an integer element under the token leaves the text and the
  // changed flag alone.
  if (v.GetType() != CData::kString) return;
  value_ = v.GetString();
  SetChanged();
}

void CStringItem::ResetToDefault() {
  value_ = default_;
  SetChanged();
}

void CStringItem::DefaultsToCData(Token, CData&) const {}

// The flag is set even when the new text equals the old one. Returning the item allows calls to be
// chained.
CStringItem& CStringItem::Assign(const std::string& text) {
  value_ = text;
  SetChanged();
  return *this;
}

}  // namespace zqlib
