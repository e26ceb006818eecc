#include "main/lib/imgproc/int_line.h"

namespace zqlib {

CIntLine2D::CIntLine2D(int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (x1 == x2) {
    a_ = 1;
    b_ = 0;
    c_ = -int64_t(x1);
    return;
  }
  a_ = int64_t(y1) - y2;
  b_ = int64_t(x2) - x1;
  // (y2 - y1) x1 - (x2 - x1) y1 = x1 y2 - x2 y1.
  c_ = SaturateTo64(static_cast<__int128>(x1) * y2 - static_cast<__int128>(x2) * y1);
}

bool CIntLine2D::Intersect(CPoint& out, const CIntLine2D& other) const {
  using i128 = __int128;
  // |a|, |b| <= 2^32 and |c| < 2^63: every product below fits 128 bits.
  const i128 det = i128(a_) * other.b_ - i128(other.a_) * b_;
  if (det == 0) return false;
  const i128 nx = i128(b_) * other.c_ - i128(other.b_) * c_;
  const i128 ny = i128(other.a_) * c_ - i128(a_) * other.c_;
  out.x = SaturateTo64(nx * 64 / det);
  out.y = SaturateTo64(ny * 64 / det);
  return true;
}

}  // namespace zqlib
