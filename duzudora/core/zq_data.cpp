// ZQData's container: values, names, the readers and writers, the structure
// and the packed state. The stream form is in zq_data_stream.cpp, the file
// and encrypted forms in zq_data_file.cpp.
#include "duzudora/core/zq_data.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <new>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data_pool.h"
#include "duzudora/core/zq_data_stream.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

using namespace zq_data_form;

namespace {

using enum TZQDataType;

// Bytes and Text return references, so a value of another kind needs an object that outlives the
// call.
const std::string kEmptyBytes;
const std::u16string kEmptyText;

// ZQDataTypeName indexes this table with the ordinal of TZQDataType, so the order has to follow
// the enum, and a type added there needs its name at the same position.
constexpr const char* kTypeNames[] = {"Boolean",  "Int8",    "Int16",  "Integer", "Int64", "Double",
                                      "DateTime", "UTCTime", "String", "Text",    "GUID",  "Array",
                                      "VarArray", "RawData", "ZQData", "Unknown"};

// Changes a to z alone, so the bytes of a multi-byte UTF-8 character pass through as they are. 'k'
// (107) becomes 107 - 97 + 65 = 75, 'K'.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

[[noreturn]] void RaiseWithCaller(const TZQCaller& caller, const std::string& text) {
  throw EZQDataException(CallerProcName(caller) + ": " + text);
}

// Gives the ordinal of the name that SameText accepts: with MinValue 2 the third name (i = 2)
// gives 4. Missing type info and an unknown name both give -1, which ReadEnumDef turns into its
// default.
int32_t EnumOrdinal(const TEnumTypeInfo* typeInfo, const std::string& text) {
  if (!typeInfo) return -1;
  for (size_t i = 0; i < typeInfo->Names.size(); ++i)
    if (SameText(typeInfo->Names[i], text)) return typeInfo->MinValue + static_cast<int32_t>(i);
  return -1;
}

}  // namespace

std::string ZQDataTypeName(TZQDataType type) {
  const auto i = static_cast<size_t>(type);
  // An ordinal outside the table gives an empty name instead of a read past the end.
  return i < std::size(kTypeNames) ? kTypeNames[i] : "";
}

std::string ZQDataGUIDName(const TGUID& g) {
  // The text has 38 characters with braces and hyphens, 39 bytes with the closing zero, so it
  // fits.
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%.8X-%.4X-%.4X-%.2X%.2X-%.2X%.2X%.2X%.2X%.2X%.2X}", g.D1, g.D2, g.D3,
                g.D4[0], g.D4[1], g.D4[2], g.D4[3], g.D4[4], g.D4[5], g.D4[6], g.D4[7]);
  return buf;
}

// --- TZQDataValue ---

const std::string& TZQDataValue::Bytes() const {
  // get_if gives null when FRef holds another alternative, so asking for the wrong kind yields an
  // empty result and no exception.
  const auto* s = std::get_if<std::string>(&FRef);
  return s ? *s : kEmptyBytes;
}

const std::u16string& TZQDataValue::Text() const {
  const auto* s = std::get_if<std::u16string>(&FRef);
  return s ? *s : kEmptyText;
}

const TVarArrayPtr& TZQDataValue::VarArray() const {
  // A static null pointer lets this accessor return a reference even when FRef holds something
  // else; callers therefore test the result before using it. RawData and ZQData work the same way.
  static const TVarArrayPtr none;
  const auto* p = std::get_if<TVarArrayPtr>(&FRef);
  return p ? *p : none;
}

const IZQMemPtr& TZQDataValue::RawData() const {
  static const IZQMemPtr none;
  const auto* p = std::get_if<IZQMemPtr>(&FRef);
  return p ? *p : none;
}

const IZQDataPtr& TZQDataValue::ZQData() const {
  static const IZQDataPtr none;
  const auto* p = std::get_if<IZQDataPtr>(&FRef);
  return p ? *p : none;
}

int32_t TZQDataValue::GetSize() const {
  // Types with a positive fixed width end here; the switch handles those whose size depends on the
  // content. GetStreamSize adds up the results and leaves out items that give -1.
  if (const int32_t width = FixedWidth(FType); width > 0) return width;
  switch (FType) {
    case dtString:
      return static_cast<int32_t>(Bytes().size());
    case dtText:
      // Two bytes for each UTF-16 code unit, so a text of 3 units takes 6.
      return static_cast<int32_t>(2 * Text().size());
    case dtArray:
      // One byte more than the elements: three Int16 values take 1 + 6 = 7.
      return 1 + static_cast<int32_t>(Bytes().size());
    case dtVarArray:
      // A null array is measured as an empty one.
      return VarArray() ? VarArray()->GetSize() : TVarRecDynArrayVariantType().GetSize();
    case dtRawData:
      return (RawData() ? RawData()->GetSize() : 0) + 1;
    case dtZQData:
      return ZQData() ? ZQData()->GetStreamSize() : 1;
    case dtUnknown:
      // SetUnknown keeps a flag together with the bytes it was given, and such a value is measured
      // by those bytes. With a flag of 0 the result is -1 and the item adds nothing to the stream
      // size.
      return FUnknownTypeFlag ? static_cast<int32_t>(Bytes().size()) : -1;
    default:
      return -1;
  }
}

void TZQDataValue::SetUnknown(uint8_t flag, std::string bytes) {
  FType = dtUnknown;
  FUnknownTypeFlag = flag;
  FRef = std::move(bytes);
}

void TZQDataValue::SetString(std::string v) {
  FType = dtString;
  FRef = std::move(v);
}

void TZQDataValue::SetText(std::u16string v) {
  FType = dtText;
  FRef = std::move(v);
}

void TZQDataValue::SetInt8Array(std::span<const int8_t> v) {
  FType = dtArray;
  // The bytes alone do not tell their element width, so it is kept here; ReadInt8Array and
  // ReadInt16Array check it before they interpret the bytes.
  FArrayType = dtInt8;
  FRef = std::string(reinterpret_cast<const char*>(v.data()), v.size());
}

void TZQDataValue::SetInt16Array(std::span<const int16_t> v) {
  FType = dtArray;
  FArrayType = dtInt16;
  // v.size() counts elements while the string counts bytes, hence the * 2.
  FRef = std::string(reinterpret_cast<const char*>(v.data()), v.size() * 2);  // little-endian host
}

void TZQDataValue::SetVarArray(TVarArrayPtr v) {
  FType = dtVarArray;
  FRef = std::move(v);
}

void TZQDataValue::SetRawData(IZQMemPtr mem, const IZQMemPoolPtr& pool) {
  FType = dtRawData;
  // A null argument is replaced, here by a buffer and in SetZQData by a container, so callers need
  // not make one themselves.
  FRef = mem ? std::move(mem) : GetPooledZQMem(pool);
}

void TZQDataValue::SetZQData(IZQDataPtr data, const IZQDataPoolPtr& pool) {
  FType = dtZQData;
  FRef = data ? std::move(data) : CreateZQData(pool);
}

// --- TZQDataItemName ---

std::string TZQDataItemName::GetName() const {
  if (IsStatic()) return std::string(FStaticName, static_cast<size_t>(FLength));
  return FName;
}

void TZQDataItemName::SetName(std::string name) {
  // The length is taken before the move, after which the content of name is unspecified.
  FLength = static_cast<int32_t>(name.size());
  FName = std::move(name);
  // Zeroed so that nothing of an earlier short name stays behind.
  std::memset(FStaticName, 0, sizeof FStaticName);
}

bool TZQDataItemName::IsEqual(const char* name, int32_t length, bool ignoreCase) const {
  // Besides being a quick refusal, this keeps the loop below inside both names.
  if (FLength != length) return false;
  const char* own = Data();
  for (int32_t i = 0; i < length; ++i) {
    char a = own[i], b = name[i];
    if (ignoreCase) {
      a = UpperAscii(a);
      b = UpperAscii(b);
    }
    if (a != b) return false;
    if (a == 0) return true;  // comparisons stop at a zero byte
  }
  return true;
}

