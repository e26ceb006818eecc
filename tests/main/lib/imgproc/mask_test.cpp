/*
 * Checks CMask, a mask kept as one list of half-open runs [start, end) for each image row, against
 * hand-worked rows and simple reference models. Masks are built from polygons, from CData shape
 * nodes, from images or from explicit rows, and then read back through rows, pixel counts and
 * bounds. Inverting, intersecting and uniting are compared with plain bitmaps, including calls
 * whose output is also an input. Failing calls must give exact error texts and leave a defined
 * state behind. The random tests use fixed seeds, so a failing round can be repeated.
 */
#include "main/lib/imgproc/mask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <random>
#include <string>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_convert.h"
#include "main/lib/base/geometry/polygon.h"
#include "main/lib/base/pixel_types.h"
#include "tests/main/lib/imgproc/exception_text.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using Gray = TTGray<unsigned char>;
using Rgb = TTRGB<unsigned char>;
using imgproc_test::ExceptionText;
constexpr Token kX = TokenId("X");
constexpr Token kY = TokenId("Y");
constexpr Token kMasks = TokenId("Masks");

// The member is handed its owner and its key when it is constructed, so a Zone needs no setup
// before its masks are read from a node that holds "Masks".
struct Zone : CDataFairy<Zone> {
  CMaskArray masks{this, kMasks};
};

CPolygon Poly(std::initializer_list<CPoint> pts) {
  CPolygon p;
  p.SetPoints(std::vector<CPoint>(pts));
  return p;
}

// Copies the rows through GetRow, so two masks can be compared run by run. Masks that cover the
// same pixels still differ here if their runs are split differently.
std::vector<TMaskRow> Rows(const CMask& m) {
  std::vector<TMaskRow> rows;
  for (int32_t y = 0; y < m.GetRowCount(); ++y) rows.push_back(m.GetRow(y));
  return rows;
}

// Virtual shapes as int16 arrays.
CData ArrayShapes(const std::vector<std::vector<int16_t>>& shapes) {
  CData node;
  for (const auto& s : shapes) node.AddShortArray(0, std::make_unique<CData::ShortArray>(s));
  return node;
}

// The same shapes as nodes of "X"/"Y" point nodes.
CData PointShapes(const std::vector<std::vector<int16_t>>& shapes) {
  CData node;
  for (const auto& s : shapes) {
    CData& shape = node.AddNode(0);
    // Takes the values two at a time. The test is i + 1 < size and not i < size - 1, because the
    // unsigned size of an empty shape would wrap around. A last value without a partner is
    // dropped.
    for (size_t i = 0; i + 1 < s.size(); i += 2) {
      CData& point = shape.AddNode(0);
      point.AddInt(kX, s[i]);
      point.AddInt(kY, s[i + 1]);
    }
  }
  return node;
}

// A view over caller-owned pixels, with no buffer attached.
template <class P>
TZQImageData<P> BareView(std::vector<P>& pixels, int32_t dx, int32_t dy, int32_t stride) {
  // The view holds a raw pointer into the vector, so the vector must outlive it and must not be
  // resized meanwhile. The stride counts pixels, not bytes, and may exceed dx; the pixels between
  // dx and the stride lie outside the image.
  TZQImageData<P> d;
  d.data = pixels.data();
  d.dx = dx;
  d.dy = dy;
  d.stride = stride;
  return d;
}

struct BuildCase {
  const char* name;
  std::function<void(CMask&)> build;
  uint32_t count;
  // Right and bottom are exclusive: a full 5 by 3 image has the bounds {0, 0, 5, 3}.
  CIntRect bounds;
  std::vector<TMaskRow> rows;  // checked when not empty
};

