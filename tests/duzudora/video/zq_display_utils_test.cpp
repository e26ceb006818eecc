/*
 * Exercises the display helpers without a device: coordinate scaling, rectangle and polygon
 * geometry, copying between pictures and pitched memory, time and text formatting, and text drawn
 * into bitmaps. Most tests run a table of inputs through one function, with the edge cases as rows
 * of their own. The copy tests fill memory with patterns and marker bytes, so stray writes show up
 * next to wrong values. The bitmap tests find each drawn layer by its exact colour and compare the
 * bounding boxes.
 */
#include "duzudora/video/zq_display_utils.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace duzudora {
namespace {

// ---- coordinates through the library ---------------------------------------------

TEST(DisplayUtilsCoordinates, MatchTheLibraryFormulaOnBothAxes) {
  EXPECT_EQ(VirtualToPixel({16384, 16384}, 1920), (TPoint{1920, 1920}));
  const struct {
    int32_t virt, size;
  } toPixel[] = {{0, 640}, {1, 640}, {12, 640}, {13, 640}, {8192, 479}, {16383, 1080}, {5461, 3}};
  for (const auto& c : toPixel) {
    // Adding half of 16384 rounds to the nearest pixel. At size 640, 12 gives (7680 + 8192) /
    // 16384 = 0 and 13 gives (8320 + 8192) / 16384 = 1, so the table holds both sides of the step.
    const int32_t expected = int32_t((int64_t(c.virt) * c.size + 8192) / 16384);
    EXPECT_EQ(VirtualToPixel({c.virt, c.virt}, c.size), (TPoint{expected, expected}))
        << c.virt << " " << c.size;
  }
  const struct {
    int32_t pixel, size;
  } toVirtual[] = {{0, 640}, {1, 640}, {639, 640}, {240, 479}, {1, 3}, {1080, 1080}};
  for (const auto& c : toVirtual) {
    // The way back rounds by adding half the size: pixel 1 of 3 gives (16384 + 1) / 3 = 5461, and
    // the table above turns 5461 at size 3 into pixel 1 again.
    const int32_t expected = int32_t((int64_t(c.pixel) * 16384 + c.size / 2) / c.size);
    EXPECT_EQ(PixelToVirtual({c.pixel, c.pixel}, c.size), (TPoint{expected, expected})) << c.pixel;
  }
  EXPECT_EQ(PixelToVirtual({320, 0}, 640), (TPoint{8192, 0}));
  // Each coordinate is scaled by itself and nothing is reordered, so a bottom above the top stays
  // that way: 8192 becomes 50 and 4096 becomes 25.
  EXPECT_EQ(VirtualRectToPixel({0, 8192, 16384, 4096}, 100), (TRect{0, 50, 100, 25}));
}

// ---- geometry ---------------------------------------------------------------------

TEST(DisplayUtilsGeometry, Rectangles) {
  const TRect r{10, 20, 30, 40};
  // All four edges count as outside: x must lie strictly between 10 and 30, and y strictly between
  // 20 and 40.
  const struct {
    int32_t x, y;
    bool inside;
  } points[] = {{20, 30, true},  {10, 30, false}, {30, 30, false},
                {20, 20, false}, {20, 40, false}, {11, 39, true}};
  for (const auto& p : points) EXPECT_EQ(IsPointInRect(r, p.x, p.y), p.inside) << p.x << "," << p.y;

  EXPECT_EQ(IntersectRects(r, {0, 25, 25, 100}), (TRect{10, 25, 25, 40}));
  EXPECT_EQ(IntersectRects(r, {0, 0, 100, 100}), r);

  const TRect bound{0, 0, 100, 50};
  // A rectangle that sticks out is shifted and keeps its size. The second one passes the right
  // bound of 100 by 10, so both of its sides move left by 10, to 80 and 100.
  const struct {
    TRect in, out;
  } moves[] = {
      {{-5, 10, 15, 20}, {0, 10, 20, 20}},     // left
      {{90, 10, 110, 20}, {80, 10, 100, 20}},  // right
      {{10, -3, 20, 7}, {10, 0, 20, 10}},      // top
      {{10, 45, 20, 60}, {10, 35, 20, 50}},    // bottom
      {{10, 10, 20, 20}, {10, 10, 20, 20}},    // inside
  };
  for (const auto& m : moves) EXPECT_EQ(MoveRectInside(m.in, bound), m.out) << m.in.Left << "," << m.in.Top;

  // Odd values move to the even number nearer zero, so -3 becomes -2 and 5 becomes 4; even ones
  // stay.
  EXPECT_EQ(EvenRect({-3, 5, 7, -4}), (TRect{-2, 4, 6, -4}));
  EXPECT_EQ(MakeRect(1, 2, 3, 4), (TRect{1, 2, 3, 4}));
  // With no points the search keeps its start values, which form an inverted rectangle with left
  // greater than right. Callers can recognise an empty set by that.
  EXPECT_EQ(GetPointsBound({}), (TRect{2147483647, 2147483647, -2147483647, -2147483647}));
  const TPoint pts[] = {{3, -1}, {-2, 7}, {5, 2}};
  // Right and bottom are the largest coordinates themselves, not one past them.
  EXPECT_EQ(GetPointsBound(pts), (TRect{-2, -1, 5, 7}));
}

// Both polygon functions take the index of the last point, not the number of points: 3 for a
// square. An index outside the points gives false.
TEST(DisplayUtilsGeometry, Polygons) {
  const D3DXVECTOR2 clockwise[] = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  const D3DXVECTOR2 counter[] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
  // The same square in both windings, since the answer must not depend on the direction in which
  // the points run.
  for (const auto& square :
       {std::span<const D3DXVECTOR2>(clockwise), std::span<const D3DXVECTOR2>(counter)}) {
    EXPECT_TRUE(IsPointInConvexPolygon(square, 3, 5, 5));
    EXPECT_FALSE(IsPointInConvexPolygon(square, 3, 15, 5));
    EXPECT_FALSE(IsPointInConvexPolygon(square, 3, 5, -1));
    EXPECT_FALSE(IsPointInConvexPolygon(square, 4, 5, 5));  // a last index beyond the points
  }

  const TPoint shape[] = {{0, 0}, {10, 0}, {10, 10}, {5, 5}, {0, 10}};  // notch at the top
  // At y = 8 the notch is open from x = 2 to x = 8, so (5, 8) is outside although it lies within
  // the bounding box, while (9, 8) is inside.
  const struct {
    int32_t x, y;
    bool inside;
  } cases[] = {{2, 2, true},   {5, 8, false}, {9, 8, true},
               {11, 2, false}, {2, 5, true},  // the scan line passes through the vertex (5, 5)
               {7, 5, true},   {-1, 5, false}};
  for (const auto& c : cases) EXPECT_EQ(IsPointInPolygon(shape, 4, c.x, c.y), c.inside) << c.x << "," << c.y;
  EXPECT_FALSE(IsPointInPolygon(shape, -1, 2, 2));
  EXPECT_FALSE(IsPointInPolygon(shape, 5, 2, 2));
}

TEST(DisplayUtilsGeometry, AnglesAndLines) {
  const float pi = std::numbers::pi_v<float>;
  // A zero vector has no direction; the result is a plain 0.
  EXPECT_EQ(AngleBetweenVectors({0, 0}, {1, 0}, true), 0.0f);
  EXPECT_NEAR(AngleBetweenVectors({1, 0}, {0, 1}, false), pi / 2, 1e-6);
  // With the last argument true the angle covers the full circle, and a positive cross product
  // yields 2 * pi minus the smaller angle. With false the same pair gives pi / 2.
  EXPECT_NEAR(AngleBetweenVectors({1, 0}, {0, 1}, true), 3 * pi / 2, 1e-6);  // positive cross product
  EXPECT_NEAR(AngleBetweenVectors({1, 0}, {0, -1}, true), pi / 2, 1e-6);
  EXPECT_NEAR(AngleBetweenVectors({1, 0}, {-2, 0}, true), pi, 1e-6);
  EXPECT_NEAR(PointDistance({0, 0}, {3, 4}), 5.0f, 1e-6);

  D3DXVECTOR2 p;
  EXPECT_TRUE(LineIntersection({0, 0}, {10, 10}, {0, 10}, {10, 0}, p));
  EXPECT_NEAR(p.x, 5, 1e-5);
  EXPECT_NEAR(p.y, 5, 1e-5);
  EXPECT_FALSE(LineIntersection({0, 0}, {10, 0}, {0, 1}, {10, 1}, p));      // parallel
  // These two segments meet at the origin and are still refused, because a determinant this small
  // counts as parallel. The limit lies between 0.3 * 0.3 = 0.09 and 0.4 * 0.4 = 0.16.
  EXPECT_FALSE(LineIntersection({0, 0}, {0.3f, 0}, {0, 0}, {0, 0.3f}, p));  // determinant 0.09
  EXPECT_TRUE(LineIntersection({0, 0}, {0.4f, 0}, {0, 0}, {0, 0.4f}, p));   // determinant 0.16

  // A line whose ends coincide is near nothing, not even its own point.
  EXPECT_FALSE(IsPointNearLine({5, 5}, {5, 5}, 3, 5, 5));
  EXPECT_TRUE(IsPointNearLine({0, 0}, {10, 0}, 2, 5, 1.5f));
  EXPECT_FALSE(IsPointNearLine({0, 0}, {10, 0}, 2, 5, 2.5f));
  // The point is only one pixel past the end and the tolerance is 2, yet it is refused: the
  // tolerance applies across the line, not beyond its ends.
  EXPECT_FALSE(IsPointNearLine({0, 0}, {10, 0}, 2, 11, 0));

  EXPECT_EQ(Vector4ToVector2(Vector2ToVector4({1.5f, 2.5f})), (D3DXVECTOR2{1.5f, 2.5f}));
  EXPECT_EQ(Vector2ToVector4({1, 2}), (D3DXVECTOR4{1, 2, 0, 1}));
}

// The edges are tried as top, right, bottom, left, each running clockwise, and the first one hit
// is reported with its end points. In the bottom case the segment goes from y = 5 to y = 15 and
// meets y = 10 halfway, so z is 3, between 2 and 4, and w is 2, between 1 and 3.
TEST(DisplayUtilsGeometry, SegmentRectIntersectionTakesEdgesInOrder) {
  const TZQDXRect r(0, 0, 10, 10);
  const struct {
    D3DXVECTOR4 p1, p2;
    bool hit;
    D3DXVECTOR4 edgeStart, edgeEnd, point;
  } cases[] = {
      // Crosses top and bottom: top comes first.
      {{5, -5, 0, 1}, {5, 15, 0, 1}, true, {0, 0, 0, 1}, {10, 0, 0, 1}, {5, 0, 0, 1}},
      // Crosses right and left: right comes before left.
      {{-5, 5, 0, 1}, {15, 5, 0, 1}, true, {10, 0, 0, 1}, {10, 10, 0, 1}, {10, 5, 0, 1}},
      // Bottom only; z and w are interpolated too.
      {{5, 5, 2, 1}, {5, 15, 4, 3}, true, {10, 10, 0, 1}, {0, 10, 0, 1}, {5, 10, 3, 2}},
      // Left only.
      {{-5, 5, 0, 1}, {5, 5, 0, 1}, true, {0, 10, 0, 1}, {0, 0, 0, 1}, {0, 5, 0, 1}},
      // Nearly horizontal along the top: the top edge is refused (1e-4), no side is reached.
      {{2, 0, 0, 1}, {8, 0.00005f, 0, 1}, false, {}, {}, {}},
      {{2, 2, 0, 1}, {8, 8, 0, 1}, false, {}, {}, {}},
  };
  for (const auto& c : cases) {
    D3DXVECTOR4 s, e, p;
    ASSERT_EQ(SegmentRectIntersection(r, c.p1, c.p2, s, e, p), c.hit) << c.p1.x << "," << c.p1.y;
    // The edge and point are only compared after a hit; on a miss nothing is expected of them.
    if (!c.hit) continue;
    EXPECT_EQ(s, c.edgeStart);
    EXPECT_EQ(e, c.edgeEnd);
    EXPECT_EQ(p, c.point);
  }
}

// ---- pixel rows ---------------------------------------------------------------------

TEST(DisplayUtilsRows, CopiesRowsIntoAWiderPitch) {
  constexpr int32_t kPitch = 40;
  auto rgb = CreateImageBySize(2, 5, 3);  // 20-byte rows
  AVFrame* f = rgb->GetFrame();
  for (int y = 0; y < 3; ++y) {
    // Gives the 60 bytes the values 1 to 60, so a byte from the wrong row or column shows, and
    // none equals the marker 0xEE.
    for (int x = 0; x < 20; ++x) f->data[0][y * f->linesize[0] + x] = uint8_t(1 + x + 20 * y);
  }
  // Filled with the marker and 16 bytes longer than needed. Bytes 20 to 39 of each row and the
  // first byte after the last row must still hold it after the copy.
  std::vector<uint8_t> bits(kPitch * 3 + 16, 0xEE);
  CopyImageToBits(rgb, bits.data(), kPitch);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < kPitch; ++x) EXPECT_EQ(bits[y * kPitch + x], x < 20 ? 1 + x + 20 * y : 0xEE);
  }
  EXPECT_EQ(bits[3 * kPitch], 0xEE);

  // YUV420P goes out as Y, then V, then U at half pitch.
  auto yuv = CreateImageBySize(8, 6, 4);
  AVFrame* g = yuv->GetFrame();
  // Chroma planes have half the rows of luma: 2 for a picture 4 rows high.
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? 4 : 2;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < g->linesize[p]; ++x)
        g->data[p][y * g->linesize[p] + x] = uint8_t(100 * p + 10 * y + x);
    }
  }
  constexpr int32_t kYuvPitch = 16;
  // 64 bytes of luma, two chroma planes of 16 bytes each, and 8 marker bytes at the end, 104 in
  // all.
  std::vector<uint8_t> yv12(kYuvPitch * 4 + 2 * (kYuvPitch / 2) * 2 + 8, 0xEE);
  CopyImageToBits(yuv, yv12.data(), kYuvPitch);
  const auto at = [&](int plane, int y, int x) {
    if (plane == 0) return yv12[y * kYuvPitch + x];
    // V (plane 2) starts right after luma at 64 and U (plane 1) follows at 80, the reverse of the
    // frame's own plane order.
    const int base = 4 * kYuvPitch + (plane == 2 ? 0 : 2 * (kYuvPitch / 2));
    return yv12[base + y * (kYuvPitch / 2) + x];
  };
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < kYuvPitch; ++x) EXPECT_EQ(at(0, y, x), x < 6 ? 10 * y + x : 0xEE);
  }
  for (int plane : {1, 2}) {
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < kYuvPitch / 2; ++x)
        EXPECT_EQ(at(plane, y, x), x < 3 ? 100 * plane + 10 * y + x : 0xEE);
    }
  }
  EXPECT_EQ(yv12[yv12.size() - 8], 0xEE);

  // And back: a second picture reads the same planes from the bits.
  auto back = CreateImageBySize(8, 6, 4);
  CopyBitsToImage(back, yv12.data(), kYuvPitch);
  for (int p = 0; p < 3; ++p) {
    const int rows = p == 0 ? 4 : 2;
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < back->GetFrame()->linesize[p]; ++x) {
        // Compared with the formula instead of the first picture, so swapping the chroma planes in
        // only one direction would be caught.
        EXPECT_EQ(back->GetFrame()->data[p][y * back->GetFrame()->linesize[p] + x], 100 * p + 10 * y + x);
      }
    }
  }
}

