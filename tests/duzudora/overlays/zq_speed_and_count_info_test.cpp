/*
 * Tests the overlay in two stages: first the data object read from a result tree, checked by its
 * text and fields, then the pixels the overlay leaves on a small test device. AddHills and
 * AddGraph write the input nodes for both stages. The drawing tests pass a result item to the
 * fixture's Drawn, which creates the overlay through the class list, clears the device, draws and
 * hands back the frame. A test then probes colours at fixed points or compares two whole frames,
 * so it relies on the device size and on each frame starting from black.
 */
#include "duzudora/overlays/zq_speed_and_count_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

using TData = TZQSpeedAndCountInfoData;

// "DifferenceTimeMsec", then the timestamps as unnamed Int64 items.
void AddHills(const IZQDataPtr& AInfo, int64_t ADifference, const std::vector<int64_t>& AStamps) {
  AInfo->WriteInt64("DifferenceTimeMsec", ADifference);
  // The stamps are paired by position: 10, 20, 30, 40 reads back as the hills 10-20 and 30-40, so
  // their order is part of the input.
  for (const int64_t stamp : AStamps) AInfo->AddInt64(stamp);
}

// One graph item of "MonitorInfo": "Data" first, as the reader needs it.
void AddGraph(const IZQDataPtr& AMonitorInfo, const std::vector<uint8_t>& AValues, int64_t AStart,
              int64_t AEnd) {
  // Each call appends a further unnamed item, so two calls on the same node give two graphs in the
  // order of the calls.
  const IZQDataPtr values = AMonitorInfo->AddZQData()->WriteZQData("ValuesByTime");
  values->WriteRawData("Data", std::span<const uint8_t>(AValues));
  values->WriteInt64("EndTimestamp", AEnd);
  values->WriteInt64("StartTimestamp", AStart);
}

TEST(SpeedAndCountDataTest, TheTextsOfTheResult) {
  const struct {
    const char* Name;
    // A plain function pointer suffices because the lambdas capture nothing; a capturing one would
    // not convert.
    void (*Fill)(TResultTree&);
    std::string Text;
  } cases[] = {
      {"no speed",
       [](TResultTree& r) {
         // Without "SpeedKmPerH" the speed reads as -1, as the advanced text below prints it. The
         // short text leaves out the speed and the object type for -1 as well as for 0, and shows
         // both for 12.5.
         r.Integer("ObjectCountPerTimeWindow", 3).Double("SpeedAvgKmPerHPerTimeWindow", 47.5);
       },
       "Count density: 3 | AvgSpeed: 47.50 km/h"},
      {"speed 0",
       [](TResultTree& r) { r.Double("SpeedKmPerH", 0).Double("SpeedAvgKmPerHPerTimeWindow", 47.5); },
       "Count density: 0 | AvgSpeed: 47.50 km/h"},
      {"a speed",
       [](TResultTree& r) { r.Double("SpeedKmPerH", 12.5).Integer("ObjectCountPerTimeWindow", 7); },
       "Count density: 7 | Speed: 12.50 km/h | AvgSpeed: 0.00 km/h  | ObjectType: ?"},
      {"advanced",
       [](TResultTree& r) {
         // 119 seconds come out as 1 min: the window is cut to whole minutes, not rounded to 2.
         r.Boolean("ShowAdvancedInfo", true).Integer("TimeWindowInSec", 119).Integer("Count", 5);
         r.Integer("ObjectCountPerTimeWindow", 2)
             .Double("SyncronizedSpeedKmPerH", 61.25)
             .Double("VehicleLength", 4.5);
         r.String("ObjectType", "Car");
       },
       "Time Window(TW): 1 min | Object Count: 5 | ObjectCount(in TW): 2 | Speed: -1.00 km/h | AvgSpeed(in "
       "TW): "
       "0.00 km/h | FSynSpeed: 61.25 km/h\n\rObjectType: Car | VehicleLength: 4.50 m | ObjectLength: 0.00 m"},
  };
  for (const auto& c : cases) {
    // A fresh tree for each case, so that no value of an earlier one hides a default.
    TResultTree result("AlarmDetectorSpeedAndCount");
    c.Fill(result);
    EXPECT_EQ(TData(result.Data()).InfoText(), c.Text) << c.Name;
  }
}

