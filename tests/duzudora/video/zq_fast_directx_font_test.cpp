/*
 * Checks a font that keeps rendered glyphs in a texture atlas, from layout to the pixels on a 640
 * x 480 target. Laying out text with GetTextInfo also renders missing glyphs into the atlas, so
 * even measuring a width changes the cache, and the tests on growth and eviction depend on the
 * order of such calls. DrawText takes a finished layout or makes one itself, and the tests read
 * the target back. The global VideoFeatures holds the texture limit that decides between growing
 * the atlas and evicting a glyph, so it is reset after each test.
 */
#include "duzudora/video/zq_fast_directx_font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/platform/win/win_debug.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_video_features.h"
#include "tests/duzudora/platform/d3d9/d3d9_fixture.h"
#include "tests/duzudora/video/draw_constants.h"

namespace duzudora::test {
namespace {

// Pixels are compared with this exact value, so it must match the colour that Clear writes.
constexpr uint32_t kClearBlack = 0xFF000000u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// A 640 x 480 device and a glyph font whose cells are 20 pixels (height 16).
class FastFontTest : public D3D9Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Direct3DCreate9Ex(0x80000020u, &D3D), D3D_OK);
    auto p = Params(640, 480);
    ASSERT_EQ(D3D->CreateDeviceEx(0, D3DDEVTYPE_HAL, &Window, 0x86, &p, nullptr, &Device), D3D_OK);
    // Fills the global VideoFeatures from the new device. A test that wants another limit must set
    // it after this and before it fills the atlas.
    ProbeVideoFeatures();
  }
  void TearDown() override {
    // The font holds resources of the device, so it goes before the base class tears the device
    // down.
    Font.reset();
    VideoFeatures = TZQVideoFeatures{};
    D3D9Test::TearDown();
  }
  // Replaces the current font, and with it the cache. A null device means the fixture's own, so
  // tests of a font without a device must construct it directly.
  TZQFastDirectXFont& Make(TZQInitialFontCacheSize ASize = TZQInitialFontCacheSize::ifc256,
                           IDirect3DDevice9* ADevice = nullptr) {
    Font = std::make_shared<TZQFastDirectXFont>(ADevice ? ADevice : Device, 16, 400, false, 1, 0, 0, 0,
                                                u"Arial", ASize);
    return *Font;
  }
  TZQTextInfo Info(std::u16string_view AText, TZQDXRect ARect = TZQDXRect(0, 0, 0, 0), uint32_t AFormat = 0,
                   float AScale = 1.0f) {
    return Font->GetTextInfo(AText, ARect, AFormat, AScale);
  }
  // Measures at scale 1 without a box, so nothing wraps. The glyphs are cached as a side effect.
  float Width(std::u16string_view AText) { return Info(AText).Rect.GetWidth(); }
  IDirect3DSurface9* Target() {
    IDirect3DSurface9* s = nullptr;
    Device->GetRenderTarget(0, &s);
    // GetRenderTarget adds a reference. It is given back at once because the device keeps the
    // target alive, so callers must not release the pointer.
    s->Release();
    return s;
  }
  uint32_t At(int x, int y) { return Pixel(Target(), x, y); }
  void Clear() { Device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearBlack, 1, 0); }
  std::vector<uint32_t> All() {
    std::vector<uint32_t> out;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x) out.push_back(At(x, y));
    return out;
  }
  // Lit pixels inside and outside [x0, x1) x [y0, y1).
  std::pair<int, int> Ink(int x0, int y0, int x1, int y1) {
    int in = 0, out = 0;
    for (int y = 0; y < 480; ++y)
      for (int x = 0; x < 640; ++x)
        if (At(x, y) != kClearBlack) (x >= x0 && x < x1 && y >= y0 && y < y1 ? in : out)++;
    return {in, out};
  }

  std::shared_ptr<TZQFastDirectXFont> Font;
};

TEST_F(FastFontTest, CellsAreATwentyPixelGridOfTheAtlas) {
  auto& f = Make(TZQInitialFontCacheSize::ifc512);
  EXPECT_TRUE(f.IsValid());
  EXPECT_EQ(f.CharSize().cx, 20);
  EXPECT_EQ(f.CharSize().cy, 20);
  EXPECT_EQ(f.TexWidth(), 512);
  D3DSURFACE_DESC desc;
  ASSERT_EQ(f.FontTexture()->GetLevelDesc(0, &desc), D3D_OK);
  EXPECT_EQ(desc.Format, D3DFMT_A4R4G4B4);
  EXPECT_EQ(desc.Width, 512u);
  EXPECT_EQ(desc.Pool, D3DPOOL_DEFAULT);  // a 9Ex device
  // Layout alone fills the cells, from left to right in the order of the text; no drawing is
  // needed.
  f.GetTextInfo(u"AB", TZQDXRect(), 0, 1);
  EXPECT_EQ(f.CachedItem('A')->Area, (TRect{0, 0, 20, 20}));
  EXPECT_EQ(f.CachedItem('B')->Area, (TRect{20, 0, 40, 20}));
}

