/*
 * Extends the ground mapping with height, using two upright bars of one known height standing on
 * the calibrated rectangle. Configure runs the ground calibration first, then derives from the
 * bars the vertical direction in the image, a reference edge of the rectangle and a height scale
 * standing on that edge. Measurements slide image points along ground-parallel lines onto the
 * reference edge, where heights can be read; projecting a 3-D point takes the same path and then
 * slides back. Both therefore depend on the state left by the last successful Configure, and
 * without it height queries answer 0.
 */
#include "main/lib/calib/calibrator3d.h"

#include <cmath>
#include <ctime>
#include <memory>

#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/calib/calibrator2d";
constexpr float kEps = 1e-6f;
constexpr int32_t kVirtual = 16384;

constexpr Token kX0 = 784, kY0 = 794, kX1 = 786, kY1 = 796, kX2 = 788, kY2 = 798, kX3 = 789, kY3 = 799;
constexpr Token kDistance01 = 139, kDistance03 = 140, kHighInMeter = 286, kHighs = 287;

CPointF ToFloat(const CPoint& p) { return CPointF{static_cast<float>(p.x), static_cast<float>(p.y)}; }

CPoint RoundPoint32(const CPointF& p) { return CPoint{RoundHalfUp(p.x), RoundHalfUp(p.y)}; }

// For line crossings, which can lie far outside the image, hence 64 bits and saturation. The half
// is added in double because a float of 8388608 or more has no room for a fraction.
CPoint RoundPoint64(const CPointF& p) {
  return CPoint{SaturatingTrunc<int64_t>(static_cast<double>(p.x) + 0.5),
                SaturatingTrunc<int64_t>(static_cast<double>(p.y) + 0.5)};
}

// One size scales both axes. The conversion divides by it, so callers must rule out 0 first.
CPoint ToVirtual(int64_t x, int64_t y, int32_t size) {
  return CPoint{VirtualFromPixel(x, size), VirtualFromPixel(y, size)};
}

// Signs of the coefficients decide which end comes first: a·p < a·q for
// a > 0 means p < q, for a < 0 p > q, and for 0 never.
bool SignedLess(int32_t k, int64_t p, int64_t q) { return k > 0 ? p < q : (k < 0 ? p > q : false); }

// The result points into data and lives no longer than it does; null means the node is absent.
const CData* HighsNode(const CData& data) {
  const int32_t position = data.FindNode(kHighs);
  if (position < 0) return nullptr;
  return &data.GetNodeAt(static_cast<uint64_t>(position));
}

// The first bar's coordinates; a first element that is no node throws the
// CData index error.
void FirstBar(const CData& highs, int32_t (&v)[4]) {
  const CData& bar = highs.GetNodeAt(0);
  v[0] = bar.GetInt(kX0, 0);
  v[1] = bar.GetInt(kY0, 0);
  v[2] = bar.GetInt(kX1, 0);
  v[3] = bar.GetInt(kY1, 0);
}

}  // namespace

// Describes side a-b of the rectangle a, b, c, d. The sides a-d and b-c are parallel on the
// ground, so their image lines meet in the vanishing point of the direction that leads away from
// side a-b. If they are parallel in the image too, there is no such point and the step from a to d
// serves as the direction.
CCornerReference::CCornerReference(const CPoint& a, const CPoint& b, const CPoint& c, const CPoint& d)
    : corner(a), nextCorner(b), edge(a, b), edgeLine(CLine::ThroughPoints(a, b, kEps)) {
  const CLine ad = CLine::ThroughPoints(a, d, kEps);
  const CLine bc = CLine::ThroughPoints(b, c, kEps);
  vanishingPointFound = IntersectLines(vanishingPoint, ad, bc, kEps);
  if (!vanishingPointFound) direction = CPoint{d.x - a.x, d.y - a.y};
}

// The base is constructed before configuration_, so at this point its constructor may keep the
// pointer but must not read through it.
CCalibrator3D::CCalibrator3D() : CCalibrator2D(&configuration_) {}

