/*
 * Feeds hand-built results of layer command text, pictures and on-screen values to
 * TZQCustomRenderInfo, then checks both the parsed data and the pixels it leaves on a test device.
 * A TRenderResult fills the result tree and Make turns its item into an overlay, which Draw paints
 * with the panel and picture size from Panel. The drawing tests use a frame size equal to the
 * device width, so command coordinates are pixels, except where scaling itself is tested. Failing
 * input is covered too: missing arguments, absent pictures and formats that do not convert.
 */
#include "duzudora/overlays/zq_custom_render_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/video/zq_directx.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kWhite = 0xFFFFFFFFu;

// Every adding method returns the object itself, so a test can chain the parts of a result in one
// expression.
struct TRenderResult {
  TResultTree Tree = TResultTree("FrameInfo");

  TRenderResult& Layer(const std::string& AName, const std::string& ACommands) {
    // The branch is looked up before it is made, so a second layer joins the first one under the
    // same node.
    IZQDataPtr layers =
        Tree.Data()->Exists("Layers") ? Tree.Data()->ReadZQData("Layers") : Tree.Child("Layers");
    layers->WriteString(AName, ACommands);
    return *this;
  }
  TRenderResult& OSD(const std::string& AName, const std::string& AText) {
    IZQDataPtr osd = Tree.Data()->Exists("OSD") ? Tree.Data()->ReadZQData("OSD") : Tree.Child("OSD");
    osd->WriteString(AName, AText);
    return *this;
  }
  // A white RGB picture of that width (in another format every byte 0x80),
  // or one marked compressed.
  TRenderResult& Picture(const std::string& ALayer, int32_t AWidth, bool ACompressed,
                         TZQPixelFormat AFormat = 2) {
    IZQDataPtr pictures =
        Tree.Data()->Exists("Pictures") ? Tree.Data()->ReadZQData("Pictures") : Tree.Child("Pictures");
    // Pictures of one layer share a list and keep the order of the calls, which decides the index
    // a pic command uses.
    IZQDataPtr list = pictures->Exists(ALayer) ? pictures->ReadZQData(ALayer) : pictures->WriteZQData(ALayer);
    IZQDataPtr item = list->AddZQData();
    item->WriteBoolean("Compressed", ACompressed);
    IZQImagePtr image = CreateImageBySize(AFormat, AWidth, 8);
    // Every byte of every plane, row padding included.
    for (AVBufferRef* buffer : image->GetFrame()->buf)
      if (buffer) std::memset(buffer->data, AFormat == 2 ? 0xFF : 0x80, buffer->size);
    // The image is stored in the same form whatever the Compressed flag says, so the flag alone
    // decides whether the overlay takes it.
    item->WriteZQMem("ImageData", image->SaveToZQMem());
    return *this;
  }
  std::shared_ptr<TZQCustomRenderInfo> Make() const {
    return std::make_shared<TZQCustomRenderInfo>(Tree.Item(), nullptr);
  }
};

TZQMotionInfoRenderingData Panel(const TOverlayTestDevice& ADevice) {
  TZQMotionInfoRenderingData data = ADevice.RenderData();
  // The frame's height follows the picture's aspect: 720 x 40 units.
  return data;
}

TEST(CustomRenderInfoTest, CommandTextIsCutIntoNamedCommands) {
  TRenderResult result;
  // A semicolon ends a command, and the empty one between ";;" vanishes. The name runs to the
  // first space and the rest is the argument text. Line feeds are dropped while the space after
  // one stays, so "2\n 3" becomes "2 3"; a carriage return is kept, hence "a b\r".
  result.Layer("L", "  frame_size_x 720;;line 1 2\n 3;circle;str a b\r\n;line x;lines 0");
  auto info = result.Make();
  TZQCustomRenderLayer* layer = info->Data().GetLayerByIndex(0);
  std::vector<std::pair<std::string, std::string>> commands;
  for (const auto& c : layer->Commands().GetAsArray()) commands.emplace_back(c.FItem, c.FObject);
  EXPECT_EQ(commands, (std::vector<std::pair<std::string, std::string>>{{"frame_size_x", "720"},
                                                                        {"line", "1 2 3"},
                                                                        {"circle", ""},
                                                                        {"str", "a b\r"},
                                                                        {"line", "x"},
                                                                        {"lines", "0"}}));
  // Names must match whole: the two "line" commands count, "lines" does not.
  EXPECT_EQ(layer->LineCount(), 2);
  // Still -1 although the text holds frame_size_x 720: cutting the text into commands does not
  // apply them.
  EXPECT_EQ(layer->FrameSizeX(), -1);
  EXPECT_EQ(info->GetLayerNames(), std::vector<std::string>{"L"});
}

