/*
 * Tests how a detector result becomes an overlay: class name and version form a key, the key picks
 * a registered class, and the object made is returned only if it has the interface its class
 * claims. Small overlay classes, most with one special trait, are registered next to the program's
 * own and made through CreateMotionInfo or a fake frame's record. Other tests cover the base
 * class's defaults and setters, and drawing gated by the global DisplayFeatures. Registration and
 * the counters outlive a single test, so the fixture registers once and resets the throw count
 * each time.
 */
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_overlay_registration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include "duzudora/platform/rtl/rtl_errors.h"
#include "duzudora/video/zq_video_features.h"
#include "tests/support/debug_output_capture.h"
#include "tests/support/fake_video_frame.h"
#include "tests/support/overlay_device.h"
#include "tests/support/result_tree.h"

namespace duzudora::test {
namespace {

// ---- test overlay classes ------------------------------------------------------

class IZQTestOverlay : public virtual IZQMotionInfo {};
// None of the classes below implements this; it is there for TStrangerOverlay to claim, so that
// the interface lookup has something to miss.
class IZQOtherOverlay : public virtual IZQMotionInfo {};

// Keeps what it was made from (the frame weakly: the frame's record holds
// the overlay); draws a filled rectangle over the panel's
// top-left quarter.
class TTestOverlay : public TZQMotionInfo, public IZQTestOverlay {
 public:
  using TInterface = IZQTestOverlay;
  TTestOverlay(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TZQMotionInfo(Data, ASourceVideoFrame), Item(Data), Frame(ASourceVideoFrame) {}
  // The static name is the key the class is registered under and needs no object; the virtual one
  // is what a made overlay answers. The twins below let the two differ, to show which class was
  // made.
  static std::string GetMotionInfoClassName() { return "TestOverlay"; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override {
    if (!CanShow()) return;
    // On the 64 x 48 panel the corners come to (0, 0), (32, 0), (32, 24) and (0, 24).
    const TZQDXRect& p = ARenderData.FPanel;
    const TPoint quad[] = {{int32_t(p.FLeft), int32_t(p.FTop)},
                           {int32_t(p.FCenter.x), int32_t(p.FTop)},
                           {int32_t(p.FCenter.x), int32_t(p.FCenter.y)},
                           {int32_t(p.FLeft), int32_t(p.FCenter.y)}};
    DirectX.RenderFilledPolygon(quad, 0xFF00FF00u);
  }

  double Alpha() const { return FAlpha; }
  TZQRenderFigureOptions Options() const { return FFigureRenderOptions; }
  IZQDataPtr Item;
  std::weak_ptr<IZQVideoFrame> Frame;
};

// Registered under the versioned key only.
class TTestOverlayV2 : public TTestOverlay {
 public:
  using TTestOverlay::TTestOverlay;
  // A result of class "TestOverlay" with version 0x00020000 leads to this key, and so does a
  // result that spells out "TestOverlayv20" at the base version.
  static std::string GetMotionInfoClassName() { return "TestOverlayv20"; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
};

// Leaves Draw and GetClassName abstract.
class TAbstractOverlay : public TZQMotionInfo, public IZQTestOverlay {
 public:
  using TInterface = IZQTestOverlay;
  using TZQMotionInfo::TZQMotionInfo;
  static std::string GetMotionInfoClassName() { return "TestAbstract"; }
};

DUZ_DECLARE_EXCEPTION(EOverlayTest, Exception);
// How many more constructions of TThrowingOverlay are to fail. Set to 1, it makes the first
// attempt throw and the next one succeed.
int gThrowsLeft = 0;
class TThrowingOverlay : public TTestOverlay {
 public:
  TThrowingOverlay(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TTestOverlay(Data, ASourceVideoFrame) {
    if (gThrowsLeft > 0) {
      // Counted down before the throw, as nothing after the throw runs; otherwise the second
      // attempt would fail too.
      --gThrowsLeft;
      throw EOverlayTest("bad result");
    }
  }
  static std::string GetMotionInfoClassName() { return "TestThrowing"; }
};

// Raised by the constructor and lowered by the destructor, so 0 after a refused creation means
// that the object was destroyed and not leaked.
int gStrangersAlive = 0;
class TStrangerOverlay : public TZQMotionInfo, public IZQTestOverlay {
 public:
  using TInterface = IZQOtherOverlay;  // claims an interface it lacks
  TStrangerOverlay(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
      : TZQMotionInfo(Data, ASourceVideoFrame) {
    ++gStrangersAlive;
  }
  ~TStrangerOverlay() override { --gStrangersAlive; }
  static std::string GetMotionInfoClassName() { return "TestStranger"; }
};

// Two classes under one key: the first registered wins.
class TFirstTwin : public TTestOverlay {
 public:
  using TTestOverlay::TTestOverlay;
  static std::string GetMotionInfoClassName() { return "TestTwin"; }
  std::string GetClassName() override { return "first"; }
};
// If a later registration replaced an earlier one, the "TestTwin" case would answer "second".
class TSecondTwin : public TTestOverlay {
 public:
  using TTestOverlay::TTestOverlay;
  static std::string GetMotionInfoClassName() { return "TestTwin"; }
  std::string GetClassName() override { return "second"; }
};

// The fixture calls this before each test, but the classes need registering only once per process.
// TFirstTwin has to stay ahead of TSecondTwin, because the twin case depends on that order.
void RegisterTestClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    InitializeOverlayUnits();  // as the program starts
    RegisterMotionInfoClass<TTestOverlay>();
    RegisterMotionInfoClass<TTestOverlayV2>();
    RegisterMotionInfoClass<TAbstractOverlay>();
    RegisterMotionInfoClass<TThrowingOverlay>();
    RegisterMotionInfoClass<TStrangerOverlay>();
    RegisterMotionInfoClass<TFirstTwin>();
    RegisterMotionInfoClass<TSecondTwin>();
  });
}

class MotionInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterTestClasses();
    // A test that stopped early could leave throws pending, which would then hit the next test.
    gThrowsLeft = 0;
  }
  // A result of AClass with one item in "Data", and the overlay made of it.
  static IZQMotionInfoPtr Make(const std::string& AClass) {
    TResultTree tree(AClass);
    // The value is never read; a result with empty data would make no overlay at all.
    tree.Integer("Count", 1);
    return CreateMotionInfo(tree.Item(), nullptr);
  }
};

// The upper 16 bits are the major number and the lower 16 the minor. Above 0x00010000 both are
// appended in decimal with no separator: 0x0001000A is 1 and 10, giving "v110", and 0xFFFFFFFF
// gives 65535 twice. Zero and 0x0000FFFF lie below the base version and add nothing.
TEST(VersionedClassNameTest, SuffixOnlyAboveTheBaseVersion) {
  const struct {
    uint32_t Version;
    const char* Expected;
  } cases[] = {
      {0x00010000u, "Tracker"},    {0u, "Tracker"},
      {0x0000FFFFu, "Tracker"},    {0x00020000u, "Trackerv20"},
      {0x00020001u, "Trackerv21"}, {0x0001000Au, "Trackerv110"},
      {0x00030000u, "Trackerv30"}, {0xFFFFFFFFu, "Trackerv6553565535"},
  };
  for (const auto& c : cases) EXPECT_EQ(GetVersionedClassName("Tracker", c.Version), c.Expected) << c.Version;
}

TEST_F(MotionInfoTest, CreateUsesTheVersionedKeyWithNoFallBack) {
  auto frame = TFakeVideoFrame::Create();
  // The whole item reaches the constructor, with the frame.
  TResultTree plain("TestOverlay");
  plain.Integer("Count", 1);
  auto made = std::dynamic_pointer_cast<TTestOverlay>(CreateMotionInfo(plain.Item(), frame));
  ASSERT_NE(made, nullptr);
  // Compares pointers: the overlay must get the very item passed in, not a copy or just its "Data"
  // part.
  EXPECT_EQ(made->Item, plain.Item());
  EXPECT_EQ(made->Frame.lock(), frame);
  EXPECT_EQ(made->GetClassName(), "TestOverlay");

  // Version 0x00030000 gives the key "TestOverlayv30", which no class has, so the result is null
  // and not the nearest lower version. The lower-case name shows that keys are case-sensitive.
  const struct {
    const char* Class;
    uint32_t Version;
    const char* Expected;  // class name of the overlay, or null for none
  } cases[] = {
      {"TestOverlay", 0x00010000u, "TestOverlay"},
      {"TestOverlay", 0u, "TestOverlay"},
      {"TestOverlay", 0x00020000u, "TestOverlayv20"},
      {"TestOverlay", 0x00030000u, nullptr},
      {"TestOverlay", 0xFFFFFFFFu, nullptr},
      {"testoverlay", 0x00010000u, nullptr},
      {"TestOverlayv20", 0x00010000u, "TestOverlayv20"},
      {"Unknown", 0x00010000u, nullptr},
      {"TestTwin", 0x00010000u, "first"},
  };
  for (const auto& c : cases) {
    TResultTree tree(c.Class);
    tree.Version(c.Version);
    IZQMotionInfoPtr info = CreateMotionInfo(tree.Item(), nullptr);
    if (!c.Expected) {
      EXPECT_EQ(info, nullptr) << c.Class << " " << c.Version;
      continue;
    }
    ASSERT_NE(info, nullptr) << c.Class << " " << c.Version;
    EXPECT_EQ(info->GetClassName(), c.Expected);
    EXPECT_NE(std::dynamic_pointer_cast<IZQTestOverlay>(info), nullptr);
  }
}

// A result without data, one with empty data, an unknown class and a null item are ordinary cases,
// not errors: each gives null, and the log must stay empty.
TEST_F(MotionInfoTest, NoDataMeansNoOverlayAndNoLogLine) {
  TDebugOutputCapture log;
  IZQDataPtr noData = CreateZQData();
  noData->WriteString("Class", "TestOverlay");
  EXPECT_EQ(CreateMotionInfo(noData, nullptr), nullptr);

  TResultTree emptyData("TestOverlay");
  emptyData.Data();
  EXPECT_EQ(CreateMotionInfo(emptyData.Item(), nullptr), nullptr);

  TResultTree unknown("NoSuchDetector");
  unknown.Integer("Count", 1);
  EXPECT_EQ(CreateMotionInfo(unknown.Item(), nullptr), nullptr);
  EXPECT_EQ(CreateMotionInfo(nullptr, nullptr), nullptr);
  EXPECT_EQ(log.Take(), "");
}

// Goes through the frame's record, as that is where a failed attempt could be remembered. The
// first lookup gives null and one log line; the second must run the constructor again and succeed.
TEST_F(MotionInfoTest, ThrowingConstructorIsLoggedOnceAndTriedAgain) {
  TDebugOutputCapture log;
  auto frame = TFakeVideoFrame::Create();
  TResultTree tree("TestThrowing");
  tree.Integer("Count", 1);
  frame->AddResult(TrackerDetectorID, "Thrower", tree.Item());

  gThrowsLeft = 1;
  EXPECT_EQ(frame->MotionInfos().GetMotionInfo(TrackerDetectorID), nullptr);
  const std::string lines = log.Take();
  // One line: "... Error in <caller>(ln=<line>): EOverlayTest: bad result".
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
  const size_t at = lines.find("Error in CreateMotionInfo(ln=");
  ASSERT_NE(at, std::string::npos) << lines;
  const size_t close = lines.find("): ", at);
  ASSERT_NE(close, std::string::npos) << lines;
  // 29 is the length of "Error in CreateMotionInfo(ln=", so this cuts out what stands between the
  // equals sign and the closing bracket.
  const std::string lineNumber = lines.substr(at + 29, close - at - 29);
  // Needed next to the digit check, since find_first_not_of also returns npos for an empty string.
  EXPECT_FALSE(lineNumber.empty());
  EXPECT_EQ(lineNumber.find_first_not_of("0123456789"), std::string::npos) << lines;
  // Compares through to the end of the text, so anything logged after the message would fail here.
  EXPECT_EQ(lines.substr(close), "): EOverlayTest: bad result\n");

  auto second =
      std::dynamic_pointer_cast<TTestOverlay>(frame->MotionInfos().GetMotionInfo(TrackerDetectorID));
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->Frame.lock(), frame);
  // Take has already emptied the log, so this sees only what the successful attempt wrote.
  EXPECT_EQ(log.Take(), "");
}

// TStrangerOverlay can be constructed, but the interface it claims is not among its bases. The
// creation must give null and also free the object.
TEST_F(MotionInfoTest, ObjectWithoutItsOwnInterfaceIsDropped) {
  EXPECT_EQ(Make("TestStranger"), nullptr);
  EXPECT_EQ(gStrangersAlive, 0);
}

TEST_F(MotionInfoTest, NewOverlayDefaultsAndFigureOptions) {
  // Made directly and without item or frame, so the values below come from the constructors alone.
  TTestOverlay overlay(nullptr, nullptr);
  EXPECT_EQ(overlay.Alpha(), 1.0);
  EXPECT_EQ(overlay.GetSourceSurface(), -1);
  EXPECT_TRUE(overlay.Options().Empty());
  EXPECT_EQ(overlay.GetSelf(), &overlay);
  EXPECT_TRUE(overlay.Checkable());
  EXPECT_TRUE(overlay.ContainDataToDraw());
  EXPECT_EQ(overlay.GetIntelliFigureCount(), 0u);
  EXPECT_EQ(overlay.GetIntelliFigureByIndex(0), nullptr);
  EXPECT_TRUE(overlay.GetMaskBound().CompareRect(TZQDXRect(0, 0, 0, 0)));
  EXPECT_FALSE(TTestOverlay::SupportRotation());
  EXPECT_FALSE(TTestOverlay::SupportIntelliZoom());

  overlay.SetAlpha(0.25);
  overlay.SetSourceSourface(7);
  EXPECT_EQ(overlay.Alpha(), 0.25);
  EXPECT_EQ(overlay.GetSourceSurface(), 7);

  using O = TZQRenderFigureOption;
  overlay.SetRenderFigureOption(O::rfoColors, true);
  overlay.SetRenderFigureOption(O::rfoColors, false);
  EXPECT_TRUE(overlay.Options().Empty());
  overlay.SetRenderFigureOption(O::rfoDirection, true);
  // Setting an option twice equals setting it once: the single removal below must take it out
  // again.
  overlay.SetRenderFigureOption(O::rfoDirection, true);
  overlay.SetRenderFigureOption(O::rfoObjectType, true);
  EXPECT_EQ(overlay.Options(), (TZQRenderFigureOptions{O::rfoDirection, O::rfoObjectType}));
  overlay.SetRenderFigureOption(O::rfoDirection, false);
  EXPECT_EQ(overlay.Options(), TZQRenderFigureOptions{O::rfoObjectType});
  // The values 8 and 200 must be ignored, leaving the set as it was.
  overlay.SetRenderFigureOption(static_cast<O>(8), true);
  overlay.SetRenderFigureOption(static_cast<O>(200), true);
  EXPECT_EQ(overlay.Options(), TZQRenderFigureOptions{O::rfoObjectType});
}

// Abstract is a matter of run time here: TAbstractOverlay compiles and can be made, and the
// inherited operations raise EAbstractError once they are called. For the data class, constructing
// the base is already enough.
TEST_F(MotionInfoTest, AbstractOperationsRaise) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  IZQMotionInfoPtr info = Make("TestAbstract");
  ASSERT_NE(info, nullptr);
  EXPECT_THROW(info->Draw(device.DirectX(), device.RenderData()), EAbstractError);
  EXPECT_THROW(info->GetClassName(), EAbstractError);
  EXPECT_THROW(TZQMotionInfo::GetMotionInfoClassName(), EAbstractError);
  EXPECT_THROW(TZQMotionInfoData data(CreateZQData()), EAbstractError);
  EXPECT_THROW(TZQMotionInfoData::GetMotionDetectorClassName(), EAbstractError);
}

