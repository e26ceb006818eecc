/*
 * Maps image points to ground positions and back, using a ground rectangle P0 to P3 whose two side
 * lengths are known. Configure feeds the rectangle to two 1-D calibrators, one per ground
 * direction, then derives the horizon and the polygon of image points that can be measured. Image
 * to ground reads one distance from each calibrator, or uses the fix-point table when that is
 * enabled and filled. Ground to image intersects the two lines lying at the wanted distances. The
 * main lock covers all of this state; methods ending in Locked expect it to be held already.
 */
#include "main/lib/calib/calibrator2d.h"

#include <cmath>

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/calib/calibrator2d";
constexpr int kLineConfigured = 285;
constexpr float kEps = 1e-6f;
// Side of the square virtual image. The 1-D calibrators extend within it and the valid area starts
// as all of it.
constexpr int32_t kVirtual = 16384;

CPointF ToFloat(const CPoint& p) { return CPointF{static_cast<float>(p.x), static_cast<float>(p.y)}; }

CPoint RoundPoint(const CPointF& p) { return CPoint{RoundHalfUp(p.x), RoundHalfUp(p.y)}; }

// Both axes are scaled by the same size, and callers must rule out a size of zero first.
CPoint PixelToVirtual(const CPoint& pixel, int32_t size) {
  return CPoint{VirtualFromPixel(pixel.x, size), VirtualFromPixel(pixel.y, size)};
}

// A reference distance that is not (nearly) zero. Non-finite ones pass here;
// the 1-D calibrators refuse them, which leaves this one not configured.
bool UsableDistance(double d) { return !(std::fabs(static_cast<float>(d)) < 1e-6f); }

}  // namespace

CCalibrator2D::CCalibrator2D() : config_(&ownConfig_) {}

// The pointer is kept, so a configuration passed in must outlive this object. Null falls back to
// the member configuration.
CCalibrator2D::CCalibrator2D(CCalibrator2DConfig* config)
    : config_(config != nullptr ? config : &ownConfig_) {}

// Takes only the small state mutex, not the main lock, so it can answer while a long Configure is
// running; it then reports false. Code holding the main lock may take the state mutex, so never
// nest them the other way round.
bool CCalibrator2D::IsConfigured() const {
  CAutoLock lock(stateMutex_);
  return configured_.load(std::memory_order_acquire);
}

void CCalibrator2D::SetConfigured(bool configured) {
  CAutoLock lock(stateMutex_);
  configured_.store(configured, std::memory_order_release);
}

// Has no effect on conversions while fixPointHelper_ holds no data; they then keep using the 1-D
// calibrators.
void CCalibrator2D::SetUseFixPoints(bool use) {
  CAutoLock lock(this);
  if (useFixPoints_ != use) useFixPoints_ = use;
}

void CCalibrator2D::Reset() {
  // Lowered before waiting for the main lock, so IsConfigured turns false at once even if a query
  // is still running.
  SetConfigured(false);
  CAutoLock lock(this);
  acrossCalibrator_.Clear();
  alongCalibrator_.Clear();
}

