/*
 * Feeds hand-built frames to a CImageDataCache and checks what its queries return. TestFrame owns
 * the pixels and SetFrame passes pointers to them, so a TestFrame must outlive the queries and
 * plain views that read it; plane copies alone are read after their frame is gone. Views and the
 * histogram are made on demand, kept for the current frame and made anew after the next SetFrame,
 * while data trees stay across frames. The fixture's lines member collects log output, and the
 * last test reads the cache from three threads while frames change.
 */
#include "main/lib/imgproc/image_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "main/lib/base/frame_slot.h"
#include "tests/main/lib/imgproc/log_lines.h"
#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using Cache = CImageDataCache;
using zqtest::TestFrameManager;

using ImageCacheTest = imgproc_test::LoggingTest;

// Rounds up to a multiple of 4: 160 stays 160, 162 becomes 164 and 5 becomes 8.
int64_t Align4(int64_t w) { return (w + 3) / 4 * 4; }

// A frame of w x h with luma filled by value and an interleaved chroma plane
// whose bytes count up, both at the align4(w) pitch.
struct TestFrame {
  // A height of 1 gives h / 2 = 0 chroma rows, so the size is raised to 1 byte to keep the chroma
  // pointer non-null. A null chroma pointer is reserved for frames built with withChroma false.
  TestFrame(int64_t w, int64_t h, uint8_t value, bool withChroma = true)
      : luma(size_t(Align4(w) * h), value), chroma(size_t(std::max<int64_t>(Align4(w) * (h / 2), 1))) {
    for (size_t i = 0; i < chroma.size(); ++i) chroma[i] = uint8_t(i);
    frame.frameNumber = 7;
    frame.times = CFrameTimes{1, 2, 3};
    // These pointers refer to this object's own vectors, so a copied TestFrame would still point
    // at the pixels of the original.
    frame.levels[0] = {luma.data(), withChroma ? chroma.data() : nullptr, w, h};
  }
  std::vector<uint8_t> luma, chroma;
  Cache::Frame frame;
};

// A view counts as assigned when it has both pixels and a buffer object behind them.
bool Assigned(const Cache::View& v) { return v.data != nullptr && v.buffer != nullptr; }

TEST_F(ImageCacheTest, BeforeTheFirstFrame) {
  Cache cache;
  EXPECT_EQ(cache.GetImage(0, Cache::planeY), Cache::PlaneInfo{});
  EXPECT_FALSE(Assigned(cache.GetPlane(0, Cache::planeY)));
  // Starts with one entry to show that GetLevelSizes empties the vector when there is no frame,
  // instead of leaving or appending to it.
  std::vector<Cache::Size> sizes{{1, 1}};
  cache.GetLevelSizes(sizes);
  EXPECT_TRUE(sizes.empty());
  EXPECT_EQ(cache.GetFrameTimes(), CFrameTimes{});
  EXPECT_EQ(cache.GetFrameNumber(), 0u);
  EXPECT_EQ(cache.GetMeanBrightness(), 0);
  // Asks again on purpose: the failed histogram is kept, so the second call must not log the
  // message a second time.
  EXPECT_EQ(cache.GetMeanBrightness(), 0);
  ASSERT_EQ(lines.size(), 1u) << "the histogram is made once";
  EXPECT_EQ(lines[0],
            (std::pair<int, std::string>{
                1, "EXCEPTION! main/lib/imgproc/histogram_impl:68: !img.Assigned()should be false!"}));
  EXPECT_FALSE(cache.HasData());
  EXPECT_EQ(cache.GetData().GetCount(), 0u);
}

