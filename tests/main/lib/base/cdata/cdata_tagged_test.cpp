/*
 * Pins the tagged byte form of CData nodes: what WriteTagged puts out, what ReadTagged accepts and
 * where it stops. An item is a tag byte, a key length, the key text, a 4-byte little-endian length
 * and the value; a list of items closes with a zero byte. Write and Read carry trees to bytes and
 * back, and malformed images are pieced together from single items. Bad input does not make
 * ReadTagged answer false: it keeps what it read before the fault and reports kStopped.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "main/lib/base/cdata/cdata.h"
#include "tests/main/lib/base/cdata/tagged_bytes.h"

namespace zqlib {
namespace {

using testing::Bytes;
using testing::Cat;
using testing::Item;
using testing::ItemWithLength;
using testing::Le32;
using testing::T;
using Status = CData::ReadStatus;

// GetTaggedSize has to foresee the exact byte count, because WriteTagged is given no buffer size;
// the returned end pointer shows that the two agree.
Bytes Write(const CData& node) {
  Bytes out(node.GetTaggedSize());
  uint8_t* end = node.WriteTagged(out.data());
  EXPECT_EQ(end, out.data() + out.size());
  return out;
}

// Reads from an exact-size heap copy, so ASan sees any read past the end.
CData Read(const Bytes& bytes, Status* status = nullptr, uint16_t skip = 0) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  CData node;
  node.AddInt(TokenId("AbandonedObjects"), 99);  // replaced by the read
  EXPECT_TRUE(node.ReadTagged(copy.get(), bytes.size(), skip, status));
  return node;
}

CData WorkedExample() {
  CData node;
  node.AddInt(T("Version"), 1);
  node.AddNode(T("Options")).AddInt(T("Width"), 640);
  node.AddNamedString("ok", "Note", 0);
  node.AddByteArray(T("Bits"), std::make_unique<CData::ByteArray>(CData::ByteArray{1, 2, 3}));
  return node;
}

// Version takes 1 + 1 + 7 + 4 + 4 = 17 bytes. The Options header takes 13, and its length 0x10
// covers the 15-byte Width item and the closing zero of its own list. Note takes 12 and Bits 14,
// which with the last zero makes 73. The length 4 of Bits counts the array letter '1' as well as
// the three elements.
const Bytes kWorkedExample = {
    0x49, 0x07, 0x56, 0x65, 0x72, 0x73, 0x69, 0x6F, 0x6E, 0x04, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00,  //
    0x40, 0x07, 0x4F, 0x70, 0x74, 0x69, 0x6F, 0x6E, 0x73, 0x10, 0x00, 0x00, 0x00,                          //
    0x49, 0x05, 0x57, 0x69, 0x64, 0x74, 0x68, 0x04, 0x00, 0x00, 0x00, 0x80, 0x02, 0x00, 0x00, 0x00,        //
    0x53, 0x04, 0x4E, 0x6F, 0x74, 0x65, 0x02, 0x00, 0x00, 0x00, 0x6F, 0x6B,                                //
    0x2A, 0x04, 0x42, 0x69, 0x74, 0x73, 0x04, 0x00, 0x00, 0x00, 0x31, 0x01, 0x02, 0x03,                    //
    0x00};

TEST(CDataTagged, WorkedExampleByteForByte) {
  const CData node = WorkedExample();
  EXPECT_EQ(node.GetTaggedSize(), 73u);
  EXPECT_EQ(Write(node), kWorkedExample);

  Status status;
  CData back = Read(kWorkedExample, &status);
  EXPECT_EQ(status, Status::kComplete);
  ASSERT_EQ(back.GetCount(), 4u);
  EXPECT_EQ(back.GetInt(T("Version"), 0), 1);
  EXPECT_EQ(back.GetOptionsNode().GetInt(T("Width"), 0), 640);
  EXPECT_LT(back.GetElement(2).key, 0);  // a local name
  EXPECT_EQ(back.LocalNames(), std::vector<std::string>{"Note"});
  EXPECT_EQ(back.GetElement(2).value.GetString(), "ok");
  EXPECT_EQ(*back.GetElement(3).value.GetByteArray(), (CData::ByteArray{1, 2, 3}));
}

TEST(CDataTagged, EveryKindRoundTrips) {
  auto bin = std::make_shared<CBinData>(std::vector<uint8_t>{9, 8, 7});
  CData node;
  node.AddBool(TokenId("AbandonedObjects"), true);
  node.AddByte(TokenId("AccessCode"), 0xFE);
  node.AddShort(TokenId("AccessToken"), -2);
  node.AddInt(TokenId("ActFilterName"), -3);
  node.AddInt64(TokenId("Active"), INT64_MIN);
  node.AddDouble(TokenId("ActProject"), -0.1);
  // The zero inside the string has to survive, so its length must come from the item and not from
  // a terminator.
  node.AddString(TokenId("AdditionalHeaders"), std::string("a\0b", 3));
  node.AddWideString(TokenId("AdditionalLightConfigurations"), u"w\u20AC");
  node.AddByteArray(TokenId("AdditionalPoints"),
                    std::make_unique<CData::ByteArray>(CData::ByteArray{0, 255}));
  node.AddShortArray(TokenId("Address"), std::make_unique<CData::ShortArray>(CData::ShortArray{-1, 300}));
  node.AddGuid(TokenId("AdvancedProfile"), std::make_unique<CGuid>("26797F20-DF5A-4966-BFF4-7F4EC18490E2"));
  node.AddTime(TokenId("Alarm"), 13000000000123LL);
  node.AddBinData(TokenId("AlarmBuffer"), bin);
  node.AddNode(TokenId("AlarmDirection")).AddNamedString("x", "NotAToken", 0);
  node.AddInt(0, 5);  // keyless
  // From here on each value is empty. Such elements must come back with their key and type instead
  // of being dropped.
  node.AddString(TokenId("AlarmDirectionDeg"), "");
  node.AddWideString(TokenId("AlarmDirectionDegRange"), u"");
  node.AddByteArray(TokenId("AlarmFPS"), std::make_unique<CData::ByteArray>());
  node.AddShortArray(TokenId("AlarmManager"), std::make_unique<CData::ShortArray>());
  node.AddNode(TokenId("AlarmPercent"));
  node.AddBinData(TokenId("All"), std::make_shared<CBinData>());

  const Bytes bytes = Write(node);
  Status status;
  const CData back = Read(bytes, &status);
  EXPECT_EQ(status, Status::kComplete);
  ASSERT_EQ(back.GetCount(), node.GetCount());
  for (size_t i = 0; i < node.GetCount(); ++i) {
    EXPECT_EQ(back.GetElement(i).key, node.GetElement(i).key) << i;
    EXPECT_EQ(back.GetElement(i).value.GetType(), node.GetElement(i).value.GetType()) << i;
  }
  EXPECT_TRUE(back.GetElement(0).value.GetBool());
  EXPECT_EQ(back.GetElement(1).value.GetByte(), 0xFE);
  EXPECT_EQ(back.GetElement(2).value.GetShort(), -2);
  EXPECT_EQ(back.GetElement(4).value.GetInt64(), INT64_MIN);
  EXPECT_EQ(back.GetElement(5).value.GetDouble(), -0.1);
  EXPECT_EQ(back.GetElement(6).value.GetString(), std::string("a\0b", 3));
  EXPECT_EQ(back.GetElement(7).value.GetWideString(), u"w\u20AC");
  EXPECT_EQ(*back.GetElement(9).value.GetShortArray(), (CData::ShortArray{-1, 300}));
  EXPECT_EQ(back.GetElement(10).value.GetGuid()->ToString(), "{26797F20-DF5A-4966-BFF4-7F4EC18490E2}");
  EXPECT_EQ(back.GetElement(11).value.GetTime(), 13000000000123LL);
  const auto& backBin = back.GetElement(12).value.GetBinData();
  EXPECT_NE(backBin.get(), bin.get());  // the reader copies out of the input
  EXPECT_EQ(*backBin->buffer, (std::vector<uint8_t>{9, 8, 7}));
  EXPECT_EQ(back.GetNodeAt(13).LocalNames(), std::vector<std::string>{"NotAToken"});
  EXPECT_EQ(back.GetElement(14).value.GetInt(), 5);
  EXPECT_EQ(back.GetNodeAt(19).GetCount(), 0u);
  EXPECT_EQ(back.GetElement(20).value.GetBinData()->Size(), 0u);
  // Writing the read tree again must give the same bytes, which also covers values not compared
  // above, such as the int at index 3.
  EXPECT_EQ(Write(back), bytes);
}

TEST(CDataTagged, EmptyNodeIsOneZeroByte) {
  EXPECT_EQ(Write(CData()), Bytes{0});
  Status status;
  EXPECT_EQ(Read({0}, &status).GetCount(), 0u);
  EXPECT_EQ(status, Status::kComplete);
}

TEST(CDataTagged, ReadsStopAtMalformedItemsAndKeepThePrefix) {
  // Each case starts with this good item, so a count of 1 and the value 640 show that the fault
  // cost only what came after it.
  const Bytes prefix = Item('I', "Width", Le32(640));
  // 16777216 bytes is the longest string the reader takes; one byte more must stop it.
  const Bytes big(16777216, 'a');
  const Bytes bigger(16777217, 'b');
  // The later cases give wrong lengths: a key said to be 40 bytes with two present, a length field
  // with two of its four bytes, and a header item inside 'X' that claims 9 bytes where 2 remain.
  // An 'X' of length 0 is bad because its value must hold at least the zero that ends its header
  // list.
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"tag D", Cat({prefix, Item('D', "X", {1}), {0}})},
      {"tag Z", Cat({prefix, Item('Z', "X", {1}), {0}})},
      {"tag Y above X", Cat({prefix, Item('Y', "X", {1}), {0}})},
      {"tag 0x80", Cat({prefix, Item(char(0x80), "X", {1}), {0}})},
      {"int with L 2", Cat({prefix, Item('I', "X", {1, 2}), {0}})},
      {"guid with L 15", Cat({prefix, Item('G', "X", Bytes(15, 1)), {0}})},
      {"string over 16 MiB", Cat({prefix, Item('S', "X", bigger), {0}})},
      {"array letter 3", Cat({prefix, Item('*', "X", {'3', 1}), {0}})},
      {"array with L 0", Cat({prefix, Item('*', "X", {}), {0}})},
      {"value past the end", Cat({prefix, ItemWithLength('S', "X", 10, {1, 2}), {0}})},
      {"key past the end", Cat({prefix, {'S', 40, 'a', 'b'}})},
      {"length cut short", Cat({prefix, {'S', 0, 1, 0}})},
      {"header past the end of X", Cat({prefix, Item('X', "X", {0x49, 0x01}), {0}})},
      {"header longer than X", Cat({prefix, Item('X', "X", Cat({{0x49, 0, 9, 0, 0, 0}, {0, 0}})), {0}})},
      {"X with L 0", Cat({prefix, Item('X', "X", {}), {0}})},
  };
  for (const auto& c : cases) {
    Status status = Status::kComplete;
    const CData node = Read(c.bytes, &status);
    EXPECT_EQ(status, Status::kStopped) << c.name;
    ASSERT_EQ(node.GetCount(), 1u) << c.name;
    EXPECT_EQ(node.GetInt(TokenId("Width"), 0), 640) << c.name;
    EXPECT_TRUE(node.LocalNames().empty()) << c.name;  // no name without its element
  }

  Status status;
  CData node = Read(Cat({Item('S', "Text", big), {0}}), &status);
  EXPECT_EQ(status, Status::kComplete);
  EXPECT_EQ(node.GetElement(0).value.GetString().size(), big.size());
  // The string limit does not hold for other kinds: binary data of 16777217 bytes is read in full,
  // and so is the node below, whose list is 6 + 16777216 + 10 + 1 = 16777233 bytes long.
  node = Read(Cat({Item('X', "", Cat({{0}, bigger})), {0}}), &status);
  EXPECT_EQ(status, Status::kComplete);
  EXPECT_EQ(node.GetElement(0).value.GetBinData()->Size(), bigger.size());
  node = Read(Cat({Item('@', "", Cat({Item('S', "", big), Item('I', "", Le32(7)), {0}})), {0}}), &status);
  EXPECT_EQ(status, Status::kComplete);
  ASSERT_EQ(node.GetNodeAt(0).GetCount(), 2u);
  EXPECT_EQ(node.GetNodeAt(0).GetElement(1).value.GetInt(), 7);
}

TEST(CDataTagged, StopInsideANestedListEndsOnlyThatList) {
  // The item tagged 'D' ends the inner list after X, so Y is lost. The outer list still yields
  // Width, because the length of Options tells where the next item starts, but the status stays
  // kStopped.
  const Bytes child = Cat({Item('I', "X", Le32(1)), Item('D', "", {}), Item('I', "Y", Le32(2)), {0}});
  Status status;
  const CData node = Read(Cat({Item('@', "Options", child), Item('I', "Width", Le32(640)), {0}}), &status);
  EXPECT_EQ(status, Status::kStopped);
  ASSERT_EQ(node.GetCount(), 2u);
  EXPECT_EQ(node.GetOptionsNode().GetCount(), 1u);
  EXPECT_EQ(node.GetInt(TokenId("Width"), 0), 640);
}

TEST(CDataTagged, LenientReads) {
  Status status;
  // Odd trailing bytes of wide strings and int16 arrays are ignored.
  CData node = Read(Cat({Item('W', "", {'a', 0, 'b', 0, 'c'}), Item('*', "", {'2', 7, 0, 9}), {0}}), &status);
  // Five bytes make two 16-bit units with one left over. In the array the letter '2' is followed
  // by 7, 0 and a lone 9, which gives the single element 7.
  EXPECT_EQ(node.GetElement(0).value.GetWideString(), u"ab");
  EXPECT_EQ(*node.GetElement(1).value.GetShortArray(), CData::ShortArray{7});
  // Any non-zero bool byte is true and writes back as 1.
  node = Read(Cat({Item('B', "Active", {2}), {0}}));
  EXPECT_TRUE(node.GetElement(0).value.GetBool());
  // Index 12 is the value byte: the tag, the key length, the six letters of Active and four length
  // bytes come before it.
  EXPECT_EQ(Write(node)[12], 1);
  // An 'X' header list is stepped over.
  node = Read(Cat({Item('X', "Data",
                        {0x49, 0x01, 0x41, 0x04, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0xAA, 0xBB}),
                   {0}}),
              &status);
  // The value opens with one int item: tag 0x49, key A, length 4 and four value bytes. The zero
  // after it closes the header list, and the data is what remains, 0xAA and 0xBB.
  EXPECT_EQ(status, Status::kComplete);
  EXPECT_EQ(*node.GetElement(0).value.GetBinData()->buffer, (std::vector<uint8_t>{0xAA, 0xBB}));
  // Long keys and repeated local names.
  const std::string key200(200, 'k');
  node = Read(Cat({Item('I', key200, Le32(1)), Item('I', "Mine", Le32(2)), Item('I', "Mine", Le32(3)), {0}}));
  EXPECT_EQ(node.LocalNames(), (std::vector<std::string>{key200, "Mine", "Mine"}));
  // The last item may end at the buffer's end or one byte before it.
  for (const Bytes& tail : {Bytes{}, Bytes{0x55}}) {
    // Neither tail closes the list with a zero. With 0x55 a lone byte is left where an item would
    // start, and it is passed over instead of being taken as a tag.
    node = Read(Cat({Item('I', "Width", Le32(1)), Item('I', "X", Le32(2)), tail}), &status);
    EXPECT_EQ(status, Status::kComplete);
    EXPECT_EQ(node.GetCount(), 2u);
  }
}

TEST(CDataTagged, BinDataWritesFromItsStartOffset) {
  auto bin = std::make_shared<CBinData>(std::vector<uint8_t>{1, 2, 3, 4, 5});
  bin->start = 3;
  CData node;
  node.AddBinData(0, bin);
  const Bytes bytes = Write(node);
  // Of the five bytes, those from start 3 on are written, 4 and 5, behind the zero of an empty
  // header list. The reader puts them in a new buffer with start 0, so the offset does not survive
  // a round trip.
  EXPECT_EQ(bytes, Cat({Item('X', "", {0, 4, 5}), {0}}));
  const CData back = Read(bytes);
  EXPECT_EQ(back.GetElement(0).value.GetBinData()->start, 0u);
  EXPECT_EQ(*back.GetElement(0).value.GetBinData()->buffer, (std::vector<uint8_t>{4, 5}));
  // A binary element without a buffer is an 'X' item with L = 1.
  CData empty;
  empty.AddBinData(0, nullptr);
  EXPECT_EQ(Write(empty), Cat({Item('X', "", {0}), {0}}));
}

TEST(CDataTagged, SkipMaskStepsOverTopLevelNodesOnly) {
  CData node;
  node.AddInt(TokenId("AbandonedObjects"), 1);
  node.AddNode(TokenId("AccessCode")).AddNode(TokenId("AccessToken")).AddInt(TokenId("ActFilterName"), 4);
  node.AddNamedNode(CData(), "Skipped", 0);
  node.AddInt(TokenId("Active"), 5);
  Status status;
  // The mask drops both top-level nodes, the one keyed by token and the one named Skipped, and the
  // skipped name must not stay behind in the local names.
  const CData back = Read(Write(node), &status, CData::kNode);
  EXPECT_EQ(status, Status::kComplete);
  ASSERT_EQ(back.GetCount(), 2u);
  EXPECT_EQ(back.GetInt(TokenId("Active"), 0), 5);
  EXPECT_TRUE(back.LocalNames().empty());

  const CData nested = Read(Write(node), nullptr, CData::kInt);
  ASSERT_EQ(nested.GetCount(), 2u);
  EXPECT_EQ(nested.GetNode(TokenId("AccessCode"))
                .GetNode(TokenId("AccessToken"))
                .GetInt(TokenId("ActFilterName"), 0),
            4);  // items inside nodes are never skipped
}

// Every truncation of a well-formed buffer reads without leaving it.
TEST(CDataTagged, EveryTruncationReadsSafely) {
  CData nested = WorkedExample();
  CData& deep = nested.AddNode(T("Config")).AddNode(0);
  deep.AddBinData(T("Data"), std::make_shared<CBinData>(std::vector<uint8_t>{1, 2, 3}));
  deep.AddWideString(T("Name"), u"abc");
  deep.AddGuid(T("Guid"), std::make_unique<CGuid>(CGuid(1)));
  for (const Bytes& full : {kWorkedExample, Write(nested)}) {
    // Not every cut ends as kStopped: a list that lacks just its closing zero ends right after its
    // last item, which counts as complete. Size and count hold for all cuts, 5 being the count of
    // the larger tree.
    for (size_t n = 0; n < full.size(); ++n) {
      Status status;
      const CData node = Read(Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), &status);
      // What was read is a prefix of the tree: never more than the whole.
      EXPECT_LE(node.GetTaggedSize(), full.size()) << n;
      EXPECT_LE(node.GetCount(), 5u) << n;
    }
  }
}

TEST(CDataTagged, DeepNestingEndsAtTheDepthLimit) {
  // 100,000 well-formed levels: every '@' header, the innermost empty list,
  // then every level's closing zero. A level's list is 7 bytes longer than
  // the list it holds.
  constexpr uint32_t kLevels = 100000;
  Bytes bytes;
  for (uint32_t level = kLevels; level > 0; --level) {
    const Bytes header = Cat({{'@', 0}, Le32(1 + 7 * (level - 1))});
    bytes.insert(bytes.end(), header.begin(), header.end());
  }
  bytes.insert(bytes.end(), kLevels + 1, 0);
  Status status;
  const CData node = Read(bytes, &status);
  EXPECT_EQ(status, Status::kStopped);
  int depth = 0;
  for (const CData* n = &node; n->GetCount() == 1; n = n->GetElement(0).value.GetNode()) ++depth;
  EXPECT_EQ(depth, CData::kMaxReadDepth);
}

TEST(CDataTagged, OverlongKeysAreRefusedBeforeWriting) {
  CData node;
  node.AddInt(TokenId("AbandonedObjects"), 1);
  node.AddNode(TokenId("AccessCode")).AddNamedString("v", std::string(256, 'n').c_str(), 0);
  EXPECT_THROW(node.GetTaggedSize(), CException);
  Bytes out(1024, 0xEE);
  // The bad key sits in a nested node after a good int, and the buffer must still be untouched, so
  // all keys have to be checked before the first byte is written.
  EXPECT_THROW(node.WriteTagged(out.data()), CException);
  EXPECT_EQ(out, Bytes(1024, 0xEE));

  CData fine;
  fine.AddNamedString("v", std::string(255, 'n').c_str(), 0);
  // The item takes six bytes for its tag, key length and value length, 255 for the longest key
  // allowed and 1 for the value; the closing zero of the list brings the total to 263.
  EXPECT_EQ(fine.GetTaggedSize(), 1u + 6 + 255 + 1);
}

}  // namespace
}  // namespace zqlib