TEST_F(MotionInfoTest, CanShowFollowsBitFourAndGatesDrawing) {
  TOverlayTestDevice device;
  ASSERT_TRUE(device.Valid());
  IZQMotionInfoPtr info = Make("TestOverlay");
  ASSERT_NE(info, nullptr);
  // DisplayFeatures is global, so the old value has to be put back for the tests that follow.
  const uint16_t saved = DisplayFeatures;
  EXPECT_EQ(saved, 0x01FF);
  EXPECT_TRUE(TZQMotionInfo::CanShow());
  EXPECT_TRUE(MotionInfoClassOf<TTestOverlay>()->CanShow());

  // Clears only bit four: 0x01FF becomes 0x01EF. Every other feature stays on, yet nothing may be
  // drawn.
  DisplayFeatures = uint16_t(saved & ~(1u << 4));
  EXPECT_FALSE(TZQMotionInfo::CanShow());
  info->Draw(device.DirectX(), device.RenderData());
  EXPECT_EQ(device.CountPixels(0xFF00FF00u), 0);

  // The reverse case, 0x0010: bit four alone is enough, whatever the other bits say.
  DisplayFeatures = 1u << 4;
  EXPECT_TRUE(TZQMotionInfo::CanShow());
  info->Draw(device.DirectX(), device.RenderData());
  DisplayFeatures = saved;
  // The top-left quarter of the 64 x 48 panel, and nothing else.
  EXPECT_EQ(device.Pixel(5, 5), 0xFF00FF00u);
  EXPECT_EQ(device.Pixel(40, 30), 0xFF000000u);
  // The quarter is 32 * 24 = 768 pixels. The limits, 560 and 884, allow a few rows and columns of
  // difference at the edges.
  EXPECT_GT(device.CountPixels(0xFF00FF00u), 28 * 20);
  EXPECT_LT(device.CountPixels(0xFF00FF00u), 34 * 26);
}

