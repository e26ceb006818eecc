// The triangulation exports as a host calls them, through libZQLib-6.so.
#include <gtest/gtest.h>

#include <cfenv>
#include <cfloat>
#include <cstdint>
#include <vector>

#include "zqlib.h"

namespace {

// Differs from every value the tests feed in or expect back, so a slot that still holds it was not
// written.
constexpr float kMark = -123.0f;

// Owns one handle for the length of a test. Copying is deleted because two owners would destroy
// the same handle twice.
class Handle {
 public:
  Handle() : h_(zqlib_triangulation_create()) {}
  ~Handle() { zqlib_triangulation_destroy(h_); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  zqlib_triangulation* get() const { return h_; }

  // The room is given apart from the count, so a test can see whether slots past the count stay
  // untouched. It must be at least as large as a positive count.
  std::vector<float> Estimate(int32_t x, int32_t y, int32_t count, size_t room) const {
    std::vector<float> out(room, kMark);
    zqlib_triangulation_estimate(h_, out.data(), count, x, y);
    return out;
  }

 private:
  zqlib_triangulation* h_;
};

// A point added before init must not turn up later; the same point added after init must.
TEST(TriangulationExports, AddPointBeforeInitAddsNothing) {
  Handle t;
  ASSERT_NE(t.get(), nullptr);
  const float v = 7.0f;
  zqlib_triangulation_addPoint(t.get(), 5, 5, &v, 1);
  zqlib_triangulation_init(t.get(), 0, 0, 10, 10, 1);
  // (100, 100) lies outside the 10 by 10 rectangle.
  EXPECT_EQ(t.Estimate(100, 100, 1, 1), std::vector<float>{0.0f});  // no point: zeros
  // No finalize follows, so the 7 below also shows that a point counts as soon as it is added.
  zqlib_triangulation_addPoint(t.get(), 5, 5, &v, 1);
  EXPECT_EQ(t.Estimate(100, 100, 1, 1), std::vector<float>{7.0f});
}

// Asking for more values than a point has gives zeros for the whole count, not a partial copy;
// asking for fewer copies just those.
TEST(TriangulationExports, EstimateCopiesOrZeroesTheCallersCount) {
  struct Case {
    const char* name;
    int32_t values;  // per point
    int32_t count;   // asked for
    // Its length is also the room given to the estimate, so trailing marks check for writes past
    // the count.
    std::vector<float> expected;
  };
  const Case cases[] = {
      {"two values, count 3: all three zeroed", 2, 3, {0, 0, 0, kMark}},
      {"five values, count 2: two copied", 5, 2, {1, 2, kMark, kMark, kMark, kMark}},
      {"count equal to the values", 3, 3, {1, 2, 3, kMark}},
      {"count 0 writes nothing", 3, 0, {kMark, kMark}},
      {"negative count writes nothing", 3, -4, {kMark, kMark}},
  };
  for (const Case& c : cases) {
    Handle t;
    zqlib_triangulation_init(t.get(), 0, 0, 100, 100, c.values);
    // Holds five values, the most that any case reads through c.values.
    const std::vector<float> v{1, 2, 3, 4, 5};
    zqlib_triangulation_addPoint(t.get(), 50, 50, v.data(), c.values);
    zqlib_triangulation_finalize(t.get());
    // Outside the rectangle: the point's own values.
    EXPECT_EQ(t.Estimate(-500, -500, c.count, c.expected.size()), c.expected) << c.name;
  }
}

// Estimates without data must still fill the caller's count with zeros, for a handle never
// initialised as well as for a null one.
TEST(TriangulationExports, UninitialisedAndNullHandles) {
  Handle t;
  EXPECT_EQ(t.Estimate(3, 3, 3, 4), (std::vector<float>{0, 0, 0, kMark}));
  // Finalizing without init must leave the handle usable, still giving zeros.
  zqlib_triangulation_finalize(t.get());
  EXPECT_EQ(t.Estimate(3, 3, 2, 2), (std::vector<float>{0, 0}));

  const float v[2] = {1, 2};
  zqlib_triangulation_init(nullptr, 0, 0, 10, 10, 2);
  zqlib_triangulation_addPoint(nullptr, 1, 1, v, 2);
  zqlib_triangulation_finalize(nullptr);
  std::vector<float> out(2, kMark);
  zqlib_triangulation_estimate(nullptr, out.data(), 2, 1, 1);
  EXPECT_EQ(out, (std::vector<float>{0, 0}));
  zqlib_triangulation_destroy(nullptr);
}

TEST(TriangulationExports, NullValuesAndOutput) {
  Handle t;
  zqlib_triangulation_init(t.get(), 0, 0, 100, 100, 2);
  zqlib_triangulation_addPoint(t.get(), 10, 10, nullptr, 2);  // taken, with no values
  const float v[2] = {4, 5};
  zqlib_triangulation_addPoint(t.get(), 10, 10, v, 2);  // a duplicate now
  zqlib_triangulation_addPoint(t.get(), 90, 90, v, 2);
  // A null output with a positive count only has to return; the estimate below shows the handle
  // still works.
  zqlib_triangulation_estimate(t.get(), nullptr, 2, 10, 10);
  // (10, 10) has no values, so outside the nearest full point is (90, 90).
  EXPECT_EQ(t.Estimate(-100, -100, 2, 2), (std::vector<float>{4, 5}));
}

TEST(TriangulationExports, WholeInt32RangeRunsClean) {
  Handle t;
  // The span from INT32_MIN to INT32_MAX is 4294967295, which does not fit in 32 signed bits, so
  // coordinate differences need a wider type.
  zqlib_triangulation_init(t.get(), INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 2);
  const int32_t at[][2] = {{INT32_MIN, INT32_MIN},
                           {INT32_MAX - 1, INT32_MIN},
                           {INT32_MIN, INT32_MAX - 1},
                           {INT32_MAX - 1, INT32_MAX - 1},
                           {0, 0},
                           {-5, 1000000000},
                           {123456789, -98765432},
                           {-2000000000, -3}};
  for (const auto& p : at) {
    // Each point carries its own coordinates as values, so an estimate at a vertex can be checked
    // against its position.
    const float v[2] = {static_cast<float>(p[0]), static_cast<float>(p[1])};
    zqlib_triangulation_addPoint(t.get(), p[0], p[1], v, 2);
  }
  zqlib_triangulation_finalize(t.get());
  // Only shows that the output was written, since corner points need not give back exact values.
  for (const auto& p : at) EXPECT_NE(t.Estimate(p[0], p[1], 2, 2), std::vector<float>(2, kMark));
  EXPECT_NE(t.Estimate(INT32_MAX, INT32_MAX, 2, 2), std::vector<float>(2, kMark));
  // At an interior vertex its own values come back.
  const std::vector<float> origin = t.Estimate(-5, 1000000000, 2, 2);
  EXPECT_FLOAT_EQ(origin[0], -5.0f);
  EXPECT_FLOAT_EQ(origin[1], 1e9f);
}

TEST(TriangulationExports, DegenerateInputKeepsTheHostsTraps) {
  // Saves the whole floating-point environment, because the traps enabled below would otherwise
  // stay on for later tests.
  fenv_t saved;
  fegetenv(&saved);
  // Flags left by earlier code are cleared before the traps are enabled, so that they cannot raise
  // one.
  feclearexcept(FE_ALL_EXCEPT);
  const int traps = FE_DIVBYZERO | FE_INVALID;
  // From here a division by zero or an invalid operation that reaches the host's settings ends the
  // process with a signal.
  feenableexcept(traps);
  Handle t;
  zqlib_triangulation_init(t.get(), 0, 0, 1000, 1000, 2);
  // Collinear and repeated points, and values whose products overflow into
  // infinities of both signs.
  const float big[2] = {FLT_MAX, -FLT_MAX};
  // Ten points from (100, 100) to (550, 550) on one diagonal. The next call repeats the second of
  // them, and (500, 0) is the only one off the line.
  for (int32_t i = 0; i < 10; ++i) zqlib_triangulation_addPoint(t.get(), 100 + 50 * i, 100 + 50 * i, big, 2);
  zqlib_triangulation_addPoint(t.get(), 150, 150, big, 2);
  zqlib_triangulation_addPoint(t.get(), 500, 0, big, 2);
  std::vector<float> out(2);
  zqlib_triangulation_estimate(t.get(), out.data(), 2, 999, 3);  // temporary fill
  zqlib_triangulation_finalize(t.get());
  // Starts outside the rectangle at -10 and then walks down the column x = 313, ending at 989.
  for (int32_t y = -10; y < 1010; y += 37) zqlib_triangulation_estimate(t.get(), out.data(), 2, 313, y);
  // Has to be read before fesetenv, which overwrites the trap mask. The comparison waits until the
  // old environment is back, so gtest runs without the traps.
  const int afterwards = fegetexcept();
  fesetenv(&saved);
  EXPECT_EQ(afterwards, traps);
}

}  // namespace
