#pragma once
// Known geometry for the calibrator tests: a pinhole camera over a flat
// ground, and a homography fitted to four point pairs, both in double.
#include <array>
#include <cmath>
#include <utility>

namespace zqtest {

struct Point2 {
  double x = 0, y = 0;
};

// A pinhole camera at `height` metres above the ground plane z = 0, at the
// origin, looking along +y and tilted down by `tiltDegrees`. Ground x runs to
// the right in the image, ground y away from the camera. Image coordinates are
// virtual units with the principal point at (cx, cy) and image y downwards.
class SyntheticCamera {
 public:
  SyntheticCamera(double height, double tiltDegrees, double focal, double cx = 8192, double cy = 8192)
      : height_(height), tilt_(tiltDegrees * M_PI / 180), focal_(focal), cx_(cx), cy_(cy) {}

  // The image of the world point (x, y, z).
  Point2 Project(double x, double y, double z = 0) const {
    const double vx = x, vy = y, vz = z - height_;
    const double forward = vy * std::cos(tilt_) - vz * std::sin(tilt_);
    const double down = -vy * std::sin(tilt_) - vz * std::cos(tilt_);
    return Point2{cx_ + focal_ * vx / forward, cy_ + focal_ * down / forward};
  }
  // Depth along the optical axis: positive in front of the camera.
  double Depth(double y, double z = 0) const { return y * std::cos(tilt_) - (z - height_) * std::sin(tilt_); }

  // The ground point seen at an image point (z = 0).
  Point2 Unproject(double u, double v) const {
    const double a = (u - cx_) / focal_, b = (v - cy_) / focal_;
    // Ray direction in world: forward + a * right + b * down.
    const double dx = a;
    const double dy = std::cos(tilt_) - b * std::sin(tilt_);
    const double dz = -std::sin(tilt_) - b * std::cos(tilt_);
    const double t = -height_ / dz;
    return Point2{dx * t, dy * t};
  }

 private:
  double height_, tilt_, focal_, cx_, cy_;
};

// The plane homography mapping four source points to four destination
// points (direct linear transform with h33 = 1, solved by Gaussian elimination).
class Homography {
 public:
  static Homography FromPairs(const std::array<Point2, 4>& from, const std::array<Point2, 4>& to) {
    double m[8][9] = {};
    for (int i = 0; i < 4; ++i) {
      const double x = from[i].x, y = from[i].y, u = to[i].x, v = to[i].y;
      const double r0[9] = {x, y, 1, 0, 0, 0, -u * x, -u * y, u};
      const double r1[9] = {0, 0, 0, x, y, 1, -v * x, -v * y, v};
      for (int j = 0; j < 9; ++j) {
        m[2 * i][j] = r0[j];
        m[2 * i + 1][j] = r1[j];
      }
    }
    for (int c = 0; c < 8; ++c) {
      int pivot = c;
      for (int r = c + 1; r < 8; ++r)
        if (std::fabs(m[r][c]) > std::fabs(m[pivot][c])) pivot = r;
      for (int j = 0; j < 9; ++j) std::swap(m[c][j], m[pivot][j]);
      for (int r = 0; r < 8; ++r) {
        if (r == c) continue;
        const double f = m[r][c] / m[c][c];
        for (int j = c; j < 9; ++j) m[r][j] -= f * m[c][j];
      }
    }
    Homography h;
    for (int i = 0; i < 8; ++i) h.h_[i] = m[i][8] / m[i][i];
    h.h_[8] = 1;
    return h;
  }

  Point2 Map(double x, double y) const {
    const double w = h_[6] * x + h_[7] * y + h_[8];
    return Point2{(h_[0] * x + h_[1] * y + h_[2]) / w, (h_[3] * x + h_[4] * y + h_[5]) / w};
  }
  // The inverse mapping (adjugate of the 3x3 matrix).
  Homography Inverse() const {
    const auto& a = h_;
    Homography r;
    r.h_ = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
            a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
            a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    for (double& v : r.h_) v /= r.h_[8];
    return r;
  }
  const std::array<double, 9>& Matrix() const { return h_; }

 private:
  std::array<double, 9> h_{};
};

}  // namespace zqtest
