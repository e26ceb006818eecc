// Integer polygon in pixel coordinates with a lazily computed cache of
// bounding box, vertex mean and area. Every change marks the cache stale;
// callers refresh it with UpdateCache before reading the cached values.
#pragma once

#include <cstdint>
#include <vector>

#include "main/lib/base/geometry/geometry.h"

namespace zqlib {

class CData;

class CPolygon {
 public:
  CPolygon();
  explicit CPolygon(const CIntRect& r);
  CPolygon(const CPolygon&) = default;
  CPolygon& operator=(const CPolygon&) = default;

  // Identity, from a process-wide counter (first value 0).
  int64_t GetId() const { return id_; }
  void RenewId();
  void Clear();
  void ResetCacheValues();

  // Editing; each leaves the cache stale.
  void AddPoint(const CPoint& p);
  void AddPoint(int32_t x, int32_t y) { AddPoint(CPoint{x, y}); }
  void RemoveLastPoint();
  void InsertPointAfter(int32_t index, const CPoint& p);
  void SetPoints(const std::vector<CPoint>& points);
  // x, y pairs; an odd trailing value is ignored.
  void SetPoints(const std::vector<int16_t>& xy);
  void FromVirtual(const std::vector<int16_t>& xy, int32_t size);
  void SetRect(const CIntRect& r);
  void ScaleFromVirtual(int32_t size);
  void ScaleToVirtual(int32_t size);
  void Scale(int32_t factor);
  void Scale(float factor);
  void Translate(int32_t dx, int32_t dy);
  void MoveMeanTo(int32_t x, int32_t y);
  void BlendToward(const CPoint& p, int32_t weight);

  // Refreshes box, mean and area; false (box reset, rest kept) without points.
  bool UpdateCache();

  const std::vector<CPoint>& Points() const { return points_; }
  int32_t Count() const { return count_; }
  bool IsCacheValid() const { return cacheValid_; }
  int64_t Left() const { return left_; }
  int64_t Top() const { return top_; }
  int64_t Right() const { return right_; }
  int64_t Bottom() const { return bottom_; }
  int32_t Area() const { return area_; }
  int64_t MeanX() const { return meanX_; }
  int64_t MeanY() const { return meanY_; }

  void GetPoints(std::vector<int16_t>& xy) const;
  void ToVirtual(std::vector<int16_t>& xy, int32_t size) const;
  CData ToCData() const;
  // Even-odd crossing test: left and top borders inside, right and bottom outside.
  bool Contains(const CPoint& p) const;
  bool ContainsPolygon(const CPolygon& other) const;
  bool AnyVertexInside(const CPolygon& other) const;
  int32_t CountOutside(const CIntRect& r) const;
  void TranslatedCopy(CPolygon& out, int32_t dx, int32_t dy) const;

  // Shape algorithms. Each leaves a changed polygon's cache stale unless it
  // says otherwise.

  // Smallest squared distance between a vertex of one polygon and an edge of
  // the other, both ways; -1 when either has at most 2 points.
  int64_t Distance2(const CPolygon& other) const;
  // The same over the vertices that face the other polygon (cached means).
  int64_t FacingDistance2(const CPolygon& other) const;
  // This becomes one outline around both, joined at their closest vertex-edge pair.
  void Join(const CPolygon& other);
  // Moves the points toward other's by weight / 1024.
  void MorphToward(const CPolygon& other, int32_t weight);
  // n times: the midpoint of the then longest edge is inserted.
  void Subdivide(int32_t n);
  // Removes collinear points (coarse: also points within 1/100 of their
  // neighbours' distance from their line) while more than 4 remain.
  void Simplify(bool coarse);
  // Drops points nearer than sqrt(minDistance2) to the last kept one, never
  // going below minCount; the result is a new polygon (new id, cache valid).
  void RemoveClosePoints(int32_t minCount, int64_t minDistance2);
  // Melkman's hull of the outline; deque is a work list, grown to 4n entries.
  void ConvexHull(CPolygon& out, std::vector<int>& deque) const;
  // The parts on either side of the line; first is a copy and second empty
  // when the line does not cut the outline.
  void SplitByLine(CPolygon& first, CPolygon& second, const CLine& line) const;
  // Vertices with the smallest and largest dot product with dir, first on
  // ties; nothing without points.
  void ExtremePoints(CPoint& min, CPoint& max, const CPoint& dir) const;
  void ExtremeIndices(int32_t& min, int32_t& max, const CPoint& dir) const;
  // The shadow of the polygon on the line of s.
  void ExtentOnSegment(CSegment& out, const CIntSegment& s) const;
  // The outline point nearest to (x, y) with its edge; the squared distance,
  // 2147483647 without points.
  int64_t NearestOutlinePoint(CPoint& out, int32_t& edge, int32_t x, int32_t y) const;
  // The vertex farthest from the cached mean, first on ties; (0, 0) when none is off it.
  CPoint FarthestFromMean() const;

 private:
  void PointsChanged();

  int64_t id_;
  int64_t left_ = -1, top_ = -1, right_ = -1, bottom_ = -1;
  int32_t area_ = -1;
  int64_t meanX_ = -1, meanY_ = -1;
  std::vector<CPoint> points_;
  int32_t count_ = 0;
  bool cacheValid_ = false;
};

// Closest vertex-edge pair between a and b: its squared distance, the vertex
// (of b when vertexOfOther is 1, else of a), the edge of the other polygon and
// the foot on it. -1 with vertexIndex and vertexOfOther 0 when either polygon
// has at most 2 points.
int64_t ClosestConnection(int& vertexOfOther, int& vertexIndex, int& edgeIndex, CPoint& foot,
                          const CPolygon& a, const CPolygon& b);
// The same over facing vertices and the edges that start at one.
int64_t FacingClosestConnection(int& vertexOfOther, int& vertexIndex, int& edgeIndex, CPoint& foot,
                                const CPolygon& a, const CPolygon& b);

}  // namespace zqlib
