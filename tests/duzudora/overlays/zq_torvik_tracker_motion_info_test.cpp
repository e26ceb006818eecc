/*
 * Checks the tracker overlay from both ends: what it reads from a result tree and what it puts on
 * screen. The data tests build a tree, create the overlay by its class key and query status,
 * figures, areas and splits. The drawing fixture places an area and two figures where they do not
 * overlap, and its helpers recognise each part by the colour of its pixels. Changed flags and
 * settings show on the picture only after the next Draw.
 */
#include "duzudora/overlays/zq_torvik_tracker_motion_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_base_list.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/video/zq_video_features.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

using O = TZQRenderFigureOption;

// The overlay classes are set up first, because CreateMotionInfo picks the class from the tree's
// key. No video frame is passed. The result is null when another class or nothing was made.
std::shared_ptr<TZQTorvikTrackerInfo> MakeTorvikTrackerInfo(TResultTree& ATree) {
  InitializeOverlayUnits();
  return std::dynamic_pointer_cast<TZQTorvikTrackerInfo>(CreateMotionInfo(ATree.Item(), nullptr));
}

TEST(TorvikTrackerData, StatusFeaturesAndDefaults) {
  TResultTree running = TResultTree::ForKey("Trackerv20");
  running.String("Status", "Running");
  IZQDataPtr features = running.Child("Features");
  // The wanted feature comes second, so the whole list has to be searched.
  features->AddString("X");
  features->AddString("DeleteUntrackedFiguresAfterDisappear");
  running.Child("OSD")->WriteZQData("FrameInfo");
  const auto info = MakeTorvikTrackerInfo(running);
  ASSERT_NE(info, nullptr);
  // An empty "FrameInfo" under "OSD" is enough for the display to be made.
  EXPECT_NE(info->GetTorvikOSDInfo(), nullptr);
  EXPECT_EQ(info->GetOSD(), "Running");
  EXPECT_EQ(info->GetStatus(), "Running");
  EXPECT_TRUE(info->GetDeleteUntrackedFiguresAfterDisapper());
  EXPECT_EQ(info->GetClassName(), "Trackerv20");
  EXPECT_EQ(TZQTorvikTrackerInfoData::GetMotionDetectorClassName(), "Trackerv20");

  TResultTree empty = TResultTree::ForKey("Trackerv20");
  // Feature names are compared with regard to case, so this lower-case spelling does not switch
  // the option on.
  empty.Child("Features")->AddString("deleteuntrackedfiguresafterdisappear");
  const auto plain = MakeTorvikTrackerInfo(empty);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetOSD(), "");
  // A missing status reads as "Disabled" here but as an empty string in GetOSD, so nothing is
  // offered as display text.
  EXPECT_EQ(plain->GetStatus(), "Disabled");
  EXPECT_FALSE(plain->GetDeleteUntrackedFiguresAfterDisapper());
  EXPECT_EQ(plain->GetFigureCount(), 0);
  EXPECT_EQ(plain->GetSplitCount(), 0);
  EXPECT_EQ(plain->GetBoundingBox(), TRect{});
  EXPECT_EQ(plain->GetTorvikOSDInfo(), nullptr);

  // Without a result tree the overlay stands on empty data.
  TZQTorvikTrackerInfo bare(IZQDataPtr(), nullptr);
  EXPECT_EQ(bare.GetStatus(), "Disabled");
  EXPECT_EQ(bare.GetFigureCount(), 0);
  // Even on empty data the area falls back to the four corners of the picture.
  EXPECT_EQ(bare.GetAreaPoints(64, 48).size(), 4u);
}

