/*
 * Tests the driver-age check, the policy switches, the shared log and the set-up of hardware
 * decoder devices, with fakes standing in for WMI, Direct3D 9 and DXVA2. TZQGPUSupport keeps its
 * state static, so the fixture calls Init around each test, and loops that need a clean log or
 * date call it again per case. The driver tests pair an adapter version with WMI rows and a manual
 * clock, then check the verdict, the stored date and the debug output. The device tests put a seam
 * in place of FFmpeg's context creation and compare reference counts before and after.
 */
#include "duzudora/video/zq_gpu_support.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <thread>

#include "duzudora/platform/dxva2/dxva2_fake.h"
#include "duzudora/platform/wmi/wmi_fake.h"
#include "duzudora/video/zq_wmi_access.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora::test {
namespace {

using Log = std::vector<std::string>;

// FILETIME counts units of 100 ns, so a day is 86,400 s * 10,000,000 = 864,000,000,000.
constexpr int64_t kFileTimePerDay = 864000000000;
// FILETIME starts at 1601-01-01: 369 years * 365 + 89 leap days = 134774 days up to the Unix
// epoch.
constexpr int64_t kDaysFrom1601To1970 = 134774;
// 50 years * 365 + 12 leap days = 18262.
constexpr int64_t kDriverDay = 18262;  // 2020-01-01, days after 1970-01-01
// The CIM datetime form of kDriverDay at midnight; the trailing +000 is the offset from UTC in
// minutes. It must name the same day as kDriverDay, as the tests compare results of one with the
// other.
constexpr const char* kDriverStamp = "20200101000000.000000+000";
// 1.2.3.4 as the adapter's 64-bit version.
constexpr int64_t kDriverVersion = (int64_t(1) << 48) | (int64_t(2) << 32) | (3 << 16) | 4;

// Devices on the software layer, a fresh GPU support state, and no seam,
// WMI or DXVA2 of an earlier test.
class GPUSupportTest : public DirectXTest {
 protected:
  void SetUp() override {
    DirectXTest::SetUp();
    // Init(false) leaves Enabled off; a test that needs it on sets it itself.
    TZQGPUSupport::Init(false);
    // Dates in the log are local: the zone is UTC here.
    FPreviousZone = SetTimeZoneUTCBias(std::make_shared<TTimeZoneUTCBias>(TIME_ZONE_INFORMATION{}, 2020));
  }
  // The fakes and the registry are global and would outlive the test. The registry was given the
  // address of a device from Make(), so it is emptied before the base class tears down.
  void TearDown() override {
    SetDXVADeviceContextSeam(nullptr);
    SetDXVA2Runtime(nullptr);
    SetWmiRuntime(nullptr);
    SetWMIAccess(nullptr);
    DirectXRegistry().Clear();
    TZQGPUSupport::Init(false);
    // FPreviousZone is what SetTimeZoneUTCBias returned in SetUp; putting it back keeps the UTC
    // zone out of later tests.
    SetTimeZoneUTCBias(FPreviousZone);
    DirectXTest::TearDown();
  }
  // Puts a fresh fake runtime and a fresh access object in place, so a loop can switch scripts
  // between cases. AFake, when given, receives the runtime for tests that count its calls.
  static void InstallWmi(FakeWmiRuntime::Script AScript, std::shared_ptr<FakeWmiRuntime>* AFake = nullptr) {
    auto fake = std::make_shared<FakeWmiRuntime>(std::move(AScript));
    SetWmiRuntime(fake);
    SetWMIAccess(std::make_shared<TZQWMIAccess>());
    if (AFake) *AFake = fake;
  }
  // The rows are filed under the WMI namespace, the same key that FailingQueries uses to make that
  // query fail.
  static FakeWmiRuntime::Script Controllers(std::vector<TWmiObject> AItems) {
    return FakeWmiRuntime::Script{.Results = {{"ROOT\\CIMV2", std::move(AItems)}}};
  }
  std::shared_ptr<TTimeZoneUTCBias> FPreviousZone;
};

bool Contains(const std::string& AText, const std::string& APart) {
  return AText.find(APart) != std::string::npos;
}

// ---------------------------------------------------------------- driver check

TEST_F(GPUSupportTest, DriverDateRuleCountsWholeYearsOfThreeHundredSixtyFiveAndAQuarterDays) {
  D3D9SetAdapters({D3D9Adapter{.Description = "Test GPU", .DriverVersion = kDriverVersion}});
  // Three years are 3 * 365.25 = 1095.75 days. A driver 1095 days old has 2 whole years and
  // passes; at 1096 days it has 3 and fails. The case of -1 is a driver dated one day ahead of the
  // clock, which passes.
  struct Case {
    int64_t DaysOld;
    bool Accepted;
  } cases[] = {{0, true}, {1095, true}, {1096, false}, {-1, true}, {4000, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.DaysOld);
    // Drops the date found by the case before; a kept date would skip both the WMI lookup and the
    // log lines checked below.
    TZQGPUSupport::Init(false);
    auto clock = std::make_shared<ManualSystemTime>();
    // Now is the driver's day plus its age: for 1095 that is 134774 + 18262 + 1095 = 154131 days
    // after 1601-01-01.
    clock->SetFileTime((kDaysFrom1601To1970 + kDriverDay + c.DaysOld) * kFileTimePerDay);
    ScopedSystemTimeSource time(clock);
    InstallWmi(Controllers({TWmiObject{{"DriverVersion", "1.2.3.4"}, {"DriverDate", kDriverStamp}}}));
    TDebugOutputCapture capture;
    EXPECT_EQ(TZQGPUSupport::GPUDriverUpToDate(), c.Accepted);
    EXPECT_EQ(TZQGPUSupport::DriverVersion(), "1.2.3.4");
    // The date is held as days since 1899-12-30, and 1970-01-01 is day 25569 of that count, so
    // 2020-01-01 is 18262 + 25569 = 43831.
    EXPECT_DOUBLE_EQ(TZQGPUSupport::DriverDate(), double(kDriverDay + 25569));
    const std::string log = capture.Take();
    EXPECT_TRUE(Contains(log, "[GPU] Detected video driver date: 2020.01.01. ")) << log;
    EXPECT_TRUE(Contains(log, " (for Test GPU / 1.2.3.4)")) << log;
    EXPECT_TRUE(Contains(log, c.Accepted
                                  ? "[GPU] This driver date is acceptable."
                                  : "[GPU] This driver date not is acceptable. Its older than 3 years."))
        << log;
  }
}

TEST_F(GPUSupportTest, UnknownDriverDateIsAcceptedAndSaysWhy) {
  D3D9SetAdapters({D3D9Adapter{.Description = "Test GPU", .DriverVersion = kDriverVersion}});
  // A valid date that belongs to another driver version; taking it would be a mismatch.
  const TWmiObject other{{"DriverVersion", "9.9.9.9"}, {"DriverDate", kDriverStamp}};
  // The version matches, but the date is a WMI null.
  const TWmiObject nullDate{{"DriverVersion", "1.2.3.4"}, {"DriverDate", std::nullopt}};
  struct Case {
    const char* Name;
    FakeWmiRuntime::Script Script;
  } cases[] = {{"no WMI", {.LocatorFails = true}},
               {"no controller", Controllers({})},
               {"other version", Controllers({other})},
               {"null date", Controllers({nullDate})},
               {"failing query", {.FailingQueries = {"ROOT\\CIMV2"}}}};
  auto clock = std::make_shared<ManualSystemTime>();
  // The driver is 5000 days old by this clock, over 13 years. Had a case wrongly taken up
  // kDriverStamp, the check would answer false, so true proves that the date stayed unknown.
  clock->SetFileTime((kDaysFrom1601To1970 + kDriverDay + 5000) * kFileTimePerDay);
  ScopedSystemTimeSource time(clock);
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TZQGPUSupport::Init(false);
    InstallWmi(c.Script);
    TDebugOutputCapture capture;
    EXPECT_TRUE(TZQGPUSupport::GPUDriverUpToDate());
    // A date of 0 stands for "not found".
    EXPECT_EQ(TZQGPUSupport::DriverDate(), 0);
    const std::string log = capture.Take();
    EXPECT_TRUE(Contains(log, "[GPU] Cannot detected video driver date for Test GPU / 1.2.3.4")) << log;
    // The verdict lines belong to a known date; here the driver passes without either of them.
    EXPECT_FALSE(Contains(log, "[GPU] This driver date")) << log;
  }
}

