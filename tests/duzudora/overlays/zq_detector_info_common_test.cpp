/*
 * Checks the geometry helpers shared by detector overlays: mapping virtual coordinates to the
 * screen, reading points and masks from result data, and drawing polygons on a device or a paper.
 * Virtual coordinates count 16384 units across the picture's width, and y uses the same unit, so a
 * 4:3 picture ends at 12288. The drawing helpers map their points first and return the screen
 * points, or an empty list where nothing can be drawn. Much of the input is null, incomplete or of
 * zero size, to pin down the fallback for each.
 */
#include "duzudora/overlays/zq_detector_info_common.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "tests/support/fake_owner_control.h"
#include "tests/support/overlay_device.h"

namespace duzudora {
namespace {

// ---- mapping to the screen --------------------------------------------------------

TZQMotionInfoRenderingData Rendering(TZQDXRect APanel, TZQDXRect AZoom, TPoint AImage) {
  // Only the three fields that the mapping tests vary are set; the rest keep their defaults.
  TZQMotionInfoRenderingData data;
  data.FPanel = APanel;
  data.FZoomRect = AZoom;
  data.FImageSize = AImage;
  return data;
}

TEST(VirtualToScreenTest, ZoomPanelAndAspect) {
  const TZQDXRect full(0, 0, 1, 1);
  // The zoom is given in fractions of the picture. Point 12288 lies at 0.75 of the width, and
  // (0.75 - 0.5) / 0.5 is 0.5, which is pixel 320 of a panel 640 wide.
  const TZQDXRect quarter(0.5f, 0.5f, 1, 1);
  const TZQDXRect panel(0, 0, 640, 480);
  // The panel's own offset is added last: the picture's middle is 320 + 100 = 420 and 240 + 50 =
  // 290.
  const TZQDXRect moved(100, 50, 740, 530);
  // For a 4:3 picture on this panel, y 12288 alone would give 240, below the bottom at 180. The
  // aspect step first shrinks it by 640 / 853 to 9220, which maps to 180. Without a usable picture
  // size that step is left out and 240 stays.
  const TZQDXRect wide(0, 0, 320, 180);
  const struct {
    TZQMotionInfoRenderingData Data;
    TPoint From, To;
  } cases[] = {
      {Rendering(panel, full, {640, 480}), {0, 0}, {0, 0}},
      {Rendering(panel, full, {640, 480}), {8192, 6144}, {320, 240}},
      {Rendering(panel, full, {640, 480}), {16384, 12288}, {640, 480}},
      // Zoomed into the bottom-right quarter: its top-left is the panel's.
      {Rendering(panel, quarter, {640, 480}), {8192, 6144}, {0, 0}},
      {Rendering(panel, quarter, {640, 480}), {12288, 9216}, {320, 240}},
      {Rendering(panel, quarter, {640, 480}), {16384, 12288}, {640, 480}},
      {Rendering(moved, full, {640, 480}), {8192, 6144}, {420, 290}},
      // A 4:3 picture stretched over a 16:9 panel fills it.
      {Rendering(wide, full, {640, 480}), {16384, 12288}, {320, 180}},
      {Rendering(wide, full, {640, 480}), {8192, 6144}, {160, 90}},
      // Unknown picture size: no aspect step, y in units of the width.
      {Rendering(wide, full, {0, 480}), {16384, 12288}, {320, 240}},
      // A picture of no height has no display width either.
      {Rendering(wide, full, {640, 0}), {16384, 12288}, {320, 240}},
  };
  for (const auto& c : cases) {
    const TPoint p = VirtualPointToScreen(c.From, c.Data);
    EXPECT_EQ(p.X, c.To.X) << c.From.X << "," << c.From.Y << " panel " << c.Data.FPanel.FRight;
    EXPECT_EQ(p.Y, c.To.Y) << c.From.X << "," << c.From.Y << " panel " << c.Data.FPanel.FRight;
  }
  // A rectangle is mapped by its two corners, so it has to agree with the point cases above for
  // the same panel.
  const TRect r = VirtualRectToScreen({8192, 6144, 16384, 12288}, Rendering(moved, full, {640, 480}));
  EXPECT_EQ(r, (TRect{420, 290, 740, 530}));
}

TEST(VirtualToScreenTest, AspectHelpersAndZeroSizes) {
  EXPECT_DOUBLE_EQ(Rendering({0, 0, 1, 1}, {0, 0, 1, 1}, {1920, 1080}).GetImageAspect(), 16.0 / 9.0);
  // A height of 0 would divide by 0, a negative one would turn every frame
  // scaled by the aspect upside down, off its panel.
  for (const TPoint image : {TPoint{0, 480}, TPoint{640, 0}, TPoint{-640, 480}, TPoint{640, -480}})
    EXPECT_DOUBLE_EQ(Rendering({0, 0, 1, 1}, {0, 0, 1, 1}, image).GetImageAspect(), 4.0 / 3.0);
  // The width the picture would need to fill the panel's shape at its own height: 480 * 320 / 180
  // = 853.3, cut to 853.
  EXPECT_EQ(Rendering({0, 0, 320, 180}, {0, 0, 1, 1}, {640, 480}).GetDisplayWidth(), 853);
  EXPECT_EQ(Rendering({0, 0, 320, 0}, {0, 0, 1, 1}, {640, 480}).GetDisplayWidth(), 0);
  // The bottom lies above the top here, so the panel's height is negative; it is treated like a
  // height of 0.
  EXPECT_EQ(Rendering({0, 180, 320, 0}, {0, 0, 1, 1}, {640, 480}).GetDisplayWidth(), 0);

  // x keeps its place, y is scaled by 640 / 853.
  EXPECT_EQ(AspectCorrectVirtualPoint({16384, 12288}, 640, 853), (TPoint{16384, 9220}));
  // A zero on either side of the ratio leaves the point unchanged instead of dividing by it or
  // flattening y to 0.
  EXPECT_EQ(AspectCorrectVirtualPoint({16384, 12288}, 0, 853), (TPoint{16384, 12288}));
  EXPECT_EQ(AspectCorrectVirtualPoint({16384, 12288}, 640, 0), (TPoint{16384, 12288}));

  // Mapping through a zoom of no width must not fault.
  const TZQMotionInfoRenderingData flat = Rendering({0, 0, 640, 480}, {0.5f, 0, 0.5f, 1}, {640, 480});
  EXPECT_FALSE(CanMapToScreen(flat));
  (void)VirtualPointToScreen({8192, 8192}, flat);
  // An unknown picture size does not prevent mapping, since the aspect step can be skipped; a
  // panel without height does.
  EXPECT_TRUE(CanMapToScreen(Rendering({0, 0, 640, 480}, {0, 0, 1, 1}, {0, 0})));
  EXPECT_FALSE(CanMapToScreen(Rendering({0, 0, 640, 0}, {0, 0, 1, 1}, {640, 480})));
  // The zoom's height is not used: none still maps, as the full zoom does.
  const TZQMotionInfoRenderingData low = Rendering({0, 0, 640, 480}, {0, 0, 1, 0}, {640, 480});
  EXPECT_TRUE(CanMapToScreen(low));
  EXPECT_EQ(VirtualPointToScreen({8192, 6144}, low), (TPoint{320, 240}));
}

// ---- readers ----------------------------------------------------------------------

IZQDataPtr PointItems(const std::vector<std::vector<std::pair<const char*, int32_t>>>& AItems) {
  // Each item gets only the names the test lists, so leaving one out shows what a reader makes of
  // a missing value.
  IZQDataPtr list = CreateZQData();
  for (const auto& item : AItems) {
    IZQDataPtr data = list->AddZQData();
    for (const auto& [name, value] : item) data->WriteInteger(name, value);
  }
  return list;
}

TEST(GeometryReadersTest, PointsLinesAndMasks) {
  const IZQDataPtr points = PointItems({{{"X", 8192}, {"Y", 4096}}, {{"Y", 16384}}});
  // The second item has no X and reads as 0 instead of being skipped, so the polygon keeps its
  // number of points.
  EXPECT_EQ(ReadPointList(points, false, 0), (std::vector<TPoint>{{8192, 4096}, {0, 16384}}));
  // With the flag set, both coordinates are scaled by the width: 4096 * 640 / 16384 = 160. With it
  // off, the width is not used and may be 0.
  EXPECT_EQ(ReadPointList(points, true, 640), (std::vector<TPoint>{{320, 160}, {0, 640}}));
  EXPECT_TRUE(ReadPointList(nullptr, true, 640).empty());

  const IZQDataPtr lines =
      PointItems({{{"X0", 1}, {"Y0", 2}, {"X1", 3}, {"Y1", 4}}, {{"X0", 9}, {"X1", 5}, {"Y1", 6}}});
  // The segments are joined into one path: the first gives both its ends, each later one only its
  // second. The 9 in X0 of the second segment therefore never appears.
  EXPECT_EQ(ReadLinePoints(lines, false, 0), (std::vector<TPoint>{{1, 2}, {3, 4}, {5, 6}}));
  // An existing but empty list still yields one point at the origin, while a null list yields
  // none.
  EXPECT_EQ(ReadLinePoints(CreateZQData(), true, 640), (std::vector<TPoint>{{0, 0}}));
  EXPECT_TRUE(ReadLinePoints(nullptr, false, 0).empty());

  IZQDataPtr mask = CreateZQData();
  mask->AddZQData(points);
  mask->AddZQData(CreateZQData());
  // An empty polygon keeps its place in the mask, so the indexes still match the source data.
  EXPECT_EQ(ReadMask(mask), (TZQMask{{{8192, 4096}, {0, 16384}}, {}}));
  EXPECT_TRUE(ReadMask(nullptr).empty());

  const TInt16Array odd = {1, 2, 3, 4, 5};
  // Values are taken in pairs, and the 5 left over without a partner is dropped.
  EXPECT_EQ(Int16ArrayToPoints(odd, false, 0), (std::vector<TPoint>{{1, 2}, {3, 4}}));
  const TInt16Array virtualPair = {8192, 16384};
  EXPECT_EQ(Int16ArrayToPoints(virtualPair, true, 640), (std::vector<TPoint>{{320, 640}}));
  IZQDataPtr arrays = CreateZQData();
  arrays->AddInt16Array(odd);
  arrays->AddInt16Array(TInt16Array{});
  arrays->AddInteger(7);  // not an array: an empty polygon
  EXPECT_EQ(ReadMaskFromInt16Arrays(arrays), (TZQMask{{{1, 2}, {3, 4}}, {}, {}}));

  IZQDataPtr box = CreateZQData();
  box->WriteInteger("X1", -5);
  box->WriteInteger("Y2", 9);
  // X1 and Y2 become left and bottom; the missing X2 and Y1 read as 0.
  EXPECT_EQ(ReadFigureRect(box), (TRect{-5, 0, 0, 9}));
}

TEST(GeometryReadersTest, BoundRects) {
  // Without any points the result is a zero rectangle, not the starting limits of a search for
  // minimum and maximum.
  EXPECT_EQ(MaskBoundRect({}), TZQDXRect(0, 0, 0, 0));
  // The bounds span all polygons together, and right and bottom are the largest coordinates
  // themselves, with nothing added.
  EXPECT_EQ(MaskBoundRect({{{5, 7}, {20, 3}}, {{-2, 10}, {4, 4}}}), TZQDXRect(-2, 3, 20, 10));
  const TPoint points[] = {{5, 7}, {20, 3}};
  EXPECT_EQ(PointsBoundRect(points), TZQDXRect(5, 3, 20, 7));
}

TEST(ObjectTypeToTextTest, KnownNamesInAnyCase) {
  // The whole name has to match, whatever its case. The display text is not accepted as input:
  // "smallobject" is known, "Small Object" is not.
  const struct {
    const char* Type;
    const char* Text;
  } cases[] = {{"Human", "Human"},   {"VEHICLE", "Vehicle"}, {"smallobject", "Small Object"},
               {"Other", "Other"},   {"small", "Small"},     {"Normal", "Normal"},
               {"lArGe", "Large"},   {"", "Unknown"},        {"Small Object", "Unknown"},
               {"Humans", "Unknown"}};
  for (const auto& c : cases) EXPECT_EQ(ObjectTypeToText(c.Type), c.Text) << c.Type;
}

// ---- polygons on the device ------------------------------------------------------------

TEST(DrawVirtualPolygonTest, OutlinesInRedAndSkipsWhatCannotBeDrawn) {
  test::TOverlayTestDevice device(64, 48);
  ASSERT_TRUE(device.Valid());
  // The device is 64 pixels wide, so one pixel is 256 units: 2048 is 8, 14336 is 56 and 10240 is
  // 40.
  const TZQMotionInfoRenderingData render = device.RenderData();
  // A triangle over pixels (8, 8), (56, 8), (8, 40) of the 64-wide picture.
  const std::vector<TPoint> triangle = {{2048, 2048}, {14336, 2048}, {2048, 10240}};
  const std::vector<TPoint> screen = DrawVirtualPolygon(triangle, render, device.DirectX());
  EXPECT_EQ(screen, (std::vector<TPoint>{{8, 8}, {56, 8}, {8, 40}}));
  EXPECT_EQ(device.Pixel(30, 8), 0xFFFF0000u);
  EXPECT_EQ(device.Pixel(8, 30), 0xFFFF0000u);
  EXPECT_EQ(device.Pixel(14, 14), 0xFF000000u);  // an outline, not a fill

  device.Clear(0xFF000000u);
  // Two points enclose no area, so nothing is drawn and the returned list is empty.
  EXPECT_TRUE(
      DrawVirtualPolygon(std::vector<TPoint>{{0, 0}, {16384, 12288}}, render, device.DirectX()).empty());
  TZQMotionInfoRenderingData flat = render;
  // A panel of no height cannot be mapped to, which makes even a good triangle come back empty.
  flat.FPanel.Init(0, 0, 64, 0);
  EXPECT_TRUE(DrawVirtualPolygon(triangle, flat, device.DirectX()).empty());
  EXPECT_EQ(device.CountPixels(0xFF000000u), 64 * 48);

  const TZQMask mask = DrawVirtualMask({triangle, {{0, 0}}}, render, device.DirectX());
  ASSERT_EQ(mask.size(), 2u);
  EXPECT_EQ(mask[0], screen);
  // The polygon that could not be drawn still has its entry, so the result lines up with the mask
  // passed in.
  EXPECT_TRUE(mask[1].empty());
  // The device was still black before this call, so the red can only come from the mask's
  // triangle.
  EXPECT_GT(device.CountPixels(0xFFFF0000u), 0);
}

TEST(DrawVirtualPolygonTest, OnAPaperAddsPolygonsAndLeavesNothingSelected) {
  test::TOverlayTestDevice device(64, 48);
  ASSERT_TRUE(device.Valid());
  test::FakeOwnerControl owner{64, 48};
  TZQVirtualPaper paper{&owner, TZQVirtualPaperMode::pmPolygon, false};
  const TZQMotionInfoRenderingData render = device.RenderData();
  const std::vector<TPoint> triangle = {{2048, 2048}, {14336, 2048}, {2048, 10240}};
  const std::vector<TPoint> expected = {{8, 8}, {56, 8}, {8, 40}};

  EXPECT_EQ(DrawVirtualPolygon(triangle, render, device.DirectX(), &paper, 0xFF112233u, 0xFF445566u),
            expected);
  ASSERT_EQ(paper.GetObjectCount(), 1);
  EXPECT_EQ(paper.GetPolygon(0)->Color(), 0xFF112233u);
  EXPECT_EQ(paper.GetPolygon(0)->BorderColor(), 0xFF445566u);
  // The paper receives the mapped screen points, not the virtual ones.
  EXPECT_EQ(paper.GetPolygon(0)->GetPointList(false), expected);
  EXPECT_EQ(paper.Selected(), nullptr);
  // The overlay paints the paper later: nothing on the device yet.
  EXPECT_EQ(device.CountPixels(0xFF000000u), 64 * 48);

  // Either colour alone is taken as given; none at all is the paper's own.
  DrawVirtualPolygon(triangle, render, device.DirectX(), &paper, 0, 0xFF445566u);
  DrawVirtualPolygon(triangle, render, device.DirectX(), &paper);
  ASSERT_EQ(paper.GetObjectCount(), 3);
  EXPECT_EQ(paper.GetPolygon(1)->Color(), 0u);
  EXPECT_EQ(paper.GetPolygon(2)->Color(), DefaultPolygonColor);
  EXPECT_EQ(paper.GetPolygon(2)->BorderColor(), DefaultPolygonBorderColor);
  EXPECT_EQ(paper.Selected(), nullptr);

  const TZQMask mask = DrawVirtualMask({triangle, {{0, 0}, {16384, 0}}}, render, device.DirectX(), &paper);
  EXPECT_EQ(mask, (TZQMask{expected, {}}));
  // The two-point polygon adds no object, so the count goes from 3 to 4 and not to 5.
  EXPECT_EQ(paper.GetObjectCount(), 4);
  EXPECT_EQ(paper.Selected(), nullptr);
}

}  // namespace
}  // namespace duzudora