// Orders by unsigned bytes, with 0 in place of a byte past the end: "ab" comes before "abc"
// because 0 - 'c' is negative. Case matters, so "B" (66) comes before "a" (97). A zero byte at the
// same place in both names ends the comparison as equal.
int TZQDataItemName::Compare(const TZQDataItemName& left, const TZQDataItemName& right) {
  const auto* a = reinterpret_cast<const unsigned char*>(left.Data());
  const auto* b = reinterpret_cast<const unsigned char*>(right.Data());
  const int32_t la = left.FLength, lb = right.FLength;
  for (int32_t i = 0;; ++i) {
    const int ca = i < la ? a[i] : 0;
    const int cb = i < lb ? b[i] : 0;
    if (ca != cb) return ca - cb;
    if (ca == 0) return 0;
  }
}

// --- TZQData: construction and storage ---

TZQData::TZQData(IZQDataPoolPtr pool)
    : TZQInterfacedPoolObject(pool ? pool : TZQDataPool::GetDefaultPool()),
      pool_(dynamic_cast<IZQDataPool*>(Pool().get())),
      heap_(pool_->GetHeap() ? pool_->GetHeap() : GetDefaultHeap()),
      keepsList_(dynamic_cast<TZQDefaultHeap*>(heap_.get()) != nullptr) {}

TZQData::~TZQData() {
  // Clear may keep a small array for later use, so FreeList has to follow it here.
  Clear();
  FreeList();
  packedBytes_.Destroy();
}

// Releases the array without running item destructors, so the items must have been destroyed
// first, as Clear does. capacity_ is left to the caller.
void TZQData::FreeList() {
  heap_->FreeMem(list_);
  list_ = nullptr;
  allocated_ = 0;
}

std::shared_ptr<TZQData> TZQData::Create(IZQDataPoolPtr pool) {
  return TZQInterfacedPoolObject::Create<TZQData>(std::move(pool));
}

// Empties the container but may leave a small item array in place, which the next use can fill
// without an allocation.
void TZQData::ClearPoolObject() { Clear(); }

IZQMemPoolPtr TZQData::MemPool() { return pool_->GetZQMemPool(); }

IZQDataPtr TZQData::GetData() { return shared_from_this(); }

IZQDataPoolPtr TZQData::GetPool() { return std::dynamic_pointer_cast<IZQDataPool>(Pool()); }

IZQDataPtr TZQData::NewData() { return pool_->GetZQData(); }

int32_t TZQData::GetCount() {
  // In the packed state the items are gone, so count_ describes the content only after unpacking.
  Unpack();
  return count_;
}

void TZQData::SetCapacity(int32_t capacity) {
  // A capacity below count_ is refused, as live items would have no slot.
  if (capacity < count_ || capacity > kZQDataMaxCount)
    throw EZQDataException("TZQData.SetCapacity: List capacity out of bounds (" + std::to_string(capacity) +
                           ")");
  if (capacity == capacity_) return;
  // Clear sets capacity_ to 0 but may keep the array, so capacity_ can be lower than allocated_.
  // With 12 slots kept, a request for 4 just changes the number.
  if (capacity > capacity_ && capacity <= allocated_) {  // a kept array
    capacity_ = capacity;
    return;
  }
  TZQDataItem* fresh = nullptr;
  if (capacity > 0)
    fresh = static_cast<TZQDataItem*>(heap_->AllocMem(static_cast<int32_t>(capacity * sizeof(TZQDataItem))));
  // The new block is raw memory, so each item is move-constructed into it and the old one
  // destroyed before the old block is given back. A plain byte copy would not do for items that
  // own strings and shared pointers.
  for (int32_t i = 0; i < count_; ++i) {
    new (&fresh[i]) TZQDataItem(std::move(list_[i]));
    list_[i].~TZQDataItem();
  }
  heap_->FreeMem(list_);
  list_ = fresh;
  allocated_ = capacity;
  capacity_ = capacity;
}

void TZQData::SetCount(int32_t count) {
  if (count < 0 || count > kZQDataMaxCount)
    throw EZQDataException("TZQData.SetCount: List count out of bounds (" + std::to_string(count) + ")");
  if (count > capacity_) SetCapacity(count);
  // The name index works with positions, and some of them are about to disappear.
  if (count < count_) nameIndex_.Reset();
  // At most one of these two loops runs: the first constructs items in raw slots when the count
  // rises, the second destroys the surplus when it falls.
  for (int32_t i = count_; i < count; ++i) new (&list_[i]) TZQDataItem;  // the member initialisers alone
  for (int32_t i = count; i < count_; ++i) list_[i].~TZQDataItem();
  count_ = count;
}

void TZQData::Grow() {
  // From an empty container the capacity goes 4, 8, 12, 28, 44, 60, 76, 95: steps of 4 up to 8,
  // steps of 16 up to 64, then a quarter more. At kZQDataMaxCount it stops growing, and SetCount
  // raises in Append.
  int64_t delta = capacity_ <= 8 ? 4 : capacity_ <= 64 ? 16 : capacity_ / 4;
  SetCapacity(static_cast<int32_t>(std::min<int64_t>(capacity_ + delta, kZQDataMaxCount)));
}

// Adds one item with no name and no value set. The reference points into list_ and holds until the
// next change that moves the array, so callers fill the item at once.
TZQDataItem& TZQData::Append() {
  Unpack();
  if (count_ == capacity_) Grow();
  SetCount(count_ + 1);
  return list_[count_ - 1];
}

TZQDataItem& TZQData::AppendNamed(const std::string& name) {
  TZQDataItem& item = Append();
  // An empty name leaves the item unnamed, as it was constructed.
  if (!name.empty()) item.FName.SetShortName(name.data(), name.size());
  return item;
}

// The common path of the by-name writers. An existing item is reused, so it keeps its position and
// its stored spelling, and its old content is cleared before the caller sets a new type. A name
// that is not found is appended.
TZQDataValue& TZQData::ValueForWrite(const std::string& name) {
  const int32_t index = IndexOf(name);
  if (index < 0) return AppendNamed(name).FValue;
  TZQDataValue& value = list_[index].FValue;
  value.Clear();
  return value;
}

void TZQData::CheckIndex(int32_t index, const TZQCaller& caller) {
  // Unpacks before the test, which is why the by-index methods may use list_ and count_ directly
  // after this call.
  Unpack();
  if (index < 0 || index >= count_)
    RaiseWithCaller(caller, "List index out of bounds (" + std::to_string(index) + ")");
}

// The type check behind the readers. An index out of range raises. On a type mismatch the option
// decides: either an exception, or a log line and null, which the reader turns into a neutral
// result such as 0 or an empty array.
TZQDataValue* TZQData::Typed(int32_t index, TZQDataType expected, const TZQCaller& caller) {
  CheckIndex(index, caller);
  TZQDataValue& value = list_[index].FValue;
  if (value.FType == expected) return &value;
  const std::string text = "Invalid data type (" + ZQDataTypeName(value.FType) + ", the expected type is " +
                           ZQDataTypeName(expected) + ")";
  if (DebugOptions.ZQData.ExceptOnTypeDifference) RaiseWithCaller(caller, text);
  LogDebugMessage(CallerProcName(caller) + ": " + text);
  return nullptr;
}

// --- names ---