// A line break is CR LF or LF CR. Characters without a glyph, such as a lone LF or a tab, stay in
// the row's text but add no width. A row with text is 16 high, an empty row that a break ends is
// 20, and an empty last row adds nothing: "A", "", "B" gives 16 + 20 + 16 = 52.
TEST_F(FastFontTest, LayoutRowsAndBoxes) {
  Make();
  const float a = Width(u"A"), b = Width(u"B");
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  struct Case {
    std::u16string text;
    std::vector<std::u16string> rows;
    float width, height;
  };
  const Case cases[] = {
      {u"AB", {u"AB"}, a + b, 16},
      {u"A\r\nB", {u"A", u"B"}, std::max(a, b), 32},
      {u"A\n\rB", {u"A", u"B"}, std::max(a, b), 32},
      {u"A\nB", {u"A\nB"}, a + b, 16},  // a lone LF is skipped
      {u"", {u""}, 0, 0},
      {u"\r\n", {u"", u""}, 0, 20},  // an empty row a line break ends is a cell high
      {u"A\r\n\r\nB", {u"A", u"", u"B"}, std::max(a, b), 52},
      {u"\tA\x7F", {u"\tA\x7F"}, a, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text.begin(), c.text.end()));
    const TZQTextInfo info = Info(c.text);
    ASSERT_TRUE(info.Valid);
    ASSERT_EQ(info.Rows.size(), c.rows.size());
    for (size_t i = 0; i < c.rows.size(); ++i) EXPECT_EQ(info.Rows[i].Text, c.rows[i]);
    EXPECT_FLOAT_EQ(info.Rect.GetWidth(), c.width);
    EXPECT_FLOAT_EQ(info.Rect.GetHeight(), c.height);
  }
}

TEST_F(FastFontTest, ScaleSurrogatesAndCodePointLimit) {
  Make();
  const float a = Width(u"A");
  // A scale this small is not used; the layout falls back to 1.
  EXPECT_FLOAT_EQ(Info(u"A", {}, 0, 0.005f).Scale, 1.0f);
  const TZQTextInfo twice = Info(u"A", {}, 0, 2.0f);
  EXPECT_FLOAT_EQ(twice.Rows[0].Width, 2 * a);
  EXPECT_FLOAT_EQ(twice.Rect.GetHeight(), 32);
  // U+10400 lies below the limit and is cached whole; U+1F600 lies above it.
  EXPECT_TRUE(Info(u"\U00010400").Valid);
  EXPECT_NE(Font->CachedItem(0x10400), nullptr);
  // A code point above the limit leaves the text valid but takes no width, unlike the broken
  // surrogates below, which make the whole layout invalid.
  const TZQTextInfo above = Info(u"A\U0001F600");
  EXPECT_TRUE(above.Valid);
  EXPECT_FLOAT_EQ(above.Rect.GetWidth(), a);
  // The cases are a high surrogate at the end, a low one without a high one, and a high one
  // followed by a letter. The literals are split because "A" is a hex digit and would otherwise be
  // read as part of the escape.
  for (std::u16string bad : {u"A\xD800",
                             u"\xDC00"
                             u"A",
                             u"\xD800"
                             u"A"})
    EXPECT_FALSE(Info(bad).Valid);
}

