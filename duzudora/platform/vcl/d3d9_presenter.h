#pragma once
// The Qt side of the software Direct3D 9 device: a widget that shows what
// the device presents, and the adapters drawn from the Qt screens.
#include <QImage>
#include <QWidget>

#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"

namespace duzudora {

class TD3D9PresenterWidget : public QWidget, public D3D9Presenter {
 public:
  explicit TD3D9PresenterWidget(QWidget* parent = nullptr);
  void PresentPixels(const uint8_t* argb, int32_t pitch, int32_t width, int32_t height,
                     const RECT& dest) override;
  // What the widget shows: its own size, black where nothing was presented.
  const QImage& Picture() const { return FPicture; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QImage FPicture;
};

// One adapter per Qt screen, in Qt's order: device names "\\.\DISPLAY1" on,
// the screen's name as description, monitor handles from 1.
std::vector<D3D9Adapter> D3D9AdaptersFromScreens();

}  // namespace duzudora