TEST(SpeedAndCountDataTest, HillsLinesAndGraphs) {
  TResultTree result("AlarmDetectorSpeedAndCount");
  AddHills(result.Child("SpeedAdditionalInfo"), 40, {10, 20, 30, 40});
  // These stamps differ from the speed's, so the check below can tell whose hills the synchronised
  // info ends up with. The count is odd as well.
  AddHills(result.Child("SyncronizedSpeedAdditionalInfo"), 7, {1, 2, 3});
  AddGraph(result.Child("MonitorInfo"), {5, 50, 100}, 1000, 2000);
  // A graph without data is still an entry, with empty values, and counts towards the size of 2
  // below.
  AddGraph(result.Child("MonitorInfo"), {}, 0, 0);
  const IZQDataPtr line = result.Child("Lines")->AddZQData();
  line->WriteInteger("X0Virtual", 1), line->WriteInteger("Y0Virtual", 2);
  line->WriteInteger("X1Virtual", 3), line->WriteInteger("Y1Virtual", 4),
      line->WriteInteger("ThicknessVirtual", 9);
  const TData data(result.Data());

  // Flattens the pairs into one list, so that a single comparison covers their number, order and
  // both ends.
  const auto stamps = [](const TData::TSpeedAdditionalInfo& AInfo) {
    std::vector<int64_t> out;
    for (const auto& hill : AInfo.FHillTimeStamps)
      out.insert(out.end(), {hill.FTimeStamp0, hill.FTimeStamp1});
    return out;
  };
  EXPECT_EQ(stamps(data.FSpeedAdditionalInfo), (std::vector<int64_t>{10, 20, 30, 40}));
  // Both graphs carry the hills of the speed; the synchronised difference stays its own.
  EXPECT_EQ(stamps(data.FSynSpeedAdditionalInfo), (std::vector<int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(data.FSpeedAdditionalInfo.FDifferenceTimeMsec, 40);
  EXPECT_EQ(data.FSynSpeedAdditionalInfo.FDifferenceTimeMsec, 7);

  TData::TSpeedAdditionalInfo three;
  TResultTree other("x");
  AddHills(other.Data(), 0, {1, 2, 3});
  // The third stamp has no partner and makes no hill: 1, 2, 3 gives the one pair 1-2.
  ReadSpeedAdditionalInfo(three, other.Data());
  EXPECT_EQ(stamps(three), (std::vector<int64_t>{1, 2}));

  // A fatal check, since the lines below index both graphs.
  ASSERT_EQ(data.FGraphs.size(), 2u);
  EXPECT_EQ(data.FGraphs[0].FValues, (std::vector<uint8_t>{5, 50, 100}));
  // The aspect is 100 divided by the number of values, here 33.33. The 200 values of the drawing
  // tests give 0.5, which makes a graph 128 wide 64 high.
  EXPECT_DOUBLE_EQ(data.FGraphs[0].FAspect, 100.0 / 3);
  EXPECT_EQ(data.FGraphs[0].FStartTime, 1000);
  EXPECT_EQ(data.FGraphs[0].FEndTime, 2000);
  EXPECT_TRUE(data.FGraphs[1].FValues.empty());
  ASSERT_EQ(data.FLines.size(), 1u);
  EXPECT_EQ(data.FLines[0].FStart, (TPoint{1, 2}));
  EXPECT_EQ(data.FLines[0].FEnd, (TPoint{3, 4}));
  EXPECT_EQ(data.FLines[0].FThicknessVirtual, 9);
}

// ---- drawing --------------------------------------------------------------------

class SpeedAndCountDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureMotionInfoClassList();
    // SetUp runs before each test, so the lookup keeps the class from being registered a second
    // time.
    if (!FindMotionInfoClass("AlarmDetectorSpeedAndCount")) RegisterMotionInfoClass<TZQSpeedAndCountInfo>();
    ASSERT_TRUE(Device.Valid());
  }
  std::vector<uint32_t> Drawn(const IZQDataPtr& AResult, bool ACalibration = true) {
    auto info = std::dynamic_pointer_cast<IZQSpeedAndCountInfo>(CreateMotionInfo(AResult, nullptr));
    // ASSERT_TRUE returns without a value and cannot be used in a function that returns a vector,
    // hence the check and the early return.
    EXPECT_TRUE(info);
    if (!info) return {};
    // The flag has to be set before Draw, which decides by it whether the calibration lines
    // appear.
    info->DrawCalibrationData(ACalibration);
    // Several tests draw more than once on this device; without clearing, the earlier frame would
    // show through and spoil the comparisons.
    Device.Clear(kBlack);
    info->Draw(Device.DirectX(), Device.RenderData());
    return Device.Pixels();
  }
  // Rows follow one another at the device's width: (200, 133) is at 133 * 256 + 200 = 34248. The
  // coordinates are not checked against the frame.
  uint32_t At(const std::vector<uint32_t>& APixels, int32_t X, int32_t Y) const {
    return APixels[size_t(Y) * size_t(Device.Width()) + size_t(X)];
  }
  // The mask drops the alpha byte, so only red, green and blue have to match exactly.
  static bool Red(uint32_t APixel) { return (APixel & 0xFFFFFFu) == 0xFF0000u; }
  static bool Blue(uint32_t APixel) { return (APixel & 0xFFFFFFu) == 0x0000FFu; }

  static constexpr uint32_t kBlack = 0xFF000000u;
  // A 256-wide panel: graphs 128 wide, 200 values 64 high, the first at
  // (128, 128) - (256, 192); hills at y = 133.
  TOverlayTestDevice Device{256, 192};
};

