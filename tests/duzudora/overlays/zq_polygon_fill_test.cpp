/*
 * Checks the polygon rasteriser at three levels: the spans of a single row, the bounding
 * rectangle, and the fills of YUV420 frames and 32-bit images. The span tests fix the rounding and
 * edge rules with literal results. The fill tests then use the same GetScanLineRanges as their
 * reference, comparing every picture pixel with it. Pictures lie inside guarded memory, so a write
 * outside the rows or columns shows up as a changed guard byte.
 */
#include "duzudora/overlays/zq_polygon_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

namespace duzudora {
namespace {

constexpr int32_t kMin = std::numeric_limits<int32_t>::min();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

using TPoints = std::vector<TPoint>;

// Writes a range as "start+count" and a space. An empty list gives "", while a range of zero
// length stays visible, as in "2+0 ".
std::string Spans(const TRangeList& ARanges) {
  std::string text;
  for (const TRange& r : ARanges) text += std::to_string(r.Start) + "+" + std::to_string(r.Count) + " ";
  return text;
}

TEST(PolygonFillTest, SpansOfARowByTheEvenOddRule) {
  const TPoints triangle{{0, 0}, {4, 0}, {0, 4}};
  const TPoints square{{2, 2}, {6, 2}, {6, 6}, {2, 6}};
  const TPoints bowTie{{0, 0}, {4, 4}, {4, 0}, {0, 4}};
  // The top row of a shape counts and its bottom row does not: the square from 2 to 6 has spans on
  // rows 2 to 5. On row 1 the bow-tie is crossed at 0, 1, 3 and 4, which pair up as 0 to 1 and 3
  // to 4. On row 2 both diagonals cross at 2, and the two touching spans stay separate.
  const struct {
    const char* Name;
    TPoints Points;
    int32_t Y;
    std::string Spans;
  } cases[] = {
      {"triangle top row", triangle, 0, "0+4 "},
      {"triangle", triangle, 1, "0+3 "},
      {"triangle", triangle, 2, "0+2 "},
      {"triangle", triangle, 3, "0+1 "},
      {"triangle's bottom row", triangle, 4, ""},
      {"above the triangle", triangle, -1, ""},
      {"square", square, 2, "2+4 "},
      {"square", square, 5, "2+4 "},
      {"square's bottom row", square, 6, ""},
      // Crossings at 2.5 and 3.5 go to the even neighbour.
      {"crossing 2.5", {{0, 0}, {5, 2}, {0, 2}}, 1, "0+2 "},
      {"crossing 3.5", {{0, 0}, {7, 2}, {0, 2}}, 1, "0+4 "},
      {"bow-tie", bowTie, 1, "0+1 3+1 "},
      {"bow-tie", bowTie, 2, "0+2 2+2 "},
      {"bow-tie", bowTie, 3, "0+1 3+1 "},
      {"no points", {}, 0, ""},
      {"a line", {{0, 0}, {5, 5}}, 2, "2+0 "},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Spans(GetScanLineRanges(c.Points, c.Y)), c.Spans) << c.Name << " row " << c.Y;
}

TEST(PolygonFillTest, FarOutPointsCrossWhereTheyShould) {
  // A 32-bit product of these differences would wrap.
  const TPoints triangle{{kMin, kMin}, {kMax, kMax}, {kMin, kMax}};
  // On row 0 the vertical edge crosses at kMin and the diagonal at 0, a span of 2^31 pixels, one
  // more than an int32_t can hold.
  const TRangeList ranges = GetScanLineRanges(triangle, 0);
  ASSERT_FALSE(ranges.empty());
  // [-2^31, 0) does not fit one Count: it comes in pieces, end to end.
  // The record is packed: its fields are copied, never bound by reference.
  EXPECT_EQ(int32_t{ranges.front().Start}, kMin);
  int64_t end = kMin;
  for (const TRange& r : ranges) {
    ASSERT_EQ(int64_t{r.Start}, end);
    end += r.Count;
  }
  EXPECT_EQ(end, 0);
}

TEST(PolygonFillTest, BoundsAreHalfOpen) {
  // Right and bottom are the largest coordinate plus one: x runs from -1 to 5, giving -1 and 6.
  EXPECT_EQ(GetPolygonBounds(TPoints{{2, 3}, {-1, 7}, {5, 0}}), (TRect{-1, 0, 6, 8}));
  // No points give a rectangle of one pixel, not an empty one.
  EXPECT_EQ(GetPolygonBounds(TPoints{}), (TRect{0, 0, 1, 1}));
  // Adding one to kMax would overflow, so the far sides stay at kMax.
  EXPECT_EQ(GetPolygonBounds(TPoints{{kMax, kMax}, {kMin, kMin}}), (TRect{kMin, kMin, kMax, kMax}));
}

// ---- fills --------------------------------------------------------------------------

constexpr uint8_t kGuard = 0xA5;
// Differs from the guard byte and from the 0 and 128 that the fills write, so an untouched pixel
// can be told from a filled one.
constexpr uint8_t kPicture = 0x77;

// A plane whose rows have guard bytes on both sides and guard rows above and
// below.
class TGuardedPlane {
 public:
  // The whole buffer starts as guard bytes and then the picture area is painted over. A plane of
  // 64 by 48 has a pitch of 64 + 32 = 96 and 52 rows.
  TGuardedPlane(int32_t AWidthBytes, int32_t ARows)
      : FWidth(AWidthBytes),
        FRows(ARows),
        FPitch(AWidthBytes + 2 * kSide),
        FBuffer(size_t(FPitch) * (ARows + 2 * kGuardRows), kGuard) {
    for (int32_t y = 0; y < ARows; ++y) std::fill_n(Row(y), AWidthBytes, kPicture);
  }
  // Row 0 starts past two guard rows and the left guard. Callers pass Pitch() as the line size, so
  // that stepping from row to row skips the guards.
  uint8_t* Row(int32_t Y) { return FBuffer.data() + size_t(Y + kGuardRows) * FPitch + kSide; }
  uint8_t At(int32_t X, int32_t Y) { return Row(Y)[X]; }
  int32_t Pitch() const { return FPitch; }
  bool GuardsIntact() const {
    for (size_t i = 0; i < FBuffer.size(); ++i) {
      // The casts come before the subtractions because the quotient and remainder are unsigned.
      // Index 0 becomes (-16, -2), which would wrap otherwise.
      const int64_t y = int64_t(i / FPitch) - kGuardRows, x = int64_t(i % FPitch) - kSide;
      const bool inside = y >= 0 && y < FRows && x >= 0 && x < FWidth;
      if (!inside && FBuffer[i] != kGuard) return false;
    }
    return true;
  }

