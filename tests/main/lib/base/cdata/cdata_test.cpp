/*
 * Checks how CData behaves in memory: lookup by token and by name, typed getters, copying, moving,
 * removal and replacing. Much of it turns on an index, which FindByName builds once a node has
 * more than 50 elements and which Find then uses too. Building it changes the answers for
 * duplicate and empty keys, so several tests run the same lookup before and after. An element's
 * key is a token, a local name stored as text in the node, or 0 for none.
 */
#include "main/lib/base/cdata/cdata.h"

#include <gtest/gtest.h>

#include <functional>

namespace zqlib {
namespace {

constexpr Token kWidth = TokenId("Width");
constexpr Token kHeight = TokenId("Height");
constexpr Token kX = TokenId("X");

// A node of n int elements under distinct token keys 1..n, value = token.
CData NodeOfTokens(int n) {
  // Token n lands at index n - 1, which is where the expected indexes in the tests come from.
  CData node;
  for (int i = 1; i <= n; ++i) node.AddInt(i, i);
  return node;
}

// Without the index the first match wins, while the index leads to the latest element with a key.
// Width, at 0 and 2, is thus found at 0 first and at 2 once the index exists. Later adds enter the
// index as well, so the Width added as element 53 takes over at once.
TEST(CDataFind, DuplicateKeysGiveTheFirstWithoutIndexAndTheLatestWithOne) {
  CData node;
  node.AddInt(kWidth, 1);
  node.AddInt(kHeight, 2);
  node.AddInt(kWidth, 3);
  EXPECT_EQ(node.Find(kWidth), 0);
  EXPECT_EQ(node.FindByName("Width"), 0);
  for (int i = 0; i < 50; ++i) node.AddInt(kX, i);  // 53 elements
  EXPECT_FALSE(node.HasIndex());
  EXPECT_EQ(node.FindByName("Width"), 2);  // builds the index
  EXPECT_TRUE(node.HasIndex());
  EXPECT_EQ(node.Find(kWidth), 2);
  EXPECT_EQ(node.Find(kX), 52);
  node.AddInt(kWidth, 4);
  EXPECT_EQ(node.Find(kWidth), 53);
  EXPECT_EQ(node.FindByName("Width"), 53);
}

// Find(0) gives -1 though two elements have key 0. The empty name finds the first of them, at
// index 1, while there is no index, but the same call gives -1 once one exists.
TEST(CDataFind, TokenZeroAndTheEmptyName) {
  CData node;
  node.AddInt(kWidth, 1);
  node.AddInt(0, 2);
  node.AddInt(0, 3);
  EXPECT_EQ(node.Find(0), -1);
  EXPECT_EQ(node.FindByName(""), 1);
  for (int i = 0; i < 60; ++i) node.AddInt(kX, i);
  node.FindByName("X");
  ASSERT_TRUE(node.HasIndex());
  EXPECT_EQ(node.FindByName(""), -1);
}

TEST(CDataFind, IndexComesOnlyAboveFiftyElementsAndFollowsLaterAdds) {
  CData fifty = NodeOfTokens(50);
  EXPECT_EQ(fifty.FindByName("Active"), 4);  // token 5
  EXPECT_FALSE(fifty.HasIndex());

  CData node = NodeOfTokens(51);
  EXPECT_EQ(node.Find(TokenId("By")), 50);
  EXPECT_FALSE(node.HasIndex());  // Find never builds it
  // The search for a missing name still builds the index, as the node has 51 elements.
  EXPECT_EQ(node.FindByName("Missing"), -1);
  EXPECT_TRUE(node.HasIndex());
  // Later adds of every key kind are found through the index, also once it
  // has grown past its first size.
  for (int i = 52; i <= 700; ++i) node.AddInt(i, i);
  node.AddNamedString("v", "NotAToken", 0);
  for (Token t : {1, 51, 52, 400, 700}) EXPECT_EQ(node.Find(t), t - 1) << t;
  EXPECT_EQ(node.FindByName(TokenTable::Text(400)), 399);
  EXPECT_EQ(node.FindByName("NotAToken"), 700);
  EXPECT_EQ(node.Find(TokenId("ThrowException")), -1);
}

TEST(CDataFind, LocalNamesAreFoundByTextOnly) {
  CData node;
  // The text Width is also a token, yet a name given this way stays local. Find goes by token keys
  // and so misses it, with the index and without.
  node.AddNamedString("a", "Width", 0);
  EXPECT_EQ(node.FindByName("Width"), 0);
  EXPECT_EQ(node.Find(kWidth), -1);
  for (int i = 0; i < 60; ++i) node.AddInt(kX, i);
  EXPECT_EQ(node.FindByName("Width"), 0);  // through the index now
  EXPECT_EQ(node.Find(kWidth), -1);
}

TEST(CDataFind, FindNodeIsMinusOneWhenFindPicksANonNode) {
  CData node;
  node.AddInt(kWidth, 1);
  node.AddNode(kWidth);
  // Find picks the int at 0, and FindNode does not go on to the node at 1.
  EXPECT_EQ(node.FindNode(kWidth), -1);
  node.AddNode(kHeight);
  EXPECT_EQ(node.FindNode(kHeight), 2);
  EXPECT_EQ(node.FindOptionsNode(), -1);
  node.AddOptionsNode();
  EXPECT_EQ(node.FindOptionsNode(), 3);
}

TEST(CDataGet, TypedGettersGiveTheDefaultOnMismatch) {
  CData node;
  node.AddDouble(kWidth, 2.5);
  node.AddInt(kHeight, 7);
  node.AddString(kX, "text");
  // The getters do not convert between int and double; a value of the other type counts as
  // missing.
  EXPECT_EQ(node.GetInt(kWidth, -1), -1);
  EXPECT_EQ(node.GetDouble(kHeight, -1.0), -1.0);
  EXPECT_EQ(node.GetInt(kHeight, -1), 7);
  EXPECT_EQ(node.GetDouble(kWidth, -1.0), 2.5);
  EXPECT_EQ(node.GetInt(TokenId("Y"), 9), 9);
  EXPECT_EQ(node.GetStringAt(2, "d"), "text");
  EXPECT_EQ(node.GetStringAt(1, "d"), "d");
  EXPECT_EQ(node.GetStringAt(3, "d"), "d");
  EXPECT_EQ(node.GetString(kX, "d"), "text");
  EXPECT_EQ(node.GetString(kHeight, "d"), "d");
}

TEST(CDataGet, MissingNodesThrowCDataExceptions) {
  CData node;
  node.AddInt(kWidth, 1);
  node.AddNode(kHeight).AddInt(kX, 5);
  EXPECT_EQ(node.GetNode(kHeight).GetInt(kX, 0), 5);
  EXPECT_EQ(node.GetNodeAt(1).GetInt(kX, 0), 5);

  // An element of the wrong type is reported like a missing one: index 0 and Width both exist but
  // hold an int.
  const struct {
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {[&] { node.GetNodeAt(2); }, "Exception - Unknown index: 2"},
      {[&] { node.GetNodeAt(0); }, "Exception - Unknown index: 0"},
      {[&] { node.GetOptionsNode(); }, "Exception - Unknown token: Options"},
      {[&] { node.GetNode(kWidth); }, "Exception - Unknown token: Width"},
  };
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no exception for " << c.text;
    } catch (const CException& e) {
      EXPECT_STREQ(e.what(), c.text);
      EXPECT_NE(dynamic_cast<const CDataException*>(&e), nullptr);
    }
  }
}