TEST_F(ImageCacheTest, FrameQueries) {
  // Width 160 needs no padding, while 162 is padded to a stride of 164. The odd height 121 rounds
  // down to 121 / 2 = 60 chroma rows.
  const struct { int64_t w, h, stride, chromaRows; } cases[] = {{160, 120, 160, 60}, {162, 121, 164, 60}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.w);
    TestFrame f(c.w, c.h, 9);
    Cache cache;
    cache.SetFrame(f.frame);
    EXPECT_EQ(cache.GetImage(0, Cache::planeY), (Cache::PlaneInfo{c.w, c.h, f.luma.data(), c.stride}));
    EXPECT_EQ(cache.GetImage(0, Cache::planeUV),
              (Cache::PlaneInfo{c.w, c.chromaRows, f.chroma.data(), c.stride}));
    // GetImage describes planes as the frame stores them, and U exists there just as part of the
    // interleaved plane. GetPlane is the call that makes a separate U or V.
    EXPECT_EQ(cache.GetImage(0, Cache::planeU), Cache::PlaneInfo{});
    EXPECT_EQ(cache.GetImage(1, Cache::planeY), Cache::PlaneInfo{});
    EXPECT_EQ(cache.GetLumaData(0), f.luma.data());
    EXPECT_EQ(cache.GetChromaData(0), f.chroma.data());
    EXPECT_EQ(cache.GetLumaData(1), nullptr);
    EXPECT_EQ(cache.GetSize(), (Cache::Size{c.w, c.h}));
    EXPECT_EQ(cache.GetLevelSize(1), (Cache::Size{0, 0}));
    std::vector<Cache::Size> sizes;
    cache.GetLevelSizes(sizes);
    EXPECT_EQ(sizes, (std::vector<Cache::Size>{{c.w, c.h}}));
    EXPECT_EQ(cache.GetLevelCount(), 1);
    EXPECT_EQ(cache.GetMaxLevel(), 0);
    EXPECT_EQ(cache.GetLevelForWidth(160), 0);
    EXPECT_EQ(cache.GetFrameTimes(), (CFrameTimes{1, 2, 3}));
    EXPECT_EQ(cache.GetFrameNumber(), 7u);

    const Cache::View y = cache.GetPlane(0, Cache::planeY);
    ASSERT_TRUE(Assigned(y));
    EXPECT_EQ(y.stride, c.stride);
    EXPECT_EQ(y.dx, c.w);
    EXPECT_EQ(y.dy, c.h);
    // The luma view points straight at the frame's memory, which is why its buffer is not marked
    // as owned.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(y.data), f.luma.data());
    EXPECT_FALSE(y.buffer->owned);
  }
}

TEST_F(ImageCacheTest, ViewsAreMadeOncePerFrame) {
  TestFrame f(16, 8, 1);
  Cache cache;
  cache.SetFrame(f.frame);
  const Cache::View a = cache.GetPlane(0, Cache::planeY);
  const Cache::View b = cache.GetPlane(0, Cache::planeY);
  EXPECT_EQ(a.buffer, b.buffer);
  // Setting the very same frame still discards the views. The view a is still held here, so the
  // comparison below is between two live buffers.
  cache.SetFrame(f.frame);
  const Cache::View c = cache.GetPlane(0, Cache::planeY);
  EXPECT_NE(c.buffer, a.buffer);
  EXPECT_TRUE(Assigned(cache.GetPlane(0, Cache::planeU)));

  // Refused and unknown planes give unassigned views, remembered for the frame.
  const struct {
    const char* name;
    int32_t level, plane;
    std::string stderrText;
  } cases[] = {
      {"interleaved plane", 0, Cache::planeUV,
       "------------> ASSERTION FAILED at main/lib/imgproc/image_cache:151 : _plane != planeUV is false!\n"},
      {"negative level", -1, Cache::planeY,
       "------------> ASSERTION FAILED at main/lib/imgproc/image_cache:184 : _level >= 0 is false!\n"},
      {"level 1", 1, Cache::planeY, ""},
      {"plane 7", 0, 7, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    // Each request is made twice and the text is expected twice: the assertion prints on every
    // call, even for a repeated request. The last two cases stay silent.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Assigned(cache.GetPlane(k.level, k.plane)));
    EXPECT_FALSE(Assigned(cache.GetPlane(k.level, k.plane)));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, k.stderrText + k.stderrText);
  }
  // A frame without chroma: no U or V for that frame.
  TestFrame grey(16, 8, 1, false);
  cache.SetFrame(grey.frame);
  EXPECT_FALSE(Assigned(cache.GetPlane(0, Cache::planeV)));
  // The missing V belonged to the grey frame, so a frame with chroma must give an assigned view
  // again.
  cache.SetFrame(f.frame);
  EXPECT_TRUE(Assigned(cache.GetPlane(0, Cache::planeV)));
}

