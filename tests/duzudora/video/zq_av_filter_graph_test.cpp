/*
 * Runs tiny pictures with known pixel values through TZQAVFilterGraph and compares the result with
 * literals. A test sets switches on the graph first; Process then sends a picture or a frame
 * through them. BuildCount tells a reused graph from a rebuilt one, which is how the caching rules
 * are checked. Where a build fails or a filter is left out, the captured debug output is checked
 * as well.
 */
#include "duzudora/video/zq_av_filter_graph.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

// A GRAY picture whose every pixel differs: value 10 * y + x.
IZQImagePtr Asymmetric(int32_t w, int32_t h) {
  // The picture is created with format code 1, while a turned picture reports code 0 below, so the
  // two codes cannot be compared with each other.
  IZQImagePtr image = CreateImageBySize(1, w, h);
  for (int32_t y = 0; y < h; ++y) {
    auto* row = static_cast<uint8_t*>(image->GetScanLine(y));
    // The values differ only while w is at most 10 and the last one fits a byte. A 3 x 2 picture
    // holds {0, 1, 2} and {10, 11, 12}.
    for (int32_t x = 0; x < w; ++x) row[x] = uint8_t(10 * y + x);
  }
  return image;
}

// Rows are fetched one by one through GetScanLine, so padding at the end of a row never enters the
// comparison. The bytes are widened to int, which makes a failed comparison print numbers instead
// of characters.
std::vector<std::vector<int>> Pixels(const IZQImagePtr& image) {
  std::vector<std::vector<int>> rows;
  for (int32_t y = 0; y < image->GetHeight(); ++y) {
    const auto* row = static_cast<const uint8_t*>(image->GetScanLine(y));
    rows.emplace_back(row, row + image->GetWidth());
  }
  return rows;
}

TEST(ZQAVFilterGraph, RotationsTurnThePixels) {
  const IZQImagePtr source = Asymmetric(3, 2);
  const auto before = Pixels(source);
  // What counts is the difference between the two rotations: rt0 to rt90 turns clockwise, rt90 to
  // rt0 turns back, and rt270 to rt90 is the same half turn as rt0 to rt180.
  const struct {
    TZQRotationType from, to;
    std::vector<std::vector<int>> pixels;
  } cases[] = {
      {TZQRotationType::rt0, TZQRotationType::rt180, {{12, 11, 10}, {2, 1, 0}}},
      {TZQRotationType::rt0, TZQRotationType::rt90, {{10, 0}, {11, 1}, {12, 2}}},
      {TZQRotationType::rt90, TZQRotationType::rt0, {{2, 12}, {1, 11}, {0, 10}}},
      {TZQRotationType::rt270, TZQRotationType::rt90, {{12, 11, 10}, {2, 1, 0}}},
  };
  for (const auto& c : cases) {
    IZQImagePtr turned = TZQAVFilterGraph::RotateImageTo(source, c.from, c.to);
    ASSERT_NE(turned, nullptr);
    EXPECT_EQ(turned->GetPixelFormat(), 0);  // a GRAY8 frame reads as code 0
    EXPECT_EQ(Pixels(turned), c.pixels) << int(c.from) << "->" << int(c.to);
  }
  // The turn has to write to a picture of its own and leave the source as it was.
  EXPECT_EQ(Pixels(source), before);
  // With equal rotations the result is null, not a copy, so a caller must be ready to go on with
  // the source.
  EXPECT_EQ(TZQAVFilterGraph::RotateImageTo(source, TZQRotationType::rt90, TZQRotationType::rt90), nullptr);
}

