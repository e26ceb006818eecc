#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "duzudora/platform/vcl/graphics.h"

namespace duzudora {
namespace {

// The pixel as a GDI colour (red low) with its alpha on top.
uint32_t At(const TBitmap& b, int x, int y) {
  const uint8_t* p = b.ScanLine(y) + x * 4;
  return uint32_t(p[2]) | uint32_t(p[1]) << 8 | uint32_t(p[0]) << 16 | uint32_t(p[3]) << 24;
}

TEST(CanvasShapes, RectangleFillsWithTheBrushAndOutlinesWithThePen) {
  TBitmap b;
  b.SetSize(20, 10);
  TCanvas& c = *b.Canvas();
  c.Brush.Color = clSilver;
  c.Pen.Color = RGBColor(255, 0, 0);
  c.Rectangle(2, 2, 8, 6);
  EXPECT_EQ(At(b, 2, 2), 0xFF0000FFu);  // pen, opaque
  EXPECT_EQ(At(b, 7, 5), 0xFF0000FFu);
  EXPECT_EQ(At(b, 4, 3), 0xFFC0C0C0u);  // brush
  EXPECT_EQ(At(b, 8, 3), 0u);           // right edge excluded
  EXPECT_EQ(At(b, 4, 6), 0u);
  c.Rectangle(-100, -100, 1000, 1000);  // clipped to the bitmap
  EXPECT_EQ(At(b, 10, 5), 0xFFC0C0C0u);
}

TEST(CanvasShapes, PolygonFillsEvenOddAndClips) {
  TBitmap b;
  b.SetSize(40, 40);
  TCanvas& c = *b.Canvas();
  c.Brush.Color = clGray;
  c.Pen.Color = clWhite;
  const TPoint bowTie[] = {{4, 4}, {36, 36}, {36, 4}, {4, 36}};
  c.Polygon(bowTie);
  EXPECT_EQ(At(b, 8, 20), 0xFF808080u);   // left lobe
  EXPECT_EQ(At(b, 32, 20), 0xFF808080u);  // right lobe
  EXPECT_EQ(At(b, 20, 8), 0u);            // between the lobes, above the crossing
  EXPECT_EQ(At(b, 4, 4), 0xFFFFFFFFu);    // the pen on a vertex
  EXPECT_EQ(At(b, 36, 20), 0xFFFFFFFFu);  // and along an edge

  // Far-away vertices cost nothing and fill what lies inside.
  const TPoint huge[] = {{-2000000000, -2000000000}, {2000000000, -2000000000}, {0, 2000000000}};
  c.Brush.Color = RGBColor(1, 2, 3);
  c.Polygon(huge);
  EXPECT_EQ(At(b, 20, 20), 0xFF030201u);
  c.Polygon(std::span<const TPoint>());
  TBitmap none;
  none.Canvas()->Polygon(bowTie);  // no pixels: nothing happens
}

}  // namespace
}  // namespace duzudora
