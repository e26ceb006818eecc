/*
 * Exercises a grid that stores the ground position of regularly spaced image points, so that later
 * lookups can interpolate instead of computing. The fixture reaches it through a configured
 * CCalibrator2D, which sets it up with 64 by 48 cells; other tests use a grid alone. Cells are
 * filled singly, in time slices or all at once, and the answers are compared with the calibrator's
 * ImageToWorldFixed. The later tests load grids from CData: sizes that do not agree are refused
 * and leave a new empty grid, while agreeing ones count as complete whatever their cells hold.
 */
#include "main/lib/calib/fix_point_helper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "main/lib/calib/calibrator2d.h"
#include "main/platform/tick.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/main/lib/calib/calib_test_values.h"

namespace zqlib {
namespace {

using calib_test::kMinStep;
using testing_support::LogCapture;

// The default ground rectangle, 7 m x 17 m.
CData DefaultConfig() { return CCalibrator2DConfig().ToCData(AFairyAccessFilter{}); }

std::vector<uint8_t> TaggedBytes(const CData& node) {
  std::vector<uint8_t> bytes(node.GetTaggedSize());
  node.WriteTagged(bytes.data());
  return bytes;
}

// Grid() hands out the helper inside cal_, not a copy, so cells computed through it are the ones
// cal_ itself holds. log_ is declared before cal_, so it is built first and destroyed last.
class FixPointHelperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cal_.Configure(DefaultConfig(), kMinStep);
    ASSERT_TRUE(cal_.IsConfigured());
  }
  CCalibratorFixPointHelper& Grid() { return cal_.FixPointHelper(); }

  LogCapture log_;
  CCalibrator2D cal_;
};

TEST_F(FixPointHelperTest, InitSizesAnEmptyGridAndBudgetsSliceIt) {
  const auto& cfg = Grid().Config();
  EXPECT_EQ(cfg.dx.Value(), 64);
  EXPECT_EQ(cfg.dy.Value(), 48);
  // 64 * 48 = 3072 cells, with one status byte each and 16 bytes of coordinates: 3072 * 16 =
  // 49152.
  ASSERT_EQ(cfg.calc.Value()->Size(), 3072u);
  ASSERT_EQ(cfg.coords.Value()->Size(), 49152u);
  for (size_t k = 0; k < 3072; ++k) ASSERT_EQ(cfg.calc.Value()->Data()[k], 0);
  EXPECT_TRUE(cfg.calc.IsChanged());
  EXPECT_EQ(Grid().TimeBudget(), 20);

  Grid().SetTimeBudget(0);
  Grid().ComputeSome();
  EXPECT_EQ(Grid().ComputedCount(), 0);
  // A budget of 0 or -2 computes nothing; of the negative values tried here, only -1 means no
  // limit.
  Grid().ComputeFor(0);
  Grid().ComputeFor(-2);
  EXPECT_EQ(Grid().ComputedCount(), 0);

  // All but the last cell, then the last one completes the grid.
  for (int64_t j = 0; j < 48; ++j)
    for (int64_t i = 0; i < 64; ++i)
      if (i != 63 || j != 47) Grid().ComputeCell({i, j});
  EXPECT_EQ(Grid().ComputedCount(), 3071);
  EXPECT_FALSE(Grid().HasData());
  Grid().ComputeCell({63, 47});
  EXPECT_TRUE(Grid().HasData());
  Grid().SetTimeBudget(-1);
  Grid().ComputeSome();
  EXPECT_EQ(Grid().ComputedCount(), 3072);
  // Cells off the grid are ignored.
  Grid().ComputeCell({64, 0});
  Grid().ComputeCell({-1, 3});
  EXPECT_EQ(Grid().ComputedCount(), 3072);
}

TEST_F(FixPointHelperTest, BudgetMinusOneComputesEverything) {
  Grid().SetTimeBudget(-1);
  Grid().ComputeSome();
  EXPECT_TRUE(Grid().HasData());
  EXPECT_EQ(Grid().ComputedCount(), 3072);
}

