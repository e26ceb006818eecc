// Piecewise-linear tables of (key, value) samples, read both ways.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace zqlib {

class C1DCalibrator;

// Any sample order; linear scan. Outside the key range only exact key
// matches answer (else 0).
class CAssignTable {
 public:
  CAssignTable() = default;
  virtual ~CAssignTable() = default;
  CAssignTable(const CAssignTable&) = default;
  CAssignTable& operator=(const CAssignTable&) = default;

  virtual float ValueAt(float key) const;
  virtual float KeyAt(float value) const;

  // Empties the samples; the extreme keys stay until the next rebuild.
  void Clear();
  void Add(float key, float value);
  size_t Size() const { return keys_.size(); }
  // The caller keeps i in range.
  std::pair<float, float> GetEntry(int i) const { return {keys_[size_t(i)], values_[size_t(i)]}; }
  // The line value at x over the first interval of xs enclosing x; false
  // (out untouched) when none does.
  bool Interpolate(float& out, float x, const std::vector<float>& xs, const std::vector<float>& ys) const;
  // y at x on the line through (x1, y1) and (x2, y2); 0 when x1 and x2 meet.
  float InterpolateBetween(float x1, float y1, float x2, float y2, float x) const;
  // The range and the samples, to standard output.
  void Print() const;

  const std::vector<float>& Keys() const { return keys_; }
  const std::vector<float>& Values() const { return values_; }
  float MinKey() const { return minKey_; }
  float MaxKey() const { return maxKey_; }

 protected:
  friend class C1DCalibrator;

  std::vector<float> keys_;
  std::vector<float> values_;
  float minKey_ = 1e8f;
  float maxKey_ = -1e7f;
  float eps_ = 1e-6f;
};

// Keys and values both monotone (either direction): bisection, and clamping
// to the first or last sample outside the range.
class CMonotonAssignTable : public CAssignTable {
 public:
  float ValueAt(float key) const override;
  float KeyAt(float value) const override;
};

}  // namespace zqlib
