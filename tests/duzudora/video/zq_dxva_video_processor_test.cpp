/*
 * Drives TZQDXVAVideoProcessor against a scripted DXVA2 runtime, so that steps of creation can be
 * made to fail and calls can be counted. A test builds candidates, hands them to Install, which
 * swaps the global runtime, and only then makes the processor, because its constructor already
 * walks the candidates and logs. Results are read from the captured debug output, from the
 * processor's prepared blit structures, and from the fake's record of calls, blits and live
 * objects. The runtime and DisableVideoProcessor are global, so TearDown has to put both back.
 */
#include "duzudora/video/zq_dxva_video_processor.h"

#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/dxva2/dxva2_fake.h"
#include "duzudora/video/zq_directx.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora::test {
namespace {

using Lines = std::vector<std::string>;

// The texts of the captured log lines, blanks at their start kept.
Lines Texts(const std::string& ALog) {
  // A line counts only once its newline is found, so an unfinished tail of the log is dropped.
  Lines texts;
  size_t at = 0;
  for (size_t end; (end = ALog.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = ALog.substr(at, end - at);
    size_t text = 0;
    // Three leading fields, each ended by "; ", are skipped. For "a; b; c;   text" the cut falls
    // just after the third separator and leaves "  text", so the indent that the tests compare
    // survives.
    for (int field = 0; field < 3 && text != std::string::npos; ++field) text = line.find("; ", text) + 2;
    texts.push_back(line.substr(text));
  }
  return texts;
}

// Only the first part of the GUID is set. Guid(1) is the value that the log prints as kG0, and
// Guid(2) the one printed as kG1.
TGUID Guid(uint32_t AFirst) {
  TGUID g;
  g.D1 = AFirst;
  return g;
}

// A candidate left as it is here passes validation for an X8R8G8B8 back buffer and can be created,
// as the "success" case shows. Tests then spoil one property at a time, so a failure has a single
// cause.
FakeDXVA2Runtime::Candidate Good(uint32_t AId) {
  FakeDXVA2Runtime::Candidate c;
  c.Guid = Guid(AId);
  return c;
}

class VideoProcessorTest : public DirectXTest {
 protected:
  void TearDown() override {
    SetDXVA2Runtime(nullptr);
    DisableVideoProcessor = false;
    DirectXTest::TearDown();
  }
  // The runtime and the test share ownership of the fake, so its records can still be read after
  // the processor is gone. Call this before making a processor or device, as the service is opened
  // while they are constructed.
  std::shared_ptr<FakeDXVA2Runtime> Install(FakeDXVA2Runtime::Script AScript) {
    auto fake = std::make_shared<FakeDXVA2Runtime>(std::move(AScript));
    SetDXVA2Runtime(fake);
    return fake;
  }
  // The caller owns the returned reference and must release it.
  IDirect3DSurface9* Surface(uint32_t AWidth, uint32_t AHeight, D3DFORMAT AFormat) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(Make().D3DDevice()->CreateOffscreenPlainSurface(AWidth, AHeight, AFormat, D3DPOOL_DEFAULT, &s,
                                                              nullptr),
              D3D_OK);
    return s;
  }
};

const std::string kG0 = "{00000001-0000-0000-0000-000000000000}";
const std::string kG1 = "{00000002-0000-0000-0000-000000000000}";

// Each case stops creation at a different step and compares the whole log, so an additional,
// missing or differently indented line fails. Errors of the service end creation at once, while
// errors of a candidate are indented deeper and end in "No suitable video processor found.". The
// "proc amp" case fails after a successful create: its script holds no ranges, so the query for
// hue fails and the finished processor is given up without that line.
TEST_F(VideoProcessorTest, CreationLogsEachStepWithItsIndent) {
  const Lines start{"Creating DXVA Video Processor..."};
  const Lines failed{"Creating DXVA Video Processor FAILED."};
  const Lines finding{"  Finding valid video processor... Candidates: 1", "    Candidate[0]: " + kG0};
  const Lines notFound{"  No suitable video processor found.", "Creating DXVA Video Processor FAILED."};
  const Lines tryCreate{"      Successful validation. Try to create video processor..."};
  const auto join = [](std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  // Builds a script whose only candidate is Good(1) with one change, which is why the expected
  // logs name candidate 0 and kG0.
  auto with = [](auto AChange) {
    FakeDXVA2Runtime::Candidate c = Good(1);
    AChange(c);
    return FakeDXVA2Runtime::Script{.Candidates = {c}};
  };
  struct Case {
    const char* Name;
    FakeDXVA2Runtime::Script Script;
    Lines Expected;
  } cases[] = {
      {"service", {.ServiceResult = E_FAIL}, join({start, {"  DXVA2CreateVideoService() failed."}, failed})},
      {"guids", {.GuidsResult = E_FAIL}, join({start, {"  GetVideoProcessorDeviceGuids() failed."}, failed})},
      {"no candidates", {}, join({start, {"  Finding valid video processor... Candidates: 0"}, notFound})},
      {"render targets", with([](auto& c) { c.RenderTargetsResult = E_FAIL; }),
       join({start, finding, {"      GetVideoProcessorRenderTargets() fail."}, notFound})},
      {"back buffer", with([](auto& c) { c.RenderTargets = {D3DFMT_A8R8G8B8}; }),
       join({start, finding, {"      Backbuffer type is not supported."}, notFound})},
      {"caps", with([](auto& c) { c.CapsResult = E_FAIL; }),
       join({start, finding, {"      GetVideoProcessorCaps() failed."}, notFound})},
      {"noise filter", with([](auto& c) {
         // The fake numbers filter settings from 1, with 1 to 6 for noise. Setting 3 is therefore
         // the third noise setting, logged as index 2.
         c.Caps.VideoProcessorOperations = DXVA2_VideoProcess_NoiseFilter;
         c.FailingFilterSetting = 3;
       }),
       join({start, finding, {"      GetFilterPropertyRange(NoiseFilter) fail with index 2"}, notFound})},
      {"detail filter", with([](auto& c) {
         // With both filters on, the six noise settings pass first. Setting 7 is the first detail
         // setting, so the logged index starts again at 0.
         c.Caps.VideoProcessorOperations = DXVA2_VideoProcess_DetailFilter | DXVA2_VideoProcess_NoiseFilter;
         c.FailingFilterSetting = 7;
       }),
       join({start, finding, {"      GetFilterPropertyRange(DetailFilter) fail with index 0"}, notFound})},
      {"create", with([](auto& c) { c.CreateResult = E_FAIL; }),
       join({start, finding, tryCreate, {"      Create failed."}, notFound})},
      {"create gives none", with([](auto& c) { c.CreateGivesNull = true; }),
       join({start, finding, tryCreate, {"      Create failed."}, notFound})},
      {"proc amp", with([](auto& c) { c.Caps.ProcAmpControlCaps = DXVA2_ProcAmp_Hue; }),
       join({start, finding, tryCreate, {"      Create success.", "  GetProcAmpRanges() failed."}, failed})},
      {"success", with([](auto&) {}),
       join(
           {start, finding, tryCreate, {"      Create success.", "Creating DXVA Video Processor SUCCESS."}})},
  };
  IDirect3DDevice9* device = Make().D3DDevice();
  for (auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool success = std::string(c.Name) == "success";
    auto fake = Install(c.Script);
    TDebugOutputCapture capture;
    {
      // The processor lives in its own block so that its destructor has run before the second
      // count of live objects. On success it holds two objects of the fake; after a failure it
      // must hold none, even while it still exists.
      TZQDXVAVideoProcessor processor(device, D3DFMT_X8R8G8B8, D3DFMT_YV12);
      EXPECT_EQ(Texts(capture.Take()), c.Expected);
      EXPECT_EQ(processor.IsSupported(), success);
      EXPECT_EQ(fake->LiveObjects(), success ? 2 : 0);
    }
    EXPECT_EQ(fake->LiveObjects(), 0);
    // The video description reaches the fake only once the service exists. It is already recorded
    // when the GUID query fails, so that case is checked too.
    if (c.Script.ServiceResult == S_OK) {
      EXPECT_EQ(fake->LastDesc().Format, D3DFMT_YV12);
    }
  }
}

// The candidates fail in different ways: the first offers no matching render target, the second
// validates but can't be created. The third is taken and ends the search.
TEST_F(VideoProcessorTest, TheFirstCandidateThatValidatesAndCreatesIsTaken) {
  FakeDXVA2Runtime::Candidate refused = Good(1), failing = Good(2), taken = Good(3), unused = Good(4);
  refused.RenderTargets = {D3DFMT_R5G6B5};
  failing.CreateResult = E_FAIL;
  auto fake = Install({.Candidates = {refused, failing, taken, unused}});
  IDirect3DDevice9* device = Make().D3DDevice();
  TDebugOutputCapture capture;
  TZQDXVAVideoProcessor processor(device, D3DFMT_X8R8G8B8, D3DFMT_YUY2);
  EXPECT_TRUE(processor.IsSupported());
  const Lines log = Texts(capture.Take());
  EXPECT_EQ(log[1], "  Finding valid video processor... Candidates: 4");
  EXPECT_EQ(std::count(log.begin(), log.end(), "      Create success."), 1);
  EXPECT_EQ(std::count(log.begin(), log.end(), "      Create failed."), 1);
  const auto calls = fake->Calls();
  // The number is the candidate's index from 0, not its GUID. Index 3 is the fourth candidate,
  // which must not even be queried once the third is in use.
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "RenderTargets(3)"), 0);
}