TEST_F(FixPointHelperTest, SlicesStopOnlyAtRowEnds) {
  // Every tick read moves time on by 7 ms: a 20 ms slice reads at its start
  // and after each row, so it ends after the third row (21 ms).
  ManualTickSource clock(0xFFFFFFF0ull, 7);  // across the 32-bit wrap
  // The slice reads the clock 0, 7, 14 and 21 ms after its start, and 0xFFFFFFF0 + 21 =
  // 0x100000005, so the elapsed time has to come out right across the wrap.
  ScopedTickSource scope(&clock);
  Grid().ComputeSome();
  EXPECT_EQ(Grid().ComputedCount(), 3 * 64);
  EXPECT_EQ(Grid().Cursor().i, 0);
  EXPECT_EQ(Grid().Cursor().j, 3);
  EXPECT_EQ(clock.Reads(), 4u);
  // The budget is looked at only after a row, so even 1 ms yields a full row of 64 cells, carrying
  // on from row 3.
  Grid().ComputeFor(1);
  EXPECT_EQ(Grid().ComputedCount(), 4 * 64);
  Grid().ComputeFor(-1);
  EXPECT_TRUE(Grid().HasData());
  EXPECT_EQ(Grid().ComputedCount(), 3072);
}

TEST(FixPointHelperAloneTest, WithoutInitNothingRunsAndWithoutOwnerCellsAreOutside) {
  CCalibratorFixPointHelper grid;
  grid.SetTimeBudget(5);
  grid.ComputeSome();
  grid.ComputeFor(-1);
  grid.ComputeFor(50);
  grid.ComputeAll();
  EXPECT_EQ(grid.ComputedCount(), 0);
  EXPECT_FALSE(grid.HasData());
  CPoint out{3, 3};
  EXPECT_FALSE(grid.Map(out, CPoint{100, 100}));
  EXPECT_FALSE(grid.IsComputedAt(CPoint{100, 100}));

  grid.Init(nullptr, 20, 4, 3);
  EXPECT_FALSE(grid.IsComputedAt(CPoint{0, 0}));
  grid.ComputeAll();
  ASSERT_TRUE(grid.HasData());
  for (int64_t j = 0; j < 3; ++j) {
    for (int64_t i = 0; i < 4; ++i) {
      // With no owner there is nothing to map with, so each of the 12 cells gets kOutside and {0,
      // 0}. That still counts as computed, which is why HasData is true above.
      EXPECT_EQ(grid.StatusAt(i, j), CCalibratorFixPointHelper::kOutside);
      EXPECT_EQ(grid.CoordsAt(i, j), (CPoint{0, 0}));
    }
  }
  EXPECT_FALSE(grid.Map(out, CPoint{100, 100}));
  EXPECT_EQ(out, (CPoint{3, 3}));
}

TEST_F(FixPointHelperTest, MapInterpolatesTheComputedMapping) {
  Grid().ComputeAll();
  int insideCorners = 0, outsideCorners = 0;
  for (int64_t j = 0; j < 48; ++j) {
    for (int64_t i = 0; i < 64; ++i) {
      const CPoint v = Grid().CellPoint(i, j);
      const uint8_t status = Grid().StatusAt(i, j);
      ASSERT_EQ(status == CCalibratorFixPointHelper::kInside, cal_.IsInValidArea(v));
      CPoint fixed;
      cal_.ImageToWorldFixed(fixed, v);
      EXPECT_EQ(Grid().CoordsAt(i, j), fixed);  // both round the same ground position
      CPoint out{-7, -7};
      const bool mapped = Grid().Map(out, v);
      if (i == 63 || j == 47) {
        EXPECT_FALSE(mapped);  // no corner beyond the last column or row
        continue;
      }
      // Map needs all four corners of a cell to be inside the valid area; one corner outside is
      // enough for a refusal.
      const bool allInside = status == 1 && Grid().StatusAt(i + 1, j) == 1 &&
                             Grid().StatusAt(i, j + 1) == 1 && Grid().StatusAt(i + 1, j + 1) == 1;
      EXPECT_EQ(mapped, allInside) << i << "," << j;
      if (mapped) {
        ++insideCorners;
        // v lies exactly on a cell corner, so the interpolation puts its full weight there and
        // must give that corner's value unchanged.
        EXPECT_EQ(out, fixed);
      } else {
        ++outsideCorners;
        EXPECT_EQ(out, (CPoint{-7, -7}));
      }
    }
  }
  // Both outcomes must occur often enough, or the checks in the loop would prove little.
  EXPECT_GT(insideCorners, 200);
  EXPECT_GT(outsideCorners, 200);

  // Inside cells the bilinear answer stays within 2/16 m and 2 % of the
  // computed one (cells near the horizon span many metres).
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coord(0, 16383);
  int compared = 0;
  for (int n = 0; n < 5000; ++n) {
    const CPoint v{coord(rng), coord(rng)};
    CPoint viaGrid, computed;
    if (!Grid().Map(viaGrid, v)) continue;
    cal_.ImageToWorldFixed(computed, v);
    ++compared;
    // Fixed coordinates are sixteenths of a metre. For a point 50 m away, which is 800 units, the
    // tolerance is 2 + 16 = 18 units, a little over 1.1 m.
    const double tolerance = 2 + 0.02 * std::hypot(double(computed.x), double(computed.y));
    EXPECT_LE(std::hypot(double(viaGrid.x - computed.x), double(viaGrid.y - computed.y)), tolerance)
        << v.x << "," << v.y;
    CPointF metres{-1, -1};
    ASSERT_TRUE(Grid().MapF(metres, v));
    EXPECT_EQ(metres, (CPointF{viaGrid.x / 16.0f, viaGrid.y / 16.0f}));
  }
  EXPECT_GT(compared, 500);
}

