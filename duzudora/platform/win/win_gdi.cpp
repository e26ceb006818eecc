/*
 * Draws in memory on bitmaps of 4 bytes per pixel, behind GDI's function names. Handles are plain
 * pointers to heap objects, which the caller frees with DeleteDC or DeleteObject. The copy and
 * fill functions take a context's bitmap from Target(), clip to it and work on its rows. Bad
 * arguments are reported by the return value alone: null, false or 0.
 */
#include "duzudora/platform/win/win_gdi.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

#include "duzudora/platform/win/win_gdi_objects.h"

namespace duzudora {

struct TGDIBrush {
  COLORREF Color = 0;
};

// Only stored and handed back by GetPaletteEntries; no drawing function here uses it.
struct TGDIPalette {
  uint16_t Version = 0x300;
  std::vector<PALETTEENTRY> Entries;
};

namespace {

// 2^28 pixels are 1 GiB. The limit also keeps Pitch within 32 bits: the widest bitmap allowed,
// 2^28 by 1, has a pitch of 2^30.
constexpr int64_t kMaxPixels = int64_t(1) << 28;

// Returns a bitmap with all bytes zero and no padding between rows. Bits points into Memory, so
// whoever reassigns Memory must set Bits again, as OneByOne does.
HBITMAP NewBitmap(int32_t AWidth, int32_t AHeight) {
  if (AWidth < 1 || AHeight < 1 || int64_t(AWidth) * AHeight > kMaxPixels) return nullptr;
  auto* bitmap = new TGDIBitmap;
  bitmap->Width = AWidth, bitmap->Height = AHeight, bitmap->Pitch = AWidth * 4;
  bitmap->Memory.assign(size_t(bitmap->Pitch) * size_t(AHeight), 0);
  bitmap->Bits = bitmap->Memory.data();
  return bitmap;
}

void OneByOne(TGDIBitmap& ABitmap) {
  ABitmap.Width = ABitmap.Height = 1, ABitmap.Pitch = 4;
  ABitmap.Memory.assign(4, 0);
  ABitmap.Bits = ABitmap.Memory.data();
}

// Uses memcpy because the row may lie in a caller's buffer of any alignment. The coordinates are
// not checked; StretchBlt validates the source rectangle beforehand.
uint32_t Read(const TGDIBitmap& b, int32_t x, int32_t y) {
  uint32_t v;
  std::memcpy(&v, b.Row(y) + size_t(x) * 4, 4);
  return v;
}

void Write(const TGDIBitmap& b, int32_t x, int32_t y, uint32_t v) {
  std::memcpy(b.Row(y) + size_t(x) * 4, &v, 4);
}

// The average of the source pixels in [x0, x1) x [y0, y1), per channel.
uint32_t Average(const TGDIBitmap& b, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  uint64_t sum[4] = {};
  for (int32_t y = y0; y < y1; ++y)
    for (int32_t x = x0; x < x1; ++x) {
      const uint32_t v = Read(b, x, y);
      for (int c = 0; c < 4; ++c) sum[c] += (v >> (8 * c)) & 0xFFu;
    }
  // The box must not be empty, or n would be 0 in the division. Adding n / 2 rounds to nearest:
  // the values 1 and 2 give (3 + 1) / 2 = 2.
  const uint64_t n = uint64_t(x1 - x0) * uint64_t(y1 - y0);
  uint32_t out = 0;
  for (int c = 0; c < 4; ++c) out |= uint32_t((sum[c] + n / 2) / n) << (8 * c);
  return out;
}

}  // namespace

// The argument is ignored because every bitmap has the same pixel layout. The new context starts
// on a one-pixel bitmap of its own.
HDC CreateCompatibleDC(HDC) {
  auto* dc = new TGDIDeviceContext;
  OneByOne(dc->Own);
  return dc;
}

bool DeleteDC(HDC ADC) {
  if (!ADC) return false;
  delete ADC;
  return true;
}

// Draws straight into the caller's memory, which is not copied and must outlive the context. The
// pitch may exceed AWidth * 4, for buffers with padded rows.
HDC CreateDCOverBits(void* ABits, int32_t AWidth, int32_t AHeight, int32_t APitch) {
  if (!ABits || AWidth < 1 || AHeight < 1 || APitch < AWidth * 4) return nullptr;
  auto* dc = new TGDIDeviceContext;
  dc->Own.Width = AWidth, dc->Own.Height = AHeight, dc->Own.Pitch = APitch;
  dc->Own.Bits = static_cast<uint8_t*>(ABits);
  return dc;
}

HBITMAP CreateCompatibleBitmap(HDC, int32_t AWidth, int32_t AHeight) { return NewBitmap(AWidth, AHeight); }

// The pointer given out leads into the bitmap's own memory and dies with the bitmap; on failure it
// is set to null.
HBITMAP CreateDIBSection32(int32_t AWidth, int32_t AHeight, void** ABits) {
  HBITMAP bitmap = NewBitmap(AWidth, AHeight);
  if (ABits) *ABits = bitmap ? bitmap->Bits : nullptr;
  return bitmap;
}

// The context keeps the plain pointer and takes no ownership. A null result means either a null
// context or that no bitmap was selected before.
HBITMAP SelectObject(HDC ADC, HBITMAP ABitmap) {
  if (!ADC) return nullptr;
  HBITMAP previous = ADC->Selected;
  ADC->Selected = ABitmap;
  return previous;
}

HBRUSH CreateSolidBrush(COLORREF AColor) { return new TGDIBrush{AColor & 0xFFFFFFu}; }

HPALETTE CreatePalette(const LOGPALETTE* APalette) {
  if (!APalette || APalette->palPalEntry.empty()) return nullptr;
  return new TGDIPalette{APalette->palVersion, APalette->palPalEntry};
}

// The bitmap must no longer be selected in a context that is still used, since that context would
// keep a dangling pointer.
bool DeleteObject(HBITMAP ABitmap) {
  if (!ABitmap) return false;
  delete ABitmap;
  return true;
}
bool DeleteObject(HBRUSH ABrush) {
  if (!ABrush) return false;
  delete ABrush;
  return true;
}
bool DeleteObject(HPALETTE APalette) {
  if (!APalette) return false;
  delete APalette;
  return true;
}

// Returns the previous mode; 0 means that the context or the mode was refused and nothing changed.
int32_t SetStretchBltMode(HDC ADC, int32_t AMode) {
  if (!ADC || AMode < BLACKONWHITE || AMode > HALFTONE) return 0;
  return std::exchange(ADC->StretchMode, AMode);
}

int32_t GetStretchBltMode(HDC ADC) { return ADC ? ADC->StretchMode : 0; }

// Copies without scaling. Parts outside either bitmap are left out, and a copy clipped away
// entirely still returns true.
bool BitBlt(HDC ADest, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight, HDC ASource, int32_t XSrc,
            int32_t YSrc, uint32_t ARop) {
  if (!ADest || !ASource || ARop != SRCCOPY || AWidth < 0 || AHeight < 0) return false;
  const TGDIBitmap& d = ADest->Target();
  const TGDIBitmap& s = ASource->Target();
  // Clip against both bitmaps in 64 bits so no offset overflows.
  int64_t x0 = 0, y0 = 0, x1 = AWidth, y1 = AHeight;
  // The bounds are offsets within the copied rectangle, common to both sides, so clipping one side
  // shifts the other equally. With X = -3, XSrc = 0 and AWidth = 10 on wide bitmaps, x0 is 3 and
  // x1 is 10: source columns 3 to 9 land in columns 0 to 6.
  x0 = std::max({x0, -int64_t(X), -int64_t(XSrc)});
  y0 = std::max({y0, -int64_t(Y), -int64_t(YSrc)});
  x1 = std::min({x1, int64_t(d.Width) - X, int64_t(s.Width) - XSrc});
  y1 = std::min({y1, int64_t(d.Height) - Y, int64_t(s.Height) - YSrc});
  // Without this, a negative width would turn into a huge size_t in the copy. An empty height
  // needs no test, as the loop then does not run.
  if (x1 <= x0) return true;
  for (int64_t y = y0; y < y1; ++y)
    std::memmove(d.Row(int32_t(Y + y)) + size_t(X + x0) * 4, s.Row(int32_t(YSrc + y)) + size_t(XSrc + x0) * 4,
                 size_t(x1 - x0) * 4);
  return true;
}

// The source rectangle must lie wholly inside its bitmap, or the call fails; the destination may
// stick out and is clipped pixel by pixel at the end. Scaling uses the full destination size, so
// clipping does not alter the picture.
bool StretchBlt(HDC ADest, int32_t X, int32_t Y, int32_t AWidth, int32_t AHeight, HDC ASource, int32_t XSrc,
                int32_t YSrc, int32_t ASrcWidth, int32_t ASrcHeight, uint32_t ARop) {
  if (!ADest || !ASource || ARop != SRCCOPY || AWidth <= 0 || AHeight <= 0 || ASrcWidth <= 0 ||
      ASrcHeight <= 0)
    return false;
  const TGDIBitmap& d = ADest->Target();
  const TGDIBitmap& s = ASource->Target();
  if (XSrc < 0 || YSrc < 0 || int64_t(XSrc) + ASrcWidth > s.Width || int64_t(YSrc) + ASrcHeight > s.Height)
    return false;
  // Read everything first: source and destination may be one bitmap.
  std::vector<uint32_t> out(size_t(AWidth) * size_t(AHeight));
  const bool halftone = ADest->StretchMode == HALFTONE;
  for (int32_t y = 0; y < AHeight; ++y)
    for (int32_t x = 0; x < AWidth; ++x) {
      uint32_t v;
      if (halftone) {
        // Each destination pixel averages the source pixels it touches, the start rounded down and
        // the end rounded up. From 5 columns to 2, x = 0 covers 0 to 2 and x = 1 covers 2 to 4, so
        // column 2 counts in both.
        const int32_t sx0 = int32_t(int64_t(x) * ASrcWidth / AWidth);
        const int32_t sy0 = int32_t(int64_t(y) * ASrcHeight / AHeight);
        const int32_t sx1 = std::max(sx0 + 1, int32_t((int64_t(x + 1) * ASrcWidth + AWidth - 1) / AWidth));
        const int32_t sy1 = std::max(sy0 + 1, int32_t((int64_t(y + 1) * ASrcHeight + AHeight - 1) / AHeight));
        v = Average(s, XSrc + sx0, YSrc + sy0, XSrc + sx1, YSrc + sy1);
      } else {
        // Every other mode takes the one source pixel under the centre of the destination pixel:
        // from 5 columns to 2, x = 0 reads 5 / 4 = 1 and x = 1 reads 15 / 4 = 3.
        const int32_t sx = int32_t((int64_t(2 * x + 1) * ASrcWidth) / (2 * int64_t(AWidth)));
        const int32_t sy = int32_t((int64_t(2 * y + 1) * ASrcHeight) / (2 * int64_t(AHeight)));
        v = Read(s, XSrc + sx, YSrc + sy);
      }
      out[size_t(y) * size_t(AWidth) + size_t(x)] = v;
    }
  for (int32_t y = 0; y < AHeight; ++y) {
    // In 64 bits, so that a large Y plus y cannot overflow before the range test.
    const int64_t dy = int64_t(Y) + y;
    if (dy < 0 || dy >= d.Height) continue;
    for (int32_t x = 0; x < AWidth; ++x) {
      const int64_t dx = int64_t(X) + x;
      if (dx >= 0 && dx < d.Width)
        Write(d, int32_t(dx), int32_t(dy), out[size_t(y) * size_t(AWidth) + size_t(x)]);
    }
  }
  return true;
}

bool FillRect(HDC ADC, const TRect& ARect, HBRUSH ABrush) {
  if (!ADC || !ABrush) return false;
  const TGDIBitmap& d = ADC->Target();
  const int32_t x0 = std::max(ARect.Left, 0), y0 = std::max(ARect.Top, 0);
  const int32_t x1 = std::min(ARect.Right, d.Width), y1 = std::min(ARect.Bottom, d.Height);
  const COLORREF c = ABrush->Color;
  // Swaps the red and blue bytes, as COLORREF has red lowest and the pixel has blue lowest:
  // 0x332211 becomes 0x112233. The top byte of each filled pixel becomes 0.
  const uint32_t argb = ((c & 0xFFu) << 16) | (c & 0xFF00u) | ((c >> 16) & 0xFFu);
  if (x1 <= x0) return true;
  const size_t bytes = size_t(x1 - x0) * 4;
  // Black, the usual clearing brush, is a memset.
  for (int32_t y = y0; y < y1; ++y) {
    uint8_t* row = d.Row(y) + size_t(x0) * 4;
    if (argb == 0) {
      std::memset(row, 0, bytes);
    } else {
      for (size_t i = 0; i < bytes; i += 4) std::memcpy(row + i, &argb, 4);
    }
  }
  return true;
}

// Takes ACount bytes of rows packed without padding, cuts the count to the bitmap's size and
// returns the number of bytes copied.
int32_t SetBitmapBits(HBITMAP ABitmap, uint32_t ACount, const void* ABits) {
  if (!ABitmap || !ABits) return 0;
  const size_t row = size_t(ABitmap->Width) * 4;
  const size_t count = std::min<size_t>(ACount, row * size_t(ABitmap->Height));
  const auto* src = static_cast<const uint8_t*>(ABits);
  for (size_t done = 0; done < count;) {
    // Each round starts at a row's first pixel, and only the last may be partial: with width 3 and
    // 16 bytes, row 0 gets 12 and row 1 gets 4.
    const size_t y = done / row, take = std::min(row, count - done);
    std::memcpy(ABitmap->Row(int32_t(y)), src + done, take);
    done += take;
  }
  return int32_t(count);
}

// The counterpart of SetBitmapBits, with the same packed rows; here the count is signed, and zero
// or less copies nothing.
int32_t GetBitmapBits(HBITMAP ABitmap, int32_t ACount, void* ABits) {
  if (!ABitmap || !ABits || ACount <= 0) return 0;
  const size_t row = size_t(ABitmap->Width) * 4;
  const size_t count = std::min<size_t>(size_t(ACount), row * size_t(ABitmap->Height));
  auto* dst = static_cast<uint8_t*>(ABits);
  for (size_t done = 0; done < count;) {
    const size_t y = done / row, take = std::min(row, count - done);
    std::memcpy(dst + done, ABitmap->Row(int32_t(y)), take);
    done += take;
  }
  return int32_t(count);
}

HBITMAP CopyImage(HBITMAP ABitmap, uint32_t AType, int32_t AWidth, int32_t AHeight, uint32_t) {
  if (!ABitmap || AType != IMAGE_BITMAP) return nullptr;
  // A size of 0 means the bitmap's own. Any other size is refused, since this function does not
  // scale.
  if ((AWidth != 0 && AWidth != ABitmap->Width) || (AHeight != 0 && AHeight != ABitmap->Height))
    return nullptr;
  HBITMAP copy = NewBitmap(ABitmap->Width, ABitmap->Height);
  if (!copy) return nullptr;
  // The copy's pitch is exactly its width times 4, so padding in the source rows is left behind.
  for (int32_t y = 0; y < copy->Height; ++y) std::memcpy(copy->Row(y), ABitmap->Row(y), size_t(copy->Pitch));
  return copy;
}

// bmBits is the live pixel memory, not a copy: writes through it change the bitmap, and it is
// valid only as long as the bitmap is.
bool GetBitmap(HBITMAP ABitmap, BITMAP& AInfo) {
  if (!ABitmap) return false;
  AInfo.bmWidth = ABitmap->Width, AInfo.bmHeight = ABitmap->Height, AInfo.bmWidthBytes = ABitmap->Pitch;
  AInfo.bmBits = ABitmap->Bits;
  return true;
}

HBITMAP GetCurrentBitmap(HDC ADC) { return ADC ? ADC->Selected : nullptr; }

// Hands out a copy of the entries; for a null palette both output arguments stay as they were.
bool GetPaletteEntries(HPALETTE APalette, std::vector<PALETTEENTRY>& AEntries, uint16_t& AVersion) {
  if (!APalette) return false;
  AEntries = APalette->Entries;
  AVersion = APalette->Version;
  return true;
}

}  // namespace duzudora
