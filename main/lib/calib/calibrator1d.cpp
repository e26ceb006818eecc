#include "main/lib/calib/calibrator1d.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "main/lib/base/geometry/math_helper.h"
#include "main/lib/base/logger.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/calib/calibrator1d";
constexpr int kLineNoProjection = 347;
constexpr int kLineZeroDistance = 600;
constexpr int kLineBuildFailed = 607;

// Halving deeper than this cannot separate float positions any more; it only
// guards against degenerate strips that never shrink.
constexpr int kMaxSubdivideDepth = 64;
// Minimum steps the extension can work with (the library passes 88.7).
constexpr float kMinUsableStep = 1.0f;
constexpr float kMaxUsableStep = 1e8f;
// Far more than any strip inside the image needs at the library's step (about
// 260); it bounds the halving of strips far outside the image.
constexpr size_t kMaxSamples = 4096;

// The advance of one walk pass; a minimum step beyond ~10^4 squared units
// would need more iterations than this.
constexpr int kMaxAdvance = 1 << 20;

// What one configuration may spend on its extension, in samples built and
// table entries moved. The step caps bound each side, not steps times the
// samples of each step: a strip far outside the image is halved into
// thousands of samples at every step. The strips of real images stay far
// below (the largest the tests hold takes under 80,000).
constexpr uint64_t kMaxExtendWork = uint64_t{1} << 18;

CLine Through(const CPointF& a, const CPointF& b) { return CLine::ThroughPoints(a, b, 1e-6f); }

float Length(const CPointF& a, const CPointF& b) { return std::hypot(a.x - b.x, a.y - b.y); }

float Distance2(const CPointF& a, const CPointF& b) {
  return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
}

bool Meet(CPointF& out, const CLine& l1, const CLine& l2) { return IntersectLines(out, l1, l2, 1e-6f); }

}  // namespace

// ---- building ---------------------------------------------------------------

bool C1DCalibrator::Build(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                          float distance0, float distance1, float minStep) {
  return Build(Strip{{x0, y0}, {x1, y1}, {x2, y2}, {x3, y3}, distance0, distance1}, minStep);
}

bool C1DCalibrator::Build(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3,
                          float distance0, float distance1, float /*ignored*/, float minStep) {
  return Build(x0, y0, x1, y1, x2, y2, x3, y3, distance0, distance1, minStep);
}

bool C1DCalibrator::Build(const Strip& s, float minStep) {
  minStep_ = minStep;
  samples_.clear();
  table_.Clear();
  p0_ = s.p0;
  p1_ = s.p1;
  p2_ = s.p2;
  p3_ = s.p3;
  distance0_ = s.distance0;
  distance1_ = s.distance1;

  mainLine1_ = Through(p0_, p1_);
  mainLine2_ = Through(p2_, p3_);
  p2Negative_ = IsNegativeSide(p0_, p1_, p2_);
  crossLine02_ = Through(p0_, p2_);
  crossLine13_ = Through(p1_, p3_);
  mainAtInfinity_ = !Meet(mainVanishingPoint_, mainLine1_, mainLine2_);
  crossAtInfinity_ = !Meet(crossVanishingPoint_, crossLine02_, crossLine13_);

  CPointF centre;
  if (!Meet(centre, Through(p0_, p3_), Through(p1_, p2_))) return false;
  if (!crossAtInfinity_) {
    middleLine_ = Through(centre, crossVanishingPoint_);
    crossDirection_ = CPointF{crossVanishingPoint_.x - centre.x, crossVanishingPoint_.y - centre.y};
  } else {
    crossDirection_ = CPointF{p0_.x - p2_.x, p0_.y - p2_.y};
    middleLine_ = Through(centre, CPointF{centre.x + crossDirection_.x, centre.y + crossDirection_.y});
  }
  Meet(farEnd_, mainLine2_, middleLine_);
  Meet(origin_, middleLine_, mainLine1_);
  span_ = Length(farEnd_, origin_);
  if (span_ < minStep_) return false;
  if (std::isnan(span_)) {
    // No pair of samples encloses a split when one end is not a number: the
    // table is the two ends as they came, and both keys stay at 0.
    table_.keys_ = {0.0f, span_};
    table_.values_ = {distance0_, distance1_};
    table_.minKey_ = table_.maxKey_ = 0.0f;
    return true;
  }
  InsertSample(0, distance0_);
  InsertSample(span_, distance1_);
  Subdivide(s, 0);
  CopySamplesToTable();
  return true;
}