void CCalibrator2D::Configure(const CData& data, float minStep) {
  // One hold of the main lock for the whole sequence: a query waiting for it
  // sees either the old calibration or the finished new one, never the
  // cleared calibrators in between.
  CAutoLock lock(this);
  SetConfigured(false);
  acrossCalibrator_.Clear();
  alongCalibrator_.Clear();

  CCalibrator2DConfig& c = *config_;
  c.FromCData(data);
  const int32_t x0 = c.x0.Value(), y0 = c.y0.Value(), x1 = c.x1.Value(), y1 = c.y1.Value();
  const int32_t x2 = c.x2.Value(), y2 = c.y2.Value(), x3 = c.x3.Value(), y3 = c.y3.Value();
  // P0 and P3 both at the origin count as no calibration given. This return and the next one leave
  // the flag false and both calibrators cleared.
  if (x0 == 0 && x3 == 0 && y0 == 0 && y3 == 0) return;
  const double distance01 = c.distance01.Value(), distance03 = c.distance03.Value();
  if (!UsableDistance(distance01) || !UsableDistance(distance03)) return;

  // Measuring starts from whichever of P0 and P2 lies nearer the bottom edge, and squared
  // distances are enough to compare them. With P0 at y = 4000 and P2 at y = 12000 the gaps are
  // 12384 and 4384, so d0 > d2 and P2 becomes the starting corner. On a tie P0 stays.
  const CLine bottom = CLine::ThroughPoints(0.0f, static_cast<float>(kVirtual), static_cast<float>(kVirtual),
                                            static_cast<float>(kVirtual), kEps);
  const CIntRect bounds{0, 0, kVirtual, kVirtual};
  const float d2 = bottom.SquaredDistance(static_cast<float>(x2), static_cast<float>(y2));
  const float d0 = bottom.SquaredDistance(static_cast<float>(x0), static_cast<float>(y0));
  const auto across = static_cast<float>(distance01), along = static_cast<float>(distance03);
  if (d0 > d2) {
    // P0 is the farther corner: turn the rectangle by two places.
    acrossCalibrator_.Configure(x2, y2, x1, y1, x3, y3, x0, y0, across, bounds, minStep);
    alongCalibrator_.Configure(x2, y2, x3, y3, x1, y1, x0, y0, along, bounds, minStep);
  } else {
    // The first two points form one main line and the last two the other, with the distance
    // measured between them. Across therefore measures from side P0-P3 to side P1-P2, and along
    // from side P0-P1 to side P3-P2. The main lines of one are the cross lines of the other, which
    // ComputeHorizon and ComputeValidArea rely on.
    acrossCalibrator_.Configure(x0, y0, x3, y3, x1, y1, x2, y2, across, bounds, minStep);
    alongCalibrator_.Configure(x0, y0, x1, y1, x3, y3, x2, y2, along, bounds, minStep);
  }
  // Needs the vanishing points of both calibrators, so it follows their configuration, and it
  // precedes ComputeValidArea, which clips by the horizon.
  horizonValid_ = ComputeHorizon();

  c.fixPointHelper.MarkChanged();
  const auto& stored = c.fixPointHelper.Value();
  // A stored table that loads switches fix points on. Otherwise the helper is initialised from
  // this object and useFixPoints_ keeps its earlier setting.
  if (!stored || stored->GetCount() == 0 || !fixPointHelper_.FromCData(*stored)) {
    fixPointHelper_.Init(this, CCalibratorFixPointHelper::kSliceMs, CCalibratorFixPointHelper::kColumns,
                         CCalibratorFixPointHelper::kRows);
  } else {
    useFixPoints_ = true;
  }
  ComputeValidArea(x0, y0);
  GetLogger()->Log(kLogDiagnostic, kSource, kLineConfigured, "CCalibrator2D %d %d ok.",
                   static_cast<int>(acrossCalibrator_.TableSize()),
                   static_cast<int>(alongCalibrator_.TableSize()));
  // A quad the 1-D calibrators refuse would map everything to 0 m.
  SetConfigured(acrossCalibrator_.IsConfigured() && alongCalibrator_.IsConfigured());
}

// The horizon joins the vanishing points of the two ground directions. If one of them is at
// infinity, its lines are parallel in the image and are also the other calibrator's main lines, so
// the horizon runs through the finite point along that main direction. With va = (8000, -2000) and
// d = (3000, 0) it is the line y = -2000. With both at infinity there is no horizon: the result is
// false and horizon_ is not written.
bool CCalibrator2D::ComputeHorizon() {
  const C1DCalibrator& a = acrossCalibrator_;
  const C1DCalibrator& b = alongCalibrator_;
  const CPointF& va = a.CrossVanishingPoint();
  const CPointF& vb = b.CrossVanishingPoint();
  if (!a.CrossAtInfinity() && !b.CrossAtInfinity()) {
    horizon_ = CLine::ThroughPoints(va, vb, kEps);
  } else if (!a.CrossAtInfinity()) {
    const CPointF d = a.GetMainDirection();
    horizon_ = CLine::ThroughPoints(va, CPointF{va.x + d.x, va.y + d.y}, kEps);
  } else if (!b.CrossAtInfinity()) {
    const CPointF d = b.GetMainDirection();
    horizon_ = CLine::ThroughPoints(vb, CPointF{vb.x + d.x, vb.y + d.y}, kEps);
  } else {
    return false;
  }
  return true;
}

