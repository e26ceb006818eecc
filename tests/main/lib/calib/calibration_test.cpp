/*
 * Drives whole calibrations from synthetic camera views and checks what callers see before, during
 * and after one result replaces another. A configuration tree goes into Calibrate, and one fixed
 * pixel is then asked for its ground point, so a changed answer shows that a new calibration took
 * over. Log lines serve as synchronisation points: a stream added to the logger can run code, or
 * block, at a chosen step of the calibrating thread.
 */
#include "main/lib/calib/calibration.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/platform/tick.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/main/lib/calib/calib_test_values.h"
#include "tests/support/calib_configs.h"
#include "tests/support/calib_fixtures.h"

namespace zqlib {
namespace {

using calib_test::kHighs;
using testing_support::LogCapture;
using zqtest::SyntheticCamera;

// Calls the hook from inside Write, so the code that logs a line does not go on until the hook
// returns. That lets a test stop a calibration halfway.
class HookStream : public ILogStream {
 public:
  explicit HookStream(std::function<void(const std::string&)> hook) : hook_(std::move(hook)) {}
  void Write(int, const char* text) override { hook_(text); }

 private:
  std::function<void(const std::string&)> hook_;
};

// Rounds to whole image units, as the configuration takes integer points.
CPoint Project(const SyntheticCamera& cam, double x, double y, double z = 0) {
  const auto p = cam.Project(x, y, z);
  return CPoint{std::lround(p.x), std::lround(p.y)};
}

// A 6 m x 10 m ground rectangle 12 m ahead with 2 m bars on P0 and P2,
// seen by a camera `tilt` degrees down.
CData CameraConfig(double tilt) {
  // Only the tilt varies: two configurations describe the same ground rectangle but place its
  // corners differently in the image, so one pixel gets different ground points.
  const SyntheticCamera cam(5.0, tilt, 9000.0);
  const std::array<CPoint, 4> p = {Project(cam, -3, 12), Project(cam, 3, 12), Project(cam, 3, 22),
                                   Project(cam, -3, 22)};
  const std::array<CPoint, 2> heads = {Project(cam, -3, 12, 2), Project(cam, 3, 22, 2)};
  return zqtest::Calibrator3DConfigData(p, 6.0, 10.0, {{CPoint{}, heads[0]}, {CPoint{}, heads[1]}});
}

// Rejected by the 2-D step: P0 and P3 at the origin.
CData RejectedConfig() { return CData(); }

// Searches for a part of the line and ignores the level.
bool Logged(const LogCapture& log, const std::string& text) {
  for (const auto& [level, line] : log.Lines())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

TEST(Calibration, ComponentCalibratesAndSwaps) {
  LogCapture log;
  CCalibration* c = CComponentRepository::Instance().Get<CCalibration>();
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(CComponentRepository::Instance().Get<CCalibration>(), c);
  // The repository hands out one shared instance, so this holds only while nothing has calibrated
  // it earlier in the process. The rejected configuration at the end of the test leaves it
  // unconfigured again.
  EXPECT_FALSE(c->IsConfigured());
  CPointF w;
  EXPECT_FALSE(c->GetWorldPoint(w, CPoint{512, 700}, 1024));

  c->Calibrate(CameraConfig(30));
  EXPECT_TRUE(c->IsConfigured());
  EXPECT_TRUE(Logged(log, "[CALIB] Calibrating camera..."));
  ASSERT_TRUE(c->GetWorldPoint(w, CPoint{512, 700}, 1024));
  const CPointF before = w;
  CData info;
  c->GetCalibrationInfo(info);
  EXPECT_GE(info.FindNode(TokenId("Grid")), 0);
  EXPECT_EQ(c->GetConfig().GetNode(kHighs).GetCount(), 2u);

  // "Highs" element 1 is no node: configuring throws and the old calibration stays.
  CData bad = CameraConfig(40);
  CData& highs = bad.GetNode(kHighs);
  highs.RemoveAt(1);
  highs.AddInt(0, 7);
  EXPECT_THROW(c->Calibrate(bad), CDataException);
  EXPECT_TRUE(c->IsConfigured());
  ASSERT_TRUE(c->GetWorldPoint(w, CPoint{512, 700}, 1024));
  // The bad tree was made for a tilt of 40 degrees, so taking over any of it could show up as a
  // different point.
  EXPECT_EQ(w, before);

  // Unlike the exception above, a geometry the 2-D step rejects does not throw but drops the old
  // calibration, and the height falls back to 0.
  c->Calibrate(RejectedConfig());
  EXPECT_FALSE(c->IsConfigured());
  EXPECT_EQ(c->GetObjectHeight(CIntRect{500, 500, 520, 600}, 1024), 0.0f);
}

TEST(Calibration, FinishedLineIsWrittenUnderTheLockWithElapsedSeconds) {
  LogCapture log;
  CCalibration c;
  ManualTickSource tick(1000);
  ScopedTickSource scoped(&tick);
  // -1 means the hook never saw the final line, 0 that the reader got through, 1 that it was still
  // waiting.
  std::atomic<int> heldOnFinish{-1};
  std::atomic<bool> readerDone{false};
  std::thread reader;
  GetLogger()->AddLogStream(new HookStream([&](const std::string& line) {
    // Moves the manual clock by 5000 ms in the middle of the calibration, which is where the
    // "(5s)" in the final line comes from.
    if (line.find("CCalibrator2D ") != std::string::npos) tick.AdvanceMs(5000);
    if (line.find("[CALIB] Calibration finished!") != std::string::npos) {
      // IsConfigured needs the lock that the calibrating thread should hold while writing this
      // line. The reader must not be joined here: it could not finish before the hook returns, and
      // both threads would wait forever.
      reader = std::thread([&] {
        c.IsConfigured();
        readerDone = true;
      });
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      heldOnFinish = readerDone ? 0 : 1;
    }
  }));
  c.Calibrate(CameraConfig(30));
  ASSERT_TRUE(reader.joinable());
  reader.join();
  EXPECT_EQ(heldOnFinish.load(), 1);
  EXPECT_TRUE(Logged(log, "[CALIB] Calibration finished! (5s)"));
}

// The host's configuration component, as a test registers it.
class FakeDeviceConfiguration : public CDeviceConfiguration {
 public:
  // The tree is static so that the test can exchange it without reaching the instance made by the
  // factory.
  static CData& Tree() {
    static CData tree;
    return tree;
  }
  CData Configuration() const override { return Tree(); }
};

TEST(Calibration, CalibratesFromTheHostConfiguration) {
  LogCapture log;
  // A registration lasts for the process: the refusal shows on the first run.
  static bool registered = false;
  if (!registered) {
    CCalibration c;
    try {
      c.CalibrateFromConfiguration();
      ADD_FAILURE() << "no exception";
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find("Not registered component!"), std::string::npos) << e.what();
    }
    RegisterComponent<CDeviceConfiguration>("FakeDeviceConfiguration",
                                            [] { return new FakeDeviceConfiguration; });
    registered = true;
  }

  // Walks down the path, adding one node per token, and puts the camera configuration into the
  // innermost one.
  const auto nest = [](std::initializer_list<Token> path) {
    CData root;
    CData* at = &root;
    for (Token t : path) at = &at->AddNode(t);
    *at = CameraConfig(30);
    return root;
  };
  struct Case {
    const char* name;
    CData tree;
    bool calibrates;
  };
  const std::vector<Case> cases = {
      {"full path", nest({TokenId("Config"), TokenId("Calibration"), TokenId("Config")}), true},
      {"no inner Config", nest({TokenId("Config"), TokenId("Calibration")}), false},
      {"no Calibration", nest({TokenId("Config"), TokenId("Capacity"), TokenId("Config")}), false},
      {"empty", CData(), false},
  };
  for (const Case& k : cases) {
    // A capture of its own for each case keeps the line logged by the first one from counting for
    // the others.
    LogCapture scoped;
    FakeDeviceConfiguration::Tree() = k.tree;
    CCalibration fresh;
    fresh.CalibrateFromConfiguration();
    auto* device = CComponentRepository::Instance().Get<CDeviceConfiguration>();
    EXPECT_TRUE(device->inUse.load()) << k.name;
    EXPECT_EQ(fresh.IsConfigured(), k.calibrates) << k.name;
    EXPECT_EQ(Logged(scoped, "[CALIB] Calibrating camera..."), k.calibrates) << k.name;
  }
}

TEST(Calibration, RecalibrationBlocksNoReader) {
  LogCapture log;
  CCalibration c;
  c.Calibrate(CameraConfig(30));
  const CPoint pixel{512, 700};
  CPointF a, b;
  ASSERT_TRUE(c.GetWorldPoint(a, pixel, 1024));

  // Hold the configuring thread inside the 2-D step while readers run.
  std::promise<void> inside, release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> hold{true};
  GetLogger()->AddLogStream(new HookStream([&](const std::string& line) {
    // The flag is cleared first because later calibrations log this line again, and setting the
    // promise a second time would throw.
    if (hold && line.find("CCalibrator2D ") != std::string::npos) {
      hold = false;
      inside.set_value();
      released.wait();
    }
  }));
  std::thread writer([&] { c.Calibrate(CameraConfig(40)); });
  inside.get_future().wait();
  auto reader = std::async(std::launch::async, [&] {
    CPointF w;
    return c.IsConfigured() && c.GetWorldPoint(w, pixel, 1024) && w == a;
  });
  // The time limit turns a blocked reader into a failure instead of a hang. It is an EXPECT
  // because leaving the test here would strand the writer, which waits for the release below.
  EXPECT_EQ(reader.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  release.set_value();
  writer.join();
  EXPECT_TRUE(reader.get());
  ASSERT_TRUE(c.GetWorldPoint(b, pixel, 1024));
  // The check for torn answers needs two distinct points to compare with.
  ASSERT_NE(a, b);

  // Readers against a looping recalibration see whole old or new answers.
  std::atomic<bool> stop{false};
  std::atomic<int> torn{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!stop) {
        CPointF w;
        // A failed lookup counts as torn too: a reader must never meet a moment without a
        // calibration.
        if (!c.GetWorldPoint(w, pixel, 1024) || !(w == a || w == b)) ++torn;
      }
    });
  }
  // Starts from the 40 degree state and alternates 30 and 40, so each pass really changes the
  // answer.
  for (int i = 0; i < 6; ++i) c.Calibrate(CameraConfig(i % 2 == 0 ? 30 : 40));
  stop = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
}

}  // namespace
}  // namespace zqlib
