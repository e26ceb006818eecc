/*
 * Draws lines, polygons, circles, arrows and paths with TZQDirectX and checks the pixels that land
 * in the back buffer. Device gives a test its target, cleared to kClear; after drawing, At reads
 * one pixel, Lit collects those that no longer hold kClear, and All copies the whole picture.
 * Vertex format, cull mode, blending and the bound texture stay on the device from call to call,
 * so their order matters, and some tests check just what a call leaves behind. Where transformed
 * drawing is compared by pixels, WorldIsPixels first makes world units match the target's pixels.
 */
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_object_renderer.h"
#include "duzudora/video/zq_display_paths.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/duzudora/video/draw_constants.h"

namespace duzudora::test {
namespace {

constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kRed = 0xFFFF0000u;
using PixelSet = std::set<std::pair<int, int>>;

class PrimitivesTest : public DirectXTest {
 protected:
  TZQDirectX& Device(int32_t w = 64, int32_t h = 64) {
    auto& d = Make("Primitives", w, h);
    d.ClearTarget(kClear);
    return d;
  }
  void TearDown() override {
    // The textures are released first, while the device they were created on, which comes from the
    // base class, has not yet been torn down.
    for (int32_t id : Textures) DirectXResources().ReleaseTexture(id);
    DirectXTest::TearDown();
  }
  static uint32_t At(TZQDirectX& d, int x, int y) {
    IDirect3DSurface9* s = d.BackBuffer();
    return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, x, y);
  }
  static PixelSet Lit(TZQDirectX& d) {
    // Only a changed colour counts, so something drawn in exactly kClear would go unnoticed.
    PixelSet lit;
    const auto& desc = d.BackBuffer()->Desc();
    for (int y = 0; y < int(desc.Height); ++y)
      for (int x = 0; x < int(desc.Width); ++x)
        if (At(d, x, y) != kClear) lit.insert({x, y});
    return lit;
  }
  // The pixels come row by row from the top, so two targets of the same size can be compared
  // element by element.
  static std::vector<uint32_t> All(TZQDirectX& d) {
    std::vector<uint32_t> out;
    const auto& desc = d.BackBuffer()->Desc();
    for (int y = 0; y < int(desc.Height); ++y)
      for (int x = 0; x < int(desc.Width); ++x) out.push_back(At(d, x, y));
    return out;
  }
  static uint32_t Cull(TZQDirectX& d) {
    uint32_t v = 0;
    d.D3DDevice()->GetRenderState(D3DRS_CULLMODE, &v);
    return v;
  }
  static IDirect3DTexture9* Bound(TZQDirectX& d) {
    IDirect3DTexture9* t = nullptr;
    d.D3DDevice()->GetTexture(0, &t);
    // GetTexture adds a reference, which is given back at once. The pointer is meant for
    // comparison, not for keeping.
    if (t) t->Release();
    return t;
  }
  // A white managed texture, or one of the given texels.
  int32_t Texture(TZQDirectX& d, int32_t w, int32_t h, const std::vector<uint32_t>& texels = {}) {
    int32_t id = -1;
    EXPECT_EQ(DirectXResources().CreateTexture(&d, w, h, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, id), S_OK);
    // The id is remembered for TearDown, so a test need not release the texture itself.
    Textures.push_back(id);
    d.FillTexture(id, 0xFFFFFFFFu);
    if (!texels.empty()) {
      D3DLOCKED_RECT r;
      DirectXResources().GetTexture(id)->Texture->LockRect(0, &r, nullptr, 0);
      // The copy goes row by row because a locked row may be longer than w * 4 bytes, while the
      // given texels lie without gaps.
      for (int32_t y = 0; y < h; ++y)
        std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &texels[size_t(y * w)], size_t(w) * 4);
      DirectXResources().GetTexture(id)->Texture->UnlockRect(0);
    }
    return id;
  }
  std::vector<int32_t> Textures;
};

