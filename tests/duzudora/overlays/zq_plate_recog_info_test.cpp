/*
 * Covers the licence plate overlay in three stages: reading a recognition result, cutting the
 * plate picture out of a source surface, and drawing the masks that the display settings switch
 * on. Most tests fill a result tree, construct the overlay from it and read back its getters or
 * data. The surface tests share a fixture with a coloured source picture, whose colours show which
 * region was copied. Surfaces are named by ids in a store common to the process, so whatever is
 * created has to be released by id.
 */
#include "duzudora/overlays/zq_plate_recog_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora {
namespace {

using test::TResultTree;

const char* const kRecogKey = "AlarmDetectorLicensePlateRecognition";

// Constructs the class directly, without the registry, so the tests get the concrete type with its
// Data member. A test that changes its tree makes a new overlay to see the change.
std::shared_ptr<TZQPlateRecogInfo> RecogOverlay(const TResultTree& ATree) {
  return std::make_shared<TZQPlateRecogInfo>(ATree.Item(), nullptr);
}

// Each corner becomes an unnamed item holding X and Y. The points may form any outline; the
// overlay works out the bounding rectangle itself.
void AddFrame(TResultTree& ATree, const std::vector<TPoint>& APoints) {
  const IZQDataPtr frame = ATree.Child("PlateFrame");
  for (const TPoint& p : APoints) {
    const IZQDataPtr item = frame->AddZQData();
    item->WriteInteger("X", p.X);
    item->WriteInteger("Y", p.Y);
  }
}

// Writes the two-corner form that the pre-filter masks use. The "Mask" item is different and is
// filled with Right and Bottom by the drawing test.
void AddRect(TResultTree& ATree, const std::string& AName, const TRect& R) {
  const IZQDataPtr rect = ATree.Child(AName);
  rect->WriteInteger("X1", R.Left);
  rect->WriteInteger("Y1", R.Top);
  rect->WriteInteger("X2", R.Right);
  rect->WriteInteger("Y2", R.Bottom);
}

// Walks all the ids of the store and counts those that still have a surface. Comparing the figure
// before and after a call reveals a surface left behind.
int32_t LiveSurfaces() {
  const TZQDirectXResources& store = DirectXResources();
  int32_t live = 0;
  for (int32_t id = 0; id < store.Surfaces.Length(); ++id) live += store.GetSurface(id) != nullptr;
  return live;
}

TEST(PlateRecogInfo, ParsesTheResult) {
  TResultTree tree = TResultTree::ForKey(kRecogKey);
  // The literal is split because a hex escape takes in every hex digit that follows; joined up,
  // 123 would become part of the \xA3 escape. Further down a space ends the escape, so no split is
  // needed.
  tree.String("Plate",
              "\xD8\xA3"
              "123")
      .Boolean("Valid", true)
      .String("PlateType", "plArabic");
  // The processing time is longer than the delay on purpose: GetDelay answers the larger of the
  // two, here 55 rather than 40.
  tree.Integer("ProcDelay", 40).Integer("ProcTime", 55).Integer("CharSize", 18).Integer("Confidence", 93);
  tree.Integer("ImageWidth", 1920).Integer("ImageHeight", 1080).String("Direction", "lmdAway");
  tree.Integer("GroupIndex", 2).Integer("GroupColor", 0xFF00);
  tree.Child("CustomData")->WriteString("StandardPlateFormat", "\xD8\xA3 123");
  tree.Child("MMRData")->WriteString("Category", "BUS");
  // The corners are out of order, so the bound has to come from minima and maxima: x from 40 to
  // 300 and y from 900 to 950.
  AddFrame(tree, {{100, 900}, {40, 950}, {300, 910}});
  auto info = RecogOverlay(tree);
  EXPECT_EQ(info->GetClassName(), kRecogKey);
  EXPECT_TRUE(info->Valid());
  EXPECT_EQ(info->GetPlateMsg(),
            "\xD8\xA3"
            "123");
  EXPECT_EQ(info->GetDelay(), 55);
  EXPECT_EQ(info->GetCharSize(), 18);
  EXPECT_EQ(info->GetProcTime(), 55);
  EXPECT_EQ(info->GetConfidence(), 93);
  EXPECT_EQ(info->GetOriginalImageSize(), (TPoint{1920, 1080}));
  EXPECT_EQ(info->GetDirection(), TZQPlateMovingDirection::lmdAway);
  EXPECT_EQ(info->GetGroupDatas(), (TZQLPRGroupDatas{2, 0xFF00, {}}));
  // The standard format is shown in parentheses that the result itself does not contain.
  EXPECT_EQ(info->GetStandardPlateFormat(), "(\xD8\xA3 123)");
  EXPECT_TRUE(info->GetMMRData().Valid);
  // The category arrives as "BUS" and comes back as "Bus".
  EXPECT_EQ(info->GetMMRData().Category, "Bus");
  EXPECT_EQ(info->GetPlateFrame(), (std::vector<TPoint>{{100, 900}, {40, 950}, {300, 910}}));
  EXPECT_TRUE(info->GetPlateFrameBoundValid());
  EXPECT_EQ(TRect(info->GetPlateFrameBound()), (TRect{40, 900, 300, 950}));
  // Without a "PlateColors" item both colours read 0; the next test shows what changes once the
  // item is there.
  EXPECT_FALSE(info->HasColorData());
  EXPECT_EQ(info->GetPlateBackColor(), 0u);
  EXPECT_EQ(info->GetPlateTextColor(), 0u);
  EXPECT_EQ(info->GetIntelliFigureCount(), 1u);
  // The overlay has a single figure and gives it for index 7 as well, so the index plays no part.
  TZQFigure* figure = info->GetIntelliFigureByIndex(7);
  ASSERT_NE(figure, nullptr);
  EXPECT_EQ(figure->Rect(), (TRect{40, 900, 300, 950}));

  // A longer delay stays; unknown enumeration texts are none of the members.
  tree.Integer("ProcDelay", 70).String("PlateType", "plKlingon").String("Direction", "sideways");
  info = RecogOverlay(tree);
  EXPECT_EQ(info->GetDelay(), 70);
  // An unknown text leaves the value 255, which differs from the defaults plUnknow and
  // lmdUndefined given when the item is absent.
  EXPECT_EQ(uint8_t(info->Data().FPlateType), 255);
  EXPECT_EQ(uint8_t(info->GetDirection()), 255);
  // The format text is still in the tree, but the plate type is no longer Arabic.
  EXPECT_EQ(info->GetStandardPlateFormat(), "");
}

TEST(PlateRecogInfo, DefaultsColoursFramesAndMasks) {
  auto empty = RecogOverlay(TResultTree::ForKey(kRecogKey));
  EXPECT_EQ(empty->Data().FPlateType, TZQPlateLanguage::plUnknow);
  EXPECT_EQ(empty->GetDirection(), TZQPlateMovingDirection::lmdUndefined);
  // Without group items both the index and the colour are -1, since 0 could be a real value.
  EXPECT_EQ(empty->GetGroupDatas(), (TZQLPRGroupDatas{-1, -1, {}}));
  EXPECT_FALSE(empty->GetPlateFrameBoundValid());
  EXPECT_EQ(TRect(empty->GetPlateFrameBound()), (TRect{0, 0, 0, 0}));
  EXPECT_FALSE(empty->GetMMRData().Valid);
  EXPECT_EQ(empty->GetIntelliFigureCount(), 1u);
  // The figure exists even without a frame, with an all-zero rectangle, so callers get no null
  // pointer.
  EXPECT_EQ(empty->GetIntelliFigureByIndex(0)->Rect(), (TRect{0, 0, 0, 0}));
  // Even a null result makes an overlay.
  EXPECT_FALSE(std::make_shared<TZQPlateRecogInfo>(nullptr, nullptr)->Valid());

  TResultTree tree = TResultTree::ForKey(kRecogKey);
  // Only the font colour is given. The item alone is enough to count as colour data, and the
  // missing background falls back to white.
  tree.Child("PlateColors")->WriteZQData("FontColor")->WriteInteger("ColorNameRGB", 0x112233);
  // A frame item without points differs from no frame at all: the bound is reported as valid but
  // keeps its inside-out starting values, as no corner has narrowed it.
  tree.Child("PlateFrame");
  tree.Child("Mask");
  // Left and right are both 100, so this mask has no width and counts as absent. The one below is
  // 800 by 100 and counts as present.
  AddRect(tree, "PreFilterMask", {100, 100, 100, 900});
  AddRect(tree, "PreFilterMMRMask", {100, 200, 900, 300});
  auto info = RecogOverlay(tree);
  EXPECT_TRUE(info->HasColorData());
  EXPECT_EQ(info->GetPlateBackColor(), 0x00FFFFFFu);
  EXPECT_EQ(info->GetPlateTextColor(), 0x112233u);
  EXPECT_TRUE(info->GetPlateFrameBoundValid());
  EXPECT_EQ(info->Data().FPlateFrameBound, (TRect{2147483647, 2147483647, -2147483647, -2147483647}));
  EXPECT_NE(info->GetIntelliFigureByIndex(0), nullptr);
  EXPECT_FALSE(info->Data().FHasPlateMask);
  EXPECT_FALSE(info->Data().FHasPreFiltereMask);
  EXPECT_TRUE(info->Data().FHasPreFiltereMMRMask);

  // The standard format shows for Arabic plates only.
  tree.Child("CustomData")->WriteString("StandardPlateFormat", "12 AB");
  // The type decides, not the characters in the text: "12 AB" stays hidden for a standard plate
  // and shows for an Arabic one. The type name is matched without regard to case, as "PLARABIC"
  // proves.
  tree.String("PlateType", "plStandart");
  EXPECT_EQ(RecogOverlay(tree)->GetStandardPlateFormat(), "");
  tree.String("PlateType", "PLARABIC");
  EXPECT_EQ(RecogOverlay(tree)->GetStandardPlateFormat(), "(12 AB)");
  // An empty format gives an empty text, not a pair of empty parentheses.
  tree.Child("CustomData")->WriteString("StandardPlateFormat", "");
  EXPECT_EQ(RecogOverlay(tree)->GetStandardPlateFormat(), "");
}

TEST(PlateRecogInfo, RegisteredUnderItsKey) {
  InitializeOverlayUnits();
  // Here the overlay does come from the factory, which shows that the key leads to a class
  // answering the plate interface.
  IZQMotionInfoPtr info = CreateMotionInfo(TResultTree::ForKey(kRecogKey).Item(), nullptr);
  ASSERT_TRUE(info);
  EXPECT_TRUE(std::dynamic_pointer_cast<IZQPlateRecogInfo>(info));
  EXPECT_TRUE(MotionInfoClassOf<TZQPlateRecogInfo>()->SupportIntelliZoom());
}

// A 1280 x 720 source picture: red, with the cut-out region green and its
// top left corner blue.
class PlateSurfaceTest : public ::testing::Test {
 protected:
  // Each fill paints over the one before, so they have to run from the largest area to the
  // smallest. Red then marks what must not be copied, and the blue 2 by 2 corner shows whether the
  // copy starts at the right pixel.
  void SetUp() override {
    ASSERT_TRUE(FDevice.Valid());
    ASSERT_GE(DirectXResources().CreateRenderTarget(&FDevice.DirectX(), 1280, 720, D3DFMT_X8R8G8B8,
                                                    D3DMULTISAMPLE_NONE, 0, false, FSource),
              0);
    Fill({0, 0, 1280, 720}, 0xFFFF0000u);
    Fill({388, 90, 492, 150}, 0xFF00FF00u);
    Fill({388, 90, 390, 92}, 0xFF0000FFu);
  }
  // GoogleTest runs this even after a fatal failure in SetUp, when FSource may still be -1.
  // Releasing here, before the members are destroyed, means the device is still alive when its
  // surfaces go.
  void TearDown() override {
    DirectXResources().ReleaseSurface(FSource);
    for (int32_t& id : FMade) DirectXResources().ReleaseSurface(id);
  }
  // The right and bottom edges of the rectangle are not filled, so {388, 90, 492, 150} covers 104
  // by 60 pixels.
  void Fill(const RECT& R, uint32_t AColor) {
    ASSERT_GE(FDevice.DirectX().D3DDevice()->ColorFill(Surface(FSource), &R, AColor), 0);
  }
  static IDirect3DSurface9* Surface(int32_t AID) { return DirectXResources().GetSurface(AID)->Surface; }
  static uint32_t Pixel(int32_t AID, int32_t X, int32_t Y) {
    IDirect3DSurface9* s = Surface(AID);
    // Rows are Pitch bytes apart, which may be more than width times four, and each pixel takes
    // four bytes. The mask drops the top byte, which has no meaning in the X8 format.
    return *reinterpret_cast<const uint32_t*>(s->Bits() + size_t(Y) * size_t(s->Pitch()) + size_t(X) * 4) &
           0xFFFFFFu;
  }
  // A plate whose pixel bound at width 1280 is (401, 100, 481, 140).
  std::shared_ptr<TZQPlateRecogInfo> Plate() {
    TResultTree tree = TResultTree::ForKey(kRecogKey);
    // The corners are converted to virtual units at width 1280, the width of the source, so that
    // converting back gives the same pixels.
    AddFrame(tree, {PixelToVirtual({401, 100}, 1280), PixelToVirtual({481, 140}, 1280)});
    auto info = RecogOverlay(tree);
    info->SetSourceSourface(FSource);
    return info;
  }
  // Notes each surface made so that TearDown can release it. A failure gives -1 and is not noted.
  int32_t Cut(TZQPlateRecogInfo& AInfo, double& AAspect) {
    const int32_t id = AInfo.CreatePlateSurface(FDevice.DirectX(), AAspect);
    if (id >= 0) FMade.push_back(id);
    return id;
  }

