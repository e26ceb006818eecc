/*
 * Exercises the image implementation under the public image class: sizes in samples and pixels,
 * views that share a buffer, and who returns a frame when. A test frame manager records each
 * allocation and release, so tests can tell reuse from reallocation and see that a failure leaves
 * nothing behind. An image and its views count as users of one buffer, and the frame goes back
 * when the last of them is destroyed. The fixture checks that balance after each test, which works
 * because the images are locals and are gone by then.
 */
#include "main/target/windll/image/zqimage_impl.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::CExceptionText;
using zqtest::TestFrameManager;
using Impl = std::unique_ptr<CZQImageImplBase>;

// Sizes are in samples, not pixels. The unique_ptr takes the raw pointer that the factory returns,
// as for every factory call in these tests.
Impl Make(PixelFormat fmt, int32_t dx, int32_t dy) {
  return Impl(CZQImageImplBase::CreateNewImageBase(fmt, dx, dy));
}

uint8_t* Bytes(CZQImageImplBase& img) { return static_cast<uint8_t*>(img.GetData()); }

class ImageImplTest : public ::testing::Test {
 protected:
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0) << "every frame goes back"; }
  TestFrameManager frames;
};

// Width and height of one sample in pixels, and its size in bytes.
struct FormatRow {
  PixelFormat fmt;
  int32_t sdx, sdy, size;
};

// An image is sized in samples, but the allocator is asked in pixels. For 4 by 3 samples of
// YUV420BLOCK that is 64 by 48 pixels, with rows of 4 x 384 = 1536 bytes.
TEST_F(ImageImplTest, NineFormatsReportTheirConstantsAndAskForPixels) {
  const FormatRow rows[] = {
      {PixelFormat::BOOL8, 1, 1, 1},
      {PixelFormat::GRAY, 1, 1, 1},
      {PixelFormat::RGB, 1, 1, 4},
      {PixelFormat::YUV, 1, 1, 4},
      {PixelFormat::YUYV, 2, 1, 4},
      {PixelFormat::UYVY, 2, 1, 4},
      {PixelFormat::RGBBAYER, 1, 1, 1},
      {PixelFormat::YUVBAYERBLOCK, 2, 2, 4},
      {PixelFormat::YUV420BLOCK, 16, 16, 384},
  };
  for (const FormatRow& r : rows) {
    SCOPED_TRACE(int(r.fmt));
    const size_t before = frames.Allocs().size();
    Impl img = Make(r.fmt, 4, 3);
    EXPECT_EQ(img->GetPixelFormat(), r.fmt);
    EXPECT_EQ(img->GetSampleDx(), r.sdx);
    EXPECT_EQ(img->GetSampleDy(), r.sdy);
    EXPECT_EQ(img->GetSampleSize(), r.size);
    EXPECT_EQ(img->GetRect(), (TImageRect{0, 0, 4, 3}));
    EXPECT_EQ(img->GetRectInPixels(), (TImageRect{0, 0, 4 * r.sdx, 3 * r.sdy}));
    EXPECT_EQ(img->GetDxInPixels(), 4 * r.sdx);
    EXPECT_EQ(img->GetRowSize(), 4 * r.size);
    EXPECT_EQ(img->GetScanline(), 4);
    EXPECT_EQ(img->GetScanlineSize(), 4 * r.size);
    EXPECT_EQ(img->GetUseCount(), 1);
    // One allocation per image; the checks below compare what was asked for with what the image
    // then reports.
    ASSERT_EQ(frames.Allocs().size(), before + 1);
    const auto& call = frames.Allocs().back();
    EXPECT_EQ(call.dx, uint32_t(4 * r.sdx));
    EXPECT_EQ(call.dy, uint32_t(3 * r.sdy));
    EXPECT_EQ(call.format, uint32_t(r.fmt));
    EXPECT_EQ(img->GetAVFrame(), call.frame);
    EXPECT_EQ(img->GetData(), call.frame->data[0]);
  }
}

TEST_F(ImageImplTest, YuyvOf20By10SamplesIs40PixelsWide) {
  Impl img = Make(PixelFormat::YUYV, 20, 10);
  EXPECT_EQ(img->GetRectInPixels(), (TImageRect{0, 0, 40, 10}));
}