TEST_F(PrimitivesTest, LinesThinAndThick) {
  auto& d = Device();
  const int32_t tex = Texture(d, 2, 2);
  d.SetTexture(tex);
  d.RenderLine({10, 20}, {30, 20}, kGreen, 0.0f);
  EXPECT_EQ(Bound(d), nullptr);  // the thin line unbinds the texture
  PixelSet row;
  // Both end points are drawn, so the line from 10 to 30 covers 21 pixels.
  for (int x = 10; x <= 30; ++x) row.insert({x, 20});
  EXPECT_EQ(Lit(d), row);

  d.ClearTarget(kClear);
  d.SetTexture(tex);
  d.RenderLine({10, 20}, {30, 20}, kGreen, 2.0f);
  // Unlike the thin line, the thick one leaves the texture bound.
  EXPECT_NE(Bound(d), nullptr);
  std::set<int> rows;
  for (auto [x, y] : Lit(d)) rows.insert(y);
  EXPECT_EQ(rows, (std::set<int>{18, 19, 20, 21}));  // a band 2 x Width thick

  d.ClearTarget(kClear);
  // A line without length has no direction in which to lay out its width, so nothing is drawn. A
  // length of 0.0005 counts as none too.
  d.RenderLine({10, 20}, {10, 20}, kGreen, 2.0f);
  d.RenderLine({10, 20}, {10, 20}, kGreen, kRed, 2.0f);
  d.RenderDirection({10, 10}, {10.0005f, 10}, kGreen, kRed, 4);
  EXPECT_TRUE(Lit(d).empty());

  // With width 4 the band reaches from y 16 to y 24. The first colour fills it and the second
  // marks both edges.
  d.RenderLine({10, 20}, {30, 20}, kGreen, kRed, 4.0f);  // bordered
  EXPECT_EQ(At(d, 20, 20), kGreen);
  EXPECT_EQ(At(d, 20, 24), kRed);
  EXPECT_EQ(At(d, 20, 16), kRed);
}

TEST_F(PrimitivesTest, RectangleRingsAndOutline) {
  auto& d = Device();
  // Left and top are rounded down, while right and bottom stop at the last pixel touched: 10.7
  // gives 10, 20.1 gives 20 and 30.0 gives 29. The cast to uint8_t picks the form that takes a
  // number of rings, as opposed to the bool form further down.
  d.RenderRect(TZQDXRect(10.2f, 10.7f, 20.1f, 30.0f), kGreen, uint8_t(2));
  PixelSet expected;
  // The second ring lies one pixel inside the first on all four sides.
  for (const auto& [l, t, r, b] : {std::array{10, 10, 20, 29}, std::array{11, 11, 19, 28}}) {
    for (int x = l; x <= r; ++x) expected.insert({x, t}), expected.insert({x, b});
    for (int y = t; y <= b; ++y) expected.insert({l, y}), expected.insert({r, y});
  }
  EXPECT_EQ(Lit(d), expected);
  d.ClearTarget(kClear);
  d.RenderRect(TZQDXRect(10, 10, 20, 20), kGreen, uint8_t(0));
  EXPECT_TRUE(Lit(d).empty());

  d.SetAlphaBlend(true);
  d.RenderRect(TZQDXRect(5, 5, 9, 8), 0x80FF0000u, true);  // alpha off: the colour lands unblended
  EXPECT_EQ(At(d, 5, 6), 0x80FF0000u);
  // The outline includes the right and bottom coordinates: y 8 is lit, while the pixel at (7, 6)
  // inside stays clear.
  EXPECT_EQ(At(d, 7, 8), 0x80FF0000u);
  EXPECT_EQ(At(d, 7, 6), kClear);
}

TEST_F(PrimitivesTest, PolygonsFilledIndexedAndColoured) {
  auto& d = Device();
  const std::vector<TPoint> square = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  const std::vector<uint16_t> four = {0, 1, 2, 3}, six = {0, 1, 2, 0, 2, 3};
  // Four indices do not make whole triangles, so the call must draw nothing rather than just the
  // first three.
  d.RenderIndexedFilledPolygon(square, four, kGreen);
  EXPECT_TRUE(Lit(d).empty());
  d.RenderIndexedFilledPolygon(square, six, kGreen);
  // The two triangles cover 20 x 20 pixels: a fill leaves out the right and bottom edges, so the
  // column and row at 30 are not lit.
  EXPECT_EQ(Lit(d).size(), 400u);

  d.ClearTarget(kClear);
  d.RenderPolygon(std::span<const TPoint>(square), kRed);
  EXPECT_EQ(At(d, 20, 10), kRed);
  EXPECT_EQ(At(d, 20, 20), kClear);
  const std::vector<uint32_t> colors = {kRed, kRed, kGreen, kGreen};
  d.RenderColorFilledPolygon(square, colors);
  // Each vertex has its own colour: red at the top, green at the bottom.
  const uint32_t top = At(d, 11, 11), bottom = At(d, 29, 29);
  // The pixel lies one step of twenty below the top, so about 255 / 20, or 13, of the red has
  // already gone to green. The limits leave room for that.
  EXPECT_GT((top >> 16) & 0xFF, 0xE0u);
  EXPECT_LT((top >> 8) & 0xFF, 0x20u);
  EXPECT_LT((bottom >> 16) & 0xFF, 0x20u);
  EXPECT_GT((bottom >> 8) & 0xFF, 0xE0u);
}

