/*
 * Exercises block motion from two sides: the overlay that turns a camera's cell map into a ratio
 * and texels, and the converter that turns detector settings into mask images. Overlay tests pack
 * a map with BlockMotionResult, build the overlay with BlockMotion and compare what DrawToTexture
 * leaves in a texture prefilled with a marker. Converter tests start from settings trees, mostly
 * from GridSettings with masks added through Masks, and read converted masks back as rows of
 * digits. The class and converter lists and DisplayFeatures outlive a single test, which shapes
 * how the tests register and restore things.
 */
#include "duzudora/overlays/zq_block_motion_info.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_motion_detector_common.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/video/zq_video_features.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// A W x H block map, row by row, as a camera's result carries it.
IZQDataPtr BlockMotionResult(int32_t W, int32_t H, const std::vector<uint8_t>& AMap) {
  // AMap must hold at least W * H bytes, as the copy does no bounds check. Rows are copied one at
  // a time through GetScanLine, so the image's own row stride does not matter.
  TResultTree result("AlarmDetectorMotion");
  const IZQImagePtr map = CreateImageBySize(0, W, H);
  for (int32_t y = 0; y < H; ++y)
    std::copy_n(AMap.begin() + y * W, W, static_cast<uint8_t*>(map->GetScanLine(y)));
  result.Data()->WriteZQMem("Image", map->SaveToZQMem());
  return result.Item();
}

std::shared_ptr<IZQBlockMotionInfo> BlockMotion(const IZQDataPtr& AResult) {
  // The cast yields null when the registry makes no overlay or one of another class, so callers
  // assert the result before using it.
  return std::dynamic_pointer_cast<IZQBlockMotionInfo>(CreateMotionInfo(AResult, nullptr));
}

class BlockMotionTextureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMotionInfoClassList();
    // SetUp runs before each test of the fixture, so the class is registered only when the list
    // lacks it.
    if (!FindMotionInfoClass("AlarmDetectorMotion")) RegisterMotionInfoClass<TZQBlockMotionInfo>();
    ASSERT_TRUE(Device.Valid());
  }
  void TearDown() override {
    // Releases what the test left in Texture, before the Device member is destroyed. A test that
    // releases the texture itself must null the pointer, or it would be released twice.
    if (Texture) Texture->Release();
  }
  // A texture of the size with every texel kUntouched.
  IDirect3DTexture9* MakeTexture(uint32_t W, uint32_t H) {
    // Overwrites Texture without releasing an earlier one, so a test that calls this repeatedly
    // must release in between. The returned pointer stays owned by the fixture.
    EXPECT_EQ(Device.DirectX().D3DDevice()->CreateTexture(W, H, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                          &Texture, nullptr),
              D3D_OK);
    ForTexels([](uint32_t& ATexel, int32_t, int32_t) { ATexel = kUntouched; });
    return Texture;
  }
  template <class F>
  void ForTexels(F&& AVisit) {
    D3DSURFACE_DESC desc;
    Texture->GetLevelDesc(0, &desc);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(Texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Pitch counts bytes and may exceed Width * 4, so each row is found on a byte pointer before
    // the cast to 32-bit texels.
    for (int32_t y = 0; y < int32_t(desc.Height); ++y)
      for (int32_t x = 0; x < int32_t(desc.Width); ++x)
        AVisit(reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + y * locked.Pitch)[x], x, y);
    Texture->UnlockRect(0);
  }
  std::vector<uint32_t> Texels() {
    std::vector<uint32_t> texels;
    ForTexels([&](uint32_t& ATexel, int32_t, int32_t) { texels.push_back(ATexel); });
    return texels;
  }

  // Differs from both kColor and the 0 written for still cells, so a texel left alone can be told
  // from a cleared one.
  static constexpr uint32_t kUntouched = 0xDEADBEEFu;
  static constexpr uint32_t kColor = 0x80FF00FFu;
  TOverlayTestDevice Device{16, 16};
  IDirect3DTexture9* Texture = nullptr;
};