TEST_F(ImageImplTest, FrameConstructorTakesTheFrameAndFreesItOnceWithTheLastSharer) {
  // Seven pixels hold three whole YUYV samples; the odd pixel is left out.
  AVFrame* odd = TestFrameManager::MakeFrame(7, 2, 4);
  Impl yuyv(CZQImageImplBase::CreateNewImageBase(odd, PixelFormat::YUYV));
  EXPECT_EQ(yuyv->GetDx(), 3);
  EXPECT_EQ(yuyv->GetDy(), 2);
  EXPECT_EQ(yuyv->GetAVFrame(), odd);

  // Rounded down to whole 16 by 16 blocks: 100 / 16 = 6 and 50 / 16 = 3.
  AVFrame* blocks = TestFrameManager::MakeFrame(100, 50, 8);
  Impl mb(CZQImageImplBase::CreateNewImageBase(blocks, PixelFormat::YUV420BLOCK));
  EXPECT_EQ(mb->GetDx(), 6);
  EXPECT_EQ(mb->GetDy(), 3);
  EXPECT_EQ(mb->GetScanlineSize(), 6 * 384);

  Impl view(mb->CreateMap());
  EXPECT_EQ(mb->GetUseCount(), 2);
  // The view still uses the buffer, so dropping the image it came from must not free the frame.
  mb.reset();
  EXPECT_TRUE(frames.Frees().empty());
  view.reset();
  ASSERT_EQ(frames.Frees().size(), 1u);
  EXPECT_EQ(frames.Frees()[0], blocks);
  yuyv.reset();
  ASSERT_EQ(frames.Frees().size(), 2u);
  EXPECT_EQ(frames.Frees()[1], odd);
  // Frames made by the host are not in Allocs: balance by hand.
  EXPECT_EQ(frames.Outstanding(), -2);
  // The two releases without an allocation make the balance -2, and TearDown expects 0. The cast
  // is needed because Frees gives out a const reference.
  const_cast<std::vector<AVFrame*>&>(frames.Frees()).clear();
}

TEST_F(ImageImplTest, SizeInSamplesOfAnotherFormat) {
  Impl gray = Make(PixelFormat::GRAY, 33, 33);
  // Starting values that no correct result can have, so an output left unset shows.
  int32_t dx = -1, dy = -1;
  // Rounds down: 33 / 16 = 2.
  gray->GetSizeInSamplesOf(&dx, &dy, PixelFormat::YUV420BLOCK);
  EXPECT_EQ(dx, 2);
  EXPECT_EQ(dy, 2);
  Impl small = Make(PixelFormat::GRAY, 15, 15);
  // 15 / 16 = 0, and an image of no samples is a valid result, not an error.
  Impl mb(small->CreateNewImage(PixelFormat::YUV420BLOCK));
  EXPECT_EQ(mb->GetDx(), 0);
  EXPECT_EQ(mb->GetDy(), 0);
  Impl yuyv = Make(PixelFormat::YUYV, 5, 2);
  // Converted through pixels: 5 YUYV samples are 10 pixels, hence 10 YUV samples.
  Impl yuv(yuyv->CreateNewImage(PixelFormat::YUV));
  EXPECT_EQ(yuv->GetDx(), 10);
}

