/*
 * Follows motion results from the tree to the screen: first the parsed counts, sizes and ratios,
 * then the zones drawn on the device, then the motion images rendered into a small texture. A
 * result holds a resolution and a list of motions, where an item may have an image, polygons, both
 * or neither. The fake frame passed at creation supplies the rotation. The texture tests draw
 * several times into one target, so a 0 after an earlier hit also shows that old content is gone.
 */
#include "duzudora/overlays/zq_simple_motion_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_image.h"
#include "tests/duzudora/overlays/area_overlay_fixtures.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// $AAFF0000 as the stencil pass blends it by its alpha over the cleared
// target.
constexpr uint32_t kMotion = 0x71AA0000u;

// A motion image whose rows above ARows hold AValue, the rest 0.
IZQMemPtr MotionImage(int32_t AWidth, int32_t AHeight, int32_t ARows, uint8_t AValue,
                      TZQPixelFormat AFormat = 0) {
  const IZQImagePtr image = CreateImageBySize(AFormat, AWidth, AHeight);
  // ARows of 0 gives an image without motion, and ARows equal to the height fills it completely.
  for (int32_t y = 0; y < AHeight; ++y)
    std::memset(image->GetScanLine(y), y < ARows ? AValue : 0, size_t(image->GetScanLineSize()));
  return image->SaveToZQMem();
}

// Returns the tree itself rather than its item, so that a test can still add its motions.
TResultTree MotionResult(int32_t AWidth, int32_t AHeight) {
  TResultTree tree = TResultTree::ForKey("AlarmDetectorMotionv20");
  IZQDataPtr resolution = tree.Child("Resolution");
  resolution->WriteInteger("Width", AWidth);
  resolution->WriteInteger("Height", AHeight);
  return tree;
}

// The units are initialised before the object is created. The result is null when the class
// created is a different one.
std::shared_ptr<TZQSimpleMotionInfo> MakeSimpleMotionInfo(const IZQDataPtr& AResult,
                                                          TZQRotationType ARotation = TZQRotationType::rt0) {
  InitializeOverlayUnits();
  const auto frame = TFakeVideoFrame::Create(64, 48, ARotation);
  return std::dynamic_pointer_cast<TZQSimpleMotionInfo>(CreateMotionInfo(AResult, frame));
}

TEST(SimpleMotionDataTest, CountsSizesAndRatios) {
  TResultTree tree = MotionResult(320, 240);
  IZQDataPtr motions = tree.Child("Motions");
  IZQDataPtr first = motions->AddZQData();
  first->WriteDouble("DetectPercent", 12.5);
  first->WriteDouble("AlarmPercent", 40);
  first->WriteZQMem("Motion", MotionImage(320, 240, 1, 1));
  first->WriteZQData("Masks")->AddInt16Array(ZoneArray({0, 0, 32, 24}));
  // An item with nothing in it still counts as a mask, with ratio 0, no image and no polygons.
  motions->AddZQData();
  const auto info = MakeSimpleMotionInfo(tree.Item());
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->GetMaskCount(), 2);
  EXPECT_EQ(info->GetMaskWidth(), 320);
  EXPECT_EQ(info->GetMaskHeight(), 240);
  EXPECT_EQ(info->GetDetectRatio(0), 12.5f);
  EXPECT_EQ(info->GetDetectRatio(1), 0.0f);
  // The indexes just outside the two masks give 0 instead of reading past the list.
  for (const int32_t index : {-1, 2}) EXPECT_EQ(info->GetDetectRatio(index), 0.0f) << index;
  const auto& masks = info->Data().Masks();
  EXPECT_EQ(masks[0].FAlarmPercent, 40);
  ASSERT_NE(masks[0].FImage, nullptr);
  EXPECT_EQ(masks[0].FImage->GetWidth(), 320);
  EXPECT_EQ(masks[1].FImage, nullptr);
  EXPECT_EQ(masks[0].FMask.size(), 1u);
  EXPECT_TRUE(masks[1].FMask.empty());
  EXPECT_TRUE(TZQSimpleMotionInfo::SupportRotation());
}

