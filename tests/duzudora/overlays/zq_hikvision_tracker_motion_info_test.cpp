/*
 * Pins down the tracker overlay made for the key HikvisionTrackerv20: the names and types it
 * reports, and the colours its figures are painted with. The first test goes through the registry,
 * so the overlay units are initialised before CreateMotionInfo runs. The second builds the overlay
 * directly, draws one figure per case on a test device and samples two corner pixels of its frame.
 */
#include "duzudora/overlays/zq_hikvision_tracker_motion_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

TEST(HikvisionTracker, KeysAndNoEmbeddedDisplay) {
  InitializeOverlayUnits();
  TResultTree tree = TResultTree::ForKey("HikvisionTrackerv20");
  tree.String("Status", "Running");
  // Even with an OSD child in the result, GetTorvikOSDInfo is expected to return null.
  tree.Child("OSD")->WriteInteger("Width", 640);
  AddTrackerFigure(tree.Child("Figures"), 3, {0, 0, 10, 10}, 640);
  const IZQMotionInfoPtr made = CreateMotionInfo(tree.Item(), nullptr);
  const auto info = std::dynamic_pointer_cast<IZQHikvisionTrackerInfo>(made);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetClassName(), "HikvisionTrackerv20");
  EXPECT_EQ(TZQHikvisionTrackerInfo::GetMotionInfoClassName(), "HikvisionTrackerv20");
  EXPECT_EQ(TZQHikvisionTrackerInfoData::GetMotionDetectorClassName(), "Trackerv20");
  EXPECT_EQ(info->GetTorvikOSDInfo(), nullptr);
  // The rest is the tracker's.
  EXPECT_EQ(info->GetStatus(), "Running");
  ASSERT_EQ(info->GetFigureCount(), 1);
  EXPECT_NE(dynamic_cast<TZQHikvisionTrackerInfoData::TZQHikvisionFigure*>(info->GetFigure(0)), nullptr);
  EXPECT_NE(dynamic_cast<TZQHikvisionTrackerInfoData::TZQHikvisionFigure*>(
                info->CreateFigure(CreateZQData()).get()),
            nullptr);
}

TEST(HikvisionTracker, FigureColoursFollowTrackedAndSelectedOnly) {
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  struct TCase {
    const char* state;
    bool tracked;
    bool selected;
    uint32_t color;
  };
  // Selection turns a tracked figure from 0xFFFFFF00 to 0xFFFF8000, while an untracked one stays
  // 0xFFC0C0C0 even when selected. Active and stopped rows share colours, so the state text has no
  // say.
  const TCase cases[] = {
      {"active", true, true, 0xFFFF8000u},
      {"stopped", true, true, 0xFFFF8000u},
      {"stopped", true, false, 0xFFFFFF00u},
      {"active", true, false, 0xFFFFFF00u},
      {"nonvisiblestopped", false, false, 0xFFC0C0C0u},
      {"active", false, true, 0xFFC0C0C0u},
  };
  const TRect box{20, 20, 120, 90};
  for (const TCase& c : cases) {
    TResultTree tree = TResultTree::ForKey("HikvisionTrackerv20");
    AddTrackerFigure(tree.Child("Figures"), 1, box, 160, c.state, c.tracked);
    TZQHikvisionTrackerInfo info(tree.Item(), nullptr);
    TZQFigure* figure = info.GetFigure(0);
    // An active figure stands still too, so it can be selected.
    EXPECT_TRUE(figure->IsStopped()) << c.state;
    figure->SetSelected(c.selected);
    info.SetShowUntrackedFiguresState(true);
    device.Clear(kBlack);
    info.Draw(device.DirectX(), device.RenderData());
    // With box {20, 20, 120, 90} the samples are (20, 90) and (119, 19): the frame's bottom edge
    // lies on row Bottom and its top edge one row above Top.
    EXPECT_EQ(device.Pixel(box.Left, box.Bottom), c.color)
        << c.state << " " << c.tracked << " " << c.selected;
    EXPECT_EQ(device.Pixel(box.Right - 1, box.Top - 1), c.color) << c.state;
  }
}

}  // namespace
}  // namespace duzudora::test