TEST_F(PrimitivesTest, TexturedRectPutsEachTexelWhereItsCoordinatesSay) {
  auto& d = Device();
  std::vector<uint32_t> texels(16);
  // The factor gives each texel its own colour: even 15 times its largest byte is 225, so no byte
  // carries into the next.
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 0x0F0D0B);
  d.SetTexture(Texture(d, 4, 4, texels));
  // With filtering on, neighbouring texels could mix and the exact comparison would fail.
  d.SetFilter(false);
  // Direct3D 9 puts pixel centres at whole coordinates. A rect from 9.5 to 13.5 therefore covers
  // exactly the pixels 10 to 13, one for each texel.
  d.RenderTexturedRect(TZQDXRect(9.5f, 19.5f, 13.5f, 23.5f), 0xFFFFFFFFu);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(d, 10 + x, 20 + y), texels[size_t(y * 4 + x)]) << x << "," << y;
  // The right half of the top two rows onto a 2 x 2 square.
  d.RenderTexturedRect(TZQDXRect(39.5f, 19.5f, 41.5f, 21.5f), 0xFFFFFFFFu, TZQDXRect(0.5f, 0, 1, 0.5f));
  // Half of the 4 x 4 texture in each direction leaves columns 2 and 3 of rows 0 and 1. The first
  // pixel shows texel 2, the last one 1 * 4 + 3 = 7.
  EXPECT_EQ(At(d, 40, 20), texels[2]);
  EXPECT_EQ(At(d, 41, 21), texels[7]);
  // The four coordinates belong to the corners clockwise from the top left. Starting at {1, 1}
  // turns the picture by half: the first pixel's centre reads at 0.75, 0.75, which is column 3 of
  // row 3, texel 15.
  d.RenderTexturedRect(TZQDXRect(49.5f, 19.5f, 51.5f, 21.5f), 0xFFFFFFFFu, {1, 1}, {0, 1}, {0, 0}, {1, 0});
  EXPECT_EQ(At(d, 50, 20), texels[15]);
}

TEST_F(PrimitivesTest, CirclesCachedAndSegmented) {
  auto& d = Device();
  // This circle fills the cache and is then wiped off the target. The next one has another centre
  // and radius, so it must not reuse the old position or size.
  d.RenderCircle(TPoint{16, 16}, 6, kGreen, 0, false, 0);
  d.ClearTarget(kClear);
  d.RenderCircle(TPoint{40, 40}, 10, kGreen, 0, true, kRed);
  EXPECT_EQ(At(d, 40, 40), kGreen);
  EXPECT_EQ(At(d, 40, 33), kGreen);
  EXPECT_EQ(At(d, 40, 52), kClear);
  EXPECT_EQ(At(d, 16, 16), kClear);
  EXPECT_EQ(At(d, 50, 40), kRed);  // the border passes through the rim vertex at angle 0

  d.ClearTarget(kClear);
  d.RenderCircle(TPoint{20, 20}, 8, 4, kGreen, 0, false, 0);  // a square standing on a corner
  EXPECT_EQ(At(d, 20, 20), kGreen);
  // The corners lie 8 pixels from the centre along the axes. At (26, 26) the distances add up to
  // 12, more than 8, so the point is outside; (26, 20) with 6 is inside.
  EXPECT_EQ(At(d, 26, 26), kClear);
  EXPECT_EQ(At(d, 26, 20), kGreen);
}

TEST_F(PrimitivesTest, AlphaLinesFadeTowardsTheMiddle) {
  auto& d = Device();
  d.SetAlphaBlend(true);
  d.D3DDevice()->SetFVF(kZQScreenVertexFVF);  // the caller's, for these lines
  // The last two numbers are the alpha at the ends and in the middle. Here the red is opaque at x
  // 20, ten pixels from the centre, and gone at x 30.
  d.RenderHoriztalAlphaLine(TPoint{30, 10}, 10, 2, 255, 0, 0, 255, 0);
  EXPECT_EQ(At(d, 20, 12), 0xFFFF0000u);
  // The top byte is masked out because only the visible colour must equal the background.
  EXPECT_EQ(At(d, 30, 12) & 0x00FFFFFFu, kClear & 0x00FFFFFFu);
  // The two alphas are swapped here, so the vertical line is opaque in the middle and fades out
  // towards its ends.
  d.RenderVerticalAlphaLine(TPoint{10, 30}, 10, 3, 0, 255, 0, 0, 255);
  EXPECT_EQ(At(d, 13, 30), 0xFF00FF00u);
  EXPECT_EQ(At(d, 13, 20) & 0x00FFFFFFu, kClear & 0x00FFFFFFu);
}