// The order of checks is fixed as well: a null frame with format NONE reports the format, so the
// format is looked at before the pointer.
TEST_F(ImageImplTest, EveryFailureHasItsTextAndLeavesNothingBehind) {
  Impl gray = Make(PixelFormat::GRAY, 4, 4);
  // Has a format but no buffer, which is the state that the view and relocation cases need.
  Impl empty(CZQImageImplBase::CreateNewImageBase(PixelFormat::GRAY));
  const size_t allocs = frames.Allocs().size();
  const void* data = gray->GetData();
  // Left unset on purpose; the call that takes their addresses throws for the bad format.
  int32_t dx, dy;
  struct Case {
    const char* name;
    std::function<void()> call;
    const char* text;
  } cases[] = {
      {"negative dx", [] { Make(PixelFormat::RGB, -1, 4); },
       "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range"},
      {"negative dy", [] { Make(PixelFormat::RGB, 4, -1); },
       "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range"},
      {"null frame", [] { Impl(CZQImageImplBase::CreateNewImageBase(nullptr, PixelFormat::GRAY)); },
       "Exception [main/target/windll/image/zqimage_impl:306] - Using null-pointer"},
      {"size of format 9", [&] { gray->GetSizeInSamplesOf(&dx, &dy, PixelFormat(9)); },
       "Exception [main/lib/base/pixel_format:507] - Invalid range"},
      {"new image of format 9", [&] { Impl(gray->CreateNewImage(PixelFormat(9))); },
       "Exception [main/lib/base/pixel_format:507] - Invalid range"},
      {"factory 9 empty", [] { Impl(CZQImageImplBase::CreateNewImageBase(PixelFormat(9))); },
       "Exception [main/target/windll/image/zqimage:71] - Wrong format"},
      {"factory 9 sized", [] { Make(PixelFormat(9), 1, 1); },
       "Exception [main/target/windll/image/zqimage:109] - Wrong format"},
      {"factory -1 frame", [] { Impl(CZQImageImplBase::CreateNewImageBase(nullptr, PixelFormat::NONE)); },
       "Exception [main/target/windll/image/zqimage:147] - Wrong format"},
      {"map whole", [&] { Impl(empty->CreateMap()); },
       "Exception [main/target/windll/image/zqimage_impl:492] - Using null-pointer"},
      {"map bounds",
       [&] {
         // Wrapped in Impl so that a view returned against expectation would still be freed.
         Impl(empty->CreateMap(TImageBounds{0, 0, 1, 1}));
       },
       "Exception [main/target/windll/image/zqimage_impl:504] - Using null-pointer"},
      {"map rect",
       [&] {
         Impl(empty->CreateMap(TImageRect{0, 0, 1, 1}));
       },
       "Exception [main/target/windll/image/zqimage_impl:516] - Using null-pointer"},
      {"reloc x", [&] { empty->RelocMapX(1); },
       "Exception [main/target/windll/image/zqimage_impl:538] - Using null-pointer"},
      {"reloc y", [&] { empty->RelocMapY(1); },
       "Exception [main/target/windll/image/zqimage_impl:546] - Using null-pointer"},
      {"reloc", [&] { empty->RelocMap(1, 1); },
       "Exception [main/target/windll/image/zqimage_impl:554] - Using null-pointer"},
      {"convert to 9", [&] { Impl(gray->ConvertToNew(PixelFormat(9))); },
       "Exception [main/lib/base/pixel_format:507] - Invalid range"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CExceptionText(c.call), c.text) << c.name;
  }
  // Covers all the cases at once, including those that had a valid image to work on.
  EXPECT_EQ(frames.Allocs().size(), allocs) << "no failure allocates";
  EXPECT_EQ(gray->GetData(), data);
  // The failed relocations must not have moved the null pointer, and no buffer may have appeared.
  EXPECT_EQ(empty->GetData(), nullptr);
  EXPECT_EQ(empty->GetUseCount(), 0);
  EXPECT_EQ(empty->GetAVFrame(), nullptr);
}

// Covers an allocator that gives no frame, one that gives a frame without pixels, and sizes that
// must be refused before it is asked.
TEST_F(ImageImplTest, AllocatorFaultsThrowAndBalance) {
  {
    frames.SetRefuseAll(true);
    EXPECT_EQ(CExceptionText([] { Make(PixelFormat::GRAY, 4, 4); }),
              "Exception [main/target/windll/image/zqimage_impl:297] - Using null-pointer");
    frames.SetRefuseAll(false);
    frames.SetNoData(true);
    EXPECT_EQ(CExceptionText([] { Make(PixelFormat::GRAY, 4, 4); }),
              "Exception [main/target/windll/image/zqimage_impl:297] - Using null-pointer");
    // A frame was handed out in this case, so it has to be returned although the constructor
    // throws.
    EXPECT_EQ(frames.Frees().size(), 1u) << "the frame without data went back";
    frames.SetNoData(false);
  }
  const size_t allocs = frames.Allocs().size();
  // 0x10000001 blocks are 0x100000010 pixels wide; cut to 32 bits that would pass for 16.
  EXPECT_EQ(CExceptionText([] { Make(PixelFormat::YUV420BLOCK, 0x10000001, 1); }),
            "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range");
  // 40000 x 40000 x 4 is 6.4 billion bytes, beyond an int32.
  EXPECT_EQ(CExceptionText([] { Make(PixelFormat::RGB, 40000, 40000); }),
            "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range");
  // A row would take 0x22240002 x 4 = 2291138568 bytes, above the int32 maximum of 2147483647, and
  // is refused even with no rows.
  EXPECT_EQ(CExceptionText([] { Make(PixelFormat::YUV, 0x22240002, 0); }),
            "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range")
      << "an empty image whose rows would not fit";
  EXPECT_EQ(frames.Allocs().size(), allocs) << "refused before asking the allocator";

  AVFrame* bad = TestFrameManager::MakeFrame(4, 4, 1);
  // A frame that the constructor refuses is not taken over, so the same one can be spoiled, tried
  // and repaired twice.
  bad->width = -4;
  EXPECT_EQ(CExceptionText([&] { Impl(CZQImageImplBase::CreateNewImageBase(bad, PixelFormat::GRAY)); }),
            "Exception [main/target/windll/image/zqimage_impl:306] - Invalid range");
  bad->width = 4;
  uint8_t* pixels = bad->data[0];
  bad->data[0] = nullptr;
  EXPECT_EQ(CExceptionText([&] { Impl(CZQImageImplBase::CreateNewImageBase(bad, PixelFormat::GRAY)); }),
            "Exception [main/target/windll/image/zqimage_impl:306] - Using null-pointer");
  // Puts the pixel pointer back before the frame is freed, so it is released as it was made.
  bad->data[0] = pixels;
  TestFrameManager::FreeFrame(bad);  // still the caller's

  Impl zero = Make(PixelFormat::GRAY, 0, 0);
  EXPECT_EQ(zero->GetDx(), 0);
  // An image of 0 by 0 is allowed and still asks the allocator for a frame.
  EXPECT_EQ(frames.Allocs().back().dx, 0u);
}