int32_t TZQData::IndexOf(const std::string& name) {
  Unpack();
  const auto length = static_cast<int32_t>(name.size());
  if (count_ == 0) return -1;
  // From kMinCount items on, the name index does the search; smaller containers are scanned here.
  if (count_ >= TZQDataNameIndex::kMinCount) return nameIndex_.Find(list_, count_, name.data(), length);
  // With a single item there is no better match to prefer, so one comparison that ignores case is
  // enough.
  if (count_ == 1) return list_[0].FName.IsEqual(name.data(), length, true) ? 0 : -1;
  // Only names of the same length compare equal, in either pass.
  int32_t first = 0;
  while (first < count_ && list_[first].FName.FLength != length) ++first;
  // No item has the length asked for, so both passes would fail.
  if (first == count_) return -1;
  // The search starts at first and answers relative to it: with first 3 and a result of 2 the item
  // is number 5. kNotShort means that the name was not handled there, and the passes below decide.
  if (const int32_t found =
          TZQDataNameIndex::FindShortLinear(list_ + first, count_ - first, name.data(), length);
      found != TZQDataNameIndex::kNotShort)
    return found < 0 ? -1 : first + found;
  // The exact pass comes first, so with the items "NAME" and "Name" a search for "Name" finds the
  // second, although the first one matches as well when case is ignored.
  for (int32_t i = 0; i < count_; ++i)
    if (list_[i].FName.IsEqual(name.data(), length, false)) return i;
  // Second pass over an upper-cased copy of at most 256 bytes: longer names
  // match only exactly.
  if (length > 256) return -1;
  // 256 bytes for the name and one for the closing zero.
  char upper[257];
  for (int32_t i = 0; i < length; ++i) upper[i] = UpperAscii(name[i]);
  upper[length] = 0;
  for (int32_t i = 0; i < count_; ++i)
    if (list_[i].FName.IsEqual(upper, length, true)) return i;
  return -1;
}

int32_t TZQData::IndexOf(const TGUID& guid) { return IndexOf(ZQDataGUIDName(guid)); }
bool TZQData::Exists(const std::string& name) { return IndexOf(name) >= 0; }
bool TZQData::Exists(const TGUID& guid) { return IndexOf(guid) >= 0; }

std::string TZQData::GetName(int32_t index, TZQCaller caller) {
  CheckIndex(index, caller);
  return list_[index].FName.GetName();
}

std::vector<std::string> TZQData::GetNames() {
  Unpack();
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count_));
  for (int32_t i = 0; i < count_; ++i) names.push_back(list_[i].FName.GetName());
  return names;
}

// Gives null for a missing name. The pointer leads into list_, so it must not be kept across a
// call that adds, removes or sorts items, or that packs or clears the container.
TZQDataValue* TZQData::GetValueByName(const std::string& name) {
  const int32_t index = IndexOf(name);
  return index < 0 ? nullptr : &list_[index].FValue;
}

TZQDataValue* TZQData::GetValue(int32_t index, TZQCaller caller) {
  CheckIndex(index, caller);
  return &list_[index].FValue;
}

TZQDataType TZQData::GetDataTypeByName(const std::string& name) {
  const int32_t index = IndexOf(name);
  // There is no neutral type to return, so a missing name raises here, while GetRawDataSizeByName
  // answers 0.
  if (index < 0) throw EZQDataException("TZQData.GetDataTypeByName: No value (" + name + ")");
  return list_[index].FValue.FType;
}

TZQDataType TZQData::GetDataType(int32_t index, TZQCaller caller) {
  CheckIndex(index, caller);
  return list_[index].FValue.FType;
}

int32_t TZQData::GetRawDataSizeByName(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  return index < 0 ? 0 : GetRawDataSize(index, caller);
}

int32_t TZQData::GetRawDataSize(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtRawData, caller);
  // 0 can mean an empty block or, when mismatches are just logged, an item of another type.
  return v && v->RawData() ? v->RawData()->GetSize() : 0;
}

TZQDataType TZQData::GetArrayDataTypeByName(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  if (index < 0) throw EZQDataException("TZQData.GetArrayDataTypeByName: No value (" + name + ")");
  return GetArrayDataType(index, caller);
}

TZQDataType TZQData::GetArrayDataType(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtArray, caller);
  // dtUnknown is the answer for an item that is not an array, provided Typed did not raise.
  return v ? v->FArrayType : dtUnknown;
}

// --- by-index readers ---

bool TZQData::ReadBoolean(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtBoolean, caller);
  return v && v->AsBoolean();
}

#define DUZ_FIXED_READER(Name, Type, DataType)              \
  Type TZQData::Name(int32_t index, TZQCaller caller) {     \
    const TZQDataValue* v = Typed(index, DataType, caller); \
    return v ? v->Fixed<Type>() : Type{};                   \
  }
// Each line makes a by-index reader that takes its value through Typed and gives a zero value when
// Typed returns null. Numbers are not converted: ReadInt64 on an Integer item is a type mismatch.
DUZ_FIXED_READER(ReadInt8, int8_t, dtInt8)
DUZ_FIXED_READER(ReadInt16, int16_t, dtInt16)
DUZ_FIXED_READER(ReadInteger, int32_t, dtInteger)
DUZ_FIXED_READER(ReadInt64, int64_t, dtInt64)
DUZ_FIXED_READER(ReadDouble, double, dtDouble)
DUZ_FIXED_READER(ReadDateTime, double, dtDateTime)
DUZ_FIXED_READER(ReadUTCTime, TUTCTime, dtUTCTime)
DUZ_FIXED_READER(ReadGUID, TGUID, dtGUID)
#undef DUZ_FIXED_READER

TInt8Array TZQData::ReadInt8Array(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtArray, caller);
  // dtArray covers both element widths, so the width is tested apart from Typed. The wrong width
  // gives an empty array with neither a log line nor an exception.
  if (!v || v->FArrayType != dtInt8) return {};
  const std::string& b = v->Bytes();
  return TInt8Array(b.begin(), b.end());
}

TInt16Array TZQData::ReadInt16Array(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtArray, caller);
  if (!v || v->FArrayType != dtInt16) return {};
  const std::string& b = v->Bytes();
  // Whole elements only: 7 bytes give 3 values and the last byte is left out.
  TInt16Array result(b.size() / 2);
  if (!result.empty()) std::memcpy(result.data(), b.data(), result.size() * 2);
  return result;
}

std::string TZQData::ReadString(int32_t index, TZQCaller caller) {
  CheckIndex(index, caller);
  const TZQDataValue& value = list_[index].FValue;
  // Text is converted instead of being treated as a mismatch, so it has to be caught before Typed
  // sees it. ReadText does the same in the other direction.
  if (value.FType == dtText) return Utf16ToUtf8(value.Text());
  const TZQDataValue* v = Typed(index, dtString, caller);
  return v ? v->Bytes() : std::string();
}

std::u16string TZQData::ReadText(int32_t index, TZQCaller caller) {
  CheckIndex(index, caller);
  const TZQDataValue& value = list_[index].FValue;
  if (value.FType == dtString) return Utf8ToUtf16(value.Bytes());
  const TZQDataValue* v = Typed(index, dtText, caller);
  return v ? v->Text() : std::u16string();
}

int32_t TZQData::ReadEnum(int32_t index, const TEnumTypeInfo* typeInfo, TZQCaller caller) {
  return EnumOrdinal(typeInfo, ReadString(index, caller));
}

int32_t TZQData::ReadEnumDef(int32_t index, const TEnumTypeInfo* typeInfo, int32_t def, TZQCaller caller) {
  // A negative ordinal counts as not found and gives def, whereas ReadEnum passes the -1 on.
  const int32_t value = ReadEnum(index, typeInfo, caller);
  return value < 0 ? def : value;
}

TVarRecDynArray TZQData::ReadVarArray(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtVarArray, caller);
  // Returns a copy of the items, so the caller may change the result without touching the stored
  // array.
  return v && v->VarArray() ? v->VarArray()->Items : TVarRecDynArray{};
}

