/*
 * Draws small scenes into the fixture's 64 by 48 back buffer and reads the pixels back to pin down
 * the software rasteriser's rules: coverage, lines, interpolation, texturing, blending, stencil,
 * depth, culling and argument checks. The drawing suite runs once on the span path and once on the
 * reference path, chosen in SetUp before the device exists. A second suite replays random scenes
 * on both paths within one test and compares colour, depth and stencil byte by byte. The path is a
 * global setting, so whoever changes it puts it back to Span at the end.
 */
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <utility>

#include "d3d9_fixture.h"
#include "duzudora/platform/d3d9/d3d9_raster.h"

namespace duzudora::test {
namespace {

// The member order is the order the vertex format flags prescribe: position with Rhw, then
// diffuse, then one pair of texture coordinates. Reordering members would make the rasteriser read
// a colour as a coordinate.
struct ScreenVertex {
  float X, Y, Z, Rhw;
  uint32_t Color;
  float U, V;
};
// Vertices are passed with sizeof as the stride, so padding would shift what the rasteriser reads:
// 4 floats, a colour and 2 floats make 16 + 4 + 8 = 28 bytes.
static_assert(sizeof(ScreenVertex) == 28);
// Has no Rhw, so these vertices go through the transforms instead of being taken as screen
// positions.
struct WorldVertex {
  float X, Y, Z;
  uint32_t Color;
  float U, V;
};
static_assert(sizeof(WorldVertex) == 24);

constexpr uint32_t kScreenFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;
constexpr uint32_t kWorldFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
// Changed() treats this colour as untouched, so a test that relies on it must draw in some other
// colour.
constexpr uint32_t kClearColor = 0xFF102030;

// A quad as a fan: top-left, top-right, bottom-right, bottom-left.
std::array<ScreenVertex, 4> Quad(float l, float t, float r, float b, uint32_t color) {
  return {{{l, t, 0, 1, color, 0, 0},
           {r, t, 0, 1, color, 1, 0},
           {r, b, 0, 1, color, 1, 1},
           {l, b, 0, 1, color, 0, 1}}};
}

// Every drawing test runs through the span loops and the per-pixel
// reference they must match.
class D3D9DrawTest : public D3D9Test, public ::testing::WithParamInterface<D3D9RasterPath> {
 protected:
  // The raster path is set before the base fixture builds the device, so everything from the first
  // Clear on runs on the path under test. Depth starts at 1, the far end, and stencil at 0.
  void SetUp() override {
    D3D9SetRasterPath(GetParam());
    D3D9Test::SetUp();
    ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &Back), D3D_OK);
    ASSERT_EQ(
        Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_STENCIL | D3DCLEAR_ZBUFFER, kClearColor, 1, 0),
        D3D_OK);
    ASSERT_EQ(Device->SetFVF(kScreenFVF), D3D_OK);
    // Quads and fans here are about coverage, not facing, so culling is off unless a test turns it
    // on.
    Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  }
  // Our references go before the base fixture tears down, because an object that outlives its
  // device is reported as a leak. Back is released without a null check and so relies on SetUp
  // having obtained it.
  void TearDown() override {
    if (Texture) Texture->Release();
    Back->Release();
    D3D9Test::TearDown();
    D3D9SetRasterPath(D3D9RasterPath::Span);
  }
  // A fan of n vertices makes n - 2 triangles, so the four corners give two.
  void Fan(const std::array<ScreenVertex, 4>& q) {
    ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(ScreenVertex)), D3D_OK);
  }
  // A dynamic A8R8G8B8 texture bound to stage 0, filled from texels.
  void MakeTexture(uint32_t w, uint32_t h, const std::vector<uint32_t>& texels,
                   D3DFORMAT format = D3DFMT_A8R8G8B8) {
    // The row copy below assumes four bytes per texel, so a format of another size would not fit.
    // A texture already held in Texture is overwritten, not released; a caller that makes several
    // must let go of the old one first.
    ASSERT_EQ(Device->CreateTexture(w, h, 1, D3DUSAGE_DYNAMIC, format, D3DPOOL_DEFAULT, &Texture, nullptr),
              D3D_OK);
    D3DLOCKED_RECT r;
    ASSERT_EQ(Texture->LockRect(0, &r, nullptr, 0), D3D_OK);
    // Copied row by row because the pitch may be larger than w * 4; one single copy would then
    // slant the image.
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(static_cast<uint8_t*>(r.pBits) + y * r.Pitch, &texels[y * w], w * 4);
    Texture->UnlockRect(0);
    ASSERT_EQ(Device->SetTexture(0, Texture), D3D_OK);
  }
  // Gives the coordinates of the pixels that differ from the clear colour. It scans the whole 64
  // by 48 target, so stray pixels far from the expected shape fail a comparison too.
  std::set<std::pair<int, int>> Changed() {
    std::set<std::pair<int, int>> lit;
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x)
        if (Pixel(Back, x, y) != kClearColor) lit.insert({x, y});
    return lit;
  }
  // Right and bottom are exclusive, so Box(2, 3, 6, 8) holds 4 by 5 pixels.
  static std::set<std::pair<int, int>> Box(int l, int t, int r, int b) {
    std::set<std::pair<int, int>> s;
    for (int y = t; y < b; ++y)
      for (int x = l; x < r; ++x) s.insert({x, y});
    return s;
  }
  IDirect3DSurface9* Back = nullptr;
  IDirect3DTexture9* Texture = nullptr;
};