// Uses no fixture, so no frame manager of this test exists and every allocation has to fail.
TEST(ImageImplNoAllocator, ByteSizeConstructorFailsCleanly) {
  EXPECT_EQ(CExceptionText([] { Make(PixelFormat::GRAY, 2, 2); }),
            "Exception [main/target/windll/image/zqimage_impl:297] - Using null-pointer");
  TZQImageData<PxYUV> d;
  EXPECT_EQ(CExceptionText([&] { d.Allocate(2, 2); }),
            "Exception [main/target/windll/image/zqimage_impl:571] - Using null-pointer");
  // A failed Allocate must leave the data empty, not half set.
  EXPECT_EQ(d.data, nullptr);
}

TEST_F(ImageImplTest, ViewsAgreeAndAddOrigins) {
  Impl gray = Make(PixelFormat::GRAY, 100, 50);
  uint8_t* base = Bytes(*gray);
  // Bounds give left, top, right and bottom with the far edges left out, while a rect gives left,
  // top, width and height. Both calls describe the same 20 by 20 area.
  Impl byBounds(gray->CreateMap(TImageBounds{10, 20, 30, 40}));
  Impl byRect(gray->CreateMap(TImageRect{10, 20, 20, 20}));
  for (auto* v : {byBounds.get(), byRect.get()}) {
    EXPECT_EQ(v->GetDx(), 20);
    EXPECT_EQ(v->GetDy(), 20);
    EXPECT_EQ(v->GetScanline(), 100);
    // Views keep the source's stride of 100, so the first byte is 20 x 100 + 10 = 2010 in.
    EXPECT_EQ(Bytes(*v), base + 20 * 100 + 10);
    auto& d = ImageDataOf<PxGray>(*v);
    EXPECT_EQ(d.originX, 10);
    EXPECT_EQ(d.originY, 20);
  }
  // Origins count from the buffer, not from the parent view: 10 + 5 = 15 and 20 + 5 = 25.
  Impl inner(byRect->CreateMap(TImageRect{5, 5, 10, 10}));
  auto& d = ImageDataOf<PxGray>(*inner);
  EXPECT_EQ(d.originX, 15);
  EXPECT_EQ(d.originY, 25);
  EXPECT_EQ(Bytes(*inner), base + 25 * 100 + 15);

  // Moves the view in place, origin and pointer together: (18, 27) is byte 2718. Since d is a
  // reference, it shows the new values at once.
  inner->RelocMap(3, 2);
  EXPECT_EQ(d.originX, 18);
  EXPECT_EQ(d.originY, 27);
  EXPECT_EQ(Bytes(*inner), base + 27 * 100 + 18);
  inner->RelocMapX(-3);
  inner->RelocMapY(-2);
  EXPECT_EQ(d.originX, 15);
  EXPECT_EQ(d.originY, 25);
  EXPECT_EQ(Bytes(*inner), base + 25 * 100 + 15);
  // The source and its three views; relocating a view changes no count.
  EXPECT_EQ(gray->GetUseCount(), 4);

  Impl rgb = Make(PixelFormat::RGB, 4, 4);
  Impl mb = Make(PixelFormat::YUV420BLOCK, 2, 2);
  uint8_t* r0 = Bytes(*rgb);
  uint8_t* m0 = Bytes(*mb);
  // Shifts count in samples, so one step is 4 bytes for RGB and 384 for YUV420BLOCK.
  rgb->RelocMapX(1);
  mb->RelocMapX(1);
  EXPECT_EQ(Bytes(*rgb), r0 + 4);
  EXPECT_EQ(Bytes(*mb), m0 + 384);
}

