/*
 * Tests how the plate reader overlay turns a result tree into plates, masks and bounds, how it
 * draws its masks, and how it cuts a plate's picture out of a source surface. Small helpers write
 * plates, frames and mask polygons into the tree, and the overlay is then built over that tree.
 * The surface fixture paints a source in known colours, hands its id to the overlay and compares
 * the cut-out pixel by pixel. Surfaces live in the shared DirectXResources store, so the fixture
 * records the ids it gets and releases them in TearDown.
 */
#include "duzudora/overlays/zq_license_plate_reader_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_overlay_registration.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_display_utils.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora {
namespace {

using test::TResultTree;

const char* const kKey = "AlarmDetectorANPRv20";
using test::kBlack;

std::shared_ptr<TZQLPReaderInfo> Overlay(const TResultTree& ATree) {
  return std::make_shared<TZQLPReaderInfo>(ATree.Item(), nullptr);
}

// Flattens points to x, y, x, y: {{1, 2}, {3, 4}} becomes 1, 2, 3, 4. Coordinates are narrowed to
// 16 bits, so test points have to stay within -32768 to 32767.
TInt16Array Pairs(const std::vector<TPoint>& APoints) {
  TInt16Array values;
  for (const TPoint& p : APoints) {
    values.push_back(int16_t(p.X));
    values.push_back(int16_t(p.Y));
  }
  return values;
}

// Appends to the one PlateData list, so calls on the same tree build up plates in call order. The
// returned item is where a test adds the optional fields.
IZQDataPtr AddPlate(TResultTree& ATree, const std::string& AText) {
  const IZQDataPtr plate = ATree.Child("PlateData")->AddZQData();
  plate->WriteString("Text", AText);
  return plate;
}

void SetFrame(const IZQDataPtr& APlate, const std::vector<TPoint>& APoints) {
  APlate->WriteZQData("PlateFrame")->AddInt16Array(Pairs(APoints));
}

void AddMask(TResultTree& ATree, const std::vector<TPoint>& APoints) {
  ATree.Child("Masks")->AddInt16Array(Pairs(APoints));
}

TEST(LPReaderInfo, ReadsEveryPlateWithItsFrameAndColours) {
  TResultTree tree = TResultTree::ForKey(kKey);
  // The literal is split because a hex escape takes in every hex digit after it, so \xA3 would
  // swallow the 12. The byte 0xFF cannot occur in UTF-8 and is expected back as the replacement
  // character, EF BF BD.
  IZQDataPtr plate = AddPlate(tree,
                              "\xD8\xA3"
                              "12\xFF");
  plate->WriteString("Direction", "lmdAway");
  SetFrame(plate, {{100, 900}, {40, 950}, {300, 910}});
  plate->WriteZQData("PlateColors")->WriteZQData("FontColor")->WriteInteger("ColorNameRGB", 0x112233);
  plate = AddPlate(tree, "B 2");
  plate->WriteString("Direction", "sideways");
  // An empty PlateColors still counts as colour data: text colour 0 and background 0xFFFFFF. The
  // third plate has no PlateColors at all, and its background stays 0.
  plate->WriteZQData("PlateColors");
  AddPlate(tree, "");
  AddMask(tree, {{1000, 2000}, {5000, 2000}, {3000, 7000}});
  AddMask(tree, {{8000, 500}, {9000, 600}, {8500, 900}});

  auto info = Overlay(tree);
  EXPECT_EQ(info->GetClassName(), kKey);
  EXPECT_EQ(TZQLPReaderInfoData::GetMotionDetectorClassName(), kKey);
  EXPECT_TRUE(info->Valid());
  const TZQPlateDataArray& plates = info->GetPlates();
  ASSERT_EQ(plates.size(), 3u);
  EXPECT_EQ(&plates, &info->GetPlates());

  EXPECT_EQ(plates[0].FPlate,
            "\xD8\xA3"
            "12\xEF\xBF\xBD");
  EXPECT_EQ(plates[0].FDirection, TZQPlateMovingDirection::lmdAway);
  EXPECT_EQ(plates[0].FPlateFrame, (std::vector<TPoint>{{100, 900}, {40, 950}, {300, 910}}));
  EXPECT_TRUE(plates[0].FValidFrameBound);
  // The bound is the smallest and largest of each axis over the points: x from 40 to 300, y from
  // 900 to 950, whatever order the points come in.
  EXPECT_EQ(plates[0].FPlateFrameBound, (TRect{40, 900, 300, 950}));
  EXPECT_TRUE(plates[0].FHasColorData);
  EXPECT_EQ(plates[0].FPlateTextColor, 0x112233);
  EXPECT_EQ(plates[0].FPlateBackColor, 0xFFFFFF);

  // An unknown direction is none of the members; colours without values
  // take their defaults.
  EXPECT_EQ(plates[1].FPlate, "B 2");
  EXPECT_EQ(uint8_t(plates[1].FDirection), 255);
  EXPECT_TRUE(plates[1].FHasColorData);
  EXPECT_EQ(plates[1].FPlateTextColor, 0);
  EXPECT_EQ(plates[1].FPlateBackColor, 0xFFFFFF);
  EXPECT_FALSE(plates[1].FValidFrameBound);
  EXPECT_TRUE(plates[1].FPlateFrame.empty());
  EXPECT_EQ(plates[1].FPlateFrameBound, (TRect{0, 0, 0, 0}));

  EXPECT_EQ(plates[2].FDirection, TZQPlateMovingDirection::lmdUndefined);
  EXPECT_FALSE(plates[2].FHasColorData);
  EXPECT_EQ(plates[2].FPlateBackColor, 0);

  EXPECT_EQ(info->Data().FPlateMask.size(), 2u);
  // One bound spans both masks: left 1000 and bottom 7000 come from the first, top 500 and right
  // 9000 from the second.
  EXPECT_EQ(TRect(info->GetMaskBound()), (TRect{1000, 500, 9000, 7000}));

  // One figure object carries each plate's bound in turn.
  ASSERT_EQ(info->GetIntelliFigureCount(), 3u);
  TZQFigure* first = info->GetIntelliFigureByIndex(0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Rect(), (TRect{40, 900, 300, 950}));
  // Asking for index 1 returns the same object and rewrites its rectangle, so a caller has to use
  // or copy Rect() before asking for the next index.
  EXPECT_EQ(info->GetIntelliFigureByIndex(1), first);
  EXPECT_EQ(first->Rect(), (TRect{0, 0, 0, 0}));
  EXPECT_EQ(info->GetIntelliFigureByIndex(3), nullptr);
  EXPECT_EQ(info->GetIntelliFigureByIndex(-1), nullptr);
}

TEST(LPReaderInfo, WithoutPlateDataNothingIsOfferedButTheMasksAreRead) {
  TResultTree tree = TResultTree::ForKey(kKey);
  AddMask(tree, {{0, 0}, {100, 0}, {0, 100}});
  auto info = Overlay(tree);
  EXPECT_FALSE(info->Valid());
  EXPECT_TRUE(info->GetPlates().empty());
  EXPECT_EQ(info->GetIntelliFigureCount(), 0u);
  EXPECT_EQ(info->GetIntelliFigureByIndex(0), nullptr);
  EXPECT_EQ(TRect(info->GetMaskBound()), (TRect{0, 0, 100, 100}));

  // An empty list is still plate data.
  tree.Child("PlateData");
  EXPECT_TRUE(Overlay(tree)->Valid());

  auto none = std::make_shared<TZQLPReaderInfo>(nullptr, nullptr);
  EXPECT_FALSE(none->Valid());
  EXPECT_EQ(TRect(none->GetMaskBound()), (TRect{0, 0, 0, 0}));
}

TEST(LPReaderInfo, RegisteredUnderItsVersionedKey) {
  InitializeOverlayUnits();
  TResultTree tree = TResultTree::ForKey(kKey);
  SetFrame(AddPlate(tree, "X"), {{1, 2}, {3, 4}});
  IZQMotionInfoPtr info = CreateMotionInfo(tree.Item(), nullptr);
  ASSERT_TRUE(info);
  const auto reader = std::dynamic_pointer_cast<IZQLPReaderInfo>(info);
  ASSERT_TRUE(reader);
  EXPECT_EQ(reader->GetPlates().size(), 1u);
  EXPECT_TRUE(MotionInfoClassOf<TZQLPReaderInfo>()->SupportIntelliZoom());
  // The plain name is another detector's.
  tree.Version(MotionInfoBaseVersion);
  EXPECT_FALSE(std::dynamic_pointer_cast<IZQLPReaderInfo>(CreateMotionInfo(tree.Item(), nullptr)));
}

// Every render state, the stage-0 texture, the vertex format and the draw
// calls so far.
struct TDeviceState {
  std::vector<uint32_t> States;
  IDirect3DTexture9* Texture = nullptr;
  uint32_t FVF = 0;
  uint64_t Draws = 0;
  bool operator==(const TDeviceState&) const = default;
};

TDeviceState StateOf(IDirect3DDevice9* ADevice) {
  TDeviceState state;
  for (uint32_t s = 0; s < kD3DRenderStateCount; ++s) {
    uint32_t value = 0;
    ADevice->GetRenderState(D3DRENDERSTATETYPE(s), &value);
    state.States.push_back(value);
  }
  ADevice->GetTexture(0, &state.Texture);
  // GetTexture adds a reference, which is given back at once; the pointer is kept only to compare
  // identity.
  if (state.Texture) state.Texture->Release();
  ADevice->GetFVF(&state.FVF);
  for (D3DPRIMITIVETYPE type : {D3DPT_POINTLIST, D3DPT_LINELIST, D3DPT_LINESTRIP, D3DPT_TRIANGLELIST,
                                D3DPT_TRIANGLESTRIP, D3DPT_TRIANGLEFAN})
    state.Draws += ADevice->DrawPrimitiveUPCalls(type);
  return state;
}

TEST(LPReaderInfo, DrawsTheMaskOnlyWhenAsked) {
  test::TOverlayTestDevice device(64, 48);
  ASSERT_TRUE(device.Valid());
  TResultTree tree = TResultTree::ForKey(kKey);
  // The left half of the device, and a plate that is never drawn.
  AddMask(tree, {{0, 0}, {8192, 0}, {8192, 12288}, {0, 12288}});
  SetFrame(AddPlate(tree, "X"), {{9000, 9000}, {15000, 11000}});
  auto info = Overlay(tree);

  device.Clear(kBlack);
  const TDeviceState before = StateOf(device.DirectX().D3DDevice());
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(StateOf(device.DirectX().D3DDevice()), before);
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);