TEST(CDataNamed, KeyChoice) {
  CData node;
  // A name that is not empty wins over the token and is stored anew each time, even when repeated.
  // An empty name gives key 0, and a null name falls back to the token, which is why Find meets
  // Width at 3.
  node.AddNamedString("a", "Custom", kWidth);
  node.AddNamedString("b", "Custom", kWidth);
  node.AddNamedString("c", "", kWidth);
  node.AddNamedString("d", nullptr, kWidth);
  ASSERT_EQ(node.GetCount(), 4u);
  EXPECT_EQ(node.LocalNames(), (std::vector<std::string>{"Custom", "Custom"}));
  EXPECT_EQ(node.KeyText(0), "Custom");
  EXPECT_EQ(node.KeyText(1), "Custom");
  EXPECT_EQ(node.GetElement(2).key, 0);
  EXPECT_EQ(node.GetElement(3).key, kWidth);
  EXPECT_EQ(node.Find(kWidth), 3);

  // Value::AddTo copies any kind; an empty value adds nothing.
  CData target;
  EXPECT_EQ(node.GetElement(0).value.AddTo(target, nullptr, kHeight), 0);
  EXPECT_EQ(CData::Value().AddTo(target, "x", kHeight), 0);
  // Both calls answered 0, so the count is what shows that the empty value added nothing.
  ASSERT_EQ(target.GetCount(), 1u);
  EXPECT_EQ(target.GetString(kHeight, ""), "a");
}

