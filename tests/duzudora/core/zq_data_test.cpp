/*
 * Checks containers through their interface: look-up by name, typed reads and writes, copying,
 * sorting and size counting, then the pools that recycle them. Most container tests share a
 * fixture that supplies a fresh container and captures debug output, since a read of the wrong
 * type shows up in the log and not in the result alone. The pool tests follow a container or a
 * whole pool from being handed out to being returned and handed out again, using raw pointers and
 * idle counts to recognise it. Two tests change process-wide settings, the debug options and the
 * clock, and these are put back so that later tests are not affected.
 */
#include "duzudora/core/zq_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data_pool.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_heap.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

using enum TZQDataType;

enum class TShape : uint8_t { shCircle, shSquare, shTriangle };
// The names stand in the order of the enumerators, because ReadEnum answers with a position in
// this list: "shSquare" gives 1.
DUZ_ENUM_TYPE_INFO(TShape, "shCircle", "shSquare", "shTriangle");

// Neighbouring bytes differ throughout, so a field written in the wrong byte order would change
// the expected text.
constexpr TGUID kG1{0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}};
constexpr TGUID kG2{0xDEADBEEF, 0x0001, 0x0002, {0, 0, 0, 0, 0, 0, 0, 9}};
constexpr TGUID kG3{7, 7, 7, {7, 7, 7, 7, 7, 7, 7, 7}};

class ZQDataTest : public testing::Test {
 protected:
  // The option is global and one test switches it on. Resetting it here also works when that test
  // ends early at a failed assertion.
  void TearDown() override { DebugOptions.ZQData.ExceptOnTypeDifference = false; }
  std::string TakeLog() { return capture_.Take(); }
  // Declared before data_, so capturing starts before the container is created and ends after it
  // is destroyed.
  TDebugOutputCapture capture_;
  IZQDataPtr data_ = CreateZQData();
};

TEST_F(ZQDataTest, TheOnlyItemIsFoundIgnoringCase) {
  data_->WriteInteger("abc", 1);
  EXPECT_EQ(data_->IndexOf("ABC"), 0);
  EXPECT_EQ(data_->IndexOf("abcd"), -1);
}

TEST_F(ZQDataTest, ExactMatchesComeFirstThenCaseInsensitiveOnes) {
  data_->WriteInteger("abc", 1);
  data_->WriteInteger("x", 2);
  data_->AddInteger(3);
  EXPECT_EQ(data_->IndexOf("ABC"), 0) << "second pass";
  EXPECT_EQ(data_->IndexOf("X"), 1);
  // An unnamed item counts as having the empty name, so this finds the item from AddInteger at
  // index 2.
  EXPECT_EQ(data_->IndexOf(""), 2) << "the empty name finds the first unnamed item";
  EXPECT_EQ(data_->IndexOf("ab"), -1);
}

TEST_F(ZQDataTest, NamesLongerThan256BytesMatchOnlyExactly) {
  // 256 is the last length at which case is ignored. One byte more, and the upper-case spelling no
  // longer finds the item, while the exact one still does.
  for (size_t length : {256u, 257u}) {
    IZQDataPtr data = CreateZQData();
    const std::string name(length, 'n');
    data->WriteInteger(name, 1);
    // With a second item the look-up has to choose, unlike in the container with a single item
    // tested above.
    data->WriteInteger("other", 2);
    EXPECT_EQ(data->IndexOf(name), 0);
    EXPECT_EQ(data->IndexOf(std::string(length, 'N')), length <= 256 ? 0 : -1) << length;
  }
}