  info->SetDrawMask(true);
  info->Draw(device.DirectX(), device.RenderData());
  // Virtual 8192 maps to pixel 32 on this 64 pixel wide device, so x = 32 is the mask's right edge
  // and x = 16 its inside, which gets a fill of another colour.
  EXPECT_EQ(device.Pixel(32, 20), DefaultPolygonBorderColor);
  EXPECT_NE(device.Pixel(16, 20), kBlack);
  EXPECT_NE(device.Pixel(16, 20), DefaultPolygonBorderColor);
  EXPECT_EQ(device.Pixel(48, 20), kBlack);
  // Inside the plate's frame, which spans about x 35 to 58 and y 35 to 43 in pixels, so black here
  // shows the plate itself is not painted.
  EXPECT_EQ(device.Pixel(50, 40), kBlack);

  info->SetDrawMask(false);
  device.Clear(kBlack);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
}

// A 1920 x 1080 source: red, with the region the plate is cut from green
// and its top left corner blue.
class LPReaderSurfaceTest : public ::testing::Test {
 protected:
  // Runs before the fixture's members are destroyed, so the device still exists while its surfaces
  // are released.
  void TearDown() override {
    for (int32_t& id : FMade) DirectXResources().ReleaseSurface(id);
  }
  // Later fills overwrite earlier ones: red everywhere, then the green region, then a 2 x 2 blue
  // corner. If the render target could not be made, the negative id is returned and not recorded.
  int32_t Source(D3DFORMAT AFormat, const RECT& ARegion) {
    int32_t id = -1;
    EXPECT_GE(DirectXResources().CreateRenderTarget(&FDevice.DirectX(), 1920, 1080, AFormat,
                                                    D3DMULTISAMPLE_NONE, 0, false, id),
              0);
    if (id < 0) return id;
    FMade.push_back(id);
    Fill(id, {0, 0, 1920, 1080}, 0xFFFF0000u);
    Fill(id, ARegion, 0xFF00FF00u);
    Fill(id, {ARegion.Left, ARegion.Top, ARegion.Left + 2, ARegion.Top + 2}, 0xFF0000FFu);
    return id;
  }
  void Fill(int32_t AID, const RECT& R, uint32_t AColor) {
    EXPECT_GE(FDevice.DirectX().D3DDevice()->ColorFill(Surface(AID), &R, AColor), 0);
  }
  static IDirect3DSurface9* Surface(int32_t AID) { return DirectXResources().GetSurface(AID)->Surface; }
  // Computes the address from the row pitch and 4 bytes a pixel, so it fits 32-bit formats only.
  // The top byte is masked off because it carries no defined value in X8R8G8B8.
  static uint32_t Pixel(int32_t AID, int32_t X, int32_t Y) {
    IDirect3DSurface9* s = Surface(AID);
    return *reinterpret_cast<const uint32_t*>(s->Bits() + size_t(Y) * size_t(s->Pitch()) + size_t(X) * 4) &
           0xFFFFFFu;
  }
  // A reader overlay over ASource with one plate whose pixel bound at width
  // 1920 is APixels.
  std::shared_ptr<TZQLPReaderInfo> Reader(int32_t ASource, const TRect& APixels) {
    TResultTree tree = TResultTree::ForKey(kKey);
    SetFrame(AddPlate(tree, "P"), {PixelToVirtual({APixels.Left, APixels.Top}, 1920),
                                   PixelToVirtual({APixels.Right, APixels.Bottom}, 1920)});
    auto info = Overlay(tree);
    info->SetSourceSourface(ASource);
    // Guards the set-up: the pixel corners must survive the trip to virtual units and back, or the
    // expected cut-out sizes would not apply.
    EXPECT_EQ(VirtualRectToPixel(info->GetPlates()[0].FPlateFrameBound, 1920), APixels);
    return info;
  }
  // The cut-out's size, its aspect and whether all of it is the green region.
  void ExpectCut(TZQLPReaderInfo& AInfo, uint32_t AWidth, uint32_t AHeight, TZQSurfaceType AType) {
    double aspect = 0;
    const int32_t id = AInfo.CreatePlateSurface(FDevice.DirectX(), AInfo.GetPlates()[0], aspect);
    ASSERT_GE(id, 0);
    FMade.push_back(id);
    const TZQDirectXSurface* made = DirectXResources().GetSurface(id);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Width, AWidth);
    EXPECT_EQ(made->Height, AHeight);
    EXPECT_EQ(made->_Type, AType);
    EXPECT_DOUBLE_EQ(aspect, double(AHeight) / double(AWidth));
    // Blue at (1, 1) together with green right after the 2 x 2 corner pins the cut to the region's
    // exact origin; a start one pixel off would bring red in or move the blue.
    EXPECT_EQ(Pixel(id, 1, 1), 0x0000FFu);
    for (uint32_t y = 0; y < AHeight; ++y)
      for (uint32_t x = 0; x < AWidth; ++x)
        if (x > 1 || y > 1) {
          ASSERT_EQ(Pixel(id, int32_t(x), int32_t(y)), 0x00FF00u) << x << "," << y;
        }
  }

  test::TOverlayTestDevice FDevice{64, 48};
  std::vector<int32_t> FMade;
};