int32_t TZQData::ReadRawData(int32_t index, TStream& stream, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtRawData, caller);
  if (!v || !v->RawData()) return 0;
  // The result is what the stream reports as written, which need not be the full size.
  return stream.Write(v->RawData()->GetMemory(), v->RawData()->GetSize());
}

int32_t TZQData::ReadRawData(int32_t index, void* buffer, int32_t count, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtRawData, caller);
  if (!v || !v->RawData()) return 0;
  // Limits the copy to what exists and to what the caller has room for: with 10 bytes stored, a
  // count of 4 copies 4, 20 copies 10 and -1 copies none.
  const int32_t n = std::max(0, std::min(count, v->RawData()->GetSize()));
  if (n > 0) std::memcpy(buffer, v->RawData()->GetMemory(), static_cast<size_t>(n));
  return n;
}

TBytes TZQData::ReadRawData(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtRawData, caller);
  if (!v || !v->RawData() || v->RawData()->GetSize() <= 0) return {};
  const auto* p = static_cast<const uint8_t*>(v->RawData()->GetMemory());
  return TBytes(p, p + v->RawData()->GetSize());
}

IZQDataPtr TZQData::ReadZQData(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtZQData, caller);
  // The result is the stored container itself, so changes to it show up here. After a logged type
  // mismatch the caller gets a new container that is not stored, and changes to that one do not.
  return v ? v->ZQData() : NewData();
}

IZQMemPtr TZQData::ReadZQMem(int32_t index, TZQCaller caller) {
  const TZQDataValue* v = Typed(index, dtRawData, caller);
  return v ? v->RawData() : GetDefaultZQMem();
}

// --- list readers ---

template <typename T, typename Read>
static std::vector<T> ReadAll(int32_t count, Read read) {
  // Calls the single-item reader for each position in turn. An item of another type therefore
  // raises or leaves a neutral value, and result i still belongs to item i.
  std::vector<T> result;
  result.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) result.push_back(read(i));
  return result;
}

std::vector<bool> TZQData::ReadBooleans(TZQCaller caller) {
  // GetCount unpacks the container before the first item is read.
  return ReadAll<bool>(GetCount(), [&](int32_t i) { return ReadBoolean(i, caller); });
}
std::vector<int32_t> TZQData::ReadIntegers(TZQCaller caller) {
  return ReadAll<int32_t>(GetCount(), [&](int32_t i) { return ReadInteger(i, caller); });
}
std::vector<int64_t> TZQData::ReadInt64s(TZQCaller caller) {
  return ReadAll<int64_t>(GetCount(), [&](int32_t i) { return ReadInt64(i, caller); });
}
std::vector<double> TZQData::ReadDoubles(TZQCaller caller) {
  return ReadAll<double>(GetCount(), [&](int32_t i) { return ReadDouble(i, caller); });
}
std::vector<std::string> TZQData::ReadStrings(TZQCaller caller) {
  return ReadAll<std::string>(GetCount(), [&](int32_t i) { return ReadString(i, caller); });
}
std::vector<std::u16string> TZQData::ReadTexts(TZQCaller caller) {
  return ReadAll<std::u16string>(GetCount(), [&](int32_t i) { return ReadText(i, caller); });
}
std::vector<TGUID> TZQData::ReadGUIDs(TZQCaller caller) {
  return ReadAll<TGUID>(GetCount(), [&](int32_t i) { return ReadGUID(i, caller); });
}
TZQDataDynArray TZQData::ReadZQDatas(TZQCaller caller) {
  return ReadAll<IZQDataPtr>(GetCount(), [&](int32_t i) { return ReadZQData(i, caller); });
}

// --- by-index setters ---

#define DUZ_SETTER(Name, Type)                                      \
  void TZQData::Name(int32_t index, Type value, TZQCaller caller) { \
    CheckIndex(index, caller);                                      \
    TZQDataValue& v = list_[index].FValue;                          \
    v.Clear();                                                      \
    v.Name(value);                                                  \
  }
// Each line makes a setter that overwrites an existing item and raises for an index out of range.
// The name stays; the old content is cleared first, so the type may change, for instance from
// String to Integer.
DUZ_SETTER(SetBoolean, bool)
DUZ_SETTER(SetInt8, int8_t)
DUZ_SETTER(SetInt16, int16_t)
DUZ_SETTER(SetInteger, int32_t)
DUZ_SETTER(SetInt64, int64_t)
DUZ_SETTER(SetDouble, double)
DUZ_SETTER(SetDateTime, double)
DUZ_SETTER(SetUTCTime, TUTCTime)
DUZ_SETTER(SetInt8Array, std::span<const int8_t>)
DUZ_SETTER(SetInt16Array, std::span<const int16_t>)
DUZ_SETTER(SetString, const std::string&)
DUZ_SETTER(SetText, const std::u16string&)
DUZ_SETTER(SetGUID, const TGUID&)
#undef DUZ_SETTER

void TZQData::SetEnum(int32_t index, const TEnumTypeInfo* typeInfo, int32_t value, TZQCaller caller) {
  // An enum is stored as its name in a String item; EnumOrdinal finds the ordinal again on
  // reading. Renaming an enum member therefore affects data that was saved before.
  SetString(index, GetEnumNameOrEmpty(typeInfo, value), caller);
}

void TZQData::SetVarArray(int32_t index, std::span<const TVarRec> value, TZQCaller caller) {
  CheckIndex(index, caller);
  // Built before Clear, so that the item still has its old value if this throws.
  auto array = std::make_shared<const TVarRecDynArrayVariantType>(value);
  TZQDataValue& v = list_[index].FValue;
  v.Clear();
  v.SetVarArray(std::move(array));
}

void TZQData::SetZQData(int32_t index, const IZQDataPtr& value, TZQCaller caller) {
  CheckIndex(index, caller);
  // The item shares the given container and does not copy it, so later changes made through value
  // are visible here too. Null is replaced by a new container from the same pool.
  IZQDataPtr data = value ? value : NewData();
  TZQDataValue& v = list_[index].FValue;
  v.Clear();
  v.SetZQData(std::move(data), nullptr);
}

void TZQData::SetZQMem(int32_t index, const IZQMemPtr& value, TZQCaller caller) {
  CheckIndex(index, caller);
  IZQMemPtr mem = value ? value : GetDefaultZQMem();
  TZQDataValue& v = list_[index].FValue;
  v.Clear();
  v.SetRawData(std::move(mem), nullptr);
}

// --- by-name getters without a default ---

bool TZQData::GetBoolean(const std::string& n, TZQCaller c) { return ReadBoolean(n, false, c); }
// The short getters give a zero or empty value for a missing name. An item of another type goes
// through Typed like any other read.
int8_t TZQData::GetInt8(const std::string& n, TZQCaller c) { return ReadInt8(n, 0, c); }
int16_t TZQData::GetInt16(const std::string& n, TZQCaller c) { return ReadInt16(n, 0, c); }
int32_t TZQData::GetInteger(const std::string& n, TZQCaller c) { return ReadInteger(n, 0, c); }
int64_t TZQData::GetInt64(const std::string& n, TZQCaller c) { return ReadInt64(n, 0, c); }
double TZQData::GetDouble(const std::string& n, TZQCaller c) { return ReadDouble(n, 0.0, c); }
double TZQData::GetDateTime(const std::string& n, TZQCaller c) { return ReadDateTime(n, 0.0, c); }
TUTCTime TZQData::GetUTCTime(const std::string& n, TZQCaller c) { return ReadUTCTime(n, 0, c); }
TInt8Array TZQData::GetInt8Array(const std::string& n, TZQCaller c) { return ReadInt8Array(n, {}, c); }
TInt16Array TZQData::GetInt16Array(const std::string& n, TZQCaller c) { return ReadInt16Array(n, {}, c); }
std::string TZQData::GetString(const std::string& n, TZQCaller c) { return ReadString(n, std::string(), c); }
std::u16string TZQData::GetText(const std::string& n, TZQCaller c) {
  return ReadText(n, std::u16string(), c);
}
TGUID TZQData::GetGUID(const std::string& n, TZQCaller c) { return ReadGUID(n, c); }
int32_t TZQData::GetEnum(const std::string& n, const TEnumTypeInfo* t, TZQCaller c) {
  return ReadEnum(n, t, c);
}
TVarRecDynArray TZQData::GetVarArray(const std::string& n, TZQCaller c) { return ReadVarArray(n, c); }
// This getter and GetZQMem can change the container: the readers they call add an item when the
// name is missing.
IZQDataPtr TZQData::GetZQData(const std::string& n, TZQCaller c) { return ReadZQData(n, c); }
IZQMemPtr TZQData::GetZQMem(const std::string& n, TZQCaller c) { return ReadZQMem(n, c); }