TEST(ZQAVFilterGraph, RebuildsOnlyWhenTheSwitchesChange) {
  const IZQImagePtr source = Asymmetric(4, 2);
  TZQAVFilterGraph graph;
  IZQImagePtr out;
  EXPECT_FALSE(graph.NeedToProcess());
  EXPECT_FALSE(graph.Process(source, out));

  graph.SetRotationFilter(TZQRotationType::rt90);
  EXPECT_TRUE(graph.NeedToProcess());
  EXPECT_TRUE(graph.Process(source, out));
  graph.SetRotationFilter(TZQRotationType::rt270);
  EXPECT_TRUE(graph.Process(source, out));
  // The repeat has the same switches and size and so reuses the graph: one build for rt90, one for
  // rt270, none here, which makes 2.
  EXPECT_TRUE(graph.Process(source, out));
  EXPECT_EQ(graph.BuildCount(), 2);
  EXPECT_EQ(out->GetWidth(), 2);

  // All switches off: nothing to do, and the built graph goes.
  graph.SetRotationFilter(TZQRotationType::rt0);
  EXPECT_FALSE(graph.Process(source, out));
  // The variable still held the picture of the last turn, so null shows that Process clears it
  // even when it returns false.
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(graph.CurrentConfig().IsEmpty());

  // The frame form replaces the frame by the output.
  graph.SetRotationFilter(TZQRotationType::rt180);
  // The clone is a frame of its own that refers to the source's buffers. Process may replace it
  // through the reference, so the old pointer is kept for comparing addresses and must not be read
  // afterwards.
  AVFrame* frame = av_frame_clone(source->GetFrame());
  AVFrame* original = frame;
  EXPECT_TRUE(graph.Process(nullptr, frame));
  EXPECT_NE(frame, original);
  // The last pixel of the 4 x 2 picture, 10 * 1 + 3 = 13, comes first after the half turn.
  EXPECT_EQ(frame->data[0][0], 13);
  av_frame_free(&frame);
}

TEST(ZQAVFilterGraph, ANewPictureSizeRebuildsTheGraph) {
  TZQAVFilterGraph graph;
  graph.SetRotationFilter(TZQRotationType::rt90);
  IZQImagePtr out;
  ASSERT_TRUE(graph.Process(Asymmetric(3, 2), out));
  EXPECT_EQ(Pixels(out), (std::vector<std::vector<int>>{{10, 0}, {11, 1}, {12, 2}}));
  // A camera's stream changes its size: the same switches, a new graph.
  ASSERT_TRUE(graph.Process(Asymmetric(2, 3), out));
  EXPECT_EQ(Pixels(out), (std::vector<std::vector<int>>{{20, 10, 0}, {21, 11, 1}}));
  // One build for each size. The source of the second size is {0, 1}, {10, 11}, {20, 21}, and its
  // left column read upwards gives the first row, {20, 10, 0}.
  EXPECT_EQ(graph.BuildCount(), 2);
  ASSERT_TRUE(graph.Process(Asymmetric(2, 3), out));
  EXPECT_EQ(graph.BuildCount(), 2);
}

TEST(ZQAVFilterGraph, DeinterlacingGivesOneFrame) {
  IZQImagePtr source = CreateImageBySize(8, 16, 8);
  AVFrame* f = source->GetFrame();
  for (int p = 0; p < 3; ++p) {
    // In 4:2:0 the two colour planes have half the rows of the brightness plane, so writing 8 rows
    // to them would run past their end.
    const int rows = p == 0 ? 8 : 4;
    for (int y = 0; y < rows; ++y) {
      // Odd and even rows get far apart values, as if the two fields came from different moments.
      // The loop runs over linesize, so the padding is filled too.
      for (int x = 0; x < f->linesize[p]; ++x) f->data[p][y * f->linesize[p] + x] = uint8_t(y % 2 ? 200 : 20);
    }
  }
  f->interlaced_frame = 1;
  TZQAVFilterGraph graph;
  graph.SetDeinterlaceFilter(true);
  AVFrame* out = nullptr;
  // A single input frame must already yield an output; the caller owns it and frees it below. Size
  // and format are checked here, not the pixels.
  ASSERT_TRUE(graph.Process(nullptr, f, out));
  EXPECT_EQ(out->width, 16);
  EXPECT_EQ(out->height, 8);
  EXPECT_EQ(out->format, AV_PIX_FMT_YUV420P);
  av_frame_free(&out);
}

