/*
 * Resolves colour values for Qt and keeps a bitmap's handle, device context and size in step. A
 * new handle goes through Select, which puts it in the canvas's context, frees the old one and
 * rereads the size. ScanLine then gives out the drawing's own 32-bit rows or, for pf8bit with a
 * palette, a separate row of indices that IndexRow works out again at each call.
 */
#include "duzudora/platform/vcl/graphics.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

#include <cstdint>

namespace duzudora {

QColor ColorToQColor(TColor AColor) {
  // Without this test clDefault would come out black, as its low 24 bits are zero; an invalid
  // QColor stands for it instead.
  if (AColor == clDefault) return QColor();
  if ((AColor & clSystemColor) == clSystemColor) {
    const QPalette palette = QGuiApplication::palette();
    switch (AColor & 0xFFu) {
      case 17:
        return palette.color(QPalette::Disabled, QPalette::Text);
      case 8:
        return palette.color(QPalette::Active, QPalette::WindowText);
      default:
        return palette.color(QPalette::Active, QPalette::Text);
    }
  }
  // Red is the low byte: 0x123456 gives red 0x56, green 0x34 and blue 0x12.
  return QColor(static_cast<int>(AColor & 0xFFu), static_cast<int>((AColor >> 8) & 0xFFu),
                static_cast<int>((AColor >> 16) & 0xFFu));
}

TBitmap::TBitmap() { FCanvas.Handle = CreateCompatibleDC(nullptr); }

TBitmap::~TBitmap() {
  SelectObject(FCanvas.Handle, static_cast<HBITMAP>(nullptr));
  DeleteDC(FCanvas.Handle);
  DeleteObject(FHandle);
}

void TBitmap::Select(HBITMAP AHandle) {
  SelectObject(FCanvas.Handle, AHandle);
  // The context already holds the new bitmap here, so the canvas is not left on a freed one;
  // selecting the same handle again must not free it.
  if (FHandle && FHandle != AHandle) DeleteObject(FHandle);
  FHandle = AHandle;
  BITMAP info;
  if (GetBitmap(FHandle, info)) {
    FWidth = info.bmWidth, FHeight = info.bmHeight;
  } else {
    FWidth = FHeight = 0;
  }
}

void TBitmap::SetSize(int32_t AWidth, int32_t AHeight) {
  // An unchanged size keeps the pixels as they are.
  if (AWidth == FWidth && AHeight == FHeight) return;
  Select(AWidth > 0 && AHeight > 0 ? CreateCompatibleBitmap(FCanvas.Handle, AWidth, AHeight) : nullptr);
}

void TBitmap::SetHandle(HBITMAP AHandle) {
  Select(AHandle);
  if (AHandle) FPixelFormat = TPixelFormat::pf32bit;
}

uint8_t* TBitmap::ScanLine(int32_t ARow) const {
  BITMAP info;
  if (ARow < 0 || ARow >= FHeight || !GetBitmap(FHandle, info)) return nullptr;
  uint8_t* row = static_cast<uint8_t*>(info.bmBits) + size_t(ARow) * size_t(info.bmWidthBytes);
  if (FPixelFormat == TPixelFormat::pf8bit && !FPaletteEntries.empty()) return IndexRow(ARow, row);
  return row;
}

void TBitmap::SetPalette(HPALETTE APalette) {
  uint16_t version = 0;
  if (!APalette || !GetPaletteEntries(APalette, FPaletteEntries, version)) FPaletteEntries.clear();
  // At most 256 entries fit an index byte.
  if (FPaletteEntries.size() > 256) FPaletteEntries.resize(256);
}

uint8_t* TBitmap::IndexRow(int32_t ARow, const uint8_t* APixels) const {
  // Rounds up to 4 bytes: a width of 5 gives (5 + 3) & ~3 = 8.
  const size_t stride = (size_t(FWidth) + 3) & ~size_t(3);
  if (FIndexRows.size() != stride * size_t(FHeight)) FIndexRows.assign(stride * size_t(FHeight), 0);
  uint8_t* out = FIndexRows.data() + stride * size_t(ARow);
  // No 24-bit colour equals this value, so the first pixel makes a search.
  uint32_t lastColor = 0xFFFFFFFFu;
  uint8_t lastIndex = 0;
  for (int32_t x = 0; x < FWidth; ++x, APixels += 4) {
    const uint32_t color = APixels[0] | (uint32_t(APixels[1]) << 8) | (uint32_t(APixels[2]) << 16);
    if (color != lastColor) {
      // Masks draw in a colour or two: one search per change of colour.
      int64_t best = INT64_MAX;
      for (size_t i = 0; i < FPaletteEntries.size(); ++i) {
        const PALETTEENTRY& e = FPaletteEntries[i];
        const int64_t db = int64_t(APixels[0]) - e.peBlue, dg = int64_t(APixels[1]) - e.peGreen,
                      dr = int64_t(APixels[2]) - e.peRed;
        const int64_t distance = db * db + dg * dg + dr * dr;
        // The strict comparison keeps the first of equally near entries.
        if (distance < best) best = distance, lastIndex = uint8_t(i);
      }
      lastColor = color;
    }
    out[x] = lastIndex;
  }
  return out;
}

}  // namespace duzudora