TEST_F(ZQDataTest, AGUIDNameIsItsUpperCaseText) {
  EXPECT_EQ(ZQDataGUIDName(kG1), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  IZQDataPtr sub = data_->WriteZQData(kG1);
  EXPECT_EQ(data_->GetName(0), "{01234567-89AB-CDEF-0123-456789ABCDEF}");
  // GUID names are stored in upper case but looked up like other names, so lower-case text finds
  // them as well.
  EXPECT_EQ(data_->IndexOf("{01234567-89ab-cdef-0123-456789abcdef}"), 0);
  EXPECT_EQ(data_->ReadZQData(kG1), sub);
  EXPECT_TRUE(data_->Exists(kG1));
  EXPECT_EQ(data_->Remove(kG1), 0);
  EXPECT_FALSE(data_->Exists(kG1));
}

TEST_F(ZQDataTest, AbsentNamesGiveTheDefaults) {
  EXPECT_EQ(data_->ReadInteger("x", 7), 7);
  EXPECT_EQ(data_->ReadString("x", "d"), "d");
  EXPECT_EQ(data_->ReadText("x", u"t"), u"t");
  EXPECT_TRUE(data_->ReadBoolean("x", true));
  EXPECT_EQ(data_->ReadGUID("x", kG2), kG2);
  EXPECT_EQ(data_->ReadGUID("x"), TGUID{});
  // Without a default of its own, ReadEnum gives -1, which is no valid position of a name.
  EXPECT_EQ(data_->ReadEnum("x", TypeInfo<TShape>()), -1);
  EXPECT_EQ(data_->GetCount(), 0) << "reads create nothing";
  // An absent name is an ordinary case and logs nothing, unlike an item of the wrong type in the
  // next test.
  EXPECT_TRUE(TakeLog().empty());
}

TEST_F(ZQDataTest, AMistypedItemReadsEmptyAndLogsTheCaller) {
  data_->WriteString("x", "12");
  data_->WriteInteger("i", 5);
  // The item exists, so the default 7 does not apply; a wrong type gives the empty value of the
  // type asked for.
  EXPECT_EQ(data_->ReadInteger("x", 7), 0);
  const std::string log = TakeLog();
  // TestBody is the method into which the test framework puts the body of a test, so finding it
  // shows that the log names the calling code.
  EXPECT_NE(log.find("TestBody"), std::string::npos) << log;
  EXPECT_NE(log.find(": Invalid data type (String, the expected type is Integer)"), std::string::npos) << log;
  EXPECT_EQ(data_->ReadInt64("i", 9), 0) << "no widening";
  EXPECT_EQ(data_->ReadGUID("i"), TGUID{});
  EXPECT_TRUE(data_->ReadZQData(0)->GetCount() == 0);
  EXPECT_EQ(data_->GetCount(), 2) << "the empty container of a mismatch is not stored";
  EXPECT_NE(TakeLog().find("Invalid data type (Integer, the expected type is Int64)"), std::string::npos);
}

TEST_F(ZQDataTest, AMistypedItemRaisesWhenTheDebugOptionsSaySo) {
  data_->WriteString("x", "12");
  DebugOptions.ZQData.ExceptOnTypeDifference = true;
  try {
    data_->ReadInteger("x", 7);
    FAIL() << "no exception";
  } catch (const EZQDataException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("TestBody"), std::string::npos) << text;
    EXPECT_NE(text.find(": Invalid data type (String, the expected type is Integer)"), std::string::npos)
        << text;
  }
}

TEST_F(ZQDataTest, StringsAndTextsConvertBothWays) {
  data_->WriteText("t", u"h\u00e9llo");
  data_->WriteString("s", "w\xc3\xb6rld");
  // The byte FF cannot occur in UTF-8. Reading it as text gives the replacement character instead
  // of an error, and nothing is logged.
  data_->WriteString("bad", "\xff");
  EXPECT_EQ(data_->ReadString("t", ""), "h\xc3\xa9llo");
  EXPECT_EQ(data_->ReadText("s", u""), u"w\u00f6rld");
  EXPECT_EQ(data_->ReadText("bad", u""), u"\ufffd");
  EXPECT_TRUE(TakeLog().empty());
  EXPECT_EQ(data_->IndexOfString("h\xc3\xa9llo"), 0) << "matches the text item";
  EXPECT_EQ(data_->IndexOfText(u"w\u00f6rld"), 1) << "matches the byte string";
  EXPECT_EQ(data_->IndexOfString("H\xc3\xa9llo"), -1) << "case-sensitive";
}

