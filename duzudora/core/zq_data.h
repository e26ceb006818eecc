#pragma once
// ZQData: the program's universal container, an ordered list of items, each
// an optional byte-string name and one typed value. Names are found exactly
// first, then ASCII case-insensitively; unnamed items make it a list. At most
// 131072 items. Reads of an absent name give the caller's default, reads of a
// mistyped item give an empty result and a log line (or raise, when the debug
// options ask for it). Containers come from pools and go back emptied.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <source_location>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data_name_index.h"
#include "duzudora/core/zq_mem.h"
#include "duzudora/core/zq_var_array.h"
#include "duzudora/platform/win/win_spin_lock.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

enum class TZQDataType : uint8_t {
  dtBoolean,
  dtInt8,
  dtInt16,
  dtInteger,
  dtInt64,
  dtDouble,
  dtDateTime,
  dtUTCTime,
  dtString,
  dtText,
  dtGUID,
  dtArray,
  dtVarArray,
  dtRawData,
  dtZQData,
  dtUnknown,
};

// "Boolean", "Int8", ... "Unknown"; "" for any other value.
std::string ZQDataTypeName(TZQDataType type);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", the form a GUID takes as a name.
std::string ZQDataGUIDName(const TGUID& guid);

class IZQData;
class IZQDataPool;
struct TZQCrypKey;
using IZQDataPtr = std::shared_ptr<IZQData>;
using IZQDataPoolPtr = std::shared_ptr<IZQDataPool>;
using TZQDataDynArray = std::vector<IZQDataPtr>;
using TInt8Array = std::vector<int8_t>;
using TInt16Array = std::vector<int16_t>;
using TBytes = std::vector<uint8_t>;
// The routine on whose behalf a read runs, for the mismatch log line.
using TZQCaller = std::source_location;

inline constexpr int32_t kZQDataMaxCount = 0x20000;
// Nested containers deeper than this are refused by the readers: each level
// costs a recursive call, and streams come from the network.
inline constexpr int32_t kZQDataMaxDepth = 64;

// One entry per nesting level naming the nested containers a load keeps
// packed: "?" for all, else a prefix of their names.
using TZQDataLoadFromStreamPackedFilter = std::vector<std::string>;

// One typed value. Fixed-size values live in FRaw; strings, arrays (element
// bytes, little-endian), foreign bytes, variant arrays, blocks and nested
// containers in FRef. Copies share blocks, containers and variant arrays.
struct TZQDataValue {
  TZQDataType FType = TZQDataType::dtBoolean;
  TZQDataType FArrayType = TZQDataType::dtBoolean;  // elements of dtArray: dtInt8 or dtInt16
  uint8_t FUnknownTypeFlag = 0;                     // stream letter of dtUnknown; 0: never written
  uint8_t FRaw[16] = {};
  std::variant<std::monostate, std::string, std::u16string, TVarArrayPtr, IZQMemPtr, IZQDataPtr> FRef;

  template <typename T>
  T Fixed() const {
    static_assert(sizeof(T) <= sizeof(FRaw));
    T v;
    std::memcpy(&v, FRaw, sizeof(T));
    return v;
  }
  template <typename T>
  void SetFixed(TZQDataType type, const T& v) {
    FType = type;
    std::memcpy(FRaw, &v, sizeof(T));
  }

  bool AsBoolean() const { return FRaw[0] != 0; }
  const std::string& Bytes() const;  // dtString, dtArray elements, dtUnknown
  const std::u16string& Text() const;
  const TVarArrayPtr& VarArray() const;
  const IZQMemPtr& RawData() const;
  const IZQDataPtr& ZQData() const;

  // Byte size of the value in the stream form; -1: not written.
  int32_t GetSize() const;
  void Copy(const TZQDataValue& source) { *this = source; }
  void Clear() { *this = TZQDataValue{}; }

  void SetUnknown(uint8_t flag, std::string bytes);
  void SetBoolean(bool v) { SetFixed<uint8_t>(TZQDataType::dtBoolean, v ? 255 : 0); }
  void SetInt8(int8_t v) { SetFixed(TZQDataType::dtInt8, v); }
  void SetInt16(int16_t v) { SetFixed(TZQDataType::dtInt16, v); }
  void SetInteger(int32_t v) { SetFixed(TZQDataType::dtInteger, v); }
  void SetInt64(int64_t v) { SetFixed(TZQDataType::dtInt64, v); }
  void SetDouble(double v) { SetFixed(TZQDataType::dtDouble, v); }
  void SetDateTime(double v) { SetFixed(TZQDataType::dtDateTime, v); }
  void SetUTCTime(TUTCTime v) { SetFixed(TZQDataType::dtUTCTime, v); }
  void SetGUID(const TGUID& v) { SetFixed(TZQDataType::dtGUID, v); }
  void SetString(std::string v);
  void SetText(std::u16string v);
  void SetInt8Array(std::span<const int8_t> v);
  void SetInt16Array(std::span<const int16_t> v);
  void SetVarArray(TVarArrayPtr v);
  // A null argument stores a new empty block or container of the given pool.
  void SetRawData(IZQMemPtr mem, const IZQMemPoolPtr& pool);
  void SetZQData(IZQDataPtr data, const IZQDataPoolPtr& pool);
};

