/*
 * Builds 4x4 matrices for 2-D transforms and projects 3-D points to the screen. Small factories
 * produce translation, scaling and rotation matrices, and Multiply chains them from left to right
 * in the order they apply to a point. Results are computed in locals and stored through AOut last,
 * so the inputs are read before the output changes.
 */
#include "duzudora/platform/d3d9/d3dx9_math.h"

#include <cmath>

namespace duzudora {

namespace {

// The affine 2-D matrix (a b; c d; tx ty); z and w as in the identity.
D3DMATRIX Affine(float A, float B, float C, float D, float TX, float TY) {
  // Eight elements are set here; the rest must start at zero through D3DMATRIX's own
  // initialisation.
  D3DMATRIX m;
  m.m[0][0] = A;
  m.m[0][1] = B;
  m.m[1][0] = C;
  m.m[1][1] = D;
  m.m[2][2] = 1.0f;
  m.m[3][0] = TX;
  m.m[3][1] = TY;
  m.m[3][3] = 1.0f;
  return m;
}

// With row vectors the product applies A first, then B. The result is a separate matrix, so a
// caller can assign it back to one of the operands.
D3DMATRIX Multiply(const D3DMATRIX& A, const D3DMATRIX& B) {
  D3DMATRIX r;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += A.m[i][k] * B.m[k][j];
      r.m[i][j] = s;
    }
  return r;
}

D3DMATRIX Translation(float X, float Y) { return Affine(1, 0, 0, 1, X, Y); }
D3DMATRIX Scaling(float X, float Y) { return Affine(X, 0, 0, Y, 0, 0); }
D3DMATRIX RotationZ(float AAngle) {
  // A positive angle turns (1, 0) towards (0, 1): a quarter turn maps x = 1 to y = 1.
  const float c = std::cos(AAngle), s = std::sin(AAngle);
  return Affine(c, s, -s, c, 0, 0);
}

}  // namespace

D3DXMATRIX* D3DXMatrixTransformation2D(D3DXMATRIX* AOut, const D3DXVECTOR2* AScalingCenter,
                                       float AScalingRotation, const D3DXVECTOR2* AScaling,
                                       const D3DXVECTOR2* ARotationCenter, float ARotation,
                                       const D3DXVECTOR2* ATranslation) {
  const D3DXVECTOR2 sc = AScalingCenter ? *AScalingCenter : D3DXVECTOR2{};
  const D3DXVECTOR2 s = AScaling ? *AScaling : D3DXVECTOR2{1.0f, 1.0f};
  const D3DXVECTOR2 rc = ARotationCenter ? *ARotationCenter : D3DXVECTOR2{};
  const D3DXVECTOR2 t = ATranslation ? *ATranslation : D3DXVECTOR2{};
  // Msc^-1 Msr^-1 Ms Msr Msc Mrc^-1 Mr Mrc Mt
  D3DMATRIX m = Translation(-sc.x, -sc.y);
  // Turning back by the scaling rotation lines the scaling axes up with x and y; the opposite turn
  // after Scaling restores them. With equal factors the two turns cancel out.
  m = Multiply(m, RotationZ(-AScalingRotation));
  m = Multiply(m, Scaling(s.x, s.y));
  m = Multiply(m, RotationZ(AScalingRotation));
  m = Multiply(m, Translation(sc.x, sc.y));
  // The rotation centre is in coordinates that are already scaled. For scaling by 2 about (10, 0),
  // a quarter turn about the origin and a translation of (1, 1), the point (12, 0) goes to (14,
  // 0), then (0, 14), then (1, 15).
  m = Multiply(m, Translation(-rc.x, -rc.y));
  m = Multiply(m, RotationZ(ARotation));
  m = Multiply(m, Translation(rc.x, rc.y));
  m = Multiply(m, Translation(t.x, t.y));
  *AOut = m;
  return AOut;
}

D3DXMATRIX* D3DXMatrixAffineTransformation2D(D3DXMATRIX* AOut, float AScaling,
                                             const D3DXVECTOR2* ARotationCenter, float ARotation,
                                             const D3DXVECTOR2* ATranslation) {
  const D3DXVECTOR2 s{AScaling, AScaling};
  return D3DXMatrixTransformation2D(AOut, nullptr, 0, &s, ARotationCenter, ARotation, ATranslation);
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* AOut, const D3DXVECTOR3* AV, const D3DVIEWPORT9* AViewport,
                             const D3DMATRIX* AProjection, const D3DMATRIX* AView, const D3DMATRIX* AWorld) {
  const D3DMATRIX identity = Affine(1, 0, 0, 1, 0, 0);
  D3DMATRIX m = Multiply(AWorld ? *AWorld : identity, AView ? *AView : identity);
  m = Multiply(m, AProjection ? *AProjection : identity);
  const float in[4] = {AV->x, AV->y, AV->z, 1.0f};
  float v[4] = {};
  for (int j = 0; j < 4; ++j)
    for (int k = 0; k < 4; ++k) v[j] += in[k] * m.m[k][j];
  // A w of 0 cannot be divided by, so x, y and z then pass on undivided.
  if (v[3] != 0) {
    for (int j = 0; j < 3; ++j) v[j] /= v[3];
  }
  D3DXVECTOR3 out{v[0], v[1], v[2]};
  if (AViewport) {
    out.x = float(AViewport->X) + (1.0f + out.x) * float(AViewport->Width) / 2;
    // Clip space has y pointing up and the screen has it pointing down, hence the minus sign. In a
    // 640 by 480 viewport at (0, 0), the point (-1, 1) lands on (0, 0) and (0, 0) on (320, 240).
    out.y = float(AViewport->Y) + (1.0f - out.y) * float(AViewport->Height) / 2;
    out.z = AViewport->MinZ + out.z * (AViewport->MaxZ - AViewport->MinZ);
  }
  *AOut = out;
  return AOut;
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* AOut, const D3DXVECTOR2* AV) {
  const float length = std::sqrt(AV->x * AV->x + AV->y * AV->y);
  *AOut = length > 0 ? D3DXVECTOR2{AV->x / length, AV->y / length} : D3DXVECTOR2{0, 0};
  return AOut;
}

}  // namespace duzudora