// Pixel centres lie on whole coordinates. An edge exactly on a centre takes the pixel in on the
// left and top and leaves it out on the right and bottom: 0 to 4 gives pixels 0 to 3, and 10.25 to
// 12.75 gives 11 and 12. The last case runs past the target and is cut at 64 and 48.
TEST_P(D3D9DrawTest, QuadsCoverPixelCentresOnceWithTopLeftRule) {
  struct Case {
    float L, T, R, B;
    int PL, PT, PR, PB;  // the pixels expected, right and bottom exclusive
  } cases[] = {{0, 0, 4, 4, 0, 0, 4, 4},
               {0.5f, 0.5f, 4.5f, 4.5f, 1, 1, 5, 5},
               {-0.5f, -0.5f, 3.5f, 3.5f, 0, 0, 4, 4},
               {10.25f, 3, 12.75f, 9.99f, 11, 3, 13, 10},
               {60, 40, 70, 50, 60, 40, 64, 48}};
  // With ONE and ONE on a target cleared to 0, a pixel counts its hits: one gives 0x40, two would
  // give 0x80, and a gap along the diagonal stays 0.
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  for (const auto& c : cases) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1, 0), D3D_OK);
    // The fan's two triangles share the diagonal; a double hit would add twice.
    Fan(Quad(c.L, c.T, c.R, c.B, 0x00000040));
    for (int y = 0; y < 48; ++y)
      for (int x = 0; x < 64; ++x) {
        const bool in = x >= c.PL && x < c.PR && y >= c.PT && y < c.PB;
        ASSERT_EQ(Pixel(Back, x, y), in ? 0x40u : 0u) << c.L << "," << c.T << " at " << x << "," << y;
      }
  }
}

// The quad starts half a pixel early so that pixel centres fall on texel centres. For pixel 10
// that is u = (10 - 9.5) / 4 = 0.125, the middle of the first of four texels, where linear
// filtering gives the neighbours no weight and must agree with point filtering.
TEST_P(D3D9DrawTest, ShiftedQuadMapsEachTexelOntoOnePixel) {
  std::vector<uint32_t> texels(16);
  // Sixteen distinct colours, so a swapped or repeated texel shows. The largest, 15 * 0x0F0D0B =
  // 0xE1C3A5, still has no carry from one channel into the next.
  for (uint32_t i = 0; i < 16; ++i) texels[i] = 0xFF000000u | (i * 0x0F0D0B);
  MakeTexture(4, 4, texels);
  for (uint32_t filter : {D3DTEXF_POINT, D3DTEXF_LINEAR}) {
    Device->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
    Device->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
    // White diffuse leaves the texel unchanged under the default modulate stage.
    Fan(Quad(10 - 0.5f, 20 - 0.5f, 14 - 0.5f, 24 - 0.5f, 0xFFFFFFFF));
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(Back, 10 + x, 20 + y), texels[y * 4 + x]) << filter;
    // The columns just left and right of the quad must stay clear; the half pixel shift must not
    // widen it to five pixels.
    EXPECT_EQ(Pixel(Back, 9, 20), kClearColor);
    EXPECT_EQ(Pixel(Back, 14, 23), kClearColor);
  }
}

