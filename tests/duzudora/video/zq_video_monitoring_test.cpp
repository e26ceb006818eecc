/*
 * Exercises TZQVideoFrameMotionInfos, a list of entries with an identifier, a name and a data
 * tree, whose overlay object is made when first asked for. The fixture swaps the overlay factory
 * for FakeCreate, which counts its calls and records the data and frame it was given, so the tests
 * can tell a stored overlay from a new one. They also cover copies, replacement, saving into one
 * tree, and use from two threads under the lock given to SetLock.
 */
#include "duzudora/video/zq_video_monitoring.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace duzudora {
namespace {

// Keeps what the factory was given, for the tests to compare; the overridden methods give fixed
// answers and do no work.
struct TFakeMotionInfo : IZQMotionInfo {
  TZQMotionInfo* GetSelf() override { return nullptr; }
  bool Checkable() override { return true; }
  std::string GetClassName() override { return "Fake"; }
  void SetAlpha(double) override {}
  void Draw(TZQDirectX&, const TZQMotionInfoRenderingData&) override {}
  bool ContainDataToDraw() override { return true; }
  int32_t GetSourceSurface() override { return -1; }
  uint32_t GetIntelliFigureCount() override { return 0; }
  TZQFigure* GetIntelliFigureByIndex(int32_t) override { return nullptr; }
  void SetSourceSourface(int32_t) override {}
  TZQDXRect GetMaskBound() override { return {}; }
  void SetRenderFigureOption(TZQRenderFigureOption, bool) override {}

  IZQDataPtr Data;
  IZQVideoFramePtr Frame;
};

struct TFakeFrame : IZQVideoFrame {
  TZQVideoFrameMotionInfos GetMotionInfos() override { return {}; }
  TZQRotationType GetRotateType() override { return TZQRotationType::rt0; }
  int32_t GetRotatedWidth() override { return 0; }
  int32_t GetRotatedHeight() override { return 0; }
};

TGUID Id(uint32_t n);

// Where a "borrow" result, while its overlay is made, asks a copy of the
// record for the overlay of Id(1), as overlays borrow the frame's tracker.
TZQVideoFrameMotionInfos* gBorrowFrom = nullptr;
IZQMotionInfoPtr gBorrowed;

// The fake factory: counts its calls and refuses data whose "Class" is "none".
std::atomic<int> gCreated{0};
IZQMotionInfoPtr FakeCreate(const IZQDataPtr& aData, const IZQVideoFramePtr& aFrame) {
  // Counted before the refusal, so a call that yields null shows up too.
  ++gCreated;
  if (aData->ReadString("Class", "") == "none") return nullptr;
  if (aData->ReadString("Class", "") == "borrow" && gBorrowFrom) {
    // Runs while GetMotionInfo for the outer entry is still on the stack, so this re-enters the
    // record from its own factory call on the same thread.
    TZQVideoFrameMotionInfos copy = gBorrowFrom->Copy();
    gBorrowed = copy.GetMotionInfo(Id(1));
  }
  auto info = std::make_shared<TFakeMotionInfo>();
  info->Data = aData;
  info->Frame = aFrame;
  return info;
}

TGUID Id(uint32_t n) {
  TGUID g;
  g.D1 = n;
  return g;
}

IZQDataPtr DataWithClass(const std::string& aClass) {
  IZQDataPtr d = CreateZQData();
  d->WriteString("Class", aClass);
  return d;
}

class MotionInfosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = SetCreateMotionInfoFunc(&FakeCreate);
    gCreated = 0;
    infos.SetLock(lock.get());
  }
  void TearDown() override { SetCreateMotionInfoFunc(previous_); }

  // Declared before infos so that it is destroyed after it: SetLock is given just the raw pointer.
  std::shared_ptr<TCriticalSection> lock = TCriticalSection::Create();
  TZQVideoFrameMotionInfos infos;

 private:
  TCreateMotionInfoFunc previous_ = nullptr;
};

