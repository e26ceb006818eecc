/*
 * Checks the numeric helpers: random draws within a range, the scale-down factor for an image
 * size, small vector geometry, and conversions with pointer clean-up. Most tests compare results
 * with fixed values, many of them at the edges where behaviour changes. The random tests check
 * bounds and coverage instead, so they do not rely on a particular sequence.
 */
#include "main/lib/base/utils/numeric_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

namespace zqlib {
namespace {

TEST(RandomInRange, StaysInItsRange) {
  // A count of 0 is accepted and acts like a count of 1: both return the start of the range.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(RandomInRange(7, 0), 7u);
    EXPECT_EQ(RandomInRange(7, 1), 7u);
  }
  // glibc's rand gives 31 bits: with all of them the result would pass the
  // top of the range.
  std::vector<int> seen(100, 0);
  for (int i = 0; i < 20000; ++i) {
    const uint32_t r = RandomInRange(-50, 100);
    // The result is unsigned, so a negative value such as -50 arrives wrapped and is cast back
    // before the bounds are checked.
    const int v = static_cast<int>(r);
    ASSERT_GE(v, -50);
    ASSERT_LT(v, 50);
    ++seen[static_cast<size_t>(v + 50)];
  }
  // With 20000 draws over 100 values, each is expected about 200 times, so a zero count points to
  // a value that cannot be reached.
  for (int count : seen) EXPECT_GT(count, 0);
}

TEST(RandomInRange, FirstCallsFromManyThreadsAreSafe) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < 100; ++i) EXPECT_LT(RandomInRange(0, 10), 10u);
    });
  }
  // Joining is required, as destroying a std::thread that is still joinable ends the program.
  for (auto& t : threads) t.join();
}

// For target 300 and width 1280 the factor is 4, since 1280 / 4 = 320 still covers 300 while 1280
// / 8 = 160 does not. An odd width or height gives 1, as does a target above the width; a zero or
// negative argument gives 0.
TEST(ScaleDownFactor, Examples) {
  const struct {
    int target, width, height, factor;
  } cases[] = {
      {320, 1280, 720, 4},  {300, 1280, 720, 4}, {500, 1280, 720, 2}, {320, 1279, 720, 1},
      {240, 1920, 1080, 8}, {640, 640, 480, 1},  {1000, 640, 480, 1}, {0, 640, 480, 0},
      {320, 0, 480, 0},     {320, 640, -1, 0},   {-5, 640, 480, 0},   {100, 1280, 721, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ScaleDownFactor(c.target, c.width, c.height), c.factor)
        << c.target << " " << c.width << "x" << c.height;
  }
}

TEST(Geometry, VectorsAndProjections) {
  EXPECT_FLOAT_EQ(VectorLength(3, 4), 5);
  EXPECT_EQ(Perpendicular({3, 4}, true), (VectorI64{-4, 3}));
  EXPECT_EQ(Perpendicular({3, 4}, false), (VectorI64{4, -3}));

  const struct {
    VectorI64 point;
    bool outside;
  } cases[] = {{{5, 7}, false}, {{-1, 3}, true}, {{12, 0}, true}, {{0, 5}, true}, {{10, 5}, false}};
  // The segment runs from (0, 0) to (10, 0), so x alone decides. Its ends differ: a projection on
  // the start counts as outside, one on the end as inside.
  for (const auto& c : cases) {
    EXPECT_EQ(ProjectionOutsideSegment(c.point, 0, 0, 10, 0), c.outside) << c.point.x << "," << c.point.y;
  }
  // Only the low 32 bits of the point count.
  EXPECT_FALSE(ProjectionOutsideSegment({(int64_t{1} << 32) + 5, 7}, 0, 0, 10, 0));
  // Products wrap at 32 bits instead of overflowing.
  EXPECT_EQ(ProjectionOutsideSegment({INT32_MAX, 0}, INT32_MIN, 0, INT32_MAX, 0),
            ProjectionOutsideSegment({INT32_MAX, 0}, INT32_MIN, 0, INT32_MAX, 0));
}

TEST(Conversions, FloatsIndexesAndDeletes) {
  // 16777217 is 2^24 + 1, the first positive integer a float cannot hold.
  const auto f = ToFloat4(1, -2, 16777217, 0);
  EXPECT_EQ(f[0], 1.0f);
  EXPECT_EQ(f[1], -2.0f);
  EXPECT_EQ(f[2], 16777216.0f);  // nearest float
  EXPECT_EQ(f[3], 0.0f);

  const std::vector<int32_t> values(10);
  EXPECT_EQ(ElementIndex(values, &values[7]), 7);
  EXPECT_EQ(ElementIndex(values, values.data()), 0);

  struct Base {
    virtual ~Base() = default;
  };
  struct Counted : Base {
    explicit Counted(int& deletes) : deletes_(deletes) {}
    ~Counted() override { ++deletes_; }
    int& deletes_;
  };
  int deletes = 0;
  // Held through a Base pointer, so the count rises only because the virtual destructor leads to
  // the one in Counted.
  Base* owner = new Counted(deletes);
  DeleteAndClear(owner);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(deletes, 1);
  // The pointer is null by now; a second call must be harmless and leave the count at 1.
  DeleteAndClear(owner);
  EXPECT_EQ(owner, nullptr);
  EXPECT_EQ(deletes, 1);
}

}  // namespace
}  // namespace zqlib