TEST_F(FastFontTest, WordBreakAtTheLastWhiteSpace) {
  Make();
  // One pixel too narrow for "aa bb c", so the overflow comes at the first letter of the last word
  // and the break goes back to the space before it.
  const float limit = Width(u"aa bb c") - 1;
  const TZQTextInfo info = Info(u"aa bb cc", TZQDXRect(0, 0, limit, 100), DT_WORDBREAK, 1);
  ASSERT_EQ(info.Rows.size(), 2u);
  // The space at the break belongs to neither row's text, although the first row's width still
  // includes it.
  EXPECT_EQ(info.Rows[0].Text, u"aa bb");
  EXPECT_EQ(info.Rows[1].Text, u"cc");
  // The first row is measured up to and with the space.
  EXPECT_FLOAT_EQ(info.Rows[0].Width, Width(u"aa bb "));
  // Without the flag, or without a width, nothing wraps.
  EXPECT_EQ(Info(u"aa bb cc", TZQDXRect(0, 0, limit, 100), 0, 1).Rows.size(), 1u);
  EXPECT_EQ(Info(u"aa bb cc", TZQDXRect(0, 0, 0, 100), DT_WORDBREAK, 1).Rows.size(), 1u);
  // A word longer than the box stays whole.
  EXPECT_EQ(Info(u"aaaaaaaa", TZQDXRect(0, 0, 10, 100), DT_WORDBREAK, 1).Rows.size(), 1u);
  // Wrapping measures the drawn (scaled) width.
  EXPECT_EQ(Info(u"aa bb", TZQDXRect(0, 0, Width(u"aa bb"), 100), DT_WORDBREAK, 2).Rows.size(), 2u);
}

TEST_F(FastFontTest, AlignmentPlacesTheBox) {
  Make();
  const float w = Width(u"A");
  // The box is 100 x 50 with its centre at (60, 45). A row is 16 high, so centring puts its top at
  // 45 - 8 = 37 and bottom alignment at 70 - 16 = 54.
  const TZQDXRect r(10, 20, 110, 70);
  struct Case {
    uint32_t format;
    float left, top;
  };
  const Case cases[] = {
      {0, 10, 20},
      {DT_CENTER, 60 - w / 2, 20},
      {DT_RIGHT, 110 - w, 20},
      {DT_VCENTER, 10, 45 - 8},
      {DT_BOTTOM, 10, 70 - 16},
      {DT_CENTER | DT_BOTTOM, 60 - w / 2, 54},
  };
  for (const auto& c : cases) {
    const TZQTextInfo info = Info(u"A", r, c.format);
    EXPECT_FLOAT_EQ(info.Rect.FLeft, c.left) << c.format;
    EXPECT_FLOAT_EQ(info.Rect.FTop, c.top) << c.format;
    EXPECT_FLOAT_EQ(info.Rect.FRight, c.left + w) << c.format;
  }
}

// Gives consecutive code points, each a single UTF-16 unit. The range must therefore stay below
// 0x10000 and clear of the surrogates.
std::u16string Distinct(uint32_t AFirst, uint32_t ACount) {
  std::u16string s;
  for (uint32_t i = 0; i < ACount; ++i) s += char16_t(AFirst + i);
  return s;
}

TEST_F(FastFontTest, FullAtlasGrowsAndLogsTheSizes) {
  std::mutex m;
  std::vector<std::string> lines;
  auto previous = SetDebugOutputSink([&](std::string_view line) {
    std::lock_guard g(m);
    // The line is copied, since the sink gets only a view of it.
    lines.emplace_back(line);
  });
  auto& f = Make(TZQInitialFontCacheSize::ifc512);
  // An atlas of 512 has 512 / 20 = 25 whole cells a side, so 625 glyphs fill it exactly without
  // making it grow.
  Info(Distinct(0x100, 625));
  EXPECT_EQ(f.TexWidth(), 512);
  EXPECT_EQ(f.CachedCodes().size(), 625u);
  // One glyph more than there are cells forces the next size.
  const TZQTextInfo info = Info(Distinct(0x100, 626));
  // The sink refers to local variables, so it has to be removed before they go out of scope.
  SetDebugOutputSink(previous);
  EXPECT_EQ(f.TexWidth(), 1024);
  D3DSURFACE_DESC desc;
  f.FontTexture()->GetLevelDesc(0, &desc);
  EXPECT_EQ(desc.Width, 1024u);
  // Every glyph of the text is cached again on the larger atlas.
  EXPECT_EQ(f.CachedCodes().size(), 626u);
  // The atlas grew in the middle of that layout. Measuring again on the finished atlas must give
  // the same width, so glyphs handled before the growth were neither lost nor counted twice.
  EXPECT_FLOAT_EQ(info.Rect.GetWidth(), Width(Distinct(0x100, 626)));
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& l) {
                            return l.ends_with("Font cache size increased from 512 to 1024.");
                          }),
            1);
}

