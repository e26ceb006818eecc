// Integer polygon in pixel coordinates with a lazily computed cache of
// bounding box, vertex mean and area. Every change marks the cache stale;
// callers refresh it with UpdateCache before reading the cached values.
#pragma once

#include <cstdint>
#include <vector>

#include "main/lib/calib/geometry/geometry.h"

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

}  // namespace zqlib