TEST_F(ImageImplTest, WholeViewSharesAndOutlivesItsSource) {
  Impl src = Make(PixelFormat::RGB, 8, 6);
  Impl view(src->CreateMap());
  EXPECT_EQ(view->GetRect(), src->GetRect());
  EXPECT_EQ(view->GetScanlineSize(), src->GetScanlineSize());
  EXPECT_EQ(view->GetPixelFormat(), PixelFormat::RGB);
  EXPECT_EQ(view->GetAVFrame(), src->GetAVFrame());
  EXPECT_EQ(view->GetUseCount(), 2);
  EXPECT_EQ(src->GetUseCount(), 2);

  Impl corner(src->CreateMap(TImageRect{2, 1, 3, 3}));
  // The corner starts at (2, 1), so its (0, 0) is the whole view's (2, 1); the write back below
  // goes from (4, 3) to (2, 2) in the same way.
  static_cast<uint8_t*>(corner->GetPtrAt(0, 0))[2] = 77;
  EXPECT_EQ(static_cast<uint8_t*>(view->GetPtrAt(2, 1))[2], 77);
  static_cast<uint8_t*>(view->GetPtrAt(4, 3))[0] = 9;
  EXPECT_EQ(static_cast<uint8_t*>(corner->GetPtrAt(2, 2))[0], 9);

  // Two views remain, so the pixels must stay readable and the frame must not be returned yet.
  src.reset();
  EXPECT_EQ(static_cast<uint8_t*>(corner->GetPtrAt(0, 0))[2], 77);
  EXPECT_TRUE(frames.Frees().empty());
}

// Creates and drops views of one buffer from eight threads at once, to check that the use count
// neither loses nor gains a step.
TEST_F(ImageImplTest, ViewsMadeAndDroppedOnManyThreadsKeepCountsRight) {
  Impl src = Make(PixelFormat::GRAY, 64, 64);
  // Holds the threads back until all have been started, so that their loops overlap.
  std::atomic<bool> go{false};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      while (!go) std::this_thread::yield();
      for (int i = 0; i < 2000; ++i) {
        // Stays inside the 64 by 64 source: x is at most 7 and y at most 31, each plus 8.
        Impl v(src->CreateMap(TImageRect{t, i % 32, 8, 8}));
        Impl vv(v->CreateMap());
        // The source, v and vv make at least 3. Other threads can only add to that, so a lower
        // bound is all that can be checked here.
        if (vv->GetUseCount() < 3) failures++;
      }
    });
  }
  go = true;
  // After the joins no thread holds a view, so the exact counts below are stable.
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures, 0) << "a view and its view hold the buffer beside the source";
  EXPECT_EQ(src->GetUseCount(), 1);
  EXPECT_TRUE(frames.Frees().empty());
  src.reset();
  EXPECT_EQ(frames.Frees().size(), 1u);
}