TEST_F(PrimitivesTest, ArrowAndWedgeOutlines) {
  std::array<D3DXVECTOR2, 7> p;
  ASSERT_TRUE(CalcArrowPoints({0, 0}, {100, 0}, 10, p));
  // The outline runs from one side of the tail around the tip to the other. Width 10 gives a shaft
  // 5 to each side and a head 15 to each side, which begins at 70.
  const std::array<D3DXVECTOR2, 7> arrow = {
      {{0, 5}, {70, 5}, {70, 15}, {100, 0}, {70, -15}, {70, -5}, {0, -5}}};
  EXPECT_EQ(p, arrow);
  std::array<D3DXVECTOR2, 6> six;
  // An arrow needs room for seven points. Six slots are refused, as is a start and end that nearly
  // coincide.
  EXPECT_FALSE(CalcArrowPoints({0, 0}, {100, 0}, 10, six));
  EXPECT_FALSE(CalcArrowPoints({0, 0}, {0.0005f, 0}, 10, p));

  const std::array<D3DXVECTOR2, 4> area = {{{0, 0}, {100, 0}, {100, 100}, {0, 100}}};
  std::array<D3DXVECTOR2, 7> a{};
  ASSERT_TRUE(CalcAreaArrowPoints(area, {50, 90}, {50, 10}, a));
  // The shaft takes the middle half of the square, from x 25 to 75, and the head the full width
  // from 0 to 100. The head begins at y 30, 20 behind its tip.
  EXPECT_EQ(a[0], (D3DXVECTOR2{25, 90}));
  EXPECT_EQ(a[6], (D3DXVECTOR2{75, 90}));
  EXPECT_EQ(a[2], (D3DXVECTOR2{0, 30}));
  EXPECT_EQ(a[4], (D3DXVECTOR2{100, 30}));
  EXPECT_EQ(a[1], (D3DXVECTOR2{25, 30}));
  EXPECT_EQ(a[5], (D3DXVECTOR2{75, 30}));

  TZQScreenVertexList w;
  ASSERT_TRUE(CalcWedgeVertices({10, 10}, {26, 10}, 0.65, 0x00123456u, 0, w));
  ASSERT_EQ(w.size(), 3u);
  // The wedge is 16 long, and 16 * 0.65 = 10.4 is its width at the start. Half of that, 5.2, on
  // each side of y 10 gives 4.8 and 15.2, while the point in between is the tip.
  EXPECT_FLOAT_EQ(w[0].Position.y, 4.8f);
  EXPECT_EQ(w[1].Position, (D3DXVECTOR4{26, 10, 0, 1}));
  EXPECT_FLOAT_EQ(w[2].Position.y, 15.2f);
  // The colour was passed with alpha 0 and comes back opaque.
  EXPECT_EQ(w[2].Color, 0xFF123456u);
  EXPECT_FALSE(CalcWedgeVertices({10, 10}, {10, 10.0005f}, 0.65, 0, 0, w));
}

TEST_F(PrimitivesTest, ArrowFillsItsShaftAndHead) {
  auto& d = Device();
  std::array<D3DXVECTOR2, 7> p;
  ASSERT_TRUE(CalcArrowPoints({4, 30}, {60, 30}, 6, p));
  d.RenderArrow(p, kGreen, kRed);
  EXPECT_EQ(At(d, 20, 30), kGreen);  // shaft
  // The same distance of 5 from the axis is inside the head here but outside the shaft in the next
  // check, as the shaft reaches only 3 to each side.
  EXPECT_EQ(At(d, 46, 35), kGreen);  // head, wider than the shaft
  EXPECT_EQ(At(d, 20, 35), kClear);
  EXPECT_EQ(At(d, 20, 33), kRed);  // the outline
}