// Runs the ground and height calibration under the object's lock. The calibrator ends up
// configured only if both succeed.
void CCalibrator3D::Configure(const CData& data) {
  const std::clock_t t0 = std::clock();
  CAutoLock lock(this);
  if (IsSameConfiguration(data)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "Calibrator3D:  the same config as the previous");
    return;
  }
  // The ground answers used below must come from the calibration being computed, not from a stored
  // grid.
  SetUseFixPoints(false);
  CCalibrator2D::Configure(data, kMinStep);
  if (!IsConfigured()) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "Calibrator has been not configured.");
    return;
  }
  // The base has just reported success for the ground alone. That is withdrawn until the heights
  // are known, so a failed height step leaves the whole calibrator unconfigured.
  SetConfigured(false);
  CalibrateHeight(kMinStep);
  SetConfigured(heightCalibrated_);
  if (!heightCalibrated_)
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "Calibrator3D has been not configured.");
  // Reached after a failed height step as well, so repeating the same data then returns early
  // instead of failing again at full cost.
  lastConfigData_ = data;
  const std::clock_t t1 = std::clock();
  // clock() counts processor time, so the logged figure is millions of clock ticks, not wall time.
  const float elapsed = static_cast<float>(t1 - t0) / 1000000.0f;
  GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "Calibrator3D configure done. %3.3f M clock",
                   static_cast<double>(elapsed));
}

// Lets Configure skip work for repeated data. A missing number reads as 0 and so equals an
// explicit 0, but a missing bar node on either side counts as a difference, so data without bars
// is always configured anew.
bool CCalibrator3D::IsSameConfiguration(const CData& data) const {
  const CData& last = lastConfigData_;
  for (Token t : {kX0, kX1, kX2, kX3, kY0, kY1, kY2, kY3}) {
    if (data.GetInt(t, 0) != last.GetInt(t, 0)) return false;
  }
  for (Token t : {kDistance03, kDistance01, kHighInMeter}) {
    // Written as a negated "less than" so that a NaN counts as different.
    if (!(std::fabs(data.GetDouble(t, 0) - last.GetDouble(t, 0)) < 1e-6)) return false;
  }
  const CData* a = HighsNode(data);
  const CData* b = HighsNode(last);
  if (a == nullptr || b == nullptr) return false;
  if (a->GetCount() != b->GetCount()) return false;
  // Also keeps FirstBar from indexing an empty node.
  if (a->GetCount() == 0) return true;
  int32_t va[4], vb[4];
  FirstBar(*a, va);
  FirstBar(*b, vb);
  return va[0] == vb[0] && va[1] == vb[1] && va[2] == vb[2] && va[3] == vb[3];
}

// The steps build on each other: the reference needs the bars, and the height scale needs the
// bars, the reference and the vertical direction. Old results are dropped first so that a failure
// cannot leave a stale height table behind. A valid horizon is required because the reference edge
// is raised with its help.
bool CCalibrator3D::CalibrateHeight(float minStep) {
  heightCalibrated_ = false;
  heightCalibrator_.Clear();
  heightSegments_.clear();
  if (!HorizonValid()) return false;
  if (!ReadHeightSegments()) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "CCalibrator3D: Cannot read calib segments");
    return false;
  }
  if (!FindReference()) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "CCalibrator3D: Cannot get refs");
    return false;
  }
  ComputeVerticalVanishingPoint();
  if (CalibrateZ(minStep)) {
    heightCalibrated_ = true;
  } else {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "CCalibrator3D: Cannot calib z");
  }
  return heightCalibrated_;
}

// Builds the two bars as segments from foot to head. The feet are ground corners 0 and 2; only the
// heads come from the bar records. Fails with fewer than two bars or a height of practically zero,
// which could not scale anything; a negative height passes.
bool CCalibrator3D::ReadHeightSegments() {
  const auto& bars = configuration_.highs.Elements();
  if (bars.size() < 2) return false;
  const CCalibrator3DConfig& c = configuration_;
  const CIntSegment s0(c.x0.Value(), c.y0.Value(), bars[0]->x1.Value(), bars[0]->y1.Value());
  const CIntSegment s1(c.x2.Value(), c.y2.Value(), bars[1]->x1.Value(), bars[1]->y1.Value());
  const auto zeroLength = [](const CIntSegment& s) { return s.x1 == s.x2 && s.y1 == s.y2; };
  const size_t zeros = (zeroLength(s0) ? 1 : 0) + (zeroLength(s1) ? 1 : 0);
  // True only for exactly two bars that both have no length. WorldToImage3D then ignores height
  // and projects onto the ground.
  heightBarsDegenerate_ = zeros == bars.size();
  heightSegments_.push_back(s0);
  heightSegments_.push_back(s1);
  configuration_.highInMeter.MarkChanged();
  return std::fabs(c.highInMeter.Value()) >= 1e-6;
}

