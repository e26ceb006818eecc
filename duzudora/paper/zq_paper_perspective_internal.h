#pragma once
// Vector arithmetic the perspective direction's parts share.
#include <cmath>

#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/video/zq_vector2.h"

namespace duzudora {

inline D3DXVECTOR2 Scale(const D3DXVECTOR2& V, double F) { return {float(V.x * F), float(V.y * F)}; }
inline double Length(const D3DXVECTOR2& V) { return std::hypot(double(V.x), double(V.y)); }

}  // namespace duzudora