TEST(ZQAVFilterGraph, FailedBuildIsNotRetriedUntilTheSwitchesChange) {
  // The colour-space filter takes no GRAY input: the graph cannot be configured.
  const IZQImagePtr source = Asymmetric(4, 2);
  TZQAVFilterGraph graph;
  graph.SetColorSpace(true);
  TDebugOutputCapture capture;
  IZQImagePtr out;
  EXPECT_FALSE(graph.Process(source, out));
  EXPECT_NE(capture.Take().find("Cannot config graph."), std::string::npos);
  EXPECT_FALSE(graph.Process(source, out));
  EXPECT_EQ(graph.BuildCount(), 1);
  // Take hands out what has come since the last call, so an empty text proves that the second
  // Process did not try the build again.
  EXPECT_EQ(capture.Take(), "");
  // Setting a switch does not build anything by itself: two switches change here, yet the next
  // Process adds just one build.
  graph.SetRotationFilter(TZQRotationType::rt180);
  graph.SetColorSpace(false);
  EXPECT_TRUE(graph.Process(source, out));
  EXPECT_EQ(graph.BuildCount(), 2);
}

// Filters named in `missing` cannot be created for the lifetime of a scope.
class MissingFilters {
 public:
  explicit MissingFilters(std::vector<std::string> names) {
    missing = std::move(names);
    // The lambda captures nothing and reads the static list, so the list is filled before the
    // lookup is installed. SetFilterLookup returns the lookup it replaces.
    previous_ = TZQAVFilterGraph::SetFilterLookup([](const char* name) -> const AVFilter* {
      for (const std::string& m : missing)
        if (m == name) return nullptr;
      return avfilter_get_by_name(name);
    });
  }
  // The old lookup comes back before the list is emptied, so the lambda is out of use by then.
  ~MissingFilters() {
    TZQAVFilterGraph::SetFilterLookup(previous_);
    missing.clear();
  }
  // A copy would restore the lookup and clear the list a second time, perhaps while the first
  // scope is still in use.
  MissingFilters(const MissingFilters&) = delete;
  MissingFilters& operator=(const MissingFilters&) = delete;

 private:
  // One list serves all scopes, so a second scope opened inside the first would overwrite its
  // names and then clear them.
  static inline std::vector<std::string> missing;
  TZQAVFilterGraph::TFilterLookup previous_;
};

TEST(ZQAVFilterGraph, FiltersThatCannotBeCreatedAreLeftOut) {
  // The debug text is compared as a whole, so this prefix has to match letter for letter.
  const std::string cannot = "[ZQAVFilterFraph] Cannot create filter with name: ";
  // A build goes on with the filters that remain and fails when none is left. Without hflip the
  // half turn only swaps the rows, giving {10, 11, 12} above {0, 1, 2}. A missing buffer source
  // fails the build even though the turn itself could be created.
  struct Case {
    const char* what;
    std::vector<std::string> missing;
    bool deinterlace;
    TZQRotationType rotation;
    bool processed;
    std::string debug;
    std::vector<std::vector<int>> pixels;  // of the output, when processed
  } cases[] = {
      {"the only filter",
       {"transpose"},
       false,
       TZQRotationType::rt90,
       false,
       cannot + "transpose\nFilter(s) not created.\n",
       {}},
      {"one of two",
       {"yadif"},
       true,
       TZQRotationType::rt90,
       true,
       cannot + "yadif\n",
       {{10, 0}, {11, 1}, {12, 2}}},
      {"half of the turn",
       {"hflip"},
       false,
       TZQRotationType::rt180,
       true,
       cannot + "hflip\n",
       {{10, 11, 12}, {0, 1, 2}}},
      {"the buffer source", {"buffer"}, false, TZQRotationType::rt90, false, cannot + "buffer\n", {}},
  };
  for (const Case& c : cases) {
    MissingFilters missing(c.missing);
    const IZQImagePtr source = Asymmetric(3, 2);
    TZQAVFilterGraph graph;
    graph.SetDeinterlaceFilter(c.deinterlace);
    graph.SetRotationFilter(c.rotation);
    TDebugOutputCapture capture;
    IZQImagePtr out;
    EXPECT_EQ(graph.Process(source, out), c.processed) << c.what;
    EXPECT_EQ(capture.Take(), c.debug) << c.what;
    // EXPECT does not stop the test, so a wrong result could arrive here with a null picture.
    if (c.processed && out) {
      EXPECT_EQ(Pixels(out), c.pixels) << c.what;
    }
    // A failed build stays failed for the same switches.
    EXPECT_EQ(graph.Process(source, out), c.processed) << c.what;
    // The second Process must not build again, whether the first build failed or went through with
    // a filter left out.
    EXPECT_EQ(graph.BuildCount(), 1) << c.what;
  }
}

}  // namespace
}  // namespace duzudora