// An item's name: 1 to 47 bytes set from a short string are held inline;
// every other name in FName. Comparisons stop at a zero byte.
struct TZQDataItemName {
  int32_t FLength = 0;
  std::string FName;
  char FStaticName[48] = {};

  bool IsStatic() const { return FName.empty() && FLength > 0; }
  std::string GetName() const;
  const char* Data() const { return IsStatic() ? FStaticName : FName.data(); }
  void SetName(std::string name);
  // Inline: the reader sets one name per item.
  void SetShortName(const char* name, size_t length) {
    if (length == 0 || length >= sizeof FStaticName) {
      SetName(std::string(name, length));
      return;
    }
    FName.clear();
    FLength = static_cast<int32_t>(length);
    std::memcpy(FStaticName, name, length);
    FStaticName[length] = 0;
  }
  bool IsEqual(const char* name, int32_t length, bool ignoreCase) const;
  static int Compare(const TZQDataItemName& left, const TZQDataItemName& right);
};

struct TZQDataItem {
  TZQDataItemName FName;
  TZQDataValue FValue;
};

class IZQData {
 public:
  virtual ~IZQData() = default;

  virtual IZQDataPtr GetData() = 0;
  virtual IZQDataPoolPtr GetPool() = 0;
  virtual int32_t GetStreamSize() = 0;
  virtual int32_t GetCount() = 0;
  virtual std::string GetName(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<std::string> GetNames() = 0;
  // Valid until the container next changes; null for an absent name.
  virtual TZQDataValue* GetValueByName(const std::string& name) = 0;
  virtual TZQDataValue* GetValue(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TZQDataType GetDataTypeByName(const std::string& name) = 0;
  virtual TZQDataType GetDataType(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t GetRawDataSizeByName(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t GetRawDataSize(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TZQDataType GetArrayDataTypeByName(const std::string& name,
                                             TZQCaller caller = TZQCaller::current()) = 0;
  virtual TZQDataType GetArrayDataType(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;

  // By-index readers.
  virtual bool ReadBoolean(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int8_t ReadInt8(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int16_t ReadInt16(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadInteger(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int64_t ReadInt64(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual double ReadDouble(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual double ReadDateTime(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TUTCTime ReadUTCTime(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TInt8Array ReadInt8Array(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TInt16Array ReadInt16Array(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::string ReadString(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::u16string ReadText(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TGUID ReadGUID(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadEnum(int32_t index, const TEnumTypeInfo* typeInfo,
                           TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadEnumDef(int32_t index, const TEnumTypeInfo* typeInfo, int32_t def,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual TVarRecDynArray ReadVarArray(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadRawData(int32_t index, TStream& stream, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadRawData(int32_t index, void* buffer, int32_t count,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual TBytes ReadRawData(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual IZQDataPtr ReadZQData(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual IZQMemPtr ReadZQMem(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;

  // List readers: one element per item, names ignored.
  virtual std::vector<bool> ReadBooleans(TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<int32_t> ReadIntegers(TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<int64_t> ReadInt64s(TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<double> ReadDoubles(TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<std::string> ReadStrings(TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<std::u16string> ReadTexts(TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::vector<TGUID> ReadGUIDs(TZQCaller caller = TZQCaller::current()) = 0;
  virtual TZQDataDynArray ReadZQDatas(TZQCaller caller = TZQCaller::current()) = 0;

  // By-index setters: name and place kept.
  virtual void SetBoolean(int32_t index, bool value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetInt8(int32_t index, int8_t value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetInt16(int32_t index, int16_t value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetInteger(int32_t index, int32_t value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetInt64(int32_t index, int64_t value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetDouble(int32_t index, double value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetDateTime(int32_t index, double value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetUTCTime(int32_t index, TUTCTime value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetInt8Array(int32_t index, std::span<const int8_t> value,
                            TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetInt16Array(int32_t index, std::span<const int16_t> value,
                             TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetString(int32_t index, const std::string& value,
                         TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetText(int32_t index, const std::u16string& value,
                       TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetGUID(int32_t index, const TGUID& value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetEnum(int32_t index, const TEnumTypeInfo* typeInfo, int32_t value,
                       TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetVarArray(int32_t index, std::span<const TVarRec> value,
                           TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetZQData(int32_t index, const IZQDataPtr& value, TZQCaller caller = TZQCaller::current()) = 0;
  virtual void SetZQMem(int32_t index, const IZQMemPtr& value, TZQCaller caller = TZQCaller::current()) = 0;

  // By-name getters without a default.
  virtual bool GetBoolean(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int8_t GetInt8(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int16_t GetInt16(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t GetInteger(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int64_t GetInt64(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual double GetDouble(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual double GetDateTime(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TUTCTime GetUTCTime(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TInt8Array GetInt8Array(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TInt16Array GetInt16Array(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::string GetString(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::u16string GetText(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TGUID GetGUID(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t GetEnum(const std::string& name, const TEnumTypeInfo* typeInfo,
                          TZQCaller caller = TZQCaller::current()) = 0;
  virtual TVarRecDynArray GetVarArray(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual IZQDataPtr GetZQData(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual IZQMemPtr GetZQMem(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;

  // Adders: one unnamed item per value.
  virtual void AddBoolean(bool value) = 0;
  virtual void AddBooleans(const std::vector<bool>& values) = 0;
  virtual void AddInt8(int8_t value) = 0;
  virtual void AddInt16(int16_t value) = 0;
  virtual void AddInteger(int32_t value) = 0;
  virtual void AddIntegers(std::span<const int32_t> values) = 0;
  virtual void AddInt64(int64_t value) = 0;
  virtual void AddInt64s(std::span<const int64_t> values) = 0;
  virtual void AddDouble(double value) = 0;
  virtual void AddDoubles(std::span<const double> values) = 0;
  virtual void AddDateTime(double value) = 0;
  virtual void AddUTCTime(TUTCTime value) = 0;
  virtual void AddUTCTimes(std::span<const TUTCTime> values) = 0;
  virtual void AddInt8Array(std::span<const int8_t> value) = 0;
  virtual void AddInt16Array(std::span<const int16_t> value) = 0;
  virtual void AddString(const std::string& value) = 0;
  virtual void AddStrings(const std::vector<std::string>& values) = 0;
  virtual void AddStrings(const std::vector<std::u16string>& values) = 0;
  virtual void AddText(const std::u16string& value) = 0;
  virtual void AddTexts(const std::vector<std::string>& values) = 0;
  virtual void AddTexts(const std::vector<std::u16string>& values) = 0;
  virtual void AddGUID(const TGUID& value) = 0;
  virtual void AddGUIDs(std::span<const TGUID> values) = 0;
  virtual void AddEnum(const TEnumTypeInfo* typeInfo, int32_t value) = 0;
  virtual void AddVarArray(std::span<const TVarRec> value) = 0;
  virtual void AddRawData(const void* buffer, int32_t count) = 0;
  virtual IZQDataPtr AddZQData(const IZQDataPtr& value) = 0;
  virtual IZQDataPtr AddZQData() = 0;
  virtual void AddZQDatas(std::span<const IZQDataPtr> values) = 0;
  virtual void AddZQMem(const IZQMemPtr& value) = 0;

  // By-name readers: an absent name gives the default.
  virtual bool ReadBoolean(const std::string& name, bool def, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int8_t ReadInt8(const std::string& name, int8_t def, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int16_t ReadInt16(const std::string& name, int16_t def,
                            TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadInteger(const std::string& name, int32_t def,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual int64_t ReadInt64(const std::string& name, int64_t def,
                            TZQCaller caller = TZQCaller::current()) = 0;
  virtual double ReadDouble(const std::string& name, double def, TZQCaller caller = TZQCaller::current()) = 0;
  virtual double ReadDateTime(const std::string& name, double def,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual TUTCTime ReadUTCTime(const std::string& name, TUTCTime def,
                               TZQCaller caller = TZQCaller::current()) = 0;
  // The current UTC time when the name is absent.
  virtual TUTCTime ReadUTCTimeOrNow(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TInt8Array ReadInt8Array(const std::string& name, const TInt8Array& def,
                                   TZQCaller caller = TZQCaller::current()) = 0;
  virtual TInt16Array ReadInt16Array(const std::string& name, const TInt16Array& def,
                                     TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::string ReadString(const std::string& name, const std::string& def,
                                 TZQCaller caller = TZQCaller::current()) = 0;
  virtual std::u16string ReadText(const std::string& name, const std::u16string& def,
                                  TZQCaller caller = TZQCaller::current()) = 0;
  virtual TGUID ReadGUID(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual TGUID ReadGUID(const std::string& name, const TGUID& def,
                         TZQCaller caller = TZQCaller::current()) = 0;
  // -1 when absent or when the text names no enumerator.
  virtual int32_t ReadEnum(const std::string& name, const TEnumTypeInfo* typeInfo,
                           TZQCaller caller = TZQCaller::current()) = 0;
  // def when absent; -1 when the text names no enumerator.
  virtual int32_t ReadEnum(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t def,
                           TZQCaller caller = TZQCaller::current()) = 0;
  // def when absent or when the text names no enumerator.
  virtual int32_t ReadEnumDef(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t def,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual TVarRecDynArray ReadVarArray(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadRawData(const std::string& name, TStream& stream,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual int32_t ReadRawData(const std::string& name, void* buffer, int32_t count,
                              TZQCaller caller = TZQCaller::current()) = 0;
  virtual TBytes ReadRawData(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  // These three create the item when it is absent.
  virtual IZQDataPtr ReadZQData(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;
  virtual IZQDataPtr ReadZQData(const TGUID& guid, TZQCaller caller = TZQCaller::current()) = 0;
  virtual IZQMemPtr ReadZQMem(const std::string& name, TZQCaller caller = TZQCaller::current()) = 0;

  // Writers: the item of that name keeps its place and name; an absent name
  // appends a new item.
  virtual void WriteBoolean(const std::string& name, bool value) = 0;
  virtual void WriteInt8(const std::string& name, int8_t value) = 0;
  virtual void WriteInt16(const std::string& name, int16_t value) = 0;
  virtual void WriteInteger(const std::string& name, int32_t value) = 0;
  virtual void WriteInt64(const std::string& name, int64_t value) = 0;
  virtual void WriteDouble(const std::string& name, double value) = 0;
  virtual void WriteDateTime(const std::string& name, double value) = 0;
  virtual void WriteUTCTime(const std::string& name, TUTCTime value) = 0;
  virtual void WriteInt8Array(const std::string& name, std::span<const int8_t> value) = 0;
  virtual void WriteInt16Array(const std::string& name, std::span<const int16_t> value) = 0;
  virtual void WriteString(const std::string& name, const std::string& value) = 0;
  virtual void WriteText(const std::string& name, const std::u16string& value) = 0;
  virtual void WriteGUID(const std::string& name, const TGUID& value) = 0;
  virtual void WriteEnum(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t value) = 0;
  virtual void WriteVarArray(const std::string& name, std::span<const TVarRec> value) = 0;
  // From the stream's position to its end; or at most count bytes.
  virtual void WriteRawData(const std::string& name, TStream& stream) = 0;
  virtual void WriteRawData(const std::string& name, TStream& stream, int32_t count) = 0;
  virtual void WriteRawData(const std::string& name, const void* buffer, int32_t count) = 0;
  virtual void WriteRawData(const std::string& name, std::span<const uint8_t> bytes) = 0;
  // A null value removes the item.
  virtual void WriteZQData(const std::string& name, const IZQDataPtr& value) = 0;
  virtual IZQDataPtr WriteZQData(const std::string& name) = 0;
  virtual void WriteZQData(const TGUID& guid, const IZQDataPtr& value) = 0;
  virtual IZQDataPtr WriteZQData(const TGUID& guid) = 0;
  virtual void WriteZQMem(const std::string& name, const IZQMemPtr& value) = 0;
  virtual IZQMemPtr WriteZQMem(const std::string& name) = 0;

  // Value search: the first item of that type (and the named conversions)
  // holding the value, or -1.
  virtual int32_t IndexOfGUID(const TGUID& value) = 0;
  virtual int32_t IndexOfInt8(int8_t value) = 0;
  virtual int32_t IndexOfInt16(int16_t value) = 0;
  virtual int32_t IndexOfInteger(int32_t value) = 0;
  virtual int32_t IndexOfInt64(int64_t value) = 0;
  virtual int32_t IndexOfString(const std::string& value) = 0;
  virtual int32_t IndexOfText(const std::u16string& value) = 0;
  virtual bool GUIDExists(const TGUID& value) = 0;
  virtual bool Int8Exists(int8_t value) = 0;
  virtual bool Int16Exists(int16_t value) = 0;
  virtual bool IntegerExists(int32_t value) = 0;
  virtual bool Int64Exists(int64_t value) = 0;
  virtual bool StringExists(const std::string& value) = 0;
  virtual bool TextExists(const std::u16string& value) = 0;
  // True when a text item is here or in a nested container; logs each one.
  virtual bool ContainsTextItems() = 0;

  // Names and structure.
  virtual bool Exists(const std::string& name) = 0;
  virtual bool Exists(const TGUID& guid) = 0;
  virtual int32_t IndexOf(const std::string& name) = 0;
  virtual int32_t IndexOf(const TGUID& guid) = 0;
  virtual void Rename(int32_t index, const std::string& newName, TZQCaller caller = TZQCaller::current()) = 0;
  virtual bool Rename(const std::string& oldName, const std::string& newName) = 0;
  virtual void AppendDataFrom(const IZQDataPtr& data) = 0;
  virtual void Assign(const IZQDataPtr& data) = 0;
  virtual IZQDataPtr Clone() = 0;
  virtual void Clear() = 0;
  virtual void Sort() = 0;
  virtual IZQDataPtr ExtractData(const std::string& name) = 0;
  virtual IZQDataPtr ExtractData(const std::vector<std::string>& names) = 0;
  virtual int32_t Remove(const std::string& name) = 0;
  virtual int32_t Remove(const TGUID& guid) = 0;
  virtual void Delete(int32_t index, TZQCaller caller = TZQCaller::current()) = 0;
  virtual bool CompareGUIDList(std::span<const TGUID> guids) = 0;
  // Keeps the container as its own serialised bytes until the next access.
  virtual void Pack() = 0;

  // The byte stream form (zq_data_stream.cpp). Loads replace the content; a failed load leaves
  // the container empty. The buffer forms read from the start and ignore
  // whatever follows the list.
  virtual void LoadFromStream(TStream& stream, bool leavePacked = false,
                              const TZQDataLoadFromStreamPackedFilter& filter = {},
                              int32_t filterLevel = 0) = 0;
  virtual void LoadFromString(const std::string& bytes) = 0;
  virtual void LoadFromBytes(std::span<const uint8_t> bytes) = 0;
  virtual void LoadFromBuffer(const void* data, int32_t count) = 0;
  virtual void LoadFromZQMem(const IZQMemPtr& mem) = 0;
  // The stream must be seekable. Names longer than 255 bytes are refused
  // before anything is written.
  virtual void SaveToStream(TStream& stream) = 0;
  virtual std::string SaveToString() = 0;
  virtual TBytes SaveToBytes() = 0;
  virtual IZQMemPtr SaveToZQMem() = 0;

  // The file forms (zq_data_file.cpp). The plain file: the stream followed by its Adler-32, little-endian.
  // With write-through the file goes to the disk in one write.
  virtual void SaveToFile(const std::string& fileName, bool useWriteThroughMode = false) = 0;
  // The content changes only once the checksum has passed.
  virtual void LoadFromFile(const std::string& fileName) = 0;
  // The encrypted form: a fresh session key wrapped with the key's public
  // half, Sober-128 over the stream and random filler, HMAC-SHA1 over the
  // plaintext. Loading takes the private half; every fault gives
  // "Error loading encrypted file." and leaves the content unchanged (empty
  // when the fault lies in the decrypted stream).
  virtual void SaveToEncryptedStream(TStream& stream, const TZQCrypKey& rsaKey) = 0;
  virtual void SaveToEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) = 0;
  virtual void LoadFromEncryptedStream(TStream& stream, const TZQCrypKey& rsaKey) = 0;
  virtual void LoadFromEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) = 0;
  // Writes the plain file and returns its name; without a name, a new file
  // "ZQD*.zqd" in the temporary folder, created exclusively.
  virtual std::string Dump(const std::string& fileName = {}) = 0;
  // Dumps and opens the file with the program registered for it.
  virtual void Show(const std::string& dumpFileName = {}) = 0;

  // Enumerations by type (the table of E).
  template <typename E>
  E ReadEnumDef(const std::string& name, E def, TZQCaller caller = TZQCaller::current()) {
    return static_cast<E>(ReadEnumDef(name, TypeInfo<E>(), static_cast<int32_t>(def), caller));
  }
  template <typename E>
  void WriteEnum(const std::string& name, E value) {
    WriteEnum(name, TypeInfo<E>(), static_cast<int32_t>(value));
  }
  template <typename E>
  void AddEnum(E value) {
    AddEnum(TypeInfo<E>(), static_cast<int32_t>(value));
  }
};

class TZQDataPool;

// The container. Items are records in one array on the pool's heap.
class TZQData final : public TZQInterfacedPoolObject,
                      public IZQData,
                      public std::enable_shared_from_this<TZQData> {
 public:
  explicit TZQData(IZQDataPoolPtr pool);
  ~TZQData() override;
  // A new empty container of `pool` (the default pool when null).
  static std::shared_ptr<TZQData> Create(IZQDataPoolPtr pool = nullptr);

  using IZQData::AddEnum;
  using IZQData::ReadEnumDef;
  using IZQData::WriteEnum;

  IZQDataPtr GetData() override;
  IZQDataPoolPtr GetPool() override;
  int32_t GetStreamSize() override;
  int32_t GetCount() override;
  std::string GetName(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  std::vector<std::string> GetNames() override;
  TZQDataValue* GetValueByName(const std::string& name) override;
  TZQDataValue* GetValue(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  TZQDataType GetDataTypeByName(const std::string& name) override;
  TZQDataType GetDataType(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int32_t GetRawDataSizeByName(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int32_t GetRawDataSize(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  TZQDataType GetArrayDataTypeByName(const std::string& name,
                                     TZQCaller caller = TZQCaller::current()) override;
  TZQDataType GetArrayDataType(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  bool ReadBoolean(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int8_t ReadInt8(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int16_t ReadInt16(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadInteger(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int64_t ReadInt64(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  double ReadDouble(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  double ReadDateTime(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  TUTCTime ReadUTCTime(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  TInt8Array ReadInt8Array(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  TInt16Array ReadInt16Array(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  std::string ReadString(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  std::u16string ReadText(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  TGUID ReadGUID(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadEnum(int32_t index, const TEnumTypeInfo* typeInfo,
                   TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadEnumDef(int32_t index, const TEnumTypeInfo* typeInfo, int32_t def,
                      TZQCaller caller = TZQCaller::current()) override;
  TVarRecDynArray ReadVarArray(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadRawData(int32_t index, TStream& stream, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadRawData(int32_t index, void* buffer, int32_t count,
                      TZQCaller caller = TZQCaller::current()) override;
  TBytes ReadRawData(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  IZQDataPtr ReadZQData(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  IZQMemPtr ReadZQMem(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  std::vector<bool> ReadBooleans(TZQCaller caller = TZQCaller::current()) override;
  std::vector<int32_t> ReadIntegers(TZQCaller caller = TZQCaller::current()) override;
  std::vector<int64_t> ReadInt64s(TZQCaller caller = TZQCaller::current()) override;
  std::vector<double> ReadDoubles(TZQCaller caller = TZQCaller::current()) override;
  std::vector<std::string> ReadStrings(TZQCaller caller = TZQCaller::current()) override;
  std::vector<std::u16string> ReadTexts(TZQCaller caller = TZQCaller::current()) override;
  std::vector<TGUID> ReadGUIDs(TZQCaller caller = TZQCaller::current()) override;
  TZQDataDynArray ReadZQDatas(TZQCaller caller = TZQCaller::current()) override;
  void SetBoolean(int32_t index, bool value, TZQCaller caller = TZQCaller::current()) override;
  void SetInt8(int32_t index, int8_t value, TZQCaller caller = TZQCaller::current()) override;
  void SetInt16(int32_t index, int16_t value, TZQCaller caller = TZQCaller::current()) override;
  void SetInteger(int32_t index, int32_t value, TZQCaller caller = TZQCaller::current()) override;
  void SetInt64(int32_t index, int64_t value, TZQCaller caller = TZQCaller::current()) override;
  void SetDouble(int32_t index, double value, TZQCaller caller = TZQCaller::current()) override;
  void SetDateTime(int32_t index, double value, TZQCaller caller = TZQCaller::current()) override;
  void SetUTCTime(int32_t index, TUTCTime value, TZQCaller caller = TZQCaller::current()) override;
  void SetInt8Array(int32_t index, std::span<const int8_t> value,
                    TZQCaller caller = TZQCaller::current()) override;
  void SetInt16Array(int32_t index, std::span<const int16_t> value,
                     TZQCaller caller = TZQCaller::current()) override;
  void SetString(int32_t index, const std::string& value, TZQCaller caller = TZQCaller::current()) override;
  void SetText(int32_t index, const std::u16string& value, TZQCaller caller = TZQCaller::current()) override;
  void SetGUID(int32_t index, const TGUID& value, TZQCaller caller = TZQCaller::current()) override;
  void SetEnum(int32_t index, const TEnumTypeInfo* typeInfo, int32_t value,
               TZQCaller caller = TZQCaller::current()) override;
  void SetVarArray(int32_t index, std::span<const TVarRec> value,
                   TZQCaller caller = TZQCaller::current()) override;
  void SetZQData(int32_t index, const IZQDataPtr& value, TZQCaller caller = TZQCaller::current()) override;
  void SetZQMem(int32_t index, const IZQMemPtr& value, TZQCaller caller = TZQCaller::current()) override;
  bool GetBoolean(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int8_t GetInt8(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int16_t GetInt16(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int32_t GetInteger(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int64_t GetInt64(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  double GetDouble(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  double GetDateTime(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  TUTCTime GetUTCTime(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  TInt8Array GetInt8Array(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  TInt16Array GetInt16Array(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  std::string GetString(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  std::u16string GetText(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  TGUID GetGUID(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int32_t GetEnum(const std::string& name, const TEnumTypeInfo* typeInfo,
                  TZQCaller caller = TZQCaller::current()) override;
  TVarRecDynArray GetVarArray(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  IZQDataPtr GetZQData(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  IZQMemPtr GetZQMem(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  void AddBoolean(bool value) override;
  void AddBooleans(const std::vector<bool>& values) override;
  void AddInt8(int8_t value) override;
  void AddInt16(int16_t value) override;
  void AddInteger(int32_t value) override;
  void AddIntegers(std::span<const int32_t> values) override;
  void AddInt64(int64_t value) override;
  void AddInt64s(std::span<const int64_t> values) override;
  void AddDouble(double value) override;
  void AddDoubles(std::span<const double> values) override;
  void AddDateTime(double value) override;
  void AddUTCTime(TUTCTime value) override;
  void AddUTCTimes(std::span<const TUTCTime> values) override;
  void AddInt8Array(std::span<const int8_t> value) override;
  void AddInt16Array(std::span<const int16_t> value) override;
  void AddString(const std::string& value) override;
  void AddStrings(const std::vector<std::string>& values) override;
  void AddStrings(const std::vector<std::u16string>& values) override;
  void AddText(const std::u16string& value) override;
  void AddTexts(const std::vector<std::string>& values) override;
  void AddTexts(const std::vector<std::u16string>& values) override;
  void AddGUID(const TGUID& value) override;
  void AddGUIDs(std::span<const TGUID> values) override;
  void AddEnum(const TEnumTypeInfo* typeInfo, int32_t value) override;
  void AddVarArray(std::span<const TVarRec> value) override;
  void AddRawData(const void* buffer, int32_t count) override;
  IZQDataPtr AddZQData(const IZQDataPtr& value) override;
  IZQDataPtr AddZQData() override;
  void AddZQDatas(std::span<const IZQDataPtr> values) override;
  void AddZQMem(const IZQMemPtr& value) override;
  bool ReadBoolean(const std::string& name, bool def, TZQCaller caller = TZQCaller::current()) override;
  int8_t ReadInt8(const std::string& name, int8_t def, TZQCaller caller = TZQCaller::current()) override;
  int16_t ReadInt16(const std::string& name, int16_t def, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadInteger(const std::string& name, int32_t def, TZQCaller caller = TZQCaller::current()) override;
  int64_t ReadInt64(const std::string& name, int64_t def, TZQCaller caller = TZQCaller::current()) override;
  double ReadDouble(const std::string& name, double def, TZQCaller caller = TZQCaller::current()) override;
  double ReadDateTime(const std::string& name, double def, TZQCaller caller = TZQCaller::current()) override;
  TUTCTime ReadUTCTime(const std::string& name, TUTCTime def,
                       TZQCaller caller = TZQCaller::current()) override;
  TUTCTime ReadUTCTimeOrNow(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  TInt8Array ReadInt8Array(const std::string& name, const TInt8Array& def,
                           TZQCaller caller = TZQCaller::current()) override;
  TInt16Array ReadInt16Array(const std::string& name, const TInt16Array& def,
                             TZQCaller caller = TZQCaller::current()) override;
  std::string ReadString(const std::string& name, const std::string& def,
                         TZQCaller caller = TZQCaller::current()) override;
  std::u16string ReadText(const std::string& name, const std::u16string& def,
                          TZQCaller caller = TZQCaller::current()) override;
  TGUID ReadGUID(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  TGUID ReadGUID(const std::string& name, const TGUID& def, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadEnum(const std::string& name, const TEnumTypeInfo* typeInfo,
                   TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadEnum(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t def,
                   TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadEnumDef(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t def,
                      TZQCaller caller = TZQCaller::current()) override;
  TVarRecDynArray ReadVarArray(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadRawData(const std::string& name, TStream& stream,
                      TZQCaller caller = TZQCaller::current()) override;
  int32_t ReadRawData(const std::string& name, void* buffer, int32_t count,
                      TZQCaller caller = TZQCaller::current()) override;
  TBytes ReadRawData(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  IZQDataPtr ReadZQData(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  IZQDataPtr ReadZQData(const TGUID& guid, TZQCaller caller = TZQCaller::current()) override;
  IZQMemPtr ReadZQMem(const std::string& name, TZQCaller caller = TZQCaller::current()) override;
  void WriteBoolean(const std::string& name, bool value) override;
  void WriteInt8(const std::string& name, int8_t value) override;
  void WriteInt16(const std::string& name, int16_t value) override;
  void WriteInteger(const std::string& name, int32_t value) override;
  void WriteInt64(const std::string& name, int64_t value) override;
  void WriteDouble(const std::string& name, double value) override;
  void WriteDateTime(const std::string& name, double value) override;
  void WriteUTCTime(const std::string& name, TUTCTime value) override;
  void WriteInt8Array(const std::string& name, std::span<const int8_t> value) override;
  void WriteInt16Array(const std::string& name, std::span<const int16_t> value) override;
  void WriteString(const std::string& name, const std::string& value) override;
  void WriteText(const std::string& name, const std::u16string& value) override;
  void WriteGUID(const std::string& name, const TGUID& value) override;
  void WriteEnum(const std::string& name, const TEnumTypeInfo* typeInfo, int32_t value) override;
  void WriteVarArray(const std::string& name, std::span<const TVarRec> value) override;
  void WriteRawData(const std::string& name, TStream& stream) override;
  void WriteRawData(const std::string& name, TStream& stream, int32_t count) override;
  void WriteRawData(const std::string& name, const void* buffer, int32_t count) override;
  void WriteRawData(const std::string& name, std::span<const uint8_t> bytes) override;
  void WriteZQData(const std::string& name, const IZQDataPtr& value) override;
  IZQDataPtr WriteZQData(const std::string& name) override;
  void WriteZQData(const TGUID& guid, const IZQDataPtr& value) override;
  IZQDataPtr WriteZQData(const TGUID& guid) override;
  void WriteZQMem(const std::string& name, const IZQMemPtr& value) override;
  IZQMemPtr WriteZQMem(const std::string& name) override;
  int32_t IndexOfGUID(const TGUID& value) override;
  int32_t IndexOfInt8(int8_t value) override;
  int32_t IndexOfInt16(int16_t value) override;
  int32_t IndexOfInteger(int32_t value) override;
  int32_t IndexOfInt64(int64_t value) override;
  int32_t IndexOfString(const std::string& value) override;
  int32_t IndexOfText(const std::u16string& value) override;
  bool GUIDExists(const TGUID& value) override;
  bool Int8Exists(int8_t value) override;
  bool Int16Exists(int16_t value) override;
  bool IntegerExists(int32_t value) override;
  bool Int64Exists(int64_t value) override;
  bool StringExists(const std::string& value) override;
  bool TextExists(const std::u16string& value) override;
  bool ContainsTextItems() override;
  bool Exists(const std::string& name) override;
  bool Exists(const TGUID& guid) override;
  int32_t IndexOf(const std::string& name) override;
  int32_t IndexOf(const TGUID& guid) override;
  void Rename(int32_t index, const std::string& newName, TZQCaller caller = TZQCaller::current()) override;
  bool Rename(const std::string& oldName, const std::string& newName) override;
  void AppendDataFrom(const IZQDataPtr& data) override;
  void Assign(const IZQDataPtr& data) override;
  IZQDataPtr Clone() override;
  void Clear() override;
  void Sort() override;
  IZQDataPtr ExtractData(const std::string& name) override;
  IZQDataPtr ExtractData(const std::vector<std::string>& names) override;
  int32_t Remove(const std::string& name) override;
  int32_t Remove(const TGUID& guid) override;
  void Delete(int32_t index, TZQCaller caller = TZQCaller::current()) override;
  bool CompareGUIDList(std::span<const TGUID> guids) override;
  void Pack() override;
  void LoadFromStream(TStream& stream, bool leavePacked = false,
                      const TZQDataLoadFromStreamPackedFilter& filter = {}, int32_t filterLevel = 0) override;
  void LoadFromString(const std::string& bytes) override;
  void LoadFromBytes(std::span<const uint8_t> bytes) override;
  void LoadFromBuffer(const void* data, int32_t count) override;
  void LoadFromZQMem(const IZQMemPtr& mem) override;
  void SaveToStream(TStream& stream) override;
  std::string SaveToString() override;
  TBytes SaveToBytes() override;
  IZQMemPtr SaveToZQMem() override;
  void SaveToFile(const std::string& fileName, bool useWriteThroughMode = false) override;
  void LoadFromFile(const std::string& fileName) override;
  void SaveToEncryptedStream(TStream& stream, const TZQCrypKey& rsaKey) override;
  void SaveToEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) override;
  void LoadFromEncryptedStream(TStream& stream, const TZQCrypKey& rsaKey) override;
  void LoadFromEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey) override;
  std::string Dump(const std::string& fileName = {}) override;
  void Show(const std::string& dumpFileName = {}) override;

  // Checks the structure of one item list from the stream's position and
  // returns its length, terminator included; the stream ends after it.
  static int32_t TestLoadFromStreamAndGetSize(TStream& stream);

  void ClearPoolObject() override;
  int32_t Capacity() const { return capacity_; }
  bool IsPacked() const { return packed_.load(std::memory_order_acquire); }

 private:
  friend class TZQDataPool;
  TZQDataItem* Items() { return list_; }
  const IZQHeapPtr& Heap() const { return heap_; }
  void FreeList();
  static constexpr int32_t kKeptListSlots = 16;
  IZQMemPoolPtr MemPool();
  // The plain file's bytes: the stream and its Adler-32.
  IZQMemPtr FileBytes();
  void CheckIndex(int32_t index, const TZQCaller& caller);
  // The value at index if its type passes the check, else null.
  TZQDataValue* Typed(int32_t index, TZQDataType expected, const TZQCaller& caller);
  void SetCapacity(int32_t capacity);
  void SetCount(int32_t count);
  void Grow();
  // Appends one zeroed item; returns it.
  TZQDataItem& Append();
  TZQDataItem& AppendNamed(const std::string& name);
  // The value of the item named `name`, released, or of a new item.
  TZQDataValue& ValueForWrite(const std::string& name);
  IZQDataPtr NewData();
  IZQDataPtr DeepCopy(const IZQDataPtr& source);
  // Before every look at the items: turns kept bytes back into items.
  void Unpack() {
    if (packed_.load(std::memory_order_acquire)) UnpackPacked();
  }
  void UnpackPacked();
  // The container's re-entrant lock over its packed state.
  void Lock();
  void Unlock();
  // The whole list form held in memory, read in place.
  void LoadAt(const void* data, int32_t size);
  // Source: a stream or a buffer (zq_data_stream.cpp).
  template <class Source>
  void LoadList(Source& source, int64_t end, bool leavePacked,
                const TZQDataLoadFromStreamPackedFilter& filter, int32_t level, int32_t depth);
  static int32_t CheckList(TStream& stream, int64_t end, int32_t depth);
  // Moves out the nested containers only this one holds (last item first).
  TZQDataDynArray TakeSpareChildren();
  // The nested container in `value` if only this one holds it and it is of
  // this very pool, so that a load may reuse it for what NewData would give.
  TZQData* SpareChild(TZQDataValue& value) const;
  // Frees the kept bytes of a packed container (not while unpacking).
  void DropPacked();
  void CheckNamesForSave();
  int32_t SizeForSave();
  // The kept bytes' size when the container is packed.
  bool PackedSize(int32_t& size);
  // The kept bytes of a packed container, else its items.
  // Sink: a stream or an appended byte string (zq_data_stream.cpp).
  template <class Sink>
  void WriteSelf(Sink& sink);
  template <class Sink>
  void WriteItems(Sink& sink);
  template <class Bytes>
  Bytes SaveToContainer();

  TSpinLock lock_{false};
  std::atomic<uint32_t> lockThreadId_{0};
  int32_t lockCounter_ = 0;
  std::atomic<bool> packed_{false};
  bool packing_ = false;
  TZQHeapMem packedBytes_;
  IZQDataPool* pool_ = nullptr;  // kept alive by the pooled object's reference
  IZQHeapPtr heap_;              // the pool's, fixed for its lifetime
  // On the default heap a cleared container keeps a small item array for
  // its next load: a pooled container is refilled over and over, and its
  // array is too large for the C allocator's per-thread cache. Private heaps
  // count their blocks, so there every clear frees it.
  bool keepsList_ = false;
  TZQDataItem* list_ = nullptr;
  int32_t allocated_ = 0;  // slots of list_; capacity_ <= allocated_
  int32_t capacity_ = 0;
  int32_t count_ = 0;
  TZQDataNameIndex nameIndex_;  // used from TZQDataNameIndex::kMinCount items on
};

// A new empty container of the default pool, or of `pool`.
IZQDataPtr CreateZQData();
IZQDataPtr CreateZQData(const IZQDataPoolPtr& pool);
// A new container of `pool` (null: the default pool) loaded from the stream.
IZQDataPtr LoadZQDataFromStream(TStream& stream, const IZQDataPoolPtr& pool = nullptr,
                                bool leavePacked = false,
                                const TZQDataLoadFromStreamPackedFilter& filter = {});
// A new container of the default pool loaded from an encrypted file.
IZQDataPtr LoadZQDataFromEncryptedFile(const std::string& fileName, const TZQCrypKey& rsaKey);

// Called with an unnamed dump's file name once its placeholder is made and
// before the file is created; lets tests act as another user of the
// temporary folder. Returns the previous hook (null: none).
using TDumpNameHook = void (*)(const std::string& aFileName);
TDumpNameHook SetDumpNameHook(TDumpNameHook aHook);

}  // namespace duzudora