TEST_F(FixPointHelperTest, IsComputedAtLooksAtTheNearestCell) {
  Grid().ComputeCell({5, 4});
  const CPoint corner = Grid().CellPoint(5, 4);
  EXPECT_TRUE(Grid().IsComputedAt(corner));
  // Cells are 16384 / 64 = 256 units wide, so the nearest cell changes at 128: an offset of 127
  // still rounds to cell {5, 4}, while 129 to the right rounds to column 6, which has not been
  // computed.
  EXPECT_TRUE(Grid().IsComputedAt(CPoint{corner.x + 127, corner.y - 127}));
  EXPECT_FALSE(Grid().IsComputedAt(CPoint{corner.x + 129, corner.y}));
  // -200 is closer to -256 than to 0, so it rounds to column -1, off the grid.
  EXPECT_FALSE(Grid().IsComputedAt(CPoint{-200, 0}));
  EXPECT_FALSE(Grid().IsComputedAt(CPoint{0, 16384}));  // row 64 of 48
}

TEST_F(FixPointHelperTest, StoredGridLoadsWithoutRecomputing) {
  CData grid;
  Grid().ToCData(grid);  // completes the grid first
  ASSERT_TRUE(Grid().HasData());
  ASSERT_EQ(grid.GetCount(), 4u);

  CData stored;
  const std::vector<uint8_t> bytes = TaggedBytes(CCalibrator2DConfig().ToCData(AFairyAccessFilter{}));
  CData config;
  ASSERT_TRUE(config.ReadTagged(bytes.data(), bytes.size()));
  config.AddNode(TokenId("FixPointHelper"), CData(grid));
  const std::vector<uint8_t> withGrid = TaggedBytes(config);
  ASSERT_TRUE(stored.ReadTagged(withGrid.data(), withGrid.size()));

  CCalibrator2D loaded;
  loaded.Configure(stored, kMinStep);
  ASSERT_TRUE(loaded.IsConfigured());
  EXPECT_TRUE(loaded.UseFixPoints());
  EXPECT_TRUE(loaded.FixPointHelper().HasData());
  EXPECT_EQ(loaded.FixPointHelper().ComputedCount(), 3072);
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> coord(0, 16383);
  for (int n = 0; n < 2000; ++n) {
    const CPoint v{coord(rng), coord(rng)};
    CPoint a{1, 1}, b{1, 1};
    // ImageToWorldFixed answers from the grid once UseFixPoints is true, so it must match Map
    // exactly, refusals included, where both outputs keep their {1, 1}.
    ASSERT_EQ(Grid().Map(a, v), loaded.ImageToWorldFixed(b, v));
    EXPECT_EQ(a, b);
  }
  // The loaded grid writes itself back unchanged.
  CData again;
  loaded.FixPointHelper().ToCData(again);
  EXPECT_EQ(TaggedBytes(again), TaggedBytes(grid));
}

// One stored grid for the tables below. The byte counts are given apart from dx and dy so that a
// row can describe a grid whose parts disagree; calcStart skips bytes at the front of the status
// data.
struct StoredGrid {
  const char* name;
  int32_t dx, dy;
  int64_t calcBytes, coordBytes;
  uint64_t calcStart = 0;
  uint8_t status = 1;
};

