/*
 * Checks the perspective model against hand-worked numbers and against a synthetic camera that
 * projects known world points. Coordinates enter and leave a CData tree in units of 1/16384 of a
 * size: reading computes (v * size + 8192) / 16384 in integers, and writing divides by the width.
 * The geometry tests set ground corners, vanishing points and bars, then compare the height
 * transfer, wireframe, guides and bar check with what the camera or a simple square predicts. In a
 * full wireframe bar 0 supplies the height, and bar 1's top is recomputed from it.
 */
#include "main/lib/calib/geometry/perspective_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/exception.h"
#include "tests/support/calib_fixtures.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib {
namespace {

using testing_support::Keys;

// An unknown name is reported but does not stop the test, because EXPECT_NE is not fatal; the
// absent token is then returned and used like any other.
Token T(const char* name) {
  const Token t = TokenTable::Lookup(name);
  EXPECT_NE(t, TokenTable::kAbsent) << name;
  return t;
}

// Appends one element under key 0, the form ToCData also writes. X0 and Y0 give the base and X1
// and Y1 the top, all in 1/16384 units rather than pixels.
void AddBar(CData& highs, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  CData& bar = highs.AddNode(0);
  bar.AddInt(T("X0Virtual"), x0);
  bar.AddInt(T("Y0Virtual"), y0);
  bar.AddInt(T("X1Virtual"), x1);
  bar.AddInt(T("Y1Virtual"), y1);
}

// Leaves x and y at their default of 0. That matters in AreBarsValid, where the stored point is
// still consulted for a vanishing point at infinity.
CVanishingPoint Direction(float dx, float dy) {
  CVanishingPoint v;
  v.atInfinity = true;
  v.dx = dx;
  v.dy = dy;
  return v;
}

// Fills the float position and its rounded integer copy together, so that the two agree whichever
// one the model reads. atInfinity keeps its default of false.
CVanishingPoint At(float x, float y) {
  CVanishingPoint v;
  v.x = x;
  v.y = y;
  v.ix = std::lround(x);
  v.iy = std::lround(y);
  return v;
}

CPointF F(const zqtest::Point2& p) { return CPointF{float(p.x), float(p.y)}; }

// The tolerance holds for x and y separately, not for the distance between the points.
void ExpectNear(const CPointF& got, const CPointF& want, float tolerance, const std::string& what) {
  EXPECT_NEAR(got.x, want.x, tolerance) << what;
  EXPECT_NEAR(got.y, want.y, tolerance) << what;
}

TEST(CPerspectiveModelTest, ConstructorPlacesTheBars) {
  const CPerspectiveModel m(640, 480);
  EXPECT_EQ(m.width, 640);
  EXPECT_EQ(m.height, 480);
  // 640 / 3 truncates to 213 and the second bar stands at twice that, 426. Both ends of a bar
  // share one x, so the default bars are upright in the image.
  EXPECT_EQ(m.bars[0], (CHeightBar{{213, 160}, {213, 280}}));
  EXPECT_EQ(m.bars[1], (CHeightBar{{426, 160}, {426, 280}}));
  const CPerspectiveModel odd(-7, 10);  // integer division truncates toward zero
  // -7 / 3 is -2.33 and gives -2; rounding down would give -3 here and -5 instead of -4 for the
  // second bar.
  EXPECT_EQ(odd.bars[0], (CHeightBar{{-2, 3}, {-2, 5}}));
  EXPECT_EQ(odd.bars[1], (CHeightBar{{-4, 3}, {-4, 5}}));
}

// Each coordinate falls back on its own: a corner with only its x present takes that x and keeps
// the default y.
TEST(CPerspectiveModelTest, FromCDataDefaultsAndTypes) {
  const CPerspectiveModel fresh(640, 480);
  {
    CPerspectiveModel m(640, 480);
    m.FromCData(CData(), 640);
    EXPECT_EQ(m.ground[0], (CPointF{200, 200}));
    EXPECT_EQ(m.ground[1], (CPointF{300, 200}));
    EXPECT_EQ(m.ground[2], (CPointF{300, 300}));
    EXPECT_EQ(m.ground[3], (CPointF{200, 300}));
    EXPECT_EQ(m.bars, fresh.bars);  // no "Highs": bars untouched
  }
  {
    // Only int32 items count: an int64 or a double is replaced by the default.
    CData node;
    // If the int64 were accepted, x would be (8192 * 640 + 8192) / 16384 = 320, so the expected
    // 200 shows that the type is checked as well as the key.
    node.AddInt64(T("X0Virtual"), 8192);
    node.AddDouble(T("Y0Virtual"), 8192);
    node.AddInt(T("X2Virtual"), 16384);
    node.AddInt(T("Y3Virtual"), -8192);
    node.AddInt(T("Highs"), 1);  // not a node: bars untouched
    CPerspectiveModel m(640, 480);
    m.FromCData(node, 640);
    EXPECT_EQ(m.ground[0], (CPointF{200, 200}));
    // 16384 stands for the full size and gives 640, while the y that was not supplied stays at its
    // default of 300.
    EXPECT_EQ(m.ground[2], (CPointF{640, 300}));
    EXPECT_EQ(m.ground[3], (CPointF{200, -319}));  // (-8192 * 640 + 8192) / 16384 truncates
    EXPECT_EQ(m.bars, fresh.bars);
  }
}

TEST(CPerspectiveModelTest, FromCDataBars) {
  const CPerspectiveModel fresh(640, 480);
  {
    // One element changes bar 0 only.
    CData node;
    // At size 640, 1638 gives 1056512 / 16384 = 64.48, hence 64, and 1700 gives 66.9, hence 66.
    // The added 8192 does not make this round to nearest in every case, because 2048 lands on 80.5
    // and is cut to 80.
    AddBar(node.AddNode(T("Highs")), 1638, 4096, 1700, 2048);
    CPerspectiveModel m(640, 480);
    m.FromCData(node, 640);
    EXPECT_EQ(m.bars[0], (CHeightBar{{64, 160}, {66, 80}}));
    EXPECT_EQ(m.bars[1], fresh.bars[1]);
  }
  {
    // Empty elements take the defaults; a third element is not read; the
    // top's x follows the base's.
    CData node;
    CData& highs = node.AddNode(T("Highs"));
    highs.AddNode(0);
    highs.AddNode(0).AddInt(T("X0Virtual"), 8192);
    // An int in this position would be noticed if it were read, since the same kind of item at
    // index 1 raises the exception tested below.
    highs.AddInt(0, 5);
    CPerspectiveModel m(640, 480);
    m.FromCData(node, 640);
    // The default top differs by bar: y is 160 for bar 0 and 200 for bar 1, while the default base
    // y is 120 for both.
    EXPECT_EQ(m.bars[0], (CHeightBar{{120, 120}, {120, 160}}));
    EXPECT_EQ(m.bars[1], (CHeightBar{{320, 120}, {320, 200}}));
  }
  {
    // Element 1 no node: "Unknown index: 1", bar 0 already read.
    CData node;
    CData& highs = node.AddNode(T("Highs"));
    // Both axes are scaled by the size passed to FromCData, so 16384 gives y = 640 even though the
    // model is only 480 high.
    AddBar(highs, 0, 0, 16384, 16384);
    highs.AddInt(0, 7);
    CPerspectiveModel m(640, 480);
    // The exception is caught by hand so that its text and the half-read model can both be
    // checked. Reading is not all or nothing: a caller that catches the exception keeps whatever
    // was read before the bad element.
    try {
      m.FromCData(node, 640);
      ADD_FAILURE() << "no exception";
    } catch (const CDataException& e) {
      EXPECT_STREQ(e.what(), "Exception - Unknown index: 1");
    }
    EXPECT_EQ(m.bars[0], (CHeightBar{{0, 0}, {640, 640}}));
    EXPECT_EQ(m.bars[1], fresh.bars[1]);
    // Equality with an empty CQuad also shows that the constructor leaves the ground corners at
    // their default values and sets only the bars.
    EXPECT_EQ(m.ground, CQuad{});  // the ground is read after the bars
  }
}

// Repeats the reading on a node large enough to have a lookup index, with one item added before
// the index is checked and one after it.
TEST(CPerspectiveModelTest, FromCDataFindsItemsThroughTheIndex) {
  CData node;
  for (int i = 0; i < 60; ++i) node.AddInt(T("Width"), i);
  node.AddInt(T("X1Virtual"), 4096);
  // The miss is asserted first, so finding the key later proves that the late AddInt reached the
  // index.
  ASSERT_EQ(node.FindByName("Y3Virtual"), -1);
  // Without an index the rest would only repeat the plain search, so the test stops here in that
  // case.
  ASSERT_TRUE(node.HasIndex());
  node.AddInt(T("Y3Virtual"), 12288);  // entered into the index as it is added
  CPerspectiveModel m(640, 480);
  m.FromCData(node, 640);
  // 4096 is a quarter of 16384 and gives 160; the missing Y1 takes its default of 200. In the same
  // way 12288 is three quarters and gives 480 for corner 3.
  EXPECT_EQ(m.ground[1], (CPointF{160, 200}));
  EXPECT_EQ(m.ground[3], (CPointF{200, 480}));
}

// A camera 4 m up, tilted 25 degrees down, over a ground square turned by
// 30 degrees so that both horizontal vanishing points are finite.
struct CameraScene {
  zqtest::SyntheticCamera camera{4, 25, 500, 320, 240};
  // The height of bar 0, and therefore the height expected above each ground point to which the
  // model transfers it.
  static constexpr double kHeight = 1.8;
  double turn = 30 * M_PI / 180;

