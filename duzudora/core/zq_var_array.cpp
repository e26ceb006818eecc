/*
 * Copies tagged argument records into storage that one value owns, and converts that value to and
 * from a byte stream. An item holds either a bare number or a pointer into Data (eight-byte values
 * and length-prefixed strings) or Strings (character bytes), so neither may be reallocated once
 * items point into it. Saving turns those pointers into offsets and indexes; loading checks each
 * one against the storage read before it and turns it back. A loaded value also keeps its raw
 * entries, and a later save repeats them instead of deriving new ones.
 */
#include "duzudora/core/zq_var_array.h"

#include <cstring>

#include "duzudora/core/zq_sys_utils.h"

namespace duzudora {

namespace {

constexpr const char* kInvalidFormat = "TVarRecDynArrayVariantType.LoadFromStream: Invalid stream format";

// Tells how to take the 32-bit value of a stream entry: as the number itself, as a byte offset
// into Data, or as an index into Strings.
enum : uint16_t { kClassImmediate = 0, kClassData = 1, kClassString = 2 };

bool IsEightByteKind(uint8_t kind) { return kind == vtExtended || kind == vtCurrency || kind == vtInt64; }
bool IsDataKind(uint8_t kind) { return IsEightByteKind(kind) || kind == vtString; }
bool IsByteStringKind(uint8_t kind) { return kind == vtPChar || kind == vtAnsiString; }
bool IsWideStringKind(uint8_t kind) {
  return kind == vtPWideChar || kind == vtWideString || kind == vtUnicodeString;
}
bool IsStringKind(uint8_t kind) { return IsByteStringKind(kind) || IsWideStringKind(kind); }
bool IsImmediateKind(uint8_t kind) {
  return kind == vtInteger || kind == vtBoolean || kind == vtChar || kind == vtWideChar;
}
// Pointer, object, class, variant, interface and unknown kinds: nothing here
// reads through their slot, so it may hold a bare number or a reference.
bool IsOpaqueKind(uint8_t kind) { return !IsImmediateKind(kind) && !IsDataKind(kind) && !IsStringKind(kind); }

// Counts UTF-16 units, so a surrogate pair counts as two. The pointer must be non-null and the
// text zero-terminated.
int32_t WideLength(const char16_t* p) {
  int32_t n = 0;
  while (p[n]) ++n;
  return n;
}

// The characters of a string argument and their count (bytes or units).
const void* StringChars(const TVarRec& rec, int32_t& length) {
  // Only the two zero-terminated kinds are measured; the counted kinds rely on VLength. A null
  // pointer gives length 0 and a null result.
  switch (rec.VType) {
    case vtPChar:
      length = rec.VPChar ? static_cast<int32_t>(std::strlen(rec.VPChar)) : 0;
      return rec.VPChar;
    case vtPWideChar:
      length = rec.VPWideChar ? WideLength(rec.VPWideChar) : 0;
      return rec.VPWideChar;
    default:
      length = rec.VAnsiString ? rec.VLength : 0;
      return rec.VPointer;
  }
}

[[noreturn]] void Invalid() { throw EZQDataException(kInvalidFormat); }

int32_t ReadInt32(TStream& stream) {
  int32_t v;
  if (stream.Read(&v, 4) != 4) Invalid();
  return v;
}

// Load checks its counts against this before it allocates, so a corrupt count cannot ask for more
// storage than the stream could fill.
int64_t BytesLeft(TStream& stream) { return int64_t{stream.Size()} - stream.Position(); }

// The record one stream entry stands for. The entry itself is kept and saved
// back as it came, so a record left nil loses nothing.
TVarRec ReadEntry(const std::array<uint8_t, 8>& entry, const std::vector<uint8_t>& data,
                  const std::vector<std::string>& strings) {
  uint16_t storage;
  uint32_t value;
  // An entry holds the kind in byte 0, the storage class in bytes 2 and 3 and the value in bytes 4
  // to 7. Byte 1 is not looked at.
  std::memcpy(&storage, entry.data() + 2, 2);
  std::memcpy(&value, entry.data() + 4, 4);
  const uint8_t kind = entry[0];
  TVarRec r;
  r.VType = kind;
  switch (storage) {
    case kClassImmediate:
      // The bare number, never a usable reference. A kind that is read
      // through its slot stays nil: the number would be read as an address.
      if (!IsDataKind(kind) && !IsStringKind(kind)) r.VSlot = value;
      break;
    case kClassData: {
      // This check must come first, because the length byte of a short string is read from
      // data[value] just below.
      if (value >= data.size()) Invalid();
      // The whole value must lie in Data, not only its first byte.
      const uint64_t end = IsEightByteKind(kind) ? uint64_t{value} + 8
                           : kind == vtString    ? uint64_t{value} + 1 + data[value]
                                                 : value;
      // With 12 bytes in Data, an eight-byte value at offset 4 ends at 12 and passes, while one at
      // offset 5 ends at 13 and is refused. A short string at offset 4 may have a length byte of
      // at most 7. The sum is 64 bits wide, so a large offset cannot wrap around.
      if (end > data.size()) Invalid();
      // A string kind has no length in Data and an immediate kind would hold
      // an address's bits: both stay nil.
      if (IsDataKind(kind) || IsOpaqueKind(kind)) r.VPointer = &data[value];
      break;
    }
    case kClassString: {
      if (value >= strings.size()) Invalid();
      const std::string& s = strings[value];
      // An empty string becomes a null pointer, the same form the constructor gives it.
      const void* chars = s.empty() ? nullptr : s.data();
      if (IsStringKind(kind)) {
        // The stored strings carry no terminator of their own: every string
        // comes back counted, by the bytes stored (whole UTF-16 units).
        const bool wide = IsWideStringKind(kind);
        r.VType = wide ? vtWideString : vtAnsiString;
        r.VPointer = chars;
        // An odd last byte of a wide string is left out of the count: 5 stored bytes give 2 units.
        r.VLength = chars ? static_cast<int32_t>(wide ? s.size() / 2 : s.size()) : 0;
      } else if (IsOpaqueKind(kind)) {
        r.VPointer = chars;
      }
      break;
    }
    default:
      // An unknown storage class is not an error; the record keeps its kind with a zero slot.
      break;  // nil
  }
  return r;
}

}  // namespace

TVarRec TVarRec::Integer(int32_t v) {
  TVarRec r;
  r.VType = vtInteger;
  r.VInteger = v;
  return r;
}
TVarRec TVarRec::Boolean(bool v) {
  TVarRec r;
  r.VType = vtBoolean;
  r.VBoolean = v;
  return r;
}
TVarRec TVarRec::Char(char v) {
  TVarRec r;
  r.VType = vtChar;
  r.VChar = v;
  return r;
}
TVarRec TVarRec::WideChar(char16_t v) {
  TVarRec r;
  r.VType = vtWideChar;
  r.VWideChar = v;
  return r;
}
TVarRec TVarRec::Extended(const double& v) {
  TVarRec r;
  r.VType = vtExtended;
  // Only the address is stored, so a temporary passed here is gone once the full expression ends.
  r.VExtended = &v;
  return r;
}
TVarRec TVarRec::ShortString(const uint8_t* v) {
  TVarRec r;
  r.VType = vtString;
  r.VString = v;
  return r;
}
TVarRec TVarRec::Pointer(const void* v, uint8_t kind) {
  TVarRec r;
  r.VType = kind;
  r.VPointer = v;
  return r;
}
TVarRec TVarRec::PChar(const char* v) {
  TVarRec r;
  r.VType = vtPChar;
  r.VPChar = v;
  return r;
}
TVarRec TVarRec::PWideChar(const char16_t* v) {
  TVarRec r;
  r.VType = vtPWideChar;
  r.VPWideChar = v;
  return r;
}
TVarRec TVarRec::Currency(const int64_t& v) {
  TVarRec r;
  r.VType = vtCurrency;
  r.VCurrency = &v;
  return r;
}
TVarRec TVarRec::Int64(const int64_t& v) {
  TVarRec r;
  r.VType = vtInt64;
  r.VInt64 = &v;
  return r;
}

TVarRec TVarRec::AnsiString(const std::string& v) {
  TVarRec r;
  r.VType = vtAnsiString;
  // Empty text is stored as null with length 0, which readers of the record treat as no
  // characters.
  r.VAnsiString = v.empty() ? nullptr : v.data();
  r.VLength = static_cast<int32_t>(v.size());
  return r;
}

TVarRec TVarRec::WideString(const std::u16string& v) {
  TVarRec r;
  r.VType = vtWideString;
  r.VWideString = v.empty() ? nullptr : v.data();
  r.VLength = static_cast<int32_t>(v.size());
  return r;
}

TVarRec TVarRec::UnicodeString(const std::u16string& v) {
  TVarRec r = WideString(v);
  // The wide kinds share the slot and the unit count, so only the kind code differs.
  r.VType = vtUnicodeString;
  return r;
}

std::string TVarRec::AsString() const {
  if (VType == vtString)
    return VString ? std::string(reinterpret_cast<const char*>(VString) + 1, VString[0]) : "";
  if (IsByteStringKind(VType)) {
    int32_t n;
    const void* p = StringChars(*this, n);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : "";
  }
  // AsText handles the wide kinds itself and sends the rest back here, so the two functions cannot
  // call each other endlessly.
  if (IsWideStringKind(VType)) return Utf16ToUtf8(AsText());
  return {};
}

std::u16string TVarRec::AsText() const {
  if (IsWideStringKind(VType)) {
    int32_t n;
    const void* p = StringChars(*this, n);
    if (!p) return {};
    std::u16string text(static_cast<size_t>(n), u'\0');
    std::memcpy(text.data(), p, static_cast<size_t>(n) * 2);  // may be unaligned storage
    return text;
  }
  return Utf8ToUtf16(AsString());
}

TVarRecDynArrayVariantType::TVarRecDynArrayVariantType(std::span<const TVarRec> args) {
  // The first pass only measures, so that Data and Strings get their final size before any item
  // points into them. A short string takes a fixed 256 bytes, its length byte plus the longest
  // text: an Int64 followed by a short string needs 264 bytes, with the string at offset 8.
  size_t dataBytes = 0, strings = 0;
  for (const TVarRec& a : args) {
    if (a.VType == vtExtended || a.VType == vtCurrency || a.VType == vtInt64)
      dataBytes += 8;
    else if (a.VType == vtString)
      dataBytes += 256;
    else if (IsStringKind(a.VType) && a.VPointer)
      ++strings;  // an upper bound: empty ones take none
  }
  Items.resize(args.size());
  Data.assign(dataBytes, 0);
  Strings.reserve(strings);  // never reallocated: Items point into the elements
  size_t dataAt = 0;
  for (size_t i = 0; i < args.size(); ++i) {
    const TVarRec& a = args[i];
    TVarRec& r = Items[i];
    // Immediate kinds, and opaque ones other than variant and interface, keep this plain copy;
    // such a pointer still refers to the caller's object. The cases below replace what must be
    // owned or dropped.
    r = a;
    switch (a.VType) {
      case vtExtended:
      case vtCurrency:
      case vtInt64:
        std::memcpy(&Data[dataAt], a.VPointer, 8);
        r.VPointer = &Data[dataAt];
        dataAt += 8;
        break;
      case vtString:
        // A null short string leaves its zero-filled block as it is, which reads as length 0.
        if (a.VString) std::memcpy(&Data[dataAt], a.VString, size_t{a.VString[0]} + 1);
        r.VString = &Data[dataAt];
        dataAt += 256;
        break;
      case vtVariant:
      case vtInterface:
        r.VSlot = 0;  // the caller's variant or interface is not kept
        break;
      default:
        if (IsStringKind(a.VType)) {
          const bool wide = IsWideStringKind(a.VType);
          int32_t n;
          const void* p = StringChars(a, n);
          r.VType = wide ? vtWideString : vtAnsiString;
          // Drops the caller's pointer copied above, so null or empty text ends as a null record
          // and takes no element of Strings.
          r.VSlot = 0;
          r.VLength = 0;
          if (p && n > 0) {
            // Strings counts bytes while VLength counts units: three UTF-16 units are stored as 6
            // bytes with VLength 3.
            Strings.emplace_back(static_cast<const char*>(p), static_cast<size_t>(n) * (wide ? 2 : 1));
            r.VPointer = Strings.back().data();
            r.VLength = n;
          }
        }
        break;
    }
  }
}

int32_t TVarRecDynArrayVariantType::GetSize() const {
  // The 12 bytes are the three counts. One integer and the byte string "abc" give 12 + 2 * 8 + 4 +
  // 3 = 35.
  int64_t size = 12 + static_cast<int64_t>(Data.size()) + 8 * static_cast<int64_t>(Items.size());
  for (const std::string& s : Strings) size += 4 + static_cast<int64_t>(s.size());
  return static_cast<int32_t>(size);
}

void TVarRecDynArrayVariantType::SaveToStream(TStream& stream) const {
  auto writeInt = [&stream](int32_t v) { stream.WriteBuffer(&v, 4); };
  writeInt(static_cast<int32_t>(Data.size()));
  stream.WriteBuffer(Data.data(), static_cast<int32_t>(Data.size()));
  writeInt(static_cast<int32_t>(Strings.size()));
  for (const std::string& s : Strings) {
    writeInt(static_cast<int32_t>(s.size()));
    stream.WriteBuffer(s.data(), static_cast<int32_t>(s.size()));
  }
  writeInt(static_cast<int32_t>(Items.size()));
  // Holds for a loaded value, and also for one with no items, where nothing follows the count.
  if (Entries.size() == Items.size()) {
    for (const auto& entry : Entries) stream.WriteBuffer(entry.data(), 8);
    return;
  }
  const uint8_t* dataBegin = Data.data();
  for (const TVarRec& r : Items) {
    uint8_t entry[8] = {r.VType, 0, 0, 0, 0, 0, 0, 0};
    // Null strings and data, variants and interfaces keep these defaults and are written as the
    // number 0, which loads as nil again.
    uint16_t storage = kClassImmediate;
    uint32_t value = 0;
    if (IsDataKind(r.VType) && r.VPointer) {
      storage = kClassData;
      value = static_cast<uint32_t>(static_cast<const uint8_t*>(r.VPointer) - dataBegin);
    } else if (IsStringKind(r.VType) && r.VPointer) {
      storage = kClassString;
      // The match is by address, not by content, so two arguments with equal text keep their own
      // indexes.
      for (size_t i = 0; i < Strings.size(); ++i)
        if (Strings[i].data() == r.VPointer) value = static_cast<uint32_t>(i);
    } else if (!IsStringKind(r.VType) && r.VType != vtVariant && r.VType != vtInterface &&
               !IsDataKind(r.VType)) {
      // An entry has room for the low 32 bits of the slot.
      value = static_cast<uint32_t>(r.VSlot);
    }
    std::memcpy(entry + 2, &storage, 2);
    std::memcpy(entry + 4, &value, 4);
    stream.WriteBuffer(entry, 8);
  }
}

void TVarRecDynArrayVariantType::LoadFromStream(TStream& stream) {
  // The old content goes first, so a failed load leaves the value empty rather than as it was.
  Clear();
  try {
    const int32_t dataBytes = ReadInt32(stream);
    if (dataBytes < 0 || dataBytes > BytesLeft(stream)) Invalid();
    Data.resize(static_cast<size_t>(dataBytes));
    if (stream.Read(Data.data(), dataBytes) != dataBytes) Invalid();

    const int32_t stringCount = ReadInt32(stream);
    // Each string needs at least its 4-byte length, so 100 bytes left allow at most 25 strings.
    // The product is taken in 64 bits to keep a large count from overflowing.
    if (stringCount < 0 || int64_t{stringCount} * 4 > BytesLeft(stream)) Invalid();
    // All elements exist before any is filled, and none moves later, so the pointers that items
    // take below stay valid.
    Strings.resize(static_cast<size_t>(stringCount));
    for (std::string& s : Strings) {
      const int32_t length = ReadInt32(stream);
      if (length < 0 || length > BytesLeft(stream)) Invalid();
      s.resize(static_cast<size_t>(length));
      if (stream.Read(s.data(), length) != length) Invalid();
    }

    const int32_t itemCount = ReadInt32(stream);
    if (itemCount < 0 || int64_t{itemCount} * 8 > BytesLeft(stream)) Invalid();
    Items.resize(static_cast<size_t>(itemCount));
    Entries.resize(static_cast<size_t>(itemCount));
    for (size_t i = 0; i < Items.size(); ++i) {
      if (stream.Read(Entries[i].data(), 8) != 8) Invalid();
      // Entries come last in the stream, so Data and Strings are complete when offsets and indexes
      // are checked against them.
      Items[i] = ReadEntry(Entries[i], Data, Strings);
    }
  } catch (...) {
    Clear();
    throw;
  }
}

// Items must be emptied together with Data and Strings, as their pointers would otherwise dangle.
void TVarRecDynArrayVariantType::Clear() {
  Items.clear();
  Data.clear();
  Strings.clear();
  PortableStrings.clear();
  Entries.clear();
}

}  // namespace duzudora