// With LASTPIXEL off the final end point is left out. In a strip this concerns the end of the
// whole strip: the joint at (3, 1) is lit either way, since the next segment starts there.
TEST_P(D3D9DrawTest, LinesLightThePixelsOfTheRule) {
  using Pts = std::set<std::pair<int, int>>;
  struct Case {
    D3DPRIMITIVETYPE Type;
    std::vector<std::pair<float, float>> Points;
    bool LastPixel;
    Pts Expected;
  } cases[] = {
      {D3DPT_LINELIST, {{2, 5}, {6, 5}}, true, {{2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 5}}},
      {D3DPT_LINELIST, {{2, 5}, {6, 5}}, false, {{2, 5}, {3, 5}, {4, 5}, {5, 5}}},
      {D3DPT_LINELIST, {{7, 9}, {7, 6}}, true, {{7, 9}, {7, 8}, {7, 7}, {7, 6}}},
      {D3DPT_LINELIST, {{0, 0}, {3, 3}}, true, {{0, 0}, {1, 1}, {2, 2}, {3, 3}}},
      // Slope 1/2: the minor coordinate rounds halves up.
      {D3DPT_LINELIST, {{0, 0}, {4, 2}}, true, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {D3DPT_LINESTRIP, {{1, 1}, {3, 1}, {3, 3}}, false, {{1, 1}, {2, 1}, {3, 1}, {3, 2}}},
      {D3DPT_LINESTRIP, {{1, 1}, {3, 1}, {3, 3}}, true, {{1, 1}, {2, 1}, {3, 1}, {3, 2}, {3, 3}}},
      // Clipped by the target's edge.
      {D3DPT_LINELIST, {{61, 47}, {66, 47}}, true, {{61, 47}, {62, 47}, {63, 47}}},
  };
  for (const auto& c : cases) {
    // Cleared for each case, so the set of changed pixels belongs to this line alone and can be
    // compared for equality.
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
    Device->SetRenderState(D3DRS_LASTPIXEL, c.LastPixel);
    std::vector<ScreenVertex> v;
    for (auto [x, y] : c.Points) v.push_back({x, y, 0, 1, 0xFF00FF00, 0, 0});
    // A list uses two points per line and a strip shares them, so three strip points make two
    // lines.
    const uint32_t n = c.Type == D3DPT_LINELIST ? uint32_t(v.size() / 2) : uint32_t(v.size() - 1);
    ASSERT_EQ(Device->DrawPrimitiveUP(c.Type, n, v.data(), sizeof(ScreenVertex)), D3D_OK);
    EXPECT_EQ(Changed(), c.Expected) << c.Points[0].first << "," << c.Points[0].second;
    for (auto [x, y] : c.Expected) EXPECT_EQ(Pixel(Back, x, y), 0xFF00FF00u);
  }
}

TEST_P(D3D9DrawTest, GouraudColourIsExactAtVerticesAndInterpolated) {
  auto q = Quad(0, 0, 8, 8, 0);
  // The samples below lie on the top and left edges, so the green corner at bottom right has no
  // weight in them. Halves round up: at x = 4 alpha is (255 + 128) / 2 = 191.5, giving 0xC0, and
  // blue is 127.5, giving 0x80. At x = 2 red is 200 / 4 = 50, which is 0x32.
  q[0].Color = 0xFF000000, q[1].Color = 0x80C800FF, q[2].Color = 0xFF00FF00, q[3].Color = 0xFFFFFFFF;
  Fan(q);
  EXPECT_EQ(Pixel(Back, 0, 0), 0xFF000000u);
  // Half way along the top edge, and a quarter.
  EXPECT_EQ(Pixel(Back, 4, 0), 0xC0640080u);
  EXPECT_EQ(Pixel(Back, 2, 0), 0xDF320040u);
  // Down the left edge towards white.
  EXPECT_EQ(Pixel(Back, 0, 4), 0xFF808080u);
}

TEST_P(D3D9DrawTest, TextureStageAndAlphaTest) {
  // The two alphas, 7 and 8, sit on either side of the alpha test's threshold, so one texture
  // serves both the colour operations and the test.
  MakeTexture(2, 1, {0x07808080, 0x08FF4020});
  struct Case {
    uint32_t ColorOp, AlphaOp, Diffuse;
    bool AlphaTest;
    // In the modulate row blue is 0x80 * 0x80 / 255, about 64, hence 0x40 on the left. The row
    // with DISABLE for colour shows that alpha is passed through from the diffuse as well,
    // although its own operation selects the texture.
    uint32_t Left, Right;  // pixels from texel 0 and texel 1
  } cases[] = {
      // texture x diffuse, alpha from the texture
      {D3DTOP_MODULATE, D3DTOP_SELECTARG1, 0xFF00FF80, false, 0x07008040, 0x08004010},
      {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0x00000000, false, 0x07808080, 0x08FF4020},
      {D3DTOP_SELECTARG2, D3DTOP_SELECTARG2, 0x40123456, false, 0x40123456, 0x40123456},
      {D3DTOP_DISABLE, D3DTOP_SELECTARG1, 0x40123456, false, 0x40123456, 0x40123456},
      // GREATEREQUAL 8 drops the texel of alpha 7
      {D3DTOP_SELECTARG1, D3DTOP_SELECTARG1, 0, true, kClearColor, 0x08FF4020},
  };
  // Function and reference are set once and have no effect until a case switches the alpha test
  // on.
  Device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
  Device->SetRenderState(D3DRS_ALPHAREF, 8);
  for (const auto& c : cases) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
    Device->SetTextureStageState(0, D3DTSS_COLOROP, c.ColorOp);
    Device->SetTextureStageState(0, D3DTSS_ALPHAOP, c.AlphaOp);
    Device->SetRenderState(D3DRS_ALPHATESTENABLE, c.AlphaTest);
    // Two pixels wide and one high, shifted by half a pixel: pixel 0 samples u = 0.25 and pixel 1
    // samples u = 0.75, the centres of the two texels.
    Fan(Quad(-0.5f, -0.5f, 1.5f, 0.5f, c.Diffuse));
    EXPECT_EQ(Pixel(Back, 0, 0), c.Left) << c.ColorOp;
    EXPECT_EQ(Pixel(Back, 1, 0), c.Right) << c.ColorOp;
  }
}

// The factors apply to alpha as well as colour. In the first row alpha is 128 * 128 / 255 + 255 *
// 127 / 255, about 191, which is 0xBF. Sums saturate, so 0xC0 + 0x80 gives 0xFF. REVSUBTRACT takes
// the source from the destination and stops at 0: 0x80 - 0xC0 gives 0, 0x80 - 0x40 gives 0x40.
TEST_P(D3D9DrawTest, BlendFactorsAndOps) {
  struct Case {
    uint32_t Src, Dst, Op, Source, Dest, Expected;
  } cases[] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0x80FF0000, 0xFFFFFFFF, 0xBFFF7F7F},
      {D3DBLEND_DESTCOLOR, D3DBLEND_ZERO, D3DBLENDOP_ADD, 0xFF808080, 0xFF4080C0, 0xFF204060},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_ADD, 0x10C08040, 0x20808080, 0x30FFFFC0},
      {D3DBLEND_ONE, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 0x10C08040, 0x20808080, 0x10000040},
      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 0xFF00FF80, 0xFFFFFFFF, 0xFF00FF80},
  };
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  for (const auto& c : cases) {
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, c.Dest, 1, 0), D3D_OK);
    Device->SetRenderState(D3DRS_SRCBLEND, c.Src);
    Device->SetRenderState(D3DRS_DESTBLEND, c.Dst);
    Device->SetRenderState(D3DRS_BLENDOP, c.Op);
    Fan(Quad(0, 0, 2, 2, c.Source));
    const uint32_t got = Pixel(Back, 1, 1);
    // Channels are compared one by one with a tolerance of 1, which leaves room for rounding in
    // the blend without letting an error in one byte hide in another.
    for (int s = 0; s < 32; s += 8)
      EXPECT_LE(std::abs(int((got >> s) & 0xFF) - int((c.Expected >> s) & 0xFF)), 1)
          << std::hex << got << " expected " << c.Expected;
    // Pixel (2, 2) is the first one beyond the quad's exclusive corner, so it must still hold the
    // destination colour.
    EXPECT_EQ(Pixel(Back, 2, 2), c.Dest);
  }
}

// Two passes. The first writes 1 into the stencil under a small quad and leaves the colours alone;
// the second covers the whole target but passes only where the stencil equals 1, so the small
// quad's shape appears in the second quad's colour.
TEST_P(D3D9DrawTest, StencilMaskWrittenWithColourWritesOff) {
  Device->SetRenderState(D3DRS_STENCILENABLE, 1);
  Device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  Device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
  Device->SetRenderState(D3DRS_STENCILREF, 1);
  Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  Fan(Quad(2, 3, 6, 8, 0xFFFF0000));
  EXPECT_TRUE(Changed().empty());
  // The reference value stays 1 from the first pass and is now what the stencil is compared with.
  // KEEP leaves the mask as it was.
  Device->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
  Device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
  Device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  Fan(Quad(0, 0, 64, 48, 0xFF0000FF));
  EXPECT_EQ(Changed(), Box(2, 3, 6, 8));
  EXPECT_EQ(Pixel(Back, 2, 3), 0xFF0000FFu);
}

