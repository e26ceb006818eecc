/*
 * Turns a list of points into a band of triangles and can count that band into a memory map.
 * Points are first smoothed or copied, then reduced to segments with a usable length. Each segment
 * becomes two triangles whose far corners are the start corners of the next, so the band has no
 * gaps at the joins. The triangles are wound negatively, and the scan conversion skips any other
 * winding, so the corner order in the first half must match the area test in the second.
 */
#include "duzudora/video/zq_thick_path.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_vector2.h"

namespace duzudora {

namespace {

// The normal already has the length of the half width, so adding it to or subtracting it from an
// end gives a band corner directly. The index counts path segments before short ones are dropped,
// which keeps colours aligned with the path.
struct TSegment {
  D3DXVECTOR2 from, to, dir, normal;
  int32_t index;  // of the path segment, for its colour
};

uint32_t ColorOf(std::span<const uint32_t> AColors, int32_t AIndex) {
  if (AColors.empty()) return 0;
  return AIndex >= 0 && size_t(AIndex) < AColors.size() ? AColors[size_t(AIndex)] : AColors[0];
}

}  // namespace

// Smoothing needs a neighbour on both sides of a span, so it starts with 4 points; 2 or 3 points
// are returned unchanged.
std::vector<D3DXVECTOR2> ThickPathPoints(bool ASmooth, std::span<const D3DXVECTOR2> APoints) {
  const size_t count = APoints.size();
  if (count < 2) return {};
  if (count <= 3 || !ASmooth) return {APoints.begin(), APoints.end()};
  std::vector<D3DXVECTOR2> path{APoints[0]};
  for (size_t k = 1; k + 2 < count; ++k) {
    const double distance = PointDistance(APoints[k], APoints[k + 1]);
    // The number of steps follows the span length: a distance of 34 gives 3 steps and so 4
    // samples, while very short and very long spans stay at 2 and 7. Neighbouring spans both emit
    // their common point; TessellateThickPath drops the resulting zero-length segment.
    const int n = std::clamp(int(std::nearbyint(distance / 10)), 2, 7);
    for (int i = 0; i <= n; ++i) {
      D3DXVECTOR2 p;
      D3DXVec2CatmullRom(&p, &APoints[k - 1], &APoints[k], &APoints[k + 1], &APoints[k + 2],
                         float(i) / float(n));
      path.push_back(p);
    }
  }
  path.back() = APoints[count - 1];  // the last pending point ends the path
  return path;
}

TZQThickPathGeometry TessellateThickPath(float AHalfWidth, bool ASmooth, std::span<const D3DXVECTOR2> APoints,
                                         std::span<const uint32_t> AColors, uint32_t ABorderColor) {
  TZQThickPathGeometry out;
  const std::vector<D3DXVECTOR2> path = ThickPathPoints(ASmooth, APoints);
  std::vector<TSegment> segments;
  for (size_t k = 0; k + 1 < path.size(); ++k) {
    const D3DXVECTOR2 dir = Sub(path[k + 1], path[k]);
    const double length = std::hypot(double(dir.x), double(dir.y));
    // Skipping repeated points avoids a division by a length near zero. If nothing remains, the
    // geometry comes back empty.
    if (length < 0.001) continue;
    // For a half width of 2 and a direction of (10, 0) the normal becomes (0, 2), so the plus side
    // lies at y + 2 and the minus side at y - 2.
    const double scale = AHalfWidth / length;
    segments.push_back(
        {path[k], path[k + 1], dir, {float(-dir.y * scale), float(dir.x * scale)}, int32_t(k)});
  }
  if (segments.empty()) return out;

  const bool borders = ABorderColor != 0;
  const auto line = [&](const D3DXVECTOR2& a, const D3DXVECTOR2& b) {
    if (!borders) return;
    out.BorderLines.push_back({a, ABorderColor});
    out.BorderLines.push_back({b, ABorderColor});
  };
  // The band between start and join points; the order gives a negative
  // winding for every direction of travel.
  const auto band = [&](D3DXVECTOR2 sPlus, D3DXVECTOR2 sMinus, const D3DXVECTOR2& jPlus,
                        const D3DXVECTOR2& jMinus, bool swapped, uint32_t color) {
    // After a sharp turn the shared corners lie on the opposite sides of the new segment.
    // Exchanging them restores the winding and keeps the two triangles from crossing.
    if (swapped) std::swap(sPlus, sMinus);
    out.Triangles.insert(out.Triangles.end(), {{sPlus, color}, {sMinus, color}, {jPlus, color}});
    out.Triangles.insert(out.Triangles.end(), {{sMinus, color}, {jMinus, color}, {jPlus, color}});
    line(sPlus, jPlus);
    line(sMinus, jMinus);
  };

  const TSegment& first = segments.front();
  D3DXVECTOR2 startPlus = Add(first.from, first.normal);
  D3DXVECTOR2 startMinus = Sub(first.from, first.normal);
  line(startPlus, startMinus);
  bool previousSharp = false;
  for (size_t s = 1; s < segments.size(); ++s) {
    const TSegment& prev = segments[s - 1];
    const TSegment& cur = segments[s];
    const float angle = AngleBetweenVectors(prev.dir, cur.dir, true);
    // Beyond a right angle the plus side of the old segment runs on into the minus side of the new
    // one: going right and then straight back, the normal flips from (0, 2) to (0, -2). The
    // intersections below therefore pair opposite sides.
    const bool sharp = angle > std::numbers::pi / 2 && angle < 3 * std::numbers::pi / 2;
    const D3DXVECTOR2 prevPlusA = Add(prev.from, prev.normal), prevPlusB = Add(prev.to, prev.normal);
    const D3DXVECTOR2 prevMinusA = Sub(prev.from, prev.normal), prevMinusB = Sub(prev.to, prev.normal);
    const D3DXVECTOR2 curPlusA = Add(cur.from, cur.normal), curPlusB = Add(cur.to, cur.normal);
    const D3DXVECTOR2 curMinusA = Sub(cur.from, cur.normal), curMinusB = Sub(cur.to, cur.normal);
    D3DXVECTOR2 joinPlus, joinMinus;
    const bool plusHit = sharp ? LineIntersection(prevPlusA, prevPlusB, curMinusA, curMinusB, joinPlus)
                               : LineIntersection(prevPlusA, prevPlusB, curPlusA, curPlusB, joinPlus);
    // Without an intersection the band ends squarely at the corner of the previous segment.
    if (!plusHit) joinPlus = prevPlusB;
    const bool minusHit = sharp ? LineIntersection(prevMinusA, prevMinusB, curPlusA, curPlusB, joinMinus)
                                : LineIntersection(prevMinusA, prevMinusB, curMinusA, curMinusB, joinMinus);
    if (!minusHit) joinMinus = prevMinusB;
    band(startPlus, startMinus, joinPlus, joinMinus, previousSharp, ColorOf(AColors, prev.index));
    startPlus = joinPlus;
    startMinus = joinMinus;
    // The swap belongs to the band that starts at this join, so it is remembered for the next pass
    // and not applied to the one just emitted.
    previousSharp = sharp;
  }
  const TSegment& last = segments.back();
  const D3DXVECTOR2 endPlus = Add(last.to, last.normal);
  const D3DXVECTOR2 endMinus = Sub(last.to, last.normal);
  band(startPlus, startMinus, endPlus, endMinus, previousSharp, ColorOf(AColors, int32_t(path.size()) - 2));
  line(endPlus, endMinus);
  return out;
}

namespace {

// Rounded to the even neighbour at halves; false for coordinates no map has.
bool RoundVertex(const D3DXVECTOR2& v, int64_t& x, int64_t& y) {
  // The limit also protects the edge arithmetic: differences reach at most 2e9, so their product
  // of 4e18 still fits in 64 bits.
  if (!std::isfinite(v.x) || !std::isfinite(v.y) || std::fabs(v.x) > 1e9f || std::fabs(v.y) > 1e9f)
    return false;
  x = int64_t(std::nearbyint(v.x));
  y = int64_t(std::nearbyint(v.y));
  return true;
}

}  // namespace

void FillTrianglesIntoMemImage(std::span<const TZQPathVertex> ATriangles, TZQMemImage& AMemImage) {
  if (AMemImage.FBits.empty() || AMemImage.FWidth <= 0 || AMemImage.FHeight <= 0) return;
  if (AMemImage.FPixelSizeInByte != 1 && AMemImage.FPixelSizeInByte != 4) return;
  uint8_t* layer = AMemImage.FBits[0].data();
  const int64_t cell = AMemImage.FPixelSizeInByte;
  const int64_t width = AMemImage.FWidth;
  const int64_t height = AMemImage.FHeight;
  const int64_t scanLine = AMemImage.FScanLine;
  // The buffer must hold the full height in scan lines, and a scan line the full width, because
  // the loops below clip only against width and height.
  if (int64_t(AMemImage.FBits[0].size()) < scanLine * height || scanLine < width * cell) return;
  const bool binary = AMemImage.FIsBinary;

  for (size_t t = 0; t + 3 <= ATriangles.size(); t += 3) {
    const D3DXVECTOR2& a = ATriangles[t].Pos;
    const D3DXVECTOR2& b = ATriangles[t + 1].Pos;
    const D3DXVECTOR2& c = ATriangles[t + 2].Pos;
    const double area = (double(c.x) - b.x) * (double(c.y) - a.y) - (double(c.y) - b.y) * (double(c.x) - a.x);
    // Written as a negation so that a NaN area is skipped too. The test uses the unrounded
    // positions.
    if (!(area < 0)) continue;
    int64_t x[3], y[3];
    if (!RoundVertex(a, x[0], y[0]) || !RoundVertex(b, x[1], y[1]) || !RoundVertex(c, x[2], y[2])) continue;
    const int64_t top = std::max<int64_t>(std::min({y[0], y[1], y[2]}), 0);
    const int64_t bottom = std::min<int64_t>(std::max({y[0], y[1], y[2]}), height - 1);
    for (int64_t row = top; row <= bottom; ++row) {
      int64_t lo = INT64_MAX, hi = INT64_MIN;
      for (int e = 0; e < 3; ++e) {
        const int64_t x0 = x[e], y0 = y[e], x1 = x[(e + 1) % 3], y1 = y[(e + 1) % 3];
        // Horizontal edges would divide by zero, and their ends are found through the other two
        // edges. A triangle that rounds to a single row therefore covers nothing.
        if (y0 == y1 || row < std::min(y0, y1) || row > std::max(y0, y1)) continue;
        // The edge from (0, 0) to (10, 4) crosses row 1 at 0 + 1 * 10 / 4 = 2. Both ends of a row
        // are filled, so a cell on an edge shared by two triangles is counted for each.
        const int64_t cross = x0 + (row - y0) * (x1 - x0) / (y1 - y0);
        lo = std::min(lo, cross);
        hi = std::max(hi, cross);
      }
      if (lo > hi) continue;
      // For a span wholly beside the map the clipping leaves lo above hi, and the column loop does
      // not run.
      lo = std::max<int64_t>(lo, 0);
      hi = std::min<int64_t>(hi, width - 1);
      uint8_t* p = layer + row * scanLine + lo * cell;
      for (int64_t col = lo; col <= hi; ++col, p += cell) {
        if (cell == 1) {
          *p = binary ? 1 : uint8_t(*p + 1);
        } else {
          uint32_t v;
          std::memcpy(&v, p, 4);
          v = binary ? 1 : v + 1;
          std::memcpy(p, &v, 4);
        }
      }
    }
  }
}

void DrawThickPath(float AHalfWidth, bool ASmooth, std::span<const D3DXVECTOR2> APoints,
                   std::span<const uint32_t> AColors, TZQMemImage& AMemImage) {
  // A border colour of 0 suppresses the border lines, which the map does not use.
  const TZQThickPathGeometry geometry = TessellateThickPath(AHalfWidth, ASmooth, APoints, AColors, 0);
  FillTrianglesIntoMemImage(geometry.Triangles, AMemImage);
}

}  // namespace duzudora
