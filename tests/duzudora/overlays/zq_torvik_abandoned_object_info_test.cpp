/*
 * Tests the abandoned object overlay from reading to drawing. AddObject builds list items with a
 * rectangle in virtual units, and the tests add the percentage that decides each colour. For
 * drawing, the mask takes its colour from the result's percentage and each object's brackets from
 * its own, and nothing appears until UpdateSettings has passed settings of the right type with
 * ShowMask on. Pixels are compared with a small tolerance, since blending rounds.
 */
#include "duzudora/overlays/zq_torvik_abandoned_object_info.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// ASource blended over black, as the device stores it.
uint32_t OverBlack(uint32_t ASource) {
  const uint32_t a = ASource >> 24;
  uint32_t rgb = 0;
  // The division cuts off the fraction: 0x6000C800 has alpha 96 and green 200, so green becomes
  // 200 * 96 / 255 = 75. The result carries no alpha, which NearRGB ignores.
  for (int shift : {16, 8, 0}) rgb |= (((ASource >> shift) & 0xFFu) * a / 255) << shift;
  return rgb;
}

bool NearRGB(uint32_t APixel, uint32_t ARGB) {
  for (int shift : {16, 8, 0}) {
    // Cast to int before subtracting, as an unsigned difference would wrap instead of going
    // negative.
    const int d = int((APixel >> shift) & 0xFF) - int((ARGB >> shift) & 0xFF);
    if (d < -2 || d > 2) return false;
  }
  return true;
}

// Whether some pixel of the box has the colour's red, green and blue.
bool AnyPixel(TOverlayTestDevice& ADevice, const TRect& ABox, uint32_t ARGB) {
  // Right and Bottom are included, so the box {41, 9, 45, 11} covers 5 x 3 pixels.
  for (int32_t y = ABox.Top; y <= ABox.Bottom; ++y)
    for (int32_t x = ABox.Left; x <= ABox.Right; ++x)
      if (NearRGB(ADevice.Pixel(x, y), ARGB)) return true;
  return false;
}

// Pixel coordinates of the 64 x 48 device in virtual units.
constexpr int32_t V(int32_t APixel) { return APixel * 256; }

IZQDataPtr AddObject(const IZQDataPtr& AList, const TRect& APixels) {
  IZQDataPtr item = AList->AddZQData();
  IZQDataPtr rect = CreateZQData();
  rect->WriteInteger("X1", V(APixels.Left));
  rect->WriteInteger("Y1", V(APixels.Top));
  rect->WriteInteger("X2", V(APixels.Right));
  rect->WriteInteger("Y2", V(APixels.Bottom));
  item->WriteZQData("Rect", rect);
  // Returned so that the caller can add the percentage under the key it wants to test.
  return item;
}

TEST(TorvikAbandonedObjectTest, ObjectsTakeTheirColourFromTheKeyWithTheTrailingBlank) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorAbandonedObjectv20");
  result.Double("DetectPercent", 12.5);
  IZQDataPtr objects = result.Child("AbandonedObjects");
  const struct {
    const char* Key;
    double Percent;
    // The colour runs from 0x6000C800 at 0 to 0x80FF0000 at 100, so 50 gives alpha 0x70, red 0x80
    // and green 0x64. Above 100 red and green stay at their ends while the alpha goes on: 96 + 32
    // * 1.2 = 134, or 0x86.
    uint32_t Color;
  } cases[] = {{"AlarmPercent ", 50, 0x70806400u},
               {"AlarmPercent", 50, 0x6000C800u},  // the result's key, not the object's
               {"AlarmPercent ", 100, 0x80FF0000u},
               {"AlarmPercent ", 120, 0x86FF0000u}};
  for (const auto& c : cases) {
    IZQDataPtr item = AddObject(objects, {1, 2, 3, 4});
    item->WriteDouble(c.Key, c.Percent);
  }
  // An ID beyond 32 bits, which would read back as 0 if it were cut.
  objects->ReadZQData(0)->WriteInt64("Id", int64_t(1) << 40);
  const auto info = MakeOverlay<TZQTorvikAbandonedObjectInfo>(result.Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorAbandonedObjectv20");
  EXPECT_EQ(TZQAbandonedObjectInfoData::GetMotionDetectorClassName(), "AlarmDetectorAbandonedObjectv20");
  EXPECT_DOUBLE_EQ(info->Data().DetectPercent(), 12.5);
  ASSERT_EQ(info->Data().AbandonedObjectCount(), 4);
  for (int32_t i = 0; i < 4; ++i) {
    const TZQAbandonedObjectData* object = info->Data().GetAbandonedObjectByIndex(i);
    EXPECT_EQ(object->Color(), cases[i].Color) << i;
    EXPECT_EQ(object->Rect(), (TRect{V(1), V(2), V(3), V(4)}));
    // Items without "Id" share ID 0 and are all kept.
    EXPECT_EQ(object->ID(), i == 0 ? int64_t(1) << 40 : 0) << i;
  }
  // An index equal to the count throws instead of giving a null pointer.
  EXPECT_THROW(info->Data().GetAbandonedObjectByIndex(4), EListError);
}

