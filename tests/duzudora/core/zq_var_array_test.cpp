/*
 * Pins down the byte form of a variant array and what its records refer to after building or
 * loading. A stream is a byte count with the Data block, a string count with length-prefixed
 * strings, and an entry count with 8-byte entries that hold a number, an offset into Data or a
 * string index. The tests build such streams by hand, pass them through Load and Save, and compare
 * both the records and the bytes. Foreign entries must survive that round trip unchanged, while
 * entries pointing outside Data or the string list must be refused and leave the value empty.
 */
#include "duzudora/core/zq_var_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_heap.h"
#include "tests/support/byte_builders.h"

namespace duzudora {
namespace {

using duztest::Bytes;
using duztest::Cat;
using duztest::I32;

// The bytes are copied out before the stream goes out of scope, so the result does not depend on
// the stream's memory.
Bytes Save(const TVarRecDynArrayVariantType& value) {
  TZQHeapMemoryStream stream(GetDefaultHeap(), 0);
  value.SaveToStream(stream);
  const auto* p = static_cast<const uint8_t*>(stream.HeapMem().FPtr);
  return Bytes(p, p + stream.Size());
}

void Load(TVarRecDynArrayVariantType& value, const Bytes& bytes) {
  TZQHeapMemoryStream stream(GetDefaultHeap(), 0);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  // Writing leaves the position at the end, so without this step the load would start past the
  // bytes just written.
  stream.SetPosition(0);
  value.LoadFromStream(stream);
}

// Builds one entry of 8 bytes: the kind, a zero byte, the storage class with its low byte first,
// then the 32-bit value. The value is a number for class 0, an offset into Data for class 1 and a
// string index for class 2.
Bytes Entry(uint8_t kind, uint16_t storage, uint32_t value) {
  Bytes b = {kind, 0, static_cast<uint8_t>(storage), static_cast<uint8_t>(storage >> 8)};
  Bytes v = I32(static_cast<int32_t>(value));
  b.insert(b.end(), v.begin(), v.end());
  return b;
}

TEST(VarArray, GoldenStreamForms) {
  const std::string ab = "ab";
  const std::u16string wide = u"ab";
  const double half = 1.5;
  struct Golden {
    const char* name;
    std::vector<TVarRec> args;
    Bytes stream;
  };
  // The expected bytes are taken from the double's own memory, so they follow the byte order of
  // the machine running the test.
  const Bytes dbl = [&] {
    Bytes b(8);
    std::memcpy(b.data(), &half, 8);
    return b;
  }();
  // The empty array is 12 zero bytes, its three counts. String lengths count bytes, not
  // characters: u"ab" is stored with length 4. In the second case the string list holds 1 string
  // while the entry count is 2, because the integer keeps its 5 inside its own entry.
  const std::vector<Golden> goldens = {
      {"empty", {}, Bytes(12, 0)},
      {"integer and byte string",
       {TVarRec::Integer(5), TVarRec::AnsiString(ab)},
       Cat({I32(0), I32(1), I32(2), {'a', 'b'}, I32(2), Entry(vtInteger, 0, 5), Entry(vtAnsiString, 2, 0)})},
      {"UTF-16 string",
       {TVarRec::UnicodeString(wide)},
       Cat({I32(0), I32(1), I32(4), {'a', 0, 'b', 0}, I32(1), Entry(vtWideString, 2, 0)})},
      {"double and integer",
       {TVarRec::Extended(half), TVarRec::Integer(7)},
       Cat({I32(8), dbl, I32(0), I32(2), Entry(vtExtended, 1, 0), Entry(vtInteger, 0, 7)})},
  };
  for (const Golden& g : goldens) {
    TVarRecDynArrayVariantType value(g.args);
    // The same bytes are expected twice, once from a value built out of arguments and once from a
    // value loaded from them, so writer and reader cannot drift apart together unnoticed.
    EXPECT_EQ(Save(value), g.stream) << g.name;
    EXPECT_EQ(value.GetSize(), static_cast<int32_t>(g.stream.size())) << g.name;
    TVarRecDynArrayVariantType loaded;
    Load(loaded, g.stream);
    EXPECT_EQ(Save(loaded), g.stream) << g.name;
    ASSERT_EQ(loaded.Items.size(), g.args.size()) << g.name;
  }
  // One value takes three loads in a row, so each load has to replace what the one before left
  // behind.
  TVarRecDynArrayVariantType loaded;
  Load(loaded, goldens[3].stream);
  EXPECT_EQ(*loaded.Items[0].VExtended, 1.5);
  EXPECT_EQ(loaded.Items[1].VInteger, 7);
  Load(loaded, goldens[1].stream);
  EXPECT_EQ(loaded.Items[1].AsString(), "ab");
  Load(loaded, goldens[2].stream);
  EXPECT_EQ(loaded.Items[0].AsText(), u"ab");
}

TEST(VarArray, BuildingCopiesEveryReferencedValue) {
  // The value is built inside a lambda so that its sources are gone before the checks. A record
  // still pointing at s, big or shortString would then dangle.
  TVarRecDynArrayVariantType value = [] {
    std::string s = "text";
    int64_t big = -5;
    // A short string starts with its length byte, here 3, and has no terminating zero.
    const uint8_t shortString[] = {3, 'x', 'y', 'z'};
    const TVarRec args[] = {TVarRec::AnsiString(s), TVarRec::Int64(big), TVarRec::ShortString(shortString),
                            TVarRec::PChar("pc"), TVarRec::Pointer(&s, vtInterface)};
    return TVarRecDynArrayVariantType(args);  // the arguments die here
  }();
  EXPECT_EQ(value.Items[0].AsString(), "text");
  EXPECT_EQ(*value.Items[1].VInt64, -5);
  EXPECT_EQ(value.Items[2].AsString(), "xyz");
  // The PChar record comes back as vtAnsiString: its text is copied and the kind changes with it.
  EXPECT_EQ(value.Items[3].VType, vtAnsiString);
  EXPECT_EQ(value.Items[3].AsString(), "pc");
  EXPECT_EQ(value.Items[4].VInterface, nullptr) << "interfaces are not kept";
  // The Int64 takes 8 bytes and the short string a full 256, though it uses 4 of them. The two
  // byte strings add nothing to Data.
  EXPECT_EQ(value.Data.size(), 8u + 256u);
}

TEST(VarArray, AnEmptyStringTakesNoEntryAndReadsBackEmpty) {
  const std::string empty;
  const std::u16string emptyWide;
  const TVarRec args[] = {TVarRec::AnsiString(empty), TVarRec::WideString(emptyWide)};
  TVarRecDynArrayVariantType value(args);
  // No data, no strings, two entries. Each entry has class 0 and value 0, and its kind alone tells
  // a byte string from a wide one when it is read back.
  const Bytes expected = Cat({I32(0), I32(0), I32(2), Entry(vtAnsiString, 0, 0), Entry(vtWideString, 0, 0)});
  EXPECT_EQ(Save(value), expected);
  TVarRecDynArrayVariantType loaded;
  Load(loaded, expected);
  EXPECT_EQ(loaded.Items[0].VType, vtAnsiString);
  EXPECT_EQ(loaded.Items[0].AsString(), "");
  EXPECT_EQ(loaded.Items[1].VType, vtWideString);
  EXPECT_EQ(loaded.Items[1].AsText(), u"");
}

// Data: the double 1.5 at 0, the short string "hi" ending Data at 13.
// Strings: "ab", the empty one, "ab" in UTF-16 and three UTF-16 bytes.
const Bytes kFixture = [] {
  const double half = 1.5;
  Bytes data(8);
  std::memcpy(data.data(), &half, 8);
  // Fills Data up to 16 bytes: zeros at 8 to 12, the length byte 2 at 13, then 'h' at 14 and 'i'
  // at 15. The zero at 12 also serves as an empty short string.
  data.insert(data.end(), {0, 0, 0, 0, 0, 2, 'h', 'i'});
  // The four strings have indexes 0 to 3 and byte lengths 2, 0, 4 and 3. The last one is odd on
  // purpose, one and a half UTF-16 units.
  const Bytes strings = Cat({I32(2), {'a', 'b'}, I32(0), I32(4), {'a', 0, 'b', 0}, I32(3), {'a', 0, 'b'}});
  return Cat({I32(16), data, I32(4), strings});
}();

// Appends an entry count of 1 and the entry, which makes the fixture a complete stream.
Bytes WithEntry(const Bytes& entry) { return Cat({kFixture, I32(1), entry}); }

// What a record read from the fixture holds: nothing, the stored number,
// a reference into Data or one to a stored string.
enum Holds { kNil, kNumber, kData, kString };

// The meaning of at follows holds: the number itself, an offset into Data or an index into
// Strings. For kNil it is ignored.
void ExpectHolds(const TVarRecDynArrayVariantType& value, Holds holds, uint32_t at, const std::string& name) {
  const TVarRec& r = value.Items.at(0);
  switch (holds) {
    case kNil:
      EXPECT_EQ(r.VSlot, 0u) << name;
      EXPECT_EQ(r.VLength, 0) << name;
      break;
    case kNumber:
      // The whole 64-bit slot is compared, so a stored 0x80000102 must be widened with zeros and
      // not with its sign.
      EXPECT_EQ(r.VSlot, uint64_t{at}) << name;
      break;
    case kData:
      EXPECT_EQ(r.VPointer, value.Data.data() + at) << name;
      break;
    case kString: {
      const std::string& s = value.Strings.at(at);
      EXPECT_EQ(r.VPointer, s.data()) << name;
      // VLength counts units of the record's kind: 4 bytes of UTF-16 give 2, and 3 bytes give 1. A
      // record that is neither string kind, such as vtPointer, refers to the string but has length
      // 0.
      const size_t units = r.VType == vtWideString ? s.size() / 2 : r.VType == vtAnsiString ? s.size() : 0;
      EXPECT_EQ(r.VLength, static_cast<int32_t>(units)) << name;
      break;
    }
  }
}

// Every kind under every storage class: the kind code stays as stored (but
// for strings by index), class 0 gives the bare number, class 1 a reference
// into Data, class 2 one to the string, any other class nil. Kinds read
// through their slot stay nil where the class cannot give them a reference
// they can use; nothing a stream holds becomes a reference elsewhere. Each
// entry saves back as it came.
TEST(VarArray, EveryEntryReadsAsItsKindAndClassSay) {
  // The top bit shows up a sign extension, and the low byte 2 with a set bit above it shows how
  // much of the number a Boolean reads.
  constexpr uint32_t kNumberStored = 0x80000102;
  // One kind with the values to store for classes 1 and 2. byClass is indexed by storage class 0
  // to 3, and kindByIndex is the kind expected after a load by string index.
  struct Row {
    uint8_t kind;
    uint32_t offset;  // class 1
    uint32_t index;   // class 2
    Holds byClass[4];
    uint8_t kindByIndex;
  };
  // The offsets suit what each kind needs: 8 is the last place where 8 bytes fit into 16, and 13
  // is where the short string starts. Kinds that merely keep the address get 3, which is aligned
  // to nothing. Wide kinds use string 2, the UTF-16 one.
  const std::vector<Row> rows = {
      {vtInteger, 0, 0, {kNumber, kNil, kNil, kNil}, vtInteger},
      {vtBoolean, 0, 0, {kNumber, kNil, kNil, kNil}, vtBoolean},
      {vtChar, 0, 0, {kNumber, kNil, kNil, kNil}, vtChar},
      {vtExtended, 0, 0, {kNil, kData, kNil, kNil}, vtExtended},
      {vtString, 13, 0, {kNil, kData, kNil, kNil}, vtString},
      {vtPointer, 3, 0, {kNumber, kData, kString, kNil}, vtPointer},
      {vtPChar, 0, 0, {kNil, kNil, kString, kNil}, vtAnsiString},
      {vtObject, 3, 0, {kNumber, kData, kString, kNil}, vtObject},
      {vtClass, 3, 0, {kNumber, kData, kString, kNil}, vtClass},
      {vtWideChar, 0, 0, {kNumber, kNil, kNil, kNil}, vtWideChar},
      {vtPWideChar, 0, 2, {kNil, kNil, kString, kNil}, vtWideString},
      {vtAnsiString, 0, 0, {kNil, kNil, kString, kNil}, vtAnsiString},
      {vtCurrency, 8, 0, {kNil, kData, kNil, kNil}, vtCurrency},
      {vtVariant, 3, 0, {kNumber, kData, kString, kNil}, vtVariant},
      {vtInterface, 3, 0, {kNumber, kData, kString, kNil}, vtInterface},
      {vtWideString, 0, 2, {kNil, kNil, kString, kNil}, vtWideString},
      {vtInt64, 8, 0, {kNil, kData, kNil, kNil}, vtInt64},
      {vtUnicodeString, 0, 2, {kNil, kNil, kString, kNil}, vtWideString},
      {18, 3, 0, {kNumber, kData, kString, kNil}, 18},
  };
  for (const Row& row : rows) {
    for (uint16_t storage = 0; storage < 4; ++storage) {
      // Class 3 stores 7, which the record must not show, as it is expected to be nil; the
      // comparison of saved bytes proves that the 7 is still kept.
      const uint32_t stored = storage == 0   ? kNumberStored
                              : storage == 1 ? row.offset
                              : storage == 2 ? row.index
                                             : 7;
      const Bytes stream = WithEntry(Entry(row.kind, storage, stored));
      const std::string name = "kind " + std::to_string(row.kind) + " class " + std::to_string(storage);
      TVarRecDynArrayVariantType value;
      ASSERT_NO_THROW(Load(value, stream)) << name;
      const TVarRec& r = value.Items.at(0);
      EXPECT_EQ(r.VType, storage == 2 ? row.kindByIndex : row.kind) << name;
      const Holds holds = row.byClass[storage];
      ExpectHolds(value, holds, stored, name);
      EXPECT_EQ(Save(value), stream) << name;
      // What the reference gives.
      if (holds == kData && r.VType == vtExtended) {
        double d;
        // Copied byte by byte because VPointer is untyped and Data makes no promise here about
        // alignment for a double.
        std::memcpy(&d, r.VPointer, 8);
        EXPECT_EQ(d, 1.5) << name;
      }
      if (holds == kData && r.VType == vtString) {
        EXPECT_EQ(r.AsString(), "hi") << name;
      }
      if (holds == kString && r.VType == vtAnsiString) {
        EXPECT_EQ(r.AsString(), "ab") << name;
      }
      if (holds == kString && r.VType == vtWideString) {
        EXPECT_EQ(r.AsText(), u"ab") << name;
      }
      if (holds == kNil) {
        EXPECT_EQ(r.AsText(), u"") << name;
      }
    }
  }
  // A Boolean keeps the byte it was stored with, and saves all 32 bits back.
  TVarRecDynArrayVariantType value;
  Load(value, WithEntry(Entry(vtBoolean, 0, kNumberStored)));
  // 0x80000102 has the low byte 2, and that is what VBoolean gives, not a normalised 1.
  EXPECT_EQ(value.Items[0].VBoolean, 2);
  EXPECT_EQ(value.Items[0].VInteger, static_cast<int32_t>(kNumberStored));
}

TEST(VarArray, EntriesTheWriterNeverMakesLoadAndSaveAsTheyCame) {
  // Entry writes 0 as the second byte. With 0x5A there the number must still read as 9, and the
  // byte must come back on saving.
  Bytes secondByteSet = Entry(vtInteger, 0, 9);
  secondByteSet[1] = 0x5A;
  struct Case {
    const char* name;
    Bytes entry;
    uint8_t kind;
    Holds holds;
    uint32_t at;
  };
  // Two cases end exactly at the 16 bytes of Data: 8 + 8 for the Int64, and 13 + 1 + 2 for the
  // short string. The odd string reads as one unit but must still save all 3 bytes.
  const std::vector<Case> cases = {
      {"an empty string by index", Entry(vtAnsiString, 2, 1), vtAnsiString, kNil, 0},
      {"an empty UTF-16 string by index", Entry(vtUnicodeString, 2, 1), vtWideString, kNil, 0},
      {"UTF-16 of an odd byte count: whole units", Entry(vtWideString, 2, 3), vtWideString, kString, 3},
      {"an 8-byte value at the last offset it fits", Entry(vtInt64, 1, 8), vtInt64, kData, 8},
      {"a short string ending at the end of Data", Entry(vtString, 1, 13), vtString, kData, 13},
      {"a nil double", Entry(vtExtended, 0, 0), vtExtended, kNil, 0},
      {"the highest storage class", Entry(vtInteger, 0xFFFF, 9), vtInteger, kNil, 0},
      {"the second byte set", secondByteSet, vtInteger, kNumber, 9},
      {"the highest kind", Entry(255, 0, 7), 255, kNumber, 7},
  };
  for (const Case& c : cases) {
    const Bytes stream = WithEntry(c.entry);
    TVarRecDynArrayVariantType value;
    ASSERT_NO_THROW(Load(value, stream)) << c.name;
    EXPECT_EQ(value.Items.at(0).VType, c.kind) << c.name;
    ExpectHolds(value, c.holds, c.at, c.name);
    EXPECT_EQ(Save(value), stream) << c.name;
  }
  TVarRecDynArrayVariantType value;
  Load(value, WithEntry(Entry(vtWideString, 2, 3)));
  EXPECT_EQ(value.Items[0].AsText(), u"a");
  Load(value, WithEntry(Entry(vtString, 1, 12)));  // a length byte 0: empty
  EXPECT_EQ(value.Items[0].AsString(), "");
}

// A variant array with entries from elsewhere neither empties the container
// holding it nor changes when the container is saved again.
TEST(VarArray, AForeignEntryKeepsItsContainerWhole) {
  // Four entries a reader must keep: an object given as a number, a PChar by string index, an
  // unlisted kind 40 with class 7, and a Boolean with more than its low byte set.
  const Bytes array = Cat({kFixture, I32(4), Entry(vtObject, 0, 0x1234), Entry(vtPChar, 2, 0),
                           Entry(40, 7, 1), Entry(vtBoolean, 0, 0xFF00FF)});
  // A field here is a type letter, a name after its length byte, a byte count and the value: "n"
  // has 4 bytes holding 3, and "va" holds the array. A zero byte ends the container.
  const Bytes stream = Cat({{'I', 1, 'n'},
                            I32(4),
                            I32(3),
                            {'A', 2, 'v', 'a'},
                            I32(static_cast<int32_t>(array.size())),
                            array,
                            {0}});
  IZQDataPtr data = CreateZQData();
  data->LoadFromBytes(stream);
  ASSERT_EQ(data->GetCount(), 2);
  EXPECT_EQ(data->ReadInteger("n", 0), 3);
  const TVarRecDynArray items = data->ReadVarArray("va");
  ASSERT_EQ(items.size(), 4u);
  EXPECT_EQ(items[0].VPointer, reinterpret_cast<const void*>(0x1234));
  EXPECT_EQ(items[1].AsString(), "ab");
  EXPECT_TRUE(items[3].VBoolean);
  EXPECT_EQ(data->SaveToBytes(), stream);
  // Loads the same bytes through a stream as well, and both ways must save to identical bytes.
  TZQByteStream fieldByField(stream);
  IZQDataPtr again = CreateZQData();
  again->LoadFromStream(fieldByField);
  EXPECT_EQ(again->SaveToBytes(), stream);
}

TEST(VarArray, MalformedEntriesAreRefused) {
  struct Case {
    const char* name;
    Bytes stream;
  };
  // The fixture has B = 16 and S = 4, so offset 16 and index 4 are the first ones out of range,
  // whatever the kind. An Int64 at 9 would end at 17. The short string at 7 takes the last byte of
  // 1.5 as its length, 63, far beyond Data. The truncated stream is one byte short of the three
  // counts.
  const std::vector<Case> cases = {
      {"class-1 offset equal to B", WithEntry(Entry(vtExtended, 1, 16))},
      {"class-1 offset equal to B, immediate kind", WithEntry(Entry(vtInteger, 1, 16))},
      {"class-2 index equal to S", WithEntry(Entry(vtAnsiString, 2, 4))},
      {"class-2 index equal to S, pointer kind", WithEntry(Entry(vtPointer, 2, 4))},
      {"8-byte value past the end", WithEntry(Entry(vtInt64, 1, 9))},
      {"short string past the end", WithEntry(Entry(vtString, 1, 7))},  // length byte 0x3F
      {"negative B", Cat({I32(-1), I32(0), I32(0)})},
      {"negative S", Cat({I32(0), I32(-1), I32(0)})},
      {"negative string length", Cat({I32(0), I32(1), I32(-2), I32(0)})},
      {"negative E", Cat({I32(0), I32(0), I32(-1)})},
      {"B past the end", Cat({I32(100), Bytes(8, 0)})},
      {"E past the end", Cat({I32(0), I32(0), I32(2), Entry(vtInteger, 0, 0)})},
      {"truncated", Bytes(11, 0)},
  };
  for (const Case& c : cases) {
    TVarRecDynArrayVariantType value;
    // Caught by hand so that the message can be compared; an exception of another type leaves the
    // test and fails it.
    try {
      Load(value, c.stream);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EZQDataException& e) {
      EXPECT_STREQ(e.what(), "TVarRecDynArrayVariantType.LoadFromStream: Invalid stream format") << c.name;
    }
    // Some cases fail after Data and Strings have been read, so the load has to drop those parts
    // too and not leave a half-filled value.
    EXPECT_TRUE(value.Items.empty() && value.Data.empty() && value.Strings.empty() && value.Entries.empty())
        << c.name;
  }
}

}  // namespace
}  // namespace duzudora