TEST_F(FastFontTest, AtTheHardwareLimitTheLeastRecentlyUsedGlyphMakesRoom) {
  // With the limit at the current size the atlas can't grow, so a full one has to evict.
  VideoFeatures.MaxTextureSize = TPoint{512, 512};
  auto& f = Make(TZQInitialFontCacheSize::ifc512);
  Info(Distinct(0x100, 625));
  Info(u"\u0100");  // used again: 0x101 is now the oldest
  // The area is copied because the item itself is about to be evicted. Looking it up does not
  // count as use: 0x101 is still the next to go.
  const TRect freed = f.CachedItem(0x101)->Area;
  Info(u"\u0400");
  EXPECT_EQ(f.TexWidth(), 512);
  EXPECT_EQ(f.CachedItem(0x101), nullptr);
  EXPECT_NE(f.CachedItem(0x100), nullptr);
  // The new glyph gets the very cell that was freed; the other glyphs keep theirs.
  EXPECT_EQ(f.CachedItem(0x400)->Area, freed);
  // Needed again, it is rendered again and takes the next oldest cell.
  Info(u"\u0101");
  EXPECT_NE(f.CachedItem(0x101), nullptr);
  EXPECT_EQ(f.CachedItem(0x102), nullptr);
  // The codes are ordered by use, with the most recent at the back.
  EXPECT_EQ(f.CachedCodes().back(), 0x101u);
}

TEST_F(FastFontTest, TexelsAreWhiteWithTheBlueNibbleAsAlpha) {
  auto& f = Make();
  f.GetTextInfo(u"W@", TZQDXRect(), 0, 1);
  // The same glyphs drawn by GDI on their own.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, u"Arial");
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection32(40, 20, &bits);
  SelectObject(dc, font);
  SelectObject(dc, bitmap);
  SetTextColor(dc, 0xFFFFFF);
  SetBkColor(dc, 0);
  const TRect cell{0, 0, 20, 20};
  // Clipped to the cell just as the atlas glyph is, so the two images can be compared pixel by
  // pixel.
  ExtTextOutW(dc, 0, 0, ETO_CLIPPED, &cell, u"W", 1, nullptr);
  D3DLOCKED_RECT locked;
  ASSERT_EQ(f.FontTexture()->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  int partial = 0, zero = 0, wrong = 0;
  const auto* texels = static_cast<const uint8_t*>(locked.pBits);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const uint16_t t = *reinterpret_cast<const uint16_t*>(texels + y * locked.Pitch + x * 2);
      const uint8_t blue = static_cast<uint8_t*>(bits)[(y * 40 + x) * 4];
      // The upper four bits of blue become alpha and the colour bits are all set: blue 0x8F gives
      // 0x8FFF. Blue below 16 gives 0, a texel with no colour either.
      const uint16_t expected = (blue >> 4) ? uint16_t(((blue >> 4) << 12) | 0x0FFF) : 0;
      wrong += t != expected;
      zero += t == 0;
      partial += t != 0 && t != 0xFFFF;
    }
  // A cell that never held a glyph stays transparent.
  for (int y = 0; y < 20; ++y)
    for (int x = 40; x < 60; ++x)
      EXPECT_EQ(*reinterpret_cast<const uint16_t*>(texels + y * locked.Pitch + x * 2), 0);
  f.FontTexture()->UnlockRect(0);
  EXPECT_EQ(wrong, 0);
  // Together with the partial count this shows that the cell holds both background and glyph
  // edges; two blank images would match as well.
  EXPECT_GT(zero, 0);
  EXPECT_GT(partial, 0);  // anti-aliased edges
  SelectObject(dc, static_cast<HBITMAP>(nullptr));
  SelectObject(dc, static_cast<HFONT>(nullptr));
  DeleteObject(bitmap);
  DeleteObject(font);
  DeleteDC(dc);
}

TEST_F(FastFontTest, DrawsInkInsideTheLaidOutBoxOnly) {
  Make();
  Clear();
  const TZQTextInfo info = Info(u"Hello\r\nWorld", TZQDXRect(100, 50, 300, 200), 0, 1);
  // The text argument is empty, yet the words appear: with a finished layout, the rows in it are
  // what is drawn.
  ASSERT_EQ(Font->DrawText(u"", info, kWhite, 0), S_OK);
  // The width may be fractional, so it is rounded up to include a partly covered last column. Two
  // rows of 16 make the height.
  const auto [in, out] = Ink(100, 50, 100 + int(std::ceil(info.Rect.GetWidth())), 50 + 32);
  EXPECT_GT(in, 50);
  EXPECT_EQ(out, 0);
  // Blocks are opaque in the text colour.
  Clear();
  Font->DrawText(std::u16string(1, kBlock), TZQDXRect(10, 10, 100, 100), 0xFF00FF00u, 0, 1, 0);
  EXPECT_EQ(At(12, 20), 0xFF00FF00u);
}

