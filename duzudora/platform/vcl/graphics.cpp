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

}  // namespace duzudora