TEST(SimpleMotionDrawTest, HiddenUntilShownThenZonesOrEverythingElse) {
  TResultTree tree = MotionResult(64, 48);
  tree.Child("Motions")->AddZQData()->WriteZQData("Masks")->AddInt16Array(ZoneArray({8, 8, 40, 40}));
  TOverlayTestDevice device;
  {
    const auto info = MakeSimpleMotionInfo(tree.Item());
    ASSERT_NE(info, nullptr);
    DrawHiddenThenShown(*info, device);
    // (24, 24) lies inside the zone from 8 to 40 and (50, 44) outside it. The inverted case below
    // swaps which of them is covered.
    EXPECT_NE(device.Pixel(24, 24), kBlack);
    EXPECT_EQ(device.Pixel(50, 44), kBlack);
    EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);
  }
  device.Clear(kBlack);
  const auto inverted = MakeSimpleMotionInfo(tree.Item());
  ASSERT_NE(inverted, nullptr);
  // This one call also switches the mask on, as the ShowMask check confirms.
  inverted->ShowInvertedMask();
  EXPECT_TRUE(inverted->ShowMask());
  inverted->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.Pixel(24, 24), kBlack);
  EXPECT_TRUE(NearColor(device.Pixel(50, 44), Over(0xC0404040u)));
  EXPECT_TRUE(NearColor(device.Pixel(2, 2), Over(0xC0404040u)));
  EXPECT_EQ(RenderState(device, D3DRS_ALPHABLENDENABLE), 0u);

  // Bit 5 of the display features, not bit 4, lets it show.
  device.Clear(kBlack);
  // DisplayFeatures is shared by the whole program. It is put back before the final check, so a
  // failure there cannot leak the change into other tests.
  const uint16_t saved = DisplayFeatures;
  DisplayFeatures = uint16_t(saved & ~(1u << 4));
  inverted->Draw(device.DirectX(), device.RenderData());
  EXPECT_NE(device.Pixel(50, 44), kBlack);
  device.Clear(kBlack);
  // Starts again from the saved value, so bit 4 is back and bit 5 alone is cleared.
  DisplayFeatures = uint16_t(saved & ~(1u << 5));
  inverted->Draw(device.DirectX(), device.RenderData());
  DisplayFeatures = saved;
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

// Motion rendered into a 16 x 12 render target.
class SimpleMotionTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device.Valid());
    // Direct3D 9 allows render targets in the default pool only.
    ASSERT_EQ(DirectXResources().CreateTexture(&device.DirectX(), 16, 12, 1, D3DUSAGE_RENDERTARGET,
                                               D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, target),
              S_OK);
  }
  void TearDown() override { DirectXResources().ReleaseTexture(target); }

  // One zone over the whole image (no polygon) with the given motion.
  static IZQDataPtr Result(const IZQMemPtr& AMotion) {
    TResultTree tree = MotionResult(16, 12);
    IZQDataPtr item = tree.Child("Motions")->AddZQData();
    // A null argument leaves the item without an image.
    if (AMotion) item->WriteZQMem("Motion", AMotion);
    return tree.Item();
  }

  uint32_t Texel(int32_t X, int32_t Y) {
    IDirect3DSurface9* level = nullptr;
    // GetSurfaceLevel adds a reference, which the Release below gives back.
    DirectXResources().GetTexture(target)->Texture->GetSurfaceLevel(0, &level);
    uint32_t value = 0;
    std::memcpy(&value, level->Bits() + Y * level->Pitch() + X * 4, 4);
    level->Release();
    return value;
  }

  void Render(const std::shared_ptr<TZQSimpleMotionInfo>& AInfo) {
    ASSERT_NE(AInfo, nullptr);
    // The colour asked for is not the one drawn.
    AInfo->DrawToTexture(device.DirectX(), target, 0xFF00FF00u);
  }

  TOverlayTestDevice device;
  int32_t target = -1;
};

