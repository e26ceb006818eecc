// The traffic overlays that reuse a second-generation overlay, and the
// stopped object among them.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/overlays/zq_meridax_congestion_motion_info.h"
#include "duzudora/overlays/zq_meridax_emergency_lane_motion_info.h"
#include "duzudora/overlays/zq_meridax_forbidden_zone_motion_info.h"
#include "duzudora/overlays/zq_meridax_lane_motion_info.h"
#include "duzudora/overlays/zq_meridax_stop_plate_motion_info.h"
#include "duzudora/overlays/zq_meridax_stopped_object_motion_info.h"
#include "duzudora/overlays/zq_meridax_traffic_flow_motion_info.h"
#include "duzudora/overlays/zq_meridax_traffic_line_motion_info.h"
#include "duzudora/overlays/zq_meridax_u_turn_motion_info.h"
#include "duzudora/overlays/zq_meridax_white_line_motion_info.h"
#include "duzudora/overlays/zq_meridax_wrong_turn_motion_info.h"
#include "duzudora/overlays/zq_meridax_wrong_way_motion_info.h"
#include "duzudora/overlays/zq_simple_motion_info.h"
#include "duzudora/overlays/zq_torvik_tracker_base_motion_info.h"
#include "tests/duzudora/overlays/overlay_colors.h"
#include "tests/duzudora/overlays/stripe_texture_fixture.h"
#include "tests/duzudora/overlays/torvik_tracker_results.h"
#include "tests/duzudora/overlays/zone_overlay_fixtures.h"