TEST_P(D3D9DrawTest, CullModesDropOneWinding) {
  // Clockwise on the screen (y down), and the same triangle the other way.
  const ScreenVertex cw[3] = {
      {0, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {8, 0, 0, 1, 0xFFFFFFFF, 0, 0}, {0, 8, 0, 1, 0xFFFFFFFF, 0, 0}};
  // Swapping the last two vertices reverses the winding and keeps the area, so a difference in the
  // result comes from culling alone.
  const ScreenVertex ccw[3] = {cw[0], cw[2], cw[1]};
  struct Case {
    uint32_t Cull;
    bool DrawsCw, DrawsCcw;
  } cases[] = {{D3DCULL_CCW, true, false}, {D3DCULL_CW, false, true}, {D3DCULL_NONE, true, true}};
  for (const auto& c : cases)
    for (bool clockwise : {true, false}) {
      ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
      Device->SetRenderState(D3DRS_CULLMODE, c.Cull);
      ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, clockwise ? cw : ccw, sizeof(ScreenVertex)),
                D3D_OK);
      // Asks whether anything was drawn, not which pixels; coverage has its own test.
      EXPECT_EQ(!Changed().empty(), clockwise ? c.DrawsCw : c.DrawsCcw) << c.Cull << clockwise;
    }
}

// The same strip is drawn once from screen positions and once through a projection that undoes the
// viewport mapping, and the two images must be equal in each pixel, not just close.
TEST_P(D3D9DrawTest, OrthographicWorldVerticesMatchScreenSpace) {
  const float pts[][2] = {{3.5f, 2.25f}, {40.75f, 7}, {20, 45.5f}, {60, 30}};
  const uint32_t colors[] = {0xFFFF0000, 0x8000FF00, 0xFF0000FF, 0x40FFFFFF};
  std::vector<ScreenVertex> screen;
  std::vector<WorldVertex> world;
  for (int i = 0; i < 4; ++i) {
    screen.push_back({pts[i][0], pts[i][1], 0.5f, 1, colors[i], 0, 0});
    world.push_back({pts[i][0], pts[i][1], 0.5f, colors[i], 0, 0});
  }
  ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, screen.data(), sizeof(ScreenVertex)), D3D_OK);
  std::vector<uint32_t> expected;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) expected.push_back(Pixel(Back, x, y));
  // Guards against comparing two nearly empty images, which would match without proving anything.
  EXPECT_GT(Changed().size(), 500u);
  // World units are pixels: x to -1..1 over the width, y flipped over the height.
  D3DMATRIX ortho;
  // Vectors are rows, so the offsets sit in the last row. For x = 3.5 this gives 3.5 * 2 / 64 - 1
  // = -0.890625, and the viewport maps it back as (-0.890625 + 1) * 32 = 3.5. Depth passes through
  // unchanged and w stays 1.
  ortho.m[0][0] = 2.0f / 64, ortho.m[1][1] = -2.0f / 48, ortho.m[2][2] = 1, ortho.m[3][3] = 1;
  ortho.m[3][0] = -1, ortho.m[3][1] = 1;
  ASSERT_EQ(Device->SetTransform(D3DTS_PROJECTION, &ortho), D3D_OK);
  ASSERT_EQ(Device->SetFVF(kWorldFVF), D3D_OK);
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
  ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, world.data(), sizeof(WorldVertex)), D3D_OK);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(Pixel(Back, x, y), expected[y * 64 + x]) << x << "," << y;
}

TEST_P(D3D9DrawTest, ViewportAndWriteMaskLimitWhatChanges) {
  // Screen positions are not moved by the viewport, but they are clipped to it: x from 10 to 17
  // and y from 12 to 16.
  D3DVIEWPORT9 vp{10, 12, 8, 5, 0, 1};
  ASSERT_EQ(Device->SetViewport(&vp), D3D_OK);
  Fan(Quad(0, 0, 64, 48, 0xFFFFFFFF));
  // The line runs inside the area the quad has already filled, so it can add to the changed set
  // only by leaking out to the left or right of the viewport.
  const std::vector<ScreenVertex> line = {{0, 14, 0, 1, 0xFFFFFFFF, 0, 0}, {63, 14, 0, 1, 0xFFFFFFFF, 0, 0}};
  ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line.data(), sizeof(ScreenVertex)), D3D_OK);
  EXPECT_EQ(Changed(), Box(10, 12, 18, 17));
  // Back to the full target before clearing, because Clear is limited to the viewport too.
  vp = {0, 0, 64, 48, 0, 1};
  ASSERT_EQ(Device->SetViewport(&vp), D3D_OK);
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
  Device->SetRenderState(D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA);
  Fan(Quad(0, 0, 2, 2, 0x00FFFFFF));
  // Red and alpha come from the quad (0xFF and 0x00), green and blue stay at the clear colour's
  // 0x20 and 0x30.
  EXPECT_EQ(Pixel(Back, 0, 0), 0x00FF2030u);
}

TEST_P(D3D9DrawTest, DepthTestKeepsTheNearerQuad) {
  Device->SetRenderState(D3DRS_ZENABLE, 1);
  // The quads overlap in columns 2 and 3. The nearer one is drawn first, so without a depth test
  // the later, farther quad would win there.
  auto nearQ = Quad(0, 0, 4, 4, 0xFF00FF00), farQ = Quad(2, 0, 6, 4, 0xFFFF0000);
  for (auto& v : nearQ) v.Z = 0.25f;
  for (auto& v : farQ) v.Z = 0.75f;
  Fan(nearQ), Fan(farQ);
  EXPECT_EQ(Pixel(Back, 3, 1), 0xFF00FF00u);
  EXPECT_EQ(Pixel(Back, 5, 1), 0xFFFF0000u);
}