TEST_F(PrimitivesTest, CullModeAfterEachCall) {
  auto& d = Device();
  const std::vector<TPoint> tri = {{1, 1}, {9, 1}, {1, 9}};
  std::vector<TZQScreenVertex> verts;
  for (const auto& p : tri) verts.push_back(ScreenVertex({float(p.X), float(p.Y)}, {}, kGreen));
  std::array<D3DXVECTOR2, 7> arrow;
  CalcArrowPoints({1, 1}, {20, 1}, 2, arrow);
  // Expected is the mode a call leaves on the device, which the next drawing then inherits. CW is
  // what the loop sets beforehand, so those rows end with the mode they started from. A _T form
  // need not behave like its counterpart: the thick line ends with CCW, its _T form with CW.
  struct Case {
    std::string Name;
    std::function<void()> Call;
    uint32_t Expected;
  } cases[] = {
      {"thin line",
       [&] {
         d.RenderLine({1, 1}, {5, 5}, kGreen);
       },
       D3DCULL_CW},
      {"thick line",
       [&] {
         d.RenderLine({1, 1}, {5, 5}, kGreen, 2.0f);
       },
       D3DCULL_CCW},
      {"outline", [&] { d.RenderPolygon(std::span<const TPoint>(tri), kGreen); }, D3DCULL_CCW},
      {"filled", [&] { d.RenderFilledPolygon(tri, kGreen); }, D3DCULL_CCW},
      {"vertices, no border", [&] { d.RenderPolygon(std::span<const TZQScreenVertex>(verts), kRed, false); },
       D3DCULL_NONE},
      {"vertices, border", [&] { d.RenderPolygon(std::span<const TZQScreenVertex>(verts), kRed, true); },
       D3DCULL_CCW},
      {"direction",
       [&] {
         d.RenderDirection({1, 1}, {20, 1}, kGreen, kRed, 2);
       },
       D3DCULL_CW},
      {"arrow", [&] { d.RenderArrow(arrow, kGreen, kRed); }, D3DCULL_CCW},
      {"cached circle",
       [&] {
         d.RenderCircle(TPoint{5, 5}, 3, kGreen, 0, false, 0);
       },
       D3DCULL_CCW},
      {"textured rect", [&] { d.RenderTexturedRect(TZQDXRect(1, 1, 5, 5), kGreen); }, D3DCULL_CW},
      {"thick line _T",
       [&] {
         d.RenderLine_T({1, 1}, {5, 5}, kGreen, 2.0f);
       },
       D3DCULL_CW},
      {"arrow _T", [&] { d.RenderArrow_T(arrow, kGreen, kRed); }, D3DCULL_CCW},
      {"cached circle _T",
       [&] {
         d.RenderCircle_T(TPoint{5, 5}, 3, kGreen, 0, false, 0);
       },
       D3DCULL_CCW},
      {"segments _T",
       [&] {
         d.RenderCircle_T(TPoint{5, 5}, 3, 8, kGreen, 0, false, 0);
       },
       D3DCULL_CW},
  };
  for (const auto& c : cases) {
    // The mode is set anew for each row, so that no row depends on what the one before left
    // behind.
    d.D3DDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    c.Call();
    EXPECT_EQ(Cull(d), c.Expected) << c.Name;
  }
}

TEST_F(PrimitivesTest, MalformedCallsDrawNothing) {
  auto& d = Device();
  const std::vector<TPoint> square = {{10, 10}, {30, 10}, {30, 30}, {10, 30}};
  const std::vector<uint32_t> three = {kGreen, kGreen, kGreen};
  // Four points have the indexes 0 to 3, so 4 is the first one past the end.
  const std::vector<uint16_t> bad = {0, 1, 4};
  // An arrow has seven points, so six of them must be refused even though they are all valid
  // positions.
  const std::vector<D3DXVECTOR2> six(6, D3DXVECTOR2{20, 20}), path = {{5, 5}, {40, 40}};
  struct Case {
    std::string Name;
    std::function<void()> Call;
  } cases[] = {
      {"colours short of the points", [&] { d.RenderColorFilledPolygon(square, std::span(three).first(2)); }},
      {"three corner colours",
       [&] { d.RenderTexturedRect(TZQDXRect(1, 1, 9, 9), std::span<const uint32_t>(three)); }},
      {"three corner colours _T",
       [&] { d.RenderTexturedRect_T(TZQDXRect(1, 1, 9, 9), std::span<const uint32_t>(three)); }},
      {"index past the points", [&] { d.RenderIndexedFilledPolygon(square, bad, kGreen); }},
      {"index past the points _T", [&] { d.RenderIndexedFilledPolygon_T(square, bad, kGreen); }},
      {"two segments",
       [&] {
         d.RenderCircle(TPoint{20, 20}, 8, 2, kGreen, 0, true, kRed);
       }},
      {"negative segments",
       [&] {
         d.RenderCircle(TPoint{20, 20}, 8, -3, kGreen, 0, true, kRed);
       }},
      {"six arrow points", [&] { d.RenderArrow(six, kGreen, kRed); }},
      {"path without colours", [&] { DrawThickPath(&d, 3, false, path, {}, nullptr, kRed, true); }},
      {"radius 0",
       [&] {
         d.RenderCircle(TPoint{20, 20}, 0, kGreen, 0, false, 0);
       }},
  };
  for (const auto& c : cases) {
    // The target is not cleared between the rows, so a stray pixel also fails the rows after the
    // one that drew it. The first name reported is the one to look at.
    c.Call();
    EXPECT_TRUE(Lit(d).empty()) << c.Name;
  }
  // After the radius-0 circle the cache still draws a full circle.
  d.RenderCircle(TPoint{32, 32}, 8, kGreen, 0, false, 0);
  // The centre, a point above and a point to the left are probed, so a circle that lost its size
  // or a part of its rim would be noticed.
  EXPECT_EQ(At(d, 32, 32), kGreen);
  EXPECT_EQ(At(d, 32, 26), kGreen);
  EXPECT_EQ(At(d, 26, 32), kGreen);
}