TEST_F(MotionInfosTest, OverlayObjectIsMadeOnceAndNilAsksAgain) {
  infos.AddMotionInfoData(Id(1), "Motion", DataWithClass("motion"));
  infos.AddMotionInfoData(Id(2), "Refused", DataWithClass("none"));
  infos.AddMotionInfoData(Id(3), "NoData", nullptr);

  IZQMotionInfoPtr first = infos.GetMotionInfo(Id(1));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(infos.GetMotionInfo(Id(1)), first);
  EXPECT_EQ(gCreated, 1);

  // A refusal is not remembered: both calls reach the factory, taking the count from 1 to 3.
  EXPECT_EQ(infos.GetMotionInfo(Id(2)), nullptr);
  EXPECT_EQ(infos.GetMotionInfo(Id(2)), nullptr);
  EXPECT_EQ(gCreated, 3);

  // An entry without data is given an empty tree first.
  auto noData = std::dynamic_pointer_cast<TFakeMotionInfo>(infos.GetMotionInfo(Id(3)));
  ASSERT_NE(noData, nullptr);
  ASSERT_NE(noData->Data, nullptr);
  EXPECT_EQ(noData->Data->GetCount(), 0);
  EXPECT_EQ(infos.GetMotionInfoData(Id(3)), noData->Data);

  // An unknown identifier gives null without a factory call; the fourth call was for Id(3).
  EXPECT_EQ(infos.GetMotionInfo(Id(9)), nullptr);
  EXPECT_EQ(gCreated, 4);
}

TEST_F(MotionInfosTest, OverlayObjectGetsTheRequestedVideoFrame) {
  struct TFrameSource {
    IZQVideoFramePtr frame = std::make_shared<TFakeFrame>();
    int calls = 0;
    void Request(IZQVideoFramePtr& aFrame) {
      ++calls;
      aFrame = frame;
    }
  } source;
  infos.SetOnRequestVideoFrame(BindMethod<&TFrameSource::Request>(&source));
  infos.AddMotionInfoData(Id(1), "Motion", DataWithClass("motion"));
  auto info = std::dynamic_pointer_cast<TFakeMotionInfo>(infos.GetMotionInfo(Id(1)));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->Frame, source.frame);
  // The overlay exists by now, so asking again must not request a frame and calls stays 1.
  infos.GetMotionInfo(Id(1));
  EXPECT_EQ(source.calls, 1);
}

TEST_F(MotionInfosTest, CopiesShareTheOverlayObjectsButNotAddsOrClears) {
  infos.AddMotionInfoData(Id(1), "Tracker", DataWithClass("tracker"));
  infos.AddMotionInfoData(Id(2), "Borrower", DataWithClass("borrow"));
  gBorrowFrom = &infos;
  gBorrowed = nullptr;
  // Making the borrower asks for the tracker inside the factory, so this one call makes two
  // overlays and brings gCreated to 2.
  IZQMotionInfoPtr borrower = infos.GetMotionInfo(Id(2));
  ASSERT_NE(borrower, nullptr);
  ASSERT_NE(gBorrowed, nullptr);
  // Made once, through the copy, and kept for the record.
  EXPECT_EQ(infos.GetMotionInfo(Id(1)), gBorrowed);
  EXPECT_EQ(gCreated, 2);

  // A result that would borrow from itself gets nothing while it is made.
  infos.UpdateMotionInfo(Id(1), Id(1), "Self", DataWithClass("borrow"));
  // Set to something non-null first, so that null afterwards proves the nested request ran and
  // came back empty.
  gBorrowed = borrower;
  IZQMotionInfoPtr self = infos.GetMotionInfo(Id(1));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(gBorrowed, nullptr);
  EXPECT_EQ(infos.GetMotionInfo(Id(1)), self);
  gBorrowFrom = nullptr;

  TZQVideoFrameMotionInfos copy = infos.Copy();
  copy.AddMotionInfoData(Id(3), "CopyOnly", DataWithClass("c"));
  EXPECT_FALSE(infos.Exists(Id(3)));
  // Clearing empties this record alone: copy keeps the two entries it was made with plus its own
  // third, and still finds the same borrower object.
  infos.Clear();
  EXPECT_EQ(copy.MotionInfoCount(), 3);
  EXPECT_EQ(copy.GetMotionInfo(Id(2)), borrower);
}