TEST_F(SpeedAndCountDrawTest, HillsAreMarkedInTheirColoursAndKeptOnTheGraph) {
  TResultTree result("AlarmDetectorSpeedAndCount");
  // The graph spans 0 to 1000 over 128 pixels, so stamp t lies at 128 + t * 0.128. The later hills
  // run from x 192 to 217.6 and from 230.4 to 243.2, which is where the probes at 200 and 235
  // fall.
  AddHills(result.Child("SpeedAdditionalInfo"), 0, {100, 300, 500, 700, 800, 900});
  AddGraph(result.Child("MonitorInfo"), std::vector<uint8_t>(200, 30), 0, 1000);
  std::vector<uint32_t> pixels = Drawn(result.Item());
  // The first hill red from x 140.8 to 166.4, the later ones blue.
  EXPECT_TRUE(Red(At(pixels, 150, 133)));
  EXPECT_TRUE(Blue(At(pixels, 200, 133)));
  EXPECT_TRUE(Blue(At(pixels, 235, 133)));
  // Nothing above the one graph, the text aside.
  for (int32_t y = 60; y < 120; ++y) EXPECT_EQ(At(pixels, 200, y), kBlack) << y;
  // The text box at the top.
  int32_t top = 0;
  // Adding the comparison counts the pixels of row 3 that are not black.
  for (int32_t x = 0; x < 256; ++x) top += At(pixels, x, 3) != kBlack;
  EXPECT_GT(top, 0);

  // A hill past both ends is kept from the left edge to two pixels before
  // the right.
  TResultTree wide("AlarmDetectorSpeedAndCount");
  // Unclamped, this hill would run from x 64 to 384, past the graph on both sides; the probe at
  // 120 would then be red.
  AddHills(wide.Child("SpeedAdditionalInfo"), 0, {-500, 2000});
  AddGraph(wide.Child("MonitorInfo"), std::vector<uint8_t>(200, 30), 0, 1000);
  pixels = Drawn(wide.Item());
  EXPECT_TRUE(Red(At(pixels, 129, 133)));
  EXPECT_TRUE(Red(At(pixels, 250, 133)));
  EXPECT_FALSE(Red(At(pixels, 255, 133)));
  EXPECT_FALSE(Red(At(pixels, 120, 133)));
}

TEST_F(SpeedAndCountDrawTest, TheSecondGraphStandsOnTheFirst) {
  TResultTree result("AlarmDetectorSpeedAndCount");
  AddHills(result.Child("SpeedAdditionalInfo"), 0, {100, 300});
  AddGraph(result.Child("MonitorInfo"), std::vector<uint8_t>(200, 30), 0, 1000);
  AddGraph(result.Child("MonitorInfo"), std::vector<uint8_t>(200, 30), 0, 1000);
  const std::vector<uint32_t> pixels = Drawn(result.Item());
  // Both carry the hill: the second's frame is 64 higher.
  EXPECT_TRUE(Red(At(pixels, 150, 133)));
  // Row 69 is the hill row 133 less the 64 of the first graph.
  EXPECT_TRUE(Red(At(pixels, 150, 69)));
  // Row 100 is in the second graph's band, 64 to 128, which stays black at this column when there
  // is only one graph.
  EXPECT_NE(At(pixels, 200, 100), kBlack);
}

