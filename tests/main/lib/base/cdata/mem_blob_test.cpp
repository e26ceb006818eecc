/*
 * Checks a byte buffer that is a view, an offset and a size, onto a block shared between copies.
 * The tests follow who owns the block: outside memory is only viewed, copies and assignments
 * share, and a new allocation detaches one blob from the others. The last tests pass a data tree
 * through blobs and check which raw buffer records are accepted.
 */
#include "main/lib/base/cdata/mem_blob.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zqlib {
namespace {

TEST(CMemBlob, EmptyBlobHasAValidPointer) {
  CMemBlob blob(0);
  EXPECT_EQ(blob.GetSize(), 0);
  EXPECT_NE(blob.GetPtr(0), nullptr);
  EXPECT_TRUE(blob.GetBlock()->owned);
}

TEST(CMemBlob, WrapViewsOutsideMemoryWithoutOwningIt) {
  uint8_t outside[32];
  std::memset(outside, 7, sizeof outside);
  {
    CMemBlob blob(0);
    // Offset 8 and size 16: byte 1 of the blob is therefore outside[9].
    blob.Wrap(outside, 8, 16);
    EXPECT_EQ(blob.GetPtr(0), outside + 8);
    EXPECT_EQ(blob.GetSize(), 16);
    EXPECT_FALSE(blob.GetBlock()->owned);
    *blob.GetPtr(1) = 1;
  }
  // The blob is gone; the memory is untouched apart from the write through it.
  EXPECT_EQ(outside[9], 1);
  EXPECT_EQ(outside[0], 7);
}

TEST(CMemBlob, AssignCountsFromTheBlockAndSharesIt) {
  CMemBlob source(64);
  for (int i = 0; i < 64; ++i) *source.GetPtr(i) = static_cast<uint8_t>(i);
  CMemBlob shifted(0);
  shifted.Assign(source, 16, 32);
  CMemBlob view(0);
  // The offset is not added to the 16 at which the source view starts.
  view.Assign(shifted, 4, 8);
  EXPECT_EQ(*view.GetPtr(0), 4);  // byte 4 of the block, not 20
  EXPECT_EQ(view.GetSize(), 8);
  EXPECT_EQ(view.GetBlock(), source.GetBlock());
  // Again 5 counts from the block; relative to the view's own start at 4 it would read byte 9.
  view.Assign(view, 5, 1);  // self-assignment keeps the block
  EXPECT_EQ(*view.GetPtr(0), 5);
}

TEST(CMemBlob, CopiesShareBytesAndTheOldBlockGoesWithItsLastHolder) {
  CMemBlob first(8);
  std::memset(first.GetPtr(0), 0, 8);
  CMemBlob second(first);
  *second.GetPtr(3) = 42;
  EXPECT_EQ(*first.GetPtr(3), 42);

  // A weak pointer observes the block without counting as a holder, so it expires exactly when the
  // last blob lets go.
  std::weak_ptr<WinBlock> old = first.GetBlock();
  first.Allocate(4);
  EXPECT_EQ(first.GetSize(), 4);
  EXPECT_FALSE(old.expired());  // second still holds it
  EXPECT_EQ(*second.GetPtr(3), 42);
  second.Allocate(2);
  EXPECT_TRUE(old.expired());
}

TEST(CMemBlob, CDataThroughBlobs) {
  CMemBlob empty(0);
  empty.WriteCData(CData());
  // An empty tree still takes one byte, a zero.
  ASSERT_EQ(empty.GetSize(), 1);
  EXPECT_EQ(*empty.GetPtr(0), 0);

  CData tree;
  tree.AddInt(TokenId("Width"), 640);
  tree.AddNode(TokenId("Options")).AddString(TokenId("Name"), "name");
  CMemBlob written(0);
  written.WriteCData(tree);
  EXPECT_EQ(written.GetSize(), tree.GetTaggedSize());

  // The record only points at the bytes of the written blob, which must outlive it.
  const zqlib_buffer record{written.GetPtr(0), written.GetSize()};
  CMemBlob copy(record);
  EXPECT_NE(copy.GetPtr(0), written.GetPtr(0));  // an owned copy
  CData back;
  CData::ReadStatus status;
  copy.ReadCData(back, &status);
  EXPECT_EQ(status, CData::ReadStatus::kComplete);
  EXPECT_EQ(back.GetInt(TokenId("Width"), 0), 640);
  EXPECT_EQ(back.GetOptionsNode().GetString(TokenId("Name"), ""), "name");
}

// A size may not be negative, and a null pointer is accepted only with size 0.
TEST(CMemBlob, BadBufferRecordsAreRefused) {
  const uint8_t byte = 0;
  const struct {
    zqlib_buffer record;
    bool ok;
  } cases[] = {
      {{&byte, -1}, false}, {{nullptr, 1}, false}, {{nullptr, 0}, true},
      {{&byte, 0}, true},   {{&byte, 1}, true},
  };
  for (const auto& c : cases) {
    if (c.ok) {
      CMemBlob blob(c.record);
      EXPECT_EQ(blob.GetSize(), c.record.size);
    } else {
      EXPECT_THROW(CMemBlob blob(c.record), CException) << c.record.size;
    }
  }
}

}  // namespace
}  // namespace zqlib
