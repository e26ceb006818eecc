#include "duzudora/core/zq_var_array.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duzudora/core/zq_heap.h"
#include "tests/support/byte_builders.h"

namespace duzudora {
namespace {

using duztest::Bytes;
using duztest::Cat;
using duztest::I32;

Bytes Save(const TVarRecDynArrayVariantType& value) {
  TZQHeapMemoryStream stream(GetDefaultHeap(), 0);
  value.SaveToStream(stream);
  const auto* p = static_cast<const uint8_t*>(stream.HeapMem().FPtr);
  return Bytes(p, p + stream.Size());
}

void Load(TVarRecDynArrayVariantType& value, const Bytes& bytes) {
  TZQHeapMemoryStream stream(GetDefaultHeap(), 0);
  stream.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  stream.SetPosition(0);
  value.LoadFromStream(stream);
}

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
  const Bytes dbl = [&] {
    Bytes b(8);
    std::memcpy(b.data(), &half, 8);
    return b;
  }();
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
    EXPECT_EQ(Save(value), g.stream) << g.name;
    EXPECT_EQ(value.GetSize(), static_cast<int32_t>(g.stream.size())) << g.name;
    TVarRecDynArrayVariantType loaded;
    Load(loaded, g.stream);
    EXPECT_EQ(Save(loaded), g.stream) << g.name;
    ASSERT_EQ(loaded.Items.size(), g.args.size()) << g.name;
  }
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
  TVarRecDynArrayVariantType value = [] {
    std::string s = "text";
    int64_t big = -5;
    const uint8_t shortString[] = {3, 'x', 'y', 'z'};
    const TVarRec args[] = {TVarRec::AnsiString(s), TVarRec::Int64(big), TVarRec::ShortString(shortString),
                            TVarRec::PChar("pc"), TVarRec::Pointer(&s, vtInterface)};
    return TVarRecDynArrayVariantType(args);  // the arguments die here
  }();
  EXPECT_EQ(value.Items[0].AsString(), "text");
  EXPECT_EQ(*value.Items[1].VInt64, -5);
  EXPECT_EQ(value.Items[2].AsString(), "xyz");
  EXPECT_EQ(value.Items[3].VType, vtAnsiString);
  EXPECT_EQ(value.Items[3].AsString(), "pc");
  EXPECT_EQ(value.Items[4].VInterface, nullptr) << "interfaces are not kept";
  EXPECT_EQ(value.Data.size(), 8u + 256u);
}

TEST(VarArray, AnEmptyStringTakesNoEntryAndReadsBackEmpty) {
  const std::string empty;
  const std::u16string emptyWide;
  const TVarRec args[] = {TVarRec::AnsiString(empty), TVarRec::WideString(emptyWide)};
  TVarRecDynArrayVariantType value(args);
  const Bytes expected = Cat({I32(0), I32(0), I32(2), Entry(vtAnsiString, 0, 0), Entry(vtWideString, 0, 0)});
  EXPECT_EQ(Save(value), expected);
  TVarRecDynArrayVariantType loaded;
  Load(loaded, expected);
  EXPECT_EQ(loaded.Items[0].VType, vtAnsiString);
  EXPECT_EQ(loaded.Items[0].AsString(), "");
  EXPECT_EQ(loaded.Items[1].VType, vtWideString);
  EXPECT_EQ(loaded.Items[1].AsText(), u"");
}

TEST(VarArray, AddressesFromAStreamNeverBecomeReferences) {
  TVarRecDynArrayVariantType loaded;
  Load(loaded, Cat({I32(0), I32(0), I32(3), Entry(vtPointer, 0, 0x1234), Entry(vtObject, 0, 8),
                    Entry(vtClass, 0, 16)}));
  for (const TVarRec& r : loaded.Items) EXPECT_EQ(r.VPointer, nullptr) << int(r.VType);
}

TEST(VarArray, MalformedEntriesAreRefused) {
  const Bytes data8 = Bytes(8, 0);
  const Bytes shortData = {5, 'a', 'b'};  // a short string claiming 5 characters
  struct Case {
    const char* name;
    Bytes stream;
  };
  const std::vector<Case> cases = {
      {"class-1 offset equal to B", Cat({I32(8), data8, I32(0), I32(1), Entry(vtExtended, 1, 8)})},
      {"class-2 index equal to S", Cat({I32(0), I32(1), I32(1), {'a'}, I32(1), Entry(vtAnsiString, 2, 1)})},
      {"8-byte value past the end", Cat({I32(8), data8, I32(0), I32(1), Entry(vtInt64, 1, 4)})},
      {"short string past the end", Cat({I32(3), shortData, I32(0), I32(1), Entry(vtString, 1, 0)})},
      {"immediate kind with an offset", Cat({I32(8), data8, I32(0), I32(1), Entry(vtInteger, 1, 0)})},
      {"short string by string index", Cat({I32(0), I32(1), I32(1), {'a'}, I32(1), Entry(vtString, 2, 0)})},
      {"double as an immediate", Cat({I32(0), I32(0), I32(1), Entry(vtExtended, 0, 1)})},
      {"string as a nonzero immediate", Cat({I32(0), I32(0), I32(1), Entry(vtAnsiString, 0, 1)})},
      {"interface as a nonzero immediate", Cat({I32(0), I32(0), I32(1), Entry(vtInterface, 0, 1)})},
      {"wide string of odd length",
       Cat({I32(0), I32(1), I32(3), {'a', 0, 'b'}, I32(1), Entry(vtWideString, 2, 0)})},
      {"unknown kind", Cat({I32(0), I32(0), I32(1), Entry(18, 0, 0)})},
      {"unknown storage class", Cat({I32(0), I32(0), I32(1), Entry(vtInteger, 3, 0)})},
      {"negative B", Cat({I32(-1), I32(0), I32(0)})},
      {"negative S", Cat({I32(0), I32(-1), I32(0)})},
      {"negative string length", Cat({I32(0), I32(1), I32(-2), I32(0)})},
      {"negative E", Cat({I32(0), I32(0), I32(-1)})},
      {"B past the end", Cat({I32(100), data8})},
      {"E past the end", Cat({I32(0), I32(0), I32(2), Entry(vtInteger, 0, 0)})},
      {"truncated", Bytes(11, 0)},
  };
  for (const Case& c : cases) {
    TVarRecDynArrayVariantType value;
    try {
      Load(value, c.stream);
      ADD_FAILURE() << c.name << " loaded";
    } catch (const EZQDataException& e) {
      EXPECT_STREQ(e.what(), "TVarRecDynArrayVariantType.LoadFromStream: Invalid stream format") << c.name;
    }
    EXPECT_TRUE(value.Items.empty() && value.Data.empty() && value.Strings.empty()) << c.name;
  }
}

}  // namespace
}  // namespace duzudora
