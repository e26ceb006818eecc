/*
 * Tests a document that holds a tree of CData nodes, saves it in a binary form and hands out
 * handles for walking the tree. Trees are built through Root(), turned into bytes by SaveBytes and
 * read back by LoadBytes. The two answers of a load differ: the bool says whether the input was
 * taken at all, the status whether it was read to its end. Handles belong to one document and go
 * dead when their node leaves it.
 */
#include "main/lib/base/cdata/cdata_document.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>

#include "tests/main/lib/base/cdata/tagged_bytes.h"

namespace zqlib {
namespace {

using testing::Bytes;
using testing::T;
using Status = CData::ReadStatus;

Bytes SaveBytes(const CDataDocument& doc) {
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  EXPECT_TRUE(doc.SaveToMemory(data, size));
  return Bytes(data.get(), data.get() + size);
}

bool LoadBytes(CDataDocument& doc, const Bytes& bytes, Status* status = nullptr) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[bytes.size()]);  // exact size for ASan
  // An empty vector's data() may be null, and memcpy must not be given a null pointer even for
  // zero bytes.
  if (!bytes.empty()) std::memcpy(copy.get(), bytes.data(), bytes.size());
  return doc.LoadFromMemory(copy.get(), bytes.size(), status);
}

// The root is laid out like a node item without a key: type 5, key length 0 and a 4-byte
// little-endian count, here 4. Each item is a type byte, a key length, the key text and a value.
// The bool takes four bytes, the int 80 02 00 00 is 0x280 = 640, and the double is stored as a
// 4-byte float. The Options node is just a count of 0, with no closing mark.
const Bytes kWorkedDocument = {
    0x05, 0x00, 0x04, 0x00, 0x00, 0x00,                                                        //
    0x00, 0x07, 0x45, 0x6E, 0x61, 0x62, 0x6C, 0x65, 0x64, 0x01, 0x00, 0x00, 0x00,              //
    0x01, 0x05, 0x57, 0x69, 0x64, 0x74, 0x68, 0x80, 0x02, 0x00, 0x00,                          //
    0x02, 0x09, 0x54, 0x68, 0x72, 0x65, 0x73, 0x68, 0x6F, 0x6C, 0x64, 0x00, 0x00, 0x00, 0x3F,  //
    0x05, 0x07, 0x4F, 0x70, 0x74, 0x69, 0x6F, 0x6E, 0x73, 0x00, 0x00, 0x00, 0x00};

class CDataDocumentFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() / ("cdata_doc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST(CDataDocument, WorkedExampleByteForByte) {
  CDataDocument doc;
  doc.Root().AddBool(T("Enabled"), true);
  doc.Root().AddInt(T("Width"), 640);
  doc.Root().AddDouble(T("Threshold"), 0.5);
  doc.Root().AddOptionsNode();
  EXPECT_EQ(SaveBytes(doc), kWorkedDocument);

  CDataDocument back;
  Status status;
  EXPECT_TRUE(LoadBytes(back, kWorkedDocument, &status));
  EXPECT_EQ(status, Status::kComplete);
  ASSERT_EQ(back.Root().GetCount(), 4u);
  EXPECT_TRUE(back.Root().GetElement(0).value.GetBool());
  EXPECT_EQ(back.Root().GetInt(T("Width"), 0), 640);
  EXPECT_EQ(back.Root().GetDouble(T("Threshold"), 0), 0.5);
  EXPECT_EQ(back.Root().GetOptionsNode().GetCount(), 0u);
}

// Saving drops the int64 and the wide string and rounds the double to a float, so 0.1 comes back
// as 0.10000000149011612. Four of the six items are written, and the count in the head must say
// four, or the reader would look for items that are not there.
TEST(CDataDocument, FileFormKindsAndLosses) {
  CDataDocument empty;
  EXPECT_EQ(SaveBytes(empty), (Bytes{5, 0, 0, 0, 0, 0}));

  CDataDocument doc;
  doc.Root().AddInt64(T("Count"), 5);  // no file form: left out
  doc.Root().AddDouble(T("Factor"), 0.1);
  doc.Root().AddNode(T("Config"));  // empty: must not swallow the next item
  doc.Root().AddString(T("Name"), std::string("a\0b", 3));
  doc.Root().AddNamedByteArray({1, 2}, "Raw", 0);
  doc.Root().AddWideString(T("Text"), u"left out");
  const Bytes bytes = SaveBytes(doc);
  EXPECT_EQ(bytes[2], 4);  // count of written items

  CDataDocument back;
  ASSERT_TRUE(LoadBytes(back, bytes));
  const CData& root = back.Root();
  ASSERT_EQ(root.GetCount(), 4u);
  EXPECT_EQ(root.GetDouble(T("Factor"), 0), 0.10000000149011612);
  EXPECT_EQ(root.GetNode(T("Config")).GetCount(), 0u);
  EXPECT_EQ(root.GetString(T("Name"), ""), std::string("a\0b", 3));
  EXPECT_EQ(root.LocalNames(), std::vector<std::string>{"Raw"});
  EXPECT_EQ(*root.GetElement(3).value.GetByteArray(), (CData::ByteArray{1, 2}));
}