// --- adders ---

void TZQData::AddBoolean(bool value) { Append().FValue.SetBoolean(value); }
// The adders append without looking for anything, so equal values and unnamed items may occur many
// times; the by-name writers are the ones that replace.
void TZQData::AddInt8(int8_t value) { Append().FValue.SetInt8(value); }
void TZQData::AddInt16(int16_t value) { Append().FValue.SetInt16(value); }
void TZQData::AddInteger(int32_t value) { Append().FValue.SetInteger(value); }
void TZQData::AddInt64(int64_t value) { Append().FValue.SetInt64(value); }
void TZQData::AddDouble(double value) { Append().FValue.SetDouble(value); }
void TZQData::AddDateTime(double value) { Append().FValue.SetDateTime(value); }
void TZQData::AddUTCTime(TUTCTime value) { Append().FValue.SetUTCTime(value); }
void TZQData::AddInt8Array(std::span<const int8_t> value) { Append().FValue.SetInt8Array(value); }
void TZQData::AddInt16Array(std::span<const int16_t> value) { Append().FValue.SetInt16Array(value); }
void TZQData::AddString(const std::string& value) { Append().FValue.SetString(value); }
void TZQData::AddText(const std::u16string& value) { Append().FValue.SetText(value); }
void TZQData::AddGUID(const TGUID& value) { Append().FValue.SetGUID(value); }
void TZQData::AddEnum(const TEnumTypeInfo* typeInfo, int32_t value) {
  Append().FValue.SetString(GetEnumNameOrEmpty(typeInfo, value));
}

// The list adders grow the count by the list's length in one step.
void TZQData::AddBooleans(const std::vector<bool>& values) {
  // Has to come before count_ is read, or first would not be the end of the unpacked list.
  // std::vector<bool> has no contiguous bool storage, so the span-based macro below cannot serve
  // this type.
  Unpack();
  const int32_t first = count_;
  SetCount(count_ + static_cast<int32_t>(values.size()));
  for (size_t i = 0; i < values.size(); ++i)
    list_[first + static_cast<int32_t>(i)].FValue.SetBoolean(values[i]);
}

#define DUZ_LIST_ADDER(Name, Container, Setter, Convert)                        \
  void TZQData::Name(Container values) {                                        \
    Unpack();                                                                   \
    const int32_t first = count_;                                               \
    SetCount(count_ + static_cast<int32_t>(values.size()));                     \
    for (size_t i = 0; i < values.size(); ++i)                                  \
      list_[first + static_cast<int32_t>(i)].FValue.Setter(Convert(values[i])); \
  }
#define DUZ_SAME(x) (x)
// Each line makes an adder that sizes the list once and then fills the new slots: with 5 items
// present and 3 values given, first is 5 and slots 5 to 7 are set. Convert is applied to each
// value, so UTF-16 input for String items passes through Utf16ToUtf8, while DUZ_SAME leaves the
// value as it is.
DUZ_LIST_ADDER(AddIntegers, std::span<const int32_t>, SetInteger, DUZ_SAME)
DUZ_LIST_ADDER(AddInt64s, std::span<const int64_t>, SetInt64, DUZ_SAME)
DUZ_LIST_ADDER(AddDoubles, std::span<const double>, SetDouble, DUZ_SAME)
DUZ_LIST_ADDER(AddUTCTimes, std::span<const TUTCTime>, SetUTCTime, DUZ_SAME)
DUZ_LIST_ADDER(AddGUIDs, std::span<const TGUID>, SetGUID, DUZ_SAME)
DUZ_LIST_ADDER(AddStrings, const std::vector<std::string>&, SetString, DUZ_SAME)
DUZ_LIST_ADDER(AddStrings, const std::vector<std::u16string>&, SetString, Utf16ToUtf8)
DUZ_LIST_ADDER(AddTexts, const std::vector<std::string>&, SetText, Utf8ToUtf16)
DUZ_LIST_ADDER(AddTexts, const std::vector<std::u16string>&, SetText, DUZ_SAME)
#undef DUZ_SAME
#undef DUZ_LIST_ADDER

void TZQData::AddVarArray(std::span<const TVarRec> value) {
  auto array = std::make_shared<const TVarRecDynArrayVariantType>(value);
  Append().FValue.SetVarArray(std::move(array));
}

void TZQData::AddRawData(const void* buffer, int32_t count) {
  IZQMemPtr mem = MemPool()->GetZQMem(count);
  // The bytes are copied, so the caller's buffer may go after the call.
  if (count > 0) std::memcpy(mem->GetMemory(), buffer, static_cast<size_t>(count));
  Append().FValue.SetRawData(std::move(mem), nullptr);
}

IZQDataPtr TZQData::AddZQData(const IZQDataPtr& value) {
  IZQDataPtr data = value ? value : NewData();
  Append().FValue.SetZQData(data, nullptr);
  // Returned so that the caller can fill the container that was made for a null value.
  return data;
}

IZQDataPtr TZQData::AddZQData() { return AddZQData(nullptr); }

void TZQData::AddZQDatas(std::span<const IZQDataPtr> values) {
  // Goes item by item through AddZQData, so that a null entry becomes a new container and the
  // positions still match the list.
  for (const IZQDataPtr& value : values) AddZQData(value);
}

void TZQData::AddZQMem(const IZQMemPtr& value) {
  IZQMemPtr mem = value ? value : GetDefaultZQMem();
  Append().FValue.SetRawData(std::move(mem), nullptr);
}

// --- by-name readers ---

#define DUZ_NAMED_READER(Name, Type)                                        \
  Type TZQData::Name(const std::string& name, Type def, TZQCaller caller) { \
    const int32_t index = IndexOf(name);                                    \
    return index < 0 ? def : Name(index, caller);                           \
  }
// Each line makes a by-name reader in which def covers a missing name alone. ReadInteger("N", 7)
// gives 7 without an item "N"; when "N" is a String item it raises or gives 0, as Typed decides.
DUZ_NAMED_READER(ReadBoolean, bool)
DUZ_NAMED_READER(ReadInt8, int8_t)
DUZ_NAMED_READER(ReadInt16, int16_t)
DUZ_NAMED_READER(ReadInteger, int32_t)
DUZ_NAMED_READER(ReadInt64, int64_t)
DUZ_NAMED_READER(ReadDouble, double)
DUZ_NAMED_READER(ReadDateTime, double)
DUZ_NAMED_READER(ReadUTCTime, TUTCTime)
#undef DUZ_NAMED_READER

#define DUZ_NAMED_REF_READER(Name, Type)                                           \
  Type TZQData::Name(const std::string& name, const Type& def, TZQCaller caller) { \
    const int32_t index = IndexOf(name);                                           \
    return index < 0 ? def : Name(index, caller);                                  \
  }
DUZ_NAMED_REF_READER(ReadInt8Array, TInt8Array)
DUZ_NAMED_REF_READER(ReadInt16Array, TInt16Array)
DUZ_NAMED_REF_READER(ReadString, std::string)
DUZ_NAMED_REF_READER(ReadText, std::u16string)
DUZ_NAMED_REF_READER(ReadGUID, TGUID)
#undef DUZ_NAMED_REF_READER