TEST_F(GPUSupportTest, FoundDriverDateIsNotLookedUpAgainAndABadItemDoesNotStopTheWalk) {
  D3D9SetAdapters({D3D9Adapter{.Description = "Test GPU", .DriverVersion = kDriverVersion}});
  auto clock = std::make_shared<ManualSystemTime>();
  // Day 1095 is the last accepted one, so a single further day turns the answer.
  clock->SetFileTime((kDaysFrom1601To1970 + kDriverDay + 1095) * kFileTimePerDay);
  ScopedSystemTimeSource time(clock);
  std::shared_ptr<FakeWmiRuntime> fake;
  // The walk has to get past a row without a version and past a matching row whose date does not
  // parse before it reaches the usable third row.
  InstallWmi(Controllers({TWmiObject{{"Name", "no version here"}},
                          TWmiObject{{"DriverVersion", "1.2.3.4"}, {"DriverDate", "garbage"}},
                          TWmiObject{{"DriverVersion", "1.2.3.4"}, {"DriverDate", kDriverStamp}}}),
             &fake);
  {
    // The block ends this capture before the second one below starts, so the two checks' output
    // stays apart.
    TDebugOutputCapture capture;
    EXPECT_TRUE(TZQGPUSupport::GPUDriverUpToDate());
    EXPECT_TRUE(Contains(capture.Take(), "[GPU] This driver date is acceptable."));
  }
  // The calls of the first lookup are the baseline; the second check must add none.
  const size_t calls = fake->Calls().size();
  // The age is now 1096 days. The answer changing to false shows that the age is worked out anew
  // from the stored date, while the date itself is neither queried nor logged again.
  clock->AdvanceFileTime(kFileTimePerDay);
  TDebugOutputCapture capture;
  EXPECT_FALSE(TZQGPUSupport::GPUDriverUpToDate());
  EXPECT_EQ(fake->Calls().size(), calls);
  EXPECT_EQ(capture.Take(), "");
}