TEST_F(ImageCacheTest, ChromaExpansion) {
  // 5 x 5: pitch 8, two chroma rows of two pairs and a spare column each.
  const std::vector<uint8_t> source = {1, 2, 3, 4, 99, 0, 0, 0, 5, 6, 7, 8, 99, 0, 0, 0};
  // The buffer starts too small and filled with 0xEE, so the result tells bytes that were kept
  // (0xEE) from bytes added by growing it (0) and bytes written.
  std::vector<uint8_t> buffer(5, 0xEE);
  ExpandChroma(source.data(), 5, 5, 0, buffer);
  const uint8_t E = 0xEE;
  // Takes the first byte of each pair, 1 and 3 from the first chroma row, and doubles it across
  // and down. Column 4 has no whole pair and is left alone, so it holds 0xEE in row 0. Row 1 shows
  // 0xEE there as well because it is a copy of row 0. Row 4 has no chroma row and stays zero.
  const std::vector<uint8_t> u = {1, 1, 3, 3, E, 0, 0, 0,  //
                                  1, 1, 3, 3, E, 0, 0, 0,  //
                                  5, 5, 7, 7, 0, 0, 0, 0,  //
                                  5, 5, 7, 7, 0, 0, 0, 0,  //
                                  0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(buffer, u);
  // Index 1 picks the second byte of each pair, 2 and 4, and the buffer shrinks to 4 x 2 = 8
  // bytes.
  ExpandChroma(source.data(), 4, 2, 1, buffer);
  EXPECT_EQ(buffer, (std::vector<uint8_t>{2, 2, 4, 4, 2, 2, 4, 4}));
  ExpandChroma(source.data(), 3, 1, 1, buffer);  // one row: nothing written
  EXPECT_EQ(buffer, (std::vector<uint8_t>{2, 2, 4, 4}));

  // The views of U and V stay inside their buffers for every width.
  for (int64_t w = 1; w <= 9; ++w) {
    // Height 1 has no chroma row at all and 3 leaves an unpaired last row.
    for (int64_t h : {1, 2, 3, 6}) {
      TestFrame f(w, h, 0);
      Cache cache;
      cache.SetFrame(f.frame);
      for (int32_t plane : {Cache::planeU, Cache::planeV}) {
        const Cache::View v = cache.GetPlane(0, plane);
        ASSERT_TRUE(Assigned(v));
        unsigned sum = 0;
        for (int32_t y = 0; y < v.dy; ++y) {
          // Runs to the stride and not just to dx, so the padding bytes are read too; the sum
          // merely uses the values.
          for (int32_t x = 0; x < v.stride; ++x) sum += v.Row(y)[x].y;
        }
        EXPECT_GE(sum, 0u);
        // Pixel (1, 1) lies in the first 2 x 2 block, which comes from the first pair: byte 0 for
        // U, byte 1 for V. With a width or height of 1 there is no such block.
        if (h >= 2 && w >= 2) {
          EXPECT_EQ(v.Row(1)[1].y, f.chroma[size_t(plane == Cache::planeU ? 0 : 1)]);
        }
      }
    }
  }
}

TEST_F(ImageCacheTest, HistogramAndMeanBrightnessFollowTheFrame) {
  TestFrame bright(6, 4, 200), dark(6, 4, 10);
  Cache cache;
  cache.SetFrame(bright.frame);
  EXPECT_EQ(cache.GetMeanBrightness(), 200);
  cache.SetHistogramLevel(1);  // ignored: the histogram stays on level 0
  // 6 x 4 = 24 pixels, although the pitch of 8 makes the luma 32 bytes: padding is not counted.
  EXPECT_EQ(cache.GetHistogram()[200], 24);
  EXPECT_EQ(cache.GetHistogram().GetPixelCount(), 24);
  // A new frame must replace the histogram: bin 200 drops to 0 and all 24 pixels move to bin 10.
  cache.SetFrame(dark.frame);
  EXPECT_EQ(cache.GetMeanBrightness(), 10);
  EXPECT_EQ(cache.GetHistogram()[200], 0);
  EXPECT_EQ(cache.GetHistogram()[10], 24);
  EXPECT_TRUE(lines.empty());
}

TEST_F(ImageCacheTest, OwnTreeAndStore) {
  Cache cache;
  CData tree;
  tree.AddInt(0, 5);
  tree.AddNode(0).AddString(0, "x");
  const CGuid id(static_cast<unsigned char>(3)), other(static_cast<unsigned char>(4));
  EXPECT_FALSE(cache.HasData(id));
  EXPECT_EQ(cache.GetData(id).GetCount(), 0u);

  cache.SetData(tree);
  cache.SetData(id, tree);
  // Both the top level and the nested node of the copy are changed. The stored tree must keep its
  // 2 entries, and its node 1 entry, so GetData has to return a deep copy.
  CData copy = cache.GetData(id);
  copy.AddInt(0, 6);
  copy.GetNodeAt(1).AddInt(0, 1);
  TestFrame f(4, 2, 0);
  // Trees are not tied to a frame, so setting one must leave them in place.
  cache.SetFrame(f.frame);
  EXPECT_TRUE(cache.HasData());
  EXPECT_TRUE(cache.HasData(id));
  EXPECT_FALSE(cache.HasData(other));
  const CData again = cache.GetData(id);
  EXPECT_EQ(again.GetCount(), 2u);
  EXPECT_EQ(again.GetNodeAt(1).GetCount(), 1u);
  EXPECT_EQ(cache.GetData().GetCount(), 2u);

  // Storing an empty tree replaces the old one but does not remove the id: the count is 0 and
  // HasData stays true.
  CData replaced;
  cache.SetData(id, replaced);
  EXPECT_EQ(cache.GetData(id).GetCount(), 0u);
  EXPECT_TRUE(cache.HasData(id));
}

TEST_F(ImageCacheTest, FrameRecordFromASlot) {
  TestFrame f(8, 4, 33);
  FrameSlotHeader header{};
  // The counter and plane size travel in the slot header, the pixel addresses in the slot itself,
  // and the times and owner are passed separately. The checks below see all of them arrive through
  // the record.
  header.frameCounter = 41;
  header.planes[0] = {8, 4, 0, 0};
  FrameSlot slot;
  slot.SetHeader(&header);
  slot.SetPlane(0, reinterpret_cast<uintptr_t>(f.luma.data()), 0,
                reinterpret_cast<uintptr_t>(f.chroma.data()), 0);
  auto owner = std::make_shared<int>(1);
  FrameRecord record;
  FrameRecord::SetFromSlot(record, slot, CFrameTimes{10, 20, 30}, owner);

  Cache cache;
  // Counted once the record is filled, so the increase of one is the reference that the cache
  // itself takes to keep the frame's owner alive.
  const long before = owner.use_count();
  cache.SetFrame(record);
  EXPECT_EQ(owner.use_count(), before + 1);
  EXPECT_EQ(cache.GetFrameNumber(), 41u);
  EXPECT_EQ(cache.GetFrameTimes(), (CFrameTimes{10, 20, 30}));
  EXPECT_EQ(cache.GetFrameOwner(), owner);
  EXPECT_EQ(cache.GetImage(0, Cache::planeY), (Cache::PlaneInfo{8, 4, f.luma.data(), 8}));
  EXPECT_EQ(cache.GetImage(0, Cache::planeUV), (Cache::PlaneInfo{8, 2, f.chroma.data(), 8}));
  EXPECT_EQ(cache.GetMeanBrightness(), 33);
}

TEST_F(ImageCacheTest, PlaneCopies) {
  // Declared before copy and therefore destroyed after it, so it is still there to receive the
  // release of the copied pixels.
  TestFrameManager frames;
  Cache::View copy;
  {
    auto f = std::make_unique<TestFrame>(5, 3, 0);
    // Gives each of the 8 x 3 bytes its own offset as value, so pixel (2, 1) must read 1 * 8 + 2 =
    // 10 in the copy.
    for (size_t i = 0; i < f->luma.size(); ++i) f->luma[i] = uint8_t(i);
    Cache cache;
    cache.SetFrame(f->frame);
    copy = cache.GetPlaneCopy(0, Cache::planeY);
    EXPECT_EQ(frames.Allocs().size(), 1u);
  }  // the frame's memory and the cache are gone
  ASSERT_TRUE(Assigned(copy));
  EXPECT_TRUE(copy.buffer->owned);
  EXPECT_EQ(copy.dx, 5);
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 5; ++x) EXPECT_EQ(copy.Row(y)[x].y, uint8_t(y * 8 + x));
  }
  // Dropping the last view is what frees the copy's memory.
  copy = Cache::View{};
  EXPECT_EQ(frames.Frees().size(), 1u);
  EXPECT_EQ(frames.Outstanding(), 0);

  // With allocation refused, GetPlaneCopy must raise an exception, leave the result unassigned and
  // not touch the source pixels.
  frames.SetRefuseAll(true);
  TestFrame f(5, 3, 4);
  Cache cache;
  cache.SetFrame(f.frame);
  Cache::View refused;
  const std::string text = zqtest::CExceptionText([&] { refused = cache.GetPlaneCopy(0, Cache::planeY); });
  EXPECT_NE(text.find("Using null-pointer"), std::string::npos) << text;
  EXPECT_FALSE(Assigned(refused));
  EXPECT_EQ(f.luma, std::vector<uint8_t>(f.luma.size(), 4));
}