TEST_F(VideoProcessorTest, BacksBufferFormatNowhereOfferedFailsEveryCandidate) {
  FakeDXVA2Runtime::Candidate a = Good(1), b = Good(2);
  // The comparison is exact: A8R8G8B8 does not stand in for the X8R8G8B8 back buffer, although the
  // two differ only in the alpha channel.
  a.RenderTargets = b.RenderTargets = {D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
  Install({.Candidates = {a, b}});
  IDirect3DDevice9* device = Make().D3DDevice();
  TDebugOutputCapture capture;
  TZQDXVAVideoProcessor processor(device, D3DFMT_X8R8G8B8, D3DFMT_YV12);
  EXPECT_FALSE(processor.IsSupported());
  const Lines log = Texts(capture.Take());
  EXPECT_EQ(std::count(log.begin(), log.end(), "      Backbuffer type is not supported."), 2);
  EXPECT_EQ(log.back(), "Creating DXVA Video Processor FAILED.");
}

TEST_F(VideoProcessorTest, BltPreparationTakesDefaultsOfTheNamedControlsAndFilters) {
  FakeDXVA2Runtime::Candidate c = Good(1);
  // Only the controls named here may be queried. The counts below expect one call each for bits 1
  // and 8 and none for 2 and 4, so contrast and hue stay zero although the script has ranges for
  // them.
  c.Caps.ProcAmpControlCaps = DXVA2_ProcAmp_Brightness | DXVA2_ProcAmp_Saturation;
  c.Caps.VideoProcessorOperations = DXVA2_VideoProcess_NoiseFilter | DXVA2_VideoProcess_DetailFilter;
  std::map<uint32_t, DXVA2_ValueRange> ranges;
  // Each control gets a default of its own, so a mixed-up assignment shows. Saturation has bit 8
  // and thus 8 * 0x100 = 0x800.
  for (uint32_t cap : {1u, 2u, 4u, 8u})
    ranges[cap].DefaultValue = DXVA2_Fixed32::FromLL(int32_t(cap) * 0x100);
  auto fake = Install({.Candidates = {c}, .ProcAmpRanges = ranges});
  TZQDXVAVideoProcessor p(Make().D3DDevice(), D3DFMT_X8R8G8B8, D3DFMT_YV12);
  ASSERT_TRUE(p.IsSupported());
  const auto calls = fake->Calls();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ProcAmpRange(1)"), 1);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ProcAmpRange(2)"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ProcAmpRange(4)"), 0);
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "ProcAmpRange(8)"), 1);
  const auto& v = p.BltParams.ProcAmpValues;
  EXPECT_EQ(v.Brightness.ll(), 0x100);
  EXPECT_EQ(v.Contrast.ll(), 0);
  EXPECT_EQ(v.Hue.ll(), 0);
  EXPECT_EQ(v.Saturation.ll(), 0x800);

  const auto& b = p.BltParams;
  // The values are 16.16 fixed point, so 0x10000 is 1.0.
  EXPECT_EQ(b.Alpha.ll(), 0x10000);
  // The fake's filter defaults are the setting number: 1..6 noise, 7..12 detail.
  const DXVA2_FilterValues* filters[] = {&b.NoiseFilterLuma, &b.NoiseFilterChroma, &b.DetailFilterLuma,
                                         &b.DetailFilterChroma};
  // Each filter takes three settings in the order level, threshold, radius. For i = 2, the luma
  // detail filter, these are 7, 8 and 9.
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(filters[i]->Level.Value, 3 * i + 1);
    EXPECT_EQ(filters[i]->Threshold.Value, 3 * i + 2);
    EXPECT_EQ(filters[i]->Radius.Value, 3 * i + 3);
  }
  // The components have 16 bits. 0x8000 is the middle of the chroma range and so without colour,
  // and 0x1000 is luma 16 of 255 moved up by 8 bits, the black of limited range.
  EXPECT_EQ(b.BackgroundColor.Cr, 0x8000);
  EXPECT_EQ(b.BackgroundColor.Cb, 0x8000);
  EXPECT_EQ(b.BackgroundColor.Y, 0x1000);
  EXPECT_EQ(b.BackgroundColor.Alpha, 0xFFFF);
  // Sample format, chroma siting, range, matrix, lighting, primaries, transfer.
  EXPECT_EQ(b.DestFormat.value, 2u | 0u << 8 | 1u << 12 | 0u << 15 | 0u << 18 | 2u << 22 | 5u << 27);
  EXPECT_EQ(p.BltSample.SampleFormat.value,
            2u | 5u << 8 | 0u << 12 | 1u << 15 | 0u << 18 | 2u << 22 | 5u << 27);
  EXPECT_EQ(p.BltSample.PlanarAlpha.ll(), 0xFF0000);
  EXPECT_EQ(p.BltSample.Start, 0);
  EXPECT_EQ(p.BltSample.End, 0);
}

