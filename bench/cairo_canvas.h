#pragma once
// The Cairo peer's canvas: an ARGB image surface painted in one grey and
// drawn without anti-aliasing, like the software device's target.
#include <cairo.h>

class TCairoCanvas {
 public:
  TCairoCanvas(int AWidth, int AHeight, double AGrey)
      : FSurface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, AWidth, AHeight)),
        FCr(cairo_create(FSurface)) {
    cairo_set_source_rgba(FCr, AGrey, AGrey, AGrey, 1);
    cairo_paint(FCr);
    cairo_set_antialias(FCr, CAIRO_ANTIALIAS_NONE);
  }
  ~TCairoCanvas() {
    cairo_destroy(FCr);
    cairo_surface_destroy(FSurface);
  }
  TCairoCanvas(const TCairoCanvas&) = delete;
  TCairoCanvas& operator=(const TCairoCanvas&) = delete;
  cairo_surface_t* Surface() const { return FSurface; }
  cairo_t* Cr() const { return FCr; }

 private:
  cairo_surface_t* FSurface;
  cairo_t* FCr;
};