TEST_F(ZQDataTest, TrueIsStoredAs255AndAnyNonzeroByteReadsTrue) {
  data_->AddBoolean(true);
  EXPECT_EQ(data_->GetValue(0)->FRaw[0], 255);
  // Writes the stored byte directly, because AddBoolean would turn true into 255 again.
  data_->GetValue(0)->FRaw[0] = 5;
  EXPECT_TRUE(data_->ReadBoolean(0));
  data_->GetValue(0)->FRaw[0] = 0;
  EXPECT_FALSE(data_->ReadBoolean(0));
}

TEST_F(ZQDataTest, EnumerationsTravelAsTheirNames) {
  data_->WriteEnum("shape", TShape::shSquare);
  EXPECT_EQ(data_->ReadString("shape", ""), "shSquare");
  EXPECT_EQ(data_->ReadEnum("shape", TypeInfo<TShape>()), 1);
  data_->WriteString("lower", "shtriangle");
  EXPECT_EQ(data_->ReadEnum("lower", TypeInfo<TShape>()), 2) << "names compare ignoring case";
  data_->WriteString("bad", "hexagon");
  struct Case {
    const char* name;
    int32_t readEnum, readEnumDef;
  };
  // The two readers differ for "bad", an existing string that is no name of the enumeration:
  // ReadEnum gives -1 in spite of the default, ReadEnumDef gives the default 9. For a valid and
  // for an absent name they agree.
  for (Case c : {Case{"shape", 1, 1}, Case{"bad", -1, 9}, Case{"absent", 9, 9}}) {
    EXPECT_EQ(data_->ReadEnum(c.name, TypeInfo<TShape>(), 9), c.readEnum) << c.name;
    EXPECT_EQ(data_->ReadEnumDef(c.name, TypeInfo<TShape>(), 9), c.readEnumDef) << c.name;
  }
  EXPECT_EQ(data_->ReadEnumDef("bad", TShape::shTriangle), TShape::shTriangle);
  data_->AddEnum(TShape::shCircle);
  EXPECT_EQ(data_->ReadString(data_->GetCount() - 1), "shCircle");
}

TEST_F(ZQDataTest, ReadUTCTimeOrNowTakesTheClockOnlyForAnAbsentName) {
  // Swaps the process-wide clock for a fixed one and keeps the old source. The checks below do not
  // leave the test when they fail, so the line that restores it is still reached.
  const TUTCNowFunc saved = UTCNowSource.exchange([] { return TUTCTime(123456789); });
  EXPECT_EQ(data_->ReadUTCTimeOrNow("t"), 123456789);
  data_->WriteUTCTime("t", 42);
  EXPECT_EQ(data_->ReadUTCTimeOrNow("t"), 42);
  UTCNowSource.store(saved);
}

TEST_F(ZQDataTest, WritingAnExistingNameKeepsItsPlaceAndSpelling) {
  data_->WriteString("abc", "old");
  data_->WriteInteger("z", 0);
  // "ABC" matches the existing "abc" when case is ignored, so no third item appears. Type and
  // value change in place from string to integer, and the name stays as first written.
  data_->WriteInteger("ABC", 1);
  ASSERT_EQ(data_->GetCount(), 2);
  EXPECT_EQ(data_->GetName(0), "abc");
  EXPECT_EQ(data_->GetDataType(0), dtInteger);
  EXPECT_EQ(data_->ReadInteger(0), 1);
}

TEST_F(ZQDataTest, ContainersAndBlocksAreCreatedOnReadAndRemovedByNil) {
  // Reading an absent container or block stores a new one, so that the second read returns the
  // same object. Plain values behave differently: reading those adds no item.
  IZQDataPtr sub = data_->ReadZQData("sub");
  EXPECT_EQ(data_->GetDataTypeByName("sub"), dtZQData);
  EXPECT_EQ(data_->ReadZQData("sub"), sub);
  IZQMemPtr blk = data_->ReadZQMem("blk");
  EXPECT_EQ(data_->GetZQMem("blk"), blk);
  data_->WriteZQData("sub", nullptr);
  data_->WriteZQMem("blk", nullptr);
  EXPECT_EQ(data_->GetCount(), 0);
  EXPECT_THROW(data_->GetDataTypeByName("sub"), EZQDataException);
}