TUTCTime TZQData::ReadUTCTimeOrNow(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  // The clock is read just for a missing name; an item of another type goes through the by-index
  // reader.
  return index < 0 ? UTCNow() : ReadUTCTime(index, caller);
}

TGUID TZQData::ReadGUID(const std::string& name, TZQCaller caller) { return ReadGUID(name, TGUID{}, caller); }

int32_t TZQData::ReadEnum(const std::string& name, const TEnumTypeInfo* typeInfo, TZQCaller caller) {
  return ReadEnum(name, typeInfo, -1, caller);
}

int32_t TZQData::ReadEnum(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t def,
                          TZQCaller caller) {
  const int32_t index = IndexOf(name);
  // def is for a missing name; a stored text that is no name of the enum still gives -1.
  // ReadEnumDef uses def in both cases.
  return index < 0 ? def : ReadEnum(index, typeInfo, caller);
}

int32_t TZQData::ReadEnumDef(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t def,
                             TZQCaller caller) {
  const int32_t index = IndexOf(name);
  return index < 0 ? def : ReadEnumDef(index, typeInfo, def, caller);
}

TVarRecDynArray TZQData::ReadVarArray(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  return index < 0 ? TVarRecDynArray{} : ReadVarArray(index, caller);
}

int32_t TZQData::ReadRawData(const std::string& name, TStream& stream, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  return index < 0 ? 0 : ReadRawData(index, stream, caller);
}

int32_t TZQData::ReadRawData(const std::string& name, void* buffer, int32_t count, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  return index < 0 ? 0 : ReadRawData(index, buffer, count, caller);
}

TBytes TZQData::ReadRawData(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  return index < 0 ? TBytes{} : ReadRawData(index, caller);
}

IZQDataPtr TZQData::ReadZQData(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  if (index >= 0) return ReadZQData(index, caller);
  // A missing name is added with a new container and that same container is returned, so nested
  // data can be built through this reader. A lookup that must not change anything should test
  // Exists first.
  IZQDataPtr data = NewData();
  AppendNamed(name).FValue.SetZQData(data, nullptr);
  return data;
}

IZQDataPtr TZQData::ReadZQData(const TGUID& guid, TZQCaller caller) {
  const std::string name = ZQDataGUIDName(guid);
  const int32_t index = IndexOf(name);
  if (index >= 0) return ReadZQData(index, caller);
  IZQDataPtr data = NewData();
  // The name is known to be absent at this point, so the item is appended directly with the text
  // formatted above.
  TZQDataItem& item = Append();
  item.FName.SetShortName(name.data(), name.size());
  item.FValue.SetZQData(data, nullptr);
  return data;
}

IZQMemPtr TZQData::ReadZQMem(const std::string& name, TZQCaller caller) {
  const int32_t index = IndexOf(name);
  if (index >= 0) return ReadZQMem(index, caller);
  // As in ReadZQData, the object returned for a missing name is the one stored under it.
  IZQMemPtr mem = GetDefaultZQMem();
  AppendNamed(name).FValue.SetRawData(mem, nullptr);
  return mem;
}

// --- writers ---

void TZQData::WriteBoolean(const std::string& n, bool v) { ValueForWrite(n).SetBoolean(v); }
// The writers replace or add through ValueForWrite, and the type follows the writer: WriteInt64 on
// an Integer item turns it into an Int64 item.
void TZQData::WriteInt8(const std::string& n, int8_t v) { ValueForWrite(n).SetInt8(v); }
void TZQData::WriteInt16(const std::string& n, int16_t v) { ValueForWrite(n).SetInt16(v); }
void TZQData::WriteInteger(const std::string& n, int32_t v) { ValueForWrite(n).SetInteger(v); }
void TZQData::WriteInt64(const std::string& n, int64_t v) { ValueForWrite(n).SetInt64(v); }
void TZQData::WriteDouble(const std::string& n, double v) { ValueForWrite(n).SetDouble(v); }
void TZQData::WriteDateTime(const std::string& n, double v) { ValueForWrite(n).SetDateTime(v); }
void TZQData::WriteUTCTime(const std::string& n, TUTCTime v) { ValueForWrite(n).SetUTCTime(v); }
void TZQData::WriteInt8Array(const std::string& n, std::span<const int8_t> v) {
  ValueForWrite(n).SetInt8Array(v);
}
void TZQData::WriteInt16Array(const std::string& n, std::span<const int16_t> v) {
  ValueForWrite(n).SetInt16Array(v);
}
void TZQData::WriteString(const std::string& n, const std::string& v) { ValueForWrite(n).SetString(v); }
void TZQData::WriteText(const std::string& n, const std::u16string& v) { ValueForWrite(n).SetText(v); }
void TZQData::WriteGUID(const std::string& n, const TGUID& v) { ValueForWrite(n).SetGUID(v); }
void TZQData::WriteEnum(const std::string& n, const TEnumTypeInfo* t, int32_t v) {
  ValueForWrite(n).SetString(GetEnumNameOrEmpty(t, v));
}

void TZQData::WriteVarArray(const std::string& name, std::span<const TVarRec> value) {
  // Built before ValueForWrite, which clears the old value or appends an empty item; if this
  // throws, the container has not changed.
  auto array = std::make_shared<const TVarRecDynArrayVariantType>(value);
  ValueForWrite(name).SetVarArray(std::move(array));
}

void TZQData::WriteRawData(const std::string& name, TStream& stream) {
  // Takes what is left of the stream: size 100 at position 30 gives 70 bytes, and a position past
  // the end gives 0.
  WriteRawData(name, stream, std::max(0, stream.Size() - stream.Position()));
}

void TZQData::WriteRawData(const std::string& name, TStream& stream, int32_t count) {
  IZQMemPtr mem = MemPool()->GetZQMem(std::max(count, 0));
  // The stream may deliver less than asked, so the block is cut to the bytes that came. Reading
  // comes before ValueForWrite, so an exception from the stream leaves the old value in place.
  const int32_t read = count > 0 ? stream.Read(mem->GetMemory(), count) : 0;
  mem->SetSize(read);
  ValueForWrite(name).SetRawData(std::move(mem), nullptr);
}

void TZQData::WriteRawData(const std::string& name, const void* buffer, int32_t count) {
  IZQMemPtr mem = MemPool()->GetZQMem(std::max(count, 0));
  if (count > 0) std::memcpy(mem->GetMemory(), buffer, static_cast<size_t>(count));
  ValueForWrite(name).SetRawData(std::move(mem), nullptr);
}

void TZQData::WriteRawData(const std::string& name, std::span<const uint8_t> bytes) {
  WriteRawData(name, bytes.data(), static_cast<int32_t>(bytes.size()));
}

void TZQData::WriteZQData(const std::string& name, const IZQDataPtr& value) {
  // Writing null removes the item, whereas SetZQData and AddZQData put a new container in its
  // place.
  if (!value) {
    Remove(name);
    return;
  }
  ValueForWrite(name).SetZQData(value, nullptr);
}

IZQDataPtr TZQData::WriteZQData(const std::string& name) {
  IZQDataPtr data = NewData();
  // The caller gets the stored container and can go on filling it. An earlier one under this name
  // is replaced, not extended.
  ValueForWrite(name).SetZQData(data, nullptr);
  return data;
}

void TZQData::WriteZQData(const TGUID& guid, const IZQDataPtr& value) {
  const std::string name = ZQDataGUIDName(guid);
  if (!value) {
    Remove(name);
    return;
  }
  const int32_t index = IndexOf(name);
  // Works like ValueForWrite with the formatted GUID as the name: an item found is cleared and set
  // in place, otherwise one is appended.
  if (index >= 0) {
    list_[index].FValue.Clear();
    list_[index].FValue.SetZQData(value, nullptr);
    return;
  }
  TZQDataItem& item = Append();
  item.FName.SetShortName(name.data(), name.size());
  item.FValue.SetZQData(value, nullptr);
}