TEST(TorvikTrackerData, FiguresByIDAndPosition) {
  TResultTree tree = TResultTree::ForKey("Trackerv20");
  IZQDataPtr figures = tree.Child("Figures");
  // Two figures share ID 7. Both are kept and reachable by position, while a lookup by ID gives
  // the first.
  AddTrackerFigure(figures, 7, {0, 0, 10, 10}, 640)->WriteString("Type", "first");
  AddTrackerFigure(figures, 7, {0, 0, 10, 10}, 640)->WriteString("Type", "second");
  // Keyed by the low 32 bits of the ID.
  AddTrackerFigure(figures, (int64_t(1) << 32) + 9, {0, 0, 10, 10}, 640)->WriteString("Type", "high");
  tree.Data()->WriteZQData("DebugImages")->WriteInteger("Image", 3);
  const auto info = MakeTorvikTrackerInfo(tree);
  ASSERT_NE(info, nullptr);

  EXPECT_EQ(info->GetFigureCount(), 3);
  EXPECT_EQ(info->GetIntelliFigureCount(), 3u);
  ASSERT_NE(info->GetFigureByID(7), nullptr);
  EXPECT_EQ(info->GetFigureByID(7)->ObjectType(), "first");
  EXPECT_EQ(info->IndexOfFigure(7), 0);
  EXPECT_EQ(info->GetFigure(1)->ObjectType(), "second");
  EXPECT_EQ(info->GetFigureByID(9)->ObjectType(), "high");
  // Only the lookup key is shortened: 2^32 + 9 is found under 9, but the figure still reports its
  // full ID.
  EXPECT_EQ(info->GetFigureByID(9)->ID(), (int64_t(1) << 32) + 9);
  EXPECT_EQ(info->GetFigureByID(8), nullptr);
  EXPECT_EQ(info->IndexOfFigure(8), -1);
  EXPECT_EQ(info->GetIntelliFigureByIndex(2), info->GetFigure(2));
  // One below the first index and one past the last, as there are three figures. Both accessors
  // throw rather than return null, unlike the lookup by ID.
  for (int32_t index : {-1, 3}) {
    EXPECT_THROW(info->GetFigure(index), EListError) << index;
    EXPECT_THROW(info->GetIntelliFigureByIndex(index), EListError) << index;
  }
  EXPECT_EQ(info->GetDebugImages()->ReadInteger("Image", 0), 3);

  // A figure of the tracker's class, read with the detectors' ID key.
  IZQDataPtr item = CreateZQData();
  item->WriteInt64("Figure_Id", 55);
  item->WriteInt64("ID", 66);
  // With both keys present, "Figure_Id" wins over "ID". The new figure belongs to the caller and
  // is not added to the overlay.
  const std::unique_ptr<TZQFigure> made = info->CreateFigure(item);
  EXPECT_EQ(made->ID(), 55);
}

TEST(TorvikTrackerData, AreaPointsAndSplits) {
  TResultTree tree = TResultTree::ForKey("Trackerv20");
  // Alternating x and y values, where 16384 stands for the full picture width. At width 640, 8192
  // becomes 8192 * 640 / 16384 = 320 on either axis; scaling y by the height of 480 would give
  // 240.
  const std::vector<int16_t> first = {8192, 8192, 16384, 0, 0, 4096};
  const std::vector<int16_t> second = {100, 100, 200, 200, 300, 100};
  IZQDataPtr masks = tree.Child("Masks");
  masks->AddInt16Array(first);
  masks->AddInt16Array(second);
  IZQDataPtr splits = tree.Child("Splits");
  IZQDataPtr split = splits->AddZQData();
  // Split IDs are cut to 32 bits as well, so 0x100000005 comes back as 5.
  split->WriteInt64("From", 0x100000005);
  split->WriteInt64("To", 7);
  // This split has no "From", which reads as 0.
  splits->AddZQData()->WriteInt64("To", -1);
  const auto info = MakeTorvikTrackerInfo(tree);
  ASSERT_NE(info, nullptr);

  // Only the first area, both axes at the width.
  EXPECT_EQ(info->GetAreaPoints(640, 480), (std::vector<TPoint>{{320, 320}, {640, 0}, {0, 160}}));

  ASSERT_EQ(info->GetSplitCount(), 2);
  // Starting from -9, a value in neither split, shows that GetSplit really writes both outputs.
  int32_t from = -9;
  int32_t to = -9;
  info->GetSplit(0, from, to);
  EXPECT_EQ(from, 5);
  EXPECT_EQ(to, 7);
  info->GetSplit(1, from, to);
  EXPECT_EQ(from, 0);
  EXPECT_EQ(to, -1);
  // Below the range, at the count, and the lowest 32-bit integer. Splits report a bad index with a
  // different exception from the figures.
  for (int32_t index : {-1, 2, int32_t(0x80000000u)})
    EXPECT_THROW(info->GetSplit(index, from, to), EArgumentOutOfRangeException) << index;

  TResultTree none = TResultTree::ForKey("Trackerv20");
  const auto whole = MakeTorvikTrackerInfo(none);
  ASSERT_NE(whole, nullptr);
  // Without masks the area is the whole picture, and here the y values do use the height.
  EXPECT_EQ(whole->GetAreaPoints(640, 480), (std::vector<TPoint>{{0, 0}, {640, 0}, {640, 480}, {0, 480}}));
}