TEST_F(ZQDataTest, RenameRefusesATakenNameAndTheByNameFormReplacesIt) {
  data_->WriteInteger("a", 1);
  data_->WriteInteger("B", 2);
  try {
    // "b" counts as taken because of "B", since the check ignores case.
    data_->Rename(0, "b");
    FAIL();
  } catch (const EZQDataException& e) {
    EXPECT_STREQ(e.what(), "TZQData.Rename: An entry named b already exists");
  }
  // Renaming by name removes the item that holds the new name and keeps the renamed one, so a
  // single item with the value 1 is left.
  EXPECT_TRUE(data_->Rename("a", "B"));
  ASSERT_EQ(data_->GetCount(), 1);
  EXPECT_EQ(data_->GetName(0), "B");
  EXPECT_EQ(data_->ReadInteger(0), 1);
  // Both a name that stays the same and a name that does not exist give false, without an
  // exception.
  EXPECT_FALSE(data_->Rename("B", "B"));
  EXPECT_FALSE(data_->Rename("none", "x"));
}

TEST_F(ZQDataTest, IndexErrorsNameTheCaller) {
  try {
    data_->ReadInteger(3);
    FAIL();
  } catch (const EZQDataException& e) {
    const std::string text = e.what();
    EXPECT_NE(text.find("TestBody"), std::string::npos) << text;
    EXPECT_NE(text.find(": List index out of bounds (3)"), std::string::npos) << text;
  }
  EXPECT_THROW(data_->Delete(-1), EZQDataException);
}

TEST_F(ZQDataTest, TheItemLimitIs131072) {
  // Fills the container exactly to its limit in one call, so the next single item is the first one
  // too many.
  std::vector<int32_t> values(kZQDataMaxCount, 1);
  data_->AddIntegers(values);
  EXPECT_EQ(data_->GetCount(), 131072);
  try {
    data_->AddInteger(1);
    FAIL();
  } catch (const EZQDataException& e) {
    // The number in the text is the count that was asked for, 131072 + 1, not the count the
    // container has. The check below shows that the refused item left the container as it was.
    EXPECT_STREQ(e.what(), "TZQData.SetCount: List count out of bounds (131073)");
  }
  EXPECT_EQ(data_->GetCount(), 131072);
}

TEST_F(ZQDataTest, CloneCopiesContainersAndSharesBlocks) {
  IZQDataPtr sub = data_->WriteZQData("sub");
  sub->WriteInteger("n", 1);
  IZQMemPtr blk = data_->WriteZQMem("blk");
  IZQDataPtr copy = data_->Clone();
  EXPECT_NE(copy->ReadZQData("sub"), sub);
  EXPECT_EQ(copy->ReadZQData("sub")->ReadInteger("n", 0), 1);
  // The copy refers to the same block as the original, so a change of the block's content through
  // one would be seen through the other. The nested container above is a separate object with
  // equal content.
  EXPECT_EQ(copy->ReadZQMem("blk"), blk);
  EXPECT_EQ(copy->GetPool(), data_->GetPool());
  // An assignment that cleared the target before copying would empty the source too, since they
  // are the same object here.
  data_->Assign(data_);
  EXPECT_EQ(data_->GetCount(), 2) << "assigning a container to itself keeps it";
}