TEST_F(VideoProcessorTest, ProcessBltTakesRectsColourDataAndTheProcessorsResult) {
  // The scripted blit result is a distinctive failure code, so finding it again proves that
  // ProcessBlt passes on the processor's result unchanged.
  auto fake = Install({.Candidates = {Good(1)}, .BltResult = MakeHResult(0x88760870u)});
  TZQDXVAVideoProcessor p(Make().D3DDevice(), D3DFMT_X8R8G8B8, D3DFMT_YV12);
  IDirect3DSurface9* source = Surface(32, 16, D3DFMT_YV12);
  IDirect3DSurface9* dest = Surface(64, 48, D3DFMT_X8R8G8B8);

  IZQImagePtr image = CreateImageBySize(2, 4, 4);
  // Full range and BT.709 differ from the prepared source format, which has range 0, so the range
  // check below shows that the frame's data was used.
  image->GetFrame()->color_range = AVCOL_RANGE_JPEG;
  image->GetFrame()->colorspace = AVCOL_SPC_BT709;
  TZQDXVAColorSpaceData colours;
  colours.FillFromImage(image);

  // Null rectangles stand for the whole surface: 32 x 16 is stretched to 64 x 48.
  EXPECT_EQ(p.ProcessBlt(source, nullptr, dest, nullptr, &colours), MakeHResult(0x88760870u));
  const RECT part{2, 2, 10, 8}, target{0, 0, 20, 10};
  EXPECT_EQ(p.ProcessBlt(source, &part, dest, &target, nullptr), MakeHResult(0x88760870u));
  // Without a readable description nothing is drawn.
  EXPECT_EQ(p.ProcessBlt(source, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(p.ProcessBlt(nullptr, nullptr, dest, &target, nullptr), 1);

  const auto blts = fake->Blts();
  // The two calls that returned 1 must not have reached the processor. This has to hold before the
  // entries are indexed.
  ASSERT_EQ(blts.size(), 2u);
  // Nominal range and transfer matrix are both 3 bits wide. Chroma siting has 4 bits and the
  // transfer function 5, so those are read with their own widths below.
  const auto field = [](const DXVA2_ExtendedFormat& f, uint32_t shift) {
    return GetExtendedFormatField(f, shift, 3);
  };
  EXPECT_EQ(blts[0].Target, dest);
  EXPECT_EQ(blts[0].NumSamples, 1u);
  EXPECT_EQ(blts[0].Sample.SrcSurface, source);
  EXPECT_EQ(blts[0].Sample.SrcRect, (RECT{0, 0, 32, 16}));
  EXPECT_EQ(blts[0].Sample.DstRect, (RECT{0, 0, 64, 48}));
  EXPECT_EQ(blts[0].Params.TargetRect, (RECT{0, 0, 64, 48}));
  EXPECT_EQ(field(blts[0].Sample.SampleFormat, DXVA2_NominalRangeShift), 1u);
  EXPECT_EQ(field(blts[0].Sample.SampleFormat, DXVA2_TransferMatrixShift), 1u);
  EXPECT_EQ(field(blts[0].Params.DestFormat, DXVA2_NominalRangeShift), 2u);
  EXPECT_EQ(field(blts[0].Params.DestFormat, DXVA2_TransferMatrixShift), 1u);
  // The other fields of the formats stay as prepared.
  EXPECT_EQ(GetExtendedFormatField(blts[0].Sample.SampleFormat, DXVA2_ChromaSubsamplingShift, 4), 5u);
  EXPECT_EQ(GetExtendedFormatField(blts[0].Params.DestFormat, DXVA2_TransferFunctionShift, 5), 5u);

  EXPECT_EQ(blts[1].Sample.SrcRect, part);
  EXPECT_EQ(blts[1].Sample.DstRect, target);
  EXPECT_EQ(blts[1].Params.TargetRect, target);
  // The colour data of the first blit stay.
  EXPECT_EQ(blts[1].Sample.SampleFormat.value, blts[0].Sample.SampleFormat.value);
  EXPECT_EQ(blts[1].Params.DestFormat.value, blts[0].Params.DestFormat.value);
  source->Release();
  dest->Release();
}

TEST_F(VideoProcessorTest, DevicesKeepAProcessorForYUVTexturesOnly) {
  FakeDXVA2Runtime::Candidate c = Good(1);
  // A device validates against its own back buffer format, so the candidate has to offer that one
  // instead of a fixed format.
  c.RenderTargets = {VideoFeatures.BackBufferFormat};
  auto fake = Install({.Candidates = {c}});
  struct Case {
    TZQPixelFormat ImageFormat;
    bool Disabled;
    D3DFORMAT Surface;  // unknown: no processor
  } cases[] = {{8, false, D3DFMT_YV12},
               {3, false, D3DFMT_YUY2},
               {2, false, D3DFMT_UNKNOWN},
               {8, true, D3DFMT_UNKNOWN}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ImageFormat);
    VideoFeatures.ImageFormat = c.ImageFormat;
    // Both globals must be set before Make, as the device decides on its processor while it is
    // created.
    DisableVideoProcessor = c.Disabled;
    auto& d = Make();
    EXPECT_EQ(d.IsYUVColorCorrectionAvailable(), c.Surface != D3DFMT_UNKNOWN);
    // Without a processor the last description would be left over from an earlier case, so it is
    // compared only where one is expected.
    if (c.Surface != D3DFMT_UNKNOWN) {
      EXPECT_EQ(fake->LastDesc().Format, c.Surface);
    }
    // Destroying the devices must release their processors. The reference d is dead from here on.
    Devices.clear();
    EXPECT_EQ(fake->LiveObjects(), 0);
  }
  // A machine without the service leaves the device without one.
  SetDXVA2Runtime(nullptr);
  // These settings gave a processor in the first case, so only the absent runtime can explain the
  // result now.
  VideoFeatures.ImageFormat = 8;
  DisableVideoProcessor = false;
  EXPECT_FALSE(Make().IsYUVColorCorrectionAvailable());
}

}  // namespace
}  // namespace duzudora::test
