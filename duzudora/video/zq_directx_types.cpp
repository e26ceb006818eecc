/*
 * Fills the image data that accompanies surfaces and textures, and builds unit-circle vertex lists
 * for three vertex layouts through one shared template that differs only in how a position is
 * stored.
 */
#include "duzudora/video/zq_directx_types.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace duzudora {

void TZQAdditionalImageData::SetDefaults() {
  RotationType = TZQRotationType::rt0;
  ColorSpaceData.SetDefaults();
}

void TZQAdditionalImageData::FillFromImage(const IZQImagePtr& AImage) {
  // A null image leaves the previous values in place, not the defaults.
  if (!AImage) return;
  RotationType = AImage->GetRotateType();
  ColorSpaceData.FillFromImage(AImage);
}

namespace {

template <class V>
std::vector<V> CircleVertices(int32_t ASegments, auto&& place) {
  // Negative counts are treated as 0, which yields one zero entry and skips the division below.
  // Colours stay 0 for the caller to fill.
  std::vector<V> list(size_t(std::max(ASegments, 0)) + 1);
  for (int32_t i = 0; i < ASegments; ++i) {
    // With 4 segments, entry 1 lies at pi / 2, the point (0, 1).
    const double angle = i * 2 * std::numbers::pi / ASegments;
    place(list[size_t(i)], float(std::cos(angle)), float(std::sin(angle)));
  }
  return list;
}

}  // namespace

TZQScreenVertexList MakeCircleVertices(int32_t ASegments) {
  return CircleVertices<TZQScreenVertex>(ASegments, [](TZQScreenVertex& v, float x, float y) {
    v.Position = {x, y, 0.0f, 1.0f};
  });
}

TZQScreenVertexList_T MakeCircleVertices_T(int32_t ASegments) {
  return CircleVertices<TZQScreenVertex_T>(ASegments, [](TZQScreenVertex_T& v, float x, float y) {
    v.Position = {x, y, 0.0f};
  });
}

TZQScreenVertexList_T3 MakeCircleVertices_T3(int32_t ASegments) {
  return CircleVertices<TZQScreenVertex_T3>(ASegments, [](TZQScreenVertex_T3& v, float x, float y) {
    v.Position = {x, y, 0.0f};
  });
}

}  // namespace duzudora