// ---- drawing and settings -------------------------------------------------------------

class TorvikTrackerDrawing : public ::testing::Test {
 protected:
  // A 160 x 120 picture: an area over the left half, a tracked figure at the
  // top right and an untracked one at the bottom right.
  void SetUp() override {
    // The drawing tests depend on the device, so setup stops here when it could not be created.
    ASSERT_TRUE(device.Valid());
    TResultTree tree = TResultTree::ForKey("Trackerv20");
    tree.String("Status", "Running");
    const TPoint a = PixelToVirtual({4, 4}, 160);
    const TPoint b = PixelToVirtual({70, 110}, 160);
    // The four corners in order around the rectangle from (4, 4) to (70, 110), stored as x and y
    // pairs of 16-bit values.
    const std::vector<int16_t> area = {int16_t(a.X), int16_t(a.Y), int16_t(b.X), int16_t(a.Y),
                                       int16_t(b.X), int16_t(b.Y), int16_t(a.X), int16_t(b.Y)};
    tree.Child("Masks")->AddInt16Array(area);
    IZQDataPtr figures = tree.Child("Figures");
    AddTrackerFigure(figures, 1, kTracked, 160);
    // The last argument marks the figure as untracked, which hides it until the overlay is told
    // otherwise.
    AddTrackerFigure(figures, 2, kUntracked, 160, "active", false);
    info = MakeTorvikTrackerInfo(tree);
    ASSERT_NE(info, nullptr);
  }

  void Draw(bool AMaskOnly = false) {
    // Pixels from an earlier Draw would otherwise still be counted, since one device serves
    // several draws in a test.
    device.Clear(kBlack);
    TZQMotionInfoRenderingData render = device.RenderData();
    render.FMaskOnly = AMaskOnly;
    info->Draw(device.DirectX(), render);
  }
  // One corner pixel of the box decides: yellow for the tracked figure and grey for the untracked
  // one. Changing a box or its colour means changing these checks.
  bool TrackedDrawn() const { return device.Pixel(kTracked.Left, kTracked.Bottom) == 0xFFFFFF00u; }
  bool UntrackedDrawn() const { return device.Pixel(kUntracked.Left, kUntracked.Bottom) == 0xFFC0C0C0u; }
  // The border of a 66 by 106 rectangle has well over 100 pixels even where the text box covers
  // part of it, while a few stray matches stay below the limit.
  bool AreaDrawn() const { return device.CountPixels(DefaultPolygonBorderColor) > 100; }
  // The status text's box sits at the top left, over the area.
  bool TextBoxDrawn() const { return device.CountPixels(0xFF606060u) > 0; }

  static constexpr TRect kTracked{100, 10, 140, 50};
  static constexpr TRect kUntracked{100, 65, 140, 105};
  // Declared before info, so the overlay is destroyed first and the device outlives it.
  TOverlayTestDevice device{160, 120};
  std::shared_ptr<TZQTorvikTrackerInfo> info;
};

