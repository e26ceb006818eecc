// The device's text operations: measuring and drawing with its write font,
// which is a D3DX font or the glyph-cache font.
#include <algorithm>
#include <filesystem>
#include <limits>
#include <system_error>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_fonts.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

// The write font: its D3DX or its glyph-cache font (one of them) and scale.
struct TWriteFont {
  ID3DXFont* D3DX = nullptr;
  IZQFastDirectXFont* Fast = nullptr;
  // Handed only to the glyph-cache font, which takes it with each GetTextInfo call; the D3DX calls
  // have no scale argument.
  float Scale = 1.0f;
  explicit operator bool() const { return D3DX || Fast; }
};

// GetScaledFont may answer with another font, the one linked as ScaleFontID, while the scale comes
// from AID's own record. Callers test the result before drawing, since a write font that is not
// live leaves nothing to draw with.
TWriteFont WriteFontOf(int32_t AID) {
  double scale = 1.0;
  const auto record = DirectXResources().GetScaledFont(AID, scale);
  return TWriteFont{D3DXFontOf(record), FastFontOf(record), float(scale)};
}

// DrawTextW takes a signed count and reads -1 as null-terminated text, which a view does not
// promise. Without the cap a size of 4294967295 would be cast to exactly that -1.
int32_t Length(std::u16string_view AText) {
  return int32_t(std::min<size_t>(AText.size(), size_t(std::numeric_limits<int32_t>::max())));
}

// With DT_CALCRECT in AFormat this draws nothing and writes the measured extent into ARect, so
// callers that measure pass a copy. The result is the text height, 0 on failure.
int32_t DrawD3DX(ID3DXFont* AFont, ID3DXSprite* ASprite, std::u16string_view AText, RECT* ARect,
                 uint32_t AFormat, uint32_t AColor) {
  return AFont->DrawTextW(ASprite, AText.data(), Length(AText), ARect, AFormat, AColor);
}

// A translucent box with its border; blending is off again afterwards, also
// after a failure.
void PaintBox(TZQDirectX& ADirectX, const TRect& ARect, uint32_t AColor, uint32_t ABorder,
              bool ADisableAlpha) {
  ADirectX.SetAlphaBlend(true);
  try {
    ADirectX.RenderTexturedRect(ARect, AColor);
  } catch (...) {
    ADirectX.SetAlphaBlend(false);
    throw;
  }
  // Blending goes off before the border is drawn, so only the fill is drawn with it on.
  ADirectX.SetAlphaBlend(false);
  ADirectX.RenderRect(ARect, ABorder, ADisableAlpha);
}

void LogFailure(HRESULT AHResult) {
  if (AHResult < 0) LogDirectXError(AHResult);
}

}  // namespace

// A null font gives 0, the same value as a failed draw.
int32_t FontDrawText(ID3DXFont* AFont, ID3DXSprite* ASprite, std::u16string_view AText, uint32_t AFormat,
                     uint32_t AColor) {
  return AFont ? DrawD3DX(AFont, ASprite, AText, nullptr, AFormat, AColor) : 0;
}

int32_t FontDrawTextInRect(ID3DXFont* AFont, ID3DXSprite* ASprite, std::u16string_view AText, RECT* ARect,
                           uint32_t AFormat, uint32_t AColor) {
  return AFont ? DrawD3DX(AFont, ASprite, AText, ARect, AFormat, AColor) : 0;
}

TZQDXRect TZQDirectX::GetTextRect(std::u16string_view Text, const TZQDXRect& TextRect, uint32_t Format) {
  const TWriteFont font = WriteFontOf(FWriteFontID);
  if (font.D3DX) {
    RECT rect = TextRect;
    DrawD3DX(font.D3DX, nullptr, Text, &rect, Format | DT_CALCRECT, 0);
    return TZQDXRect(rect);
  }
  if (font.Fast) return font.Fast->GetTextInfo(Text, TextRect, Format, font.Scale).Rect;
  return TZQDXRect(0, 0, 0, 0);
}

