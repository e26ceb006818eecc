/*
 * Shows the software device's frames in a widget. PresentPixels copies a frame into FPicture and
 * asks for a repaint, and paintEvent draws from that copy, so later repaints need nothing from the
 * device. A separate function describes the Qt screens as adapters.
 */
#include "duzudora/platform/vcl/d3d9_presenter.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

#include <algorithm>

namespace duzudora {

TD3D9PresenterWidget::TD3D9PresenterWidget(QWidget* parent) : QWidget(parent) {
  // paintEvent covers the widget itself, so Qt need not erase the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TD3D9PresenterWidget::PresentPixels(const uint8_t* argb, int32_t pitch, int32_t width, int32_t height,
                                         const RECT& dest) {
  // Covers a present that comes before a resizeEvent has sized the picture. QImage cannot have a
  // zero side, hence the minimum of 1.
  if (FPicture.size() != size()) {
    FPicture = QImage(std::max(1, this->width()), std::max(1, this->height()), QImage::Format_ARGB32);
    FPicture.fill(Qt::black);
  }
  // The device's rows are A8R8G8B8 in memory order, as Format_ARGB32.
  const QImage source(argb, width, height, pitch, QImage::Format_ARGB32);
  // source borrows the caller's memory, so it has to be drawn before this method returns. The
  // frame is drawn unscaled at dest's top left corner.
  QPainter painter(&FPicture);
  // Replaces the old pixels, alpha included, instead of blending with them.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(QPoint(dest.Left, dest.Top), source);
  painter.end();
  update();
}

void TD3D9PresenterWidget::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (FPicture.isNull())
    painter.fillRect(rect(), Qt::black);
  else
    painter.drawImage(QPoint(0, 0), FPicture);
}

void TD3D9PresenterWidget::resizeEvent(QResizeEvent*) {
  QImage resized(std::max(1, width()), std::max(1, height()), QImage::Format_ARGB32);
  resized.fill(Qt::black);
  if (!FPicture.isNull()) {
    QPainter painter(&resized);
    painter.drawImage(QPoint(0, 0), FPicture);
  }
  FPicture = resized;
}

std::vector<D3D9Adapter> D3D9AdaptersFromScreens() {
  std::vector<D3D9Adapter> adapters;
  const auto screens = QGuiApplication::screens();
  for (int i = 0; i < screens.size(); ++i) {
    D3D9Adapter a;
    a.DeviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
    a.Description = screens[i]->name().toStdString();
    a.Monitor = HMONITOR(i + 1);
    // Qt gives the geometry in device-independent pixels: 1280x720 at a ratio of 1.5 becomes
    // 1920x1080.
    const QSize size = screens[i]->geometry().size() * screens[i]->devicePixelRatio();
    a.MonitorWidth = uint32_t(size.width()), a.MonitorHeight = uint32_t(size.height());
    adapters.push_back(a);
  }
  return adapters;
}

}  // namespace duzudora