TEST_F(GPUSupportTest, WithoutDirect3DTheDriverCheckAnswersTrue) {
  // With no Direct3D there is no adapter to ask, so the version stays empty and the check lets the
  // driver pass.
  D3D9SetAvailable(false);
  EXPECT_TRUE(TZQGPUSupport::GPUDriverUpToDate());
  EXPECT_EQ(TZQGPUSupport::DriverVersion(), "");
  VideoFeatures.HWImageFormat = 9;
  D3D9SetAvailable(true);
  // WMI cannot be reached from here on, so no driver date turns up. That does not count against
  // the GPU: the answer follows HWImageFormat, true for 9 and false for 0.
  InstallWmi(FakeWmiRuntime::Script{.LocatorFails = true});
  EXPECT_TRUE(TZQGPUSupport::IsGPUPresent());
  VideoFeatures.HWImageFormat = 0;
  EXPECT_FALSE(TZQGPUSupport::IsGPUPresent());
}

// ---------------------------------------------------------------- policy

TEST_F(GPUSupportTest, CanUseDecoderNeedsEverySwitchAndNV12) {
  // Each bit stands for one switch, so the loop covers all 32 combinations. For example 27 = 1 + 2
  // + 8 + 16 allows the decoder through Enabled, 29 = 1 + 4 + 8 + 16 allows it through Forced, and
  // 25 has neither and refuses it.
  for (int bits = 0; bits < 32; ++bits) {
    const bool available = bits & 1, enabled = bits & 2, forced = bits & 4, hwFormat = bits & 8,
               possible = bits & 16;
    TZQGPUSupport::Available = available;
    TZQGPUSupport::Enabled = enabled;
    TZQGPUSupport::Forced = forced;
    TZQGPUSupport::HWDecodingPossible = possible;
    VideoFeatures.HWImageFormat = hwFormat ? 9 : 0;
    // Available, Enabled and Forced play no part in this answer; just the format and the flag do.
    EXPECT_EQ(TZQGPUSupport::IsHWDecodingPossible(), hwFormat && possible) << bits;
    EXPECT_EQ(TZQGPUSupport::CanUseDecoder(9), available && (enabled || forced) && hwFormat && possible)
        << bits;
    // Format 8 is refused even at 31, with every switch on.
    EXPECT_FALSE(TZQGPUSupport::CanUseDecoder(8)) << bits;
  }
}