TEST_F(FastFontTest, ErrorsWithoutDeviceOrValidInfo) {
  Make();
  // A default-made layout is not valid, and DrawText refuses it whatever the text is.
  TZQTextInfo invalid;
  EXPECT_EQ(Font->DrawText(u"A", invalid, kWhite, 0), E_FAIL);
  Font->OnLostDevice();
  EXPECT_EQ(Font->DrawText(u"A", TZQDXRect(0, 0, 10, 10), kWhite, 0, 1, 0), E_FAIL);
}

TEST_F(FastFontTest, ManyGlyphsDrawAcrossBufferRefillsAndCallerStateStays) {
  Make();
  Clear();
  // 22 rows of 50 blocks: 1100 glyphs, more than one buffer of 1024.
  std::u16string text;
  for (int row = 0; row < 22; ++row) text += std::u16string(50, kBlock) + (row < 21 ? u"\r\n" : u"");
  IDirect3DTexture9* texture = nullptr;
  ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr), D3D_OK);
  Device->SetTexture(0, texture);
  // These values are set before drawing so that the checks at the end can tell whether DrawText
  // put the caller's state back.
  Device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  Device->SetRenderState(D3DRS_ZENABLE, 1);
  Device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  Device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);

  const TZQTextInfo info = Info(text, TZQDXRect(0, 0, 640, 480), 0, 1);
  ASSERT_EQ(Font->DrawText(text, info, kWhite, kZQFastFontLinearFilter), S_OK);
  // All glyphs are the same block, so the row's width divided by 50 is the advance of one.
  const float w = info.Rows[0].Width / 50;
  for (int k = 0; k < 1100; ++k) {
    // Samples the middle of each block. Glyph 1024, the first beyond one buffer, is in row 20 and
    // column 24, so its y is 20 * 16 + 8 = 328.
    const int x = int((float(k % 50) + 0.5f) * w), y = (k / 50) * 16 + 8;
    ASSERT_EQ(At(x, y), kWhite) << "glyph " << k;
  }

  IDirect3DTexture9* bound = nullptr;
  Device->GetTexture(0, &bound);
  EXPECT_EQ(bound, texture);
  // GetTexture adds a reference, which is given back here.
  if (bound) bound->Release();
  uint32_t v = 0;
  Device->GetFVF(&v);
  EXPECT_EQ(v, D3DFVF_XYZ | D3DFVF_DIFFUSE);
  Device->GetRenderState(D3DRS_ALPHABLENDENABLE, &v);
  EXPECT_EQ(v, 0u);
  Device->GetRenderState(D3DRS_ZENABLE, &v);
  EXPECT_EQ(v, 1u);
  Device->GetRenderState(D3DRS_CULLMODE, &v);
  EXPECT_EQ(v, D3DCULL_NONE);
  Device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, D3DTEXF_LINEAR);
  Device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, D3DTOP_SELECTARG1);
  IDirect3DVertexBuffer9* stream = nullptr;
  uint32_t offset = 0, stride = 0;
  Device->GetStreamSource(0, &stream, &offset, &stride);
  // No stream was set before drawing, so the font's vertex buffer must not stay bound.
  EXPECT_EQ(stream, nullptr);
  if (stream) stream->Release();
  Device->SetTexture(0, nullptr);
  texture->Release();
}

TEST_F(FastFontTest, MoreThan128RowsLayOutAndDraw) {
  Make();
  Clear();
  std::u16string text;
  for (int row = 0; row < 200; ++row) text += std::u16string(1, kBlock) + u"\r\n";
  // Text after the last break makes it 201 rows, and keeps the last one from being empty.
  text += kBlock;
  // At an eighth of the size each row is two pixels high.
  const TZQTextInfo info = Info(text, TZQDXRect(0, 0, 640, 480), 0, 0.125f);
  ASSERT_EQ(info.Rows.size(), 201u);
  EXPECT_FLOAT_EQ(info.Rect.GetHeight(), 201 * 2.0f);
  ASSERT_EQ(Font->DrawText(text, info, kWhite, 0), S_OK);
  // The last row, index 200, covers y 400 and 401. At 402 the background must show again.
  EXPECT_EQ(At(0, 200 * 2), kWhite);
  EXPECT_EQ(At(0, 201 * 2), kClearBlack);
}