TEST_F(PrimitivesTest, ThickPathsOnTheDevice) {
  auto& d = Device(200, 64);
  const std::vector<D3DXVECTOR2> two = {{10, 20}, {50, 20}};
  // A path takes one colour for each stretch between two points, so two points need a single
  // colour.
  const std::vector<uint32_t> green = {kGreen};
  // The 5 is the reach to each side: the band runs from y 15 to y 25, where the border lies, and y
  // 27 is already outside.
  DrawThickPath(&d, 5, false, two, green, nullptr, kRed, false);
  EXPECT_EQ(At(d, 30, 18), kGreen);  // two triangles of the path colour
  for (const auto& [x, y] : {std::pair{30, 15}, {30, 25}, {10, 20}, {50, 20}})
    EXPECT_EQ(At(d, x, y), kRed) << x << "," << y;  // sides and caps
  EXPECT_EQ(At(d, 30, 27), kClear);

  d.ClearTarget(kClear);
  const std::vector<D3DXVECTOR2> line = {{0, 30}, {40, 30}, {80, 30}, {120, 30}, {160, 30}};
  // The path reaches only 1 to each side of y 30, so what the probes at y 33 find is a mark and
  // not the path. At x 40 the distance is 40, too little; at 80 it is reached and starts again, so
  // 120 is once more just 40 away.
  RenderPolygonPath(&d, 1, false, line, kGreen, nullptr, kRed, true);
  // Marks where the distance from the last mark reaches 60 pixels: at 0 and 80.
  EXPECT_NE(At(d, 2, 33), kClear);
  EXPECT_NE(At(d, 82, 33), kClear);
  EXPECT_EQ(At(d, 42, 33), kClear);
  EXPECT_EQ(At(d, 122, 33), kClear);

  TZQMemImage map;
  ASSERT_TRUE(map.SetSize(64, 64, 4, 1));
  // The same path is used as on the device above. Its x values end at 50 and so fit the map, which
  // is 64 wide.
  DrawThickPath(&d, 5, false, two, green, &map, 0, false);
  // The map takes the band instead of the device.
  EXPECT_GE(map.GetValue(30, 20, 0), 1u);
  EXPECT_EQ(map.GetValue(30, 40, 0), 0u);
}

// Projection that maps world units onto the pixels of a 64 x 64 target.
void WorldIsPixels(TZQDirectX& d) {
  D3DMATRIX ortho;
  // An x of 0 becomes -1 and 64 becomes 1, while y is flipped so that 0 is at the top. The shift
  // stands in the last row because Direct3D multiplies row vectors from the left.
  ortho.m[0][0] = 2.0f / 64, ortho.m[1][1] = -2.0f / 64, ortho.m[2][2] = 1, ortho.m[3][3] = 1;
  ortho.m[3][0] = -1, ortho.m[3][1] = 1;
  // Only the projection is set here, so the mapping holds as long as the world and view transforms
  // change nothing.
  d.D3DDevice()->SetTransform(D3DTS_PROJECTION, &ortho);
}

