/*
 * Keeps sampled key and value pairs and looks them up in both directions with linear
 * interpolation. The samples sit in two parallel vectors in the order they were added, and each
 * interval is formed by two neighbours in that order. The plain table scans the intervals one by
 * one, while the monotone table locates the position through FindInTable. Pairs closer than eps_
 * are handled apart, before a line is drawn through them.
 */
#include "main/lib/calib/assign_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/geometry/math_helper.h"

namespace zqlib {

namespace {

// y at t on the line through two samples: the tables' one interpolation.
float LineValue(float x1, float y1, float x2, float y2, float t) {
  return CLine::ThroughPoints(x1, y1, x2, y2, 1e-6f).YAt(t);
}

}  // namespace

void CAssignTable::Clear() {
  keys_.clear();
  values_.clear();
}

void CAssignTable::Add(float key, float value) {
  // Both vectors grow together, since an index must name the same sample in each. Nothing is
  // sorted here.
  keys_.push_back(key);
  values_.push_back(value);
  if (key < minKey_) minKey_ = key;
  if (key > maxKey_) maxKey_ = key;
}

bool CAssignTable::Interpolate(float& out, float x, const std::vector<float>& xs,
                               const std::vector<float>& ys) const {
  const size_t n = std::min(xs.size(), ys.size());
  for (size_t i = 1; i < n; ++i) {
    // Testing both directions accepts rising and falling neighbours; the first interval that
    // contains x wins.
    if ((xs[i - 1] <= x && x <= xs[i]) || (xs[i - 1] >= x && x >= xs[i])) {
      out = 0;
      // A pair with nearly equal xs has no usable slope; it leaves 0 in out but still counts as
      // found.
      if (std::fabs(xs[i - 1] - xs[i]) >= eps_) out = LineValue(xs[i - 1], ys[i - 1], xs[i], ys[i], x);
      return true;
    }
  }
  return false;
}

float CAssignTable::InterpolateBetween(float x1, float y1, float x2, float y2, float x) const {
  if (std::fabs(x1 - x2) < eps_) return 0;
  return LineValue(x1, y1, x2, y2, x);
}

void CAssignTable::Print() const {
  std::printf("Print: %3.3f - %3.3f: size:%zu\n", static_cast<double>(minKey_), static_cast<double>(maxKey_),
              keys_.size());
  for (size_t i = 0; i < keys_.size(); ++i)
    std::printf("\t%3.3f\t%3.3f\n", static_cast<double>(keys_[i]), static_cast<double>(values_[i]));
}

float CAssignTable::ValueAt(float key) const {
  if (keys_.empty()) return 0;
  if (keys_.size() == 1) return values_[0];
  float out = 0;
  if (minKey_ < key && key < maxKey_) {
    Interpolate(out, key, keys_, values_);
    return out;
  }
  // At or beyond the ends of the key range, a stored key within eps_ returns its own value.
  // Otherwise a key outside every interval leaves out at 0: keys 1 and 2 queried at 5 give 0,
  // provided eps_ is smaller than the gap of 3.
  for (size_t i = 0; i < keys_.size(); ++i)
    if (std::fabs(keys_[i] - key) < eps_) return values_[i];
  Interpolate(out, key, keys_, values_);
  return out;
}

float CAssignTable::KeyAt(float value) const {
  if (keys_.empty()) return 0;
  if (keys_.size() == 1) return keys_[0];
  for (size_t i = 1; i < keys_.size(); ++i) {
    const float a = values_[i - 1], b = values_[i];
    if ((a <= value && value <= b) || (a >= value && value >= b)) {
      if (std::fabs(a - b) < eps_) return 0;
      // The axes are swapped, so the line yields a key. Keys 1 and 2 with values 10 and 20 give
      // 1.5 for value 15, while value 30 falls through to the nearest sample and gives 2.
      return LineValue(a, keys_[i - 1], b, keys_[i], value);
    }
  }
  // Outside every interval: the key of the nearest value, the first on ties.
  size_t best = 0;
  float bestGap = std::fabs(values_[0] - value);
  for (size_t i = 1; i < values_.size(); ++i) {
    const float gap = std::fabs(values_[i] - value);
    if (gap < bestGap) {
      bestGap = gap;
      best = i;
    }
  }
  return keys_[best];
}

namespace {

// The table lookup shared by both directions of the monotone table.
float MonotoneLookup(const std::vector<float>& from, const std::vector<float>& to, float x, float eps) {
  if (from.empty()) return 0;
  if (from.size() == 1) return to[0];
  // Stays negative unless FindInTable sets it; a negative index selects the first entry, and one
  // at or past the last selects the last.
  int i = -1;
  FindInTable(i, from, x);
  if (i < 0) return to[0];
  const size_t k = static_cast<size_t>(i);
  if (k + 1 >= from.size()) return to.back();
  // When either side of the pair is nearly flat, its first entry is returned without
  // interpolation, which also avoids a line through two almost equal positions.
  if (std::fabs(from[k] - from[k + 1]) < eps || std::fabs(to[k] - to[k + 1]) < eps) return to[k];
  return LineValue(from[k], to[k], from[k + 1], to[k + 1], x);
}

}  // namespace

float CMonotonAssignTable::ValueAt(float key) const { return MonotoneLookup(keys_, values_, key, eps_); }

// Exchanging the two vectors turns the same lookup into its inverse, with eps_ applied to both
// sides as before.
float CMonotonAssignTable::KeyAt(float value) const { return MonotoneLookup(values_, keys_, value, eps_); }

}  // namespace zqlib
