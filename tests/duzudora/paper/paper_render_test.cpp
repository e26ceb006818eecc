#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/platform/d3d9/d3d9_raster.h"
#include "duzudora/video/zq_directx_fonts.h"
#include "tests/duzudora/paper/paper_constants.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_owner_control.h"

namespace duzudora::test {
namespace {

using Points = std::vector<TPoint>;
using Mode = TZQVirtualPaperMode;
constexpr uint32_t kBlack = 0xFF000000u;
constexpr uint32_t kGreen = 0xFF00FF00u;

// Red, green and blue within the tolerance; blending also writes alpha.
bool Near(uint32_t A, uint32_t B, int ATolerance = 2) {
  for (int shift = 0; shift < 24; shift += 8)
    if (std::abs(int((A >> shift) & 0xFF) - int((B >> shift) & 0xFF)) > ATolerance) return false;
  return true;
}

class PaperRender : public DirectXTest {
 protected:
  TZQDirectX& Device() {
    TZQDirectX& d = Make("Paper", 64, 48);
    d.ClearTarget(kBlack);
    return d;
  }
  static uint32_t At(TZQDirectX& d, int x, int y) {
    IDirect3DSurface9* s = d.BackBuffer();
    return D3D9ReadPixel(s->Bits(), s->Pitch(), s->Desc().Height, s->Desc().Format, x, y);
  }
  // A polygon without a visible outline.
  TZQPaperPolygon* Fill(const Points& APoints, uint32_t AColor) {
    return paper.AddPolygon(APoints, false, AColor, 0);
  }
  void TearDown() override {
    for (int32_t id : Textures) DirectXResources().ReleaseTexture(id);
    ResetStencilTextureTileSize();
    DirectXTest::TearDown();
  }

