/*
 * Draws 64 GUIDs and checks that each has version 4 in the top bits of D3, variant binary 10 in
 * D4, and no duplicate.
 */
#include "duzudora/platform/rtl/rtl_guid.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace duzudora {
namespace {

TEST(CreateGUIDTest, RandomVersion4GuidsWithTheStandardVariant) {
  std::set<std::string> seen;
  for (int i = 0; i < 64; ++i) {
    const TGUID g = CreateGUID();
    EXPECT_EQ(g.D3 >> 12, 4) << "version";
    EXPECT_EQ(g.D4[0] >> 6, 2) << "variant";
    seen.emplace(reinterpret_cast<const char*>(&g), sizeof g);
  }
  EXPECT_EQ(seen.size(), 64u);
}

}  // namespace
}  // namespace duzudora