TEST_P(D3D9DrawTest, TextureLevelRenderedToThenSampled) {
  IDirect3DTexture9* rt = nullptr;
  ASSERT_EQ(
      Device->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rt, nullptr),
      D3D_OK);
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &level), D3D_OK);
  // Rendering goes to the texture before it is bound for sampling, so it is not a target and a
  // source at the same time.
  ASSERT_EQ(Device->SetRenderTarget(0, level), D3D_OK);
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1, 0), D3D_OK);
  Fan(Quad(2, 0, 4, 4, 0xFFABCDEF));
  // The target is switched back first. Changing the target also resets the viewport to its full
  // size, so neither draw needs a SetViewport.
  ASSERT_EQ(Device->SetRenderTarget(0, Back), D3D_OK);
  ASSERT_EQ(Device->SetTexture(0, rt), D3D_OK);
  Fan(Quad(20 - 0.5f, 20 - 0.5f, 24 - 0.5f, 24 - 0.5f, 0xFFFFFFFF));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(Pixel(Back, 20 + x, 20 + y), x >= 2 ? 0xFFABCDEFu : 0xFF000000u);
  // Unbound and released here because rt is a local reference that TearDown knows nothing about.
  Device->SetTexture(0, nullptr);
  level->Release();
  rt->Release();
}

// One quad is drawn as a fan from memory, through indices and from a vertex buffer, and must cover
// the same pixels each time. The rest gives the draw calls arguments they have to refuse.
TEST_P(D3D9DrawTest, IndexedAndStreamDrawsMatchAndCheckBounds) {
  const auto q = Quad(5, 5, 15, 12, 0xFF336699);
  Fan(q);
  const auto expected = Changed();
  ASSERT_EQ(expected, Box(5, 5, 15, 12));
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
  // The same two triangles as the fan: both start at corner 0 and share the diagonal from 0 to 2.
  const uint16_t indices[] = {0, 1, 2, 0, 2, 3};
  ASSERT_EQ(Device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, q.data(),
                                           sizeof(ScreenVertex)),
            D3D_OK);
  EXPECT_EQ(Changed(), expected);
  // Four vertices are declared, so index 4 is the first one out of range.
  const uint16_t bad[] = {0, 1, 4};
  EXPECT_EQ(Device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, bad, D3DFMT_INDEX16, q.data(),
                                           sizeof(ScreenVertex)),
            D3DERR_INVALIDCALL);
  // Read as 32-bit values, the first two entries, 0 and 1, would form the single index 65536 on a
  // little-endian machine, far past the four vertices.
  EXPECT_EQ(Device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 1, indices, D3DFMT_INDEX32, q.data(),
                                           sizeof(ScreenVertex)),
            D3DERR_INVALIDCALL);

  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColor, 1, 0), D3D_OK);
  IDirect3DVertexBuffer9* vb = nullptr;
  // Room for five vertices, with the quad in slots 1 to 4 and slot 0 left unwritten, so a draw
  // that ignored its start vertex would not produce the quad.
  ASSERT_EQ(Device->CreateVertexBuffer(5 * sizeof(ScreenVertex), D3DUSAGE_WRITEONLY, kScreenFVF,
                                       D3DPOOL_DEFAULT, &vb, nullptr),
            D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memcpy(static_cast<uint8_t*>(data) + sizeof(ScreenVertex), q.data(), sizeof(q));
  vb->Unlock();
  ASSERT_EQ(Device->SetStreamSource(0, vb, 0, sizeof(ScreenVertex)), D3D_OK);
  ASSERT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLEFAN, 1, 2), D3D_OK);
  EXPECT_EQ(Changed(), expected);
  // Two fan triangles need four vertices. Starting at 2 they would reach slot 5, one past the end.
  EXPECT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLEFAN, 2, 2), D3DERR_INVALIDCALL);
  // In 32 bits 0xFFFFFFFF + 4 wraps round to 3, which would look as if it fitted, so the bounds
  // check has to survive the overflow.
  EXPECT_EQ(Device->DrawPrimitive(D3DPT_TRIANGLEFAN, 0xFFFFFFFFu, 2), D3DERR_INVALIDCALL);
  // Unbound before the release, so that the stream no longer holds on to the buffer.
  Device->SetStreamSource(0, nullptr, 0, 0);
  vb->Release();
  // More primitives than the caps allow are refused before any vertex is read.
  D3DCAPS9 caps;
  ASSERT_EQ(Device->GetDeviceCaps(&caps), D3D_OK);
  EXPECT_EQ(
      Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, caps.MaxPrimitiveCount + 1, q.data(), sizeof(ScreenVertex)),
      D3DERR_INVALIDCALL);
  // The declared vertex count is as large as it can be, so it cannot serve as a plausible bound
  // for the oversized draw.
  EXPECT_EQ(Device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 0xFFFFFFFFu, caps.MaxPrimitiveCount + 1,
                                           indices, D3DFMT_INDEX16, q.data(), sizeof(ScreenVertex)),
            D3DERR_INVALIDCALL);
  // A stride shorter than the vertex, and a vertex format without a position.
  EXPECT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), 20), D3DERR_INVALIDCALL);
  Device->SetFVF(D3DFVF_DIFFUSE);
  EXPECT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, q.data(), sizeof(ScreenVertex)),
            D3DERR_INVALIDCALL);
}

// Many random triangles under each state a draw can take: the span loops
// leave every byte of the target, depth and stencil as the reference does.
// Texture coordinates near texel and weight boundaries, 1:1 mapped quads and
// coordinates far out of range are all among them.
class D3D9SpanVsReferenceTest : public D3D9DrawTest {};