 private:
  static constexpr int32_t kSide = 16, kGuardRows = 2;
  // FPitch has to stay declared ahead of FBuffer: members are initialised in declaration order and
  // the buffer's size is computed from the pitch.
  int32_t FWidth, FRows, FPitch;
  std::vector<uint8_t> FBuffer;
};

// The row's spans joined where ranges were cut to fit their Count.
std::vector<std::pair<int64_t, int64_t>> JoinedSpans(const TPoints& APoints, int32_t AY) {
  std::vector<std::pair<int64_t, int64_t>> spans;
  for (const TRange& r : GetScanLineRanges(APoints, AY)) {
    const int64_t start = r.Start, count = r.Count;
    // A piece is added to the span before it when it starts where that one ends, unless that one
    // is empty. The chroma check halves whole lengths, and halving pieces would lose samples: two
    // pieces of 3 give 1 + 1, but 6 gives 3.
    if (!spans.empty() && spans.back().second == start && spans.back().first != spans.back().second)
      spans.back().second += count;
    else
      spans.push_back({start, start + count});
  }
  return spans;
}

// The end is exclusive, so an empty span contains no pixel.
bool InSpans(const std::vector<std::pair<int64_t, int64_t>>& ASpans, int64_t X) {
  for (const auto& [from, to] : ASpans)
    if (X >= from && X < to) return true;
  return false;
}

// Coordinates are in pixels of a 64 by 48 picture. The shapes lie beside it, cross its borders,
// cover it or sit inside it, which exercises clipping on the four sides. They are built once and
// shared by the YUV and RGB tests.
const std::vector<std::pair<const char*, TPoints>>& PolygonsAroundA64x48Picture() {
  static const std::vector<std::pair<const char*, TPoints>> polygons = {
      {"left above", {{-50, -50}, {-10, -50}, {-10, -10}}},
      {"right", {{70, 10}, {100, 10}, {100, 40}}},
      {"below", {{0, 60}, {64, 60}, {30, 90}}},
      {"over every edge", {{-20, -20}, {80, 5}, {30, 70}}},
      {"bow-tie past the corners", {{-10, -10}, {74, 58}, {74, -10}, {-10, 58}}},
      {"far out", {{kMin, kMin}, {kMax, 0}, {0, kMax}}},
      {"covering all", {{-100000, -100000}, {100000, -100000}, {100000, 100000}, {-100000, 100000}}},
      {"inside", {{3, 0}, {6, 0}, {6, 2}, {3, 2}}},
      {"odd edges", {{1, 1}, {63, 2}, {62, 47}, {0, 46}}},
  };
  return polygons;
}

// Allocates no picture memory. The caller points data and linesize at its own plane, and
// av_frame_free then releases just the frame structure.
AVFrame* FrameOver(int AFormat, int32_t AWidth, int32_t AHeight) {
  AVFrame* frame = av_frame_alloc();
  frame->format = AFormat;
  frame->width = AWidth;
  frame->height = AHeight;
  return frame;
}

TEST(PolygonFillTest, YUV420FillStaysInsideTheFrameAndAgreesWithTheSpans) {
  // The odd size checks the last column and row, where chroma rounds up: 63 by 47 has chroma
  // planes of 32 by 24.
  for (const auto& [w, h] : {std::pair{64, 48}, std::pair{63, 47}}) {
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (const auto& [name, points] : PolygonsAroundA64x48Picture()) {
      TGuardedPlane luma(w, h), u(cw, ch), v(cw, ch);
      AVFrame* frame = FrameOver(AV_PIX_FMT_YUV420P, w, h);
      frame->data[0] = luma.Row(0), frame->data[1] = u.Row(0), frame->data[2] = v.Row(0);
      frame->linesize[0] = luma.Pitch(), frame->linesize[1] = u.Pitch(), frame->linesize[2] = v.Pitch();
      FillPolygonYUV420(frame, points);
      av_frame_free(&frame);

      EXPECT_TRUE(luma.GuardsIntact() && u.GuardsIntact() && v.GuardsIntact()) << name << " " << w;
      // Collected over both luma rows of a chroma row, since a span on either one marks the
      // sample.
      std::vector<std::vector<bool>> chroma(size_t(ch), std::vector<bool>(size_t(cw), false));
      for (int32_t y = 0; y < h; ++y) {
        const auto spans = JoinedSpans(points, y);
        for (int32_t x = 0; x < w; ++x)
          ASSERT_EQ(luma.At(x, y), InSpans(spans, x) ? 0 : kPicture)
              << name << " " << w << ": " << x << "," << y;
        // The start and the length are halved separately, and clamping comes last. A span from -20
        // to 10 starts at -10 and ends at -10 + 15 = 5, so samples 0 to 4 are marked.
        for (const auto& [from, to] : spans)
          for (int64_t c = std::max<int64_t>(from / 2, 0);
               c < std::min<int64_t>(from / 2 + (to - from) / 2, cw); ++c)
            chroma[size_t(y / 2)][size_t(c)] = true;
      }
      for (int32_t y = 0; y < ch; ++y)
        for (int32_t x = 0; x < cw; ++x) {
          // Chroma of 128 is neutral, which together with luma 0 makes black.
          const uint8_t expected = chroma[size_t(y)][size_t(x)] ? 128 : kPicture;
          ASSERT_EQ(u.At(x, y), expected) << name << " " << w << ": " << x << "," << y;
          ASSERT_EQ(v.At(x, y), expected) << name << " " << w << ": " << x << "," << y;
        }
    }
  }
}

TEST(PolygonFillTest, YUV420SpanAtThreeOfThree) {
  TGuardedPlane luma(8, 2), u(4, 1), v(4, 1);
  AVFrame* frame = FrameOver(AV_PIX_FMT_YUV420P, 8, 2);
  frame->data[0] = luma.Row(0), frame->data[1] = u.Row(0), frame->data[2] = v.Row(0);
  frame->linesize[0] = luma.Pitch(), frame->linesize[1] = u.Pitch(), frame->linesize[2] = v.Pitch();
  // The luma span 3 to 6 starts at chroma 3 / 2 = 1 and is 3 / 2 = 1 sample long, so sample 1
  // alone changes. Luma row 1 is the excluded bottom edge.
  FillPolygonYUV420(frame, TPoints{{3, 0}, {6, 0}, {6, 1}, {3, 1}});
  EXPECT_EQ(std::vector<uint8_t>(luma.Row(0), luma.Row(0) + 8),
            (std::vector<uint8_t>{kPicture, kPicture, kPicture, 0, 0, 0, kPicture, kPicture}));
  EXPECT_EQ(std::vector<uint8_t>(luma.Row(1), luma.Row(1) + 8), std::vector<uint8_t>(8, kPicture));
  for (TGuardedPlane* plane : {&u, &v})
    EXPECT_EQ(std::vector<uint8_t>(plane->Row(0), plane->Row(0) + 4),
              (std::vector<uint8_t>{kPicture, 128, kPicture, kPicture}));

  // Any other format is left alone, planes and all.
  for (const int format : {int(AV_PIX_FMT_NV12), int(AV_PIX_FMT_YUV422P), int(AV_PIX_FMT_GRAY8)}) {
    TGuardedPlane other(8, 2);
    frame->format = format;
    // The three pointers share one plane, so a write to the first row through any of them is
    // noticed.
    frame->data[0] = frame->data[1] = frame->data[2] = other.Row(0);
    frame->linesize[0] = frame->linesize[1] = frame->linesize[2] = other.Pitch();
    FillPolygonYUV420(frame, TPoints{{0, 0}, {8, 0}, {8, 2}, {0, 2}});
    EXPECT_EQ(std::vector<uint8_t>(other.Row(0), other.Row(0) + 8), std::vector<uint8_t>(8, kPicture))
        << format;
  }
  av_frame_free(&frame);
}

// The fill writes through the image into the plane, so the plane must outlive the image.
IZQImagePtr ImageOver(TGuardedPlane& APlane, AVPixelFormat AFormat, int32_t AWidth, int32_t AHeight) {
  AVFrame* frame = FrameOver(AFormat, AWidth, AHeight);
  frame->data[0] = APlane.Row(0);
  frame->linesize[0] = APlane.Pitch();
  return CreateImageFromAVFrame(frame, -1);
}

TEST(PolygonFillTest, RGB32FillStaysInsideTheImageAndAgreesWithTheSpans) {
  for (const auto& [name, points] : PolygonsAroundA64x48Picture()) {
    // A pixel takes four bytes, hence the x / 4 below. The fill sets the four of them to 0, alpha
    // included.
    TGuardedPlane plane(64 * 4, 48);
    FillPolygonRGB32(ImageOver(plane, AV_PIX_FMT_BGRA, 64, 48), points);
    EXPECT_TRUE(plane.GuardsIntact()) << name;
    for (int32_t y = 0; y < 48; ++y) {
      const auto spans = JoinedSpans(points, y);
      for (int32_t x = 0; x < 64 * 4; ++x)
        ASSERT_EQ(plane.At(x, y), InSpans(spans, x / 4) ? 0 : kPicture) << name << ": " << x / 4 << "," << y;
    }
  }
}

TEST(PolygonFillTest, RGB32FillLeavesOtherImagesAlone) {
  const TPoints all{{0, 0}, {16, 0}, {16, 4}, {0, 4}};
  for (const AVPixelFormat format : {AV_PIX_FMT_GRAY8, AV_PIX_FMT_YUYV422, AV_PIX_FMT_RGB565LE}) {
    // These formats use one or two bytes per pixel, but the plane has room for four. A fill that
    // took them for 32-bit would therefore stay in this memory and be seen as changed bytes.
    TGuardedPlane plane(16 * 4, 4);
    FillPolygonRGB32(ImageOver(plane, format, 16, 4), all);
    for (int32_t y = 0; y < 4; ++y)
      EXPECT_EQ(std::vector<uint8_t>(plane.Row(y), plane.Row(y) + 64), std::vector<uint8_t>(64, kPicture))
          << format;
  }
  // A null image has to be accepted quietly.
  FillPolygonRGB32(nullptr, all);
}

}  // namespace
}  // namespace duzudora