TEST_F(LPReaderSurfaceTest, CutsTheWidenedAndHeightenedPlate) {
  ASSERT_TRUE(FDevice.Valid());
  // Widened to (185, 300, 315, 320), made even, heightened by 5 each way.
  const int32_t source = Source(D3DFMT_X8R8G8B8, {184, 295, 314, 325});
  ExpectCut(*Reader(source, {200, 300, 300, 320}), 130, 30, TZQSurfaceType::stRENDERTARGET);
}

TEST_F(LPReaderSurfaceTest, ClipsToThePictureBeforeTheHeightGrows) {
  ASSERT_TRUE(FDevice.Valid());
  // Widened to (1835, 1060, 1965, 1100), clipped to (1835, 1060, 1919, 1079),
  // made even; the clipped height 18 adds Round(4.5) = 4 above, and below the
  // picture ends.
  const int32_t source = Source(D3DFMT_A8R8G8B8, {1834, 1056, 1918, 1079});
  ExpectCut(*Reader(source, {1850, 1060, 1950, 1100}), 84, 23, TZQSurfaceType::stSURFACE);
}

TEST_F(LPReaderSurfaceTest, APlateWithoutFrameOrSourceHasNoPicture) {
  ASSERT_TRUE(FDevice.Valid());
  TResultTree tree = TResultTree::ForKey(kKey);
  AddPlate(tree, "P");
  auto info = Overlay(tree);
  info->SetSourceSourface(Source(D3DFMT_X8R8G8B8, {0, 0, 2, 2}));
  // Preset to 0 so that the expected 1.0 shows the call writes the aspect even when it returns -1.
  double aspect = 0;
  EXPECT_EQ(info->CreatePlateSurface(FDevice.DirectX(), info->GetPlates()[0], aspect), -1);
  EXPECT_EQ(aspect, 1.0);
  info->SetSourceSourface(-1);
  TZQPlateData plate;
  plate.FPlateFrameBound = {1000, 1000, 2000, 2000};
  aspect = 0;
  EXPECT_EQ(info->CreatePlateSurface(FDevice.DirectX(), plate, aspect), -1);
  EXPECT_EQ(aspect, 1.0);
}

}  // namespace
}  // namespace duzudora
