/*
 * Draws the stopped-object overlay on a test device and reads the pixels back. The fixture builds
 * two result trees, the tracker's with the box of figure 5 and the detector's with only the id 5,
 * and Made attaches both to one 64 x 48 frame and asks it for the detector's overlay. A test has
 * to finish the detector tree before it calls Made. Besides pixels, the checks cover the blend
 * state that Draw leaves on the device, because later overlays inherit it.
 */
#include "duzudora/overlays/zq_meridax_stopped_object_motion_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "duzudora/overlays/zq_torvik_osd_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

const TGUID kDetectorID = {0x5A5A0001u, 0x1234u, 0x5678u, {9, 8, 7, 6, 5, 4, 3, 2}};

class StoppedObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitializeOverlayUnits();
    ASSERT_TRUE(device.Valid());
    device.Clear(kBlack);
    // Figure 5 covers (40, 8) .. (60, 40) of the 64 x 48 picture.
    AddTrackerFigure(tracker.Child("Figures"), 5, {40, 8, 60, 40}, 64);
    // This item has no box of its own: the id 5 ties it to the tracker figure above, whose edges
    // FigurePixels looks for.
    IZQDataPtr item = detector.Child("Figures")->AddZQData();
    item->WriteInt64("Id", 5);
    item->WriteDouble("AlarmPercent", 100);
  }
  // Both results are added before the lookup, since the box comes from the tracker's result. The
  // cast gives null if the key made another class, so callers assert on the pointer first.
  std::shared_ptr<TZQMeridaxStoppedObjectInfo> Made() {
    auto frame = TFakeVideoFrame::Create(64, 48);
    frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
    frame->AddResult(kDetectorID, "Detector", detector.Item());
    return std::dynamic_pointer_cast<TZQMeridaxStoppedObjectInfo>(
        frame->MotionInfos().GetMotionInfo(kDetectorID));
  }
  // Non-black pixels of the figure's box edges.
  int32_t FigurePixels() {
    // Looks at 25 columns on the top and bottom edge rows, so the count is at most 50. The range
    // reaches two pixels past each corner, and the tests ask only for more than 10.
    int32_t n = 0;
    for (int32_t x = 38; x <= 62; ++x) n += (device.Pixel(x, 8) != kBlack) + (device.Pixel(x, 40) != kBlack);
    return n;
  }

  TOverlayTestDevice device;
  TResultTree tracker = TResultTree::ForKey("Trackerv20");
  TResultTree detector = TResultTree::ForKey("AlarmDetectorStoppedObjectv20");
};

TEST_F(StoppedObjectTest, ZoneInAlarmColoursThenFiguresAndTheTileSizeBack) {
  detector.Double("AlarmPercent", 100);
  // At this picture width 256 units make one pixel, so the square runs from (1, 1) to (30, 30). It
  // holds the probe at (15, 15) and ends left of the figure at x = 40, so zone and figure can be
  // checked apart.
  const int16_t zone[] = {256, 256, 30 * 256, 256, 30 * 256, 30 * 256, 256, 30 * 256};
  detector.Child("Masks")->AddInt16Array(zone);
  detector.Child("OSD")->WriteZQData("FrameInfo")->WriteZQData("Osd")->WriteString("Name", "Root");
  const auto info = Made();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorStoppedObjectv20");
  EXPECT_EQ(TZQMeridaxStoppedObjectInfoData::GetMotionDetectorClassName(), "AlarmDetectorStoppedObjectv20");
  EXPECT_NE(std::dynamic_pointer_cast<TZQTorvikOSDInfo>(info->GetTorvikOSDInfo()), nullptr);
  EXPECT_EQ(TRect(info->GetMaskBound()), (TRect{256, 256, 30 * 256, 30 * 256}));
  ASSERT_EQ(info->GetIntelliFigureCount(), 1u);

  // Any value but 8 would do: finding 8 after Draw then shows that Draw set it.
  SetStencilTextureTileSize(13);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(StencilTextureTileSize, 8);
  const uint32_t inside = device.Pixel(15, 15);
  // Half-transparent red over black gives about 255 * 128 / 255 = 128, so 100 leaves room for
  // rounding.
  EXPECT_GT((inside >> 16) & 0xFF, 100u) << std::hex << inside;  // $80FF0000 over black
  EXPECT_EQ(inside & 0xFFFF, 0u) << std::hex << inside;
  EXPECT_GT(FigurePixels(), 10);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // Only the mask asked for: no figures.
  device.Clear(kBlack);
  TZQMotionInfoRenderingData maskOnly = device.RenderData();
  maskOnly.FMaskOnly = true;
  info->Draw(device.DirectX(), maskOnly);
  EXPECT_NE(device.Pixel(15, 15), kBlack);
  EXPECT_EQ(FigurePixels(), 0);

  // Mask hidden: figures only, which switch blending off after themselves.
  TZQTrackerBasedDisplayDetectorSettings settings;
  // Nothing here turns the mask on, and applying these settings is enough to hide the zone.
  settings.ShowFigures = true;
  info->UpdateSettings(&settings);
  device.Clear(kBlack);
  // Switched on beforehand, so that the 0 read afterwards must come from Draw.
  device.DirectX().SetAlphaBlend(true);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixel(15, 15), kBlack);
  EXPECT_GT(FigurePixels(), 10);
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // Neither zone nor figures drawn: Draw switches blending on and leaves it
  // so for the overlays drawn after it, with the figures hidden and with
  // only the mask asked for.
  for (const bool figuresShown : {false, true}) {
    SCOPED_TRACE(figuresShown);
    settings.ShowFigures = figuresShown;
    info->UpdateSettings(&settings);
    device.Clear(kBlack);
    // The opposite start from the case above: blending is off, so the 1 read below is Draw's
    // doing.
    device.DirectX().SetAlphaBlend(false);
    info->Draw(device.DirectX(), figuresShown ? maskOnly : device.RenderData());
    EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
    EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 1u);
  }
}

TEST_F(StoppedObjectTest, WithoutMasksAnEmptyBoundAndStillTheFigures) {
  const auto info = Made();
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetTorvikOSDInfo(), nullptr);
  const TZQDXRect bound = info->GetMaskBound();
  EXPECT_EQ(TRect(bound), (TRect{0, 0, 0, 0}));
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_GT(FigurePixels(), 10);
  EXPECT_EQ(device.Pixel(15, 15), kBlack);

  // Made without a result: no data, nothing drawn, an empty bound.
  TZQMeridaxStoppedObjectInfo bare(nullptr, nullptr);
  EXPECT_EQ(bare.GetData(), nullptr);
  EXPECT_EQ(TRect(bare.GetMaskBound()), (TRect{0, 0, 0, 0}));
  device.Clear(kBlack);
  bare.Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

}  // namespace
}  // namespace duzudora::test
