/*
 * Checks a float rectangle's conversion to a keyed node and its centre, with corners in descending
 * order and a very large coordinate among the cases.
 */
#include "main/lib/imgproc/float_rect.h"

#include <gtest/gtest.h>

#include <string_view>

namespace zqlib {
namespace {

TEST(CFloatRectTest, CDataFormAndCentre) {
  struct Case {
    CFloatRect r;
    CPointF centre;
  } cases[] = {
      {{1.5f, 2.0f, 3.0f, 4.25f}, {2.25f, 3.125f}},
      {{4.0f, -2.0f, -1.0f, 3.0f}, {1.5f, 0.5f}},
      {{0.1f, 0.0f, 0.0f, 1e30f}, {0.05f, 5e29f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r.x0);
    const CData node = c.r.ToCData();
    // Asserted first because the loop indexes elements 0 to 3; keys are compared by position, so
    // their order counts too.
    ASSERT_EQ(node.GetCount(), 4u);
    const std::string_view keys[] = {"X0", "Y0", "X1", "Y1"};
    const float values[] = {c.r.x0, c.r.y0, c.r.x1, c.r.y1};
    for (size_t i = 0; i < 4; ++i) {
      EXPECT_EQ(node.KeyText(i), keys[i]);
      ASSERT_EQ(node.GetElement(i).value.GetType(), CData::kDouble);
      // Widened exactly: 0.1f stays 0.1f, not 0.1.
      EXPECT_EQ(node.GetElement(i).value.GetDouble(), static_cast<double>(values[i]));
    }
    EXPECT_EQ(c.r.GetCenter(), c.centre);
  }
}

}  // namespace
}  // namespace zqlib