TEST_F(MotionInfosTest, UpdateReplacesTheFirstEntryOrAppends) {
  infos.AddMotionInfoData(Id(1), "A", DataWithClass("a"));
  infos.AddMotionInfoData(Id(1), "Second", DataWithClass("second"));
  IZQMotionInfoPtr before = infos.GetMotionInfo(Id(1));

  IZQDataPtr replaced = DataWithClass("b");
  // Both entries carry Id(1). The first is changed in place: it keeps index 0 and takes the new
  // identifier, name and data.
  infos.UpdateMotionInfo(Id(1), Id(5), "B", replaced);
  EXPECT_EQ(infos.MotionInfoCount(), 2);
  EXPECT_EQ(infos.IndexOfMotionInfo(Id(5)), 0);
  EXPECT_EQ(infos.GetMotionInfoIDName(Id(5)), "B");
  EXPECT_EQ(infos.GetMotionInfoData(Id(5)), replaced);
  EXPECT_NE(infos.GetMotionInfo(Id(5)), before);  // the old overlay object went
  // The repeated identifier now finds its second entry.
  EXPECT_EQ(infos.GetMotionInfoIDName(Id(1)), "Second");

  // Id(8) is in no entry, so this appends under Id(9); the identifier searched for is not stored.
  infos.UpdateMotionInfo(Id(8), Id(9), "New", DataWithClass("c"));
  EXPECT_EQ(infos.MotionInfoCount(), 3);
  EXPECT_EQ(infos.IndexOfMotionInfo(Id(9)), 2);
  EXPECT_FALSE(infos.Exists(Id(8)));
  EXPECT_TRUE(infos.Exists(Id(9)));
  EXPECT_EQ(infos.GetMotionInfoIDName(Id(8)), "");
  EXPECT_EQ(infos.GetMotionInfoData(Id(8)), nullptr);

  infos.Clear();
  EXPECT_EQ(infos.MotionInfoCount(), 0);
  EXPECT_FALSE(infos.Exists(Id(9)));
}

TEST_F(MotionInfosTest, SaveToZQDataNamesEachTreeInOrder) {
  EXPECT_EQ(infos.SaveToZQData()->GetCount(), 0);
  infos.AddMotionInfoData(Id(1), "One", DataWithClass("1"));
  infos.AddMotionInfoData(Id(2), "Two", DataWithClass("2"));
  infos.AddMotionInfoData(Id(3), "Three", nullptr);
  infos.AddMotionInfoData(Id(4), "Four", DataWithClass("4"));

  IZQDataPtr all = infos.SaveToZQData();
  EXPECT_EQ(all->GetNames(), (std::vector<std::string>{"One", "Two", "Four"}));
  EXPECT_EQ(all->ReadZQData("Two")->ReadString("Class", ""), "2");
  // A later entry of the same name without data takes the name's tree away.
  infos.AddMotionInfoData(Id(5), "Two", nullptr);
  EXPECT_EQ(infos.SaveToZQData()->GetNames(), (std::vector<std::string>{"One", "Four"}));

  // The saved order follows this list, not the record. Id(7) is unknown and Id(3) has no data, so
  // both are passed over.
  const TGUID enabled[] = {Id(4), Id(7), Id(3), Id(1)};
  IZQDataPtr subset = infos.SaveToZQData(enabled);
  EXPECT_EQ(subset->GetNames(), (std::vector<std::string>{"Four", "One"}));
  EXPECT_EQ(subset->ReadZQData("Four")->ReadString("Class", ""), "4");
}

TEST_F(MotionInfosTest, WriterAndReadersShareTheLock) {
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (uint32_t i = 0; i < 2000; ++i) {
      infos.AddMotionInfoData(Id(i), "D" + std::to_string(i), DataWithClass("x"));
      // Clears after i 499, 999, 1499 and 1999. The last of these is also the writer's last
      // change, which is why the count is 0 after the join.
      if (i % 500 == 499) infos.Clear();
    }
    done = true;
  });
  while (!done) {
    // Results are ignored, since they depend on how far the writer is; the calls are there to
    // overlap lookups, overlay creation and saving with the adds and clears.
    for (uint32_t i = 0; i < 50; ++i) {
      infos.Exists(Id(i));
      infos.IndexOfMotionInfo(Id(i));
      infos.GetMotionInfoData(Id(i));
      infos.GetMotionInfoIDName(Id(i));
      infos.GetMotionInfo(Id(i));
    }
    infos.SaveToZQData();
  }
  writer.join();
  EXPECT_EQ(infos.MotionInfoCount(), 0);
}

}  // namespace
}  // namespace duzudora
