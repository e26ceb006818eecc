#pragma once
// Small builders shared by the histogram tests.
#include <memory>
#include <utility>
#include <vector>

#include "main/lib/imgproc/histogram.h"

namespace zqlib::imgproc_test {

using Bins = std::vector<std::pair<int, int32_t>>;

// An assigned view over caller-owned samples.
template <class P>
TZQImageData<P> View(std::vector<P>& px, int32_t dx, int32_t dy, int32_t stride) {
  TZQImageData<P> v;
  v.buffer = std::make_shared<TCSharedImage<P>>();
  v.buffer->data = px.data();
  v.data = px.data();
  v.dx = dx;
  v.dy = dy;
  v.stride = stride;
  return v;
}

// The given (level, count) bins, the total counted from them.
inline CHistogram FromBins(const Bins& bins) {
  CHistogram h;
  for (auto [level, count] : bins) h[level] = count;
  h.CountPixels();
  return h;
}

inline std::vector<int32_t> Entries(const CHistogramData& d) { return {d.Entries(), d.Entries() + 256}; }

}  // namespace zqlib::imgproc_test
