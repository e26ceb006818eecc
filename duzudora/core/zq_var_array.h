#pragma once
// Variant arrays: a list of heterogeneous argument records (the kind codes
// of a formatting call's arguments) copied into storage the value owns, so
// the list stays valid after the caller's arguments are gone; and its byte
// form inside a ZQData stream.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/rtl/tstream.h"

namespace duzudora {

// Every error of the ZQData container, its stream form and its variant arrays.
DUZ_DECLARE_EXCEPTION(EZQDataException, Exception);

// Kind codes; they appear in the stream.
enum TVarRecKind : uint8_t {
  vtInteger = 0,
  vtBoolean = 1,
  vtChar = 2,
  vtExtended = 3,  // -> 8-byte double
  vtString = 4,    // -> length byte and up to 255 characters
  vtPointer = 5,
  vtPChar = 6,  // -> zero-terminated 8-bit characters
  vtObject = 7,
  vtClass = 8,
  vtWideChar = 9,
  vtPWideChar = 10,   // -> zero-terminated UTF-16
  vtAnsiString = 11,  // -> byte string (VLength bytes)
  vtCurrency = 12,    // -> signed 64-bit, 4 decimals
  vtVariant = 13,
  vtInterface = 14,
  vtWideString = 15,     // -> UTF-16 (VLength code units)
  vtInt64 = 16,          // -> signed 64-bit
  vtUnicodeString = 17,  // -> UTF-16 (VLength code units)
};

// One argument: a kind code and an 8-byte value slot. For the counted string
// kinds (11, 15, 17) VLength holds the length that the platform keeps in
// front of the characters. A record read from a stream may carry any kind
// code; references in it point into the value's own storage, which the stream
// does not align: copy an 8-byte value out rather than dereference it.
struct TVarRec {
  uint8_t VType = vtInteger;
  union {
    int32_t VInteger;
    uint8_t VBoolean;  // as stored: a stream may hold any byte, nonzero is true
    char VChar;
    char16_t VWideChar;
    const double* VExtended;
    const uint8_t* VString;
    const void* VPointer;
    const char* VPChar;
    const void* VObject;
    const void* VClass;
    const char16_t* VPWideChar;
    const char* VAnsiString;
    const int64_t* VCurrency;
    const void* VVariant;
    const void* VInterface;
    const char16_t* VWideString;
    const int64_t* VInt64;
    const char16_t* VUnicodeString;
    uint64_t VSlot = 0;
  };
  int32_t VLength = 0;

  // Argument builders; referenced values must outlive the argument list.
  static TVarRec Integer(int32_t v);
  static TVarRec Boolean(bool v);
  static TVarRec Char(char v);
  static TVarRec WideChar(char16_t v);
  static TVarRec Extended(const double& v);
  static TVarRec ShortString(const uint8_t* lengthPrefixed);
  static TVarRec Pointer(const void* v, uint8_t kind = vtPointer);
  static TVarRec PChar(const char* v);
  static TVarRec PWideChar(const char16_t* v);
  static TVarRec AnsiString(const std::string& v);
  static TVarRec Currency(const int64_t& v);
  static TVarRec Int64(const int64_t& v);
  static TVarRec WideString(const std::u16string& v);
  static TVarRec UnicodeString(const std::u16string& v);

  // The argument's text for the string kinds 4, 6, 10, 11, 15, 17 (UTF-16
  // kinds as UTF-8); empty for the others.
  std::string AsString() const;
  std::u16string AsText() const;
};

using TVarRecDynArray = std::vector<TVarRec>;

struct TVarRecDynArrayVariantType {
  TVarRecDynArray Items;
  std::vector<uint8_t> Data;                 // 8-byte values and short strings, in argument order
  std::vector<std::string> Strings;          // byte strings; UTF-16 ones as their raw UTF-16LE bytes
  std::vector<std::string> PortableStrings;  // never filled
  // The entries as a load read them, one per item, written back unchanged
  // (a foreign entry the records cannot show saves as it came); empty for a
  // built value, whose entries are made from Items.
  std::vector<std::array<uint8_t, 8>> Entries;

  TVarRecDynArrayVariantType() = default;
  explicit TVarRecDynArrayVariantType(std::span<const TVarRec> args);
  // Items point into Data and Strings, so a copy would point into the
  // original: values are shared, never copied.
  TVarRecDynArrayVariantType(const TVarRecDynArrayVariantType&) = delete;
  TVarRecDynArrayVariantType& operator=(const TVarRecDynArrayVariantType&) = delete;

  int32_t GetSize() const;
  void SaveToStream(TStream& stream) const;
  void LoadFromStream(TStream& stream);
  void Clear();
};

using TVarArrayPtr = std::shared_ptr<const TVarRecDynArrayVariantType>;

}  // namespace duzudora