// One tree holding every value kind, keyed by token, local name and nothing.
CData EveryKind(std::shared_ptr<CBinData> bin) {
  CData node;
  node.AddBool(TokenId("AbandonedObjects"), true);
  node.AddByte(TokenId("AccessCode"), 0xFE);
  node.AddShort(TokenId("AccessToken"), -2);
  node.AddInt(TokenId("ActFilterName"), -3);
  node.AddInt64(TokenId("Active"), -4);
  node.AddDouble(TokenId("ActProject"), 0.25);
  node.AddString(TokenId("AdditionalHeaders"), std::string("a\0b", 3));
  node.AddWideString(TokenId("AdditionalLightConfigurations"), u"w\u20AC");
  node.AddByteArray(TokenId("AdditionalPoints"), std::make_unique<CData::ByteArray>(CData::ByteArray{1, 2}));
  node.AddShortArray(TokenId("Address"), std::make_unique<CData::ShortArray>(CData::ShortArray{-1, 300}));
  node.AddGuid(TokenId("AdvancedProfile"), std::make_unique<CGuid>(CGuid(7)));
  node.AddTime(TokenId("Alarm"), 13000000000000LL);
  node.AddBinData(TokenId("AlarmBuffer"), bin);
  // The reference is used again after four more adds to the parent, so a child must keep its
  // address while the parent's element list grows.
  CData& child = node.AddNode(TokenId("AlarmDirection"));
  child.AddNamedString("deep", "Local", 0);
  child.AddNode(0).AddCString(kWidth, "inner");
  node.AddNamedByteArray({9}, "Bytes", 0);
  node.AddNamedShortArray({8}, "", 0);
  node.AddNamedWideString(u"x", nullptr, 15);
  node.AddNamedBinData(bin, "Bin", 0);
  node.AddNamedNode(child, "Copy", 0);
  return node;
}

TEST(CDataCopy, DeepCopySharesOnlyBinData) {
  auto bin = std::make_shared<CBinData>(std::vector<uint8_t>{1, 2, 3});
  CData original = EveryKind(bin);
  for (int i = 0; i < 60; ++i) original.AddInt(kX, i);
  original.FindByName("X");
  ASSERT_TRUE(original.HasIndex());

  CData copy(original);
  ASSERT_EQ(copy.GetCount(), original.GetCount());
  EXPECT_TRUE(copy.HasIndex());
  EXPECT_EQ(copy.LocalNames(), original.LocalNames());
  EXPECT_EQ(copy.Find(kX), original.Find(kX));

  // Strings, arrays, GUIDs and nodes are the copy's own.
  copy.GetElement(6).value.GetString()[0] = 'z';
  EXPECT_EQ(original.GetElement(6).value.GetString(), std::string("a\0b", 3));
  (*copy.GetElement(8).value.GetByteArray())[0] = 42;
  EXPECT_EQ((*original.GetElement(8).value.GetByteArray())[0], 1);
  copy.GetElement(10).value.GetGuid()->Raw()[0] = 0;
  EXPECT_EQ(*original.GetElement(10).value.GetGuid(), CGuid(7));
  copy.GetNode(TokenId("AlarmDirection")).AddInt(kX, 1);
  EXPECT_EQ(original.GetNode(TokenId("AlarmDirection")).GetCount(), 2u);
  EXPECT_EQ(copy.GetNode(TokenId("AlarmDirection")).GetNodeAt(1).GetString(kWidth, ""), "inner");

  // CBinData is shared: a change through one tree shows in the other.
  (*copy.GetElement(12).value.GetBinData()->buffer)[0] = 99;
  EXPECT_EQ(original.GetElement(12).value.GetBinData()->Data()[0], 99);
  EXPECT_EQ(bin.use_count(), 5);  // ours + two per tree

  copy.Clear();
  EXPECT_EQ(copy.GetCount(), 0u);
  EXPECT_FALSE(copy.HasIndex());
  // Clearing the copy gives up its two references, leaving ours and the two of the original.
  EXPECT_EQ(bin.use_count(), 3);
}