// Chooses the side of the rectangle that will carry the height scale: one of the two sides meeting
// at the corner farthest from the horizon, which is the one nearest the camera.
bool CCalibrator3D::FindReference() {
  const CCalibrator3DConfig& c = configuration_;
  const CPoint p0{c.x0.Value(), c.y0.Value()}, p1{c.x1.Value(), c.y1.Value()};
  const CPoint p2{c.x2.Value(), c.y2.Value()}, p3{c.x3.Value(), c.y3.Value()};
  // The four sides form the cycle p0-p3, p3-p2, p2-p1, p1-p0, each starting where the previous one
  // ends. The search for the leaving and arriving side below relies on this.
  const CCornerReference records[4] = {CCornerReference(p0, p3, p2, p1), CCornerReference(p3, p2, p1, p0),
                                       CCornerReference(p2, p1, p0, p3), CCornerReference(p1, p0, p3, p2)};
  const CLine horizon = Horizon();
  int nearest = -1;
  float farthest = 0;
  for (int i = 0; i < 4; ++i) {
    const float d = horizon.SquaredDistance(static_cast<float>(records[i].corner.x),
                                            static_cast<float>(records[i].corner.y));
    // Squared distances order the corners just as distances would. The strict comparison keeps the
    // first of equal corners and rejects a distance of 0.
    if (d > farthest) {
      farthest = d;
      nearest = i;
    }
  }
  // Every corner on the horizon: no corner is nearest the camera.
  if (nearest < 0) return false;
  const CPoint corner = records[nearest].corner;
  // The corners form a cycle, so both edges exist.
  int leaving = nearest, arriving = nearest;
  // Example: if p2 is nearest, record 2 (p2-p1) leaves it and record 1 (p3-p2) arrives.
  for (int i = 0; i < 4; ++i) {
    if (records[i].corner == corner) leaving = i;
    if (records[i].nextCorner == corner) arriving = i;
  }
  const CIntSegment& s0 = heightSegments_[0];
  const CIntSegment& s1 = heightSegments_[1];
  const CLine feet = CLine::ThroughPoints(CPoint{s0.x1, s0.y1}, CPoint{s1.x1, s1.y1}, kEps);
  const CLine& l1 = records[leaving].edgeLine;
  const CLine& l2 = records[arriving].edgeLine;
  const float angle1 = std::fabs(feet.AngleTo(CPointF{l1.a(), l1.b()}));
  const float angle2 = std::fabs(feet.AngleTo(CPointF{l2.a(), l2.b()}));
  // The side with the larger angle value against the line of the feet wins; a tie goes to the
  // arriving side. CalibrateZ later has to intersect the chosen side with that line.
  const size_t pick = static_cast<size_t>(angle1 > angle2 ? leaving : arriving);
  const CCornerReference& chosen = records[pick];
  referenceLine_ = chosen.edgeLine;
  referenceSegment_ = chosen.edge;
  referenceVanishingPoint_ = chosen.vanishingPoint;
  referenceFinite_ = chosen.vanishingPointFound;
  referenceDirection_ = chosen.direction;
  return true;
}

// Upright lines in space meet in one image point, found here by crossing the two bars. If the bars
// are parallel in the image, the foot-to-head step of the first bar is kept as a common direction
// instead.
void CCalibrator3D::ComputeVerticalVanishingPoint() {
  const CIntSegment& s0 = heightSegments_[0];
  const CLine l0 = CLine::ThroughPoints(s0, kEps);
  const CLine l1 = CLine::ThroughPoints(heightSegments_[1], kEps);
  verticalFinite_ = IntersectLines(verticalVanishingPoint_, l0, l1, kEps);
  if (!verticalFinite_) {
    // Widened before subtracting, since the difference of two 32-bit coordinates may not fit in 32
    // bits.
    verticalDirection_ = CPoint{static_cast<int64_t>(s0.x2) - s0.x1, static_cast<int64_t>(s0.y2) - s0.y1};
  }
}