IZQDataPtr TZQData::WriteZQData(const TGUID& guid) {
  IZQDataPtr data = NewData();
  WriteZQData(guid, data);
  return data;
}

void TZQData::WriteZQMem(const std::string& name, const IZQMemPtr& value) {
  // Null removes the item here too.
  if (!value) {
    Remove(name);
    return;
  }
  ValueForWrite(name).SetRawData(value, nullptr);
}

IZQMemPtr TZQData::WriteZQMem(const std::string& name) {
  IZQMemPtr mem = GetDefaultZQMem();
  ValueForWrite(name).SetRawData(mem, nullptr);
  return mem;
}

// --- value search ---

template <typename Match>
static int32_t FirstMatch(TZQDataItem* items, int32_t count, Match match) {
  // The lowest position wins when several items match.
  for (int32_t i = 0; i < count; ++i)
    if (match(items[i].FValue)) return i;
  return -1;
}

#define DUZ_INDEX_OF_FIXED(Name, Type, DataType)                  \
  int32_t TZQData::Name(Type value) {                             \
    Unpack();                                                     \
    return FirstMatch(list_, count_, [&](const TZQDataValue& v) { \
      return v.FType == DataType && v.Fixed<Type>() == value;     \
    });                                                           \
  }
// Each line makes a search in which type and value must both match, so IndexOfInt64(5) passes over
// an Integer item that holds 5.
DUZ_INDEX_OF_FIXED(IndexOfInt8, int8_t, dtInt8)
DUZ_INDEX_OF_FIXED(IndexOfInt16, int16_t, dtInt16)
DUZ_INDEX_OF_FIXED(IndexOfInteger, int32_t, dtInteger)
DUZ_INDEX_OF_FIXED(IndexOfInt64, int64_t, dtInt64)
#undef DUZ_INDEX_OF_FIXED

int32_t TZQData::IndexOfGUID(const TGUID& value) {
  Unpack();
  return FirstMatch(list_, count_,
                    [&](const TZQDataValue& v) { return v.FType == dtGUID && v.Fixed<TGUID>() == value; });
}

int32_t TZQData::IndexOfString(const std::string& value) {
  Unpack();
  // Converted once before the scan, so that String items are compared as bytes and Text items as
  // UTF-16 with no conversion for each item. IndexOfText mirrors this.
  const std::u16string text = Utf8ToUtf16(value);
  return FirstMatch(list_, count_, [&](const TZQDataValue& v) {
    return (v.FType == dtString && v.Bytes() == value) || (v.FType == dtText && v.Text() == text);
  });
}

int32_t TZQData::IndexOfText(const std::u16string& value) {
  Unpack();
  const std::string bytes = Utf16ToUtf8(value);
  return FirstMatch(list_, count_, [&](const TZQDataValue& v) {
    return (v.FType == dtText && v.Text() == value) || (v.FType == dtString && v.Bytes() == bytes);
  });
}

bool TZQData::GUIDExists(const TGUID& v) { return IndexOfGUID(v) >= 0; }
bool TZQData::Int8Exists(int8_t v) { return IndexOfInt8(v) >= 0; }
bool TZQData::Int16Exists(int16_t v) { return IndexOfInt16(v) >= 0; }
bool TZQData::IntegerExists(int32_t v) { return IndexOfInteger(v) >= 0; }
bool TZQData::Int64Exists(int64_t v) { return IndexOfInt64(v) >= 0; }
bool TZQData::StringExists(const std::string& v) { return IndexOfString(v) >= 0; }
bool TZQData::TextExists(const std::u16string& v) { return IndexOfText(v) >= 0; }

bool TZQData::ContainsTextItems() {
  Unpack();
  // The loop goes on after the first hit, so the other text items, nested ones included, are
  // logged as well.
  bool found = false;
  for (int32_t i = 0; i < count_; ++i) {
    const TZQDataValue& v = list_[i].FValue;
    if (v.FType == dtText) {
      found = true;
      LogDebugMessage("ZQData contains text item (" + list_[i].FName.GetName() + ")");
    } else if (v.FType == dtZQData && v.ZQData() && v.ZQData()->ContainsTextItems()) {
      found = true;
    }
  }
  return found;
}

// --- structure ---

void TZQData::Rename(int32_t index, const std::string& newName, TZQCaller caller) {
  CheckIndex(index, caller);
  // An empty name skips the search for another holder, since any number of items may be unnamed.
  if (!newName.empty()) {
    const int32_t other = IndexOf(newName);
    // IndexOf also matches without regard to case and may find the item itself, so other == index
    // is allowed; "name" can thus become "Name".
    if (other >= 0 && other != index)
      throw EZQDataException("TZQData.Rename: An entry named " + newName + " already exists");
  }
  // The name index is told before the change, while the old name is still there, and again after
  // it. The three lines belong together, or a search could follow a name that is gone.
  nameIndex_.Renaming(list_[index].FName, index);
  list_[index].FName.SetName(newName);
  nameIndex_.Renamed(list_, index);
}

bool TZQData::Rename(const std::string& oldName, const std::string& newName) {
  if (oldName == newName) return false;
  const int32_t index = IndexOf(oldName);
  if (index < 0) return false;
  // Looked up before the renaming; afterwards the search could find the renamed item itself and
  // the older holder of the name would stay.
  const int32_t other = newName.empty() ? -1 : IndexOf(newName);
  nameIndex_.Renaming(list_[index].FName, index);
  list_[index].FName.SetName(newName);
  nameIndex_.Renamed(list_, index);
  // Comes last because Delete shifts the items behind it, which could make index wrong. Renaming A
  // to B in a container with A and B leaves one item B that has the value of A.
  if (other >= 0 && other != index) Delete(other);
  return true;
}

IZQDataPtr TZQData::DeepCopy(const IZQDataPtr& source) {
  IZQDataPtr copy = NewData();
  copy->Assign(source);
  return copy;
}

void TZQData::Assign(const IZQDataPtr& data) {
  if (data.get() == static_cast<IZQData*>(this)) return;  // clearing first would lose the content
  Clear();
  if (!data) return;
  auto* source = dynamic_cast<TZQData*>(data.get());
  if (!source) throw EInvalidCast(kInvalidCastText);
  // The loop reads the source's list directly, so the source has to be unpacked first.
  source->Unpack();
  SetCount(source->count_);
  for (int32_t i = 0; i < count_; ++i) {
    const TZQDataItem& from = source->list_[i];
    TZQDataItem& to = list_[i];
    to.FName = from.FName;
    // Nested containers are copied in depth through DeepCopy, which comes back to Assign on each
    // level, so the two trees share no nested container. Other kinds of value go through Copy.
    if (from.FValue.FType == dtZQData)
      to.FValue.SetZQData(DeepCopy(from.FValue.ZQData()), nullptr);
    else
      to.FValue.Copy(from.FValue);
  }
}

IZQDataPtr TZQData::Clone() {
  IZQDataPtr copy = NewData();
  copy->Assign(GetData());
  return copy;
}

