// Scale-down and triangulation exports.
#include <algorithm>
#include <new>
#include <vector>

#include "main/lib/base/fpu_guard.h"
#include "main/lib/calib/geometry/triangulation.h"
#include "main/target/windll/export_frame.h"
#include "main/target/windll/scale_down.h"
#include "zqlib.h"

namespace {
// Source label for the failure log, passed together with the real source position through
// __LINE__.
constexpr const char* kSource = "main/target/windll/imgproc_api";

zqlib::CTriangulation* Estimator(zqlib_triangulation* handle) {
  return reinterpret_cast<zqlib::CTriangulation*>(handle);
}
}  // namespace

extern "C" {

int32_t zqlib_getScaleDownByPixel1(int32_t target, int32_t width, int32_t height) {
  zqlib::CFpuGuard guard;
  return zqlib::ScaleDownByPixel(target, width, height);
}

int32_t zqlib_getScaleDownByPixel3(int32_t target, int32_t pixelFormat, int32_t width, int32_t height) {
  // __func__ is taken outside the lambda, where it is the export's name; inside the body it would
  // name the lambda's call operator. A failure returns 0.
  return zqlib::RunGuardedExport(__func__, kSource, __LINE__, int32_t{0}, [&] {
    return zqlib::ScaleDownByPixelFormat(target, pixelFormat, width, height);
  });
}

// A null handle is ignored by every triangulation export; estimate then
// hands back zeros as for an estimator that was never initialised.
zqlib_triangulation* zqlib_triangulation_create(void) {
  zqlib::CFpuGuard guard;
  // Exhausted memory gives a null handle rather than an exception in a C caller.
  return reinterpret_cast<zqlib_triangulation*>(new (std::nothrow) zqlib::CTriangulation());
}

void zqlib_triangulation_init(zqlib_triangulation* triangulation, int32_t left, int32_t top, int32_t right,
                              int32_t bottom, int32_t valueCount) {
  zqlib::RunGuardedExport(__func__, kSource, __LINE__, [&] {
    if (triangulation == nullptr) return;
    Estimator(triangulation)->Init(zqlib::CIntRect{left, top, right, bottom}, valueCount);
  });
}

void zqlib_triangulation_addPoint(zqlib_triangulation* triangulation, int32_t x, int32_t y,
                                  const float* values, int32_t count) {
  zqlib::RunGuardedExport(__func__, kSource, __LINE__, [&] {
    if (triangulation == nullptr) return;
    // Null values or a count below 1 give an empty vector, and the point is still added with it.
    // Otherwise the floats are copied, so the host may reuse its array after the call.
    std::vector<float> v;
    if (values != nullptr && count > 0) v.assign(values, values + count);
    Estimator(triangulation)->AddPoint(zqlib::CPoint{x, y}, v);
  });
}

void zqlib_triangulation_finalize(zqlib_triangulation* triangulation) {
  zqlib::RunGuardedExport(__func__, kSource, __LINE__, [&] {
    if (triangulation != nullptr) Estimator(triangulation)->Finalize();
  });
}

void zqlib_triangulation_estimate(zqlib_triangulation* triangulation, float* out, int32_t count, int32_t x,
                                  int32_t y) {
  zqlib::RunGuardedExport(__func__, kSource, __LINE__, [&] {
    // Comes before the cast to size_t, which would turn a negative count into a huge length. If
    // Estimate throws later, out is left unwritten.
    if (out == nullptr || count < 1) return;
    std::vector<float> estimate;
    if (triangulation != nullptr) Estimator(triangulation)->Estimate(zqlib::CPoint{x, y}, estimate);
    const auto n = static_cast<size_t>(count);
    // All or nothing: with count 3, an estimate of two values gives three zeros, while one of five
    // gives its first three. A null handle leaves the vector empty and so takes the zero branch.
    if (estimate.size() < n) {
      std::fill_n(out, n, 0.0f);
    } else {
      std::copy_n(estimate.begin(), n, out);
    }
  });
}

void zqlib_triangulation_destroy(zqlib_triangulation* triangulation) {
  zqlib::CFpuGuard guard;
  // Deleting null does nothing. The host's own copy of the handle is not cleared and must not be
  // used afterwards.
  delete Estimator(triangulation);
}

}  // extern "C"
