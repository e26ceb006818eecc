/*
 * Checks the speeding overlay, an entry overlay whose figures also carry a speed text. The first
 * test draws a speed figure and a plain entry figure from the same item on two devices of equal
 * size; the frames may differ only by the text, which the test adds to the reference itself. The
 * second goes through registration and creation by class name and checks which types come out.
 */
#include "duzudora/overlays/zq_speeding_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/platform/win/win_gdi.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

IZQDataPtr SpeedItem(bool AWithSpeed) {
  IZQDataPtr item = CreateZQData();
  item->WriteInt64("Figure_Id", 4);
  item->WriteBoolean("Detected", true);
  item->WriteInteger("X2", 100);
  item->WriteInteger("Y2", 100);
  // Left out, the speed reads as 0, and the figure still shows "0km/h".
  if (AWithSpeed) item->WriteInteger("Speed", 87);
  return item;
}

TEST(SpeedFigureTest, SpeedUnderTheTopOfBoxesTallerThan30Pixels) {
  const struct {
    bool WithSpeed;
    int32_t Height;
    const char* Text;  // null: none
  } cases[] = {
      {true, 31, "87km/h"},
      {true, 30, nullptr},
      {false, 40, "0km/h"},
      {true, 8, nullptr},
  };
  TOverlayTestDevice device(240, 120);
  TOverlayTestDevice reference(240, 120);
  ASSERT_TRUE(device.Valid() && reference.Valid());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Height);
    const IZQDataPtr item = SpeedItem(c.WithSpeed);
    const TRect box{110, 40, 150, 40 + c.Height};
    device.Clear(kBlack);
    auto figure = TZQSpeedFigure::Create(item, "Figure_Id");
    EXPECT_EQ(figure->Speed(), c.WithSpeed ? 87 : 0);
    figure->RenderFigure(device.DirectX(), box);

    // What the entry figure draws, and the text where it belongs.
    reference.Clear(kBlack);
    TZQEntryFigure::Create(item, "Figure_Id")->RenderFigure(reference.DirectX(), box);
    // The frames must be equal exactly when no text is expected, so a missing text fails as well
    // as an unwanted one.
    EXPECT_EQ(device.Pixels() == reference.Pixels(), c.Text == nullptr);
    if (c.Text) {
      // The box is widened by 100 on each side, 110 to 10 and 150 to 250, so the text stays
      // centred on x 130 without being confined to 40 pixels.
      reference.DirectX().RenderText(Utf8ToUtf16(c.Text), {10, 40, 250, 40 + c.Height}, DT_CENTER, false,
                                     false);
      EXPECT_EQ(device.Pixels(), reference.Pixels());
    }
  }
}

TEST(SpeedingInfoTest, EntryOverlayWithSpeedFigures) {
  // Has to come first: CreateMotionInfo finds the overlay by the class name in the result.
  InitializeOverlayUnits();
  TResultTree tree("AlarmDetectorSpeeding");
  tree.Child("Figures")->AddZQData(SpeedItem(true));
  IZQMotionInfoPtr info = CreateMotionInfo(tree.Item(), nullptr);
  ASSERT_NE(std::dynamic_pointer_cast<IZQSpeedingInfo>(info), nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<IZQEntryInfo>(info), nullptr);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorSpeeding");
  EXPECT_EQ(TZQSpeedingInfoData::GetMotionDetectorClassName(), "AlarmDetectorSpeeding");
  ASSERT_EQ(info->GetIntelliFigureCount(), 1u);
  auto* figure = dynamic_cast<TZQSpeedFigure*>(info->GetIntelliFigureByIndex(0));
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->Speed(), 87);
  EXPECT_EQ(figure->Color(), 0xFFFF0000u);
}

}  // namespace
}  // namespace duzudora::test