// Starts from the whole virtual square and cuts it down line by line, each time keeping the part
// that holds P0. The caller passes P0 as configured, even when the rectangle was turned for
// measuring.
void CCalibrator2D::ComputeValidArea(int32_t x0, int32_t y0) {
  validArea_.Clear();
  validArea_.AddPoint(0, 0);
  validArea_.AddPoint(kVirtual, 0);
  validArea_.AddPoint(kVirtual, kVirtual);
  validArea_.AddPoint(0, kVirtual);
  validArea_.UpdateCache();
  if (horizonValid_) ClipValidArea(horizon_, x0, y0);
  // Each direction's lines meet at the other's vanishing point: keep the side
  // of the measuring axis and the calibrated range that holds P0.
  const auto clipBy = [&](const C1DCalibrator& measured, const C1DCalibrator& other) {
    // The lines this calibrator measures between are then parallel in the image, so there is no
    // point v to draw the limits through.
    if (other.CrossAtInfinity()) return;
    const CPointF& v = other.CrossVanishingPoint();
    ClipValidArea(measured.MiddleLine().ParallelThrough(v), x0, y0);
    float min = 0, max = 0;
    CPointF pMin, pMax;
    // Lines through v at the two range ends mark where GetDistance starts to clamp. Beyond them
    // different image points would get the same distance, so that part is cut off.
    measured.GetRange(min, pMin, max, pMax);
    ClipValidArea(CLine::ThroughPoints(pMin, v, kEps), x0, y0);
    ClipValidArea(CLine::ThroughPoints(pMax, v, kEps), x0, y0);
  };
  clipBy(acrossCalibrator_, alongCalibrator_);
  clipBy(alongCalibrator_, acrossCalibrator_);
  validArea_.UpdateCache();
}

// Keeps the half that contains P0, a corner of the measured rectangle and so a known point on the
// wanted side. If neither half contains it, the area stays uncut.
void CCalibrator2D::ClipValidArea(const CLine& line, int32_t x0, int32_t y0) {
  CPolygon first, second;
  validArea_.SplitByLine(first, second, line);
  const CPoint p0{x0, y0};
  if (first.Count() > 0) {
    first.UpdateCache();
    if (first.Contains(p0)) {
      validArea_ = first;
      return;
    }
  }
  if (second.Count() > 0) {
    second.UpdateCache();
    if (second.Contains(p0)) validArea_ = second;
  }
}

void CCalibrator2D::GroundPositionLocked(CPointF& out, const CPoint& p) const {
  out = CPointF{acrossCalibrator_.GetDistance(p), alongCalibrator_.GetDistance(p)};
}

// A filled fix-point table takes precedence and decides both the position and the result.
// Otherwise out is written even when the point lies outside the valid area, and only the result
// tells the difference.
bool CCalibrator2D::ImageToWorldLocked(CPointF& out, const CPoint& p) const {
  if (useFixPoints_ && fixPointHelper_.HasData()) return fixPointHelper_.MapF(out, p);
  GroundPositionLocked(out, p);
  return validArea_.Contains(p);
}

bool CCalibrator2D::ImageToWorldFixedLocked(CPoint& out, const CPoint& p) const {
  if (useFixPoints_ && fixPointHelper_.HasData()) return fixPointHelper_.Map(out, p);
  CPointF g{0, 0};
  GroundPositionLocked(g, p);
  // Sixteenths of a ground unit: 2.53 becomes 40.48 and is stored as 40.
  out = CPoint{RoundHalfUp(g.x * 16), RoundHalfUp(g.y * 16)};
  return validArea_.Contains(p);
}

// Bypasses both the fix-point table and the valid-area check, unlike ImageToWorld. Leaves out
// untouched when not configured.
void CCalibrator2D::GroundPosition(CPointF& out, const CPoint& p) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return;
  GroundPositionLocked(out, p);
}

