/*
 * Checks a float rectangle that stores its size, centre and area beside the four edges. ExpectRect
 * derives those cached values again from the expected edges, so each operation compared through it
 * also proves that the cache was refreshed. The tests cover operators and setters, scaling and
 * merging, comparisons, conversion to integer rectangles and the stored form.
 */
#include "duzudora/video/zq_rect.h"

#include <gtest/gtest.h>

namespace duzudora {
namespace {

// The derived values keep their sign: edges 5, 5, 1, 2 give a size of -4 by -3 and an area of 12,
// so reversed edges are neither swapped nor set to zero.
void ExpectRect(const TZQDXRect& r, float l, float t, float rr, float b) {
  EXPECT_FLOAT_EQ(r.FLeft, l);
  EXPECT_FLOAT_EQ(r.FTop, t);
  EXPECT_FLOAT_EQ(r.FRight, rr);
  EXPECT_FLOAT_EQ(r.FBottom, b);
  // The cache always follows the edges.
  EXPECT_FLOAT_EQ(r.FDims.x, rr - l);
  EXPECT_FLOAT_EQ(r.FDims.y, b - t);
  EXPECT_FLOAT_EQ(r.FCenter.x, (l + rr) / 2);
  EXPECT_FLOAT_EQ(r.FCenter.y, (t + b) / 2);
  EXPECT_FLOAT_EQ(r.FArea, (rr - l) * (b - t));
}

TEST(ZQDXRect, OperationsKeepTheCache) {
  const TZQDXRect a(1, 2, 3, 4);
  // Plus with a rectangle gives the common bound, but plus with a vector moves. Multiplying scales
  // the edges about the origin, so the position changes too: left 1 and right 3 times 2 become 2
  // and 6.
  const struct {
    const char* what;
    TZQDXRect result;
    float l, t, r, b;
  } cases[] = {
      {"bounding", a + TZQDXRect(0, 3, 2, 10), 0, 2, 3, 10},
      {"move", a + D3DXVECTOR2{1, -1}, 2, 1, 4, 3},
      {"move back", a - D3DXVECTOR2{1, -1}, 0, 3, 2, 5},
      {"times vector", a * D3DXVECTOR2{2, 3}, 2, 6, 6, 12},
      {"times size", a * TSize{3, 2}, 3, 4, 9, 8},
      {"times scalar", a * 0.5f, 0.5f, 1, 1.5f, 2},
      {"from TRect", TZQDXRect(TRect{-1, -2, 5, 6}), -1, -2, 5, 6},
      {"from size", TZQDXRect(1, 2, D3DXVECTOR2{10, 20}), 1, 2, 11, 22},
      {"cropped", TZQDXRect(-5, 1, 20, 30).GetCropped(TZQDXRect(0, 0, 10, 10)), 0, 1, 10, 10},
      {"reversed edges", TZQDXRect(5, 5, 1, 2), 5, 5, 1, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ExpectRect(c.result, c.l, c.t, c.r, c.b);
  }

  TZQDXRect r(0, 0, 10, 10);
  r.SetLeft(2);
  ExpectRect(r, 2, 0, 10, 10);
  r.SetTop(3);
  r.SetRight(12);
  r.SetBottom(13);
  ExpectRect(r, 2, 3, 12, 13);
  // A new width keeps the left edge and moves the right one, 2 + 4 = 6. The height below likewise
  // keeps the top.
  r.SetWidth(4);
  ExpectRect(r, 2, 3, 6, 13);
  r.SetHeight(1);
  ExpectRect(r, 2, 3, 6, 4);
  r.Clear();
  ExpectRect(r, 0, 0, 0, 0);
  // The extra parentheses stop the comma inside the braces from splitting the macro's arguments.
  EXPECT_EQ(r.GetTopRight(), (D3DXVECTOR2{0, 0}));
  EXPECT_EQ(TZQDXRect(1, 2, 3, 4).GetBottomLeft(), (D3DXVECTOR2{1, 4}));
}

TEST(ZQDXRect, SizeScaleAndMelt) {
  TZQDXRect r(0, 0, 10, 10);
  // With one argument a positive amount shrinks the rectangle on each side, but with two arguments
  // it grows. Swapping the forms reverses the effect.
  r.ChangeSize(1);
  ExpectRect(r, 1, 1, 9, 9);
  r = TZQDXRect(0, 0, 10, 10);
  r.ChangeSize(1, 2);
  ExpectRect(r, -1, -2, 11, 12);

  // The aligned edge stays fixed. Doubling a width of 10 adds 10: to the right for raLeft, to the
  // left for raRight, and 5 on both sides when neither is given. In the last case raLeft wins over
  // raRight.
  const struct {
    TZQRectAligns align;
    float l, t, r, b;
  } scales[] = {
      {{TZQRectAlign::raLeft, TZQRectAlign::raTop}, 10, 10, 30, 30},
      {{}, 5, 5, 25, 25},
      {{TZQRectAlign::raRight, TZQRectAlign::raBottom}, 0, 0, 20, 20},
      {{TZQRectAlign::raLeft, TZQRectAlign::raRight, TZQRectAlign::raBottom}, 10, 0, 30, 20},
  };
  for (const auto& s : scales) {
    TZQDXRect x(10, 10, 20, 20);
    x.Scale(2, s.align);
    ExpectRect(x, s.l, s.t, s.r, s.b);
  }

  // An empty rectangle takes over the other one. A plain bound would have kept its corner at (0,
  // 0).
  TZQDXRect empty(0, 0, 0, 0);
  empty.Melt(TZQDXRect(1, 2, 3, 4));
  ExpectRect(empty, 1, 2, 3, 4);
  TZQDXRect kept(1, 2, 3, 4);
  // A rectangle 0.00005 wide and 0 high counts as empty and is ignored, or the right and bottom
  // edges would stretch to 50.
  kept.Melt(TZQDXRect(50, 50, 50.00005f, 50));
  ExpectRect(kept, 1, 2, 3, 4);
  kept.Melt(TZQDXRect(0, 3, 2, 10));
  ExpectRect(kept, 0, 2, 3, 10);
}

TEST(ZQDXRect, ComparisonsAndTests) {
  const TZQDXRect a(0, 0, 1, 1);
  // CompareRect tolerates a difference of 0.00005 but not 0.0002, while the equality operator
  // already rejects the smaller one.
  const TZQDXRect near(0.00005f, 0, 1, 1);
  EXPECT_TRUE(a.CompareRect(near));
  EXPECT_FALSE(a == near);
  EXPECT_TRUE(a == TZQDXRect(0, 0, 1, 1));
  EXPECT_FALSE(a.CompareRect(TZQDXRect(0.0002f, 0, 1, 1)));

  // Both share the line x = 1. IsCollide counts touching edges, and IsCollideRigid needs a real
  // overlap.
  const TZQDXRect touching(1, 0, 2, 1);
  EXPECT_TRUE(a.IsCollide(touching));
  EXPECT_FALSE(a.IsCollideRigid(touching));
  EXPECT_TRUE(a.IsCollideRigid(TZQDXRect(0.5f, 0.5f, 2, 2)));
  EXPECT_FALSE(a.IsCollide(TZQDXRect(1.1f, 0, 2, 1)));

  // Limits are inclusive: a rectangle bounds itself, and a point on the corner is inside.
  EXPECT_TRUE(TZQDXRect(0, 0, 10, 10).IsBoundRect(TZQDXRect(0, 0, 10, 10)));
  EXPECT_FALSE(TZQDXRect(0, 0, 10, 10).IsBoundRect(TZQDXRect(0, 0, 10.5f, 10)));
  EXPECT_TRUE(a.IsPointInside(TPoint{1, 1}));
  EXPECT_FALSE(a.IsPointInside(D3DXVECTOR2{1.01f, 0.5f}));

  // Edges round outward, so the integer rectangle covers the float one: 0.5 goes down to 0, 10.2
  // up to 11, and -0.5 down to -1. Values past the integer range are clamped, as INT32_MAX becomes
  // 2147483648 when stored as a float.
  EXPECT_EQ(TRect(TZQDXRect(0.5f, 0.5f, 10.2f, 10.7f)), (TRect{0, 0, 11, 11}));
  EXPECT_EQ(TRect(TZQDXRect(-0.5f, -1, 2, 3)), (TRect{-1, -1, 2, 3}));
  // The bound of no points survives the trip through floats.
  EXPECT_EQ(TRect(TZQDXRect(TRect{INT32_MAX, INT32_MAX, -INT32_MAX, -INT32_MAX})),
            (TRect{INT32_MAX, INT32_MAX, -INT32_MAX - 1, -INT32_MAX - 1}));
}

TEST(ZQDXRect, ZQDataForm) {
  // These fractions are exact in binary, so the strict equality after loading is a fair test.
  const TZQDXRect r(1.25f, -2.5f, 3.75f, 4.125f);
  IZQDataPtr data = r.SaveToZQData();
  // The names are expected in this order, which differs from the constructor's left, top, right,
  // bottom.
  EXPECT_EQ(data->GetNames(), (std::vector<std::string>{"Left", "Right", "Top", "Bottom"}));
  TZQDXRect loaded;
  loaded.LoadFromZQData(data);
  EXPECT_TRUE(loaded == r);
  ExpectRect(loaded, 1.25f, -2.5f, 3.75f, 4.125f);

  TZQDXRect unit(5, 5, 6, 6);
  // Missing entries load as the unit rectangle 0, 0, 1, 1 and do not keep the previous edges.
  unit.LoadFromZQData(CreateZQData());
  ExpectRect(unit, 0, 0, 1, 1);
  EXPECT_FLOAT_EQ(unit.FArea, 1);
}

}  // namespace
}  // namespace duzudora