// Transfers the known bar height to the reference side. The line through the feet lies on the
// ground and the line through the heads lies one bar height above it, so a vertical from the first
// to the second measures that height wherever it stands. It is placed on the reference line, the
// line is raised by it, and the raised side configures the height calibrator.
bool CCalibrator3D::CalibrateZ(float minStep) {
  const CLine l0 = CLine::ThroughPoints(heightSegments_[0], kEps);
  const CLine l1 = CLine::ThroughPoints(heightSegments_[1], kEps);
  CPointF unused;
  CIntSegment& s1 = heightSegments_[1];
  // With both bars on one image line, the feet line and the heads line would coincide with the
  // verticals and give no crossings. The second bar is moved 2 units sideways in the stored
  // segment, so the lines built below use the moved position. The limit 0.001 is a squared
  // distance, about 0.03 units.
  if (!IntersectLines(unused, l0, l1, kEps) &&
      l0.SquaredDistance(static_cast<float>(s1.x1), static_cast<float>(s1.y1)) < 0.001f) {
    s1.x1 += 2;
    s1.x2 += 2;
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__,
                     "CCalibrator3D: Two segment are in one line: cheating is necessary.");
  }
  const CIntSegment& s0 = heightSegments_[0];
  const CLine feet = CLine::ThroughPoints(CPoint{s0.x1, s0.y1}, CPoint{s1.x1, s1.y1}, kEps);
  const CLine heads = CLine::ThroughPoints(CPoint{s0.x2, s0.y2}, CPoint{s1.x2, s1.y2}, kEps);
  CPointF q0, q1;
  // q0 is the ground point shared by the reference line and the feet line. If the two are parallel
  // in the image there is no place to set up the vertical, and calibration fails.
  if (!IntersectLines(q0, referenceLine_, feet, kEps)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__,
                     "CCalibrator3D: not valid conf(2) TODO: develop this case");
    return false;
  }
  // q1 is the point one bar height above q0.
  if (!IntersectLines(q1, VerticalLineThrough(q0), heads, kEps)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__,
                     "CCalibrator3D: not valid conf(3) it should be impossible");
    return false;
  }
  const CLine horizon = Horizon();
  CPointF h;
  // The raised line is parallel in space to the reference line, so both meet the horizon in the
  // same point h, and h with q1 fixes it. A reference line parallel to the horizon has no such
  // point; its raised copy is then parallel to the horizon as well.
  const CLine lifted = IntersectLines(h, referenceLine_, horizon, kEps) ? CLine::ThroughPoints(h, q1, kEps)
                                                                        : horizon.ParallelThrough(q1);
  const CPointF r0{static_cast<float>(referenceSegment_.x1), static_cast<float>(referenceSegment_.y1)};
  const CPointF r1{static_cast<float>(referenceSegment_.x2), static_cast<float>(referenceSegment_.y2)};
  CPointF t0, t1;
  // t0 and t1 are the points one bar height above the two ends of the reference side.
  if (!IntersectLines(t0, VerticalLineThrough(r0), lifted, kEps)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__,
                     "CCalibrator3D: not valid conf(4) it should be impossible");
    return false;
  }
  if (!IntersectLines(t1, VerticalLineThrough(r1), lifted, kEps)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__,
                     "CCalibrator3D: not valid conf(5) it should be impossible");
    return false;
  }
  heightReference_[0] = r0;
  heightReference_[1] = t0;
  heightReference_[2] = r1;
  heightReference_[3] = t1;
  // Crossings may lie far outside the image, so the conversion saturates instead of overflowing.
  const auto trunc = [](float v) { return SaturatingTrunc<int32_t>(static_cast<double>(v)); };
  heightCalibrator_.Configure(referenceSegment_.x1, referenceSegment_.y1, referenceSegment_.x2,
                              referenceSegment_.y2, trunc(t0.x), trunc(t0.y), trunc(t1.x), trunc(t1.y),
                              static_cast<float>(configuration_.highInMeter.Value()),
                              CIntRect{0, 0, kVirtual, kVirtual}, minStep);
  // Bars too short for one strip leave no height table: every height would read 0.
  return heightCalibrator_.IsConfigured();
}