TEST(DisplayUtilsRows, NV12ComesBackWithInterleavedChroma) {
  constexpr int32_t kPitch = 8;
  // Four luma rows and two chroma rows of 8 bytes, numbered from 1 to 48. Only 6 bytes of each row
  // belong to the picture; the last two are padding to be skipped. Chroma starts at offset 32, so
  // its second row begins with 32 + 8 + 1 = 41.
  std::vector<uint8_t> bits(kPitch * 4 + kPitch * 2);
  for (size_t i = 0; i < bits.size(); ++i) bits[i] = uint8_t(i + 1);
  auto nv12 = CreateImageBySize(9, 6, 4);
  AVFrame* f = nv12->GetFrame();
  CopyBitsToImage(nv12, bits.data(), kPitch);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 6; ++x) EXPECT_EQ(f->data[0][y * f->linesize[0] + x], y * kPitch + x + 1);
  }
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(f->data[1][y * f->linesize[1] + x], 4 * kPitch + y * kPitch + x + 1);
  }
}

// ---- text and time ------------------------------------------------------------------

TEST(DisplayUtilsText, TimeTexts) {
  // One hour, two minutes, three seconds and 4 ms. Fewer digits shorten the fraction from the
  // right, so two digits show 00 and not 04. Leaving out the hours drops them without adding them
  // to the minutes.
  const int64_t t = 3600000 + 2 * 60000 + 3 * 1000 + 4;
  const struct {
    int64_t msec;
    bool hours, msecs;
    int32_t digits;
    const char* text;
  } cases[] = {
      {t, true, true, 2, "01:02:03.00"},
      {t, false, true, 2, "02:03.00"},
      {t, true, true, 3, "01:02:03.004"},
      {t, true, true, 1, "01:02:03.0"},
      {t, true, false, 3, "01:02:03"},
      {t, false, false, 3, "02:03"},
      {25 * 3600000LL + 123, true, true, 3, "01:00:00.123"},  // hours wrap at 24
      {59 * 60000 + 59999, false, true, 3, "59:59.999"},
      {47, false, true, 3, "00:00.047"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MSecToTimeText(c.msec, c.hours, c.msecs, c.digits), c.text);
    EXPECT_EQ(MSecToTimeTextA(c.msec, c.hours, c.msecs, c.digits), c.text);
  }
}

