// Outside configuration nodes through a video alarm detector: byte 0 holds
// the number of frames (low three bits) and whether the detector's own check
// rejects every configuration (bit 3); then 16 bytes per frame (reference
// and third time, any int64); the rest is a tagged CData list handed to
// Configure. Each frame signals or restores by the algorithm's alarm, so the
// pending list, its expiry and the gate all see outside times. Library
// exceptions are caught; the detector must stay usable whatever happened.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/settings/tinker.h"
#include "tests/support/alarm_detector_fakes.h"

namespace {

using namespace zqlib;
using namespace zqlib::testing_support;

class FuzzDetector : public AAlarmDetectorVideo {
 public:
  using AAlarmDetectorVideo::AAlarmDetectorVideo;
  CDetectorResult CheckConfiguration() override {
    return rejectAll ? CDetectorResult{6, "", "rejected"} : CDetectorResult{};
  }
  CDetectorResult Process(CData& data, bool& alarm) override {
    CDetectorResult result = AAlarmDetectorVideo::Process(data, alarm);
    const int code = 10 + static_cast<int>(data.GetInt(kTokenLevel, 0) & 3);
    if (alarm) {
      Signal(code, CData());
    } else if (result.code == 0) {
      Restore(code, CData());
    }
    return result;
  }
  bool rejectAll = false;
};

int64_t ReadInt64(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = [] {
    // The store would otherwise read the device's own settings file.
    CTinker::SetDefaultPath("/nonexistent/zqlib-fuzz/tinker.cfg");
    RegisterLibraryComponents();  // the logger of the fallback warning
    return true;
  }();
  (void)registered;
  if (size < 1) return 0;
  const size_t frames = data[0] & 7;
  const bool rejectAll = (data[0] & 8) != 0;
  if (size < 1 + frames * 16) return 0;
  CData config;
  config.ReadTagged(data + 1 + frames * 16, size - 1 - frames * 16);

  RecordingReceiver receiver;
  TimedCache cache;
  AAlarmDetectorVideoConfiguration configuration{CGuid()};
  FakeAlgorithm algorithm{&cache};
  FuzzDetector detector{&receiver, &cache, &configuration, 1, &algorithm};
  detector.rejectAll = rejectAll;
  try {
    cache.SetTime(0);
    detector.Configure(config, false);
    for (size_t i = 0; i < frames; ++i) {
      const uint8_t* p = data + 1 + i * 16;
      cache.SetTimes(CFrameTimes{0, ReadInt64(p), ReadInt64(p + 8)});
      bool alarm = false;
      detector.ProcessFrame(alarm);
    }
  } catch (const CException&) {
  } catch (const std::exception&) {
  }
  // Whatever happened, the state is a real one and the published data writes.
  if (detector.GetState() > DetectorState::dsDisabled) std::abort();
  for (const CData& d : receiver.data_) {
    std::vector<uint8_t> bytes(d.GetTaggedSize());
    d.WriteTagged(bytes.data());
  }
  return 0;
}
