#include "duzudora/overlays/zq_torvik_osd_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_image.h"
#include "tests/duzudora/overlays/osd_fixtures.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// A result whose display is a root named ARoot (frame ADx, commands AHex),
// filled further by the caller through the returned root node.
struct TOSDResult {
  TResultTree Tree = TResultTree("TorvikOSD");
  IZQDataPtr Root;

  explicit TOSDResult(int32_t ADx = 64, const std::string& AHex = "", const std::string& AName = "A",
                      const std::string& AText = "") {
    Root = Tree.Child("FrameInfo")->WriteZQData("Osd");
    FillOSDNode(Root, AName, ADx, AHex, AText);
  }
  std::shared_ptr<TZQTorvikOSDInfo> Make() const {
    return std::make_shared<TZQTorvikOSDInfo>(Tree.Item(), nullptr);
  }
};

void ShowAll(TZQTorvikOSDInfo& AInfo) {
  for (const auto& entry : AInfo.GetLayerList().GetAsArray())
    static_cast<TZQTorvikOSDLayer*>(entry.FObject)->SetVisible(true);
}

// Records are little-endian words; "$" stands for an ARGB colour.
std::string Word(int32_t AValue) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (int shift : {4, 0, 12, 8}) hex.push_back(digits[(AValue >> shift) & 15]);
  return hex + " ";
}
std::string Argb(uint32_t AColor) { return Word(int32_t(AColor & 0xFFFF)) + Word(int32_t(AColor >> 16)); }
std::string Line(int32_t X0, int32_t Y0, int32_t X1, int32_t Y1, uint32_t AColor = kRed) {
  return Word(10) + Word(X0) + Word(Y0) + Word(X1) + Word(Y1) + Argb(AColor);
}
std::string Circle(int32_t X, int32_t Y, int32_t R, uint32_t AColor = kRed) {
  return Word(2) + Word(X) + Word(Y) + Word(R) + Word(0) + Argb(AColor);
}
std::string FilledRect(int32_t X, int32_t Y, int32_t W, int32_t H, uint32_t AColor = kRed) {
  return Word(20) + Word(X) + Word(Y) + Word(W) + Word(H) + Argb(AColor);
}
std::string Histogram(int32_t X, int32_t Y, int32_t W, int32_t H, const std::vector<int32_t>& AValues) {
  std::string hex =
      Word(25) + Word(0) + Word(X) + Word(Y) + Word(W) + Word(H) + Word(0) + Word(int32_t(AValues.size()));
  for (int32_t v : AValues) hex += Argb(uint32_t(v));
  return hex;
}

int32_t LiveFonts() {
  int32_t live = 0;
  for (int32_t id = 0; id < DirectXResources().Fonts.Length(); ++id)
    live += DirectXResources().GetFont(id) != nullptr;
  return live;
}

// How many pixels of column X, rows AFrom to ATo - 1, are not black (blending
// leaves its own alpha).
int32_t LitInColumn(const TOverlayTestDevice& ADevice, int32_t X, int32_t AFrom, int32_t ATo) {
  int32_t lit = 0;
  for (int32_t y = std::max(AFrom, 0); y < std::min(ATo, ADevice.Height()); ++y)
    lit += (ADevice.Pixel(X, y) & 0xFFFFFFu) != 0;
  return lit;
}

