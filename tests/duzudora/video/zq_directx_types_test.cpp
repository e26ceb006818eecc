/*
 * Checks the per-image data record that carries rotation and colour space, and the generators for
 * circle vertices. The record is tested from its defaults, through filling from a decoded frame's
 * fields, to a null image that must leave it untouched. The circle builders are compared with sine
 * and cosine and with one another.
 */
#include "duzudora/video/zq_directx_types.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <cmath>

namespace duzudora {
namespace {

TEST(ZQAdditionalImageData, NewRecordsHoldTheDefaults) {
  TZQAdditionalImageData data;
  EXPECT_EQ(data.RotationType, TZQRotationType::rt0);
  EXPECT_EQ(data.ColorSpaceData, (TZQDXVAColorSpaceData{0, 0, 2, 0}));
  data.RotationType = TZQRotationType::rt180;
  data.ColorSpaceData = {1, 1, 1, 1};
  data.SetDefaults();
  EXPECT_EQ(data.RotationType, TZQRotationType::rt0);
  EXPECT_EQ(data.ColorSpaceData, (TZQDXVAColorSpaceData{0, 0, 2, 0}));
}

// The first value follows the range: 1 for JPEG, otherwise 2. The second and fourth both follow
// the matrix: 1 for BT709, 3 for SMPTE240M and 2 for the other two spaces tried. The third is 2 in
// every case.
TEST(ZQAdditionalImageData, FillFromImageTakesRangeMatrixAndRotation) {
  struct Case {
    AVColorRange range;
    AVColorSpace space;
    TZQDXVAColorSpaceData expected;
  } cases[] = {
      {AVCOL_RANGE_JPEG, AVCOL_SPC_BT709, {1, 1, 2, 1}},
      {AVCOL_RANGE_MPEG, AVCOL_SPC_UNSPECIFIED, {2, 2, 2, 2}},
      {AVCOL_RANGE_UNSPECIFIED, AVCOL_SPC_SMPTE240M, {2, 3, 2, 3}},
      {AVCOL_RANGE_JPEG, AVCOL_SPC_BT470BG, {1, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    IZQImagePtr image = CreateImageBySize(2, 4, 2);
    image->GetFrame()->color_range = c.range;
    image->GetFrame()->colorspace = c.space;
    image->SetRotateType(TZQRotationType::rt270);
    TZQAdditionalImageData data;
    data.FillFromImage(image);
    EXPECT_EQ(data.ColorSpaceData, c.expected) << c.range << " " << c.space;
    EXPECT_EQ(data.RotationType, TZQRotationType::rt270);
  }
}

TEST(ZQAdditionalImageData, NullImageChangesNothing) {
  TZQAdditionalImageData data;
  // None of these values is a default, so a reset to defaults would be noticed as well.
  data.RotationType = TZQRotationType::rt90;
  data.ColorSpaceData = {1, 3, 1, 3};
  data.FillFromImage(nullptr);
  EXPECT_EQ(data.RotationType, TZQRotationType::rt90);
  EXPECT_EQ(data.ColorSpaceData, (TZQDXVAColorSpaceData{1, 3, 1, 3}));
}

// Asking for n points gives n + 1 entries; the extra one is zero and does not repeat the first
// point (1, 0).
TEST(ZQCircleVertices, UnitCircleWithAZeroClosingEntry) {
  const auto screen = MakeCircleVertices(20);
  const auto world = MakeCircleVertices_T(20);
  const auto world3 = MakeCircleVertices_T3(4);
  ASSERT_EQ(screen.size(), 21u);
  ASSERT_EQ(world.size(), 21u);
  ASSERT_EQ(world3.size(), 5u);
  for (int i = 0; i < 20; ++i) {
    // Steps of 18 degrees: i = 5 gives pi / 2, the point (0, 1).
    const double a = i * 2 * 3.14159265358979 / 20;
    EXPECT_NEAR(screen[i].Position.x, std::cos(a), 1e-6);
    EXPECT_NEAR(screen[i].Position.y, std::sin(a), 1e-6);
    EXPECT_EQ(screen[i].Position.z, 0.0f);
    EXPECT_EQ(screen[i].Position.w, 1.0f);
    EXPECT_EQ(world[i].Position.x, screen[i].Position.x);
    EXPECT_EQ(world[i].Position.y, screen[i].Position.y);
  }
  EXPECT_EQ(screen[20].Position, D3DXVECTOR4{});
  EXPECT_EQ(world[20].Position.x, 0.0f);
  EXPECT_NEAR(world3[1].Position.y, 1.0f, 1e-6);
  EXPECT_EQ(world3[4].Position.x, 0.0f);
}

}  // namespace
}  // namespace duzudora