  FakeOwnerControl owner{64, 48, &Window};
  TZQVirtualPaper paper{&owner, Mode::pmPolygon, false};
  std::vector<int32_t> Textures;
};

TEST_F(PaperRender, StencilMaskFillsEachPolygonExactly) {
  const struct {
    const char* name;
    std::vector<std::pair<Points, uint32_t>> polygons;
    std::vector<std::pair<TPoint, uint32_t>> pixels;
  } cases[] = {
      {"overlap: each fill, both in the overlap",
       {{{{4, 4}, {30, 4}, {30, 30}, {4, 30}}, 0x80FF0000u},
        {{{20, 10}, {50, 10}, {50, 40}, {20, 40}}, 0x800000FFu}},
       {{{10, 10}, 0xFF800000u}, {{40, 35}, 0xFF000080u}, {{25, 20}, 0xFF400080u}, {{55, 5}, kBlack}}},
      {"concave L, not its hull",
       {{{{4, 4}, {30, 4}, {30, 14}, {14, 14}, {14, 40}, {4, 40}}, kRed}},
       {{{8, 30}, kRed}, {{25, 8}, kRed}, {{20, 25}, kBlack}, {{35, 8}, kBlack}}},
      {"self-crossing bow-tie: both lobes",
       {{{{4, 4}, {40, 40}, {40, 4}, {4, 40}}, kGreen}},
       {{{8, 22}, kGreen}, {{36, 22}, kGreen}, {{22, 8}, kBlack}, {{22, 36}, kBlack}}},
  };
  for (const auto& c : cases) {
    TZQDirectX& d = Device();
    paper.Clear();
    for (const auto& [points, colour] : c.polygons) Fill(points, colour);
    paper.SetSelected(nullptr);
    paper.Paint(&d);
    for (const auto& [p, colour] : c.pixels)
      EXPECT_TRUE(Near(At(d, p.X, p.Y), colour))
          << c.name << " at " << p.X << "," << p.Y << ": " << std::hex << At(d, p.X, p.Y);
    Devices.clear();
  }
}

// What a paper leaves in the stencil reaches whatever draws after it: an
// inverted paper keeps its polygons marked, a paper over part of the panel
// clears only that part, and an editor's paint (no panel) clears nothing, so
// its fill also shows the marks left before it. The device skips stencil
// that holds 0; every pixel and stencil byte is what clearing and testing
// everywhere gives.
TEST_F(PaperRender, DrawingAfterPapersMatchesTheUnskippedStencil) {
  std::vector<uint8_t> result[2];
  for (int path = 0; path < 2; ++path) {
    D3D9SetRasterPath(path ? D3D9RasterPath::Reference : D3D9RasterPath::Span);
    TZQDirectX& d = Device();
    {
      TZQVirtualPaper inverted{&owner, {0, 0, 64, 48}, Mode::pmPolygon, false};
      inverted.AddPolygon(Points{{4, 4}, {28, 6}, {12, 14}, {30, 30}, {3, 26}}, false, 0x80FF0000u, 0);
      inverted.AddPolygon(Points{{40, 2}, {60, 20}, {44, 44}}, false, 0x8000FF00u, 0);
      inverted.SetSelected(nullptr);
      inverted.SetInvertPolygonMode(true);
      inverted.Paint(&d, TZQDXRect(0, 0, 64, 48));
    }
    {
      TZQVirtualPaper part{&owner, {8, 6, 40, 30}, Mode::pmPolygon, false};
      part.AddPolygon(Points{{10, 8}, {50, 12}, {20, 40}}, false, 0x900000FFu, 0);
      part.SetSelected(nullptr);
      part.Paint(&d, TZQDXRect(8, 6, 40, 30));
    }
    Fill({{2, 20}, {62, 24}, {34, 46}, {30, 2}}, 0x70FFFF00u);
    paper.SetSelected(nullptr);
    paper.Paint(&d);
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(d.D3DDevice()->GetDepthStencilSurface(&depth), D3D_OK);
    for (IDirect3DSurface9* s : {d.BackBuffer(), depth})
      for (int y = 0; y < 48; ++y)
        result[path].insert(result[path].end(), s->Bits() + y * s->Pitch(),
                            s->Bits() + y * s->Pitch() + 64 * 4);
    depth->Release();
    paper.Clear();
    Devices.clear();
  }
  D3D9SetRasterPath(D3D9RasterPath::Span);
  size_t first = 0;
  while (first < result[0].size() && result[0][first] == result[1][first]) ++first;
  EXPECT_EQ(first, result[0].size()) << "first difference at byte " << first;
}

TEST_F(PaperRender, InvertedModeInactiveLayersAndHiddenPolygons) {
  TZQDirectX& d = Device();
  TZQPaperPolygon* p = Fill({{10, 10}, {30, 10}, {30, 30}, {10, 30}}, kRed);
  paper.SetSelected(nullptr);  // no handles
  paper.SetInvertPolygonMode(true);
  paper.Paint(&d);
  EXPECT_EQ(At(d, 5, 5), kRed);
  EXPECT_EQ(At(d, 50, 40), kRed);
  EXPECT_EQ(At(d, 20, 20), kBlack);

  // Hidden: nothing, also inverted.
  d.ClearTarget(kBlack);
  p->SetVisible(false);
  paper.Paint(&d);
  EXPECT_EQ(At(d, 5, 5), kBlack);
  EXPECT_EQ(At(d, 20, 20), kBlack);

  // On another layer the inactive colour fills.
  d.ClearTarget(kBlack);
  p->SetVisible(true);
  p->SetInactiveColor(kBlue);
  paper.SetInvertPolygonMode(false);
  paper.AddLayer();
  paper.Paint(&d);
  EXPECT_EQ(At(d, 20, 20) & 0xFFFFFF, kBlue & 0xFFFFFF);
  EXPECT_EQ(At(d, 5, 5), kBlack);

  // The device is left as the mask found it.
  uint32_t v = 0;
  IDirect3DDevice9* dev = d.D3DDevice();
  const std::pair<D3DRENDERSTATETYPE, uint32_t> states[] = {{D3DRS_ZWRITEENABLE, 1u},
                                                            {D3DRS_STENCILENABLE, 0u},
                                                            {D3DRS_COLORWRITEENABLE, 0x0Fu},
                                                            {D3DRS_ALPHABLENDENABLE, 0u},
                                                            {D3DRS_BLENDOP, D3DBLENDOP_ADD}};
  for (const auto& [state, value] : states) {
    dev->GetRenderState(state, &v);
    EXPECT_EQ(v, value) << state;
  }
  dev->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, uint32_t(D3DTEXF_LINEAR));
}

TEST_F(PaperRender, CurrentTextureRepeatsEveryTileOfTheScreen) {
  TZQDirectX& d = Device();
  int32_t id = -1;
  ASSERT_EQ(DirectXResources().CreateTexture(&d, 8, 1, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, id), S_OK);
  Textures.push_back(id);
  D3DLOCKED_RECT r;
  DirectXResources().GetTexture(id)->Texture->LockRect(0, &r, nullptr, 0);
  const uint32_t texels[8] = {kRed, kRed, kRed, kRed, kBlue, kBlue, kBlue, kBlue};
  std::memcpy(r.pBits, texels, sizeof texels);
  DirectXResources().GetTexture(id)->Texture->UnlockRect(0);
  d.SetTexture(id);
  paper.SetUseCurrentTexture(true);
  Fill({{16, 4}, {48, 4}, {48, 20}, {16, 20}}, 0xFFFFFFFFu);
  paper.SetSelected(nullptr);
  paper.Paint(&d);
  // Coordinates 2.0 to 6.0 over x = 16 .. 48: four red texels, four blue,
  // sampled at the pixels' corners (Direct3D 9's half-texel rule), so every
  // fourth pixel mixes its two neighbours.
  for (int x = 16; x < 48; ++x) {
    const uint32_t expect = x % 4 == 0 ? 0xFF800080u : (x % 8 < 4 ? kRed : kBlue);
    EXPECT_TRUE(Near(At(d, x, 10), expect)) << x << ": " << std::hex << At(d, x, 10);
  }
  EXPECT_EQ(At(d, 10, 10), kBlack);
}

TEST_F(PaperRender, DrawingTypesModesAndTheClientArea) {
  // Outlines only with the border drawing type.
  VideoFeatures.PolygonDrawType = TZQPolygonDrawType::pdtBorder;
  TZQDirectX& d = Device();
  paper.AddPolygon(Points{{10, 10}, {40, 10}, {40, 40}, {10, 40}}, false, kRed, kGreen);
  paper.SetSelected(nullptr);
  paper.Paint(&d);
  EXPECT_EQ(At(d, 20, 10), kGreen);
  EXPECT_EQ(At(d, 20, 20), kBlack);
  // The first editor paint took the control's client rect; a resize later
  // changes nothing.
  EXPECT_EQ(paper.GetClientArea(), (TRect{0, 0, 64, 48}));
  owner.SetBounds(32, 32);
  paper.Paint(&d);
  EXPECT_EQ(paper.GetClientArea(), (TRect{0, 0, 64, 48}));

  // A panel paint masks only in the polygon mode, whatever ForceRenderPolys.
  VideoFeatures.PolygonDrawType = TZQPolygonDrawType::pdtStencil;
  d.ClearTarget(kBlack);
  paper.SetMode(Mode::pmTripWire);
  paper.SetForceRenderPolys(true);
  paper.Paint(&d, TZQDXRect(0, 0, 64, 48));
  EXPECT_EQ(At(d, 20, 20), kBlack);
  EXPECT_EQ(At(d, 20, 10), kGreen);
  EXPECT_EQ(paper.OwnerArea(), (TRect{0, 0, 64, 48}));
  paper.Paint(&d);  // the editor's paint does honour it
  EXPECT_EQ(At(d, 20, 20), kRed);
  d.ClearTarget(kBlack);
  paper.SetMode(Mode::pmPolygon);
  paper.SetForceRenderPolys(false);
  paper.Paint(&d, TZQDXRect(0, 0, 64, 48));
  EXPECT_EQ(At(d, 20, 20), kRed);
}

TEST_F(PaperRender, PolygonBeingDrawnShowsItsEdgeAndBothRubberBands) {
  TZQDirectX& d = Device();
  paper.SetDirectX(&d, true);
  TZQPaperPolygon polygon(&owner, &paper, Points{{10, 10}, {50, 10}}, false);
  polygon.SetBorderColor(kGreen);
  polygon.SetNewPoint(30, 40);
  polygon.DrawCreating(&d, {0, 0, 64, 48});
  EXPECT_EQ(At(d, 20, 10), kGreen);       // edge 0-1
  EXPECT_EQ(At(d, 20, 25), kGreen);       // vertex 0 to the mouse
  EXPECT_EQ(At(d, 40, 25), kGreen);       // vertex 1 to the mouse
  EXPECT_EQ(At(d, 10, 10), 0xFF0000FFu);  // handles
  EXPECT_EQ(At(d, 30, 30), kBlack);
}

TEST_F(PaperRender, ArrowsDrawInTheirModesColours) {
  TZQDirectX& d = Device();
  paper.SetDirectX(&d, true);
  TZQPaperArrow arrow(&owner, &paper, 8, 4, 56, 44, false);  // head at the top
  const struct {
    TZQArrowRenderModes modes;
    bool selected;
    uint32_t fill;  // 0: nothing drawn
  } cases[] = {
      {{TZQArrowRenderMode::rmLive}, true, 0x80008000u},
      {{TZQArrowRenderMode::rmLive}, false, 0x40008000u},
      {{TZQArrowRenderMode::rmLive, TZQArrowRenderMode::rmSource}, true, 0x801369C0u},
      {{TZQArrowRenderMode::rmLive, TZQArrowRenderMode::rmSource}, false, 0x401369C0u},
      {{TZQArrowRenderMode::rmSource}, true, 0},
  };
  for (const auto& c : cases) {
    d.ClearTarget(kBlack);
    arrow.SetRenderMode(c.modes);
    arrow.Draw(&d, {0, 0, 64, 48}, c.selected);
    // The shaft's middle, over black.
    const uint32_t a = c.fill >> 24;
    const uint32_t expect = c.fill
                                ? 0xFF000000u | ((((c.fill >> 16) & 0xFF) * a / 255) << 16) |
                                      ((((c.fill >> 8) & 0xFF) * a / 255) << 8) | ((c.fill & 0xFF) * a / 255)
                                : kBlack;
    EXPECT_TRUE(Near(At(d, 32, 36), expect)) << std::hex << c.fill << " got " << At(d, 32, 36);
  }
}

TEST_F(PaperRender, ZoomOnlyOnAZoomablePaper) {
  paper.SetZoomFactor(2);
  EXPECT_EQ(paper.ZoomFactor(), 1.0f);
  paper.SetZoomableMode(true);
  EXPECT_NE(dynamic_cast<TZQDirectXTransformedRenderer*>(paper.DirectXRenderer()), nullptr);
  paper.SetZoomFactor(2);
  EXPECT_EQ(paper.ZoomFactor(), 2.0f);
  paper.SetZoomableMode(false);
  EXPECT_EQ(dynamic_cast<TZQDirectXTransformedRenderer*>(paper.DirectXRenderer()), nullptr);
}

TEST_F(PaperRender, TextRectsLandAtTheProjectedPoint) {
  TZQDirectX& d = Device();
  EXPECT_EQ(TRect(paper.GetTransformedTextRect({10, 20}, {1, 2, 3, 4})), (TRect{9, 18, 13, 24}));
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  const D3DVIEWPORT9 vp{0, 0, 64, 48, 0, 1};
  paper.SetPaperTransform(&d, vp, identity, identity, identity);  // not zoomable: ignored
  EXPECT_EQ(paper.DirectX(), nullptr);
  paper.SetZoomableMode(true);
  paper.SetPaperTransform(&d, vp, identity, identity, identity);
  EXPECT_EQ(paper.DirectX(), &d);
  uint32_t fvf = 0;
  d.D3DDevice()->GetFVF(&fvf);
  EXPECT_EQ(fvf, 0x142u);
  // Clip space (0.5, 0.5) is three quarters across and a quarter down.
  EXPECT_EQ(TRect(paper.GetTransformedTextRect({0.5f, 0.5f}, {2, 2, 2, 2})), (TRect{46, 10, 50, 14}));
}

TEST_F(PaperRender, BitmapMaskAddsTheFillsAndFollowsTheClientArea) {
  VideoFeatures.PolygonDrawType = TZQPolygonDrawType::pdtBitmap;
  TZQDirectX& d = Device();
  constexpr uint32_t kPicture = 0xFF202020u;
  d.ClearTarget(kPicture);
  // Canvas colours: red in the low byte, so ARGB $0000C800 is green either way.
  TZQPaperPolygon* p =
      paper.AddPolygon(Points{{10, 10}, {40, 10}, {40, 40}, {10, 40}}, false, 0x0000C800u, 0);
  paper.SetSelected(nullptr);
  paper.Paint(&d);
  EXPECT_TRUE(Near(At(d, 25, 25), 0xFF20E820u)) << std::hex << At(d, 25, 25);
  EXPECT_TRUE(Near(At(d, 50, 5), kPicture)) << std::hex << At(d, 50, 5);  // the background adds nothing
  ASSERT_GE(paper.MaskTextureID(), 0);

  // Another layer's polygon in silver.
  d.ClearTarget(kPicture);
  paper.AddLayer();
  paper.Paint(&d);
  EXPECT_TRUE(Near(At(d, 25, 25), 0xFFE0E0E0u)) << std::hex << At(d, 25, 25);
  paper.SetCurrentLayer(0, false);

  // A smaller client area makes the mask anew at its size.
  d.ClearTarget(kPicture);
  paper.SetClientArea({0, 0, 32, 24});
  EXPECT_EQ(p->Bound(), (TRect{5, 5, 20, 20}));
  paper.Paint(&d);
  D3DSURFACE_DESC desc;
  DirectXResources().GetTexture(paper.MaskTextureID())->Texture->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 32u);
  EXPECT_EQ(desc.Height, 24u);
  EXPECT_TRUE(Near(At(d, 12, 12), 0xFF20E820u)) << std::hex << At(d, 12, 12);
  EXPECT_TRUE(Near(At(d, 25, 22), kPicture)) << std::hex << At(d, 25, 22);