TEST(CustomRenderInfoTest, CommandsDrawAtTheirScaledPlaces) {
  struct Probe {
    int32_t x, y;
    uint32_t color;
  };
  struct Case {
    const char* name;
    // A line takes red, green, blue, alpha, a width and two end points. A filled circle takes the
    // colour, a radius and its centre; a polygon takes the colour, a point count and that many x,
    // y pairs.
    std::string commands;
    std::vector<Probe> probes;
    uint64_t lineLists;  // DrawPrimitiveUP line-list calls
  };
  // Three results need working out. Colour 300 is 0x12C, so red keeps 0x2C and the extra 1 lands
  // in the alpha byte, which the check masks. With "30\r" the last argument is no number and
  // becomes 0, so the line slopes from (0, 30) up to (720, 0) and misses (719, 30). White at alpha
  // 128 over black gives 0x80 in each colour channel.
  const std::vector<Case> cases = {
      {"batched red hairline along the top",
       "frame_size_x 720;line 255 0 0 255 1 0 0 720 0",
       {{0, 0, kRed}, {360, 0, kRed}, {719, 0, kRed}, {360, 1, kBlack}},
       1},
      {"green line of width 2, not batched",
       "frame_size_x 720;line 0 255 0 255 3 0 20 720 20",
       {{360, 20, kGreen}, {360, 23, kBlack}, {360, 17, kBlack}},
       0},
      {"colour number spilling into the alpha byte",
       "frame_size_x 720;line 300 0 0 255 1 0 5 720 5",
       {{360, 5, 0xFF2C0000u}},
       1},
      {"CR left at the end takes the default",
       "frame_size_x 720;line 255 0 0 255 1 0 30 720 30\r\n",
       {{0, 30, kRed}, {719, 0, kRed}, {719, 30, kBlack}},
       1},
      {"half-transparent filled circle",
       "frame_size_x 720;circlef 255 255 255 128 10 100 20",
       {{100, 20, 0xFF808080u}, {130, 20, kBlack}},
       0},
      {"poly of 2 points draws nothing", "frame_size_x 720;poly 255 0 0 255 2 0 0 100 30", {}, 0},
      {"polyf fills through the paper",
       "frame_size_x 720;polyf 255 0 0 255 4 10 10 50 10 50 30 10 30",
       {{30, 20, kRed}, {60, 20, kBlack}},
       0},
      {"no frame size: nothing, texts included",
       "str 255 255 255 255 0 0 0 255 0 0 20 text;line 255 0 0 255 1 0 0 720 0",
       {},
       0},
      {"frame size 0: nothing", "frame_size_x 0;line 255 0 0 255 1 0 0 720 0", {}, 0},
  };
  for (const Case& c : cases) {
    TRenderResult result;
    result.Layer("L", c.commands);
    auto info = result.Make();
    TOverlayTestDevice device(720, 40);
    IDirect3DDevice9* d3d = device.DirectX().D3DDevice();
    // The device's counter keeps running, so only the difference over this Draw tells how many
    // batches it sent.
    const uint64_t before = d3d->DrawPrimitiveUPCalls(D3DPT_LINELIST);
    info->Draw(device.DirectX(), Panel(device));
    // The call count is compared only for cases that expect a batch; 0 leaves it open.
    if (c.lineLists > 0) {
      EXPECT_EQ(d3d->DrawPrimitiveUPCalls(D3DPT_LINELIST) - before, c.lineLists) << c.name;
    }
    // Blending leaves its own alpha in the back buffer: colours only.
    for (const Probe& p : c.probes)
      EXPECT_EQ(device.Pixel(p.x, p.y) | kBlack, p.color) << c.name << " at " << p.x << "," << p.y;
    // A case without probes claims that nothing at all was drawn, so the whole device must still
    // be black.
    if (c.probes.empty()) {
      EXPECT_EQ(device.CountPixels(kBlack), 720 * 40) << c.name;
    }
  }
}

