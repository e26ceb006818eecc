#pragma once
// Grey test frames for the motion code: rows four-byte aligned, as the image
// data cache hands them out.
#include <cstdint>
#include <vector>

#include "main/lib/vca/old_vca_utils/simple_motion_core.h"

namespace zqlib::motion_test {

struct GreyFrame {
  GreyFrame(int64_t w, int64_t h, uint8_t value)
      : width(w), height(h), stride((w + 3) / 4 * 4), bytes(size_t(stride * h), value) {}

  uint8_t& At(int64_t x, int64_t y) { return bytes[size_t(y * stride + x)]; }
  void Fill(int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t value) {
    for (int64_t y = y0; y < y0 + h; ++y) {
      for (int64_t x = x0; x < x0 + w; ++x) At(x, y) = value;
    }
  }
  TGreyPlane Plane() { return TGreyPlane{width, height, bytes.data(), stride}; }

  int64_t width;
  int64_t height;
  int64_t stride;
  std::vector<uint8_t> bytes;
};

}  // namespace zqlib::motion_test