// The first two bytes decide whether an image is accepted. A first byte of 4, or fewer than two
// bytes, answers false, and after the refused 4 the root is empty. Once 5, 0 is present the load
// answers true, and a head that breaks off inside the count shows only as kStopped.
TEST(CDataDocument, BadStartsAreRefused) {
  CDataDocument doc;
  doc.Root().AddInt(TokenId("AbandonedObjects"), 1);
  Status status;
  EXPECT_FALSE(LoadBytes(doc, {4, 0, 0, 0, 0, 0}, &status));
  EXPECT_EQ(doc.Root().GetCount(), 0u);
  EXPECT_EQ(status, Status::kStopped);
  EXPECT_FALSE(LoadBytes(doc, {5}));
  EXPECT_FALSE(LoadBytes(doc, {}));
  EXPECT_TRUE(LoadBytes(doc, {5, 0, 1}, &status));  // head cut short
  EXPECT_EQ(status, Status::kStopped);
}

TEST(CDataDocument, TruncatedAndGarbageImagesStopSafely) {
  CDataDocument source;
  source.Root().AddString(T("Name"), "abc");
  source.Root().AddNode(T("Config")).AddNode(0).AddInt(T("Width"), 3);
  source.Root().AddBool(T("Enabled"), false);
  const Bytes full = SaveBytes(source);
  // Starts at 2, the shortest length that is accepted, and leaves out full.size(), so each pass
  // lacks at least one byte and has to end as kStopped.
  for (size_t n = 2; n < full.size(); ++n) {
    CDataDocument doc;
    Status status;
    EXPECT_TRUE(LoadBytes(doc, Bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n)), &status));
    EXPECT_EQ(status, Status::kStopped) << n;
  }
  CDataDocument doc;
  Status status;
  EXPECT_TRUE(LoadBytes(doc, full, &status));
  EXPECT_EQ(status, Status::kComplete);
  // A type above 5 ends the read after the items before it.
  Bytes bad = full;
  // Raises the root's count from 3 to 4 so that the reader goes on to the added item of type 6.
  // The final count of 3 also shows that a load replaces the earlier tree instead of adding to it.
  bad[2] = 4;
  bad.insert(bad.end(), {6, 0, 0, 0, 0, 0});
  EXPECT_TRUE(LoadBytes(doc, bad, &status));
  EXPECT_EQ(status, Status::kStopped);
  EXPECT_EQ(doc.Root().GetCount(), 3u);
}

TEST(CDataDocument, DeepNestingEndsAtTheDepthLimit) {
  Bytes bytes = {5, 0, 1, 0, 0, 0};
  // Each six-byte group is a node with one item, and that item is the next group. A reader that
  // recursed without a limit could run out of stack here.
  for (int i = 0; i < 100000; ++i) bytes.insert(bytes.end(), {5, 0, 1, 0, 0, 0});
  CDataDocument doc;
  Status status;
  EXPECT_TRUE(LoadBytes(doc, bytes, &status));
  EXPECT_EQ(status, Status::kStopped);
  int depth = 0;
  for (const CData* n = &doc.Root(); n->GetCount() == 1; n = n->GetElement(0).value.GetNode()) ++depth;
  EXPECT_EQ(depth, CData::kMaxReadDepth);
}