// Image of the upright line through p: towards the vertical vanishing point, or along the first
// bar's direction if there is none.
CLine CCalibrator3D::VerticalLineThrough(const CPointF& p) const {
  if (verticalFinite_) return CLine::ThroughPoints(p, verticalVanishingPoint_, kEps);
  const CPointF q{p.x + static_cast<float>(verticalDirection_.x),
                  p.y + static_cast<float>(verticalDirection_.y)};
  return CLine::ThroughPoints(p, q, kEps);
}

// Image of the ground-parallel line through p that leads towards or away from the reference side.
// Points moved along it keep their height, which is what lets Height and WorldToImage3D trade a
// point for one above the reference line.
CLine CCalibrator3D::ReferenceLineThrough(const CPointF& p) const {
  if (referenceFinite_) return CLine::ThroughPoints(p, referenceVanishingPoint_, kEps);
  const CPointF q{p.x + static_cast<float>(referenceDirection_.x),
                  p.y + static_cast<float>(referenceDirection_.y)};
  return CLine::ThroughPoints(p, q, kEps);
}

// Moves the bottom point onto the reference line (q1), then moves the top point the same way until
// it stands above q1 (q2). Both are then on the height scale, and the difference of their readings
// is the height. An uncalibrated object answers 0, which callers cannot tell from a true zero
// height.
float CCalibrator3D::Height(const CPoint& bottom, const CPoint& top) const {
  if (!HorizonValid() || !heightCalibrated_) return 0;
  CPointF q1, q2;
  IntersectLines(q1, ReferenceLineThrough(ToFloat(bottom)), referenceLine_, kEps);
  IntersectLines(q2, ReferenceLineThrough(ToFloat(top)), VerticalLineThrough(q1), kEps);
  return heightCalibrator_.GetDistance(RoundPoint32(q2)) - heightCalibrator_.GetDistance(RoundPoint32(q1));
}

// Picks the diagonal of the box whose course from a to b matches the signs of the direction (k,
// m). Example: left 10, right 30, top 5, bottom 50 with k = 100, m = -7 gives a = (10, 50) and b =
// (30, 5). A zero component puts the right or bottom side into a.
void CCalibrator3D::PairCorners(const CIntRect& box, int32_t k, int32_t m, CPoint& a, CPoint& b) {
  const bool leftFirst = SignedLess(k, box.left, box.right);
  const bool topFirst = SignedLess(m, box.top, box.bottom);
  a = CPoint{leftFirst ? box.left : box.right, topFirst ? box.top : box.bottom};
  b = CPoint{leftFirst ? box.right : box.left, topFirst ? box.bottom : box.top};
}

// Ground width of a box given in pixels, measured parallel to the horizon at the depth of the
// corner nearer the camera.
float CCalibrator3D::ObjectWidth(const CIntRect& box, int32_t size) const {
  if (size == 0) return 0;  // the conversion divides by the size
  const CLine horizon = Horizon();
  const bool horizonValid = HorizonValid();
  // (-b, a) is the horizon's direction. After scaling by 100 and truncating, a component smaller
  // than 0.01 counts as zero, so a nearly level horizon is treated as level.
  const auto k = SaturatingTrunc<int32_t>(-static_cast<double>(horizon.b()) * 100);
  const auto m = SaturatingTrunc<int32_t>(static_cast<double>(horizon.a()) * 100);
  CPoint a, b;
  PairCorners(box, k, m, a, b);
  const CPoint va = ToVirtual(a.x, a.y, size), vb = ToVirtual(b.x, b.y, size);
  const float da = horizon.SquaredDistance(static_cast<float>(va.x), static_cast<float>(va.y));
  const float db = horizon.SquaredDistance(static_cast<float>(vb.x), static_cast<float>(vb.y));
  // p is the corner farther from the horizon, hence nearer the camera.
  const CPoint& p = da > db ? va : vb;
  const CPoint& q = da > db ? vb : va;
  const CLine h = horizonValid ? horizon.ParallelThrough(ToFloat(p)) : CLine(0, 0, 0);
  // The perpendicular to h through q.
  const CLine n =
      CLine::FromDirectionAndPoint(h.a(), h.b(), static_cast<float>(q.x), static_cast<float>(q.y));
  CPointF crossing;
  IntersectLines(crossing, h, n);
  // The foot of the perpendicular from q. For a level horizon with b = 1, p is the bottom right
  // corner and q the top left one, so this is the bottom left corner and the result is the ground
  // length of the lower box edge.
  const CPoint i = RoundPoint64(crossing);
  CPointF w1, w2;
  ImageToWorld(w1, p);
  ImageToWorld(w2, i);
  const float dx = w1.x - w2.x, dy = w1.y - w2.y;
  return std::sqrt(dx * dx + dy * dy);
}