TEST(TorvikOSDInfoTest, NodeTreeGivesLayersDepthFirstWithTheirTexts) {
  TOSDResult result(64, "", "A", "a");
  IZQDataPtr b = AddOSDChild(result.Root, "B", 64, "", "x\ny");
  AddOSDChild(b, "D", 64, "");
  AddOSDChild(result.Root, "C", 64, "", "b");
  auto info = result.Make();

  std::vector<std::string> ids;
  for (const auto& entry : info->GetLayerList().GetAsArray()) ids.push_back(entry.FItem);
  EXPECT_EQ(ids, (std::vector<std::string>{"A*", "A*B*", "A*B*D*", "A*C*"}));
  TZQTorvikOSDNode* root = info->GetOSDNodes();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->ChildCount(), 2);
  EXPECT_EQ(root->GetChildByIndex(0)->GetChildByIndex(0)->ID(), "A*B*D*");
  EXPECT_TRUE(root->Public());
  EXPECT_EQ(info->Data().GetLayerByIndex(1)->TextData(), "x\r\ny");

  // Only the caller's nodes that name a layer change it.
  TZQOSDLayerList states(otOwner);
  for (const char* id : {"A*", "A*C*", "Z*"}) {
    auto* node = new TZQTorvikOSDNode(id, "", true);
    node->SetVisible(true);
    states.AddObject(id, node);
  }
  info->SetLayerStates(states);
  for (int32_t i = 0; i < 4; ++i)
    EXPECT_EQ(info->Data().GetLayerByIndex(i)->Visible(), i == 0 || i == 3) << i;

  TOverlayTestDevice device;
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(info->LayerText(), u"a\r\nb");
  EXPECT_GT(device.CountPixels(kBlack), 0);
  EXPECT_LT(device.CountPixels(kBlack), device.Width() * device.Height());  // the box is drawn

  // A node saved and loaded keeps what it says.
  TZQTorvikOSDNode copy(
      states.GetObject(0) ? static_cast<TZQTorvikOSDNode*>(states.GetObject(0))->SaveToZQData() : nullptr);
  EXPECT_EQ(copy.ID(), "A*");
  EXPECT_TRUE(copy.Visible());
}

TEST(TorvikOSDInfoTest, NothingIsDrawnWithoutAVisibleLayerOfAFrame) {
  struct Case {
    const char* name;
    int32_t dx;
    bool visible;
  };
  for (const Case& c : {Case{"no visible layer", 64, false}, Case{"frame width 0", 0, true},
                        Case{"negative frame width", -5, true}}) {
    TOSDResult result(c.dx, FilledRect(0, 0, 64, 48), "A", "text");
    auto info = result.Make();
    if (c.visible) ShowAll(*info);
    TOverlayTestDevice device;
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(device.CountPixels(kBlack), device.Width() * device.Height()) << c.name;
  }
}

TEST(TorvikOSDInfoTest, ShapesAreScaledFromTheLayersFrameToThePanel) {
  {
    // The whole diagonal of a panel twice the frame's size.
    TOSDResult result(640, Line(0, 0, 640, 480));
    auto info = result.Make();
    ShowAll(*info);
    TOverlayTestDevice device(1280, 960);
    TZQMotionInfoRenderingData data = device.RenderData();
    data.FImageSize = {640, 480};
    info->Draw(device.DirectX(), data);
    for (int32_t x : {1, 320, 640, 960, 1278})
      EXPECT_EQ(LitInColumn(device, x, x * 3 / 4 - 2, x * 3 / 4 + 3), 1) << x;
  }
  for (int32_t imageHeight : {480, 0}) {
    // Radius 10 of a 160-unit frame on a 320-pixel panel of another shape;
    // an unknown picture height is taken as 4:3.
    TOSDResult result(160, Circle(40, 30, 10));
    auto info = result.Make();
    ShowAll(*info);
    TOverlayTestDevice device(320, 60);
    TZQMotionInfoRenderingData data = device.RenderData();
    data.FImageSize = {640, imageHeight};
    info->Draw(device.DirectX(), data);
    // Frame 160 x 120 on 320 x 60: x by 2, y by 0.5.
    EXPECT_NE(device.Pixel(100, 15), kBlack) << imageHeight;
    EXPECT_NE(device.Pixel(60, 15), kBlack);
    EXPECT_EQ(device.Pixel(104, 15), kBlack);
    EXPECT_EQ(device.Pixel(80, 15), kBlack);
  }
}

