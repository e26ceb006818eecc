/*
 * Tests how the overlay splits a received text into columns and draws them. The layout tests call
 * GetLayout with made-up font IDs and need no device. The drawing tests create real fonts, measure
 * the expected box widths with Width and then look for painted pixel columns just inside and
 * outside each box. The write font of the device is shared by measuring and drawing, so both have
 * to leave it as they found it.
 */
#include "duzudora/overlays/zq_tcp_event_receiver_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/video/zq_directx_resources.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

using TFontSet = TZQTCPEventReceiverDisplayDetector::TFontSet;

std::shared_ptr<TZQTCPEventReceiverInfo> MakeTCP(const std::string& AText, bool AFixed = false,
                                                 bool AUTF8 = true) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorTCPEventReceiver");
  IZQDataPtr overlay = result.Child("Overlay");
  overlay->WriteString("Text", AText);
  overlay->WriteBoolean("FixedFont", AFixed);
  overlay->WriteBoolean("UTF8", AUTF8);
  // The flags sit in the "Overlay" child, while the overlay itself is made from the whole result
  // item.
  return MakeOverlay<TZQTCPEventReceiverInfo>(result.Item());
}

// "L0" .. "L<n-1>", CR LF between them.
std::string Lines(int32_t ACount) {
  std::string text;
  for (int32_t i = 0; i < ACount; ++i) text += (i ? "\r\n" : "") + ("L" + std::to_string(i));
  return text;
}

TEST(TCPEventReceiverTest, ColumnsAndFontFollowThePanelHeight) {
  // GetLayout only hands back one of these IDs, so they need not name real fonts: 11 normal, 12
  // small, 13 normal fixed, 14 small fixed.
  const TFontSet fonts{11, 12, 13, 14};
  const std::string nine = "L0\r\nL1\r\nL2\r\nL3\r\nL4\r\nL5\r\nL6\r\nL7\r\nL8\r\n";
  const struct {
    float Height;
    bool Fixed;
    int32_t Font;
    // A column keeps the CR LF after its last line, so the columns joined give the text again.
    // Heights 80 and 40 both get two lines a column: the lower panel does not bring it down to
    // one.
    std::vector<std::string> Columns;
  } cases[] = {
      {300, false, 11, {Lines(10)}},  // 234 > 220: normal font, 10 a column
      {300, true, 13, {Lines(10)}},
      {200, false, 12, {nine, "L9"}},  // small font, 9 a column
      {200, true, 14, {nine, "L9"}},
      {80, false, 12, {"L0\r\nL1\r\n", "L2\r\nL3\r\n", "L4\r\nL5\r\n", "L6\r\nL7\r\n", "L8\r\nL9"}},
      {40, false, 12, {"L0\r\nL1\r\n", "L2\r\nL3\r\n", "L4\r\nL5\r\n", "L6\r\nL7\r\n", "L8\r\nL9"}},
  };
  for (const auto& c : cases) {
    const auto info = MakeTCP(Lines(10), c.Fixed);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->LineCount(), 10);
    const TZQTCPEventReceiverInfo::TLayout layout = info->GetLayout(c.Height, fonts);
    EXPECT_EQ(layout.FontID, c.Font) << c.Height;
    EXPECT_EQ(layout.Columns, c.Columns) << c.Height;
    // Without a font set: the whole text, the write font untouched.
    const TZQTCPEventReceiverInfo::TLayout plain = info->GetLayout(c.Height, TFontSet{});
    EXPECT_EQ(plain.FontID, -1);
    EXPECT_EQ(plain.Columns, std::vector<std::string>{Lines(10)});
  }
}

TEST(TCPEventReceiverTest, TextIsReadAsUTF8EitherWay) {
  for (bool utf8 : {true, false}) {
    // C3 A4 is one character in UTF-8, while a lone FF is never valid there and becomes U+FFFD.
    // The flag makes no difference to either.
    const auto info = MakeTCP("A\xC3\xA4\r\n\xFF", false, utf8);
    ASSERT_TRUE(info);
    EXPECT_EQ(Utf8ToUtf16(info->Data().OverlayText()), u"A\u00E4\r\n\uFFFD") << utf8;
    EXPECT_EQ(info->LineCount(), 2);
  }
  const auto info = MakeTCP("x\r\n");
  // A break at the end starts no further line, so this is 1 and not 2.
  EXPECT_EQ(info->LineCount(), 1);
}

class TCPDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.Valid());
    // All four are the same 12 high Arial, so the tests tell them apart by ID and not by their
    // look.
    for (int32_t* id :
         {&fonts.NormalFontID, &fonts.SmallFontID, &fonts.NormalFixedFontID, &fonts.SmallFixedFontID})
      ASSERT_EQ(DirectXResources().CreateFont(&device.DirectX(), 12, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", *id),
                S_OK);
    device.Clear(kBlack);
  }
  void TearDown() override {
    for (int32_t id :
         {fonts.NormalFontID, fonts.SmallFontID, fonts.NormalFixedFontID, fonts.SmallFixedFontID})
      DirectXResources().ReleaseFont(id);
  }
  // The text's box width as Draw measures it, in the given font.
  int32_t Width(const std::string& AText, int32_t AFont) {
    // GetTextRect measures in the current write font, so it is switched for the call and then put
    // back; tests check that font after drawing.
    const int32_t saved = device.DirectX().WriteFont();
    device.DirectX().SetWriteFont(AFont);
    const float w = device.DirectX().GetTextRect(Utf8ToUtf16(AText), TZQDXRect(0, 0, 0, 0), 0).GetWidth();
    device.DirectX().SetWriteFont(saved);
    // Rounded to the nearest pixel plus 6 for the box: a text 40.6 wide gives 41 + 6 = 47.
    return int32_t(w + 0.5f) + 6;
  }
  // Whether any pixel of column x (rows 0 .. AHeight - 1) is not black.
  bool Painted(int32_t X, int32_t AHeight) {
    for (int32_t y = 0; y < AHeight; ++y)
      if (device.Pixel(X, y) != kBlack) return true;
    return false;
  }

  TOverlayTestDevice device{160, 80};
  TFontSet fonts;
};

TEST_F(TCPDrawTest, ColumnsSideBySideAndOnlyTheLastThatFit) {
  // Panel 80 high: two lines a column, in the small font.
  const std::string wide = "WWWWWWW\r\nW\r\n";
  // Four lines at two a column: the wide pair comes first, the narrow pair second.
  const auto info = MakeTCP(wide + "i\r\ni");
  ASSERT_TRUE(info);
  const int32_t w0 = Width(wide, fonts.SmallFontID);
  const int32_t w1 = Width("i\r\ni", fonts.SmallFontID);
  // The probes need a narrower second column and room for both on the 160 wide device.
  ASSERT_LT(w1, w0);
  ASSERT_LT(w0 + w1, 160);
  info->Draw(device.DirectX(), device.RenderData(), fonts);
  // Draw used the small font and has to restore the one set before.
  EXPECT_EQ(device.DirectX().WriteFont(), device.DirectX().DefaultFont());
  // Each box is a little narrower than the step to the next column.
  EXPECT_TRUE(Painted(w0 - 4, 80)) << "first column";
  EXPECT_FALSE(Painted(w0 - 1, 80));
  EXPECT_TRUE(Painted(w0 + 1, 80)) << "second column";
  EXPECT_TRUE(Painted(w0 + w1 - 4, 80));
  EXPECT_FALSE(Painted(w0 + w1 + 2, 80));

  // A panel narrower than both: the last column alone, at the left.
  TZQMotionInfoRenderingData narrow = device.RenderData();
  // One pixel more than the first column needs, so both cannot fit. As w1 is smaller than w0,
  // black just after w1 shows that the wide column is the one dropped.
  narrow.FPanel.Init(0, 0, float(w0 + 1), 80);
  device.Clear(kBlack);
  info->Draw(device.DirectX(), narrow, fonts);
  EXPECT_TRUE(Painted(w1 - 4, 80));
  EXPECT_FALSE(Painted(w1 + 2, 80));
}

TEST_F(TCPDrawTest, WithoutAFontSetOneBlockInTheCurrentFont) {
  const auto info = MakeTCP(Lines(10));
  ASSERT_TRUE(info);
  // Set before Draw, since without a font set the overlay writes in whatever font is current.
  device.DirectX().SetWriteFont(fonts.NormalFixedFontID);
  const int32_t w = Width(Lines(10), fonts.NormalFixedFontID);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.DirectX().WriteFont(), fonts.NormalFixedFontID);
  EXPECT_NE(device.Pixel(1, 1), kBlack);
  EXPECT_TRUE(Painted(w - 4, 80));
  EXPECT_FALSE(Painted(w + 2, 80)) << "one column only";

  device.Clear(kBlack);
  MakeTCP("")->Draw(device.DirectX(), device.RenderData(), fonts);
  {
    // Overlays are hidden only while this object lives, hence the inner block. The same info
    // painted pixels above.
    THiddenOverlays hidden;
    info->Draw(device.DirectX(), device.RenderData(), fonts);
  }
  // One count covers both draws: neither the empty text nor the hidden overlay may touch a pixel.
  EXPECT_EQ(device.CountPixels(kBlack), 160 * 80);
}

}  // namespace
}  // namespace duzudora::test