TEST_F(MotionInfoTest, FrameCopyFindsTheTrackerResult) {
  // Cameras send this identifier: it has to match to the byte.
  EXPECT_EQ(ZQDataGUIDName(TrackerDetectorID), "{9382B5E9-7672-4720-A4C9-27ECE8992E27}");
  // The sizes given here are the rotated ones: rt90 does not swap them, and 480 and 640 come back
  // below as they went in.
  auto frame = TFakeVideoFrame::Create(480, 640, TZQRotationType::rt90);
  TResultTree tracker("TestOverlay");
  tracker.Integer("Count", 1);
  frame->AddResult(TrackerDetectorID, "Tracker", tracker.Item());
  IZQVideoFramePtr asFrame = frame;
  EXPECT_EQ(asFrame->GetRotateType(), TZQRotationType::rt90);
  EXPECT_EQ(asFrame->GetRotatedWidth(), 480);
  EXPECT_EQ(asFrame->GetRotatedHeight(), 640);
  // Taken by value, so the lookup runs on a copy of the record. The overlay it returns must still
  // refer to the original frame and to the item added above.
  TZQVideoFrameMotionInfos copy = asFrame->GetMotionInfos();
  auto found = std::dynamic_pointer_cast<TTestOverlay>(copy.GetMotionInfo(TrackerDetectorID));
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Item, tracker.Item());
  EXPECT_EQ(found->Frame.lock(), frame);
}

}  // namespace
}  // namespace duzudora::test