TEST(TorvikOSDInfoTest, TextShapeBackgroundCoversOnlyItsMeasuredText) {
  constexpr uint32_t kBlue = 0xFF0000FFu;
  const std::string text = "4869";  // "Hi"
  TOSDResult result(
      200, Word(12) + Word(10) + Word(20) + Argb(0xFFFFFFFFu) + Argb(kBlue) + Word(12) + Word(2) + text);
  auto info = result.Make();
  ShowAll(*info);
  TOverlayTestDevice device(200, 150);
  info->Draw(device.DirectX(), device.RenderData());
  int32_t left = 200, right = -1, top = 150, bottom = -1;
  for (int32_t y = 0; y < 150; ++y)
    for (int32_t x = 0; x < 200; ++x)
      if (device.Pixel(x, y) != kBlack) {
        left = std::min(left, x), right = std::max(right, x);
        top = std::min(top, y), bottom = std::max(bottom, y);
      }
  EXPECT_GT(device.CountPixels(kBlue), 0);
  EXPECT_GE(left, 10);
  EXPECT_GE(top, 20);
  EXPECT_LT(right, 60);  // not out to the panel's edge
  EXPECT_LT(bottom, 45);
  EXPECT_GT(bottom - top, 6);
}

TEST(TorvikOSDInfoTest, HistogramValuesAreKeptScaledToTheBoxTheyWereDrawnIn) {
  // Frame 64 x 100 on a panel of the box's height: the histogram's box is the panel's.
  TOSDResult result(64, Histogram(10, 0, 3, 100, {1, 2, 4}));
  auto info = result.Make();
  ShowAll(*info);
  TOverlayTestDevice device(64, 100);
  struct Step {
    int32_t BoxHeight;
    std::vector<int32_t> Values;  // rescaled to box height - 14 over the largest
    std::vector<int32_t> Lit;     // bar pixels below the caption line, columns 10 to 12; empty: not counted
  } steps[] = {
      {100, {22, 43, 86}, {22, 43, 86 - 1}},  // the tallest bar's top row is the caption line
      {100, {22, 43, 86}, {22, 43, 86 - 1}},  // the same again
      {20, {2, 3, 6}, {}},                    // bars of a few pixels end where the line rules put them
      {10, {-1, -2, -4}, {0, 0, 0}},          // no room above the caption: bars below the box
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.BoxHeight);
    TZQMotionInfoRenderingData data = device.RenderData();
    data.FPanel.Init(0, 0, 64, float(step.BoxHeight));
    data.FImageSize = {64, 100};
    device.Clear(kBlack);
    // Texels land on pixels one to one.
    device.DirectX().SetFilter(false);
    info->Draw(device.DirectX(), data);
    // The layer is parsed at its first draw.
    const auto* histogram =
        dynamic_cast<const TOSDHistogramEx*>(info->Data().GetLayerByIndex(0)->LayerObjects().GetObject(0));
    ASSERT_NE(histogram, nullptr);
    EXPECT_EQ(histogram->Values(), step.Values);
    for (size_t i = 0; i < step.Lit.size(); ++i)
      EXPECT_EQ(LitInColumn(device, 10 + int32_t(i), 15, 100), step.Lit[i]) << i;
    if (step.Lit.empty()) {
      EXPECT_GT(LitInColumn(device, 12, 15, 100), 0);
    }
    EXPECT_EQ(LitInColumn(device, 11, 14, 15), 1);  // the caption line
  }
}

TEST(TorvikOSDInfoTest, HistogramOfExtremeValuesDrawsWithoutOverflow) {
  // INT32_MIN beside a small maximum scales far below the int32 range.
  TOSDResult result(64, Histogram(10, 0, 3, 100, {int32_t(0x80000000u), 1, 0x7FFFFFFF}) +
                            Histogram(20, 0, 2, 15, {int32_t(0x80000000u), 1}));
  auto info = result.Make();
  ShowAll(*info);
  TOverlayTestDevice device(64, 100);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(LitInColumn(device, 12, 15, 100), 86 - 1);
  const auto* small =
      dynamic_cast<const TOSDHistogramEx*>(info->Data().GetLayerByIndex(0)->LayerObjects().GetObject(1));
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->Values(), (std::vector<int32_t>{int32_t(0x80000000u), 1}));
}