TEST_F(ZQDataTest, CompareGUIDListIgnoresOrderButNotCount) {
  data_->AddGUIDs(std::vector<TGUID>{kG1, kG2});
  EXPECT_TRUE(data_->CompareGUIDList(std::vector<TGUID>{kG2, kG1}));
  EXPECT_FALSE(data_->CompareGUIDList(std::vector<TGUID>{kG2}));
  EXPECT_FALSE(data_->CompareGUIDList(std::vector<TGUID>{kG1, kG2, kG3}));
  // The count is right and one GUID matches, so this fails on the other GUID alone, which neither
  // the shorter nor the longer list above can show.
  EXPECT_FALSE(data_->CompareGUIDList(std::vector<TGUID>{kG1, kG3}));
  EXPECT_EQ(data_->ReadGUIDs(), (std::vector<TGUID>{kG1, kG2}));
}

TEST_F(ZQDataTest, AppendDataFromReplacesNamedItemsAndCopiesContainers) {
  data_->WriteInteger("a", 1);
  data_->WriteInteger("keep", 2);
  IZQDataPtr source = CreateZQData();
  source->WriteString("a", "new");
  source->AddInteger(3);
  IZQDataPtr sub = source->WriteZQData("sub");
  sub->WriteInteger("n", 4);
  IZQDataPtr unnamed = source->AddZQData();
  data_->AppendDataFrom(source);
  // "a" keeps its place and takes the new value, while the items without a counterpart go to the
  // end in source order. Unnamed ones are always added and never matched with each other, which
  // gives the two empty names.
  EXPECT_EQ(data_->GetNames(), (std::vector<std::string>{"a", "keep", "", "sub", ""}));
  EXPECT_EQ(data_->ReadString("a", ""), "new");
  EXPECT_EQ(data_->ReadInteger(2), 3);
  EXPECT_NE(data_->ReadZQData("sub"), sub);
  EXPECT_EQ(data_->ReadZQData("sub")->ReadInteger("n", 0), 4);
  EXPECT_NE(data_->ReadZQData(4), unnamed);
}

TEST_F(ZQDataTest, ExtractDataCopiesTheNamedItemsUnderTheGivenNames) {
  data_->WriteInteger("One", 1);
  IZQDataPtr sub = data_->WriteZQData("sub");
  IZQDataPtr part = data_->ExtractData(std::vector<std::string>{"one", "missing", "sub"});
  // The name is found ignoring case, but the result carries the spelling asked for, "one" and not
  // "One". The missing name is left out without an error.
  EXPECT_EQ(part->GetNames(), (std::vector<std::string>{"one", "sub"}));
  EXPECT_EQ(part->ReadInteger("one", 0), 1);
  EXPECT_EQ(part->ReadZQData("sub"), sub) << "nested containers are shared";
  EXPECT_EQ(data_->ExtractData("missing")->GetCount(), 0);
}

TEST_F(ZQDataTest, ContainsTextItemsLogsEveryTextItem) {
  data_->WriteInteger("i", 1);
  EXPECT_FALSE(data_->ContainsTextItems());
  data_->WriteText("t1", u"x");
  data_->WriteZQData("sub")->WriteText("t2", u"y");
  EXPECT_TRUE(data_->ContainsTextItems());
  const std::string log = TakeLog();
  // Both messages are required: the search goes on after its first hit and also descends into
  // nested containers.
  EXPECT_NE(log.find("ZQData contains text item (t1)"), std::string::npos) << log;
  EXPECT_NE(log.find("ZQData contains text item (t2)"), std::string::npos) << log;
}

TEST_F(ZQDataTest, ListReadersReadEveryItemInOrder) {
  data_->AddIntegers(std::vector<int32_t>{1, 2});
  data_->AddStrings(std::vector<std::u16string>{u"\u00e4"});
  data_->AddTexts(std::vector<std::string>{"b"});
  // The integers cannot be read as strings and give empty ones, so each result stays at the
  // position of its item. The UTF-16 string has been stored as UTF-8, and the text item is
  // converted when read.
  EXPECT_EQ(data_->ReadStrings(), (std::vector<std::string>{"", "", "\xc3\xa4", "b"}));
  EXPECT_EQ(data_->ReadIntegers(), (std::vector<int32_t>{1, 2, 0, 0}));
  EXPECT_EQ(data_->GetDataType(3), dtText);
}

