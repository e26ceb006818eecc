#pragma once
// The D3DX matrix and projection helpers the geometry editor needs. Matrices act on row
// vectors, as Direct3D's do: p' = p * M.
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3d9_types.h"

namespace duzudora {

using D3DXMATRIX = D3DMATRIX;

// Scaling about a centre (its axes turned by AScalingRotation), then a
// rotation by ARotation radians about a centre, then a translation. A null
// vector means no scaling (1, 1), the origin as centre, or no translation.
// Writes and returns AOut.
D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* AOut, const D3DXVECTOR2* AScalingCenter,
                                       float AScalingRotation, const D3DXVECTOR2* AScaling,
                                       const D3DXVECTOR2* ARotationCenter, float ARotation,
                                       const D3DXVECTOR2* ATranslation);

// Scaling by AScaling on both axes, then a rotation by ARotation radians
// about a centre, then a translation; a null vector means the origin as
// centre or no translation. Writes and returns AOut.
D3DXMATRIX* D3DXMatrixAffineTransformation2D(D3DXMATRIX* AOut, float AScaling,
                                             const D3DXVECTOR2* ARotationCenter, float ARotation,
                                             const D3DXVECTOR2* ATranslation);

// AV through world, view and projection (null: identity) with the
// perspective divide, then into the viewport (null: none) as screen x, y and
// depth. Writes and returns AOut.
D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* AOut, const D3DXVECTOR3* AV, const D3DVIEWPORT9* AViewport,
                             const D3DMATRIX* AProjection, const D3DMATRIX* AView, const D3DMATRIX* AWorld);

// AV scaled to length 1; a vector of length 0 gives (0, 0). Writes and
// returns AOut, which may be AV.
D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* AOut, const D3DXVECTOR2* AV);

}  // namespace duzudora