CData StoredGridNode(const StoredGrid& g) {
  CData node;
  node.AddInt(TokenId("Dx"), g.dx);
  node.AddInt(TokenId("Dy"), g.dy);
  auto calc = std::make_shared<CBinData>(std::vector<uint8_t>(size_t(g.calcBytes), g.status));
  calc->start = g.calcStart;
  node.AddBinData(TokenId("Calc"), calc);
  // Filling with one byte value makes each coordinate 0x1111111111111111 in either byte order,
  // which is easy to recognise in an answer.
  node.AddBinData(TokenId("Coords"),
                  std::make_shared<CBinData>(std::vector<uint8_t>(size_t(g.coordBytes), 0x11)));
  return node;
}

TEST_F(FixPointHelperTest, StoredGridsThatDoNotFitGiveAFreshGrid) {
  // An accepted grid has dx * dy status bytes and 16 times as many coordinate bytes, and its cell
  // count must fit int32: 16384 * 131073 = 2147500032 does not. In whole numbers 16384 / 16385 is
  // 0, which leaves cells without a width, and a start of 5 leaves only 3067 of 3072 status bytes.
  const std::vector<StoredGrid> refused = {
      {"Dx 16385: cells of width 0", 16385, 1, 16385, 16385 * 16},
      {"cells beyond int32", 16384, 131073, 0, 0},
      {"Dx -1 against 48 rows", -1, 48, 48, 48 * 16},
      {"short status", 64, 48, 3071, 49152},
      {"long status", 64, 48, 3073, 49152},
      {"short coords", 64, 48, 3072, 49151},
      {"long coords", 64, 48, 3072, 49168},
      {"offset cuts status", 64, 48, 3072, 49152, 5},
  };
  for (const StoredGrid& g : refused) {
    SCOPED_TRACE(g.name);
    CCalibrator2D cal;
    cal.Configure(DefaultConfig(), kMinStep);
    EXPECT_FALSE(cal.FixPointHelper().FromCData(StoredGridNode(g)));
    const auto& grid = cal.FixPointHelper();
    EXPECT_FALSE(grid.HasData());
    EXPECT_EQ(grid.ComputedCount(), 0);
    EXPECT_EQ(grid.Config().dx.Value(), 64);
    EXPECT_EQ(grid.Config().dy.Value(), 48);
    EXPECT_EQ(grid.Config().calc.Value()->Size(), 3072u);
    CPoint out;
    // The answers do not matter here; the calls only have to stay within the new grid after the
    // refused load.
    grid.Map(out, CPoint{8000, 8000});
    grid.IsComputedAt(CPoint{16383, 16383});

    // Through a configuration: the calibrator computes instead.
    CData config = DefaultConfig();
    config.AddNode(TokenId("FixPointHelper"), StoredGridNode(g));
    cal.Configure(config, kMinStep);
    EXPECT_TRUE(cal.IsConfigured());
    EXPECT_FALSE(cal.UseFixPoints());
    CPoint computed;
    EXPECT_TRUE(cal.ImageToWorldFixed(computed, CPoint{6000, 7000}));
    EXPECT_NE(computed.x, 0x1111111111111111);
  }
  // The same shapes, fitting, load as they are, whatever status their cells hold.
  const CPoint stored{0x1111111111111111, 0x1111111111111111};
  for (const uint8_t status : {1, 0, 3}) {
    SCOPED_TRACE(int(status));
    CCalibratorFixPointHelper grid;
    ASSERT_TRUE(grid.FromCData(StoredGridNode({"fits", 2, 3, 6, 96, 0, status})));
    EXPECT_TRUE(grid.HasData());
    EXPECT_EQ(grid.ComputedCount(), 6);
    EXPECT_EQ(grid.StatusAt(1, 2), status);
    EXPECT_EQ(grid.CoordsAt(1, 2), stored);
    CPoint out;
    // All four corners hold the same value, so interpolating returns it, for status 0 and 3 as
    // well as for 1.
    EXPECT_TRUE(grid.Map(out, CPoint{100, 100}));
    EXPECT_EQ(out, stored);
  }
}