// Allocate keeps its buffer only when the size is unchanged and nobody else uses it.
TEST_F(ImageImplTest, AllocateKeepsASoleBufferAndReplacesOthers) {
  TZQImageData<PxYUV> d;
  d.Allocate(8, 4);
  EXPECT_EQ(frames.Allocs().back().format, 3u);
  PxYUV* first = d.data;
  d.Allocate(8, 4);
  EXPECT_EQ(d.data, first);
  EXPECT_EQ(frames.Allocs().size(), 1u);

  // The mapping adds a second user, so the next Allocate of the same size must not reuse pixels
  // that the view still shows.
  TZQImageData<PxYUV> other;
  other.MapRect(d, TImageRect{0, 0, 8, 4});
  EXPECT_EQ(d.buffer.use_count(), 2);
  d.Allocate(8, 4);
  EXPECT_NE(d.data, first) << "a shared buffer is replaced";
  EXPECT_EQ(other.data, first) << "the other view keeps the old one";
  EXPECT_EQ(frames.Allocs().size(), 2u);
  // Now the buffer has a single user again, and the size alone forces the third allocation.
  d.Allocate(4, 4);
  EXPECT_EQ(frames.Allocs().size(), 3u) << "another size is reallocated";
  EXPECT_EQ(d.originX, 0);

  TZQImageData<PxRGB> big;
  big.Allocate(640, 64);
  TZQImageData<PxRGB> mb;
  mb.MapRect(big, TImageRect{16, 32, 16, 16});
  // The offset is in samples of 4 bytes: (640 x 32 + 16) x 4 = 81984.
  EXPECT_EQ(reinterpret_cast<uint8_t*>(mb.data), reinterpret_cast<uint8_t*>(big.data) + (640 * 32 + 16) * 4);
  EXPECT_EQ(mb.originX, 16);
  EXPECT_EQ(mb.originY, 32);
  EXPECT_EQ(mb.stride, 640);
  TZQImageData<PxRGB> none;
  // Mapping from empty data lets go of the old buffer, which leaves big as its only user.
  mb.MapRect(none, TImageRect{0, 0, 1, 1});
  EXPECT_EQ(mb.buffer, nullptr);
  EXPECT_EQ(big.buffer.use_count(), 1);
}

TEST_F(ImageImplTest, ConvertToNewMakesRefusesAndDiscards) {
  Impl gray = Make(PixelFormat::GRAY, 6, 4);
  for (int y = 0; y < 4; ++y) {
    // Each pixel spells out its place as 10 * y + x, so 23 can only come from row 2, column 3.
    for (int x = 0; x < 6; ++x) static_cast<uint8_t*>(gray->GetPtrAt(x, y))[0] = uint8_t(10 * y + x);
  }
  Impl view(gray->CreateMap(TImageRect{1, 1, 3, 2}));
  // The copy is packed: its stride is 3, not the 6 of the source, so its six pixels can be read in
  // one run.
  Impl copy(view->ConvertToNew(PixelFormat::GRAY));
  EXPECT_EQ(copy->GetDx(), 3);
  EXPECT_EQ(copy->GetScanline(), 3);
  EXPECT_NE(copy->GetAVFrame(), gray->GetAVFrame());
  EXPECT_EQ(copy->GetUseCount(), 1);
  const uint8_t* c = Bytes(*copy);
  EXPECT_EQ(std::vector<uint8_t>(c, c + 6), (std::vector<uint8_t>{11, 12, 13, 21, 22, 23}));
  // Writing to the copy must not reach the source, where the same pixel still holds 11.
  static_cast<uint8_t*>(copy->GetData())[0] = 0;
  EXPECT_EQ(static_cast<uint8_t*>(gray->GetPtrAt(1, 1))[0], 11);

  const PixelFormat all[] = {PixelFormat::BOOL8,    PixelFormat::GRAY,          PixelFormat::RGB,
                             PixelFormat::YUV,      PixelFormat::YUYV,          PixelFormat::UYVY,
                             PixelFormat::RGBBAYER, PixelFormat::YUVBAYERBLOCK, PixelFormat::YUV420BLOCK};
  // All nine formats are tried as sources, so the two refused targets are refused even when
  // converted from themselves.
  for (PixelFormat from : all) {
    Impl src = Make(from, 2, 2);
    for (PixelFormat to : {PixelFormat::RGBBAYER, PixelFormat::YUVBAYERBLOCK}) {
      // Both numbers are taken after src was made, so its own frame does not count below.
      const size_t allocs = frames.Allocs().size();
      const int64_t outstanding = frames.Outstanding();
      EXPECT_EQ(CExceptionText([&] { Impl(src->ConvertToNew(to)); }),
                "Exception [main/target/windll/image/zqimage_impl:481] - Wrong format")
          << int(from) << " -> " << int(to);
      // The target is allocated before the conversion is refused, so the exception has to release
      // it on the way out.
      EXPECT_EQ(frames.Allocs().size(), allocs + 1) << "the target was made";
      EXPECT_EQ(frames.Outstanding(), outstanding) << "and freed again";
    }
  }
}

}  // namespace
}  // namespace zqlib
