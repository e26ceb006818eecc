#pragma once
// Plane vector arithmetic of the drawing code, in the float precision of the
// vectors themselves.
#include "duzudora/platform/d3d9/d3d9_types.h"

namespace duzudora {

inline D3DXVECTOR2 Add(const D3DXVECTOR2& A, const D3DXVECTOR2& B) { return {A.x + B.x, A.y + B.y}; }
inline D3DXVECTOR2 Sub(const D3DXVECTOR2& A, const D3DXVECTOR2& B) { return {A.x - B.x, A.y - B.y}; }
inline D3DXVECTOR2 Mul(const D3DXVECTOR2& A, float S) { return {A.x * S, A.y * S}; }

}  // namespace duzudora