// Grids without a cell Map can use load as stored: Map answers false for
// every point and the calibrator keeps them, as it keeps any stored grid.
TEST_F(FixPointHelperTest, StoredGridsWithoutUsableCellsLoadAsStored) {
  // Each row passes the size check, even -2 * -3 = 6 with 6 status bytes and 96 coordinate bytes,
  // but none has a cell with both a right and a lower neighbour.
  const std::vector<StoredGrid> kept = {
      {"Dx 0", 0, 48, 0, 0},
      {"Dy 0", 64, 0, 0, 0},
      {"both negative", -2, -3, 6, 96},
      {"one column of 20000 rows", 1, 20000, 20000, 320000},
  };
  for (const StoredGrid& g : kept) {
    SCOPED_TRACE(g.name);
    CCalibratorFixPointHelper grid;
    ASSERT_TRUE(grid.FromCData(StoredGridNode(g)));
    EXPECT_TRUE(grid.HasData());
    EXPECT_EQ(grid.ComputedCount(), g.dx * g.dy);
    for (const CPoint v : {CPoint{0, 0}, CPoint{8000, 8000}, CPoint{16383, 16383}, CPoint{-5, 20000}}) {
      CPoint out{7, 7};
      EXPECT_FALSE(grid.Map(out, v));
      EXPECT_EQ(out, (CPoint{7, 7}));
      // A complete grid answers true even for {-5, 20000}, whereas a partly filled one looks at
      // the nearest cell.
      EXPECT_TRUE(grid.IsComputedAt(v));
    }
    CData again;
    grid.ToCData(again);
    // The fallback is 1 so that a missing key cannot pass for a stored 0.
    EXPECT_EQ(again.GetInt(TokenId("Dx"), 1), g.dx);
    EXPECT_EQ(again.GetInt(TokenId("Dy"), 1), g.dy);

    CData config = DefaultConfig();
    config.AddNode(TokenId("FixPointHelper"), StoredGridNode(g));
    CCalibrator2D cal;
    cal.Configure(config, kMinStep);
    EXPECT_TRUE(cal.IsConfigured());
    EXPECT_TRUE(cal.UseFixPoints());
    CPoint answer;
    // This point can be computed when no grid is stored, but a kept grid has the last word and
    // there is no falling back to computing.
    EXPECT_FALSE(cal.ImageToWorldFixed(answer, CPoint{6000, 7000}));
  }
}

TEST_F(FixPointHelperTest, AStoredGridWithUncomputedCellsIsUsedAsStored) {
  CData config = DefaultConfig();
  config.AddNode(TokenId("FixPointHelper"), StoredGridNode({"status 0", 64, 48, 3072, 49152, 0, 0}));
  CCalibrator2D cal;
  cal.Configure(config, kMinStep);
  ASSERT_TRUE(cal.IsConfigured());
  EXPECT_TRUE(cal.UseFixPoints());
  const auto& grid = cal.FixPointHelper();
  EXPECT_TRUE(grid.HasData());
  EXPECT_EQ(grid.ComputedCount(), 3072);
  EXPECT_EQ(grid.StatusAt(10, 20), CCalibratorFixPointHelper::kNotComputed);
  CPoint out;
  EXPECT_TRUE(cal.ImageToWorldFixed(out, CPoint{6000, 7000}));
  EXPECT_EQ(out, (CPoint{0x1111111111111111, 0x1111111111111111}));
}

TEST(FixPointHelperAloneTest, ExtremeStoredValuesAndPointsStayDefined) {
  CData node;
  node.AddInt(TokenId("Dx"), 2);
  node.AddInt(TokenId("Dy"), 2);
  node.AddBinData(TokenId("Calc"), std::make_shared<CBinData>(std::vector<uint8_t>{1, 1, 1, 1}));
  std::vector<uint8_t> coords(64, 0);
  for (int k = 0; k < 4; ++k) {
    const uint8_t fill = k % 2 == 0 ? 0x7F : 0x80;
    for (int b = 0; b < 16; ++b)
      coords[size_t(k * 16 + b)] = b % 8 == 7 ? fill : (fill == 0x7F ? 0xFF : 0x00);
  }
  // In little-endian order the even cells hold the largest int64_t and the odd ones the smallest,
  // so the difference between the two does not itself fit in int64_t.
  node.AddBinData(TokenId("Coords"), std::make_shared<CBinData>(coords));
  CCalibratorFixPointHelper grid;
  ASSERT_TRUE(grid.FromCData(node));
  const int64_t big = std::numeric_limits<int64_t>::max();
  for (const CPoint v : {CPoint{0, 0}, CPoint{-big, -big}, CPoint{4000, 8191}, CPoint{-8000, 100}}) {
    CPoint out;
    grid.Map(out, v);
  }
  CPoint out;
  ASSERT_TRUE(grid.Map(out, CPoint{0, 0}));
  // The largest int64_t has no exact double: it would round up to 2^63, which is out of range for
  // a cast back, yet the exact value is expected here.
  EXPECT_EQ(out, (CPoint{big, big}));
}

}  // namespace
}  // namespace zqlib