  // Rotates (u, v) by turn and then moves the result 10 along the second axis. For example (2, 0)
  // becomes (1.73, 11).
  zqtest::Point2 World(double u, double v) const {
    return {u * std::cos(turn) - v * std::sin(turn), 10 + u * std::sin(turn) + v * std::cos(turn)};
  }
  // Projects the point z above ground position (u, v). Calling it with z = 0 and again with a
  // height gives the base and the exact top that the model should reproduce.
  CPointF Ground(double u, double v, double z = 0) const {
    const zqtest::Point2 w = World(u, v);
    return F(camera.Project(w.x, w.y, z));
  }
  // The image of a world direction's lines through two points.
  CVanishingPoint Vanishing(const CPointF& p1, const CPointF& q1, const CPointF& p2,
                            const CPointF& q2) const {
    // Two parallel world lines meet in the image at the vanishing point of their common direction,
    // so the arguments must be two such lines with two points on each.
    return CVanishingPoint(CLine::ThroughPoints(p1, q1), CLine::ThroughPoints(p2, q2));
  }

  // Builds a consistent model from projections alone, so that TransferHeight and BuildWireframe
  // can be judged against the same camera.
  CPerspectiveModel Model() const {
    CPerspectiveModel m(640, 480);
    const double corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
    for (int i = 0; i < 4; ++i) m.ground[i] = Ground(corners[i][0], corners[i][1]);
    // Sides 0-3 and 1-2 run along v and give the first vanishing point; sides 0-1 and 3-2 run
    // along u and give the second. The pairing depends on the corners going round the square in
    // order.
    m.vpFirst = Vanishing(m.ground[0], m.ground[3], m.ground[1], m.ground[2]);
    m.vpSecond = Vanishing(m.ground[0], m.ground[1], m.ground[3], m.ground[2]);
    m.vpVertical = Vanishing(Ground(-3, 0), Ground(-3, 0, 2), Ground(3, 1), Ground(3, 1, 2));
    m.bars[0] = CHeightBar{Ground(-1, 0), Ground(-1, 0, kHeight)};
    // Bar 1 is given height 1.0 rather than kHeight, so a wireframe that kept its old top would
    // miss the expected position.
    m.bars[1] = CHeightBar{Ground(1, 1), Ground(1, 1, 1.0)};
    return m;
  }
};

TEST(CPerspectiveModelTest, TransferHeightAgreesWithTheCamera) {
  const CameraScene scene;
  const CPerspectiveModel m = scene.Model();
  // These guards keep the scene on finite vanishing points; otherwise the comparison could pass
  // without exercising that case.
  ASSERT_FALSE(m.vpFirst.atInfinity);
  ASSERT_FALSE(m.vpSecond.atInfinity);
  ASSERT_FALSE(m.vpVertical.atInfinity);
  // Covers the middle of the square, its corner 3, another point within it and two beyond it, so
  // the transfer is not tied to the ground area.
  const double points[][2] = {{0, 0}, {-2, 2}, {1.5, -1}, {3, 4}, {-4, -3}};
  for (const auto& p : points) {
    CPointF top;
    ASSERT_TRUE(m.TransferHeight(top, scene.Ground(p[0], p[1])));
    // The expected top is projected directly by the camera, which knows nothing of bars or
    // vanishing points, so the two results are reached independently.
    ExpectNear(top, scene.Ground(p[0], p[1], CameraScene::kHeight), 2.0f,
               std::to_string(p[0]) + "," + std::to_string(p[1]));
  }
}

TEST(CPerspectiveModelTest, BuildWireframe) {
  const CameraScene scene;
  CPerspectiveModel m = scene.Model();
  std::vector<CIntSegment> segments{CIntSegment(1, 2, 3, 4)};  // appended to
  CPointF secondTop;
  ASSERT_TRUE(m.BuildWireframe(secondTop, segments));
  // One segment was there before and nine are added: four uprights at the corners, the second bar,
  // then four top edges.
  ASSERT_EQ(segments.size(), 10u);
  EXPECT_EQ(segments[0], CIntSegment(1, 2, 3, 4));
  // Ends are compared in order, so a segment with its ends swapped fails. Uprights run from top to
  // ground.
  const auto near = [](const CIntSegment& s, const CPointF& p1, const CPointF& p2, const std::string& what) {
    EXPECT_NEAR(s.x1, p1.x, 3) << what;
    EXPECT_NEAR(s.y1, p1.y, 3) << what;
    EXPECT_NEAR(s.x2, p2.x, 3) << what;
    EXPECT_NEAR(s.y2, p2.y, 3) << what;
  };
  const double corners[4][2] = {{-2, -2}, {2, -2}, {2, 2}, {-2, 2}};
  CPointF tops[4];
  for (int i = 0; i < 4; ++i) {
    tops[i] = scene.Ground(corners[i][0], corners[i][1], CameraScene::kHeight);
    near(segments[1 + i], tops[i], m.ground[i], "vertical edge " + std::to_string(i));
    // The ground end is the corner rounded half up.
    EXPECT_EQ(segments[1 + i].x2, int32_t(std::floor(double(m.ground[i].x) + 0.5)));
    EXPECT_EQ(segments[1 + i].y2, int32_t(std::floor(double(m.ground[i].y) + 0.5)));
  }
  const CPointF wantTop = scene.Ground(1, 1, CameraScene::kHeight);
  ExpectNear(secondTop, wantTop, 2.0f, "second top");
  // The top is returned and also stored in the model, which is why this model cannot be const.
  EXPECT_EQ(m.bars[1].top, secondTop);
  near(segments[5], wantTop, m.bars[1].base, "second bar");
  near(segments[6], tops[0], tops[1], "top 0-1");
  near(segments[7], tops[1], tops[2], "top 1-2");
  near(segments[8], tops[2], tops[3], "top 2-3");
  // The closing edge runs from corner 0 to corner 3, not from 3 to 0 as a walk round the square
  // would.
  near(segments[9], tops[0], tops[3], "top 0-3");
}

TEST(CPerspectiveModelTest, BuildWireframeStopsAtAParallelPair) {
  CPerspectiveModel m(640, 480);
  m.vpFirst = At(320, -400);
  m.vpSecond = At(1400, -100);
  m.vpVertical = At(300, 3000);
  m.bars[0] = CHeightBar{{200, 300}, {200, 200}};
  m.ground[0] = CPointF{150, 350};
  m.ground[1] = CPointF{400, 340};
  m.ground[2] = CPointF{420, 250};
  m.ground[3] = CPointF{160, 260};
  // Bar 1's line toward the first vanishing point runs parallel to bar 0's
  // toward the second: the construction fails there, after the four corners.
  m.bars[1].base = CPointF{320 + 200 - 1400, -400 + 300 + 100};
  const CPointF oldTop = m.bars[1].top;
  std::vector<CIntSegment> segments;
  CPointF secondTop{-1, -1};
  // Bar 1's base (-880, 0) to (320, -400) and bar 0's base (200, 300) to (1400, -100) both have
  // direction (1200, -400), so they never meet. The corner segments already appended stay, while
  // secondTop and bar 1's top keep their old values, so a caller must check the result before
  // using either.
  EXPECT_FALSE(m.BuildWireframe(secondTop, segments));
  EXPECT_EQ(segments.size(), 4u);
  EXPECT_EQ(secondTop, (CPointF{-1, -1}));
  EXPECT_EQ(m.bars[1].top, oldTop);

  // Both horizontal directions the same: the first corner already fails.
  m.vpFirst = Direction(1, 0);
  // (1, 0) and (2, 0) differ only in length. No usable intersection exists even for the first
  // corner, so nothing is appended.
  m.vpSecond = Direction(2, 0);
  segments.clear();
  EXPECT_FALSE(m.BuildWireframe(secondTop, segments));
  EXPECT_TRUE(segments.empty());
}

// The bars must have their bases and tops apart and must point away from the vertical vanishing
// point. The distances between ends are compared squared with r itself, so 3 px (9) is too close
// and 4 px (16) is enough.
TEST(CPerspectiveModelTest, AreBarsValid) {
  // Width 640: r = (640 * 256 + 8192) / 16384 = 10.
  struct Case {
    const char* what;
    CHeightBar bar0, bar1;
    CVanishingPoint vertical;
    bool valid;
  };
  // Image y grows downward and this point lies far below, so a bar whose top has the smaller y
  // points away from it, as an upright object should.
  const CVanishingPoint below = At(320, 5000);
  const Case cases[] = {
      {"apart, pointing up", {{100, 300}, {100, 200}}, {{300, 300}, {300, 220}}, below, true},
      {"bases 3 apart (9 < r)", {{100, 300}, {100, 200}}, {{103, 300}, {130, 220}}, below, false},
      {"bases 4 apart (16 >= r)", {{100, 300}, {100, 200}}, {{104, 300}, {130, 220}}, below, true},
      {"tops 3 apart", {{100, 300}, {100, 200}}, {{200, 300}, {103, 200}}, below, false},
      {"bar 0 toward the vanishing point", {{100, 200}, {100, 300}}, {{300, 300}, {300, 220}}, below, false},
      {"bar 1 toward the vanishing point", {{100, 300}, {100, 200}}, {{300, 220}, {300, 300}}, below, false},
      {"vertical at infinity, bar 1 on bar 0's line",
       {{100, 300}, {100, 200}},
       {{100, 150}, {100, 50}},
       Direction(0, 1),
       false},
  };
  for (const Case& c : cases) {
    CPerspectiveModel m(640, 480);
    m.bars = {c.bar0, c.bar1};
    m.vpVertical = c.vertical;
    EXPECT_EQ(m.AreBarsValid(), c.valid) << c.what;
  }
  {
    // At infinity the stored point (0, 0) still decides the direction: bars
    // 20 px apart and pointing away from it pass.
    CPerspectiveModel m(640, 480);
    // Seen from (0, 0), bar 0 goes from distance 141 at its base to 224 at its top, so it points
    // away. The lines are 20 px apart, and 400 exceeds r * r = 100.
    m.bars = {CHeightBar{{100, 100}, {100, 200}}, CHeightBar{{120, 100}, {120, 200}}};
    m.vpVertical = Direction(0, 1);
    EXPECT_TRUE(m.AreBarsValid());
    // 5 px from bar 0's line: 25 passes r but not r * r.
    m.bars[1] = CHeightBar{{105, 100}, {105, 200}};
    EXPECT_FALSE(m.AreBarsValid());
  }
}

// An axis-aligned ground square with both vanishing points at infinity.
CPerspectiveModel SquareModel(float shift = 0) {
  // The shift moves corners and bars together along both axes, but not the directions, so the
  // shape stays the same. Sides 0-3 and 1-2 follow vpFirst (0, 1), and sides 0-1 and 3-2 follow
  // vpSecond (1, 0).
  CPerspectiveModel m(640, 480);
  m.ground[0] = CPointF{100 + shift, 100 + shift};
  m.ground[1] = CPointF{300 + shift, 100 + shift};
  m.ground[2] = CPointF{300 + shift, 300 + shift};
  m.ground[3] = CPointF{100 + shift, 300 + shift};
  m.vpFirst = Direction(0, 1);
  m.vpSecond = Direction(1, 0);
  m.bars[0] = CHeightBar{{150 + shift, 150 + shift}, {150 + shift, 50 + shift}};
  m.bars[1] = CHeightBar{{250 + shift, 200 + shift}, {250 + shift, 100 + shift}};
  return m;
}

TEST(CPerspectiveModelTest, GuidesThrough) {
  const CPerspectiveModel m = SquareModel();
  std::vector<CIntSegment> out{CIntSegment(9, 9, 9, 9)};
  // Appends to the vector, unlike GetGuides, which replaces its contents. The eight new segments
  // come in two groups of four, first along vpSecond and then along vpFirst.
  m.GuidesThrough(out, CPointF{150, 150});
  const std::vector<CIntSegment> want = {CIntSegment(9, 9, 9, 9),
                                         // Across: from side 3-0 to side 1-2, the nearer end joined to p, the
                                         // ends joined to the nearer side 0-1.
                                         CIntSegment(100, 150, 300, 150), CIntSegment(100, 150, 150, 150),
                                         CIntSegment(100, 150, 100, 100), CIntSegment(300, 150, 300, 100),
                                         // Along: from side 0-1 to side 3-2, then joined to side 0-3.
                                         CIntSegment(150, 100, 150, 300), CIntSegment(150, 100, 150, 150),
                                         CIntSegment(150, 100, 100, 100), CIntSegment(150, 300, 100, 300)};
  EXPECT_EQ(out, want);

  // Float ends round half up.
  out.clear();
  m.GuidesThrough(out, CPointF{150.5f, 149.4f});
  ASSERT_EQ(out.size(), 8u);
  EXPECT_EQ(out[1], CIntSegment(100, 149, 151, 149));

  // Every intersection fails: only the corner segments, from (0, 0).
  CPerspectiveModel flat = SquareModel();
  flat.vpFirst = Direction(1, 0);
  out.clear();
  flat.GuidesThrough(out, CPointF{150, 150});
  const std::vector<CIntSegment> corners = {CIntSegment(0, 0, 100, 100), CIntSegment(0, 0, 300, 100),
                                            CIntSegment(0, 0, 100, 100), CIntSegment(0, 0, 100, 300)};
  // Four of the usual eight remain, the ones that end at corners 0, 1, 0 and 3. Their other ends
  // are intersections that were never found and so stay at (0, 0).
  EXPECT_EQ(out, corners);
}

// True when both ends lie on the border of the image.
bool SpansImage(const CIntSegment& s, int w, int h) {
  const auto onBorder = [&](int x, int y) {
    return (x == 0 || x == w || y == 0 || y == h) && x >= 0 && x <= w && y >= 0 && y <= h;
  };
  return onBorder(s.x1, s.y1) && onBorder(s.x2, s.y2);
}

TEST(CPerspectiveModelTest, GetGuides) {
  {
    const CPerspectiveModel m = SquareModel();
    std::vector<CIntSegment> out{CIntSegment(1, 1, 1, 1)};
    m.GetGuides(out);
    ASSERT_EQ(out.size(), 16u);  // replaced
    for (const CIntSegment& s : out) EXPECT_TRUE(SpansImage(s, 640, 480)) << s.x1 << "," << s.y1;
    // The first guide: the horizontal line through bar 0's base.
    EXPECT_EQ(out[0], CIntSegment(640, 150, 0, 150));
  }
  {
    // Everything far outside the image: no guide crosses it.
    const CPerspectiveModel m = SquareModel(10000);
    std::vector<CIntSegment> out{CIntSegment(1, 1, 1, 1)};
    m.GetGuides(out);
    EXPECT_TRUE(out.empty());
  }
  {
    // A vanishing point at infinity: its guides run along its direction.
    CPerspectiveModel m = SquareModel();
    m.vpSecond = Direction(3, 1);
    m.vpFirst = At(200, -2000);
    std::vector<CIntSegment> out;
    m.GetGuides(out);
    ASSERT_FALSE(out.empty());
    const CIntSegment& g = out[0];
    ASSERT_TRUE(SpansImage(g, 640, 480));
    // The cross product of the guide with (3, 1) is zero when they are parallel. Divided by both
    // lengths it is the sine of the angle between them, and 0.02 allows about one degree for ends
    // rounded to whole pixels.
    const double cross = double(g.x2 - g.x1) * 1 - double(g.y2 - g.y1) * 3;
    const double length = std::hypot(g.x2 - g.x1, g.y2 - g.y1);
    EXPECT_LT(std::fabs(cross) / std::hypot(3, 1) / length, 0.02)
        << g.x1 << "," << g.y1 << " " << g.x2 << "," << g.y2;
  }
}

TEST(CPerspectiveModelTest, ToCDataRoundTrips) {
  const CameraScene scene;
  const CPerspectiveModel m = scene.Model();
  CData out;
  out.AddInt(T("Width"), 1);  // appended after what is there
  m.ToCData(out, 12.5f, 7.25f, 1.8f);
  // Pins the order of the keys as well as their presence; existing items stay in front.
  EXPECT_EQ(Keys(out), (std::vector<std::string>{"Width", "X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual",
                                                 "X2Virtual", "Y2Virtual", "X3Virtual", "Y3Virtual", "Highs",
                                                 "Distance01", "Distance03", "HighInMeter"}));
  const CData& highs = out.GetNode(T("Highs"));
  ASSERT_EQ(highs.GetCount(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(highs.GetElement(i).key, 0);
    EXPECT_EQ(Keys(highs.GetNodeAt(i)),
              (std::vector<std::string>{"X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual"}));
  }
  for (const char* key : {"Distance01", "Distance03", "HighInMeter"}) {
    EXPECT_EQ(out.GetElement(size_t(out.Find(T(key)))).value.GetType(), CData::kDouble) << key;
  }
  EXPECT_EQ(out.GetDouble(T("Distance01"), 0), 12.5);
  EXPECT_EQ(out.GetDouble(T("Distance03"), 0), 7.25);
  // 1.8 has no exact float form, so the expected value is the float widened to double, not the
  // double 1.8. 12.5 and 7.25 are exact in both types.
  EXPECT_EQ(out.GetDouble(T("HighInMeter"), 0), double(1.8f));
  // One size for both axes: y in units of the width.
  EXPECT_EQ(out.GetInt(T("Y0Virtual"), -1), int32_t((int64_t(m.ground[0].y) * 16384 + 320) / 640));

  CPerspectiveModel back(640, 480);
  back.FromCData(out, 640);
  // A whole non-negative pixel survives the trip: 100 is written as 2560 and read back as 100. The
  // difference allowed here is the fraction dropped on writing.
  for (int i = 0; i < 4; ++i) ExpectNear(back.ground[i], m.ground[i], 1.0f, "corner " + std::to_string(i));
  for (int i = 0; i < 2; ++i) {
    ExpectNear(back.bars[i].base, m.bars[i].base, 1.0f, "base " + std::to_string(i));
    ExpectNear(back.bars[i].top, m.bars[i].top, 1.0f, "top " + std::to_string(i));
  }
}

TEST(CPerspectiveModelTest, ToCDataWithWidthZeroWritesZeroAndANegativeWidthDivides) {
  CPerspectiveModel m = SquareModel();
  m.width = 0;
  CData out;
  m.ToCData(out, 1, 2, 3);
  // A default of -1 separates a written 0 from a missing key. The distances do not depend on the
  // width and are still written.
  for (const char* key : {"X0Virtual", "Y1Virtual", "X3Virtual"}) EXPECT_EQ(out.GetInt(T(key), -1), 0) << key;
  EXPECT_EQ(out.GetNode(T("Highs")).GetNodeAt(1).GetInt(T("Y1Virtual"), -1), 0);
  EXPECT_EQ(out.GetDouble(T("Distance03"), 0), 2.0);

  // A negative width is a divisor like any other: v = (c x 16384 + width / 2) / width.
  CPerspectiveModel negative = SquareModel();
  negative.width = -640;
  CData b;
  negative.ToCData(b, 1, 2, 3);
  for (int i = 0; i < 4; ++i) {
    const std::string x = "X" + std::to_string(i) + "Virtual", y = "Y" + std::to_string(i) + "Virtual";
    // For x = 100 this is (1638400 - 320) / -640 = -2559.5, cut to -2559. Half the width is
    // negative too, so it is subtracted.
    EXPECT_EQ(b.GetInt(T(x.c_str()), 1), int32_t((int64_t(negative.ground[i].x) * 16384 - 320) / -640)) << x;
    EXPECT_EQ(b.GetInt(T(y.c_str()), 1), int32_t((int64_t(negative.ground[i].y) * 16384 - 320) / -640)) << y;
    EXPECT_LT(b.GetInt(T(x.c_str()), 1), 0) << x;
  }
}

}  // namespace
}  // namespace zqlib