TEST_F(ZQDataTest, SortOrdersByNameBytes) {
  for (const char* name : {"b", "C", "a", "ab"}) data_->WriteString(name, name);
  data_->AddString("unnamed");
  data_->Sort();
  // Bytes are compared, not letters: "C" is 0x43 and comes before "a" at 0x61, a prefix comes
  // before the longer name, and the unnamed item comes first.
  EXPECT_EQ(data_->GetNames(), (std::vector<std::string>{"", "C", "a", "ab", "b"}));
}

TEST_F(ZQDataTest, StreamSizeCountsEveryItemType) {
  data_->WriteInteger("a", 1);
  data_->AddString("xy");
  EXPECT_EQ(data_->GetStreamSize(), 20);

  IZQDataPtr all = CreateZQData();
  const int8_t i8[] = {1, 2, 3};
  const int16_t i16[] = {1, 2};
  const int32_t five = 5;
  std::string ab = "ab";
  const TVarRec args[] = {TVarRec::Integer(five), TVarRec::AnsiString(ab)};
  const uint8_t raw[3] = {1, 2, 3};
  struct Row {
    std::function<void()> add;
    // The length of the value alone. It includes the element letter of an array (three Int8 give 1
    // + 3 = 4) and the zero before raw data (also 1 + 3).
    int32_t valueSize;
  };
  const std::vector<Row> rows = {
      {[&] { all->AddBoolean(true); }, 1},   {[&] { all->AddInt8(1); }, 1},
      {[&] { all->AddInt16(1); }, 2},        {[&] { all->AddInteger(1); }, 4},
      {[&] { all->AddInt64(1); }, 8},        {[&] { all->AddDouble(1); }, 8},
      {[&] { all->AddDateTime(1); }, 8},     {[&] { all->AddUTCTime(1); }, 8},
      {[&] { all->AddString("abc"); }, 3},   {[&] { all->AddText(u"abc"); }, 6},
      {[&] { all->AddGUID(kG1); }, 16},      {[&] { all->AddInt8Array(i8); }, 4},
      {[&] { all->AddInt16Array(i16); }, 5}, {[&] { all->AddInt8Array({}); }, 1},
      {[&] { all->AddVarArray(args); }, 34}, {[&] { all->AddRawData(raw, 3); }, 4},
      {[&] { all->AddZQData(); }, 1},
  };
  // Starts with the terminator, which even an empty container has.
  int32_t expected = 1;
  for (const Row& row : rows) {
    row.add();
    // The 6 bytes are the letter, the name length and the four-byte value length; the items are
    // unnamed, so no name bytes are added.
    expected += 6 + row.valueSize;
    EXPECT_EQ(all->GetStreamSize(), expected) << "after item " << all->GetCount() - 1;
  }
  // The nested container was added last, so the last index finds it. Its new item adds 1 + 1 + 1 +
  // 4 + 4 = 11 bytes, which the parent's size has to take in.
  all->ReadZQData(all->GetCount() - 1)->WriteInteger("n", 1);
  EXPECT_EQ(all->GetStreamSize(), expected + 11);
  // The size is counted for long names too, with all 300 name bytes, although saving refuses names
  // over 255.
  all->WriteInteger(std::string(300, 'n'), 1);
  EXPECT_EQ(all->GetStreamSize(), expected + 11 + 6 + 300 + 4);
  TZQDataValue unknown;
  unknown.SetUnknown(0, "xyz");
  EXPECT_EQ(unknown.GetSize(), -1) << "a foreign item without its letter is not written";
  unknown.SetUnknown('Z', "xyz");
  EXPECT_EQ(unknown.GetSize(), 3);
}

// --- pools ---

int32_t IdleCount(const IZQDataPoolPtr& pool) {
  // The idle count is not part of the pool interface, hence the cast to the class behind it. The
  // pool must be of that class, as the result is used without a null check.
  return std::dynamic_pointer_cast<TZQInterfacePool>(pool)->IdleCount();
}