// One writer sets uniform frames; readers see whole frames only.
TEST_F(ImageCacheTest, ReadersSeeWholeFrames) {
  TestFrameManager frames;
  std::vector<std::unique_ptr<TestFrame>> pool;
  // The values run 5, 25, up to 145, so each one leaves no remainder in (value - 5) % 20. The pool
  // outlives the readers, which keeps views of replaced frames readable.
  for (int k = 0; k < 8; ++k) pool.push_back(std::make_unique<TestFrame>(37, 11, uint8_t(20 * k + 5)));
  Cache cache;
  // A first frame is set before the readers start, since they count an unassigned view as bad.
  cache.SetFrame(pool[0]->frame);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  const auto uniform = [](const Cache::View& v) {
    if (!Assigned(v)) return false;
    const uint8_t first = v.Row(0)[0].y;
    for (int32_t y = 0; y < v.dy; ++y) {
      for (int32_t x = 0; x < v.dx; ++x) {
        if (v.Row(y)[x].y != first) return false;
      }
    }
    return (first - 5) % 20 == 0;
  };
  std::vector<std::thread> readers;
  for (int r = 0; r < 3; ++r) {
    // Each thread exercises one path: a shared view, the mean brightness or an owned copy. r is
    // captured by value because the loop variable changes while the threads run.
    readers.emplace_back([&, r] {
      while (!stop) {
        if (r == 0 && !uniform(cache.GetPlane(0, Cache::planeY))) ++bad;
        if (r == 1 && (cache.GetMeanBrightness() - 5) % 20 != 0) ++bad;
        if (r == 2 && !uniform(cache.GetPlaneCopy(0, Cache::planeY))) ++bad;
      }
    });
  }
  for (int i = 0; i < 3000; ++i) cache.SetFrame(pool[size_t(i % 8)]->frame);
  // Must come before the joins, as the readers loop until they see it.
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(bad, 0);
}

}  // namespace
}  // namespace zqlib