void C1DCalibrator::InsertSample(float position, float distance) {
  // Before the first sample whose position is greater or equal.
  samples_.emplace_hint(samples_.lower_bound(Sample{position, 0}), Sample{position, distance});
}

void C1DCalibrator::Subdivide(const Strip& s, int depth) {
  if (depth >= kMaxSubdivideDepth) return;
  CLine horizon;
  HorizonLine(horizon, s.p0.x, s.p0.y, s.p1.x, s.p1.y, s.p2.x, s.p2.y, s.p3.x, s.p3.y);
  CPointF m02, m13, onMiddle;
  Meet(m02, horizon, Through(s.p0, s.p2));
  Meet(m13, horizon, Through(s.p1, s.p3));
  Meet(onMiddle, middleLine_, horizon);
  const float position = Length(onMiddle, origin_);
  const float distance = (s.distance0 + s.distance1) * 0.5f;

  // The first neighbouring pair that encloses the position, ends inclusive.
  // The samples are in order, so that pair ends at the first sample at or
  // beyond the position (or at the second sample), provided the sample
  // before it is not beyond the position.
  float gap = 0;
  if (!std::isnan(position) && samples_.size() >= 2) {
    const Sample key{position, 0};
    auto end = samples_.lower_bound(key);
    const auto after = samples_.upper_bound(key);
    if (end == samples_.begin()) end = after == samples_.begin() ? samples_.end() : std::next(end);
    if (end != samples_.end()) gap = end->position - std::prev(end)->position;
  }
  if (!(gap >= minStep_) || samples_.size() >= kMaxSamples) return;
  InsertSample(position, distance);
  Subdivide(Strip{s.p0, s.p1, m02, m13, s.distance0, distance}, depth + 1);
  Subdivide(Strip{m02, m13, s.p2, s.p3, distance, s.distance1}, depth + 1);
}

void C1DCalibrator::CopySamplesToTable() {
  if (samples_.empty()) return;
  table_.keys_.clear();
  table_.values_.clear();
  table_.minKey_ = table_.maxKey_ = samples_.begin()->position;
  for (const Sample& e : samples_) {
    table_.keys_.push_back(e.position);
    table_.values_.push_back(e.distance);
    table_.minKey_ = std::min(table_.minKey_, e.position);
    table_.maxKey_ = std::max(table_.maxKey_, e.position);
  }
}

void C1DCalibrator::Clear() {
  configured_ = false;
  table_.Clear();
  samples_.clear();
}

// ---- merging ------------------------------------------------------------------

void C1DCalibrator::Append(const C1DCalibrator& other) {
  if (std::fabs(std::min(other.distance0_, other.distance1_) - distance1_) > 1e-6f) return;
  const float base = table_.keys_.empty() ? 0.0f : table_.keys_.back();
  for (size_t i = 0; i < other.table_.Size(); ++i) {
    const float key = other.table_.keys_[i] + base;
    if (table_.keys_.empty() || std::fabs(table_.keys_.back() - key) > 1e-6f)
      table_.Add(key, other.table_.values_[i]);
  }
  distance1_ = std::max(other.distance0_, other.distance1_);
}

void C1DCalibrator::Prepend(const C1DCalibrator& other) {
  if (std::fabs(std::max(other.distance0_, other.distance1_) - distance0_) > 1e-6f) return;
  const bool empty = table_.keys_.empty();
  const float first = empty ? 0.0f : table_.keys_.front();
  std::vector<float> keys, values;
  for (size_t i = other.table_.Size(); i-- > 0;) {
    const float key = other.table_.keys_[i] - other.table_.maxKey_ + first;
    if (empty || std::fabs(first - key) > 1e-6f) {
      keys.push_back(key);
      values.push_back(other.table_.values_[i]);
    }
  }
  // Collected from the last entry backwards: each one went in front.
  std::reverse(keys.begin(), keys.end());
  std::reverse(values.begin(), values.end());
  PrependEntries(keys, values);
  distance0_ = std::min(other.distance0_, other.distance1_);
}

void C1DCalibrator::PrependEntries(const std::vector<float>& keys, const std::vector<float>& values) {
  for (const float k : keys) {
    table_.minKey_ = std::min(table_.minKey_, k);
    table_.maxKey_ = std::max(table_.maxKey_, k);
  }
  table_.keys_.insert(table_.keys_.begin(), keys.begin(), keys.end());
  table_.values_.insert(table_.values_.begin(), values.begin(), values.end());
}

// ---- configuration --------------------------------------------------------------