TEST(DisplayUtilsText, SplitText) {
  // Separators next to each other and at the end produce empty pieces, and an empty text gives one
  // empty piece. A separator in the very first position does not split and stays in the text.
  const struct {
    const char* text;
    std::vector<std::string> pieces;
  } cases[] = {
      {"a,,b", {"a", "", "b"}},   {",a", {",a"}}, {"x", {"x"}}, {"", {""}}, {"ab,", {"ab", ""}},
      {"a,b,c", {"a", "b", "c"}},
  };
  for (const auto& c : cases) {
    auto list = std::make_shared<TZQStringList>();
    SplitText(c.text, ',', *list);
    EXPECT_EQ(list->GetItems(), c.pieces) << c.text;
  }
}

TEST(DisplayUtilsText, ColorToARGB) {
  EXPECT_EQ(ColorToARGB(0x00000000), 0xFF000000u);
  // The input keeps red in the lowest byte and the result keeps it above green and blue, so
  // 0x332211 turns into 0x112233 with alpha set to FF.
  EXPECT_EQ(ColorToARGB(0x00332211), 0xFF112233u);
  EXPECT_EQ(ColorToARGB(0x000000FF), 0xFFFF0000u);
  // Holds only while whatever changes ClearColor in the same process sets it back.
  EXPECT_EQ(ClearColor, 0u);
}