TEST_F(GPUSupportTest, InitStartsEveryProcessWithTheSameState) {
  // The state is set to the opposite of what Init must leave, so a member that Init skipped would
  // show.
  TZQGPUSupport::Available = TZQGPUSupport::Forced = true;
  TZQGPUSupport::HWDecodingPossible = false;
  TZQGPUSupport::SetDriverDate(5);
  TZQGPUSupport::Init(true);
  EXPECT_TRUE(TZQGPUSupport::Enabled);
  EXPECT_FALSE(TZQGPUSupport::Available);
  EXPECT_FALSE(TZQGPUSupport::Forced);
  EXPECT_TRUE(TZQGPUSupport::HWDecodingPossible);
  EXPECT_EQ(TZQGPUSupport::DriverDate(), 0);
  EXPECT_EQ(TZQGPUSupport::GetUsage(), 0);
  EXPECT_TRUE(TZQGPUSupport::IsUsageBelowLimit());
  // Usage is 0 here, so the argument alone decides. 0.29 passes and 0.3 does not: the limit itself
  // is already too much.
  EXPECT_TRUE(TZQGPUSupport::IsUsageBelowLimit(0.29));
  EXPECT_FALSE(TZQGPUSupport::IsUsageBelowLimit(0.3));
}

TEST_F(GPUSupportTest, PixelFormatsByDeviceType) {
  EXPECT_EQ(TZQGPUSupport::GetPixelFormatsByType(AV_HWDEVICE_TYPE_CUDA), TAVPixelFormats{AV_PIX_FMT_CUDA});
  EXPECT_EQ(TZQGPUSupport::GetPixelFormatsByType(AV_HWDEVICE_TYPE_DXVA2),
            TAVPixelFormats{AV_PIX_FMT_DXVA2_VLD});
  EXPECT_EQ(TZQGPUSupport::GetPixelFormatsByType(AV_HWDEVICE_TYPE_QSV), TAVPixelFormats{AV_PIX_FMT_QSV});
  // Device types without an entry give an empty list rather than an error, and GetFormat relies on
  // such a list to drop a device.
  EXPECT_TRUE(TZQGPUSupport::GetPixelFormatsByType(AV_HWDEVICE_TYPE_VAAPI).empty());
  EXPECT_TRUE(TZQGPUSupport::GetPixelFormatsByType(AV_HWDEVICE_TYPE_NONE).empty());
}

TEST_F(GPUSupportTest, CreateDecoderByVideoFormat) {
  // The code 6 and kVideoFormatH264 both lead to an H264 decoder; a format without a decoder gives
  // null.
  struct Case {
    TZQVideoFormat Format;
    TZQVideoFormat Made;  // 0: none
  } cases[] = {{6, kVideoFormatH264},
               {kVideoFormatH264, kVideoFormatH264},
               {kVideoFormatHEVC, kVideoFormatHEVC},
               {0x8001, 0},
               {0, 0}};
  for (const auto& c : cases) {
    const IZQVideoDecoderPtr decoder = TZQGPUSupport::CreateDecoder(c.Format, 2);
    if (!c.Made) {
      EXPECT_EQ(decoder, nullptr) << c.Format;
      continue;
    }
    ASSERT_NE(decoder, nullptr) << c.Format;
    EXPECT_EQ(decoder->GetVideoFormat(), c.Made);
    // The 2 passed to CreateDecoder does not show up here: a new decoder starts with a scale of 1.
    EXPECT_EQ(decoder->GetScaleDown(), 1);
  }
}