TRect TZQDirectX::GetTextRectW(std::u16string_view Text, std::vector<TRect>& ACharRects) {
  // One rectangle per UTF-16 unit, so a surrogate pair gets two. With a glyph-cache font they stay
  // zero and the result is empty.
  ACharRects.assign(Text.size(), TRect{});
  const TWriteFont font = WriteFontOf(FWriteFontID);
  if (!font.D3DX) return TRect{};
  TRect result;
  for (size_t i = 0; i < Text.size(); ++i) {
    TRect& r = ACharRects[i];
    // Every character is measured from 0,0 in a box too large to limit it. The rectangles
    // therefore carry sizes, not positions along the line.
    r = TRect{0, 0, std::numeric_limits<int32_t>::max(), std::numeric_limits<int32_t>::max()};
    DrawD3DX(font.D3DX, nullptr, Text.substr(i, 1), &r, DT_CALCRECT, 0);
    // A character measured as 0 wide counts as FFontHeight wide. With a font height of 12, widths
    // 5, 0 and 7 add up to 5 + 12 + 7 = 24.
    if (r.Width() == 0) r.Right = r.Left + FFontHeight;
    result.Right += r.Width();
    result.Bottom = std::max(result.Bottom, r.Height());
  }
  return result;
}

void TZQDirectX::RenderText(std::u16string_view Text, const TRect& TextRect, uint32_t Format,
                            bool PaintBackground, bool ACropRect) {
  RenderTextColor(Text, TextRect, Format, PaintBackground, 0xFFFFFFFFu, 0xA0202020u, 0xFF606060u, true,
                  nullptr, ACropRect);
}

void TZQDirectX::RenderTextColor(std::u16string_view Text, const TRect& TextRect, uint32_t Format,
                                 bool PaintBackground, uint32_t ATextColor, uint32_t ABackColor,
                                 uint32_t ABackBorder, bool ARenderText, ID3DXSprite* ASprite,
                                 bool ACropRect) {
  const TWriteFont font = WriteFontOf(FWriteFontID);
  if (!font) return;
  // Comes after the font check, so a call without a font changes no device state.
  SetTexture(-1);
  if (PaintBackground) {
    RECT rect = TextRect;
    if (font.D3DX)
      DrawD3DX(font.D3DX, ASprite, Text, &rect, Format | DT_CALCRECT, ATextColor);
    else
      rect = font.Fast->GetTextInfo(Text, TextRect, Format, font.Scale).Rect;
    // The right edge is limited even without ACropRect; the other edges only with it. The 3 pixels
    // are added last, leaving room for the text's shift of 2: a measured right of 130 in a
    // TextRect ending at 100 gives 100, then 103.
    rect.Right = std::min(rect.Right, TextRect.Right);
    if (ACropRect) rect = IntersectRects(rect, TextRect);
    rect.Right += 3;
    PaintBox(*this, rect, ABackColor, ABackBorder, false);
  }
  if (!ARenderText) return;
  if (font.D3DX) {
    RECT rect = TextRect;
    rect.Left += 2;
    DrawD3DX(font.D3DX, ASprite, Text, &rect, Format, ATextColor);
  } else {
    // Measured afresh from TextRect, because the box's rectangle was cropped and widened. DrawText
    // takes its layout from this info and gets no Format.
    TZQTextInfo info = font.Fast->GetTextInfo(Text, TextRect, Format, font.Scale);
    info.Rect.SetLeft(info.Rect.FLeft + 2);
    LogFailure(font.Fast->DrawText(Text, info, ATextColor, 0));
  }
}