bool CCalibrator2D::ImageToWorld(CPointF& out, const CPoint& p) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return false;
  return ImageToWorldLocked(out, p);
}

bool CCalibrator2D::ImageToWorldFixed(CPoint& out, const CPoint& p) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return false;
  return ImageToWorldFixedLocked(out, p);
}

bool CCalibrator2D::ImageToWorldPixels(CPointF& out, const CPoint& pixel, int32_t size) const {
  if (size == 0) return false;  // the conversion divides by the size
  return ImageToWorld(out, PixelToVirtual(pixel, size));
}

void CCalibrator2D::WorldToImageLines(CLine& acrossLine, CLine& alongLine, CPointF& acrossPoint,
                                      CPointF& alongPoint, CPointF& out, const CPointF& world) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return;
  // world.x selects a line parallel on the ground to side P0-P3, and world.y one parallel to side
  // P0-P1. The image point is where the two cross.
  acrossCalibrator_.GetLineAtDistance(acrossLine, acrossPoint, world.x);
  alongCalibrator_.GetLineAtDistance(alongLine, alongPoint, world.y);
  IntersectLines(out, acrossLine, alongLine, kEps);
}

// Inverse of GroundPositionLocked. It works from the 1-D calibrators even when fix points are in
// use.
bool CCalibrator2D::WorldToImageLocked(CPointF& out, const CPointF& world) const {
  CLine acrossLine{0, 0, 0, kEps}, alongLine{0, 0, 0, kEps};
  CPointF acrossPoint, alongPoint;
  acrossCalibrator_.GetLineAtDistance(acrossLine, acrossPoint, world.x);
  alongCalibrator_.GetLineAtDistance(alongLine, alongPoint, world.y);
  return IntersectLines(out, acrossLine, alongLine, kEps);
}

void CCalibrator2D::WorldToImage(CPointF& out, const CPointF& world) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return;
  WorldToImageLocked(out, world);
}

void CCalibrator2D::WorldToImage(CPoint& out, const CPointF& world) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return;
  CPointF f{0, 0};
  WorldToImageLocked(f, world);
  out = RoundPoint(f);
}

bool CCalibrator2D::SquaredDistance(float& out, const CPoint& p1, const CPoint& p2) const {
  CPointF w1{0, 0}, w2{0, 0};
  // One hold for both conversions, so the two positions come from the same calibration. When not
  // configured both stay at the origin, giving a distance of 0 and the result false.
  CAutoLock lock(this);
  const bool configured = ConfiguredLocked();
  const bool ok1 = configured && ImageToWorldLocked(w1, p1);
  const bool ok2 = configured && ImageToWorldLocked(w2, p2);
  const float dx = w1.x - w2.x, dy = w1.y - w2.y;
  out = dx * dx + dy * dy;
  return ok1 && ok2;
}

bool CCalibrator2D::SquaredDistancePixels(float& out, const CPoint& p1, const CPoint& p2,
                                          int32_t size) const {
  if (size == 0) {  // the conversion divides by the size
    out = 0;
    return false;
  }
  return SquaredDistance(out, PixelToVirtual(p1, size), PixelToVirtual(p2, size));
}

bool CCalibrator2D::SquaredDistanceFixed(int32_t& out, const CPoint& p1, const CPoint& p2) const {
  CPoint a{0, 0}, b{0, 0};
  CAutoLock lock(this);
  const bool configured = ConfiguredLocked();
  const bool ok1 = configured && ImageToWorldFixedLocked(a, p1);
  const bool ok2 = configured && ImageToWorldFixedLocked(b, p2);
  // The low 32 bits of the sum only need the squares modulo 2^64.
  const uint64_t dx = static_cast<uint64_t>(a.x) - static_cast<uint64_t>(b.x);
  const uint64_t dy = static_cast<uint64_t>(a.y) - static_cast<uint64_t>(b.y);
  // The coordinates are in sixteenths, so their squares are in 256ths, and the shift by 4 brings
  // the result back to sixteenths. Points 3 units apart in x give dx = 48, 2304 >> 4 = 144, which
  // is 9 * 16. A negative difference wraps but squares to the same value.
  out = static_cast<int32_t>(static_cast<uint32_t>(((dx * dx) >> 4) + ((dy * dy) >> 4)));
  return ok1 && ok2;
}

