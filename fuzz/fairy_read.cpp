// Outside bytes through the fairy readers: the input is a 4-byte little-endian
// image size followed by a tagged CData list. The list is read into a node,
// the node into a fairy holding every item kind, and the node's elements
// through the four polygon readers at that size; the node's "ObjectColors"
// list through the object colour list; the node also goes into every alarm
// event, detector state, detector configuration and alarm-manager command
// record. What a fairy writes, read into a new fairy, writes the same CData
// bytes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <list>
#include <memory>
#include <vector>

#include "main/lib/alarm_mgr/detector_configuration.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/fairy/alarm_fairies.h"
#include "main/lib/base/fairy/fairy_array.h"
#include "main/lib/base/fairy/fairy_container.h"
#include "main/lib/base/fairy/fairy_convert.h"
#include "main/lib/base/fairy/fairy_enum.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/base/fairy/fairy_numeric.h"
#include "main/lib/base/fairy/fairy_simple.h"
#include "main/lib/base/fairy/object_color_list.h"
#include "main/lib/calib/calibrator_config.h"
#include "main/lib/subdev/alarm_records.h"
#include "main/lib/vca/alarm_event.h"

namespace {

using namespace zqlib;

class Everything : public CDataFairy<Everything> {
 public:
  CFairySimpleItem<bool> b{this, TokenId("State"), false};
  CFairySimpleItem<int32_t> i{this, TokenId("Visibility"), 0};
  CFairySimpleItem<long long> q{this, TokenId("Timeout"), 0};
  CFairySimpleItem<double> f{this, TokenId("DirectionXVirtual"), 0.0};
  CFairySimpleItem<CGuid> g{this, TokenId("DetectorID"), CGuid()};
  CFairySimpleItem<std::shared_ptr<CBinData>> x{this, TokenId("ValidAreas"), nullptr};
  CStringItem s{this, TokenId("Id"), ""};
  CFairyLimitedNumericItem<long long> limited{this, TokenId("RestoreDelayMs"), 3000, 0, 100000};
  CEnumeration<CameraEnvironment::Enum> env{this, TokenId("Environment"), CameraEnvironment::ceOutdoor,
                                            CameraEnvironmentEntries()};  // "Environment"
  CEnumeration<DetectorState::Enum> dstate{this, TokenId("DetectorEventType"), DetectorState::dsInit,
                                           DetectorStateEntries()};
  CFairyCData config{this, TokenId("Config"), CData()};
  CTUTCTime time{this, TokenId("EventTime"), 0};
  CFairyArrayItem<std::shared_ptr<CData>> events{this, TokenId("EventList")};
  CFairyArrayItem<CData> nodes{this, TokenId("Detectors")};
  CFairyArrayItem<std::vector<short>> shorts{this, TokenId("Points")};
  CMaskArray masks{this, TokenId("Masks")};
  CFairyNestedArray<ExternalAlarmInfo> alarms{this, TokenId("Horizon")};
  ExternalAlarmState nested{this, TokenId("Grid")};
};

std::vector<uint8_t> Bytes(const CData& node) {
  std::vector<uint8_t> out(node.GetTaggedSize());
  if (node.WriteTagged(out.data()) != out.data() + out.size()) std::abort();
  return out;
}

// What a fairy wrote, read into another fairy, writes the same bytes again.
template <typename T>
void CheckWritesBack(const CData& written, T& again) {
  again.FromCData(written);
  if (Bytes(again.ToCDataWithOptions(AFairyAccessFilter{1, 0})) != Bytes(written)) std::abort();
}

// Every data class reads the node as a whole, and writes itself back.
template <typename T, typename Make>
void ReadAs(const CData& node, Make make) {
  try {
    auto fairy = make();
    fairy->FromCData(node);
    const CData written = fairy->ToCDataWithOptions(AFairyAccessFilter{1, 0});
    // A copy, so that defaults drawn per instance (new GUIDs) are the same.
    auto again = make();
    again->CopyFrom(*fairy);
    CheckWritesBack(written, *again);
  } catch (const CException&) {
  }
}

template <typename T>
void ReadAs(const CData& node) {
  ReadAs<T>(node, [] { return std::make_unique<T>(); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  int32_t imageSize;
  std::memcpy(&imageSize, data, 4);
  CData node;
  node.ReadTagged(data + 4, size - 4);

  Everything fairy;
  try {
    fairy.FromCData(node);
    const CData written = fairy.ToCDataWithOptions(AFairyAccessFilter{1, 0});
    fairy.ResetToDefaults();
    fairy.FromCData(written);
    Everything again;
    CheckWritesBack(written, again);
  } catch (const CException&) {
  }

  ReadAs<DetectorIdFairy>(node);
  ReadAs<VisibilityFairy>(node);
  ReadAs<EnvironmentFairy>(node);
  ReadAs<DetectorStateFairy>(node);
  ReadAs<ExternalAlarmInfo>(node);
  ReadAs<ExternalAlarmState>(node);
  ReadAs<CAlarmEvent>(node);
  ReadAs<CTrackerAlarmEvent>(node, [] {
    return std::make_unique<CTrackerAlarmEvent>(CGuid(), 0, 0, CFrameTimes{}, DetectorState::dsSignal, 0,
                                                std::make_shared<CTrackerConfiguration>(), CGuid(),
                                                DetectorEventType::detSignal);
  });
  ReadAs<BufferedAlarmEvents>(node);
  ReadAs<DetectorStateExtendedFairy>(node);
  ReadAs<DetectorStatesFairy>(node);
  ReadAs<AAlarmDetectorBaseConfiguration>(
      node, [] { return std::make_unique<AAlarmDetectorBaseConfiguration>(CGuid::NewGuid()); });
  ReadAs<AAlarmDetectorVideoConfiguration>(
      node, [] { return std::make_unique<AAlarmDetectorVideoConfiguration>(CGuid::NewGuid()); });
  ReadAs<CTrackerConfiguration>(node);
  ReadAs<AlarmConfig<CFairyCData>>(node);
  ReadAs<AlarmConfig<CTrackerConfiguration>>(node);
  ReadAs<AlarmResponse<CFairyCData>>(node);
  ReadAs<AlarmResponse<OsdLevelFairy>>(node);
  ReadAs<AlarmResponse<VisibilityFairy>>(node);
  ReadAs<AlarmResponse<EnvironmentFairy>>(node);
  ReadAs<AlarmResponse<DetectorStateFairy>>(node);
  ReadAs<AlarmResponse<DetectorStatesFairy>>(node);
  ReadAs<DetectorFairy>(node);
  ReadAs<OsdLevelFairy>(node);

  std::list<CPolygon> polygons;
  auto attempt = [&](auto read) {
    try {
      read();
    } catch (const CException&) {
    }
  };
  attempt([&] { ReadPolygonNodes(polygons, node); });
  attempt([&] { ReadPolygonNodesVirtual(polygons, node, imageSize); });
  attempt([&] { ReadPolygonArrays(polygons, node); });
  attempt([&] { ReadPolygonArraysVirtual(polygons, node, imageSize); });
  for (CPolygon& p : polygons) p.UpdateCache();

  // The calibrators' configuration and result records.
  ReadAs<CCalibrator2DConfig>(node);
  ReadAs<CCalibrator3DConfig>(node);
  ReadAs<CCalibrator3DLineConfig>(node);
  ReadAs<CCalibrator3DLinePoint>(node);
  ReadAs<CCalibrator3DInfo>(node);

  CObjectColorList colors;
  attempt([&] {
    colors.FromCData(node);
    // Read codes always map to known codes, so they travel back unchanged.
    CData out;
    colors.ToCData(out, kTokenObjectColors);
    CObjectColorList back;
    back.FromCData(out);
    if (back.Codes() != colors.Codes()) std::abort();
  });
  return 0;
}