TEST(CMaskTest, Builders) {
  // Virtual coordinates are scaled by width / 16384 and rounded. At width 320, 16384 gives 320,
  // which is then capped at 319, so the run [0, 319) leaves the last column out.
  const std::vector<int16_t> fullRect = {0, 0, 16384, 0, 16384, 16384, 0, 16384};
  // 26 * 320 / 16384 is about 0.508 and rounds to pixel 1, so the area shrinks to 318 by 238.
  const std::vector<int16_t> inset = {26, 26, 16384, 26, 16384, 16384, 26, 16384};
  // 25 * 320 / 16384 is about 0.488 and rounds to pixel 0. Together with the shape above, this
  // pins the rounding point from both sides.
  const std::vector<int16_t> below = {25, 25, 16384, 25, 16384, 16384, 25, 16384};
  // 8192 * 320 / 16384 is 160 for x and for y alike. On the 320 by 480 image, scaling y by the
  // height would give 240 instead, which the expected 160 by 160 area rules out.
  const std::vector<int16_t> half = {0, 0, 8192, 0, 8192, 8192, 0, 8192};
  const BuildCase cases[] = {
      {"empty polygon list: whole image",
       [](CMask& m) { m.FromPolygons(5, 3, {}); },
       15,
       {0, 0, 5, 3},
       {{{0, 5}}, {{0, 5}}, {{0, 5}}}},
      {"only pointless polygons: whole image",
       [](CMask& m) {
         // Polygons without points count as no polygons at all, so the result is the whole image,
         // as for an empty list. A polygon of one or two points is different: it does count, but
         // encloses nothing.
         m.FromPolygons(5, 3, {CPolygon(), CPolygon()});
       },
       15,
       {0, 0, 5, 3},
       {}},
      {"one point: empty",
       [](CMask& m) {
         m.FromPolygon(8, 8, Poly({{3, 3}}));
       },
       0,
       {0, 0, 0, 0},
       {}},
      {"two points: empty",
       [](CMask& m) {
         m.FromPolygon(8, 8, Poly({{1, 1}, {6, 6}}));
       },
       0,
       {0, 0, 0, 0},
       {}},
      {"empty masks node: frame rectangle",
       [](CMask& m) {
         // An empty node is not the same as an empty polygon list: it gives a rectangle reaching
         // to width - 1 and height - 1. With the exclusive ends, a 10 by 6 frame yields 9 * 5 = 45
         // pixels and not 60.
         MaskFromCData(m, CData(), {10, 6});
       },
       45,
       {0, 0, 9, 5},
       {}},
      {"triangle",
       [](CMask& m) {
         // The runs shorten by one pixel per row as the slanted edge moves left: 4 + 3 + 2 + 1 =
         // 10. Row 4 is empty because the bottom end is exclusive.
         m.FromPolygon(8, 8, Poly({{0, 0}, {4, 0}, {0, 4}}));
       },
       10,
       {0, 0, 4, 4},
       {{{0, 4}}, {{0, 3}}, {{0, 2}}, {{0, 1}}, {}, {}, {}, {}}},
      {"pixel polygon clamped to the image",
       [](CMask& m) {
         // Points outside the image are moved to the nearest allowed pixel, at most (3, 2) here,
         // which leaves 3 * 2 = 6 pixels.
         m.FromPolygon(4, 3, Poly({{-5, -5}, {50, -5}, {50, 50}, {-5, 50}}));
       },
       6,
       {0, 0, 3, 2},
       {}},
      {"virtual 16384 caps at width - 1 and height - 1",
       [&](CMask& m) { m.FromCData(320, 240, ArrayShapes({fullRect})); },
       319 * 239,
       {0, 0, 319, 239},
       {}},
      {"virtual 26 gives pixel 1",
       [&](CMask& m) { m.FromCData(320, 240, ArrayShapes({inset})); },
       318 * 238,
       {1, 1, 319, 239},
       {}},
      {"virtual 25 gives pixel 0",
       [&](CMask& m) { m.FromCData(320, 240, ArrayShapes({below})); },
       319 * 239,
       {0, 0, 319, 239},
       {}},
      {"y scaled by the width",
       [&](CMask& m) { m.FromCData(320, 480, ArrayShapes({half})); },
       160 * 160,
       {0, 0, 160, 160},
       {}},
      {"point-node form",
       [&](CMask& m) { m.FromCData(320, 480, PointShapes({half})); },
       160 * 160,
       {0, 0, 160, 160},
       {}},
      {"mask array item",
       [&](CMask& m) {
         Zone zone;
         CData top;
         top.AddNode(kMasks, ArrayShapes({half}));
         zone.masks.FromCData(kMasks, top);
         m.FromMaskArray(320, 480, zone.masks);
       },
       160 * 160,
       {0, 0, 160, 160},
       {}},
      {"masks node through the polygon reader",
       [&](CMask& m) {
         MaskFromCData(m, ArrayShapes({half}), {320, 480});
       },
       160 * 160,
       {0, 0, 160, 160},
       {}},
      {"overlapping polygons united",
       [](CMask& m) {
         // Two squares of 16 pixels share the 2 by 2 area from (2, 2) to (4, 4), which must count
         // once: 16 + 16 - 4 = 28. In rows 2 and 3 their runs merge into [0, 6).
         m.FromPolygons(8, 8,
                        {Poly({{0, 0}, {4, 0}, {4, 4}, {0, 4}}), Poly({{2, 2}, {6, 2}, {6, 6}, {2, 6}})});
       },
       28,
       {0, 0, 6, 6},
       {{{0, 4}}, {{0, 4}}, {{0, 6}}, {{0, 6}}, {{2, 6}}, {{2, 6}}, {}, {}}},
      {"self-crossing polygon even-odd",
       [](CMask& m) {
         // The outline walks the outer square and then the inner one in the same direction, joined
         // by an edge that is passed both ways. Even-odd filling leaves the inner square open, 64
         // - 16 = 48, where a non-zero winding rule would fill it.
         m.FromPolygon(
             9, 9, Poly({{0, 0}, {8, 0}, {8, 8}, {0, 8}, {0, 0}, {2, 2}, {6, 2}, {6, 6}, {2, 6}, {2, 2}}));
       },
       48,
       {0, 0, 8, 8},
       {{{0, 8}},
        {{0, 8}},
        {{0, 2}, {6, 8}},
        {{0, 2}, {6, 8}},
        {{0, 2}, {6, 8}},
        {{0, 2}, {6, 8}},
        {{0, 8}},
        {{0, 8}},
        {}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMask m;
    c.build(m);
    EXPECT_EQ(m.CountPixels(), c.count);
    EXPECT_EQ(m.GetBounds(), c.bounds);
    // An empty list means that the rows are not compared; the count and the bounds above are
    // checked for all cases.
    if (!c.rows.empty()) {
      EXPECT_EQ(Rows(m), c.rows);
    }
  }
}

// The shape pipeline gives the pixels of the triangle-fan scan conversion,
// random and self-crossing outlines and repeated vertices included.
TEST(CMaskTest, PipelineMatchesTheTriangleFan) {
  std::mt19937 rng(113);
  for (int round = 0; round < 400; ++round) {
    const int32_t w = 1 + int32_t(rng() % 40), h = 1 + int32_t(rng() % 30);
    std::vector<TMaskVertex> v(3 + rng() % 10);
    // Vertices stay inside the image, so clamping plays no part in this comparison. A braced list
    // is evaluated from left to right, which fixes that x is drawn before y and keeps the sequence
    // repeatable.
    for (auto& p : v) p = {int32_t(rng() % uint32_t(w)), int32_t(rng() % uint32_t(h))};
    // Every fifth round repeats the first vertex, which gives an edge of length zero.
    if (round % 5 == 0) v[1] = v[0];
    // Scratch space with one list for each image row. The rasterizer must hand the lists back
    // empty, as the loop after the call checks; leftovers would leak into the next polygon that
    // uses them.
    TMaskCrossings crossings(size_t(h), std::vector<int32_t>{});
    std::vector<TMaskRow> fan(static_cast<size_t>(h)), none(static_cast<size_t>(h));
    CMask::RasterizePolygon(v, crossings, fan.data());
    for (const auto& c : crossings) EXPECT_TRUE(c.empty());
    // The rasterized rows are united in place with empty rows. This brings them to the run form
    // that FromPolygon produces, so that the comparison below can be exact.
    CMask::UniteRows(fan.data(), fan.data(), none.data(), h, w);

    CPolygon polygon;
    for (const auto& p : v) polygon.AddPoint(p.x, p.y);
    CMask m;
    m.FromPolygon(w, h, polygon);
    ASSERT_EQ(Rows(m), fan) << "round " << round;
  }
}

TEST(CMaskTest, CDataFormsAgree) {
  const std::vector<std::vector<int16_t>> shapes = {{100, 200, 9000, 1500, 12000, 9000, 3000, 7000},
                                                    {8000, 8000, 16000, 8000, 12000, 15000}};
  CMask fromArrays(64, 48, ArrayShapes(shapes));
  CMask fromNodes(64, 48, PointShapes(shapes));
  // Without this, two masks that both came out empty would agree and the comparison would prove
  // nothing.
  EXPECT_GT(fromArrays.CountPixels(), 0u);
  EXPECT_EQ(Rows(fromArrays), Rows(fromNodes));
  EXPECT_EQ(fromArrays.GetBounds(), fromNodes.GetBounds());

  // A missing "X" or a value of another type reads 0.
  CData missing = PointShapes({{8192, 0, 8192, 8192, 4096, 8192}});
  // The third point keeps only its Y, so it moves from (4096, 8192) to (0, 8192).
  CData& noX = missing.GetElement(0).value.GetNode()->GetNodeAt(2);
  noX.Clear();
  noX.AddInt(kY, 8192);
  CData& wrongType = missing.GetElement(0).value.GetNode()->GetNodeAt(0);
  wrongType.Clear();
  // A short under "X" is not converted to an int. The first point therefore reads as (0, 0) and
  // not as (8192, 0), matching the array form used for the expected mask.
  wrongType.AddShort(kX, 8192);
  wrongType.AddInt(kY, 0);
  CMask m(16, 16, missing);
  CMask expected(16, 16, ArrayShapes({{0, 0, 8192, 8192, 0, 8192}}));
  EXPECT_EQ(Rows(m), Rows(expected));
}

TEST(CMaskTest, Errors) {
  // The number after the path is part of the expected text, so a change in it fails the test even
  // where the wording stays the same.
  const std::string at = "Exception [main/lib/imgproc/mask:";
  const std::string dims = " CMask: invalid image dimensions for overlay";
  // a is 6 by 4 and b is 5 by 3, so they differ in both sizes and the error shows which one is
  // tested first. tall is 6 by 5 and shares the width of a, which lets the row count test be
  // reached.
  CMask a, b, out;
  a.FromPolygons(6, 4, {});
  b.FromPolygons(5, 3, {});
  CMask tall;
  tall.FromPolygons(6, 5, {});
  std::vector<Gray> gray(7 * 4);
  std::vector<TBool8> bools(7 * 4);
  std::vector<Rgb> rgb(7 * 4);
  auto g = BareView(gray, 7, 4, 7);
  auto bo = BareView(bools, 6, 5, 7);
  auto c = BareView(rgb, 7, 4, 7);
  const struct {
    const char* name;
    std::function<void()> call;
    std::string text;
  } cases[] = {
      {"invert of an empty mask", [&] { out.Invert(CMask()); },
       at + "809] - CMask::Invert: input mask is empty"},
      {"intersect: widths first", [&] { out.Intersect(a, b); },
       at + "772] - CMask::Intersect: input mask widths mismatch"},
      {"intersect: rows", [&] { out.Intersect(a, tall); },
       at + "775] - CMask::Intersect: input mask rowcounts mismatch"},
      {"unite: widths first", [&] { out.Unite(a, b); },
       at + "788] - CMask::Unite: input mask widths mismatch"},
      {"unite: rows", [&] { out.Unite(tall, a); }, at + "791] - CMask::Unite: input mask rowcounts mismatch"},
      {"one-mask unite", [&] { out.Unite(b); }, at + "788] - CMask::Unite: input mask widths mismatch"},
      {"overlay byte value", [&] { a.Overlay(g, 9); }, at + "646] - " + dims},
      {"overlay four bytes", [&] { a.Overlay(c, 1, 2, 3); }, at + "661] - " + dims},
      {"overlay no value", [&] { a.Overlay(bo); }, at + "676] - " + dims},
      {"inverse four bytes", [&] { a.OverlayInverse(c, 1, 2, 3); }, at + "713] - " + dims},
      {"inverse byte value", [&] { a.OverlayInverse(g, 9); }, at + "733] - " + dims},
      {"inverse no value", [&] { a.OverlayInverse(g); }, at + "753] - " + dims},
  };
  // The calls in the table capture by reference and run later, so they see out with this 3 by 2
  // content. That is why the one-mask unite fails: it joins b, of width 5, into a mask of width 3.
  out.FromPolygons(3, 2, {});
  const auto outRows = Rows(out);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    EXPECT_EQ(ExceptionText(k.call), k.text);
  }
  // Nothing was changed by the failures.
  EXPECT_EQ(Rows(out), outRows);
  EXPECT_EQ(out.GetWidth(), 3);
  // The pixels started as zeros, so a single painted one would show that an overlay wrote before
  // it checked the sizes.
  for (const Gray& p : gray) EXPECT_EQ(p.y, 0);
  for (const Rgb& p : rgb) EXPECT_EQ(p.b + p.g + p.r + p.spare, 0);
}

TEST(CMaskTest, CDataShapeErrors) {
  CData intFirst;
  intFirst.AddInt(0, 3);
  CData bytesFirst;
  bytesFirst.AddByteArray(0, std::make_unique<CData::ByteArray>(4));
  CData mixed = ArrayShapes({{0, 0, 100, 0, 100, 100}});
  // The first element settles which form the shapes have. A node after an int16 array is therefore
  // refused, and the error names its index, 1.
  mixed.AddNode(0);
  CData badPoint = PointShapes({{0, 0, 100, 0, 100, 100}});
  // An int as the fourth point, after three valid ones, gives index 3: the index counts inside the
  // shape, not among the shapes.
  badPoint.GetElement(0).value.GetNode()->AddInt(0, 1);
  const struct {
    const char* name;
    const CData& node;
    std::string text;
  } cases[] = {
      {"int32 first", intFirst, "Exception - Unknown index: 0"},
      {"byte array first", bytesFirst, "Exception - Unknown index: 0"},
      {"shape of the other kind", mixed, "Exception - Unknown index: 1"},
      {"point not a node", badPoint, "Exception - Unknown index: 3"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    CMask m;
    // Starting from a filled mask makes it visible that the old pixels are gone after the failure.
    m.FromPolygons(4, 4, {});
    EXPECT_EQ(ExceptionText([&] { m.FromCData(12, 7, k.node); }), k.text);
    // FromCData takes over the new size before it reads the shapes, so a failure leaves an empty
    // 12 by 7 mask. MaskFromCData below differs: it keeps the old 4 by 4 size and loses just the
    // pixels.
    EXPECT_EQ(m.GetWidth(), 12);
    EXPECT_EQ(m.GetRowCount(), 7);
    EXPECT_EQ(m.CountPixels(), 0u);
    EXPECT_EQ(m.GetBounds(), CIntRect{});

    // The polygon reader refuses the same nodes, leaving the mask cleared.
    CMask z;
    z.FromPolygons(4, 4, {});
    EXPECT_NE(ExceptionText([&] { MaskFromCData(z, k.node, {12, 7}); }), "<no exception>");
    EXPECT_EQ(z.GetWidth(), 4);
    EXPECT_EQ(z.GetRowCount(), 4);
    EXPECT_EQ(z.CountPixels(), 0u);
  }

  CMask z;
  // The expected text comes from calling the polygon reader itself with 0 as its last argument, so
  // the two must fail alike for a frame of width 0, whatever the wording is.
  EXPECT_EQ(ExceptionText([&] {
              MaskFromCData(z, CData(), {0, 10});
            }),
            ExceptionText([] {
              std::list<CPolygon> l;
              ReadPolygonArraysVirtual(l, CData(), 0);
            }));
  // A position of 0 means that the text begins with this prefix, so the message after it is left
  // open.
  EXPECT_EQ(ExceptionText([&] { z.FromPolygons(-1, 3, {}); }).find("Exception [main/lib/imgproc/mask:"), 0u);
}

TEST(CMaskTest, OddArrayReportsAndReadsWholePairs) {
  Zone zone;
  CData top;
  // Nine values: four full pairs and a lone 77. The odd count is reported on stderr, yet the four
  // pairs are still used and give 7 * 7 = 49 pixels on an 8 by 8 image.
  top.AddNode(kMasks, ArrayShapes({{0, 0, 16384, 0, 16384, 16384, 0, 16384, 77}}));
  zone.masks.FromCData(kMasks, top);
  const struct {
    const char* name;
    std::function<void(CMask&)> build;
    int line;
  } cases[] = {
      {"node form",
       [](CMask& m) {
         m.FromCData(8, 8, ArrayShapes({{0, 0, 16384, 0, 16384, 16384, 0, 16384, 77}}));
       },
       348},
      {"mask array", [&](CMask& m) { m.FromMaskArray(8, 8, zone.masks); }, 294},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CMask m;
    testing::internal::CaptureStderr();
    c.build(m);
    const std::string err = testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so a second report or any other output on stderr during
    // the build fails the test too.
    EXPECT_EQ(err, "------------> ASSERTION FAILED at main/lib/imgproc/mask:" + std::to_string(c.line) +
                       " : data.size() % 2 == 0 is false!\n");
    EXPECT_EQ(m.CountPixels(), 49u);
  }
}

// Bitmap model for the combining operations.
using Bitmap = std::vector<std::vector<bool>>;

Bitmap ToBitmap(const CMask& m) {
  Bitmap b(size_t(m.GetRowCount()), std::vector<bool>(size_t(m.GetWidth())));
  for (int32_t y = 0; y < m.GetRowCount(); ++y) {
    for (const TMaskRun& r : m.GetRow(y)) {
      // Empty and backwards runs set nothing, since the loop does not start for them. The vector
      // access is unchecked, so the runs must lie inside the width.
      for (int32_t x = r.start; x < r.end; ++x) b[size_t(y)][size_t(x)] = true;
    }
  }
  return b;
}

void ExpectCombinedInvariants(const CMask& m) {
  for (int32_t y = 0; y < m.GetRowCount(); ++y) {
    // Starting at -1 lets the first run begin at 0. After that a start must be greater than the
    // previous end, so runs may not even touch: [0, 3) and [3, 5) have to be stored as [0, 5).
    int32_t prevEnd = -1;
    for (const TMaskRun& r : m.GetRow(y)) {
      EXPECT_LT(r.start, r.end) << "row " << y;
      EXPECT_GT(r.start, prevEnd) << "row " << y;
      EXPECT_GE(r.start, 0);
      EXPECT_LE(r.end, m.GetWidth());
      prevEnd = r.end;
    }
  }
}

CMask RandomMask(std::mt19937& rng, int32_t w, int32_t h) {
  std::vector<TMaskRow> rows(static_cast<size_t>(h));
  for (auto& row : rows) {
    int32_t x = int32_t(rng() % 3);
    while (x < w && rng() % 4 != 0) {
      const int32_t len = 1 + int32_t(rng() % 5);
      // The run is cut at the right edge: with w = 6, x = 4 and len = 5 it becomes [4, 6). The
      // next start then leaves a gap of one to four pixels, so the runs are sorted and never
      // touch.
      row.push_back({x, std::min(w, x + len)});
      x += len + 1 + int32_t(rng() % 4);
    }
  }
  CMask m;
  m.SetRows(w, h, rows);
  if (rng() % 2 == 0) {
    CMask inv;
    inv.Invert(m);  // runs touching either end leave empty end runs
    return inv;
  }
  return m;
}

TEST(CMaskTest, CombiningMatchesBitmaps) {
  std::mt19937 rng(51);
  for (int round = 0; round < 300; ++round) {
    const int32_t w = 1 + int32_t(rng() % 23), h = 1 + int32_t(rng() % 6);
    const CMask a = RandomMask(rng, w, h), b = RandomMask(rng, w, h);
    const Bitmap ba = ToBitmap(a), bb = ToBitmap(b);
    Bitmap inv = ba, both = ba, either = ba;
    for (size_t y = 0; y < ba.size(); ++y) {
      for (size_t x = 0; x < ba[y].size(); ++x) {
        inv[y][x] = !ba[y][x];
        both[y][x] = ba[y][x] && bb[y][x];
        either[y][x] = ba[y][x] || bb[y][x];
      }
    }
    // Fresh outputs, outputs of another size, and outputs that are an input.
    CMask other;
    // This mask is larger than the inputs in both directions and fully covered, so a size or a
    // pixel left over from an old output would show up.
    other.FromPolygons(w + 3, h + 4, {});
    for (int mode = 0; mode < 3; ++mode) {
      SCOPED_TRACE(testing::Message() << "round " << round << " mode " << mode);
      CMask x = a, out = mode == 1 ? other : CMask();
      CMask& target = mode == 2 ? x : out;
      target.Invert(x);
      EXPECT_EQ(ToBitmap(target), inv);
      EXPECT_EQ(target.GetWidth(), w);
      EXPECT_EQ(target.GetRowCount(), h);

      // In mode 2 the call above wrote its result into x, so the input has to be restored before
      // the next operation.
      x = a;
      // The assignment resets out and yields it as an lvalue, so the reference binds to out itself
      // and not to a temporary.
      CMask& t2 = mode == 2 ? x : (out = mode == 1 ? other : CMask());
      t2.Intersect(x, b);
      EXPECT_EQ(ToBitmap(t2), both);
      ExpectCombinedInvariants(t2);

      x = a;
      CMask& t3 = mode == 2 ? x : (out = mode == 1 ? other : CMask());
      // The aliased mask is the second input here, while Intersect above had it as the first; both
      // positions are thus covered.
      t3.Unite(b, x);
      EXPECT_EQ(ToBitmap(t3), either);
      ExpectCombinedInvariants(t3);
      EXPECT_EQ(t3.CountPixels(), [&] {
        uint32_t n = 0;
        for (const auto& row : either) n += uint32_t(std::count(row.begin(), row.end(), true));
        return n;
      }());
    }
    CMask self = a;
    self.Unite(self);
    EXPECT_EQ(ToBitmap(self), ba);
    CMask same;
    same.Intersect(a, a);
    EXPECT_EQ(ToBitmap(same), ba);
  }
}

TEST(CMaskTest, InvertKeepsEmptyEndRuns) {
  CMask m;
  // The gaps before the first run and after the last are kept even at length zero. [0, 5) inverts
  // to [0, 0) and [5, 10), and [3, 10) to [0, 3) and [10, 10); the pixels counted are 5 + 3 = 8.
  m.SetRows(10, 2, {{{0, 5}}, {{3, 10}}});
  CMask inv;
  inv.Invert(m);
  EXPECT_EQ(inv.GetRow(0), (TMaskRow{{0, 0}, {5, 10}}));
  EXPECT_EQ(inv.GetRow(1), (TMaskRow{{0, 3}, {10, 10}}));
  EXPECT_EQ(inv.CountPixels(), 8u);
  // The empty runs count in the bounds.
  EXPECT_EQ(inv.GetBounds(), (CIntRect{0, 0, 10, 2}));
  EXPECT_EQ(inv.GetRect(), (TImageRect{0, 0, 10, 2}));
}

TEST(CMaskTest, Queries) {
  CMask m;
  // Rows 1 and 3 hold the runs, which span x from 1 to 8 and y from 1 to 4, ends excluded. GetRect
  // gives the same area as position and size, 8 - 1 = 7 wide and 4 - 1 = 3 high.
  m.SetRows(9, 5, {{}, {{2, 4}}, {}, {{1, 3}, {6, 8}}, {}});
  EXPECT_EQ(m.GetBounds(), (CIntRect{1, 1, 8, 4}));
  EXPECT_EQ(m.GetRect(), (TImageRect{1, 1, 7, 3}));
  EXPECT_EQ(m.CountPixels(), 6u);
  ASSERT_NE(m.GetRows(), nullptr);
  EXPECT_EQ(&m.GetRows()[3], &m.GetRow(3));

  m.Clear();  // bounds are not recomputed
  EXPECT_EQ(m.CountPixels(), 0u);
  EXPECT_EQ(m.GetBounds(), (CIntRect{1, 1, 8, 4}));

  // A moved-from mask is empty, so combining with it reads no rows.
  CMask moved = m;
  const CMask taken = std::move(moved);
  EXPECT_EQ(taken.GetRowCount(), 5);
  EXPECT_EQ(moved.GetRowCount(), 0);  // NOLINT(bugprone-use-after-move)
  CMask out;
  out.Intersect(moved, CMask());
  EXPECT_EQ(out.GetRowCount(), 0);

  CMask none;
  EXPECT_EQ(none.GetRows(), nullptr);
  EXPECT_EQ(none.GetBounds(), CIntRect{});
  EXPECT_EQ(none.GetRect(), TImageRect{});
  CMask empty;
  empty.SetRows(4, 2, {{}, {}});
  EXPECT_EQ(empty.GetBounds(), CIntRect{});
  EXPECT_EQ(empty.GetRect(), TImageRect{});
}

TEST(CMaskTest, SetRowsClipsAndChecksTheCount) {
  CMask m;
  // With width 6, [-4, 2) becomes [0, 2), [5, 40) becomes [5, 6), [7, 9) becomes the empty [6, 6)
  // and [-9, -2) becomes [0, 0). The backwards {4, 1} lies inside the limits and stays as it is.
  m.SetRows(6, 2, {{{-4, 2}, {3, 3}, {5, 40}, {7, 9}}, {{4, 1}, {-9, -2}}});
  // Every run stays, its ends inside [0, width]; empty and backwards runs too.
  EXPECT_EQ(m.GetRow(0), (TMaskRow{{0, 2}, {3, 3}, {5, 6}, {6, 6}}));
  EXPECT_EQ(m.GetRow(1), (TMaskRow{{4, 1}, {0, 0}}));
  EXPECT_EQ(m.GetBounds(), (CIntRect{0, 0, 6, 2}));  // the bounds count every run
  std::vector<Gray> px(2 * 8, Gray{7});
  auto img = BareView(px, 6, 2, 8);
  // Covered pixels get 1 and the inverse call then zeroes the others, so every pixel in the view
  // is written by one of the two. The columns 6 and 7 keep their 7, and the second row, which
  // covers nothing, becomes all zero.
  m.Overlay(img, 1);
  m.OverlayInverse(img);

  std::vector<uint8_t> painted(px.size());
  for (size_t i = 0; i < px.size(); ++i) painted[i] = px[i].y;
  EXPECT_EQ(painted, (std::vector<uint8_t>{1, 1, 0, 0, 0, 1, 7, 7, 0, 0, 0, 0, 0, 0, 7, 7}));

  // A backwards run covers nothing: it does not take its length off the count.
  CMask backwards;
  // Summing end - start blindly would give -3 + 3 = 0 here instead of 3.
  backwards.SetRows(6, 1, {{{4, 1}, {0, 3}}});
  EXPECT_EQ(backwards.CountPixels(), 3u);

  // Two rows for a height of 3 are refused before anything is stored: the mask keeps its two rows
  // and its 2 + 1 = 3 pixels.
  const std::string text = ExceptionText([&] { m.SetRows(6, 3, {{}, {}}); });
  EXPECT_NE(text.find("CMask::SetRows"), std::string::npos) << text;
  EXPECT_EQ(m.GetRowCount(), 2);
  EXPECT_EQ(m.CountPixels(), 3u);

  EXPECT_NE(ExceptionText([&] { (void)m.GetRow(2); }).find("CMask::GetRow"), std::string::npos);
  EXPECT_NE(ExceptionText([&] { (void)m.GetRow(-1); }).find("CMask::GetRow"), std::string::npos);
}

TEST(CMaskTest, Painting) {
  CMask m;
  m.SetRows(5, 3, {{{1, 3}}, {}, {{0, 1}, {4, 5}}});
  const int32_t stride = 8;
  // One-byte pixels painted in a view of stride 8; the bytes of the buffer.
  const auto paint = [&](auto pixel, uint8_t init, auto op) {
    using P = decltype(pixel);
    std::vector<P> px(3 * stride);
    // The pixel count serves as a byte count, which holds because the pixel types passed in are
    // one byte in size.
    std::memset(px.data(), init, px.size());
    // The view is 5 wide in rows of 8, so the last three bytes of each row must keep their initial
    // value in all the expected arrays.
    auto v = BareView(px, 5, 3, stride);
    op(m, v);
    std::vector<uint8_t> out(px.size());
    std::memcpy(out.data(), px.data(), px.size());
    return out;
  };
  // The painting happens while this table is being built; the loop below just compares the stored
  // bytes.
  const struct {
    const char* name;
    std::vector<uint8_t> painted;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"overlay value",
       paint(Gray{}, 5, [](const CMask& k, auto& v) { k.Overlay(v, 9); }),
       {5, 9, 9, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 9, 5, 5, 5, 9, 5, 5, 5}},
      {"overlay zero",
       paint(TBool8{}, 1, [](const CMask& k, auto& v) { k.Overlay(v); }),
       {1, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1}},
      {"inverse value",
       paint(Gray{}, 5, [](const CMask& k, auto& v) { k.OverlayInverse(v, 9); }),
       {9, 5, 5, 9, 9, 5, 5, 5, 9, 9, 9, 9, 9, 5, 5, 5, 5, 9, 9, 9, 5, 5, 5, 5}},
      {"inverse zero",
       paint(TBool8{}, 5, [](const CMask& k, auto& v) { k.OverlayInverse(v); }),
       {0, 5, 5, 0, 0, 5, 5, 5, 0, 0, 0, 0, 0, 5, 5, 5, 5, 0, 0, 0, 5, 5, 5, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.painted, c.expected);
  }

  // Four-byte samples: c0, c1, c2 and 0.
  for (bool inverse : {false, true}) {
    SCOPED_TRACE(inverse ? "inverse four bytes" : "overlay four bytes");
    std::vector<Rgb> px(3 * stride, Rgb{7, 7, 7, 7});
    auto v = BareView(px, 5, 3, stride);
    if (inverse) {
      m.OverlayInverse(v, 1, 2, 3);
    } else {
      m.Overlay(v, 1, 2, 3);
    }
    for (int32_t y = 0; y < 3; ++y) {
      for (int32_t x = 0; x < stride; ++x) {
        bool covered = false;
        for (const TMaskRun& r : m.GetRow(y)) covered = covered || (x >= r.start && x < r.end);
        const Rgb p = px[size_t(y * stride + x)];
        // A pixel is painted when it lies inside the view and its coverage fits the call: covered
        // for Overlay, uncovered for OverlayInverse.
        const bool painted = x < 5 && covered != inverse;
        EXPECT_EQ(p.b, painted ? 1 : 7) << x << "," << y;
        EXPECT_EQ(p.g, painted ? 2 : 7);
        EXPECT_EQ(p.r, painted ? 3 : 7);
        EXPECT_EQ(p.spare, painted ? 0 : 7);
      }
    }
  }
}

TEST(CMaskTest, ImageRoundTrip) {
  std::mt19937 rng(7);
  const int32_t dx = 37, dy = 11, stride = 40;
  std::vector<Gray> src(size_t(dy * stride));
  // About a third of the pixels become 0. The columns 37 to 39 get random values as well, so
  // reading past the view width would change the mask.
  for (auto& p : src) p.y = uint8_t(rng() % 3 == 0 ? 0 : rng() % 256);
  auto view = BareView(src, dx, dy, stride);
  const CMask m(view);
  EXPECT_EQ(m.GetWidth(), dx);
  EXPECT_EQ(m.GetRowCount(), dy);
  ExpectCombinedInvariants(m);

  std::vector<Gray> out(size_t(dy * stride));
  auto outView = BareView(out, dx, dy, stride);
  m.Overlay(outView, 1);
  for (int32_t y = 0; y < dy; ++y) {
    for (int32_t x = 0; x < stride; ++x) {
      const bool set = x < dx && src[size_t(y * stride + x)].y != 0;
      EXPECT_EQ(out[size_t(y * stride + x)].y, set ? 1 : 0) << x << "," << y;
    }
  }
}

TEST(CMaskTest, ScaledImageAndDrawScaled) {
  zqtest::AttachLibraryOnce();                  // the copy-on-write banner is logged
  std::vector<Gray> px = {{0}, {1}, {9}, {9}};  // 2 x 1 view of a 4-wide buffer
  auto view = BareView(px, 2, 1, 4);
  CMask m;
  // Each source pixel becomes a 2 by 2 block. The pixel of value 1 at x = 1 covers [2, 4) in both
  // rows, while the nines beyond the view must not be read.
  m.FromScaledImage(view, 2);
  EXPECT_EQ(m.GetWidth(), 4);
  EXPECT_EQ(Rows(m), (std::vector<TMaskRow>{{{2, 4}}, {{2, 4}}}));
  EXPECT_EQ(m.CountPixels(), 4u);

  EXPECT_NE(ExceptionText([&] { m.FromScaledImage(view, 0); }).find("FromScaledImage"), std::string::npos);
  EXPECT_EQ(m.GetWidth(), 4);
  EXPECT_EQ(m.CountPixels(), 4u);

  CMask d;
  // A 4 by 2 mask drawn on an 8 by 4 image is doubled: the run [1, 3) of row 0 covers x from 2 to
  // 5 in the image rows 0 and 1.
  d.SetRows(4, 2, {{{1, 3}}, {}});
  TCImageX<unsigned char, long long> img;
  img.Allocate(8, 4);
  std::fill(img.GetWritePtr(), img.GetWritePtr() + img.Stride() * 4, 0);
  d.DrawScaled(img);
  for (long long y = 0; y < 4; ++y) {
    for (long long x = 0; x < 8; ++x) {
      EXPECT_EQ(*img.At(x, y), (y < 2 && x >= 2 && x < 6) ? 255 : 0) << x << "," << y;
    }
  }

  // The shared buffer of a copy is left alone.
  TCImageX<unsigned char, long long> copy = img;
  std::fill(img.GetWritePtr(), img.GetWritePtr() + img.Stride() * 4, 0);
  // The run [0, 4) of row 1 now lands on the full image rows 2 and 3. This makes (7, 3) white, and
  // the last check relies on that pixel staying so.
  d.SetRows(4, 2, {{}, {{0, 4}}});
  d.DrawScaled(img);
  EXPECT_EQ(*copy.At(2, 0), 255);
  EXPECT_EQ(*img.At(2, 0), 0);
  EXPECT_EQ(*img.At(7, 3), 255);

  // No rows, or width 0: nothing is read or written.
  CMask none;
  none.DrawScaled(img);
  CMask thin;
  thin.SetRows(0, 3, {{}, {}, {}});
  thin.DrawScaled(img);
  EXPECT_EQ(*img.At(7, 3), 255);
}

}  // namespace
}  // namespace zqlib