// ---- text bitmaps -------------------------------------------------------------------

// The box of the pixels whose RGB is exactly ARGB's.
TRect ColourBox(const TBitmap& ABitmap, uint32_t AColor) {
  // Starts inverted, so a colour that never occurs leaves left greater than right, which the
  // ASSERT_LT checks catch. Right and bottom are one past the last matching pixel.
  TRect r{100000, 100000, -1, -1};
  for (int y = 0; y < ABitmap.Height(); ++y) {
    const uint8_t* row = ABitmap.ScanLine(y);
    for (int x = 0; x < ABitmap.Width(); ++x) {
      const uint32_t rgb =
          uint32_t(row[x * 4]) | uint32_t(row[x * 4 + 1]) << 8 | uint32_t(row[x * 4 + 2]) << 16;
      if (rgb == (AColor & 0xFFFFFFu))
        r = {std::min(r.Left, x), std::min(r.Top, y), std::max(r.Right, x + 1), std::max(r.Bottom, y + 1)};
    }
  }
  return r;
}

// Only exact colours are matched, so smoothed edge pixels belong to no layer and the centre checks
// need a few pixels of slack. The outline must surround the fill, and the shadow must start inside
// the outline's left and top edges.
TEST(DisplayUtilsTextBitmaps, ShadowOutlineAndFillWhereExpected) {
  // Background $00BBGGRR; the rest ARGB.
  const auto bitmap = CreateTextBitmap(u"H", RGBColor(0, 0, 40), 0xFF0000FFu, 0xFFFF0000u, 0xFF00FF00u, 4, 5,
                                       TSize{140, 90}, 50, StringAlignmentCenter, StringAlignmentCenter);
  ASSERT_EQ(bitmap->Width(), 140);
  ASSERT_EQ(bitmap->Height(), 90);
  EXPECT_EQ(bitmap->PixelFormat(), TPixelFormat::pf32bit);
  const TRect back = ColourBox(*bitmap, 0x000028u), shadow = ColourBox(*bitmap, 0x0000FFu),
              fill = ColourBox(*bitmap, 0xFF0000u), pen = ColourBox(*bitmap, 0x00FF00u);
  // The background reaches every side of the bitmap, so no layer fills a border row or column
  // completely.
  EXPECT_EQ(back, (TRect{0, 0, 140, 90}));
  ASSERT_LT(fill.Left, fill.Right);
  // The text is centred in the bitmap and outlined all round.
  EXPECT_NEAR((fill.Left + fill.Right) / 2.0, 70, 3);
  EXPECT_NEAR((fill.Top + fill.Bottom) / 2.0, 45, 4);
  EXPECT_LT(pen.Left, fill.Left);
  EXPECT_GT(pen.Right, fill.Right);
  EXPECT_LT(pen.Top, fill.Top);
  // The shadow shows beyond the outline on the right and bottom only.
  EXPECT_GE(shadow.Right - fill.Right, 4);
  EXPECT_LE(shadow.Right - fill.Right, 8);
  EXPECT_GE(shadow.Bottom - fill.Bottom, 4);
  EXPECT_LE(shadow.Bottom - fill.Bottom, 8);
  EXPECT_GT(shadow.Left, pen.Left);
  EXPECT_GT(shadow.Top, pen.Top);
}

