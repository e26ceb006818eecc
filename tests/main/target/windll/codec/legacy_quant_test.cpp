// Quantiser tables of the legacy block codec, against values worked out by
// hand from the quality curve, the stored points and their float32 rounding.
#include "main/target/windll/codec/legacy_quant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace {

using zqlib::QuantComponent;
using Table = std::array<int16_t, 64>;

// Luma steps at quality 50, row by row. The largest, 121 at position 53, is the one the wrapping
// cases below turn on.
constexpr Table kK1 = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                       14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                       18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                       49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr Table kK2 = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
                       99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                       99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Table entries are steps in units of 1/64, so a step of 16 is stored as 1024. The largest
// product, 121 * 64 = 7744, is well inside int16.
Table Times64(const Table& t) {
  Table r;
  for (int i = 0; i < 64; ++i) r[i] = int16_t(t[i] * 64);
  return r;
}

Table Curve(bool luma, int32_t quality) {
  zqlib::QuantTable t;
  if (luma)
    zqlib::BuildQuantCurveLuma(t, quality);
  else
    zqlib::BuildQuantCurveChroma(t, quality);
  return std::to_array(t);
}

Table Blend(int32_t quality, int32_t version, QuantComponent c = QuantComponent::kLuma) {
  zqlib::QuantTable t;
  zqlib::BuildQuantBlend(t, quality, version, c);
  return std::to_array(t);
}

// An entry is base * 64 * s, cut to 16 bits and then limited to 64..16320, which is 1..255 steps.
// At quality 1, 10 gives 32000 and is limited to 16320; 11 gives 35200, wraps negative and becomes
// 64; 24 gives 76800 - 65536 = 11264.
TEST(LegacyQuant, CurveEntries) {
  struct Case {
    int32_t quality;
    int position;
    int16_t entry;
  };
  const Case cases[] = {
      // Quality 0 and 1: s = 50, row 0 wrapped to 16 bits, then limited.
      {1, 0, 64},
      {1, 1, 64},
      {1, 2, 16320},
      {1, 3, 64},
      {1, 4, 11264},
      {1, 5, 64},
      {1, 6, 16320},
      {1, 7, 64},
      {0, 4, 11264},
      {-5, 2, 16320},
      // Base 121 wraps at 10 and 11 (38720, 35200), not from 12 on.
      {10, 53, 64},
      {11, 53, 64},
      {12, 53, 16320},
      // Quality 99 and above: s = 0.02.
      {99, 0, 64},
      {99, 6, 65},
      {99, 7, 78},
      {99, 53, 155},
      {120, 53, 155},
      // Quality 51..98: (100 - q) / 50.
      {75, 0, 512},
      {90, 53, 1549},
  };
  // Fractions round to nearest: 121 * 64 * 0.2 = 1548.8 gives 1549 at quality 90, and 51 * 64 *
  // 0.02 = 65.28 gives 65 at quality 99.
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality) + " position " + std::to_string(c.position));
    EXPECT_EQ(Curve(true, c.quality)[c.position], c.entry);
  }
  EXPECT_EQ(Curve(true, 50), Times64(kK1));
  EXPECT_EQ(Curve(false, 50), Times64(kK2));
  EXPECT_EQ(Curve(true, 0), Curve(true, 1));
  EXPECT_EQ(Curve(true, 99), Curve(true, 120));
  EXPECT_EQ(Curve(false, 99), Curve(false, 120));
  // No luma entry wraps from 12 on: the table then rises with the base value.
  for (int32_t q = 12; q <= 100; ++q) {
    const Table t = Curve(true, q);
    for (int i = 0; i < 64; ++i)
      for (int j = 0; j < 64; ++j) {
        if (kK1[i] < kK1[j]) {
          ASSERT_LE(t[i], t[j]) << "quality " << q;
        }
      }
  }
  // Chroma wraps at 9 and below only: base 99 at 9 computes 35200.
  EXPECT_EQ(Curve(false, 9)[63], 64);
  // 99 * 320 = 31680 still fits int16, so the upper limit applies and not the wrap.
  EXPECT_EQ(Curve(false, 10)[63], 16320);
}