TEST_F(FastFontTest, AWideGlyphKeepsToItsCell) {
  auto& f = Make();
  // The widest glyph of a few candidates; it must be wider than a cell.
  HDC dc = CreateCompatibleDC(nullptr);
  HFONT font = CreateFontW(16, 0, 0, 0, 400, 0, 0, 0, 1, 0, 0, 0, 0, u"Arial");
  SelectObject(dc, font);
  char16_t wide = 0;
  int32_t widest = 0;
  for (char16_t c : {u'\u2031', u'\u2E3B', u'\u2E3A', u'\uFDFD', u'\u2030', u'\u33FF', u'\u2014', u'W'}) {
    TSize s;
    GetTextExtentPoint32W(dc, &c, 1, &s);
    // The comparison is strict, so the earlier candidate wins a tie.
    if (s.cx > widest) widest = s.cx, wide = c;
  }
  SelectObject(dc, static_cast<HFONT>(nullptr));
  DeleteObject(font);
  DeleteDC(dc);
  // If no candidate is wider than a cell, the rest would prove nothing, so the test stops here.
  ASSERT_GT(widest, 20);
  // The wide glyph in cell 0, a block beside it in cell 1.
  f.GetTextInfo(std::u16string(1, wide) + kBlock, TZQDXRect(), 0, 1);
  const auto* item = f.CachedItem(wide);
  // Texture coordinates are fractions of the atlas width. Multiplied by it, they must span one
  // cell of 20 texels, not the glyph's full width.
  EXPECT_FLOAT_EQ((item->TexCoords[2] - item->TexCoords[0]) * float(f.TexWidth()), 20);
  Clear();
  ASSERT_EQ(f.DrawText(std::u16string(1, wide), TZQDXRect(100, 100, 300, 300), kWhite, 0, 1, 0), S_OK);
  // With wider coordinates, part of the solid block in the next cell would be drawn to the right
  // of x = 120 and counted as outside.
  const auto [in, out] = Ink(100, 100, 120, 120);
  EXPECT_GT(in, 0);
  EXPECT_EQ(out, 0);
}

TEST_F(FastFontTest, LossAndResetDrawTheSamePixels) {
  Make();
  const auto draw = [&] {
    Clear();
    EXPECT_EQ(Font->DrawText(u"Reset 42", TZQDXRect(5, 5, 300, 100), 0xFFFFCC00u, 0, 1, 0), S_OK);
    return All();
  };
  const auto before = draw();
  // The order matters: the font lets go of its texture before the reset and gets the device back
  // only after it.
  Font->OnLostDevice();
  EXPECT_EQ(Font->FontTexture(), nullptr);
  auto p = Params(640, 480);
  ASSERT_EQ(Device->Reset(&p), D3D_OK);  // nothing of the font blocks it
  Font->OnResetDevice(Device);
  // The cache starts empty after a reset, so the second drawing has to render its glyphs anew.
  // Equal pixels show that this gives the same result.
  EXPECT_EQ(Font->CachedItem('R'), nullptr);
  EXPECT_EQ(draw(), before);
}

TEST_F(FastFontTest, WithoutADeviceOnlyTheGDISideExists) {
  Font = std::make_shared<TZQFastDirectXFont>(nullptr, 16, 400, false, 1, 0, 0, 0, u"Arial",
                                              TZQInitialFontCacheSize::ifc256);
  EXPECT_TRUE(Font->IsValid());
  EXPECT_EQ(Font->FontTexture(), nullptr);
  // Layout needs only GDI, so rows come back even without an atlas texture; drawing is what fails.
  EXPECT_FALSE(Font->GetTextInfo(u"A", TZQDXRect(), 0, 1).Rows.empty());
  EXPECT_EQ(Font->DrawText(u"A", TZQDXRect(0, 0, 10, 10), kWhite, 0, 1, 0), E_FAIL);
}

TEST_F(FastFontTest, LongFontNamesAreCut) {
  const std::u16string name(100, u'x');
  Font = std::make_shared<TZQFastDirectXFont>(Device, 16, 400, true, 1, 0, 0, 0, name.c_str(),
                                              TZQInitialFontCacheSize::ifc256);
  // The name is cut to 79 characters and still ends in a terminator, which building a string from
  // it relies on.
  EXPECT_EQ(std::u16string(Font->FontData().FontName), name.substr(0, 79));
  EXPECT_EQ(Font->FontData().Italic, 1);
}

}  // namespace
}  // namespace duzudora::test