TEST_F(PrimitivesTest, BothRenderersDrawEverySlotAlike) {
  auto& d = Device();
  TZQDirectXObjectRenderer screen(&d);
  TZQDirectXTransformedRenderer world(&d);
  screen.SetFVF();
  uint32_t fvf = 0;
  d.D3DDevice()->GetFVF(&fvf);
  // The two formats differ only in their position flag: 0x004 stands for finished screen
  // positions, 0x002 for positions that still pass through the transforms.
  EXPECT_EQ(fvf, 0x144u);
  world.SetFVF();
  d.D3DDevice()->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0x142u);

  const std::vector<TPoint> poly = {{10, 10}, {40, 12}, {30, 40}, {12, 30}};
  const std::vector<uint16_t> indices = {0, 1, 2, 0, 2, 3};
  std::vector<TZQScreenVertex> verts;
  for (const auto& p : poly) verts.push_back(ScreenVertex({float(p.X), float(p.Y)}, {}, kGreen));
  std::array<D3DXVECTOR2, 7> arrow;
  CalcArrowPoints({5, 50}, {55, 44}, 4, arrow);
  const std::vector<uint32_t> corners = {kRed, kGreen, 0xFF0000FFu, 0xFFFFFFFFu};
  const std::vector<D3DXVECTOR2> path = {{5, 5}, {30, 20}, {50, 8}};
  const std::vector<uint32_t> pathColors = {kGreen, kRed};
  using Slot = std::function<void(TZQDirectXObjectRenderer&)>;
  // Each slot takes a reference to TZQDirectXObjectRenderer, and the transformed renderer is
  // passed through the same type. One list of calls thus drives both, and the number names the
  // slot in a failure.
  const std::vector<std::pair<int, Slot>> slots = {
      {1,
       [](auto& r) {
         r.RenderLine({3, 4}, {50, 30}, kGreen);
       }},
      {2,
       [](auto& r) {
         r.RenderLine({3, 4}, {50, 30}, kGreen, 3.0f);
       }},
      {3,
       [](auto& r) {
         r.RenderLine({3, 4}, {50, 30}, kGreen, kRed, 3.0f);
       }},
      {4, [&](auto& r) { r.RenderPolygon(std::span<const TPoint>(poly), kGreen); }},
      {5, [&](auto& r) { r.RenderPolygon(std::span<const TZQScreenVertex>(verts), kRed, true); }},
      {6, [&](auto& r) { r.RenderFilledPolygon(poly, kGreen); }},
      {7, [&](auto& r) { r.RenderIndexedFilledPolygon(poly, indices, kGreen); }},
      {8, [](auto& r) { r.RenderRect(TZQDXRect(5.5f, 6.2f, 40, 30), kGreen, uint8_t(2)); }},
      {9, [](auto& r) { r.RenderRect(TZQDXRect(5, 6, 40, 30), kGreen, false); }},
      {10, [](auto& r) { r.RenderTexturedRect(TZQDXRect(5, 6, 40, 30), kGreen); }},
      {11,
       [&](auto& r) { r.RenderTexturedRect(TZQDXRect(5, 6, 40, 30), std::span<const uint32_t>(corners)); }},
      {12,
       [](auto& r) {
         r.RenderTexturedRect(TZQDXRect(5, 6, 40, 30), kGreen, {0, 0}, {1, 0}, {1, 1}, {0, 1});
       }},
      {13, [](auto& r) { r.RenderTexturedRect(TZQDXRect(5, 6, 40, 30), kGreen, TZQDXRect(0, 0, 1, 1)); }},
      {14,
       [](auto& r) {
         r.RenderCircle(TPoint{30, 30}, 12, kGreen, 0, true, kRed);
       }},
      {15,
       [](auto& r) {
         r.RenderCircle(TPoint{30, 30}, 12, 9, kGreen, 0, true, kRed);
       }},
      {16,
       [](auto& r) {
         r.RenderVerticalAlphaLine(TPoint{30, 30}, 10, 2, 255, 0, 0, 255, 128);
       }},
      {17,
       [](auto& r) {
         r.RenderHoriztalAlphaLine(TPoint{30, 30}, 10, 2, 255, 0, 0, 255, 128);
       }},
      {18,
       [](auto& r) {
         r.RenderDirection({5, 50}, {55, 44}, kGreen, kRed, 4);
       }},
      {19, [&](auto& r) { r.RenderArrow(arrow, kGreen, kRed); }},
      {20, [&](auto& r) { r.RenderPolygonPathColor(&d, 3, false, path, pathColors, nullptr, kRed); }},
      {21, [&](auto& r) { r.RenderPolygonPath(&d, 3, true, path, kGreen, nullptr, kRed); }},
  };
  // The projection can stay in place for both renderers, since finished screen positions do not
  // pass through it.
  WorldIsPixels(d);
  for (const auto& [slot, draw] : slots) {
    d.ClearTarget(kClear);
    // Both passes start from the same state: a cleared target, no culling and the renderer's own
    // vertex format. Some calls leave another cull mode behind, which could otherwise hide
    // triangles in the next pass.
    d.D3DDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    screen.SetFVF();
    draw(screen);
    const auto expected = All(d);
    // Two blank targets would also be equal, so the first picture must show more than a few
    // pixels.
    EXPECT_GT(Lit(d).size(), 10u) << slot;
    d.ClearTarget(kClear);
    d.D3DDevice()->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    world.SetFVF();
    draw(world);
    EXPECT_EQ(All(d), expected) << "slot " << slot;
  }
}

TEST_F(PrimitivesTest, TransformedRectOutlineKeepsTheBoundTexture) {
  auto& d = Device();
  TZQDirectXTransformedRenderer world(&d);
  WorldIsPixels(d);
  const int32_t tex = Texture(d, 2, 2);
  d.SetTexture(tex);
  world.SetFVF();
  world.RenderRect(TZQDXRect(10, 10, 20, 20), kGreen, uint8_t(1));
  // The outline must not unbind the texture, unlike the thin line in LinesThinAndThick, which
  // does.
  EXPECT_EQ(Bound(d), DirectXResources().GetTexture(tex)->Texture);
  EXPECT_EQ(At(d, 15, 10), kGreen);
  EXPECT_EQ(At(d, 15, 15), kClear);
}