TEST(TorvikOSDInfoTest, ArrowAndFilledPolygonsDrawInTheAdditionalPass) {
  const std::string arrow = Word(22) + Word(8) + Word(24) + Word(56) + Word(24) + Argb(kRed);
  const std::string polygon3 =
      Word(16) + Argb(kRed) + Word(3) + Word(4) + Word(4) + Word(40) + Word(4) + Word(4) + Word(40);
  const std::string polygon0 = Word(16) + Argb(kRed) + Word(0);
  struct Case {
    const char* name;
    std::string hex;
    int32_t lines;
    bool draws;
  };
  int32_t lineOnly = 0;
  for (const Case& c :
       {Case{"line", Line(8, 24, 56, 24), 1, true}, Case{"arrow", arrow, 1, true},
        Case{"filled polygon", polygon3, 0, true}, Case{"filled polygon of 0 points", polygon0, 0, false}}) {
    TOSDResult result(64, c.hex);
    auto info = result.Make();
    ShowAll(*info);
    TOverlayTestDevice device;
    info->Draw(device.DirectX(), device.RenderData());
    EXPECT_EQ(info->Data().GetLayerByIndex(0)->LineCount(), c.lines) << c.name;
    const int32_t lit = device.Width() * device.Height() - device.CountPixels(kBlack);
    EXPECT_EQ(lit > 0, c.draws) << c.name;
    if (std::string(c.name) == "line") lineOnly = lit;
    if (std::string(c.name) == "arrow") {
      EXPECT_GT(lit, lineOnly + 20) << "the arrow's shape";
    }
  }
}

TEST(TorvikOSDInfoTest, PictureIsStretchedOverItsRectangle) {
  // A white picture with identifier 5 at (10, 10), 20 x 16, opaque.
  TOSDResult result(64, Word(26) + Word(0) + Word(10) + Word(10) + Word(20) + Word(16) + "ff" + Argb(5));
  IZQDataPtr item = result.Root->ReadZQData("D")->WriteZQData("Pics")->AddZQData();
  item->WriteInteger("Id", 5);
  IZQImagePtr image = CreateImageBySize(2, 8, 8);
  for (int32_t y = 0; y < 8; ++y) std::memset(image->GetScanLine(y), 0xFF, size_t(image->GetScanLineSize()));
  item->WriteZQMem("RawData", image->SaveToZQMem());
  auto info = result.Make();
  ShowAll(*info);
  TOverlayTestDevice device;
  info->Draw(device.DirectX(), device.RenderData());
  // Bright inside (the stretch filters its right edge), black outside.
  for (const TPoint p : {TPoint{12, 11}, TPoint{20, 18}, TPoint{22, 25}})
    EXPECT_GT(device.Pixel(p.X, p.Y) & 0xFFu, 0xE0u);
  EXPECT_EQ(device.Pixel(9, 18), kBlack);
  EXPECT_EQ(device.Pixel(32, 18), kBlack);
  EXPECT_EQ(device.Pixel(20, 27), kBlack);
}

class TThrowingShape : public TZQLayerObject {
 public:
  void AdditionalDraw(TZQOSDDrawContext&) override { throw std::runtime_error("shape failed"); }
};

// Fails in the texts pass after noting the text sprite's batch state.
class TThrowingTextShape : public TZQLayerObject {
 public:
  explicit TThrowingTextShape(ID3DXSprite* ASprite) : FSprite(ASprite) {}
  void RenderTexts(TZQOSDDrawContext&) override {
    FlagsSeen = FSprite->InBatch() ? FSprite->BatchFlags() : 0;
    throw std::runtime_error("text failed");
  }
  inline static uint32_t FlagsSeen = 0;

 private:
  ID3DXSprite* FSprite;
};

