/*
 * Checks the 2D matrix builders, the viewport projection and the vector normalisation against
 * results worked out by hand. Matrices are judged by where they send a point, through a small
 * helper that multiplies it as a row vector, so most cases do not depend on single matrix entries.
 * The functions return their output pointer, which is checked as well.
 */
#include "duzudora/platform/d3d9/d3dx9_math.h"

#include <gtest/gtest.h>

#include <numbers>

namespace duzudora {
namespace {

// Treats the point as (x, y, 0, 1), so the third row plays no part, and divides by the resulting
// w.
D3DXVECTOR2 Apply(const D3DXMATRIX& M, float x, float y) {
  const float w = M.m[0][3] * x + M.m[1][3] * y + M.m[3][3];
  return {(M.m[0][0] * x + M.m[1][0] * y + M.m[3][0]) / w, (M.m[0][1] * x + M.m[1][1] * y + M.m[3][1]) / w};
}

TEST(D3DXMath, Transformation2DMapsPoints) {
  constexpr float kHalfPi = std::numbers::pi_v<float> / 2;
  const D3DXVECTOR2 centre{10, 10}, scale{2, 3}, move{5, -4};
  struct Case {
    const char* name;
    // A null pointer leaves that step out. With all of them, scaling comes first, then the turn,
    // then the move: (20, 10) turned about (10, 10) is (10, 20), and moving by (5, -4) gives (15,
    // 16).
    const D3DXVECTOR2 *scalingCentre, *scaling, *rotationCentre, *translation;
    float scalingRotation, rotation;
    D3DXVECTOR2 in, out;
  } cases[] = {
      {"nothing", nullptr, nullptr, nullptr, nullptr, 0, 0, {7, 9}, {7, 9}},
      // Row vectors: +x turns towards +y, clockwise on a screen.
      {"quarter turn about a centre", nullptr, nullptr, &centre, nullptr, 0, kHalfPi, {20, 10}, {10, 20}},
      {"quarter turn about the origin", nullptr, nullptr, nullptr, nullptr, 0, kHalfPi, {1, 0}, {0, 1}},
      {"scaling about a centre", &centre, &scale, nullptr, nullptr, 0, 0, {11, 11}, {12, 13}},
      // Axes turned by a quarter: x is scaled by 3, y by 2.
      {"scaling along turned axes", nullptr, &scale, nullptr, nullptr, kHalfPi, 0, {1, 1}, {3, 2}},
      {"translation after the turn", nullptr, nullptr, &centre, &move, 0, kHalfPi, {20, 10}, {15, 16}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    EXPECT_EQ(D3DXMatrixTransformation2D(&m, c.scalingCentre, c.scalingRotation, c.scaling, c.rotationCentre,
                                         c.rotation, c.translation),
              &m);
    const D3DXVECTOR2 p = Apply(m, c.in.x, c.in.y);
    EXPECT_NEAR(p.x, c.out.x, 1e-4) << c.name;
    EXPECT_NEAR(p.y, c.out.y, 1e-4) << c.name;
    EXPECT_FLOAT_EQ(m.m[3][3], 1.0f) << c.name;
    EXPECT_FLOAT_EQ(m.m[2][2], 1.0f) << c.name;
  }
}

TEST(D3DXMath, AffineTransformation2DScalesTurnsAboutACentreAndMoves) {
  const D3DXVECTOR2 centre{10, 10}, move{5, -4};
  D3DXMATRIX m;
  // The centre serves the turn only and scaling is about the origin. Scaling about the centre as
  // well would end at (15, 8).
  EXPECT_EQ(D3DXMatrixAffineTransformation2D(&m, 2.0f, &centre, std::numbers::pi_v<float> / 2, &move), &m);
  // (11, 10) scaled to (22, 20), turned about (10, 10) to (0, 22), moved.
  const D3DXVECTOR2 p = Apply(m, 11, 10);
  EXPECT_NEAR(p.x, 5, 1e-4);
  EXPECT_NEAR(p.y, 18, 1e-4);
  D3DXMatrixAffineTransformation2D(&m, 1.0f, nullptr, 0, nullptr);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(m.m[i][j], i == j ? 1.0f : 0.0f);
}

TEST(D3DXMath, Vec3ProjectLandsInTheViewport) {
  const D3DVIEWPORT9 vp{10, 20, 200, 100, 0.0f, 1.0f};
  // Identity transforms: clip space -1..1 spans the viewport, y upwards.
  const struct {
    D3DXVECTOR3 in;
    float x, y, z;
  } cases[] = {{{0, 0, 0.5f}, 110, 70, 0.5f}, {{-1, 1, 0}, 10, 20, 0}, {{1, -1, 1}, 210, 120, 1}};
  for (const auto& c : cases) {
    D3DXVECTOR3 out;
    // Null matrices stand for the identity. Then x is 10 + (1 + x) * 100 and y is 20 + (1 - y) *
    // 50, so the clip space origin lands on (110, 70).
    EXPECT_EQ(D3DXVec3Project(&out, &c.in, &vp, nullptr, nullptr, nullptr), &out);
    EXPECT_FLOAT_EQ(out.x, c.x);
    EXPECT_FLOAT_EQ(out.y, c.y);
    EXPECT_FLOAT_EQ(out.z, c.z);
  }
  // World, view and projection apply in that order, then the w divide.
  D3DMATRIX world{}, view{}, projection{};
  for (int i = 0; i < 4; ++i) world.m[i][i] = view.m[i][i] = projection.m[i][i] = 1;
  world.m[3][0] = 0.5f;    // move right by half the clip space
  view.m[0][0] = 2;        // then double x
  projection.m[3][3] = 2;  // then halve everything through w
  const D3DXVECTOR3 p{0, 0, 0};
  D3DXVECTOR3 out;
  D3DXVec3Project(&out, &p, &vp, &projection, &view, &world);
  // The origin moves to 0.5, doubles to 1 and is halved by w to 0.5, giving 160. Applying the view
  // before the world would give 135.
  EXPECT_FLOAT_EQ(out.x, 10 + (1 + 0.5f) * 100);
  EXPECT_FLOAT_EQ(out.y, 70);
}

TEST(D3DXMath, Vec2NormalizeGivesUnitLengthOrZero) {
  const struct {
    D3DXVECTOR2 in, out;
  } cases[] = {{{3, 4}, {0.6f, 0.8f}}, {{0, -2}, {0, -1}}, {{0, 0}, {0, 0}}, {{-2e9f, 0}, {-1, 0}}};
  for (const auto& c : cases) {
    D3DXVECTOR2 v = c.in;
    // Input and output are the same object, so the length must be known before either component is
    // overwritten.
    EXPECT_EQ(D3DXVec2Normalize(&v, &v), &v);  // in place
    EXPECT_FLOAT_EQ(v.x, c.out.x) << c.in.x << "," << c.in.y;
    EXPECT_FLOAT_EQ(v.y, c.out.y) << c.in.x << "," << c.in.y;
  }
}

}  // namespace
}  // namespace duzudora