void TZQDirectX::RenderTextColorShadow(std::u16string_view Text, const TRect& TextRect, uint32_t Format,
                                       uint32_t ATextColor, uint32_t AShadowColor,
                                       const TPoint& AShadowOffset, ID3DXSprite* ASprite, bool) {
  const TWriteFont font = WriteFontOf(FWriteFontID);
  if (!font) return;
  SetTexture(-1);
  if (font.D3DX) {
    RECT rect = TextRect;
    // The AShadowColor pass stays at TextRect and the ATextColor pass is the one moved by
    // AShadowOffset. A result of 0 skips the second pass.
    if (DrawD3DX(font.D3DX, ASprite, Text, &rect, Format, AShadowColor) == 0) return;
    rect = TextRect;
    rect.Left += AShadowOffset.X, rect.Right += AShadowOffset.X;
    rect.Top += AShadowOffset.Y, rect.Bottom += AShadowOffset.Y;
    DrawD3DX(font.D3DX, ASprite, Text, &rect, Format, ATextColor);
    return;
  }
  TZQTextInfo info = font.Fast->GetTextInfo(Text, TextRect, Format, font.Scale);
  HRESULT hr = font.Fast->DrawText(Text, info, AShadowColor, 0);
  // hr holds the last pass that ran, so the one log call below covers a failure of either.
  if (hr >= 0) {
    info.Rect.SetLeft(info.Rect.FLeft + float(AShadowOffset.X));
    info.Rect.SetTop(info.Rect.FTop + float(AShadowOffset.Y));
    hr = font.Fast->DrawText(Text, info, ATextColor, 0);
  }
  LogFailure(hr);
}

// TextRect is both the layout area and the result: it comes back as the measured rectangle,
// without the 2 pixel shift used for drawing.
void TZQDirectX::RenderTextColorCalc(std::u16string_view Text, TZQDXRect& TextRect, uint32_t Format,
                                     bool PaintBackground, uint32_t ATextColor, uint32_t ABackColor,
                                     uint32_t ABackBorder) {
  const TWriteFont font = WriteFontOf(FWriteFontID);
  if (!font) return;
  SetTexture(-1);
  RECT rect = TextRect;
  if (font.D3DX)
    DrawD3DX(font.D3DX, nullptr, Text, &rect, Format | DT_CALCRECT, ATextColor);
  else
    rect = font.Fast->GetTextInfo(Text, TZQDXRect(rect), Format, font.Scale).Rect;
  if (PaintBackground) {
    // Needs the caller's right edge, so it must run before TextRect is overwritten. With FRight
    // 100 and a measured right of 130, a D3DX font returns 103 with the background and 130 without
    // it.
    rect.Right = std::min(rect.Right, Round(TextRect.FRight)) + 3;
    PaintBox(*this, rect, ABackColor, ABackBorder, true);
  }
  if (font.D3DX) {
    TextRect = TZQDXRect(rect);
    RECT draw = TextRect;
    draw.Left += 2;
    DrawD3DX(font.D3DX, nullptr, Text, &draw, Format, ATextColor);
    return;
  }
  // Measured again from the untouched TextRect, so here the returned rectangle does not include
  // the box's limit and 3 extra pixels.
  TZQTextInfo info = font.Fast->GetTextInfo(Text, TextRect, Format, font.Scale);
  TextRect = info.Rect;
  info.Rect.SetLeft(info.Rect.FLeft + 2);
  LogFailure(font.Fast->DrawText(Text, info, ATextColor, 0));
}

void TZQDirectX::DebugSaveFontCaches(const std::string& ADir) {
  std::error_code error;
  // The error is dropped on purpose of the overload: a directory that cannot be made does not
  // throw, and the saves are still attempted.
  std::filesystem::create_directories(ADir, error);
  std::string dir = ADir;
  if (dir.empty() || dir.back() != '/') dir += '/';
  auto& store = DirectXResources();
  // Walks released slots too, for which GetFont is empty. Files carry the font's ID, such as
  // Cache-3, so the numbers can have gaps.
  for (int32_t id = 0; id < store.Fonts.Length(); ++id)
    if (IZQFastDirectXFont* font = FastFontOf(store.GetFont(id)))
      font->SaveToFile(dir + "Cache-" + std::to_string(id));
}

}  // namespace duzudora