TEST_P(D3D9SpanVsReferenceTest, SpanLoopsMatchTheReferenceByteForByte) {
  // Render, Stage and Sampler are pairs of a state and its value, applied on top of the defaults.
  // In the depth and stencil case the stencil starts at 1 and counts up on a pass, so after two
  // passes a pixel holds 3, equals the reference and is refused from then on.
  struct Case {
    const char* Name;
    std::vector<std::pair<uint32_t, uint32_t>> Render, Stage, Sampler;
    // When false, stage 0 stays without a texture, also for the case whose stage operation asks
    // for one.
    bool Textured = true;
    D3DFORMAT TextureFormat = D3DFMT_A8R8G8B8;
  } cases[] = {
      {"flat and gouraud, opaque", {}, {}, {}, false},
      {"textured point, defaults", {}, {}, {}},
      {"textured linear over",
       {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA}},
       {},
       {{D3DSAMP_MINFILTER, D3DTEXF_LINEAR}, {D3DSAMP_MAGFILTER, D3DTEXF_LINEAR}}},
      {"src alpha, clamp, alpha test",
       {{D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_ALPHATESTENABLE, 1},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0x60}},
       {},
       {{D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR}}},
      {"additive, border, linear",
       {{D3DRS_ALPHABLENDENABLE, 1}, {D3DRS_SRCBLEND, D3DBLEND_ONE}, {D3DRS_DESTBLEND, D3DBLEND_ONE}},
       {},
       {{D3DSAMP_MINFILTER, D3DTEXF_LINEAR},
        {D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER},
        {D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER},
        {D3DSAMP_BORDERCOLOR, 0x80402010}}},
      {"other factors, write mask",
       {{D3DRS_ALPHABLENDENABLE, 1},
        {D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR},
        {D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT},
        {D3DRS_COLORWRITEENABLE, D3DCOLORWRITEENABLE_RED | D3DCOLORWRITEENABLE_ALPHA}},
       {},
       {}},
      {"stage operations and modifiers",
       {{D3DRS_TEXTUREFACTOR, 0x9080C0FF}},
       {{D3DTSS_COLOROP, D3DTOP_MODULATE2X},
        {D3DTSS_COLORARG2, D3DTA_TFACTOR | D3DTA_COMPLEMENT},
        {D3DTSS_ALPHAOP, D3DTOP_SUBTRACT},
        {D3DTSS_ALPHAARG1, D3DTA_DIFFUSE},
        {D3DTSS_ALPHAARG2, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE}},
       {}},
      {"add, four times, opaque texture",
       {},
       {{D3DTSS_COLOROP, D3DTOP_MODULATE4X}, {D3DTSS_ALPHAOP, D3DTOP_ADD}},
       {{D3DSAMP_MINFILTER, D3DTEXF_LINEAR}},
       true,
       D3DFMT_X8R8G8B8},
      {"depth and stencil",
       {{D3DRS_ZENABLE, 1},
        {D3DRS_ZFUNC, D3DCMP_LESS},
        {D3DRS_STENCILENABLE, 1},
        {D3DRS_STENCILFUNC, D3DCMP_NOTEQUAL},
        {D3DRS_STENCILREF, 3},
        {D3DRS_STENCILPASS, D3DSTENCILOP_INCR},
        {D3DRS_STENCILZFAIL, D3DSTENCILOP_INVERT}},
       {},
       {}},
      {"untextured with the texture stage asking for one", {}, {{D3DTSS_COLOROP, D3DTOP_ADD}}, {}, false},
  };
  // Depth only where a case asks for it: texels then go straight to the
  // target.
  Device->SetRenderState(D3DRS_ZENABLE, 0);
  // 13 by 7 is no power of two, so wrapping and mirroring cannot be done by masking bits. The
  // fixed seed keeps a failure repeatable.
  std::vector<uint32_t> texels(13 * 7);
  std::mt19937 rng(73);
  for (auto& t : texels) t = rng();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    // Unbound, released and set to null before MakeTexture overwrites the pointer. The null
    // matters for untextured cases as well, since TearDown releases whatever Texture still holds.
    if (Texture) Device->SetTexture(0, nullptr), Texture->Release(), Texture = nullptr;
    if (c.Textured) MakeTexture(13, 7, texels, c.TextureFormat);
    // Each case starts from the device's defaults.
    std::vector<std::pair<uint32_t, uint32_t>> render, stage, sampler;
    // The old value is read before the new one is written and kept for the end of the case, so a
    // state set here does not leak into the next one.
    for (auto [k, v] : c.Render) {
      render.push_back({k, 0});
      Device->GetRenderState(D3DRENDERSTATETYPE(k), &render.back().second);
      Device->SetRenderState(D3DRENDERSTATETYPE(k), v);
    }
    for (auto [k, v] : c.Stage) {
      stage.push_back({k, 0});
      Device->GetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(k), &stage.back().second);
      Device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(k), v);
    }
    for (auto [k, v] : c.Sampler) {
      sampler.push_back({k, 0});
      Device->GetSamplerState(0, D3DSAMPLERSTATETYPE(k), &sampler.back().second);
      Device->SetSamplerState(0, D3DSAMPLERSTATETYPE(k), v);
    }
    std::vector<ScreenVertex> tris;
    // Seeded anew for each case, so the cases share one scene and differ only in their states.
    std::mt19937 gen(7);
    const auto real = [&](double lo, double hi) {
      return float(std::uniform_real_distribution<>(lo, hi)(gen));
    };
    // Some with perspective, which the span path leaves to the reference:
    // overlapping the others, they show that pixels see the draw's order.
    for (int i = 0; i < 60; ++i) {
      // The remainders overlap on purpose or not, but they do mix: 9 is divisible by 3 and leaves
      // 4 when divided by 5, so that triangle has one colour and perspective as well.
      const bool flat = i % 3 == 0, perspective = i % 5 == 4;
      const uint32_t colour = gen();
      for (int v = 0; v < 3; ++v)
        tris.push_back({real(-12, 76), real(-12, 60), real(0, 1), perspective ? real(0.5, 2) : 1,
                        flat ? colour : uint32_t(gen()), real(-1.5, 2.5), real(-1.5, 2.5)});
    }
    // Texel-to-pixel quads, a few shifted by fractions of a pixel and one
    // scaled, so that runs copy, step and fall back to exact values.
    for (float shift : {-0.5f, -0.5f + 1 / 512.0f, -0.25f, 0.0f}) {
      // Normally 13 by 7 pixels for 13 by 7 texels, one to one. Only the unshifted quad is
      // stretched, to 13 * 3.5 = 45.5 pixels wide.
      const float l = 3 + shift, t = 5 + shift, r = l + 13 * (shift == 0 ? 3.5f : 1), b = t + 7;
      // White at the exact half pixel shift lets texels through unchanged; the other quads have to
      // multiply by a colour.
      const uint32_t diffuse = shift == -0.5f ? 0xFFFFFFFF : 0xC0FFFF80;
      const ScreenVertex q[4] = {{l, t, 0.25f, 1, diffuse, 0, 0},
                                 {r, t, 0.25f, 1, diffuse, 1, 0},
                                 {r, b, 0.25f, 1, diffuse, 1, 1},
                                 {l, b, 0.25f, 1, diffuse, 0, 1}};
      // The triangles are drawn as one list, so each quad is spelled out as six vertices.
      for (int i : {0, 1, 2, 0, 2, 3}) tris.push_back(q[i]);
    }
    // Lines of one colour (shaded once) and of two, steep and flat, some
    // reaching out of the target.
    std::vector<ScreenVertex> lines;
    // Every fourth line gets a separate colour for each end.
    for (int i = 0; i < 40; ++i) {
      const uint32_t colour = gen();
      for (int v = 0; v < 2; ++v)
        lines.push_back({real(-8, 72), real(-8, 56), real(0, 1), 1, i % 4 == 3 ? uint32_t(gen()) : colour,
                         real(-1.5, 2.5), real(-1.5, 2.5)});
    }
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(Device->GetDepthStencilSurface(&depth), D3D_OK);
    std::vector<uint8_t> result[2];
    // Both passes have to start from identical surfaces: depth 0.5, so that random depths fall on
    // either side, stencil 1, and a back buffer filled with noise from the same seed. Noise
    // instead of one flat colour makes blending and masked writes depend on the pixel.
    for (int path = 0; path < 2; ++path) {
      D3D9SetRasterPath(path ? D3D9RasterPath::Reference : D3D9RasterPath::Span);
      ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 0.5f, 1), D3D_OK);
      std::mt19937 dst(11);
      for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) Put(Back, x, y, dst());
      ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(tris.size() / 3), tris.data(),
                                        sizeof(ScreenVertex)),
                D3D_OK);
      ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(lines.size() / 2), lines.data(),
                                        sizeof(ScreenVertex)),
                D3D_OK);
      // Copies 256 bytes per row and leaves out any padding beyond them. Back fills the first 48 *
      // 256 = 12288 bytes and depth the next, so a reported offset tells the surface, and offset /
      // 256 the row.
      for (auto* s : {Back, depth})
        for (uint32_t y = 0; y < 48; ++y)
          result[path].insert(result[path].end(), s->Bits() + y * s->Pitch(),
                              s->Bits() + y * s->Pitch() + 64 * 4);
    }
    depth->Release();
    D3D9SetRasterPath(D3D9RasterPath::Span);
    size_t first = 0;
    while (first < result[0].size() && result[0][first] == result[1][first]) ++first;
    EXPECT_EQ(first, result[0].size()) << "first difference at byte " << first;
    // Puts back the values saved above, so the next case really starts from the defaults.
    for (auto [k, v] : render) Device->SetRenderState(D3DRENDERSTATETYPE(k), v);
    for (auto [k, v] : stage) Device->SetTextureStageState(0, D3DTEXTURESTAGESTATETYPE(k), v);
    for (auto [k, v] : sampler) Device->SetSamplerState(0, D3DSAMPLERSTATETYPE(k), v);
  }
}