TEST(CustomRenderInfoTest, StrDrawsItsTextOnItsBoxAtTheScaledPlace) {
  TRenderResult result;
  // Frame 360 on 720 pixels: x and the font height by 2.
  result.Layer("L", "frame_size_x 360;str 255 255 255 255 0 0 0 128 10 5 12 Hello world");
  // The second round shows that switching texts off removes the box along with the letters.
  for (bool texts : {true, false}) {
    auto info = result.Make();
    info->SetRenderingText(texts);
    TOverlayTestDevice device(720, 80);
    device.Clear(kWhite);
    TZQMotionInfoRenderingData data = Panel(device);
    // The aspect 720 / 160 is 4.5, so a frame 360 wide is 80 high and matches the 80 rows of the
    // device. A picture of 720 x 80 would give a frame 40 high and move the text from y 5 to y 10.
    data.FImageSize = {720, 160};  // frame 360 x 80: y by 1
    info->Draw(device.DirectX(), data);
    if (!texts) {
      EXPECT_EQ(device.CountPixels(kWhite), 720 * 80);
      continue;
    }
    // The half-transparent black box starts at (20, 5), high enough for a
    // 24-pixel font, and the white text is inside it.
    EXPECT_EQ(device.Pixel(19, 10), kWhite);
    EXPECT_EQ(device.Pixel(21, 4), kWhite);
    EXPECT_NE(device.Pixel(22, 7), kWhite);
    EXPECT_NE(device.Pixel(22, 25), kWhite);
    int32_t textPixels = 0;
    for (int32_t y = 6; y < 30; ++y)
      for (int32_t x = 22; x < 200; ++x) textPixels += device.Pixel(x, y) == kWhite;
    EXPECT_GT(textPixels, 40);
    // The 24-pixel font was only for this text; the device has its default font back for whatever
    // is drawn next.
    EXPECT_EQ(device.DirectX().WriteFont(), device.DirectX().DefaultFont());
  }
}

TEST(CustomRenderInfoTest, ArgumentPastTheLastEndsTheFrameWithThePaperPainted) {
  // Both commands ask for an argument that is not there: the circle has none at all, and the
  // polygon announces 5 points but gives 2.
  for (const char* failing : {"circle", "poly 255 0 0 255 5 0 0 10 10"}) {
    TRenderResult result;
    // The red triangle comes before the failing command, so it is already on the paper when the
    // exception is raised. Layer B and the OSD value would be drawn later and show whether the
    // frame really ended.
    result.Layer("A", std::string("frame_size_x 720;polyf 255 0 0 255 3 0 0 100 0 0 39;") + failing)
        .Layer("B", "frame_size_x 720;line 0 255 0 255 1 0 39 720 39")
        .OSD("speed", "12");
    auto info = result.Make();
    TOverlayTestDevice device(720, 40);
    try {
      info->Draw(device.DirectX(), Panel(device));
      // Reached only if Draw returned normally, which is itself the failure here.
      ADD_FAILURE() << failing << " drew";
    } catch (const Exception& e) {
      EXPECT_NE(e.Message().find("List index out of bounds"), std::string::npos) << e.Message();
    }
    EXPECT_EQ(device.Pixel(5, 5), kRed) << failing;       // the paper's polygon
    EXPECT_EQ(device.Pixel(700, 39), kBlack) << failing;  // layer B
    EXPECT_EQ(device.Pixel(600, 5), kBlack) << failing;   // not the OSD box either
    // The sprite batch has to be closed on the way out of the exception too, because a sprite's
    // Begin and End must pair up before the next frame can use it.
    EXPECT_FALSE(device.DirectX().TextSprite()->InBatch()) << failing;
  }
}