TEST(CDataCopy, MoveLeavesTheSourceEmpty) {
  CData source = NodeOfTokens(60);
  source.AddNamedString("v", "Local", 0);
  source.FindByName("Local");
  ASSERT_TRUE(source.HasIndex());
  CData target;
  target.AddInt(kX, 1);
  target = std::move(source);
  // 60 ints and the local name make 61; the element that target held before is gone. The index
  // moves along with the elements, so Local is found at 60.
  EXPECT_EQ(target.GetCount(), 61u);
  EXPECT_TRUE(target.HasIndex());
  EXPECT_EQ(target.FindByName("Local"), 60);
  EXPECT_EQ(source.GetCount(), 0u);  // NOLINT(bugprone-use-after-move)
  EXPECT_TRUE(source.LocalNames().empty());
  EXPECT_FALSE(source.HasIndex());

  CData tree = EveryKind(std::make_shared<CBinData>());
  CData& child = target.AddNode(kHeight, std::move(tree));
  EXPECT_EQ(child.GetCount(), 19u);
  EXPECT_EQ(tree.GetCount(), 0u);  // NOLINT(bugprone-use-after-move)
}

TEST(CDataValue, CopyMoveAndClearOfEveryKind) {
  auto bin = std::make_shared<CBinData>(std::vector<uint8_t>{5});
  const CData node = EveryKind(bin);
  for (size_t i = 0; i < node.GetCount(); ++i) {
    const CData::Value& v = node.GetElement(i).value;
    CData::Value copy(v);
    EXPECT_EQ(copy.GetType(), v.GetType());
    CData::Value moved(std::move(copy));
    EXPECT_EQ(moved.GetType(), v.GetType());
    EXPECT_EQ(copy.GetType(), CData::kEmpty);  // NOLINT(bugprone-use-after-move)
    CData::Value assigned = CData::Value::FromInt(1);
    assigned = v;
    EXPECT_EQ(assigned.GetType(), v.GetType());
    assigned = std::move(moved);
    EXPECT_EQ(assigned.GetType(), v.GetType());
    assigned.Clear();
    EXPECT_EQ(assigned.GetType(), CData::kEmpty);
  }
  // Back at ours plus the two in node: each copy made in the loop has let go of the shared data.
  EXPECT_EQ(bin.use_count(), 3);
}

TEST(CDataRemove, RemovingKeepsTheIndexInStep) {
  CData node = NodeOfTokens(60);
  node.FindByName("Active");
  ASSERT_TRUE(node.HasIndex());
  node.RemoveAt(4);  // token 5
  EXPECT_EQ(node.GetCount(), 59u);
  EXPECT_EQ(node.Find(TokenId("Active")), -1);
  // Elements behind the removed one move down by one, and the index must follow: token 6 goes from
  // 5 to 4 and token 60 from 59 to 58.
  EXPECT_EQ(node.Find(TokenId("ActProject")), 4);
  EXPECT_EQ(node.FindByName(TokenTable::Text(60)), 58);
  node.RemoveAt(100);  // out of range: nothing
  EXPECT_EQ(node.GetCount(), 59u);
}

TEST(CDataSet, ReplacesInPlaceOrAppends) {
  // Three elements leave the node without an index, while 60 let the FindByName call build one;
  // Set must act alike in both.
  for (const bool indexed : {false, true}) {
    SCOPED_TRACE(indexed);
    CData node = NodeOfTokens(indexed ? 60 : 3);
    if (indexed) node.FindByName("Active");
    ASSERT_EQ(node.HasIndex(), indexed);
    const size_t count = node.GetCount();

    // Replacing keeps the key and the position but may change the type, here from int to string.
    EXPECT_EQ(node.Set(2, CData::Value::FromString("two")), 1u);
    EXPECT_EQ(node.GetCount(), count);
    EXPECT_EQ(node.GetElement(1).key, 2);
    EXPECT_EQ(node.GetString(TokenId("AccessCode"), ""), "two");
    EXPECT_EQ(node.GetInt(TokenId("AccessToken"), 0), 3);  // neighbours untouched

    // Width is not yet among the keys, so the first Set appends it at the old count; the second
    // finds it there and replaces it, which leaves one element more in all.
    EXPECT_EQ(node.Set(kWidth, CData::Value::FromInt(7)), count);
    EXPECT_EQ(node.Set(kWidth, CData::Value::FromInt(8)), count);
    EXPECT_EQ(node.GetCount(), count + 1);
    EXPECT_EQ(node.Find(kWidth), static_cast<int32_t>(count));
    EXPECT_EQ(node.GetInt(kWidth, 0), 8);
  }
}

}  // namespace
}  // namespace zqlib