// Height of the object in a pixel box, assuming it stands on the ground at the box's lower corner.
// The vertical direction is taken at the box centre, because away from the vanishing point's axis
// objects lean in the image.
float CCalibrator3D::ObjectHeight(const CIntRect& box, int32_t size) const {
  if (size == 0) return 0;  // the conversion divides by the size
  const CLine horizon = Horizon();
  const bool horizonValid = HorizonValid();
  // Summed wide: the box comes from the caller.
  const auto mid = [](int64_t a, int64_t b) {
    return static_cast<int64_t>((static_cast<__int128>(a) + b) / 2);
  };
  const CPoint centre = ToVirtual(mid(box.left, box.right), mid(box.top, box.bottom), size);
  const CLine v = VerticalLineThrough(ToFloat(centre));
  const auto k = SaturatingTrunc<int32_t>(-static_cast<double>(v.b()) * 100);
  const auto m = SaturatingTrunc<int32_t>(static_cast<double>(v.a()) * 100);
  CPoint a, b;
  PairCorners(box, k, m, a, b);
  // Image y grows downwards, so the larger y is the bottom.
  const CPoint& bottomCorner = a.y >= b.y ? a : b;
  const CPoint& topCorner = a.y >= b.y ? b : a;
  const CPoint bv = ToVirtual(bottomCorner.x, bottomCorner.y, size);
  const CPoint tv = ToVirtual(topCorner.x, topCorner.y, size);
  const CLine bl = VerticalLineThrough(ToFloat(bv));
  const CLine tl = horizonValid ? horizon.ParallelThrough(ToFloat(tv)) : CLine(0, 0, 0);
  CPointF crossing;
  // The top is where the vertical over the bottom corner reaches the level of the top corner. For
  // an upright vertical this is simply the box corner straight above the bottom one.
  if (!IntersectLines(crossing, bl, tl)) return 0;
  if (!horizonValid || !heightCalibrated_) return 0;
  return Height(bv, RoundPoint64(crossing));
}

// Projects the ground point first (g), slides it to the reference line (r), climbs there to height
// z (h), and slides back until above g (t). If a crossing on the way to h fails, out keeps the
// value the caller gave it.
void CCalibrator3D::WorldToImage3D(CPoint& out, const float& x, const float& y, const float& z) const {
  if (!HorizonValid() || heightBarsDegenerate_) {
    WorldToImage(out, CPointF{x, y});
    return;
  }
  CPointF g;
  WorldToImage(g, CPointF{x, y});
  const CLine vertical = VerticalLineThrough(g);
  CLine level{0, 0, 0};
  CPointF unused;
  heightCalibrator_.GetLineAtDistance(level, unused, z);
  CPointF r, h, t;
  if (!IntersectLines(r, ReferenceLineThrough(g), referenceLine_, kEps)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "CCalibrator3D: it should be impossible(0)");
    return;
  }
  if (!IntersectLines(h, VerticalLineThrough(r), level, kEps)) {
    GetLogger()->Log(kLogDiagnostic, kSource, __LINE__, "CCalibrator3D: it should be impossible(1)");
    return;
  }
  // When the way back runs along the vertical itself there is no single crossing, and h is taken
  // as the result.
  if (!IntersectLines(t, ReferenceLineThrough(h), vertical, kEps)) t = h;
  out = RoundPoint32(t);
}