TEST_F(GPUSupportTest, EnabledTravelsAsZQData) {
  for (bool enabled : {false, true}) {
    TZQGPUSupport::Enabled = enabled;
    const IZQDataPtr data = TZQGPUSupport::SaveToZQData();
    EXPECT_EQ(data->GetBoolean("Enabled"), enabled);
    // Flipped first, so that the load has to bring the value back.
    TZQGPUSupport::Enabled = !enabled;
    TZQGPUSupport::LoadFromZQData(data);
    EXPECT_EQ(TZQGPUSupport::Enabled, enabled);
  }
  TZQGPUSupport::Enabled = true;
  // Data without the "Enabled" entry loads as false and overwrites a true.
  TZQGPUSupport::LoadFromZQData(CreateZQData());
  EXPECT_FALSE(TZQGPUSupport::Enabled);
}

TEST_F(GPUSupportTest, GetLogCopiesWhileOtherThreadsLog) {
  constexpr int kThreads = 4, kLines = 500;
  std::atomic<bool> stop{false};
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([] {
      for (int i = 0; i < kLines; ++i) TZQGPUSupport::Log("same line");
    });
  size_t last = 0;
  // Copies are taken while the writers run, until all 4 * 500 = 2000 lines have arrived.
  while (last < size_t(kThreads * kLines)) {
    const auto copy = TZQGPUSupport::GetLog();
    // Lines are only added during the loop, so a copy shorter than the one before would mean lost
    // entries.
    ASSERT_GE(copy.size(), last);
    for (const auto& line : copy) ASSERT_EQ(line, "same line");
    last = copy.size();
  }
  for (auto& w : writers) w.join();
  EXPECT_EQ(TZQGPUSupport::GetLog().size(), size_t(kThreads * kLines));
  // Done empties the log and also shuts it: a line logged later is dropped.
  TZQGPUSupport::Done();
  TZQGPUSupport::Log("after done");
  EXPECT_TRUE(TZQGPUSupport::GetLog().empty());
}

// ---------------------------------------------------------------- devices