TEST_F(CDataDocumentFiles, SaveAndLoadFiles) {
  CDataDocument doc;
  doc.Root().AddInt(T("Width"), 7);
  const std::string path = (dir_ / "doc.bin").string();
  ASSERT_TRUE(doc.Save(path));
  EXPECT_FALSE(doc.Save((dir_ / "missing" / "doc.bin").string()));

  CDataDocument back;
  back.Root().AddInt(TokenId("AbandonedObjects"), 1);
  EXPECT_FALSE(back.Load((dir_ / "absent.bin").string()));
  EXPECT_EQ(back.Root().GetCount(), 1u);  // kept when the file cannot be opened
  ASSERT_TRUE(back.Load(path));
  EXPECT_EQ(back.Root().GetInt(T("Width"), 0), 7);

  // A file not in the form empties the root; the answer says only that the
  // file was read. From memory the same bytes answer false.
  const std::string junk = (dir_ / "junk.bin").string();
  std::FILE* f = std::fopen(junk.c_str(), "wb");
  std::fputs("junk", f);
  std::fclose(f);
  // Set to kComplete first, so the check below can tell that Load itself wrote kStopped.
  Status status = Status::kComplete;
  EXPECT_TRUE(back.Load(junk, &status));
  EXPECT_EQ(back.Root().GetCount(), 0u);
  EXPECT_EQ(status, Status::kStopped);
  // Refilled because the load by path has just emptied the root; otherwise the next count of 0
  // would prove nothing.
  back.Root().AddInt(T("Width"), 7);
  f = std::fopen(junk.c_str(), "rb");
  EXPECT_TRUE(back.Load(f));
  std::fclose(f);
  EXPECT_EQ(back.Root().GetCount(), 0u);
  EXPECT_FALSE(LoadBytes(back, {'j', 'u', 'n', 'k'}));

  // A larger image through an open file.
  CDataDocument big;
  for (int i = 0; i < 3000; ++i) big.Root().AddString(T("Name"), "some text " + std::to_string(i));
  f = std::fopen(path.c_str(), "wb");
  ASSERT_TRUE(big.Save(f));
  std::fclose(f);
  f = std::fopen(path.c_str(), "rb");
  ASSERT_TRUE(back.Load(f));
  std::fclose(f);
  EXPECT_EQ(back.Root().GetCount(), 3000u);
  EXPECT_EQ(back.Root().GetStringAt(2999, ""), "some text 2999");
}

TEST(CDataDocument, WalkingByKeyAndIndex) {
  CDataDocument doc;
  CData& root = doc.Root();
  root.AddByteArray(T("Bits"), std::make_unique<CData::ByteArray>());
  root.AddBinData(T("Data"), std::make_shared<CBinData>());
  root.AddNode(T("Config")).AddInt(T("Width"), 1);
  root.AddNamedString("v", "Mine", 0);
  CDataNodeHandle* r = doc.GetRoot();

  // Binary data gives 4, a node 5 and a string 3. The byte array gives -1, the same as a missing
  // key, so -1 does not prove that a key is absent.
  const struct {
    const char* key;
    int32_t type;
  } types[] = {{"Bits", -1}, {"Data", 4}, {"Config", 5}, {"Mine", 3}, {"Absent", -1}};
  for (const auto& c : types) EXPECT_EQ(doc.GetType(r, c.key), c.type) << c.key;
  EXPECT_EQ(doc.GetTypeAt(r, 1), 4);
  EXPECT_EQ(doc.GetTypeAt(r, 9), -1);
  EXPECT_EQ(doc.IndexOf(r, "Mine"), 3);
  EXPECT_EQ(doc.GetNameAt(r, 3), "Mine");
  EXPECT_EQ(doc.GetNameAt(r, 4), "");

  CDataNodeHandle* a = nullptr;
  CDataNodeHandle* b = nullptr;
  ASSERT_TRUE(doc.GetNode(r, "Config", &a));
  ASSERT_TRUE(doc.GetNodeAt(r, 2, &b));
  // Both ways of reaching the Config node must yield the same handle, so handles can be compared
  // by pointer to see if they mean the same node.
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->GetNode()->GetInt(T("Width"), 0), 1);
  EXPECT_FALSE(doc.GetNode(r, "Data", &b));
  EXPECT_FALSE(doc.GetNodeAt(r, 0, &b));

  // Removing a missing key or an index past the end answers true and changes nothing, so true does
  // not mean that an item went away.
  EXPECT_TRUE(doc.Remove(r, "Absent"));
  EXPECT_EQ(root.GetCount(), 4u);
  EXPECT_TRUE(doc.RemoveAt(r, 0));
  EXPECT_EQ(doc.IndexOf(r, "Mine"), 2);
  EXPECT_TRUE(doc.RemoveAt(r, 7));
  EXPECT_EQ(root.GetCount(), 3u);
}