void C1DCalibrator::Configure(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                              int32_t x3, int32_t y3, float distance, const CIntRect& bounds, float minStep) {
  minStep_ = minStep;
  if (std::fabs(distance) < 1e-6f) {
    GetLogger()->Log(kLogError, kSource, kLineZeroDistance, "C1DCalibrator: meter = 0. Cannot configure.");
    configured_ = false;
    return;
  }
  const Strip strip{{float(x0), float(y0)},
                    {float(x1), float(y1)},
                    {float(x2), float(y2)},
                    {float(x3), float(y3)},
                    0.0f,
                    distance};
  // A distance that is not a number would fill the table with NaN; a step
  // below one virtual unit would halve and walk without end.
  if (!std::isfinite(distance) || !(minStep >= kMinUsableStep && minStep <= kMaxUsableStep) ||
      !Build(strip, minStep)) {
    GetLogger()->Log(kLogError, kSource, kLineBuildFailed,
                     "C1DCalibrator: Cannot configure, maybe wrong parameters.");
    configured_ = false;
    return;
  }

  Strip s = strip;
  bool nearDone = false, farDone = false;
  int nearSteps = 0, farSteps = 0;
  uint64_t work = 0;
  while (!nearDone || !farDone) {
    if (!nearDone) {
      const CPointF oldP0 = s.p0, oldP1 = s.p1;
      const float oldDistance0 = s.distance0;
      nearDone = ExtendStep(s, true, bounds, work) || ++nearSteps >= kMaxExtendSteps;
      C1DCalibrator part;
      part.Build(Strip{s.p0, s.p1, oldP0, oldP1, s.distance0, oldDistance0}, minStep);
      work += part.TableSize() + table_.Size();  // the table moves up behind the new entries
      Prepend(part);
    }
    if (!farDone) {
      const CPointF oldP2 = s.p2, oldP3 = s.p3;
      const float oldDistance1 = s.distance1;
      farDone = ExtendStep(s, false, bounds, work) || ++farSteps >= kMaxExtendSteps;
      C1DCalibrator part;
      part.Build(Strip{oldP2, oldP3, s.p2, s.p3, oldDistance1, s.distance1}, minStep);
      work += part.TableSize();
      Append(part);
    }
    // Past the budget both sides end where they are.
    if (work > kMaxExtendWork) nearDone = farDone = true;
  }
  configured_ = true;
}

bool C1DCalibrator::ExtendStep(Strip& s, bool nearSide, const CIntRect& bounds, uint64_t& work) const {
  C1DCalibrator t;
  t.Build(s, minStep_);
  work += t.TableSize();

  const CPointF a = nearSide ? t.origin_ : t.farEnd_;
  const CPointF b = nearSide ? t.farEnd_ : t.origin_;
  CPointF dir{0, 0};
  const float ab = Length(a, b);
  if (ab >= 1e-6f) dir = CPointF{(a.x - b.x) / ab * 0.1f, (a.y - b.y) / ab * 0.1f};
  const CPointF reference = nearSide ? t.p0_ : t.p2_;
  const float startValue = t.table_.ValueAt(Length(a, t.origin_));
  float kept = nearSide ? t.distance0_ : t.distance1_;
  const float reach = 0.9f * Length(t.p0_, t.p2_);

  CPointF p = a, q1, q2;
  bool examined = false;
  float previousPos = 0;
  int previousTrend = 0;
  for (int pass = 0; pass < 1000; ++pass) {
    // a. Advance until the squared move reaches minStep.
    const CPointF from = p;
    bool moved = false;
    for (int k = 0; k < kMaxAdvance; ++k) {
      const CPointF next{p.x + dir.x, p.y + dir.y};
      if (next == p) break;  // a zero direction, or one below the float spacing at p
      p = next;
      if (Distance2(p, from) >= minStep_) {
        moved = true;
        break;
      }
    }
    if (!moved) break;
    // b. The candidate line and where it meets the cross edges.
    const CLine candidate = t.ParallelToMain(p);
    CPointF c1, c2;
    if (!Meet(c1, candidate, t.crossLine02_) || !Meet(c2, candidate, t.crossLine13_)) break;
    q1 = c1;
    q2 = c2;
    examined = true;
    // c. to f.
    if (Distance2(q1, q2) < 25.0f) break;
    CPointF x;
    if (!Meet(x, Through(a, q2), t.crossLine02_)) break;
    if (Distance2(x, reference) >= reach * reach) break;
    CPointF projection;
    const float pos = t.GetPosition(projection, x);
    const int trend = pos - previousPos >= 0 ? 1 : -1;
    previousPos = pos;
    if (pass >= 3 && trend != previousTrend) break;
    previousTrend = trend;
    float next;
    if (nearSide) {
      if (pos >= t.span_) break;
      next = -std::fabs(2 * startValue - t.table_.ValueAt(pos));
    } else {
      if (pos < 1.0f) break;
      next = t.distance1_ + std::fabs(t.distance1_ - t.table_.ValueAt(pos));
    }
    kept = next;
  }

  // A walk that examined no candidate has nowhere to move the line: that side ends.
  if (!examined) return true;
  bool lineMoved;
  if (nearSide) {
    lineMoved = !(q1 == s.p0 && q2 == s.p1);
    s.p0 = q1;
    s.p1 = q2;
    s.distance0 = kept;
  } else {
    lineMoved = !(q1 == s.p2 && q2 == s.p3);
    s.p2 = q1;
    s.p3 = q2;
    s.distance1 = kept;
  }
  if (!lineMoved) return true;
  const float segment = nearSide ? Length(s.p0, s.p1) : Length(s.p2, s.p3);
  const int64_t px = SaturatingTrunc<int64_t>(static_cast<double>(p.x) + 0.5);
  const int64_t py = SaturatingTrunc<int64_t>(static_cast<double>(p.y) + 0.5);
  const bool inside = px >= bounds.left && px <= bounds.right && py >= bounds.top && py <= bounds.bottom;
  return !(segment >= 5.0f && inside);
}

