#pragma once
// Calibrator configuration trees for tests and benchmarks: a ground quad with
// its edge lengths and the heads of bars standing on P0 and P2.
#include <array>
#include <memory>
#include <vector>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/calib/calibrator_config.h"

namespace zqtest {

struct BarEnds {
  zqlib::CPoint foot, head;
};

inline zqlib::CData Calibrator3DConfigData(const std::array<zqlib::CPoint, 4>& p, double d01, double d03,
                                           const std::vector<BarEnds>& bars, double highInMeter = 2.0) {
  zqlib::CCalibrator3DConfig c;
  c.x0.Assign(int32_t(p[0].x));
  c.y0.Assign(int32_t(p[0].y));
  c.x1.Assign(int32_t(p[1].x));
  c.y1.Assign(int32_t(p[1].y));
  c.x2.Assign(int32_t(p[2].x));
  c.y2.Assign(int32_t(p[2].y));
  c.x3.Assign(int32_t(p[3].x));
  c.y3.Assign(int32_t(p[3].y));
  c.distance01.Assign(d01);
  c.distance03.Assign(d03);
  c.highInMeter.Assign(highInMeter);
  for (const BarEnds& b : bars) {
    auto e = std::make_unique<zqlib::CCalibrator3DLineConfig>();
    e->x0.Assign(int32_t(b.foot.x));
    e->y0.Assign(int32_t(b.foot.y));
    e->x1.Assign(int32_t(b.head.x));
    e->y1.Assign(int32_t(b.head.y));
    c.highs.Elements().push_back(std::move(e));
  }
  return c.ToCData(zqlib::AFairyAccessFilter{0xFFFFFFFFu, 0});
}

}  // namespace zqtest