TEST_F(SimpleMotionTextureTest, OnlyBytesOfOneAreMotionTurnedWithTheFrame) {
  // The top half moves: in a frame turned right it shows as the right half.
  struct {
    TZQRotationType Rotation;
    TPoint Lit;
    TPoint Dark;
  } const cases[] = {
      {TZQRotationType::rt0, {2, 2}, {13, 9}},
      {TZQRotationType::rt90, {13, 2}, {2, 9}},
      {TZQRotationType::rt270, {2, 9}, {13, 2}},
  };
  // Motion fills rows 0 to 5. Turned by rt90 it covers columns 8 to 15, so (13, 2) is lit and (2,
  // 9) dark; rt270 is the mirror case, with the left half lit. The lit value is a double use of
  // alpha: 0xAA * 0xAA / 255 gives the 0x71 in kMotion.
  for (const auto& c : cases) {
    Render(MakeSimpleMotionInfo(Result(MotionImage(16, 12, 6, 1)), c.Rotation));
    EXPECT_EQ(Texel(c.Lit.X, c.Lit.Y), kMotion) << int(c.Rotation);
    EXPECT_EQ(Texel(c.Dark.X, c.Dark.Y), 0u) << int(c.Rotation);
  }
  EXPECT_EQ(
      MakeSimpleMotionInfo(Result(MotionImage(16, 12, 6, 1)), TZQRotationType::rt90)->Data().RotateType(),
      TZQRotationType::rt90);
  // A byte of 2 is not motion (a grey picture: a boolean one keeps only 0 and 1).
  Render(MakeSimpleMotionInfo(Result(MotionImage(16, 12, 12, 2, 1))));
  EXPECT_EQ(Texel(2, 2), 0u);
  Render(MakeSimpleMotionInfo(Result(MotionImage(16, 12, 12, 1))));
  // Proves that the same picture with bytes of 1 is drawn, so the 0 above comes from the value 2.
  ASSERT_EQ(Texel(2, 2), kMotion);
  // A zone without an image draws nothing.
  Render(MakeSimpleMotionInfo(Result(nullptr)));
  EXPECT_EQ(Texel(2, 2), 0u);
}

TEST_F(SimpleMotionTextureTest, MotionIsClippedToTheZone) {
  TResultTree tree = MotionResult(16, 12);
  IZQDataPtr item = tree.Child("Motions")->AddZQData();
  item->WriteZQMem("Motion", MotionImage(16, 12, 12, 1));
  // The image moves everywhere while the zone covers the left 8 of 16 columns, so the dark texel
  // at x = 12 is the work of the zone.
  item->WriteZQData("Masks")->AddInt16Array(ZoneArray({0, 0, 8, 12}, 16));
  Render(MakeSimpleMotionInfo(tree.Item()));
  EXPECT_EQ(Texel(3, 6), kMotion);
  EXPECT_EQ(Texel(12, 6), 0u);
}

TEST_F(SimpleMotionTextureTest, ShortOrWideImagesFillOnlyWhatTheyHave) {
  // Half the rows and columns: the rest of the texture has no motion.
  Render(MakeSimpleMotionInfo(Result(MotionImage(8, 6, 6, 1))));
  EXPECT_EQ(Texel(2, 2), kMotion);
  EXPECT_EQ(Texel(13, 2), 0u);
  EXPECT_EQ(Texel(2, 9), 0u);
  // Not one byte per pixel: no motion is read from it.
  Render(MakeSimpleMotionInfo(Result(MotionImage(16, 12, 12, 1, 2))));
  EXPECT_EQ(Texel(2, 2), 0u);
}

TEST_F(SimpleMotionTextureTest, ATextureThatCannotBeLockedIsNotDrawn) {
  Render(MakeSimpleMotionInfo(Result(MotionImage(16, 12, 12, 1))));
  ASSERT_EQ(Texel(2, 9), kMotion);
  // The pool hands out the texture that still holds that motion.
  device.DirectX().D3DDevice()->InjectFault(D3D9Fault::LockRect, D3DERR_INVALIDCALL);
  // The new image holds no motion at all, so kMotion at this texel could come only from the old
  // texture content.
  Render(MakeSimpleMotionInfo(Result(MotionImage(16, 12, 0, 1))));
  EXPECT_EQ(Texel(2, 9), 0u);
}

}  // namespace
}  // namespace duzudora::test
