// Ground distances along one direction of a perspective image, from two image
// lines that are parallel on the ground and the real distance between them.
// The strip between them is halved projectively (its diagonals cross at the
// image of its centre) and repeated outward until it leaves the bounds.
// Coordinates are virtual units as floats; distances are in the unit given.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/calib/assign_table.h"

namespace zqlib {

class C1DCalibrator {
 public:
  class CMyAssignTable : public CMonotonAssignTable {};

  // Two main lines P0-P1 and P2-P3 with the distances at them.
  struct Strip {
    CPointF p0, p1, p2, p3;
    float distance0 = 0;
    float distance1 = 0;
  };

  // A side walks outward at most this many steps (crossing the whole image
  // takes about 1750 at the library's minimum step).
  static constexpr int kMaxExtendSteps = 4096;

  C1DCalibrator() = default;

  void Configure(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t x3,
                 int32_t y3, float distance, const CIntRect& bounds, float minStep);
  // The table of the strip alone, without extension.
  bool Build(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float distance0,
             float distance1, float minStep);
  bool Build(float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3, float distance0,
             float distance1, float ignored, float minStep);
  bool Build(const Strip& strip, float minStep);
  // Merge another calibrator's table and range beyond this one's far or near end.
  void Append(const C1DCalibrator& other);
  void Prepend(const C1DCalibrator& other);
  void Clear();

  bool IsConfigured() const { return configured_; }
  // Signed ground distance of an image point, clamped to the covered range; 0 when not configured.
  float GetDistance(const CPoint& p) const;
  // Also the point's projection onto the middle line (untouched when not configured).
  float GetDistance(CPoint& projection, const CPoint& p) const;
  // Unsigned position of the point along the middle line, and its projection there.
  float GetPosition(CPointF& projection, const CPointF& p) const;
  // The image line at a ground distance, and where it crosses the middle line.
  void GetLineAtDistance(CLine& line, CPointF& point, float distance) const;
  // The image line through p that is parallel to the main lines on the ground.
  void GetLineThrough(CLine& out, const CPointF& p) const;
  CPointF GetMainDirection() const { return CPointF{p1_.x - p0_.x, p1_.y - p0_.y}; }
  void GetRange(float& minDistance, CPointF& minPoint, float& maxDistance, CPointF& maxPoint) const;
  float DistanceAt(float position) const { return table_.ValueAt(position); }

  bool MainAtInfinity() const { return mainAtInfinity_; }
  const CPointF& MainVanishingPoint() const { return mainVanishingPoint_; }
  bool CrossAtInfinity() const { return crossAtInfinity_; }
  const CPointF& CrossVanishingPoint() const { return crossVanishingPoint_; }
  size_t TableSize() const { return table_.Size(); }
  const CMyAssignTable& Table() const { return table_; }
  float Distance0() const { return distance0_; }
  float Distance1() const { return distance1_; }
  float Span() const { return span_; }
  const CLine& MiddleLine() const { return middleLine_; }
  const CPointF& Origin() const { return origin_; }

 private:
  struct Sample {
    float position;
    float distance;
  };
  // Samples in position order; one that ties goes before those already there.
  struct ByPosition {
    bool operator()(const Sample& a, const Sample& b) const { return a.position < b.position; }
  };

  void InsertSample(float position, float distance);
  void Subdivide(const Strip& strip, int depth);
  void CopySamplesToTable();
  void PrependEntries(const std::vector<float>& keys, const std::vector<float>& values);
  // One outward step of the working strip; true when that side is done.
  // `work` grows by the work of the step's builds.
  bool ExtendStep(Strip& strip, bool nearSide, const CIntRect& bounds, uint64_t& work) const;
  CLine ParallelToMain(const CPointF& p) const;
  void LineAtDistance(CLine& line, CPointF& point, float distance) const;

  CMyAssignTable table_;
  std::multiset<Sample, ByPosition> samples_;
  CPointF p0_, p1_, p2_, p3_;
  float distance0_ = 0;
  float distance1_ = 0;
  bool mainAtInfinity_ = false;
  bool crossAtInfinity_ = false;
  CLine middleLine_{0, 0, 0};
  CLine crossLine02_{0, 0, 0}, crossLine13_{0, 0, 0};
  CLine mainLine1_{0, 0, 0}, mainLine2_{0, 0, 0};
  float span_ = 0;
  CPointF crossVanishingPoint_;
  CPointF mainVanishingPoint_;
  CPointF crossDirection_;
  bool configured_ = false;
  bool p2Negative_ = false;
  CPointF origin_;
  CPointF farEnd_;  // where the middle line meets the second main line
  float minStep_ = 1.0f;
};

}  // namespace zqlib