TEST(ZQDataPool, ARecycledContainerComesBackEmpty) {
  IZQDataPoolPtr pool = CreateZQDataPool(CreateHeap(0), 4);
  IZQDataPtr data = pool->GetZQData();
  // Kept to recognise the object after it has been given back; the pointer is compared but not
  // used to reach the container.
  IZQData* raw = data.get();
  data->WriteInteger("x", 1);
  data->WriteZQData("sub")->WriteInteger("y", 2);
  data.reset();  // the nested container goes back first, then its parent
  EXPECT_EQ(IdleCount(pool), 2);
  IZQDataPtr again = pool->GetZQData();
  // The parent was returned last and is handed out first, so the nested container is still the
  // idle one.
  EXPECT_EQ(again.get(), raw);
  EXPECT_EQ(again->GetCount(), 0);
  EXPECT_EQ(static_cast<TZQData*>(again.get())->Capacity(), 0);
  again.reset();
  pool->Shutdown();
}

// A container on the default heap keeps a small item array across clears;
// on a private heap every clear gives it back. Either way a recycled
// container loads, grows and reports its capacity the same.
class ZQDataRefill : public ::testing::TestWithParam<bool> {};

TEST_P(ZQDataRefill, ARecycledContainerRefillsAlike) {
  const bool privateHeap = GetParam();
  IZQHeapPtr heap = privateHeap ? CreateHeap(0) : GetDefaultHeap();
  IZQDataPoolPtr pool = CreateZQDataPool(heap, 4);
  // Counts the blocks of the heap under test. Its results are used for the private heap alone,
  // because other code allocates from the default heap as well.
  auto blocks = [&] { return HeapBlockCount(std::static_pointer_cast<TZQHeap>(heap)->Handle()); };
  // The source containers come from the default pool, not from the pool under test, so building a
  // stream puts none of them on its idle list.
  auto streamOf = [](int n) {
    IZQDataPtr source = CreateZQData();
    for (int i = 0; i < n; ++i)
      source->WriteString("s" + std::to_string(i), std::string(20, char('a' + i % 26)));
    return source->SaveToBytes();
  };
  auto capacity = [](const IZQDataPtr& d) { return static_cast<TZQData*>(d.get())->Capacity(); };

  IZQDataPtr data = pool->GetZQData();
  IZQData* raw = data.get();
  data->LoadFromBytes(streamOf(5));
  // A load reserves exactly as many places as there are items, while single writes grow in steps,
  // as shown below.
  EXPECT_EQ(capacity(data), 5);
  data.reset();
  if (privateHeap) {
    EXPECT_EQ(blocks(), 0u) << "an idle container holds no block of a private heap";
  }

  data = pool->GetZQData();
  ASSERT_EQ(data.get(), raw);
  EXPECT_EQ(data->GetCount(), 0);
  // An item array kept on the default heap must not show: the capacity is reported as 0 on both
  // heaps until the first item is written.
  EXPECT_EQ(capacity(data), 0);
  // Capacity after each of the ten writes: it grows by 4 when full, so the fifth item takes it to
  // 8 and the ninth to 12.
  const int32_t steps[] = {4, 4, 4, 4, 8, 8, 8, 8, 12, 12};
  for (int i = 0; i < 10; ++i) {
    data->WriteInteger("i" + std::to_string(i), i);
    EXPECT_EQ(capacity(data), steps[i]) << i;
  }
  for (int i = 0; i < 10; ++i) EXPECT_EQ(data->ReadInteger("i" + std::to_string(i), -1), i);
  // Loads in turn fewer, more and no items over the previous ones. The capacity has to follow the
  // new count each time and not stay at the largest so far.
  for (int n : {20, 3, 16, 0}) {
    data->LoadFromBytes(streamOf(n));
    EXPECT_EQ(capacity(data), n);
    ASSERT_EQ(data->GetCount(), n);
    for (int i = 0; i < n; ++i) EXPECT_EQ(data->ReadString(i), std::string(20, char('a' + i % 26)));
  }
  data->Clear();
  EXPECT_EQ(capacity(data), 0);
  data.reset();
  pool->Shutdown();
  if (privateHeap) {
    EXPECT_EQ(blocks(), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(BothHeaps, ZQDataRefill, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Private" : "Default"; });

TEST(ZQDataPool, AFullPoolDestroysAndAShutDownPoolKeepsNothing) {
  IZQDataPoolPtr pool = CreateZQDataPool(CreateHeap(0), 1);
  IZQDataPtr a = pool->GetZQData(), b = pool->GetZQData();
  IZQData* rawA = a.get();
  a.reset();
  // The pool keeps one idle container and already has a, so b is destroyed instead of being kept.
  b.reset();
  EXPECT_EQ(IdleCount(pool), 1);
  // The temporary goes back to the pool at the end of this statement, so there is an idle
  // container again for Shutdown to drop.
  EXPECT_EQ(pool->GetZQData().get(), rawA);  // handed out and back again
  pool->Shutdown();
  EXPECT_EQ(IdleCount(pool), 0);
  // A pool that is shut down still hands out working containers; it just no longer keeps them when
  // they return.
  IZQDataPtr fresh = pool->GetZQData();
  fresh->WriteInteger("x", 1);
  fresh.reset();
  EXPECT_EQ(IdleCount(pool), 0);
}

TEST(ZQDataPool, ContainersTakeTheirMemoryFromTheirPool) {
  IZQDataPoolPtr pool = CreateZQDataPool(CreateHeap(0), 4);
  IZQDataPtr data = pool->GetZQData();
  data->AddRawData("abc", 3);
  EXPECT_EQ(data->ReadZQMem(0)->GetPool(), pool->GetZQMemPool());
  EXPECT_EQ(data->AddZQData()->GetPool(), pool);
  // An explicit null pool means the default pool, the same as giving no pool.
  EXPECT_EQ(CreateZQData(nullptr)->GetPool(), TZQDataPool::GetDefaultPool());
  EXPECT_EQ(CreateZQData()->GetPool(), TZQDataPool::GetDefaultPool());
  data.reset();
  pool->Shutdown();
}

TEST(ZQDataPool, ThreadsRacingForTheDefaultPoolShareOne) {
  std::vector<std::thread> threads;
  // One slot for each thread, filled without a lock and read after the joins.
  std::vector<IZQDataPool*> seen(16);
  for (size_t i = 0; i < seen.size(); ++i)
    threads.emplace_back([&seen, i] { seen[i] = TZQDataPool::GetDefaultPool().get(); });
  for (auto& t : threads) t.join();
  for (IZQDataPool* p : seen) EXPECT_EQ(p, seen[0]);
}

TEST(ZQDataPoolPool, AReturnedHolderGivesBackTheSamePrivatePool) {
  auto pools = std::make_shared<TZQDataPoolPool>(GetDefaultHeap(), 2);
  IZQDataPoolFromPoolPtr holder = pools->GetZQDataPool();
  IZQDataPoolPtr privatePool = holder->GetPool();
  EXPECT_NE(privatePool, TZQDataPool::GetDefaultPool());
  EXPECT_NE(privatePool->GetHeap(), GetDefaultHeap());
  // The temporary container returns to the private pool at the end of the statement. It serves as
  // the mark by which the pool is recognised later.
  privatePool->GetZQData()->WriteInteger("warm", 1);  // leaves an idle container behind
  holder.reset();
  // The holder and this extra reference are both dropped before a pool is asked for again, so
  // nothing outside still holds the private pool.
  privatePool.reset();
  IZQDataPoolFromPoolPtr again = pools->GetZQDataPool();
  // A newly made pool would have no idle container, so the count of 1 shows that the earlier pool
  // came back with its content.
  EXPECT_EQ(IdleCount(again->GetPool()), 1);
  again.reset();
  pools->Shutdown();
  EXPECT_NE(TZQDataPoolPool::GetDefaultPool(), nullptr);
}

}  // namespace
}  // namespace duzudora