// Collects the valid area, the horizon and a drawable grid on the ground and at bar height, then
// adds them to out. When unconfigured, out is left untouched.
void CCalibrator3D::GetCalibrationInfo(CData& out) {
  const bool configured = IsConfigured();
  info_.success.Assign(configured);
  if (!configured) return;

  std::vector<int16_t> points;
  ValidArea().GetPoints(points);
  // info_ survives between calls, so its lists are emptied before each refill, here and in
  // fillPlane.
  info_.validAreas.Value().clear();
  info_.validAreas.Value().emplace_back(points.begin(), points.end());

  if (HorizonValid()) {
    CPointF point;
    float ux = 0, uy = 0;
    Horizon().GetPointAndDirection(point, ux, uy);
    info_.horizon.x.Value() = RoundHalfUp(point.x);
    info_.horizon.y.Value() = RoundHalfUp(point.y);
    info_.horizon.directionX.Value() = ux;
    info_.horizon.directionY.Value() = uy;
  }

  const double d01 = configuration_.distance01.Value(), d03 = configuration_.distance03.Value();
  // Doubled in double: a finite but huge distance needs more than 31 doublings.
  double stepX = 1, stepY = 1;
  while (d01 / stepX > 100) stepX *= 2;
  while (d03 / stepY > 100) stepY *= 2;
  // The step doubles until at most 100 intervals remain, so there are at most 101 lines. Example:
  // 350 m gives step 4 and 350 / 4 + 1 = 88.5, hence 88 lines from 0 to 348.
  const int nX = static_cast<int>(d01 / stepX + 1), nY = static_cast<int>(d03 / stepY + 1);

  const auto toInt = [](int64_t v) { return SaturatingTrunc<int32_t>(static_cast<double>(v)); };
  const auto fillPlane = [&](CCalibrator3DInfoPlane& plane, float z) {
    const auto line = [&](float xa, float ya, float xb, float yb) {
      CPoint a, b;
      WorldToImage3D(a, xa, ya, z);
      WorldToImage3D(b, xb, yb, z);
      auto e = std::make_unique<CCalibrator3DLineConfig>();
      e->x0.Value() = toInt(a.x);
      e->y0.Value() = toInt(a.y);
      e->x1.Value() = toInt(b.x);
      e->y1.Value() = toInt(b.y);
      return e;
    };
    const auto fd01 = static_cast<float>(d01), fd03 = static_cast<float>(d03);
    plane.xLines.Elements().clear();
    for (int i = 0; i < nX; ++i) {
      const auto x = static_cast<float>(i * stepX);
      plane.xLines.Elements().push_back(line(x, 0, x, fd03));
    }
    plane.yLines.Elements().clear();
    for (int j = 0; j < nY; ++j) {
      const auto y = static_cast<float>(j * stepY);
      plane.yLines.Elements().push_back(line(0, y, fd01, y));
    }
    auto& corners = plane.additionalPoints.points.Elements();
    corners.clear();
    // The corners run round the rectangle, so joining them in order draws its outline.
    const float xs[4] = {0, fd01, fd01, 0}, ys[4] = {0, 0, fd03, fd03};
    for (int c = 0; c < 4; ++c) {
      CPoint p;
      WorldToImage3D(p, xs[c], ys[c], z);
      auto e = std::make_unique<CCalibrator3DLinePoint>();
      e->x.Value() = toInt(p.x);
      e->y.Value() = toInt(p.y);
      corners.push_back(std::move(e));
    }
  };
  fillPlane(info_.grid.plane0, 0.0f);
  fillPlane(info_.grid.plane1, static_cast<float>(configuration_.highInMeter.Value()));
  info_.grid.distanceXMeter.Value() = stepX;
  info_.grid.distanceYMeter.Value() = stepY;

  const CData tree = info_.ToCData(AFairyAccessFilter{0xFFFFFFFFu, 0});
  // The entries go into out one by one under their own keys, not as one nested node.
  for (size_t i = 0; i < tree.GetCount(); ++i) {
    const auto& e = tree.GetElement(i);
    e.value.AddTo(out, nullptr, static_cast<Token>(e.key));
  }
}

CData CCalibrator3D::GetConfiguration() const {
  return configuration_.ToCData(AFairyAccessFilter{0xFFFFFFFFu, 0});
}

}  // namespace zqlib