TEST_F(PrimitivesTest, VertexPolygonsAndTheRestOfTheFamily) {
  auto& d = Device();
  WorldIsPixels(d);
  std::vector<TZQScreenVertex> screen;
  std::vector<TZQScreenVertex_T> world;
  std::vector<TZQScreenVertex_T3> world3;
  // The same square is built in three vertex layouts. All its vertices are red and the calls pass
  // green, so the result shows which of the two colours a call uses.
  for (const auto& p : {D3DXVECTOR2{10, 10}, {30, 10}, {30, 30}, {10, 30}}) {
    screen.push_back(ScreenVertex(p, {}, kRed));
    world.push_back(ScreenVertex_T(p, {}, kRed));
    world3.push_back({{p.x, p.y, 0}, kRed, {}});
  }
  struct Case {
    std::string Name;
    std::function<void()> Call;
    uint32_t Inside, Edge;  // at (20, 20) and (20, 10)
  } cases[] = {
      {"empty",
       [&] {
         d.D3DDevice()->SetFVF(kZQScreenVertexFVF);  // sets none of its own
         d.RenderEmptyPolygon(screen, kGreen);
       },
       kClear, kGreen},
      {"textured", [&] { d.RenderTexturedPolygon(screen, kGreen); }, kGreen, kGreen},
      {"textured _T with border",
       [&] {
         // The caller sets the format that matches the vertex layout, because the device would
         // otherwise read the positions and colours at the wrong places.
         d.D3DDevice()->SetFVF(kZQScreenVertexFVF_T);
         d.RenderTexturedPolygon_T(world, kGreen, true, kRed);
       },
       kGreen, kRed},
      {"vertices _T3",
       [&] {
         d.D3DDevice()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
         // Here the inside keeps the red of the vertices and the argument colours just the border.
         d.RenderPolygon_T3(world3, kGreen, true);
       },
       kRed, kGreen},
      {"rect _T3",
       [&] {
         d.D3DDevice()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
         d.RenderRect_T3(TZQDXRect(10, 10, 30, 30), kGreen, true);
       },
       kClear, kGreen},
      {"circle _T3",
       [&] {
         d.D3DDevice()->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0));
         // Twelve segments put a corner at every 30 degrees, so one of them falls exactly on the
         // probed point (20, 10).
         d.RenderCircle_T3({20, 20}, 10, 12, kGreen, 0, true, kRed);
       },
       kGreen, kRed},
      {"circle border",
       [&] {
         // The row before left the _T3 vertex format on the device and none is set here, so a
         // correct ring shows that the call does not depend on it.
         d.RenderCircleBorder(TPoint{20, 20}, 10, kGreen);
       },
       kClear, kGreen},
      {"vector",
       [&] {
         // The second argument is an offset and not an end point: the line runs from (10, 10) to
         // (30, 10) and so crosses (20, 10).
         d.RenderVector({10, 10}, {20, 0}, kGreen);
       },
       kClear, kGreen},
  };
  for (const auto& c : cases) {
    // Each row starts on a clean target, since all of them probe the same two pixels.
    d.ClearTarget(kClear);
    c.Call();
    EXPECT_EQ(At(d, 20, 20), c.Inside) << c.Name;
    EXPECT_EQ(At(d, 20, 10), c.Edge) << c.Name;
  }
}

TEST_F(PrimitivesTest, UnitHelpers) {
  const auto q = InitQuadVertices(TZQDXRect(1, 2, 3, 4), {0, 0}, {1, 0}, {1, 1}, {0, 1}, 1, 2, 3, 4, 0.5f);
  // The corners run clockwise from the top left, so index 2 is right and bottom, (3, 4). The last
  // argument becomes the depth.
  EXPECT_EQ(q[2].Position, (D3DXVECTOR4{3, 4, 0.5f, 1}));
  EXPECT_EQ(q[3].Color, 4u);
  EXPECT_EQ(q[1].Texture, (D3DXVECTOR2{1, 0}));
  const auto t = InitQuadVertices_T(TZQDXRect(1, 2, 3, 4), {0, 0}, {1, 0}, {1, 1}, {0, 1}, 1, 2, 3, 4, 0.5f);
  // Index 3 is the bottom left corner in this layout too: x from the left side, y from the bottom.
  EXPECT_EQ(t[3].Position.x, 1);
  EXPECT_EQ(t[3].Position.y, 4);
  // A rect holds its edges but a viewport its size: 25 - 5 = 20 wide and 16 - 6 = 10 high, with
  // the full depth range from 0 to 1.
  EXPECT_EQ(ViewportFromRect(TRect{5, 6, 25, 16}), (D3DVIEWPORT9{5, 6, 20, 10, 0, 1}));
  EXPECT_EQ(ScreenVertex({1, 2}, {3, 4}, 5).Position, (D3DXVECTOR4{1, 2, 0, 1}));
  HPALETTE palette = CreateTwoColorPalette();
  std::vector<PALETTEENTRY> entries;
  uint16_t version = 0;
  ASSERT_TRUE(GetPaletteEntries(palette, entries, version));
  EXPECT_EQ(version, 0x300);
  // Both entries are read below, so the count has to hold first.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].peRed, 0);
  // The red part of the second entry is 1, not 255: the two entries differ by the smallest step.
  EXPECT_EQ(entries[1].peRed, 1);
  // The caller owns the palette and has to delete it.
  DeleteObject(palette);
}

}  // namespace
}  // namespace duzudora::test