TEST(TorvikOSDInfoTest, DeviceGetsOneCallPerBatchAndItsStateBack) {
  TOSDResult result(64, Circle(10, 10, 5) + FilledRect(0, 30, 10, 10));
  AddOSDChild(result.Root, "B", 32, Line(0, 0, 10, 10) + FilledRect(20, 20, 4, 4));
  auto info = result.Make();
  ShowAll(*info);
  TOverlayTestDevice device;
  TZQDirectX& dx = device.DirectX();
  IDirect3DDevice9* d3d = dx.D3DDevice();
  const uint64_t lines = d3d->DrawPrimitiveUPCalls(D3DPT_LINELIST);
  const uint64_t triangles = d3d->DrawPrimitiveUPCalls(D3DPT_TRIANGLELIST);
  d3d->SetRenderState(D3DRS_ZENABLE, 1);
  info->Draw(dx, device.RenderData());
  EXPECT_EQ(d3d->DrawPrimitiveUPCalls(D3DPT_LINELIST) - lines, 1u);
  EXPECT_EQ(d3d->DrawPrimitiveUPCalls(D3DPT_TRIANGLELIST) - triangles, 1u);
  EXPECT_EQ(device.Pixel(42, 42), kRed);  // layer B's rectangle, scaled by 2
  uint32_t z = 0;
  d3d->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, 1u);

  // A failing pass still leaves the paper painted, Z and the font restored.
  info->Data().GetLayerByIndex(0)->LayerObjects().AddObject(99, new TThrowingShape);
  dx.SetWriteFont(-1);
  EXPECT_THROW(info->Draw(dx, device.RenderData()), std::runtime_error);
  d3d->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, 1u);
  EXPECT_EQ(dx.WriteFont(), dx.DefaultFont());

  // A failing texts pass runs inside the sprite's batch and still ends it.
  TZQLayerObjectList& objects = info->Data().GetLayerByIndex(0)->LayerObjects();
  objects.Delete(objects.GetCount() - 1);
  objects.AddObject(98, new TThrowingTextShape(dx.TextSprite()));
  EXPECT_THROW(info->Draw(dx, device.RenderData()), std::runtime_error);
  EXPECT_EQ(TThrowingTextShape::FlagsSeen, uint32_t(D3DXSPRITE_ALPHABLEND | D3DXSPRITE_SORT_TEXTURE));
  EXPECT_FALSE(dx.TextSprite()->InBatch());
  d3d->GetRenderState(D3DRS_ZENABLE, &z);
  EXPECT_EQ(z, 1u);
  EXPECT_EQ(dx.WriteFont(), dx.DefaultFont());
}

TEST(TorvikOSDInfoTest, FontsAreMadeOncePerSizeAndReleasedWithTheOverlay) {
  const auto text = [](int32_t ASize) {
    return Word(12) + Word(1) + Word(1) + Argb(0xFFFFFFFFu) + Argb(kBlack) + Word(ASize) + Word(1) + "41";
  };
  // Sizes 10 and 7 scaled by 1 and by 2.
  TOSDResult result(64, text(10) + text(10), "A", "box");
  AddOSDChild(result.Root, "B", 32, text(7));
  auto info = result.Make();
  ShowAll(*info);
  TOverlayTestDevice device;
  TZQDirectX& dx = device.DirectX();
  const int32_t live = LiveFonts();
  info->Draw(dx, device.RenderData());
  info->Draw(dx, device.RenderData());
  EXPECT_EQ(LiveFonts() - live, 3);  // 10, 14 and the box's
  const int32_t ten = info->GetFontBySize(dx, 10);
  const int32_t fourteen = info->GetFontBySize(dx, 14);
  EXPECT_NE(ten, fourteen);
  ASSERT_NE(DirectXResources().GetFont(ten), nullptr);
  EXPECT_EQ(dx.WriteFont(), dx.DefaultFont());
  info.reset();
  EXPECT_EQ(DirectXResources().GetFont(ten), nullptr);
  EXPECT_EQ(DirectXResources().GetFont(fourteen), nullptr);
  EXPECT_EQ(LiveFonts(), live);
}

}  // namespace
}  // namespace duzudora::test