  test::TOverlayTestDevice FDevice{64, 48};
  int32_t FSource = -1;
  std::vector<int32_t> FMade;
};

TEST_F(PlateSurfaceTest, CutsTheWidenedRegionIntoANewSurface) {
  auto info = Plate();
  // Confirms that the corners survive the conversion both ways; otherwise the exact region checked
  // below would mean nothing.
  ASSERT_EQ(TRect(VirtualRectToPixel(info->Data().FPlateFrameBound, 1280)), (TRect{401, 100, 481, 140}));
  double aspect = 0;
  const int32_t id = Cut(*info, aspect);
  ASSERT_GE(id, 0);
  EXPECT_NE(id, FSource);
  const TZQDirectXSurface* made = DirectXResources().GetSurface(id);
  ASSERT_NE(made, nullptr);
  // The cut is wider than the plate's 80 by 40: it takes 13 pixels more on the left, 11 on the
  // right and 10 at both top and bottom, which gives 104 by 60.
  EXPECT_EQ(made->Width, 104u);
  EXPECT_EQ(made->Height, 60u);
  // The aspect is height over width, about 0.577 here.
  EXPECT_DOUBLE_EQ(aspect, 60.0 / 104.0);
  // (388, 90) - (492, 150) of the source, and nothing around it.
  EXPECT_EQ(Pixel(id, 0, 0), 0x0000FFu);
  // Blue at (1, 1) and green at (2, 2) fix the offset exactly: a cut shifted by one pixel either
  // way would change one of the colours read here.
  EXPECT_EQ(Pixel(id, 1, 1), 0x0000FFu);
  EXPECT_EQ(Pixel(id, 2, 2), 0x00FF00u);
  EXPECT_EQ(Pixel(id, 103, 59), 0x00FF00u);
  for (int32_t y = 0; y < 60; ++y)
    for (int32_t x = 0; x < 104; ++x) ASSERT_NE(Pixel(id, x, y), 0xFF0000u) << x << "," << y;
  EXPECT_EQ(made->_Type, TZQSurfaceType::stRENDERTARGET);

  // Any other format goes to a plain surface of that format.
  int32_t alphaSource = -1;
  ASSERT_GE(DirectXResources().CreateRenderTarget(&FDevice.DirectX(), 1280, 720, D3DFMT_A8R8G8B8,
                                                  D3DMULTISAMPLE_NONE, 0, false, alphaSource),
            0);
  const RECT all{0, 0, 1280, 720};
  ASSERT_GE(FDevice.DirectX().D3DDevice()->ColorFill(Surface(alphaSource), &all, 0xFF0000FFu), 0);
  info->SetSourceSourface(alphaSource);
  const int32_t plain = Cut(*info, aspect);
  // The source goes before the cut is read, so the pixel check below also shows that the cut is a
  // copy of its own.
  DirectXResources().ReleaseSurface(alphaSource);
  ASSERT_GE(plain, 0);
  made = DirectXResources().GetSurface(plain);
  EXPECT_EQ(made->_Type, TZQSurfaceType::stSURFACE);
  EXPECT_EQ(made->Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(made->Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(Pixel(plain, 50, 30), 0x0000FFu);
}

TEST_F(PlateSurfaceTest, EveryFailureGivesMinusOneAndLeavesNoSurface) {
  // Taken after SetUp, so the source surface is part of the count.
  const int32_t before = LiveSurfaces();
  double aspect = 0;
  // No frame, an empty frame (inverted bound), a frame clipped away.
  TResultTree noFrame = TResultTree::ForKey(kRecogKey);
  TResultTree emptyFrame = TResultTree::ForKey(kRecogKey);
  emptyFrame.Child("PlateFrame");
  TResultTree outside = TResultTree::ForKey(kRecogKey);
  // The frame starts at 20000, beyond the right edge of 16384, so nothing of it is left within the
  // picture.
  AddFrame(outside, {{20000, 100}, {30000, 2000}});
  for (TResultTree* tree : {&noFrame, &emptyFrame, &outside}) {
    auto info = RecogOverlay(*tree);
    info->SetSourceSourface(FSource);
    // Reset to 0 on every round so that the 1.0 expected below must have been written by the call
    // and not left from the last one.
    aspect = 0;
    EXPECT_EQ(Cut(*info, aspect), -1);
    EXPECT_EQ(aspect, 1.0);
  }
  // No source surface.
  auto plate = Plate();
  plate->SetSourceSourface(-1);
  EXPECT_EQ(Cut(*plate, aspect), -1);
  plate->SetSourceSourface(FSource);
  // The creation fails.
  FDevice.DirectX().D3DDevice()->InjectFault(D3D9Fault::Create, E_FAIL);
  EXPECT_EQ(Cut(*plate, aspect), -1);
  EXPECT_EQ(aspect, 1.0);
  EXPECT_EQ(LiveSurfaces(), before);
  // The copy fails: a source in system memory cannot be stretched.
  int32_t systemSource = -1;
  ASSERT_GE(DirectXResources().CreateSurface(&FDevice.DirectX(), 1280, 720, D3DFMT_X8R8G8B8,
                                             D3DPOOL_SYSTEMMEM, systemSource),
            0);
  plate->SetSourceSourface(systemSource);
  EXPECT_EQ(Cut(*plate, aspect), -1);
  EXPECT_EQ(aspect, 1.0);
  // The one extra surface is the system memory source. The target had already been created when
  // the copy failed, so it must have been released again.
  EXPECT_EQ(LiveSurfaces(), before + 1);
  DirectXResources().ReleaseSurface(systemSource);
  // And with everything in place it works again.
  plate->SetSourceSourface(FSource);
  // Uses the same overlay as the failures above, so none of them has left it in a state that
  // prevents a later cut.
  EXPECT_GE(Cut(*plate, aspect), 0);
}

}  // namespace
}  // namespace duzudora

namespace duzudora {
namespace {

// ARGB over black with the colour's own alpha, channel by channel within 1.
testing::AssertionResult BlendedOverBlack(uint32_t APixel, uint32_t AColor) {
  const uint32_t alpha = AColor >> 24;
  for (int shift : {16, 8, 0}) {
    // Over black the background adds nothing, so each channel is its value times alpha over 255.
    // For 0x6000C800 alpha is 96 and green 200: 200 * 96 / 255 = 75, and 74 to 76 pass, which
    // allows for rounding in the blend.
    const int expected = int(((AColor >> shift) & 0xFF) * alpha / 255);
    const int got = int((APixel >> shift) & 0xFF);
    if (got < expected - 1 || got > expected + 1)
      return testing::AssertionFailure() << std::hex << APixel << " is not " << AColor << " over black";
  }
  return testing::AssertionSuccess();
}

TEST(PlateRecogInfo, DrawsTheMasksTheSettingsSwitchOn) {
  test::TOverlayTestDevice device(64, 48);
  ASSERT_TRUE(device.Valid());
  TResultTree tree = TResultTree::ForKey(kRecogKey);
  const IZQDataPtr mask = tree.Child("Mask");
  // Only Right and Bottom are written; the probe at (16, 12) expects colour, so the left and top
  // edges count as 0.
  mask->WriteInteger("Right", 8192);
  mask->WriteInteger("Bottom", 8192);
  // The three masks lie side by side without overlap. 8192 is half the virtual width, 32 of the 64
  // pixels, so each probe below falls into one mask only and its colour tells which was drawn.
  AddRect(tree, "PreFilterMask", {8192, 0, 16384, 8192});
  AddRect(tree, "PreFilterMMRMask", {0, 8192, 8192, 16384});
  auto info = RecogOverlay(tree);
  const uint32_t black = 0xFF000000u;
  // Inside the plate mask, the pre-filter mask and the vehicle pre-filter mask.
  const auto draw = [&](const TZQLPRDisplayDetectorSettings* ASettings) {
    // Blending adds to what is already there, so each round starts from black. UpdateDrawStates
    // has to come before Draw, since it is what hands the overlay the settings.
    device.Clear(black);
    info->UpdateDrawStates(ASettings);
    info->Draw(device.DirectX(), device.RenderData());
    return std::vector<uint32_t>{device.Pixel(16, 12), device.Pixel(48, 12), device.Pixel(16, 36)};
  };

  // Null settings are accepted and show no mask at all; the count over the whole device also rules
  // out stray borders.
  EXPECT_EQ(draw(nullptr), std::vector<uint32_t>(3, black));
  EXPECT_EQ(device.CountPixels(black), 64 * 48);

  TZQLPRDisplayDetectorSettings settings;
  settings.FShowMask = true;
  std::vector<uint32_t> pixels = draw(&settings);
  EXPECT_TRUE(BlendedOverBlack(pixels[0], 0x6000C800u));
  EXPECT_EQ(pixels[1], black);
  EXPECT_EQ(pixels[2], black);

  settings.FShowMask = false;
  // One switch governs both pre-filter masks, which differ in colour: half green for the plate and
  // half yellow for the vehicle.
  settings.FShowPreFilterMask = true;
  pixels = draw(&settings);
  EXPECT_EQ(pixels[0], black);
  EXPECT_TRUE(BlendedOverBlack(pixels[1], DXColorHalfGreen));
  EXPECT_TRUE(BlendedOverBlack(pixels[2], DXColorHalfYellow));
  EXPECT_GT(device.CountPixels(DXColorYellow), 0);  // their borders

  // With both switches on, neither kind of mask replaces the other.
  settings.FShowMask = true;
  pixels = draw(&settings);
  EXPECT_TRUE(BlendedOverBlack(pixels[0], 0x6000C800u));
  EXPECT_TRUE(BlendedOverBlack(pixels[1], DXColorHalfGreen));

  // Without a "Mask" item, and with a pre-filter mask of no width, nothing
  // is there to show.
  tree.Data()->Remove("Mask");
  tree.Data()->Remove("PreFilterMMRMask");
  // Writing the same names again replaces the earlier rectangle; left and right are now both 8192.
  AddRect(tree, "PreFilterMask", {8192, 0, 8192, 8192});
  info = RecogOverlay(tree);
  // The probes are ignored here, because the count below covers all 64 * 48 pixels. Both switches
  // are still on, so an empty picture is due to the missing masks and not to the settings.
  draw(&settings);
  EXPECT_EQ(device.CountPixels(black), 64 * 48);
}

TEST(LPRDisplayDetectorSettings, ZQDataRoundTrip) {
  TZQLPRDisplayDetectorSettings settings;
  const IZQDataPtr none = settings.SaveToZQData();
  // All three names are written even by untouched settings, in this order.
  EXPECT_EQ(none->GetNames(),
            (std::vector<std::string>{"ShowMask", "ShowAdvancedInfo", "ShowPreFilterMask"}));
  for (const auto& [mask, advanced, preFilter] :
       {std::tuple{true, false, true}, std::tuple{false, true, false}, std::tuple{false, false, false}}) {
    TZQLPRDisplayDetectorSettings saved;
    saved.FShowMask = mask;
    saved.FShowAdvancedInfo = advanced;
    saved.FShowPreFilterMask = preFilter;
    IZQDataPtr data = CreateZQData();
    // Passes through the byte form as well, so the test covers the stored shape and not just the
    // object in memory.
    data->LoadFromBytes(saved.SaveToZQData()->SaveToBytes());
    TZQLPRDisplayDetectorSettings loaded;
    // Starts with everything on, so a flag that should load as false has to be written by the
    // load.
    loaded.FShowMask = loaded.FShowAdvancedInfo = loaded.FShowPreFilterMask = true;
    loaded.LoadFromZQData(data);
    EXPECT_EQ(loaded.FShowMask, mask);
    EXPECT_EQ(loaded.FShowAdvancedInfo, advanced);
    EXPECT_EQ(loaded.FShowPreFilterMask, preFilter);
  }
  settings.FShowMask = true;
  // Loading from data without the names switches the flag off; it does not keep the value set
  // before.
  settings.LoadFromZQData(CreateZQData());
  EXPECT_FALSE(settings.FShowMask);
}

}  // namespace
}  // namespace duzudora