// The indices are generation, component (0 luma, 1 chroma), quality point and entry. Generation 1
// is stored row by row, generation 0 in zigzag order. Point 5 is quality 50, which is why it
// equals the base tables above.
TEST(LegacyQuant, StoredPointTables) {
  const auto& t = zqlib::QuantPointTables.v;
  const int16_t firstLuma[14] = {255, 80, 40, 27, 20, 16, 13, 10, 8, 6, 5, 3, 2, 1};
  for (int p = 0; p < 14; ++p) {
    EXPECT_EQ(t[1][0][p][0], firstLuma[p]) << p;
    EXPECT_EQ(t[0][0][p][0], firstLuma[p]) << p;  // zigzag index 0 is position 0
  }
  for (int g = 0; g < 2; ++g)
    for (int c = 0; c < 2; ++c)
      EXPECT_TRUE(std::all_of(t[g][c][0], t[g][c][0] + 64, [](int16_t v) { return v == 255; }));
  EXPECT_TRUE(std::equal(kK1.begin(), kK1.end(), t[1][0][5]));
  EXPECT_TRUE(std::equal(kK2.begin(), kK2.end(), t[1][1][5]));
  // First generation: zigzag sequence at point 50.
  const std::vector<int16_t> zigzagLuma = {16, 11, 12, 14, 12, 10, 16, 14, 13, 14};
  EXPECT_EQ(std::vector<int16_t>(t[0][0][5], t[0][0][5] + 10), zigzagLuma);
  const std::vector<int16_t> zigzagChroma = {17, 18, 18, 24, 21, 24, 47, 26, 26, 47};
  EXPECT_EQ(std::vector<int16_t>(t[0][1][5], t[0][1][5] + 10), zigzagChroma);
  EXPECT_EQ(t[0][0][5][63], 99);
  EXPECT_EQ(t[0][0][5][62], 103);  // zigzag 62 is position 62
  EXPECT_EQ(t[0][0][5][61], 101);  // zigzag 61 is position 55
}

// Versions below 2 use generation 0 and add half a step before scaling, which puts 32 on every
// entry; from 2 on generation 1 is used without it. Generation 0 stays in zigzag order, so index 2
// reads 12, the value at position 8.
TEST(LegacyQuant, Blends) {
  EXPECT_EQ(Blend(50, 2), Times64(kK1));
  EXPECT_EQ(Blend(50, 7, QuantComponent::kChroma), Times64(kK2));
  EXPECT_EQ(Blend(50, 2), Curve(true, 50));
  EXPECT_EQ(Blend(50, 0)[2], 800);  // (12 + 0.5) x 64: zigzag index 2
  EXPECT_EQ(Blend(50, 1)[0], 16 * 64 + 32);
  // 75 is point 75 alone; 76 takes 0.8 of point 75 and 0.2 of point 80.
  EXPECT_EQ(Blend(75, 2)[0], 8 * 64);
  // Point 75 starts with 8 and point 80 with 6: 0.8 * 8 + 0.2 * 6 = 7.6. Scaled that is 486.4,
  // plus 0.5 and cut gives 486.
  EXPECT_EQ(Blend(76, 2)[0], 486);      // 7.6 x 64 + 0.5
  EXPECT_EQ(Blend(76, 0)[0], 518);      // (7.6 + 0.5) x 64
  EXPECT_EQ(Blend(10, 2)[0], 80 * 64);  // a point itself: the upper table
  EXPECT_EQ(Blend(99, 2), Blend(150, 2));
  EXPECT_EQ(Blend(99, 2)[0], 64);
  // Quality 1 and below is point 0 alone, where every step is 255: 255 * 64 = 16320, or 255.5 * 64
  // = 16352 with the half step. Negative versions count as the older kind.
  for (int32_t q : {1, 0, -7}) {
    for (int32_t version : {-1, 0, 1, 2, 3}) {
      const Table t = Blend(q, version);
      const int16_t expected = version >= 2 ? 16320 : 16352;
      EXPECT_TRUE(std::all_of(t.begin(), t.end(), [&](int16_t v) { return v == expected; }))
          << q << " " << version;
    }
  }
  // Every blend stays within the stored range: 1..255 steps, rounded.
  for (int32_t q = -5; q <= 120; ++q) {
    for (QuantComponent c : {QuantComponent::kLuma, QuantComponent::kChroma}) {
      zqlib::QuantTable first, second;
      zqlib::BuildQuantBlend(second, q, 2, c);
      zqlib::BuildQuantBlend(first, q, 1, c);
      for (int i = 0; i < 64; ++i) {
        ASSERT_GE(second[i], 64);
        ASSERT_LE(second[i], 16320);
        // The smallest step with its half is 1.5 * 64 = 96; the bound of 95 leaves one unit for
        // float rounding.
        ASSERT_GE(first[i], 64 + 31);
        ASSERT_LE(first[i], 16352);
      }
    }
  }
}

