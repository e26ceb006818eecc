/*
 * Runs the same samples and queries through the plain lookup table and through the monotone one
 * the calibrator uses, to show where their answers agree and where they differ. A second test
 * covers the bookkeeping: range, insertion order, printing, clearing and the interpolation
 * helpers.
 */
#include "main/lib/calib/assign_table.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "main/lib/calib/calibrator1d.h"

namespace zqlib {
namespace {

// Adds the samples in the order given, which the descending rows rely on.
template <typename Table>
Table Filled(std::initializer_list<std::pair<float, float>> samples) {
  Table t;
  for (const auto& [k, v] : samples) t.Add(k, v);
  return t;
}

TEST(AssignTableTest, BothClassesAsOneTable) {
  struct Case {
    const char* name;
    std::initializer_list<std::pair<float, float>> samples;
    bool byKey;  // ValueAt(x) when true, KeyAt(x) otherwise
    float x;
    float plain;     // CAssignTable
    float monotone;  // CMonotonAssignTable
  };
  // Between two samples both tables interpolate linearly: key 15 lies halfway from 10 to 20, so
  // its value is 100 + 0.5 * 200 = 200. They part for keys outside the range, where the plain
  // table answers 0 and the monotone one the value at the nearer end. For values outside the range
  // both give the key of the nearest value.
  const Case cases[] = {
      {"inside, ascending", {{0, 0}, {10, 100}, {20, 300}}, true, 15, 200, 200},
      {"key below the range", {{0, 0}, {10, 100}, {20, 300}}, true, -5, 0, 0},
      {"key above the range", {{0, 5}, {10, 100}, {20, 300}}, true, 25, 0, 300},
      {"key below the range, first value not 0", {{0, 5}, {10, 100}, {20, 300}}, true, -5, 0, 5},
      {"key equal to the first key", {{0, 5}, {10, 100}, {20, 300}}, true, 0, 5, 5},
      {"key equal to the last key", {{0, 5}, {10, 100}, {20, 300}}, true, 20, 300, 300},
      {"bracketing keys within 1e-6",
       {{0, 5}, {10, 100}, {10.0000005f, 300}, {20, 400}},
       true,
       10.0000002f,
       100,
       100},
      {"descending keys", {{20, 300}, {10, 100}, {0, 0}}, true, 5, 50, 50},
      {"descending keys, above the range", {{20, 300}, {10, 100}, {0, 0}}, true, 30, 0, 300},
      {"descending keys, below the range", {{20, 300}, {10, 100}, {0, 0}}, true, -1, 0, 0},
      {"value inside", {{0, 0}, {10, 100}, {20, 300}}, false, 200, 15, 15},
      {"value below: nearest value", {{0, 10}, {10, 100}, {20, 300}}, false, -50, 0, 0},
      {"value above: nearest value", {{0, 10}, {10, 100}, {20, 300}}, false, 999, 20, 20},
      // Not monotone: only the plain table applies (NaN: not checked).
      {"value outside, tie: the earliest", {{0, 10}, {5, 20}, {7, 10}}, false, 0, 0, std::nanf("")},
      {"descending values", {{0, 300}, {10, 100}, {20, 0}}, false, 50, 15, 15},
      {"descending values, above", {{0, 300}, {10, 100}, {20, 0}}, false, 400, 0, 0},
      {"descending values, below", {{0, 300}, {10, 100}, {20, 0}}, false, -1, 20, 20},
      {"flat values give 0 or the first key", {{5, 7}, {10, 7}, {20, 9}}, false, 7, 0, 5},
      {"one sample", {{3, 4}}, true, 99, 4, 4},
      {"one sample, key", {{3, 4}}, false, 99, 3, 3},
      {"no samples", {}, true, 1, 0, 0},
      {"no samples, key", {}, false, 1, 0, 0},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    const auto plain = Filled<CAssignTable>(tc.samples);
    const auto mono = Filled<C1DCalibrator::CMyAssignTable>(tc.samples);
    const CAssignTable& viaBase = mono;  // the monotone forms override
    if (tc.byKey) {
      EXPECT_NEAR(plain.ValueAt(tc.x), tc.plain, 1e-4);
      // NaN marks a row without a monotone expectation. It has to be tested with isnan, because
      // NaN compares unequal even to itself.
      if (!std::isnan(tc.monotone)) {
        EXPECT_NEAR(viaBase.ValueAt(tc.x), tc.monotone, 1e-4);
      }
    } else {
      EXPECT_NEAR(plain.KeyAt(tc.x), tc.plain, 1e-4);
      if (!std::isnan(tc.monotone)) {
        EXPECT_NEAR(viaBase.KeyAt(tc.x), tc.monotone, 1e-4);
      }
    }
  }
}

TEST(AssignTableTest, EditingHelpersAndPrint) {
  CAssignTable t;
  // An empty table reports an inverted range, minimum above maximum, and Print shows it unchanged.
  EXPECT_EQ(t.MinKey(), 1e8f);
  EXPECT_EQ(t.MaxKey(), -1e7f);
  ::testing::internal::CaptureStdout();
  t.Print();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Print: 100000000.000 - -10000000.000: size:0\n");

  t.Add(2, 20);
  t.Add(-1, 5);
  EXPECT_EQ(t.Size(), 2u);
  // Entries keep the order of adding and are not sorted by key: -1 came second and stays at index
  // 1, though it is the minimum.
  EXPECT_EQ(t.GetEntry(1), (std::pair<float, float>(-1, 5)));
  ::testing::internal::CaptureStdout();
  t.Print();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "Print: -1.000 - 2.000: size:2\n\t2.000\t20.000\n\t-1.000\t5.000\n");
  t.Clear();
  EXPECT_EQ(t.Size(), 0u);
  EXPECT_EQ(t.MinKey(), -1);  // kept until the next rebuild
  EXPECT_EQ(t.MaxKey(), 2);

  float out = -3;
  // Key 5 lies outside 0 to 1, so the call fails and the output keeps its old value.
  EXPECT_FALSE(t.Interpolate(out, 5, {0, 1}, {0, 1}));
  EXPECT_EQ(out, -3);
  EXPECT_TRUE(t.Interpolate(out, 0.5f, {0, 1, 2}, {10, 20, 30}));
  EXPECT_FLOAT_EQ(out, 15);
  // Two equal keys leave no width to divide by; the call still succeeds, with 0 as the result.
  EXPECT_TRUE(t.Interpolate(out, 1, {1, 1}, {10, 20}));
  EXPECT_EQ(out, 0);
  EXPECT_EQ(t.InterpolateBetween(1, 10, 1, 20, 1), 0);
  // The arguments are key, value, key, value, then the key asked for: 10 + (30 - 10) * 1 / 4 = 15.
  EXPECT_FLOAT_EQ(t.InterpolateBetween(0, 10, 4, 30, 1), 15);
}

}  // namespace
}  // namespace zqlib