TEST_F(TorvikTrackerDrawing, FreshOverlayDrawsAreasAndTrackedFiguresOnly) {
  Draw();
  EXPECT_TRUE(AreaDrawn());
  EXPECT_FALSE(TextBoxDrawn());
  EXPECT_TRUE(TrackedDrawn());
  EXPECT_FALSE(UntrackedDrawn());

  info->SetShowOSDState(true);
  // The mask is turned off as the text is turned on, which shows that the two flags work
  // independently.
  info->SetShowMaskState(false);
  Draw();
  EXPECT_TRUE(TextBoxDrawn());
  EXPECT_FALSE(AreaDrawn());

  info->SetShowUntrackedFiguresState(true);
  Draw();
  EXPECT_TRUE(UntrackedDrawn());

  // Only the zones and the text.
  info->SetShowMaskState(true);
  // The untracked state is still on from the step above, yet mask-only drawing leaves out both
  // figures.
  Draw(true);
  EXPECT_TRUE(AreaDrawn());
  EXPECT_TRUE(TextBoxDrawn());
  EXPECT_FALSE(TrackedDrawn());
  EXPECT_FALSE(UntrackedDrawn());
}

TEST_F(TorvikTrackerDrawing, HiddenClassDrawsNothing) {
  const uint16_t saved = DisplayFeatures;
  // Clears bit 4 of a global that other tests share. It is restored before the check, so a failure
  // there cannot leave the class hidden for them.
  DisplayFeatures = uint16_t(saved & ~(1u << 4));
  Draw();
  DisplayFeatures = saved;
  EXPECT_EQ(device.CountPixels(kBlack), 160 * 120);
}

TEST_F(TorvikTrackerDrawing, SettingsCopyTheirFlagsInOrder) {
  // Neither null nor settings of another class may change a flag, so the picture is that of a
  // fresh overlay.
  info->UpdateSettings(nullptr);
  TZQBaseDisplayDetectorSettings other;
  info->UpdateSettings(&other);
  Draw();
  EXPECT_TRUE(AreaDrawn());
  EXPECT_FALSE(TextBoxDrawn());
  EXPECT_FALSE(UntrackedDrawn());

  // Show OSD, show mask, the flag the tracker does not read, colours, object
  // type, confidence, untracked figures.
  struct TCase {
    // The order must match the array of field pointers in the loop below.
    bool flags[7];
    bool area, text, untracked;
    TZQRenderFigureOptions options;
  };
  // One overlay goes through the rows in turn, so each row also shows that flags from the row
  // before are cleared. In the second row the unread flag is on and the options stay empty.
  const TCase cases[] = {
      {{true, false, false, false, false, false, false}, false, true, false, {}},
      {{false, true, true, false, false, false, true}, true, false, true, {}},
      {{false, false, false, true, false, false, false}, false, false, false, {O::rfoColors}},
      {{false, false, false, false, true, false, false}, false, false, false, {O::rfoObjectType}},
      {{false, false, false, false, false, true, false}, false, false, false, {O::rfoConfidence}},
  };
  for (const TCase& c : cases) {
    TZQTrackerDisplayDetectorSettings settings;
    // Pointers to the members let the flags be set by position, so entry k here receives flag k of
    // the row.
    bool* fields[] = {&settings.ShowOSD,
                      &settings.ShowMask,
                      &settings.ShowReserved,
                      &settings.ShowColors,
                      &settings.ShowObjectType,
                      &settings.ShowConfidence,
                      &settings.ShowUntrackedFigures};
    for (size_t k = 0; k < 7; ++k) *fields[k] = c.flags[k];
    info->UpdateSettings(&settings);
    // Has to come before the options are read, because drawing is what passes them from the
    // overlay to its figures.
    Draw();
    EXPECT_EQ(AreaDrawn(), c.area);
    EXPECT_EQ(TextBoxDrawn(), c.text);
    EXPECT_EQ(UntrackedDrawn(), c.untracked);
    // The figures carry the overlay's options once drawn.
    EXPECT_TRUE(info->GetFigure(0)->RenderOptions() == c.options);
  }
}

}  // namespace
}  // namespace duzudora::test