TEST(DisplayUtilsTextBitmaps, DefaultBitmapUsesTheTextBitmapColours) {
  const TColor saved[4] = {TextBitmapBackColor, TextBitmapShadowColor, TextBitmapTextColor,
                           TextBitmapOutlineColor};
  TextBitmapBackColor = RGBColor(10, 20, 30);
  TextBitmapShadowColor = RGBColor(0, 0, 255);
  TextBitmapTextColor = RGBColor(255, 255, 0);
  TextBitmapOutlineColor = RGBColor(0, 255, 0);
  const auto bitmap = CreateDefaultTextBitmap(u"H", 4, 6, TSize{100, 60}, 40);
  // The shared colours are restored before the first check, so a failed ASSERT cannot leave them
  // changed for other tests. The comparisons below therefore repeat the colour values.
  TextBitmapBackColor = saved[0], TextBitmapShadowColor = saved[1], TextBitmapTextColor = saved[2],
  TextBitmapOutlineColor = saved[3];
  EXPECT_EQ(ColourBox(*bitmap, ColorToARGB(RGBColor(10, 20, 30))), (TRect{0, 0, 100, 60}));
  const TRect fill = ColourBox(*bitmap, ColorToARGB(RGBColor(255, 255, 0)));
  ASSERT_LT(fill.Left, fill.Right);
  EXPECT_NEAR((fill.Left + fill.Right) / 2.0, 50, 3);
  EXPECT_LT(ColourBox(*bitmap, ColorToARGB(RGBColor(0, 255, 0))).Left, fill.Left);
  EXPECT_GT(ColourBox(*bitmap, ColorToARGB(RGBColor(0, 0, 255))).Right, fill.Right);
  // An empty size gives an empty bitmap.
  EXPECT_EQ(CreateDefaultTextBitmap(u"H", 2, 3, TSize{0, 0}, 40)->Width(), 0);
}

TEST(DisplayUtilsTextBitmaps, OutlinedTextWrapsOnlyWhenAsked) {
  for (const bool wrap : {false, true}) {
    TBitmap bitmap;
    // Three times as wide as the 40-pixel text rectangle, so unwrapped text that runs past the
    // rectangle still lands on the bitmap and can be measured.
    bitmap.SetSize(120, 120);
    DrawOutlinedText(bitmap.Canvas()->Handle, TRect{0, 0, 40, 120}, u"HH HH HH", 16, 0xFFFFFFFFu, 0, 0, 0, 0,
                     false, FontStyleRegular, u"Arial", wrap);
    const TRect ink = ColourBox(bitmap, 0xFFFFFFu);
    ASSERT_LT(ink.Left, ink.Right) << wrap;
    if (wrap) {
      EXPECT_LE(ink.Right, 40);
      EXPECT_GT(ink.Bottom - ink.Top, 40);  // three lines
    } else {
      EXPECT_GT(ink.Right, 40);
      EXPECT_LT(ink.Bottom - ink.Top, 18);  // one line
    }
  }
}

}  // namespace
}  // namespace duzudora
