// Scattered-point estimator: a Delaunay triangulation of reference points and
// four seed corners, built one point at a time (Bowyer-Watson) inside a seed
// rectangle. An estimate interpolates the value vectors of the three vertices
// of the triangle that holds the position; the corners get values by linear
// extrapolation; a position outside every triangle takes the nearest point's
// values. No lock: one caller at a time drives an estimator.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "main/lib/base/geometry/geometry.h"

namespace zqlib {

class CTriangulation;

// Integer barycentric weights of a point; wA + wB + wC == det.
struct CBarycentricWeights {
  __int128 wA = 0, wB = 0, wC = 0, det = 0;
};

class CEdge {
 public:
  CEdge(const CTriangulation* owner, int32_t first, int32_t second)
      : first_(first), second_(second), owner_(owner) {}

  int32_t First() const { return first_; }
  int32_t Second() const { return second_; }
  const CPoint& FirstPoint() const;
  const CPoint& SecondPoint() const;
  // Same end point coordinates, in either order.
  bool operator==(const CEdge& other) const;

 private:
  int32_t first_;
  int32_t second_;
  const CTriangulation* owner_;
};

class CTriangle {
 public:
  explicit CTriangle(const CTriangulation* owner) : owner_(owner) {}

  // Sets A, then B, then C; refuses an index equal to one already set. The
  // third vertex computes the circumcircle.
  bool AddVertex(int32_t index);

  int32_t A() const { return a_; }
  int32_t B() const { return b_; }
  int32_t C() const { return c_; }
  const CPoint& PointA() const;
  const CPoint& PointB() const;
  const CPoint& PointC() const;
  CPointF Centre() const { return CPointF{cx_, cy_}; }
  float Radius() const { return radius_; }

  bool IsComplete() const { return hasA_ && hasB_ && hasC_; }
  // All three vertex value vectors have length n.
  bool HasValues(int32_t n) const;
  // Float distance from the centre strictly below the radius.
  bool CircleContains(const CPoint& p) const;
  // Inside or on the border, either orientation; false unless complete.
  bool Contains(const CPoint& p) const;
  CBarycentricWeights Weights(const CPoint& p) const;
  // Component i of the plane through the vertex values, at p (0 for a
  // degenerate triangle).
  float Interpolate(const CPoint& p, int32_t i) const;
  __int128 MinSquaredDistance(const CPoint& p) const;

 private:
  void ComputeCircumcircle();

  int32_t a_ = -1;
  int32_t b_ = -1;
  const CTriangulation* owner_;
  int32_t c_ = -1;
  float cx_ = 0, cy_ = 0, radius_ = 0;
  bool hasA_ = false, hasB_ = false, hasC_ = false;
};

class CTriangulation {
 public:
  // All integer work is exact in 128 bits for coordinates within this bound;
  // rectangle sides and query points beyond it are clamped to it.
  static constexpr int64_t kCoordinateLimit = int64_t{1} << 61;

  using Triple = std::array<CPoint, 3>;

  // Empty and inactive.
  CTriangulation();
  CTriangulation(const CIntRect& rectangle, int32_t valuesPerPoint);
  CTriangulation(const CTriangulation&) = delete;
  CTriangulation& operator=(const CTriangulation&) = delete;

  // Activates the estimator with the four seed corners (left - 1, top - 1),
  // (right, top - 1), (right, bottom), (left - 1, bottom) and two seed
  // triangles. An active estimator refuses a further Init.
  void Init(const CIntRect& rectangle, int32_t valuesPerPoint);
  // Takes a point inside left <= x < right, top <= y < bottom that is not
  // present yet, with its values whatever their length.
  void AddPoint(const CPoint& point, const std::vector<float>& values);
  // Fills, permanently, every value vector that is not full; false when the
  // estimator is inactive, holds two triangles or has no triangle to
  // extrapolate from.
  bool Finalize();
  // Writes the estimate at p into out, or leaves out unchanged when there is
  // none.
  void Estimate(const CPoint& p, std::vector<float>& out);
  // The vertices (A, B, C) of every complete triangle, in key order.
  void GetTriangles(std::vector<Triple>& out) const;
  // Key of the first complete triangle in key order that contains p.
  bool FindContainingTriangle(const CPoint& p, uint64_t& key) const;

  bool IsActive() const { return active_; }
  int32_t ValuesPerPoint() const { return valuesPerPoint_; }
  size_t PointCount() const { return points_.size(); }
  size_t TriangleCount() const { return liveTriangles_; }
  const CPoint& Point(int32_t index) const { return points_[static_cast<size_t>(index)]; }
  const std::vector<float>& Values(int32_t index) const { return values_[static_cast<size_t>(index)]; }

 private:
  // A triangle under its key; removed ones stay until the next compaction.
  struct Slot {
    uint64_t key;
    bool alive;
    CTriangle triangle;
  };
  // Triangles whose bounding boxes meet each cell of a grid over the seed
  // rectangle, in key order; rebuilt on demand after a change.
  struct Grid {
    bool built = false;
    bool usable = false;
    int32_t nx = 0, ny = 0;
    double x0 = 0, y0 = 0, sx = 0, sy = 0;
    std::vector<uint32_t> start;
    std::vector<uint32_t> slots;
  };

  bool IsFull(const std::vector<float>& v) const;
  // Index of the slot holding the first complete triangle in key order that
  // contains p, or -1.
  int64_t FindContainingSlot(const CPoint& p) const;
  int64_t FindContainingSlotLinear(const CPoint& p) const;
  void BuildGrid() const;
  int32_t CellX(int64_t x) const;
  int32_t CellY(int64_t y) const;
  const CTriangle* FindNearestCompleteTriangle(const CPoint& p) const;
  bool FillMissingValues();
  void EstimateFromNearestPoint(const CPoint& p, std::vector<float>& out) const;
  void Changed();
  void CompactIfSparse();
  void StoreTriangle(const CTriangle& triangle);

  bool active_ = false;
  std::vector<CPoint> points_;
  std::vector<std::vector<float>> values_;
  int32_t valuesPerPoint_ = 0;
  uint64_t lastKey_ = 0;
  CIntRect rectangle_;
  std::vector<Slot> slots_;  // ascending keys
  size_t liveTriangles_ = 0;
  std::vector<size_t> pending_;  // slots to remove, scratch of AddPoint
  std::vector<CEdge> boundary_;  // edges of the hole, scratch of AddPoint
  // All stored coordinates within +-(2^30 - 1): containment in 64 bits.
  bool smallCoordinates_ = false;
  mutable Grid grid_;
  mutable uint32_t queriesSinceChange_ = 0;
};

}  // namespace zqlib
