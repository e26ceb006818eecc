/*
 * Reads and writes the system clipboard's text through Qt, creating the Qt application first if
 * needed, because QGuiApplication::clipboard depends on it.
 */
#include "duzudora/platform/vcl/clipbrd.h"

#include <QClipboard>
#include <QGuiApplication>

#include "duzudora/platform/vcl/forms.h"

namespace duzudora {

TClipboard& Clipboard() {
  static TClipboard clipboard;
  return clipboard;
}

std::string TClipboard::AsText() const {
  Application().EnsureWidgets();
  return QGuiApplication::clipboard()->text().toStdString();
}

void TClipboard::SetAsText(const std::string& AText) {
  Application().EnsureWidgets();
  QGuiApplication::clipboard()->setText(QString::fromStdString(AText));
}

}  // namespace duzudora