// ---- queries ------------------------------------------------------------------------

CLine C1DCalibrator::ParallelToMain(const CPointF& p) const {
  if (mainAtInfinity_) {
    const float dx = static_cast<float>(SaturatingTrunc<int32_t>(p1_.x - p0_.x));
    const float dy = static_cast<float>(SaturatingTrunc<int32_t>(p1_.y - p0_.y));
    return Through(p, CPointF{p.x + dx, p.y + dy});
  }
  return Through(p, mainVanishingPoint_);
}

void C1DCalibrator::GetLineThrough(CLine& out, const CPointF& p) const { out = ParallelToMain(p); }

float C1DCalibrator::GetPosition(CPointF& projection, const CPointF& p) const {
  if (std::sqrt(middleLine_.SquaredDistance(p.x, p.y)) >= 1e-6f) {
    if (!Meet(projection, ParallelToMain(p), middleLine_)) {
      GetLogger()->Log(kLogError, kSource, kLineNoProjection,
                       "C1DCalibrator::Error. You shouldn't read this message");
      projection = p;
      return 0;
    }
  } else {
    projection = p;
  }
  return Length(projection, origin_);
}

float C1DCalibrator::GetDistance(CPoint& projection, const CPoint& p) const {
  if (!configured_) return 0;
  const CPointF pf{static_cast<float>(p.x), static_cast<float>(p.y)};
  CPointF proj;
  float pos = GetPosition(proj, pf);
  if (IsNotNegativeSide(p0_, p1_, pf) == p2Negative_) pos = -pos;
  const float value = table_.ValueAt(pos);
  projection = CPoint{SaturatingTrunc<int64_t>(static_cast<double>(proj.x) + 0.5),
                      SaturatingTrunc<int64_t>(static_cast<double>(proj.y) + 0.5)};
  return std::clamp(value, std::min(distance0_, distance1_), std::max(distance0_, distance1_));
}

float C1DCalibrator::GetDistance(const CPoint& p) const {
  CPoint ignored;
  return GetDistance(ignored, p);
}

void C1DCalibrator::LineAtDistance(CLine& line, CPointF& point, float distance) const {
  const float position = table_.KeyAt(distance);
  CPointF first, second;
  middleLine_.PointsAlong(origin_, position, first, second);
  if (IsNegativeSide(p0_, p1_, first) != IsNegativeSide(p0_, p1_, p2_)) std::swap(first, second);
  point = distance < 0 ? second : first;
  line = ParallelToMain(point);
}

void C1DCalibrator::GetLineAtDistance(CLine& line, CPointF& point, float distance) const {
  if (!configured_) return;
  LineAtDistance(line, point, distance);
}

void C1DCalibrator::GetRange(float& minDistance, CPointF& minPoint, float& maxDistance,
                             CPointF& maxPoint) const {
  const float a = table_.ValueAt(table_.MinKey());
  const float b = table_.ValueAt(table_.MaxKey());
  minDistance = std::min(a, b);
  maxDistance = std::max(a, b);
  if (!configured_) return;
  CLine line;
  LineAtDistance(line, minPoint, minDistance);
  LineAtDistance(line, maxPoint, maxDistance);
}

}  // namespace zqlib