TEST_F(SpeedAndCountDrawTest, ValuesAbove100AreDrawnAs100) {
  TResultTree clamped("AlarmDetectorSpeedAndCount");
  TResultTree full("AlarmDetectorSpeedAndCount");
  std::vector<uint8_t> values(200, 100);
  AddGraph(full.Child("MonitorInfo"), values, 0, 0);
  std::fill(values.begin(), values.end(), 255);
  AddGraph(clamped.Child("MonitorInfo"), values, 0, 0);
  // The two results differ only in their values, 255 against 100, so equal frames show that the
  // excess changes nothing.
  EXPECT_EQ(Drawn(clamped.Item()), Drawn(full.Item()));
}

TEST_F(SpeedAndCountDrawTest, GraphsWithoutValuesOrTimeSpanDrawWithoutFault) {
  TResultTree result("AlarmDetectorSpeedAndCount");
  AddHills(result.Child("SpeedAdditionalInfo"), 0, {100, 300});
  // Without values the graph takes up no height, so the next one moves down to the bottom.
  AddGraph(result.Child("MonitorInfo"), {}, 0, 1000);
  // Start equals end, which leaves no span to scale the stamps by: 500 - 500 would be the divisor.
  AddGraph(result.Child("MonitorInfo"), std::vector<uint8_t>(200, 30), 500, 500);
  const std::vector<uint32_t> pixels = Drawn(result.Item());
  // The second graph alone, at the bottom, with no hills.
  EXPECT_NE(At(pixels, 200, 160), kBlack);
  for (int32_t x = 128; x < 256; ++x) EXPECT_FALSE(Red(At(pixels, x, 133))) << x;
}

TEST_F(SpeedAndCountDrawTest, TheFirstTwoLinesAreTheCalibration) {
  const auto withLines = [](int32_t ACount) {
    TResultTree result("AlarmDetectorSpeedAndCount");
    const IZQDataPtr lines = result.Child("Lines");
    // Each row holds X0, Y0, X1, Y1 and the thickness, in virtual units; the first ACount rows are
    // written.
    const int32_t coords[3][5] = {
        {2000, 3000, 8000, 3000, 3}, {1000, 9000, 9000, 9000, 5}, {500, 200, 15000, 800, 4}};
    for (int32_t i = 0; i < ACount; ++i) {
      const IZQDataPtr line = lines->AddZQData();
      line->WriteInteger("X0Virtual", coords[i][0]), line->WriteInteger("Y0Virtual", coords[i][1]);
      line->WriteInteger("X1Virtual", coords[i][2]), line->WriteInteger("Y1Virtual", coords[i][3]);
      line->WriteInteger("ThicknessVirtual", coords[i][4]);
    }
    return result.Item();
  };
  const std::vector<uint32_t> none = Drawn(withLines(0));
  const std::vector<uint32_t> two = Drawn(withLines(2));
  EXPECT_NE(two, none);
  // One line alone is no calibration and draws nothing.
  EXPECT_EQ(Drawn(withLines(1)), none);
  // The third line is ignored, so the frame equals that of two.
  EXPECT_EQ(Drawn(withLines(3)), two);
  EXPECT_EQ(Drawn(withLines(2), false), none);
}

TEST_F(SpeedAndCountDrawTest, AGraphWhoseTextureCannotBeMadeIsLeftOut) {
  TResultTree result("AlarmDetectorSpeedAndCount");
  AddGraph(result.Child("MonitorInfo"), std::vector<uint8_t>(200, 30), 0, 1000);
  const std::vector<uint32_t> drawn = Drawn(result.Item());
  // Makes sure that the graph normally paints this column; otherwise the black pixels below would
  // prove nothing.
  ASSERT_NE(At(drawn, 200, 160), kBlack);
  auto info = std::dynamic_pointer_cast<IZQSpeedAndCountInfo>(CreateMotionInfo(result.Item(), nullptr));
  ASSERT_TRUE(info);
  Device.Clear(kBlack);
  // The fault must be in place before Draw, as the new overlay creates its graph texture there.
  Device.DirectX().D3DDevice()->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  info->Draw(Device.DirectX(), Device.RenderData());
  for (int32_t y = 128; y < 192; ++y) EXPECT_EQ(Device.Pixel(200, y), kBlack) << y;
  // The failure costs only the graph: the text box at the top is drawn as before.
  EXPECT_EQ(Device.Pixel(128, 3), At(drawn, 128, 3));
}

}  // namespace
}  // namespace duzudora::test