TEST(LegacyQuant, PointSelection) {
  struct Case {
    int32_t quality;
    int lo, hi;
    float x;
  };
  // x is the share of the lower point. 73 lies between 70 and 75, so (75 - 73) / 5 = 0.4, and 96
  // between 95 and 99 gives 3 / 4. A quality that is itself a point comes back as the upper one
  // with x = 0, except at 1 and below, where both pointers name point 0.
  const Case cases[] = {{-3, 0, 0, 1.0f},   {1, 0, 0, 1.0f},    {2, 0, 1, 8.0f / 9.0f}, {10, 0, 1, 0.0f},
                        {11, 1, 2, 0.9f},   {73, 7, 8, 0.4f},   {76, 8, 9, 0.8f},       {96, 12, 13, 0.75f},
                        {99, 12, 13, 0.0f}, {400, 12, 13, 0.0f}};
  for (const Case& c : cases) {
    for (int g = 0; g < 2; ++g) {
      const int16_t* lower = nullptr;
      const int16_t* upper = nullptr;
      const float x = zqlib::SelectQuantPoints(lower, upper, c.quality, g, QuantComponent::kChroma);
      // Compared exactly, not within a tolerance, since the blended entries depend on this float.
      EXPECT_EQ(x, c.x) << c.quality;
      EXPECT_EQ(lower, zqlib::QuantPointTables.v[g][1][c.lo]) << c.quality;
      EXPECT_EQ(upper, zqlib::QuantPointTables.v[g][1][c.hi]) << c.quality;
    }
  }
}

// A reciprocal is 2097088 / entry + 0.5, cut to an integer. 2097088 is 32767 * 64, so the smallest
// entry, 64, gives exactly the int16 maximum; a smaller entry would overflow, and the lower limit
// of the tables rules that out.
TEST(LegacyQuant, Reciprocals) {
  zqlib::QuantTable r;
  zqlib::BuildQuantCurveReciprocalsLuma(r, 50);
  EXPECT_EQ(r[0], 2048);  // 2097088 / 1024 + 0.5
  EXPECT_EQ(r[2], 3277);  // 2097088 / 640 = 3276.7
  zqlib::BuildQuantCurveReciprocalsChroma(r, 99);
  EXPECT_EQ(r[0], 32767);  // entry 64
  zqlib::BuildQuantBlendReciprocals(r, 1, 2, QuantComponent::kLuma);
  EXPECT_TRUE(std::all_of(r, r + 64, [](int16_t v) { return v == 128; }));  // 2097088 / 16320
  zqlib::BuildQuantBlendReciprocals(r, 50, 0, QuantComponent::kLuma);
  EXPECT_EQ(r[2], 2621);  // 2097088 / 800 = 2621.36
}

}  // namespace