TEST_F(GPUSupportTest, LinuxFFmpegMakesNoDXVA2DeviceAndSwitchesHardwareDecodingOff) {
  // No seam is set, so FFmpeg's own function is called, and it has no DXVA2 on Linux. The call is
  // tried although Enabled is false, because HWDecodingPossible still is true after Init.
  EXPECT_EQ(CreateDecoderDevice(AV_HWDEVICE_TYPE_DXVA2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(TZQGPUSupport::GetLog(), (Log{"av_hwdevice_ctx_create...", "av_hwdevice_ctx_create fail."}));
  EXPECT_FALSE(TZQGPUSupport::HWDecodingPossible);
  // Neither enabled nor possible any more: nothing is tried.
  EXPECT_EQ(CreateDecoderDevice(AV_HWDEVICE_TYPE_DXVA2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(TZQGPUSupport::GetLog().size(), 2u);
  // Enabled alone is enough for another try, even with HWDecodingPossible off, and the try adds
  // its two lines.
  TZQGPUSupport::Enabled = true;
  EXPECT_EQ(CreateDecoderDevice(AV_HWDEVICE_TYPE_DXVA2, 0, nullptr, nullptr), nullptr);
  EXPECT_EQ(TZQGPUSupport::GetLog().size(), 4u);
}

TEST_F(GPUSupportTest, OtherDeviceTypesGiveNoDevice) {
  // The type is turned down before anything is logged, and HWDecodingPossible keeps its value,
  // unlike after a failed DXVA2 try.
  EXPECT_EQ(CreateDecoderDevice(AV_HWDEVICE_TYPE_VAAPI, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(TZQGPUSupport::GetLog().empty());
  EXPECT_TRUE(TZQGPUSupport::HWDecodingPossible);
}

// A DXVA2 device context as FFmpeg would make it on Windows: its two parts
// live in the buffer, whose release is counted.
class ScriptedDeviceContext final : public IZQDXVADeviceContextSeam {
 public:
  // The payload of the AVBuffer. Owner leads the static Free back to the counters, so the seam
  // object has to outlive the buffers it made.
  struct Parts {
    TZQDXVA2DeviceContext Context;
    TZQDXVA2DevicePriv Priv;
    ScriptedDeviceContext* Owner;
  };
  int CreateContext(AVBufferRef** ADevice) override {
    if (Fail) return AVERROR(ENOSYS);
    // The buffer takes over these parts; they are deleted in Free when its last reference goes.
    auto* parts = new Parts{{}, {}, this};
    *ADevice = av_buffer_create(reinterpret_cast<uint8_t*>(parts), sizeof(Parts), &Free, nullptr, 0);
    ++Made;
    return 0;
  }
  TZQDXVA2DeviceContext* DeviceContext(AVBufferRef* ADevice) override {
    return WithContext ? &reinterpret_cast<Parts*>(ADevice->data)->Context : nullptr;
  }
  TZQDXVA2DevicePriv* DevicePriv(AVBufferRef* ADevice) override {
    return WithPriv ? &reinterpret_cast<Parts*>(ADevice->data)->Priv : nullptr;
  }
  // Called by FFmpeg on the last unref. The opaque argument is the nullptr given to
  // av_buffer_create, so the owner is read from the data, and before the delete.
  static void Free(void*, uint8_t* AData) {
    auto* parts = reinterpret_cast<Parts*>(AData);
    ++parts->Owner->Freed;
    delete parts;
  }
  // The flags choose which part is missing: CreateContext fails outright, or the accessors answer
  // null for a context that does exist.
  bool Fail = false, WithContext = true, WithPriv = true;
  int Made = 0, Freed = 0;
};

// COM offers no way to read the count, but Release returns what is left: a count of 3 goes to 4
// and back, and 3 is returned.
uint32_t RefCount(IUnknown* AObject) {
  AObject->AddRef();
  return AObject->Release();
}

TEST_F(GPUSupportTest, ScriptedDeviceLogsEachStepAndReleasesWhatAFailedOneMade) {
  // The log pieces overlap by step: each one opens with the "ok" of the step before and ends with
  // the start of the next, so a case adds just its own "fail" line.
  const Log head{"av_hwdevice_ctx_create...", "av_hwdevice_ctx_create ok.",
                 "DXVA2CreateDirect3DDeviceManager9..."};
  const Log reset{"DXVA2CreateDirect3DDeviceManager9 ok.",
                  "DXVA2CreateDirect3DDeviceManager9.ResetDevice..."};
  const Log open{"DXVA2CreateDirect3DDeviceManager9.ResetDevice ok.",
                 "DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle..."};
  const auto join = [](std::initializer_list<Log> parts) {
    Log all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* Name;
    FakeDXVA2Runtime::Script Script;
    Log Expected;
  } cases[] = {
      {"manager", {.ManagerResult = E_FAIL}, join({head, {"DXVA2CreateDirect3DDeviceManager9 fail."}})},
      {"reset",
       {.ResetDeviceResult = E_FAIL},
       join({head, reset, {"DXVA2CreateDirect3DDeviceManager9.ResetDevice fail."}})},
      {"open",
       {.OpenHandleResult = E_FAIL},
       join({head, reset, open, {"DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle fail."}})},
  };
  auto& directX = Make();
  // Taken before any device is made; each failed case must come back to exactly these counts.
  const uint32_t deviceRefs = RefCount(directX.D3DDevice()), d3dRefs = RefCount(directX.D3D9());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TZQGPUSupport::Init(false);
    // A new seam per case starts Made and Freed at 0.
    auto seam = std::make_shared<ScriptedDeviceContext>();
    SetDXVADeviceContextSeam(seam);
    auto fake = std::make_shared<FakeDXVA2Runtime>(c.Script);
    SetDXVA2Runtime(fake);
    EXPECT_EQ(CreateDecoderDevice(AV_HWDEVICE_TYPE_DXVA2, 0, directX.D3D9(), directX.D3DDevice()), nullptr);
    EXPECT_EQ(TZQGPUSupport::GetLog(), c.Expected);
    EXPECT_FALSE(TZQGPUSupport::HWDecodingPossible);
    // The context is created before the step that fails, so it has to be freed again on the way
    // out.
    EXPECT_EQ(seam->Freed, seam->Made);
    EXPECT_EQ(fake->LiveObjects(), 0);
    EXPECT_EQ(RefCount(directX.D3DDevice()), deviceRefs);
    EXPECT_EQ(RefCount(directX.D3D9()), d3dRefs);
  }
}

TEST_F(GPUSupportTest, ScriptedDeviceSharesTheRenderersDeviceAndReleasesItWhenFreed) {
  auto& directX = Make();
  const uint32_t deviceRefs = RefCount(directX.D3DDevice()), d3dRefs = RefCount(directX.D3D9());
  auto seam = std::make_shared<ScriptedDeviceContext>();
  SetDXVADeviceContextSeam(seam);
  auto fake = std::make_shared<FakeDXVA2Runtime>(FakeDXVA2Runtime::Script{});
  SetDXVA2Runtime(fake);
  IZQGPUDecoderDevicePtr device =
      CreateDecoderDevice(AV_HWDEVICE_TYPE_DXVA2, 0, directX.D3D9(), directX.D3DDevice());
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(
      TZQGPUSupport::GetLog(),
      (Log{"av_hwdevice_ctx_create...", "av_hwdevice_ctx_create ok.", "DXVA2CreateDirect3DDeviceManager9...",
           "DXVA2CreateDirect3DDeviceManager9 ok.", "DXVA2CreateDirect3DDeviceManager9.ResetDevice...",
           "DXVA2CreateDirect3DDeviceManager9.ResetDevice ok.",
           "DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle...",
           "DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle ok."}));
  EXPECT_TRUE(device->IsValid());
  EXPECT_EQ(device->GetDeviceType(), AV_HWDEVICE_TYPE_DXVA2);
  EXPECT_EQ(device->GetPixelFormat(), 9);
  EXPECT_EQ(device->GetSupportedFormats(), (std::vector<TZQVideoFormat>{6, 0x8002, 0x8008}));
  // Both arguments must fit: 0x8008 is listed and 9 is the device's pixel format, 0x8002 fails on
  // the pixel format 8, and 0x8003 fails because it is not listed.
  EXPECT_TRUE(device->IsFormatSupported(0x8008, 9));
  EXPECT_FALSE(device->IsFormatSupported(0x8002, 8));
  EXPECT_FALSE(device->IsFormatSupported(0x8003, 9));
  // The manager works on the renderer's own device, not on a second one.
  EXPECT_EQ(fake->ResetDeviceArg(), directX.D3DDevice());
  auto* parts = reinterpret_cast<ScriptedDeviceContext::Parts*>(device->GetDevice()->data);
  EXPECT_NE(parts->Context.devmgr, nullptr);
  // 7 is the handle the fake gave out; the same number must come back in CloseDeviceHandle below.
  EXPECT_EQ(parts->Priv.device_handle, 7);
  EXPECT_EQ(parts->Priv.d3d9device, directX.D3DDevice());
  // The decoder device holds one reference of its own on each of the two objects, which keeps them
  // alive while it exists.
  EXPECT_EQ(RefCount(directX.D3DDevice()), deviceRefs + 1);
  EXPECT_EQ(RefCount(directX.D3D9()), d3dRefs + 1);
  EXPECT_TRUE(TZQGPUSupport::HWDecodingPossible);

  // Dropping the only pointer must undo everything: the buffer is freed, the handle closed as the
  // runtime's last call, and both references given back.
  device.reset();
  EXPECT_EQ(seam->Freed, 1);
  EXPECT_EQ(fake->LiveObjects(), 0);
  EXPECT_EQ(fake->Calls().back(), "CloseDeviceHandle(7)");
  EXPECT_EQ(RefCount(directX.D3DDevice()), deviceRefs);
  EXPECT_EQ(RefCount(directX.D3D9()), d3dRefs);
}

// ---------------------------------------------------------------- decoder setup

TEST_F(GPUSupportTest, GetFormatFallsBackToFFmpegsChoiceWithoutAUsableDevice) {
  AVCodecContext* ctx = avcodec_alloc_context3(AVDecoders().H264);
  ASSERT_NE(ctx, nullptr);
  // FFmpeg ends such a list with AV_PIX_FMT_NONE. VAAPI comes first but is a hardware format, so
  // the fallback passes over it to YUV420P.
  const AVPixelFormat offered[] = {AV_PIX_FMT_VAAPI, AV_PIX_FMT_YUV420P, AV_PIX_FMT_NONE};
  EXPECT_EQ(GetFormat(ctx, offered), AV_PIX_FMT_YUV420P);
  EXPECT_EQ(TZQGPUSupport::GetLog(), Log{"GetFormat: no format found, fallback to sw decode"});

  // A device of a type without hardware formats of ours is dropped.
  ctx->hw_device_ctx = av_hwdevice_ctx_alloc(AV_HWDEVICE_TYPE_VAAPI);
  // The allocation gives null when FFmpeg is built without VAAPI; the rest is skipped then.
  if (ctx->hw_device_ctx) {
    EXPECT_EQ(GetFormat(ctx, offered), AV_PIX_FMT_YUV420P);
    EXPECT_EQ(ctx->hw_device_ctx, nullptr);
    EXPECT_EQ(TZQGPUSupport::GetLog().size(), 2u);
  }
  avcodec_free_context(&ctx);
}

TEST_F(GPUSupportTest, SetupDecoderWithoutADeviceAnswersNoneAndTheSoftwareFormat) {
  VideoFeatures.ImageFormat = 2;
  AVCodecContext* ctx = avcodec_alloc_context3(AVDecoders().H264);
  auto& directX = Make();
  // The device is registered but InitHWDecodeSupport is not called, so adapter 0 is found and has
  // no decoder device to offer.
  DirectXRegistry().AddObject(0, &directX);
  // -1 names no adapter and 0 has no decoder device; both end quietly. 5 is not in the registry,
  // and the exception this raises is caught inside SetupDecoder and turned into a log line.
  struct Case {
    int32_t Adapter;
    bool Logged;  // the adapter has no registered device
  } cases[] = {{-1, false}, {0, false}, {5, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Adapter);
    TZQGPUSupport::Init(false);
    // Starts at the hardware format, so the 2 below must have been written by SetupDecoder.
    TZQPixelFormat format = 9;
    EXPECT_EQ(TZQGPUSupport::SetupDecoder(c.Adapter, kVideoFormatH264, format, ctx), AV_HWDEVICE_TYPE_NONE);
    EXPECT_EQ(format, 2);
    EXPECT_EQ(ctx->hw_device_ctx, nullptr);
    EXPECT_EQ(TZQGPUSupport::GetLog(), c.Logged ? Log{"SetupDecoder exception: DirectX not found"} : Log{});
  }
  avcodec_free_context(&ctx);
}

TEST_F(GPUSupportTest, SetupDecoderAttachesTheAdaptersDevice) {
  // Both replacements have to be in place before InitHWDecodeSupport, which creates the device
  // through them.
  auto seam = std::make_shared<ScriptedDeviceContext>();
  SetDXVADeviceContextSeam(seam);
  SetDXVA2Runtime(std::make_shared<FakeDXVA2Runtime>(FakeDXVA2Runtime::Script{}));
  VideoFeatures.ImageFormat = 2;
  auto& directX = Make();
  ASSERT_TRUE(directX.InitHWDecodeSupport());
  DirectXRegistry().AddObject(0, &directX);
  AVCodecContext* ctx = avcodec_alloc_context3(AVDecoders().H264);

  TZQPixelFormat format = 8;  // not what the device decodes into
  EXPECT_EQ(TZQGPUSupport::SetupDecoder(0, kVideoFormatH264, format, ctx), AV_HWDEVICE_TYPE_NONE);
  EXPECT_EQ(format, 2);
  format = 9;
  EXPECT_EQ(TZQGPUSupport::SetupDecoder(0, kVideoFormatH264, format, ctx), AV_HWDEVICE_TYPE_DXVA2);
  EXPECT_EQ(format, 9);
  ASSERT_NE(ctx->hw_device_ctx, nullptr);
  // Equal data pointers mean that the codec context refers to the adapter's own device and not to
  // a copy.
  EXPECT_EQ(ctx->hw_device_ctx->data, directX.GPUDecoderDevice()->GetDevice()->data);
  // FFmpeg calls this back to choose the output format; without it the attached device would not
  // be picked up through GetFormat.
  EXPECT_EQ(ctx->get_format, &GetFormat);
  avcodec_free_context(&ctx);
  EXPECT_EQ(seam->Freed, 0);  // the device keeps its own reference
}

}  // namespace
}  // namespace duzudora::test