  // The device is left with its filter on and wrapping addresses.
  uint32_t v = 0;
  d.D3DDevice()->GetSamplerState(0, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, uint32_t(D3DTEXF_LINEAR));
  d.D3DDevice()->GetSamplerState(0, D3DSAMP_ADDRESSU, &v);
  EXPECT_EQ(v, D3DTADDRESS_WRAP);
}

TEST_F(PaperRender, LabelsSitOnTheirBoxAtTheProjectedPoint) {
  SetDirectXFontFactory(MakeDirectXFontFactory());  // real fonts for text
  TZQDirectX& d = Make("Labels", 64, 48);
  d.ClearTarget(kBlack);
  constexpr uint32_t kBorder = 0xFF606060u;
  // Untransformed: the rect is the point +- the bound; the box's border
  // starts at its top-left corner.
  paper.RenderLabelForPoint(&d, "A", {20, 20}, 0, 6);
  EXPECT_TRUE(Near(At(d, 14, 14), kBorder)) << std::hex << At(d, 14, 14);
  EXPECT_EQ(At(d, 13, 13), kBlack);
  // Zoomable: the clip-space origin lands at the viewport centre (32, 24).
  d.ClearTarget(kBlack);
  D3DMATRIX identity{};
  for (int i = 0; i < 4; ++i) identity.m[i][i] = 1;
  paper.SetZoomableMode(true);
  paper.SetPaperTransform(&d, {0, 0, 64, 48, 0, 1}, identity, identity, identity);
  paper.RenderLabelForPoint(&d, "A", {0, 0}, 0, 6);
  EXPECT_TRUE(Near(At(d, 26, 18), kBorder)) << std::hex << At(d, 26, 18);
  EXPECT_EQ(At(d, 25, 17), kBlack);
}

TEST_F(PaperRender, StencilCoordinatesNeedExactlyFour) {
  const D3DXVECTOR2 four[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  paper.SetStencilTextureCoors(four);
  EXPECT_TRUE(paper.UseStencilTextCoors());
  paper.SetStencilTextureCoors(std::span(four, 3));
  EXPECT_FALSE(paper.UseStencilTextCoors());
  SetStencilTextureTileSize(16);
  EXPECT_EQ(StencilTextureTileSize, 16);
  ResetStencilTextureTileSize();
  EXPECT_EQ(StencilTextureTileSize, 8);
}

}  // namespace
}  // namespace duzudora::test