TEST(TorvikAbandonedObjectTest, MaskInAlarmColoursAndBracketsOnceTheSettingsShowIt) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorAbandonedObjectv20");
  // At 0 the mask gets the green end of the scale, unlike the 50 of the object, so the two colours
  // cannot be mistaken for each other.
  result.Double("AlarmPercent", 0);
  // X and Y alternate, going round the four corners from the top left.
  const int16_t square[] = {int16_t(V(4)),  int16_t(V(4)),  int16_t(V(30)), int16_t(V(4)),
                            int16_t(V(30)), int16_t(V(30)), int16_t(V(4)),  int16_t(V(30))};
  result.Child("Masks")->AddInt16Array(square);
  AddObject(result.Child("AbandonedObjects"), {40, 10, 60, 40})->WriteDouble("AlarmPercent ", 50);
  const auto info = MakeOverlay<TZQTorvikAbandonedObjectInfo>(result.Item());
  ASSERT_TRUE(info);
  const TZQDXRect bound = info->GetMaskBound();
  EXPECT_EQ(TRect(bound), (TRect{V(4), V(4), V(30), V(30)}));

  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  device.Clear(kBlack);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48) << "drawn before the settings showed the mask";

  // Neither null nor settings of another type may turn the mask on or fail.
  info->UpdateSettings(nullptr);
  TZQBaseDisplayDetectorSettings otherShape;
  info->UpdateSettings(&otherShape);
  EXPECT_FALSE(info->ShowMask());
  TZQTrackerBasedDisplayDetectorSettings settings;
  settings.ShowMask = true;
  info->UpdateSettings(&settings);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_TRUE(NearRGB(device.Pixel(17, 17), OverBlack(0x6000C800u)));
  EXPECT_TRUE(AnyPixel(device, {41, 9, 45, 11}, 0x806400u)) << "top left bracket";
  EXPECT_TRUE(AnyPixel(device, {55, 39, 59, 41}, 0x806400u)) << "bottom right bracket";
  // (50, 25) is the middle of the object's box, 40 to 60 by 10 to 40.
  EXPECT_EQ(device.Pixel(50, 25), kBlack) << "only the corners are marked";
  // Draw has to switch blending off again, or later drawing on the device would inherit it.
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  settings.ShowMask = false;
  info->UpdateSettings(&settings);
  // The last frame still holds the mask, so it must go before the count means anything.
  device.Clear(kBlack);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

TEST(TorvikAbandonedObjectTest, NoMaskGivesAnEmptyBound) {
  const auto info = MakeOverlay<TZQTorvikAbandonedObjectInfo>(
      TResultTree::ForKey("AlarmDetectorAbandonedObjectv20").Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(TRect(info->GetMaskBound()), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(info->Data().AbandonedObjectCount(), 0);
}

}  // namespace
}  // namespace duzudora::test