TEST_F(BlockMotionTextureTest, RatioAndTexelsOfAMap) {
  const uint32_t U = kUntouched, C = kColor;
  // Any nonzero cell counts as moving, whatever its value, and the ratio is moving cells over all
  // cells: in the last case 2 of 6, or 1/3. The texture is larger than the map, so its fourth
  // column and third row must keep the marker.
  const struct {
    const char* Name;
    std::vector<uint8_t> Map;  // 3 x 2
    float Ratio;
    std::vector<uint32_t> Texels;  // of a 4 x 3 texture
  } cases[] = {
      {"all clear", {0, 0, 0, 0, 0, 0}, 0.0f, {0, 0, 0, U, 0, 0, 0, U, U, U, U, U}},
      {"all moving", {1, 2, 255, 9, 1, 128}, 1.0f, {C, C, C, U, C, C, C, U, U, U, U, U}},
      {"some moving", {0, 7, 0, 0, 0, 1}, 1.0f / 3, {0, C, 0, U, 0, 0, C, U, U, U, U, U}},
  };
  for (const auto& c : cases) {
    const auto info = BlockMotion(BlockMotionResult(3, 2, c.Map));
    ASSERT_TRUE(info) << c.Name;
    EXPECT_EQ(info->GetWidth(), 3);
    EXPECT_EQ(info->GetHeight(), 2);
    EXPECT_FLOAT_EQ(info->GetDetectRatio(), c.Ratio) << c.Name;
    info->DrawToTexture(MakeTexture(4, 3), kColor);
    EXPECT_EQ(Texels(), c.Texels) << c.Name;
    Texture->Release();
    Texture = nullptr;
  }
}

TEST_F(BlockMotionTextureTest, ATextureSmallerThanTheMapGetsWhatFits) {
  const auto info = BlockMotion(BlockMotionResult(4, 3, std::vector<uint8_t>(12, 1)));
  ASSERT_TRUE(info);
  info->DrawToTexture(MakeTexture(2, 2), kColor);
  EXPECT_EQ(Texels(), std::vector<uint32_t>(4, kColor));

  // A texture of 16-bit texels would be overrun by 32-bit writes.
  IDirect3DTexture9* narrow = nullptr;
  ASSERT_EQ(Device.DirectX().D3DDevice()->CreateTexture(2, 2, 1, 0, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &narrow,
                                                        nullptr),
            D3D_OK);
  // No texels are compared here; the call only has to return. The texture needs its own release
  // because TearDown knows only Texture.
  info->DrawToTexture(narrow, kColor);
  narrow->Release();
}

TEST_F(BlockMotionTextureTest, WithoutAMapNothingIsDrawn) {
  const auto info = BlockMotion(TResultTree("AlarmDetectorMotion").Integer("Other", 1).Item());
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetWidth(), 0);
  EXPECT_EQ(info->GetHeight(), 0);
  // Without cells the ratio is 0 rather than the NaN of 0 / 0. The texels below keep the marker,
  // unlike those of a still map, which become 0.
  EXPECT_EQ(info->GetDetectRatio(), 0.0f);
  info->DrawToTexture(MakeTexture(2, 2), kColor);
  EXPECT_EQ(Texels(), std::vector<uint32_t>(4, kUntouched));
}

TEST_F(BlockMotionTextureTest, DrawIsLeftToOthersAndShowingFollowsTheMotionBit) {
  const auto info = BlockMotion(BlockMotionResult(1, 1, {1}));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->GetClassName(), "AlarmDetectorMotion");
  EXPECT_THROW(info->Draw(Device.DirectX(), Device.RenderData()), EAbstractError);
  const uint16_t saved = DisplayFeatures;
  // Clearing bit 4 leaves the overlay showable, while clearing bit 5 hides it; the first check
  // therefore needs bit 5 set in the saved value. The variable is global, so it is put back for
  // later tests.
  DisplayFeatures = uint16_t(saved & ~(1u << 4));
  EXPECT_TRUE(TZQBlockMotionInfo::CanShow());
  DisplayFeatures = uint16_t(saved & ~(1u << 5));
  EXPECT_FALSE(TZQBlockMotionInfo::CanShow());
  DisplayFeatures = saved;
}