// Merges the items of data into this container: named ones replace an item of the same name,
// unnamed ones are appended. A container with a = 1 that takes a = 2 and an unnamed 5 ends with a
// = 2 and 5. Null changes nothing.
void TZQData::AppendDataFrom(const IZQDataPtr& data) {
  if (!data) return;
  auto* source = dynamic_cast<TZQData*>(data.get());
  if (!source) throw EInvalidCast(kInvalidCastText);
  // Fixed before the loop; when the source is this container, items appended on the way are not
  // visited again.
  const int32_t count = source->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    // Name and value are copied out of the list because an append can move the array under a
    // reference when source and target are the same.
    const std::string name = source->list_[i].FName.GetName();
    if (source->list_[i].FValue.FType == dtZQData) {
      IZQDataPtr copy = DeepCopy(source->list_[i].FValue.ZQData());
      if (name.empty())
        AddZQData(copy);
      else
        WriteZQData(name, copy);
      continue;
    }
    const TZQDataValue value = source->list_[i].FValue;  // the source may be this container
    const int32_t index = name.empty() ? -1 : IndexOf(name);
    if (index >= 0)
      list_[index].FValue.Copy(value);
    else
      AppendNamed(name).FValue.Copy(value);
  }
}

IZQDataPtr TZQData::ExtractData(const std::string& name) {
  return ExtractData(std::vector<std::string>{name});
}

IZQDataPtr TZQData::ExtractData(const std::vector<std::string>& names) {
  IZQDataPtr result = NewData();
  auto* target = static_cast<TZQData*>(result.get());
  for (const std::string& name : names) {
    const int32_t index = IndexOf(name);
    // Names that are not found are left out. The new items follow the order of names and take the
    // spelling given there, even if the stored one differs in case. A name listed twice gives two
    // items.
    if (index >= 0) target->AppendNamed(name).FValue.Copy(list_[index].FValue);
  }
  return result;
}

int32_t TZQData::Remove(const std::string& name) {
  const int32_t index = IndexOf(name);
  if (index >= 0) Delete(index);
  // The position the item had, or -1 if there was none; items behind it have moved down by one.
  return index;
}

int32_t TZQData::Remove(const TGUID& guid) { return Remove(ZQDataGUIDName(guid)); }

void TZQData::Delete(int32_t index, TZQCaller caller) {
  CheckIndex(index, caller);
  // The index has to hear of this while the item still has its name and its place.
  nameIndex_.Deleting(list_[index].FName, index);
  // Closes the gap by moving later items down. Deleting item 1 of 4 moves 2 and 3 to places 1 and
  // 2; slot 3 then holds a moved-from item, which still needs its destructor.
  std::move(list_ + index + 1, list_ + count_, list_ + index);
  list_[count_ - 1].~TZQDataItem();
  --count_;
}

// Discards the kept bytes without loading them, for callers that throw the content away. packing_
// is set while UnpackPacked reads those bytes, so a Clear during the load must not free them. It
// is tested again under the lock, as another thread may have been at work before the lock was
// gained.
void TZQData::DropPacked() {
  if (packed_.load(std::memory_order_acquire) && !packing_) {
    Lock();
    if (!packing_) {
      packedBytes_.FreeMem();
      packed_.store(false, std::memory_order_release);
    }
    Unlock();
  }
}

void TZQData::Clear() {
  DropPacked();
  nameIndex_.Release();
  for (int32_t i = 0; i < count_; ++i) list_[i].~TZQDataItem();
  count_ = 0;
  // A small array from the default heap is kept for the next filling; a large one, or one from
  // another heap, is given back. capacity_ becomes 0 in both cases, and SetCapacity raises it
  // again within allocated_ without a new block.
  if (!keepsList_ || allocated_ > kKeptListSlots) FreeList();
  capacity_ = 0;
}

void TZQData::Sort() {
  Unpack();
  // Positions change, so the name index must not be used as it was. std::sort keeps no order among
  // equal names, so unnamed items may change places with each other.
  nameIndex_.Reset();
  std::sort(list_, list_ + count_, [](const TZQDataItem& a, const TZQDataItem& b) {
    return TZQDataItemName::Compare(a.FName, b.FName) < 0;
  });
}

bool TZQData::CompareGUIDList(std::span<const TGUID> guids) {
  // The order of the GUIDs does not matter; the counts must agree and each GUID asked for must
  // occur.
  if (GetCount() != static_cast<int32_t>(guids.size())) return false;
  return std::all_of(guids.begin(), guids.end(), [this](const TGUID& g) { return IndexOfGUID(g) >= 0; });
}

bool TZQData::PackedSize(int32_t& size) {
  if (!packed_.load(std::memory_order_acquire)) return false;
  Lock();
  // Flag and size are read under one lock so that they belong together. While a load is under way
  // packing_ is set and the answer is false; size then has no meaning for the caller.
  const bool packed = packed_.load() && !packing_;
  size = packedBytes_.FSize;
  Unlock();
  return packed;
}

int32_t TZQData::GetStreamSize() {
  // The kept bytes are the stream form itself, so their number is the answer and the container can
  // stay packed.
  if (int32_t packedSize = 0; PackedSize(packedSize)) return packedSize;
  int64_t size = 1;
  for (int32_t i = 0; i < count_; ++i) {
    const int32_t valueSize = list_[i].FValue.GetSize();
    // One byte for the container, then 6 plus name and value for each item. A String item "Name"
    // with the value "abc" gives 1 + 6 + 4 + 3 = 14. Pack allocates exactly this many bytes, so
    // the sum must agree with what SaveToStream writes.
    if (valueSize >= 0) size += 6 + list_[i].FName.FLength + valueSize;
  }
  return static_cast<int32_t>(size);
}

// --- packed state ---

void TZQData::Lock() {
  const uint32_t self = GetCurrentThreadId();
  // A thread finds its own id here just when it already holds the lock, so a relaxed load is
  // enough, and the counter can be raised without entering again. Pack relies on this when the
  // methods it calls lock once more.
  if (lockThreadId_.load(std::memory_order_relaxed) == self) {
    ++lockCounter_;
    return;
  }
  lock_.Enter();
  ++lockCounter_;
  lockThreadId_.store(self, std::memory_order_relaxed);
}

void TZQData::Unlock() {
  if (--lockCounter_ <= 0) {
    lockCounter_ = 0;
    // Cleared before Exit; done afterwards, it could wipe out the id that the next owner has just
    // stored.
    lockThreadId_.store(0, std::memory_order_relaxed);
    lock_.Exit();
  }
}

void TZQData::Pack() {
  // A quick way out without the lock. The flag is read again inside, because two threads may pass
  // this point together and one of them must find the work done.
  if (packed_.load(std::memory_order_acquire)) return;
  Lock();
  try {
    if (!packed_.load()) {
      // The stream is written in full before the items are destroyed, so a failure up to that
      // point leaves the container unpacked with its items intact.
      const int32_t size = GetStreamSize();
      TZQHeapMem bytes(Heap(), size);
      TZQStaticBufferStream stream(bytes.FPtr, size);
      SaveToStream(stream);
      packing_ = true;
      Clear();     // the items go; the kept bytes survive
      FreeList();  // a packed container holds its bytes alone
      packing_ = false;
      packedBytes_ = std::move(bytes);
      // Set last and with release order, so that a thread which sees the flag also sees the bytes
      // it stands for.
      packed_.store(true, std::memory_order_release);
    }
  } catch (...) {
    packing_ = false;
    Unlock();
    throw;
  }
  Unlock();
}

void TZQData::UnpackPacked() {
  Lock();
  // Another thread may have unpacked while this one waited for the lock. packing_ stops a nested
  // call on the same thread, made during the load, from starting it again.
  if (packed_.load() && !packing_) {
    packing_ = true;
    try {
      LoadAt(packedBytes_.FPtr, packedBytes_.FSize);
    } catch (...) {
      // The items stay empty and the bytes stay kept: the next access fails alike.
      packing_ = false;
      Unlock();
      throw;
    }
    packing_ = false;
    // The bytes go only after the load has succeeded, as LoadAt reads from them. The flag is
    // cleared last, with release order, so that a thread which sees false also sees the finished
    // items.
    packedBytes_.FreeMem();
    packed_.store(false, std::memory_order_release);
  }
  Unlock();
}

}  // namespace duzudora
