// Reshaping: morphing toward another polygon, subdividing, simplifying, thinning out.
#include <utility>
#include <vector>

#include "main/lib/base/geometry/math_helper.h"
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/geometry/polygon_internal.h"

namespace zqlib {

namespace {

using polygon_internal::SquaredDistance;
using wide::i128;
using wide::SatAdd;
using wide::SatMul;

}  // namespace

// Weight runs in 1024ths: 0 keeps this polygon and 1024 gives the other's shape. With weight 256,
// x values 100 and 200 give (100 * 768 + 200 * 256) / 1024 = 125. Empty and one-point polygons
// have no edges to subdivide, so they are handled first by blending toward a single point.
void CPolygon::MorphToward(const CPolygon& other, int32_t weight) {
  if (points_.empty() && other.points_.empty()) return;
  if (points_.empty()) {
    const CPoint mean{other.meanX_, other.meanY_};
    SetPoints(other.points_);
    // The points already are the other's, so they are pulled back to its mean by the weight that
    // remains: the shape grows out of that mean.
    BlendToward(mean, 1024 - weight);
    return;
  }
  if (other.points_.empty()) {
    BlendToward(CPoint{meanX_, meanY_}, weight);
    return;
  }
  if (points_.size() == 1) {
    // Copied because SetPoints replaces the list it comes from.
    const CPoint p = points_[0];
    SetPoints(other.points_);
    BlendToward(p, 1024 - weight);
    return;
  }
  if (other.points_.size() == 1) {
    BlendToward(other.points_[0], weight);
    return;
  }
  // The partner points are copied: other may be this polygon.
  std::vector<CPoint> partner;
  // Points are paired by index, so the polygon with fewer points is subdivided until the counts
  // match. The other polygon is const and is therefore grown in a copy.
  if (points_.size() < other.points_.size()) {
    partner = other.points_;
    Subdivide(static_cast<int32_t>(other.points_.size() - points_.size()));
  } else if (other.points_.size() < points_.size()) {
    CPolygon grown(other);
    grown.Subdivide(static_cast<int32_t>(points_.size() - other.points_.size()));
    partner = std::move(grown.points_);
  } else {
    partner = other.points_;
  }
  const size_t n = points_.size();
  // Sums the squared distances for both directions of travel. Index 0 is paired with index 0
  // either way; for n = 4 the reversed order is 0, 3, 2, 1. The smaller sum wins, so outlines of
  // opposite orientation do not turn inside out while morphing.
  i128 same = 0, reversed = 0;
  for (size_t i = 0; i < n; ++i) {
    same = SatAdd(same, SquaredDistance(points_[i], partner[i]));
    reversed = SatAdd(reversed, SquaredDistance(points_[i], partner[(n - i) % n]));
  }
  const bool reverse = reversed < same;
  const i128 keep = 1024 - static_cast<i128>(weight);
  for (size_t i = 0; i < n; ++i) {
    const CPoint& q = partner[reverse ? (n - i) % n : i];
    CPoint& p = points_[i];
    p.x = SaturateTo64(SatAdd(SatMul(p.x, keep), SatMul(weight, q.x)) / 1024);
    p.y = SaturateTo64(SatAdd(SatMul(p.y, keep), SatMul(weight, q.y)) / 1024);
  }
  cacheValid_ = false;
}

// Each step halves the edge that is longest at that moment, so a very long edge can be split
// several times. Fewer than two points are left alone.
void CPolygon::Subdivide(int32_t n) {
  if (points_.size() < 2) return;
  for (int32_t step = 0; step < n; ++step) {
    const size_t count = points_.size();
    size_t longest = 0;
    // Starts below zero so that an edge is chosen even when all points coincide.
    i128 longestLength = -1;
    for (size_t i = 0; i < count; ++i) {
      const i128 len = SquaredDistance(points_[i], points_[(i + 1) % count]);
      if (len > longestLength) {
        longestLength = len;
        longest = i;
      }
    }
    const CPoint& a = points_[longest];
    const CPoint& b = points_[(longest + 1) % count];
    const CPoint mid{SaturateTo64((static_cast<i128>(a.x) + b.x) / 2),
                     SaturateTo64((static_cast<i128>(a.y) + b.y) / 2)};
    // The midpoint is computed before the insertion, which may move the storage that a and b refer
    // to. For the closing edge the position is the end of the list.
    points_.insert(points_.begin() + static_cast<std::ptrdiff_t>(longest) + 1, mid);
  }
  PointsChanged();
}

// Runs passes over the outline until one removes nothing or at most four points are left.
void CPolygon::Simplify(bool coarse) {
  for (size_t pass = 0; points_.size() > 4; ++pass) {
    const std::vector<CPoint> old = points_;
    const size_t n = old.size();
    const size_t s = pass % 2;  // passes start alternately at the first and the second point
    std::vector<CPoint> kept{old[s], old[s + 1]};
    kept.reserve(n);
    for (size_t j = 2; j < n; ++j) {
      // A pass that starts at the second point takes the first one last: six points are read as 1,
      // 2, 3, 4, 5, 0. The kept outline is thus rotated by one.
      const CPoint& t = (j + s == n) ? old[0] : old[j + s];
      const CPoint& a = kept[kept.size() - 2];
      const CPoint& b = kept.back();
      const int tolerance = (coarse && j % 2 == 0) ? 1 : 0;
      if (Deviates(a, b, t, tolerance)) {
        kept.push_back(t);
      } else {
        // The middle point b is dropped and t takes its place, so the next test uses the longer
        // stretch from a to t.
        kept.back() = t;
      }
    }
    const bool removed = kept.size() < n;
    points_ = std::move(kept);
    if (!removed) break;
  }
  PointsChanged();
}

// Distances are measured from the last point kept by the distance test, not from the direct
// predecessor, so a run of small steps is thinned rather than removed whole. The first point
// always stays. Once fewer than minCount points remain, the rest are kept untested.
void CPolygon::RemoveClosePoints(int32_t minCount, int64_t minDistance2) {
  std::vector<CPoint> kept;
  if (!points_.empty()) {
    const int64_t n = static_cast<int64_t>(points_.size());
    kept.push_back(points_[0]);
    CPoint reference = points_[0];
    int64_t dropped = 0;
    for (size_t i = 1; i < points_.size(); ++i) {
      if (n - dropped < minCount) {
        kept.push_back(points_[i]);
        continue;
      }
      if (SquaredDistance(points_[i], reference) < minDistance2) {
        ++dropped;
      } else {
        kept.push_back(points_[i]);
        reference = points_[i];
      }
    }
  }
  CPolygon fresh;
  fresh.SetPoints(kept);
  // The cache is filled before the move, so this polygon takes over the new points together with
  // their derived values.
  fresh.UpdateCache();
  *this = std::move(fresh);
}

}  // namespace zqlib
