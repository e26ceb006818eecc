#include "duzudora/platform/vcl/graphics.h"

#include <QColor>
#include <QGuiApplication>
#include <QPalette>

namespace duzudora {

QColor ColorToQColor(TColor AColor) {
  if (AColor == clDefault) return QColor();
  if ((AColor & clSystemColor) == clSystemColor) {
    const QPalette palette = QGuiApplication::palette();
    switch (AColor & 0xFFu) {
      case 17: return palette.color(QPalette::Disabled, QPalette::Text);
      case 8: return palette.color(QPalette::Active, QPalette::WindowText);
      default: return palette.color(QPalette::Active, QPalette::Text);
    }
  }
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
  return static_cast<uint8_t*>(info.bmBits) + size_t(ARow) * size_t(info.bmWidthBytes);
}

}  // namespace duzudora