// ---- settings converter ----------------------------------------------------------

// Settings with a W x H grid and the masks given.
IZQDataPtr GridSettings(int32_t W, int32_t H) {
  IZQDataPtr settings = CreateZQData();
  const IZQDataPtr config = settings->WriteZQData("Config");
  // Both values differ from the converter's defaults of 3 and false, so a setting carried over
  // cannot be mistaken for a default.
  config->WriteInteger("ImageScaledown", 2);
  config->WriteBoolean("ShutdownAtLowBrightness", true);
  const IZQDataPtr data = config->WriteZQData("InnerCFG")->WriteZQData("Data");
  data->WriteInteger("Width", W);
  data->WriteInteger("Height", H);
  data->WriteZQData("Masks");
  return settings;
}

// Hands out the list inside the settings, so masks added to it reach the converter. It works on
// converted settings too, since they keep the same nesting.
IZQDataPtr Masks(const IZQDataPtr& ASettings) {
  return ASettings->ReadZQData("Config")->ReadZQData("InnerCFG")->ReadZQData("Data")->ReadZQData("Masks");
}

// The converted mask as rows of '0' and '1'.
std::vector<std::string> MaskRows(const IZQDataPtr& AMask) {
  const IZQImagePtr image = CreateImageFromZQMem(AMask->ReadZQMem("Mask"));
  std::vector<std::string> rows;
  for (int32_t y = 0; y < image->GetHeight(); ++y) {
    std::string row;
    const auto* p = static_cast<const uint8_t*>(image->GetScanLine(y));
    // One byte per cell, and only cells of 0 or 1 give a readable digit.
    for (int32_t x = 0; x < image->GetWidth(); ++x) row += char('0' + p[x]);
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> ItemNames(const IZQDataPtr& AData) {
  std::vector<std::string> names;
  for (int32_t i = 0; i < AData->GetCount(); ++i) names.push_back(AData->GetName(i));
  return names;
}

TEST(ConvertBlockMotionSettingsTest, WithoutConfigTheDefaults) {
  const IZQDataPtr converted = ConvertBlockMotionSettings(CreateZQData());
  const IZQDataPtr config = converted->ReadZQData("Config");
  EXPECT_EQ(ItemNames(config),
            (std::vector<std::string>{"ImageScaledown", "ShutdownAtLowBrightness", "InnerCFG"}));
  EXPECT_EQ(config->ReadInteger("ImageScaledown", 0), 3);
  EXPECT_FALSE(config->ReadBoolean("ShutdownAtLowBrightness", true));
  const IZQDataPtr data = config->ReadZQData("InnerCFG")->ReadZQData("Data");
  EXPECT_EQ(ItemNames(data), (std::vector<std::string>{"Width", "Height", "Masks"}));
  // The fallback of -1 would reveal a missing item, so reading 0 proves that the size was written.
  EXPECT_EQ(data->ReadInteger("Width", -1), 0);
  EXPECT_EQ(data->ReadInteger("Height", -1), 0);
  EXPECT_EQ(data->ReadZQData("Masks")->GetCount(), 0);
}

TEST(ConvertBlockMotionSettingsTest, AMaskWithoutAreasCoversTheGrid) {
  const IZQDataPtr settings = GridSettings(5, 3);
  const IZQDataPtr mask = Masks(settings)->AddZQData();
  mask->WriteInteger("BlockDeltaThreshold", 12);
  mask->WriteDouble("BlockPercentThreshold", 0.25);
  const IZQDataPtr converted = ConvertBlockMotionSettings(settings);
  EXPECT_EQ(converted->ReadZQData("Config")->ReadInteger("ImageScaledown", 0), 2);
  EXPECT_TRUE(converted->ReadZQData("Config")->ReadBoolean("ShutdownAtLowBrightness", false));
  const IZQDataPtr masks = Masks(converted);
  ASSERT_EQ(masks->GetCount(), 1);
  const IZQDataPtr out = masks->ReadZQData(0);
  EXPECT_EQ(ItemNames(out),
            (std::vector<std::string>{"BlockDeltaThreshold", "BlockPercentThreshold", "Mask"}));
  EXPECT_EQ(out->ReadInteger("BlockDeltaThreshold", 0), 12);
  EXPECT_EQ(out->ReadDouble("BlockPercentThreshold", 0), 0.25);
  EXPECT_EQ(MaskRows(out), (std::vector<std::string>{"11111", "11111", "11111"}));
}

TEST(ConvertBlockMotionSettingsTest, ATriangleIsSetOnAndInsideItsEdgesWithYAtTheGridWidth) {
  const IZQDataPtr settings = GridSettings(16, 8);
  // One mask with one area. On this grid 1024 units are one cell, so Y 6144 is row 6; scaled by
  // the height of 8 it would be row 3, and the cell (1, 6) checked below would be clear.
  const IZQDataPtr area = Masks(settings)->AddZQData()->WriteZQData("Areas")->AddZQData();
  // Grid cells (1, 1), (12, 1) and (1, 6): virtual Y counts in 16ths of the width.
  for (const TPoint p : {TPoint{1024, 1024}, TPoint{12288, 1024}, TPoint{1024, 6144}}) {
    const IZQDataPtr point = area->AddZQData();
    point->WriteInteger("X", p.X);
    point->WriteInteger("Y", p.Y);
  }
  const std::vector<std::string> rows = MaskRows(Masks(ConvertBlockMotionSettings(settings))->ReadZQData(0));
  ASSERT_EQ(rows.size(), 8u);
  ASSERT_EQ(rows[0].size(), 16u);
  const auto at = [&](int32_t X, int32_t Y) { return rows[size_t(Y)][size_t(X)]; };
  // The vertices, inside, and clear outside points.
  for (const TPoint p : {TPoint{1, 1}, TPoint{12, 1}, TPoint{1, 6}, TPoint{3, 3}, TPoint{5, 2}})
    EXPECT_EQ(at(p.X, p.Y), '1') << p.X << "," << p.Y;
  for (const TPoint p :
       {TPoint{0, 0}, TPoint{14, 1}, TPoint{12, 6}, TPoint{1, 7}, TPoint{15, 7}, TPoint{0, 6}})
    EXPECT_EQ(at(p.X, p.Y), '0') << p.X << "," << p.Y;
}

TEST(ConvertBlockMotionSettingsTest, GridsOutsideTheLimitsAreRefused) {
  for (const auto& [w, h] : {std::pair{5000, 8}, std::pair{8, 4097}, std::pair{-1, 8}, std::pair{8, -3}}) {
    const IZQDataPtr settings = GridSettings(w, h);
    Masks(settings)->AddZQData();
    IZQDataPtr converted;
    // The assignment sits inside the macro so that the check after it can show that a refused grid
    // hands nothing back.
    EXPECT_THROW(converted = ConvertBlockMotionSettings(settings), EZQSettingsConverterError)
        << w << " x " << h;
    EXPECT_FALSE(converted);
  }
}

TEST(ConvertBlockMotionSettingsTest, ASecondConverterUnderOneNameAddsAnEntry) {
  const TZQDetectorSettingsConverter other = [](const IZQDataPtr&) -> IZQDataPtr { return nullptr; };
  // The list lives for the process: a name of this run's own.
  static int run = 0;
  const std::string name = "TestDetector" + std::to_string(++run);
  RegisterDetectorSettingsConverter(name, &ConvertBlockMotionSettings);
  RegisterDetectorSettingsConverter(name, other);
  TZQDetectorSettingsConverterList* list = DetectorSettingsConverterList();
  ASSERT_TRUE(list);
  std::vector<TZQDetectorSettingsConverter> found;
  for (int32_t i = 0; i < list->GetCount(); ++i)
    if (list->GetItem(i) == name) found.push_back(list->GetObject(i));
  // Both entries are found in the order of registration: the second converter neither replaces the
  // first nor is dropped.
  EXPECT_EQ(found, (std::vector<TZQDetectorSettingsConverter>{&ConvertBlockMotionSettings, other}));
}

}  // namespace
}  // namespace duzudora::test