TEST(CustomRenderInfoTest, PicturesAndStatesChooseWhatIsShown) {
  TRenderResult result;
  // The compressed picture is not stored, so the one 4 pixels wide gets index 0. Indexes 1 and -1
  // then name no picture, and Draw has to pass over them quietly: an exception would fail the
  // test.
  result.Layer("P", "frame_size_x 720;pic 0 255 100 5 140 35;pic 1 255 0 0 10 10;pic -1")
      .Layer("Hidden", "frame_size_x 720;line 255 0 0 255 1 0 0 720 0")
      .Picture("P", 6, true)
      .Picture("P", 4, false)
      .OSD("speed", "12")
      .OSD("count", "3");
  auto info = result.Make();
  TZQCustomRenderLayer* layer = info->Data().GetLayerByIndex(0);
  ASSERT_EQ(layer->Pictures().size(), 1u);  // the compressed one is left out
  EXPECT_EQ(layer->Pictures()[0]->GetWidth(), 4);

  // State 0 hides a name and 1 shows it. A name that is not listed counts as shown, as with layer
  // P and the value "count".
  TZQRenderStates layers;
  layers.AddObject("Hidden", 0);
  info->SetLayerStates(layers);
  TZQRenderStates osd;
  osd.AddObject("speed", 0);
  info->SetOSDStates(osd);
  EXPECT_EQ(info->OSDText(), "count:\r\n3\r\n");
  osd.Clear();
  osd.AddObject("speed", 1);
  // The new states replace the earlier ones, so "speed" comes back.
  info->SetOSDStates(osd);
  EXPECT_EQ(info->OSDText(), "speed:\r\n12\r\ncount:\r\n3\r\n");
  // The names keep the order they were written in, not an alphabetical one.
  EXPECT_EQ(info->GetOSDNames(), (std::vector<std::string>{"speed", "count"}));

  TOverlayTestDevice device(720, 40);
  info->Draw(device.DirectX(), Panel(device));
  EXPECT_EQ(device.Pixel(100, 5), 0xFF808080u);  // the grey frame
  EXPECT_EQ(device.Pixel(120, 20), kWhite);      // the picture
  // The hidden layer's red line would run through this pixel.
  EXPECT_EQ(device.Pixel(360, 0), kBlack);       // the hidden layer
  EXPECT_NE(device.Pixel(5, 5), kBlack);         // the OSD box
}

TEST(CustomRenderInfoTest, PictureWithoutYuyvConversionIsNotDrawn) {
  // Pictures of every format the store makes: those that turn into YUYV
  // draw their grey frame, the others draw nothing and raise nothing.
  bool sawUnconvertible = false;
  for (TZQPixelFormat format = 0; format <= 12; ++format) {
    try {
      CreateImageBySize(format, 4, 8);
    } catch (const Exception&) {
      continue;  // not a format pictures are made in
    }
    TRenderResult result;
    result.Layer("P", "frame_size_x 720;pic 0 255 100 5 140 35").Picture("P", 4, false, format);
    auto info = result.Make();
    const IZQImagePtr picture = info->Data().GetLayerByIndex(0)->Pictures()[0];
    if (!picture) continue;  // a format that has no stored form
    // The conversion is tried on a copy made through the stored form, so the overlay's own picture
    // keeps its format for Draw.
    IZQImagePtr probe = CreateImageFromZQMem(picture->SaveToZQMem());
    probe->SetPixelFormat(4);
    // A format that cannot be converted is left as it was instead of raising an exception, so
    // reading it back tells the two cases apart.
    const bool converts = probe->GetPixelFormat() == 4;
    sawUnconvertible |= !converts;
    TOverlayTestDevice device(720, 40);
    EXPECT_NO_THROW(info->Draw(device.DirectX(), Panel(device))) << format;
    EXPECT_EQ(device.Pixel(100, 5), converts ? 0xFF808080u : kBlack) << format;
  }
  EXPECT_TRUE(sawUnconvertible);  // the fixture reaches the unconvertible case
}

}  // namespace
}  // namespace duzudora::test