bool CCalibrator2D::HorizonParallelThrough(CLine& out, const CPoint& p) const {
  CAutoLock lock(this);
  if (!horizonValid_) return false;
  out = horizon_.ParallelThrough(ToFloat(p));
  return true;
}

void CCalibrator2D::GroundParallelThrough(CLine& out, const CIntSegment& seg, const CPoint& p) const {
  CAutoLock lock(this);
  // Without a horizon, lines parallel on the ground are parallel in the image too, so p is simply
  // shifted by the segment's direction. A segment from (0, 0) to (10, 5) and p = (100, 100) give
  // the line through (110, 105).
  if (!horizonValid_) {
    // 32-bit differences as stored, widened before they are added.
    const auto dx = static_cast<int32_t>(static_cast<uint32_t>(seg.x2) - static_cast<uint32_t>(seg.x1));
    const auto dy = static_cast<int32_t>(static_cast<uint32_t>(seg.y2) - static_cast<uint32_t>(seg.y1));
    const CPoint q{
        static_cast<int64_t>(static_cast<uint64_t>(p.x) + static_cast<uint64_t>(static_cast<int64_t>(dx))),
        static_cast<int64_t>(static_cast<uint64_t>(p.y) + static_cast<uint64_t>(static_cast<int64_t>(dy)))};
    out = CLine::ThroughPoints(p, q, kEps);
    return;
  }
  // Lines parallel on the ground meet on the horizon, so the wanted line joins p to the point
  // where the segment's line crosses it. A segment that does not cross the horizon runs parallel
  // to it, and so does the result.
  const CLine l = CLine::ThroughPoints(seg, kEps);
  CPointF x;
  if (IntersectLines(x, l, horizon_, kEps)) {
    out = CLine::ThroughPoints(ToFloat(p), x, kEps);
  } else {
    out = horizon_.ParallelThrough(ToFloat(p));
  }
}

bool CCalibrator2D::IsInValidArea(const CPoint& p) const {
  CAutoLock lock(this);
  return validArea_.Contains(p);
}

// Rotates on the ground rather than in the image: both points are converted, p is turned about the
// center, and the results are mapped back. out1 is turned by angle and out2 by -angle, in radians.
// With the center at ground (0, 0), p at (2, 0) and a quarter turn, they land at (0, 2) and (0,
// -2).
void CCalibrator2D::RotateAround(CPoint& out1, CPoint& out2, const CPoint& center, const CPoint& p,
                                 const float& angle) const {
  CAutoLock lock(this);
  if (!ConfiguredLocked()) return;
  CPointF c0{0, 0}, q{0, 0};
  ImageToWorldLocked(c0, center);
  ImageToWorldLocked(q, p);
  const float dx = q.x - c0.x, dy = q.y - c0.y;
  const float co = std::cos(angle), s = std::sin(angle), s2 = std::sin(-angle);
  const CPointF r1{dx * co - s * dy + c0.x, s * dx + co * dy + c0.y};
  const CPointF r2{dx * co - dy * s2 + c0.x, s2 * dx + co * dy + c0.y};
  CPointF f1{0, 0}, f2{0, 0};
  WorldToImageLocked(f1, r1);
  WorldToImageLocked(f2, r2);
  out1 = RoundPoint(f1);
  out2 = RoundPoint(f2);
}

bool CCalibrator2D::HorizonValid() const {
  CAutoLock lock(this);
  return horizonValid_;
}

CLine CCalibrator2D::Horizon() const {
  CAutoLock lock(this);
  return horizon_;
}

// Returned by value under the lock, so the caller holds no reference into a polygon that Configure
// rebuilds in place.
CPolygon CCalibrator2D::ValidArea() const {
  CAutoLock lock(this);
  return validArea_;
}

}  // namespace zqlib