namespace duzudora::test {
namespace {

// The two overlay families hand out their data under different names. Overload resolution on the
// base class hides that, so Row can treat every class alike; a class from neither family would not
// compile there.
const TZQMotionInfoData* DataOf(TZQTorvikTrackerBaseMotionInfo& AInfo) { return AInfo.GetData(); }
const TZQMotionInfoData* DataOf(TZQStolenObjectInfo& AInfo) { return AInfo.Data(); }

// One expected overlay, with its types erased: Own carries the class-specific casts, so rows for
// unrelated classes fit in one vector and the tests can loop over them.
struct TRow {
  std::string Key;
  // The key that the data class answers with, which for a reused overlay is the base's. The
  // emergency lane, for example, has its own Key but the intelligent-motion DataKey.
  std::string DataKey;
  // Made as the own class, with data of the own class, answering for the
  // listed interfaces.
  std::function<bool(const IZQMotionInfoPtr&)> Own;
  // 1 expects the stripe texture and 0 a plain fill; a negative value makes both loops skip the
  // zone checks.
  int Stripes;  // -1: not a zone of the intelligent-motion family
};

// The types live on only inside the lambda, which captures nothing. The fold over TAlso is true
// for an empty list, so a row may name no further interface.
template <class TInfo, class TData, class... TAlso>
TRow Row(const std::string& AKey, int AStripes) {
  return {AKey, TData::GetMotionDetectorClassName(),
          [](const IZQMotionInfoPtr& AInfo) {
            // A failed cast gives null and ends the && chain, so DataOf never dereferences a null
            // pointer.
            const auto info = std::dynamic_pointer_cast<TInfo>(AInfo);
            return info && dynamic_cast<const TData*>(DataOf(*info)) &&
                   std::dynamic_pointer_cast<typename TInfo::TInterface>(AInfo) &&
                   (std::dynamic_pointer_cast<TAlso>(AInfo) && ...);
          },
          AStripes};
}

// Built on first use and then shared by the tests. The order matters: the key test pairs these
// rows by index with its own list.
const std::vector<TRow>& Rows() {
  static const std::vector<TRow> rows = {
      Row<TZQMeridaxEmergencyLaneInfo, TZQMeridaxEmergencyLaneInfoData, IZQTorvikIMInfo>(
          "AlarmDetectorEmergencyLanev20", 1),
      Row<TZQMeridaxForbiddenZoneInfo, TZQMeridaxForbiddenZoneInfoData, IZQTorvikIMInfo>(
          "AlarmDetectorForbiddenZonev20", 1),
      Row<TZQMeridaxStopPlateInfo, TZQMeridaxStopPlateInfoData, IZQTorvikTripwireInfo>(
          "AlarmDetectorStopViolationv20", -1),
      Row<TZQMeridaxUTurnInfo, TZQMeridaxUTurnInfoData, IZQTorvikTripwireInfo>("AlarmDetectorUTurnv20", -1),
      Row<TZQMeridaxWhiteLineInfo, TZQMeridaxWhiteLineInfoData, IZQTorvikTripwireInfo>(
          "AlarmDetectorWhiteLineViolationv20", -1),
      Row<TZQMeridaxWrongTurnInfo, TZQMeridaxWrongTurnInfoData, IZQMeridaxMultiTripwireInfo>(
          "AlarmDetectorWrongTurnv20", -1),
      Row<TZQMeridaxWrongWayInfo, TZQMeridaxWrongWayInfoData, IZQTorvikDirectionInfo>(
          "AlarmDetectorWrongWayv20", -1),
      Row<TZQMeridaxStoppedObjectInfo, TZQMeridaxStoppedObjectInfoData, IZQTorvikTrackerBaseMotionInfo>(
          "AlarmDetectorStoppedObjectv20", -1),
      Row<TZQMeridaxLaneInfo, TZQMeridaxLaneInfoData, IZQMeridaxEmergencyLaneInfo, IZQTorvikIMInfo>(
          "AlarmDetectorLanev20", 1),
      Row<TZQMeridaxTrafficLineInfo, TZQMeridaxTrafficLineInfoData, IZQTorvikTripwireInfo>(
          "AlarmDetectorTrafficLinev20", -1),
      Row<TZQMeridaxCongestionInfo, TZQMeridaxCongestionInfoData, IZQStolenObjectInfo>(
          "AlarmDetectorCongestionv20", -1),
      Row<TZQMeridaxTrafficFlowInfo, TZQMeridaxTrafficFlowInfoData, IZQMeridaxLaneInfo,
          IZQMeridaxEmergencyLaneInfo>("AlarmDetectorTrafficFlowv20", 0),
  };
  return rows;
}

TEST(TrafficViolationTest, EachKeyMakesItsClassWithItsDataAndTheBasesKey) {
  // Same order as Rows(), so a new row needs its entry at the same position. Only the stopped
  // object, eighth in both lists, has a data key equal to its own key.
  const std::vector<std::string> dataKeys = {
      "AlarmDetectorIntelligentMotionv20", "AlarmDetectorIntelligentMotionv20",
      "AlarmDetectorTripwirev20",          "AlarmDetectorTripwirev20",
      "AlarmDetectorTripwirev20",          "AlarmDetectorMultiTripwirev20",
      "AlarmDetectorDirectionv20",         "AlarmDetectorStoppedObjectv20",
      "AlarmDetectorIntelligentMotionv20", "AlarmDetectorTripwirev20",
      "AlarmDetectorStolenObjectv20",      "AlarmDetectorIntelligentMotionv20"};
  // Has to be an ASSERT: with lists of unequal length the loop could index past the end of
  // dataKeys.
  ASSERT_EQ(Rows().size(), dataKeys.size());
  for (size_t i = 0; i < Rows().size(); ++i) {
    const TRow& row = Rows()[i];
    TResultTree result = TResultTree::ForKey(row.Key);
    // Each row gets OSD data, so a null GetTorvikOSDInfo below cannot be put down to a result
    // without any.
    result.Child("OSD")->WriteZQData("FrameInfo")->WriteZQData("Osd")->WriteString("Name", "Root");
    // Has to run before CreateMotionInfo, which finds only registered classes. It is called again
    // for each row, so it must bear repetition.
    InitializeOverlayUnits();
    const IZQMotionInfoPtr info = CreateMotionInfo(result.Item(), TFakeVideoFrame::Create(64, 48));
    ASSERT_TRUE(info) << row.Key;
    EXPECT_EQ(info->GetClassName(), row.Key);
    EXPECT_TRUE(row.Own(info)) << row.Key;
    EXPECT_EQ(row.DataKey, dataKeys[i]) << row.Key;
    // Only the stopped object builds its base with the result.
    const auto torvik = std::dynamic_pointer_cast<IZQTorvikMotionInfo>(info);
    ASSERT_TRUE(torvik);
    EXPECT_EQ(torvik->GetTorvikOSDInfo() != nullptr, row.Key == "AlarmDetectorStoppedObjectv20") << row.Key;
    if (row.Stripes >= 0) {
      const auto zone = std::dynamic_pointer_cast<TZQTorvikIMInfo>(info);
      ASSERT_TRUE(zone);
      EXPECT_EQ(zone->UseStripTexture(), row.Stripes == 1) << row.Key;
    }
  }
}

TEST(TrafficViolationTest, StripedLanesAndAPlainTrafficFlow) {
  TOverlayTestDevice device(160, 120);
  ASSERT_TRUE(device.Valid());
  // The stripes must be loaded before any Draw. Without the texture the striped rows could not
  // show the gap that is checked at x = 30.
  LoadTrafficStripes(device);
  ASSERT_GE(device.DirectX().TrafficStripeTextureID(), 0);

  for (const TRow& row : Rows()) {
    if (row.Stripes < 0) continue;
    TResultTree result = TResultTree::ForKey(row.Key);
    result.Double("AlarmPercent", 100);
    // The zone covers x 0 to 120 and y 20 to 60 of the 160-pixel picture, so both probes, (10, 40)
    // and (30, 40), lie well inside it. A dark pixel there is a gap in the stripes and not the
    // outside of the zone.
    AddPixelPolygon(result.Child("Masks"), {{0, 20}, {120, 20}, {120, 60}, {0, 60}}, 160);
    const auto info = MakeOverlay<TZQTorvikIMInfo>(result.Item());
    ASSERT_TRUE(info);
    device.Clear(kBlack);
    info->Draw(device.DirectX(), device.RenderData());
    // Takes the red byte out of a 32-bit pixel: 0xFF800000 shifted right by 16 and masked gives
    // 0x80, or 128.
    const auto red = [&](int32_t X) { return (device.Pixel(X, 40) >> 16) & 0xFFu; };
    if (row.Stripes == 1) {
      EXPECT_GT(red(10), 100u) << row.Key;
      EXPECT_LT(red(30), 20u) << row.Key;
    } else {
      // Equality alone would also hold for an undrawn zone, black at both probes; the next check
      // rules that out.
      EXPECT_EQ(red(10), red(30)) << row.Key;
      EXPECT_GT(red(30), 100u) << row.Key;
    }
  }
}

// The result is in full alarm and has a mask, so only the overlay's initial settings can keep the
// picture black. Turning ShowMask on then makes the same object draw, without being made anew.
TEST(TrafficViolationTest, AFreshCongestionDrawsNothingUntilItsMaskIsShown) {
  TResultTree result = TResultTree::ForKey("AlarmDetectorCongestionv20");
  result.Double("AlarmPercent", 100);
  AddPixelPolygon(result.Child("Masks"), {{4, 4}, {40, 4}, {40, 40}, {4, 40}}, 64);
  const auto info = MakeOverlay<TZQMeridaxCongestionInfo>(result.Item());
  ASSERT_TRUE(info);
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  device.Clear(kBlack);
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(kBlack), 64 * 48);
  TZQMaskDisplayDetectorSettings settings;
  settings.ShowMask = true;
  info->UpdateSettings(&settings);
  // No clearing is needed before this second Draw, as the count above has just shown all 64 x 48
  // pixels to be black.
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_GT((device.Pixel(20, 20) >> 16) & 0xFFu, 100u);
}

}  // namespace
}  // namespace duzudora::test