// Removing a node kills the handles of its whole subtree, here Config and the Options node inside
// it, while the sibling Data keeps a live one. Handles are read after their node is gone, so they
// must outlive it. Clearing the root or loading a new image kills the handles below the root, but
// the root's own handle stays good.
TEST(CDataDocument, HandlesOfRemovedNodesGoDead) {
  CDataDocument doc;
  CDataNodeHandle* r = doc.GetRoot();
  doc.Root().AddNode(T("Config")).AddNode(T("Options"));
  doc.Root().AddNode(T("Data"));
  CDataNodeHandle *config, *options, *data;
  ASSERT_TRUE(doc.GetNode(r, "Config", &config));
  ASSERT_TRUE(doc.GetNode(config, "Options", &options));
  ASSERT_TRUE(doc.GetNode(r, "Data", &data));

  ASSERT_TRUE(doc.Remove(r, "Config"));
  for (CDataNodeHandle* h : {config, options}) {
    EXPECT_TRUE(h->IsDead());
    EXPECT_EQ(h->GetNode(), nullptr);
    EXPECT_FALSE(doc.ClearNode(h));
    EXPECT_EQ(doc.IndexOf(h, "Options"), -1);
    EXPECT_EQ(doc.GetType(h, "Options"), -1);
    EXPECT_EQ(doc.GetNameAt(h, 0), "");
    EXPECT_FALSE(doc.GetNodeAt(h, 0, nullptr));
  }
  EXPECT_FALSE(data->IsDead());

  // A new node, even at a reused address, gets a fresh handle.
  doc.Root().AddNode(T("Config"));
  CDataNodeHandle* fresh = nullptr;
  ASSERT_TRUE(doc.GetNode(r, "Config", &fresh));
  EXPECT_FALSE(fresh->IsDead());
  EXPECT_NE(fresh, config);

  ASSERT_TRUE(doc.ClearNode(r));
  EXPECT_TRUE(data->IsDead());
  EXPECT_TRUE(fresh->IsDead());
  EXPECT_FALSE(r->IsDead());

  CDataNodeHandle* loaded = nullptr;
  ASSERT_TRUE(LoadBytes(doc, kWorkedDocument));
  ASSERT_TRUE(doc.GetNode(r, "Options", &loaded));
  ASSERT_TRUE(LoadBytes(doc, kWorkedDocument));
  EXPECT_TRUE(loaded->IsDead());

  // Another document's handle is refused.
  CDataDocument other;
  EXPECT_FALSE(doc.ClearNode(other.GetRoot()));
}

TEST(CDataDocumentDeathTest, UnimplementedOperationsEndTheProcess) {
  CDataDocument doc;
  CDataNodeHandle* r = doc.GetRoot();
  bool b;
  int32_t i;
  double d;
  std::string s;
  std::vector<uint8_t> v;
  const struct {
    std::function<void()> call;
    int line;
  } cases[] = {
      {[&] { doc.GetBool(r, "X", b); }, 41},   {[&] { doc.GetInt(r, "X", i); }, 48},
      {[&] { doc.GetDouble(r, "X", d); }, 55}, {[&] { doc.GetString(r, "X", s); }, 61},
      {[&] { doc.GetBinary(r, "X", v); }, 68}, {[&] { doc.AddNode(r, "X", nullptr); }, 92},
      {[&] { doc.SetName(r, 0, "X"); }, 99},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // EXPECT_DEATH runs the call in a child process, so the loop goes on after each abort. The
    // line number in the pattern fails a call that dies at some other assertion.
    EXPECT_DEATH(c.call(),
                 "main/lib/base/cdata/HAData:" + std::to_string(c.line) + ": Assertion `false' failed");
  }
}

TEST(CDataDocument, OverlongKeysAreRefusedBeforeWriting) {
  CDataDocument doc;
  // A key's length is stored in one byte, so 255 is the longest that fits and 256 must throw. The
  // output pointer has to stay null, so the caller gets no half-written image.
  doc.Root().AddNamedString("v", std::string(256, 'k').c_str(), 0);
  std::unique_ptr<uint8_t[]> data;
  uint32_t size = 0;
  EXPECT_THROW(doc.SaveToMemory(data, size), CException);
  EXPECT_EQ(data, nullptr);
}

}  // namespace
}  // namespace zqlib