// The stencil of the depth surface holds 0 outside what draws and clears
// made non-zero; clears to 0 and draws that change nothing where it is 0
// skip the rest. A random run of stencil clears and draws gives the bytes
// of the same run cleared and tested everywhere.
TEST_P(D3D9SpanVsReferenceTest, StencilSkippingMatchesTheReferenceByteForByte) {
  // The comparison is reference against stencil: LESS with reference 0 passes where the stencil is
  // not zero, which allows skipping, while EQUAL with 0 passes exactly where it is zero, which
  // does not.
  struct Op {
    uint32_t Func, Pass, Fail, Ref;
    bool Colour, ZTest;
  };
  // The operations feed each other. REPLACE writes 2, EQUAL with 2 then lowers it to 1, and the
  // last entry passes where the value is above 1 and otherwise sets it to 0 through its fail
  // operation.
  const Op ops[] = {
      {D3DCMP_ALWAYS, D3DSTENCILOP_INVERT, D3DSTENCILOP_KEEP, 0, false, false},  // a paper's mask
      {D3DCMP_LESS, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, 0, true, false},       // its fill
      {D3DCMP_EQUAL, D3DSTENCILOP_ZERO, D3DSTENCILOP_KEEP, 0, true, false},      // the inverted fill
      {D3DCMP_NOTEQUAL, D3DSTENCILOP_INCR, D3DSTENCILOP_KEEP, 0, true, false},
      {D3DCMP_ALWAYS, D3DSTENCILOP_REPLACE, D3DSTENCILOP_KEEP, 2, false, false},
      {D3DCMP_EQUAL, D3DSTENCILOP_DECRSAT, D3DSTENCILOP_KEEP, 2, true, true},
      {D3DCMP_LESS, D3DSTENCILOP_KEEP, D3DSTENCILOP_ZERO, 1, true, false},
  };
  IDirect3DSurface9* depth = nullptr;
  ASSERT_EQ(Device->GetDepthStencilSurface(&depth), D3D_OK);
  Device->SetRenderState(D3DRS_STENCILENABLE, 1);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  std::vector<uint8_t> result[2];
  for (int path = 0; path < 2; ++path) {
    D3D9SetRasterPath(path ? D3D9RasterPath::Reference : D3D9RasterPath::Span);
    ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, kClearColor,
                            0.5f, 0),
              D3D_OK);
    // The random choices are made while drawing, so the generator is seeded again for each path.
    // Both paths thereby replay the same 120 steps.
    std::mt19937 gen(29);
    const auto real = [&](double lo, double hi) {
      return float(std::uniform_real_distribution<>(lo, hi)(gen));
    };
    const auto whole = [&](int lo, int hi) { return int(std::uniform_int_distribution<>(lo, hi)(gen)); };
    for (int step = 0; step < 120; ++step) {
      // Out of ten values 0 is a clear, 1 to 3 a rect, 4 to 7 a fan, and 8 and 9 a line.
      const int kind = whole(0, 9);
      if (kind == 0) {
        // A stencil clear of a rect, mostly to 0, with the depth now and then.
        const int l = whole(0, 60), t = whole(0, 44);
        // Right and bottom start one past left and top, so the rect is never empty and stays
        // within 64 by 48.
        const RECT r{l, t, whole(l + 1, 64), whole(t + 1, 48)};
        const uint32_t flags = D3DCLEAR_STENCIL | (whole(0, 3) == 0 ? D3DCLEAR_ZBUFFER : 0);
        // One clear in five writes 5 instead of 0, which makes stencil values non-zero without a
        // draw and has to be noticed by the skipping.
        ASSERT_EQ(Device->Clear(1, &r, flags, 0, real(0, 1), whole(0, 4) == 0 ? 5 : 0), D3D_OK);
        continue;
      }
      const Op& op = ops[size_t(whole(0, int(std::size(ops)) - 1))];
      Device->SetRenderState(D3DRS_STENCILFUNC, op.Func);
      Device->SetRenderState(D3DRS_STENCILPASS, op.Pass);
      Device->SetRenderState(D3DRS_STENCILFAIL, op.Fail);
      Device->SetRenderState(D3DRS_STENCILREF, op.Ref);
      // Operations without colour change just the stencil, so a wrong skip there shows up in the
      // depth surface or in what later draws let through.
      Device->SetRenderState(D3DRS_COLORWRITEENABLE, op.Colour ? 0xF : 0);
      Device->SetRenderState(D3DRS_ZENABLE, op.ZTest);
      Device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESS);
      const uint32_t colour = gen();
      if (kind < 4) {
        // A rect as two triangles, as papers fill.
        const float l = real(-4, 60), t = real(-4, 44);
        Fan(Quad(l, t, l + real(1, 40), t + real(1, 30), colour));
      } else if (kind < 8) {
        // A fan of a concave polygon, as papers mask.
        std::vector<ScreenVertex> fan;
        const float cx = real(0, 64), cy = real(0, 48);
        for (int v = 0; v < 9; ++v) {
          // The radius switches between 20 and 6, which makes a star. Its fan triangles overlap,
          // and with INVERT a pixel covered twice goes from 0 to 0xFF and back to 0.
          const double a = v * 0.7, r = v % 2 ? 6 : 20;
          fan.push_back(
              {float(cx + r * std::cos(a)), float(cy + r * std::sin(a)), real(0, 1), 1, colour, 0, 0});
        }
        // Nine points without a centre vertex make seven triangles.
        ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 7, fan.data(), sizeof(ScreenVertex)), D3D_OK);
      } else {
        const ScreenVertex line[2] = {{real(0, 64), real(0, 48), real(0, 1), 1, colour, 0, 0},
                                      {real(0, 64), real(0, 48), real(0, 1), 1, colour, 0, 0}};
        ASSERT_EQ(Device->DrawPrimitiveUP(D3DPT_LINELIST, 1, line, sizeof(ScreenVertex)), D3D_OK);
      }
    }
    // Both surfaces are compared after the whole run, so an early difference in the stencil can
    // also surface as a wrong colour from a later draw.
    for (auto* s : {Back, depth})
      for (uint32_t y = 0; y < 48; ++y)
        result[path].insert(result[path].end(), s->Bits() + y * s->Pitch(),
                            s->Bits() + y * s->Pitch() + 64 * 4);
  }
  depth->Release();
  D3D9SetRasterPath(D3D9RasterPath::Span);
  size_t first = 0;
  while (first < result[0].size() && result[0][first] == result[1][first]) ++first;
  EXPECT_EQ(first, result[0].size()) << "first difference at byte " << first;
}

// Each test of the drawing suite is registered twice, once per path, so a failure on one path
// alone points at that path.
INSTANTIATE_TEST_SUITE_P(Paths, D3D9DrawTest,
                         ::testing::Values(D3D9RasterPath::Span, D3D9RasterPath::Reference),
                         [](const auto& info) {
                           // The names become part of the test's full name, where only letters and
                           // digits are accepted.
                           return info.param == D3D9RasterPath::Span ? "Span" : "Reference";
                         });
// Sets both paths itself; the parameter only picks the one it starts on.
INSTANTIATE_TEST_SUITE_P(Once, D3D9SpanVsReferenceTest, ::testing::Values(D3D9RasterPath::Span));

}  // namespace
}  // namespace duzudora::test
