// CreateSWImage of a 1920 x 1080 NV12 decoder surface (1088 rows, as decoders
// align them) to BGRA, at full size and scaled down by 2, beside a bare
// sws_scale of the same planes into a frame allocated once. Ours adds the
// surface lock, the image allocation and the result's bookkeeping. Frames
// per second; the table gives ours / bare.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstring>
#include <memory>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_image.h"
#include "tests/support/fake_image_collection.h"

namespace {

using namespace duzudora;

constexpr int kW = 1920, kH = 1080, kSurfaceRows = 1088;

// The fixture both benchmarks read: a software device, one NV12 surface with a synthetic picture,
// and an image that refers to the surface through a hardware-style frame.
struct Picture {
  Picture() {
    D3D9SetAdapters({D3D9Adapter{}});
    ProbeVideoFeatures();
    test::InstallFakeBasicImageCollection();
    Device = std::make_unique<TZQDirectX>(nullptr, 0, "Bench", false, 64, 48, true, false);
    Device->D3DDevice()->CreateOffscreenPlainSurface(kW, kSurfaceRows, D3DFMT_NV12, D3DPOOL_DEFAULT, &Surface,
                                                     nullptr);
    uint8_t* bits = Surface->Bits();
    // Luma stays within 16 to 235: x = 100, y = 0 gives 16 + 700 % 220 = 56.
    for (int y = 0; y < kSurfaceRows; ++y)
      for (int x = 0; x < kW; ++x)
        bits[size_t(y) * Surface->Pitch() + x] = uint8_t(16 + (x * 7 + y * 3) % 220);
    // Interleaved chroma starts after all 1088 luma rows, has half as many rows, and stays within
    // 64 to 191.
    for (int y = 0; y < kSurfaceRows / 2; ++y)
      for (int x = 0; x < kW; ++x)
        bits[size_t(kSurfaceRows + y) * Surface->Pitch() + x] = uint8_t(64 + (x * 5 + y) % 128);
    AVFrame* frame = av_frame_alloc();
    frame->format = AV_PIX_FMT_DXVA2_VLD;
    frame->width = kW;
    // The frame declares 1080 rows although the surface has 1088, so the last 8 are padding
    // outside the picture.
    frame->height = kH;
    // FFmpeg's DXVA2 frames carry the surface pointer in data[3] and have no pixel planes of their
    // own.
    frame->data[3] = reinterpret_cast<uint8_t*>(Surface);
    Image = CreateImageFromAVFrame(frame, 0);
  }
  // The image goes first because it refers to the surface. Device is a member and is destroyed
  // after this body, so the surface is also released before its device.
  ~Picture() {
    Image.reset();
    Surface->Release();
  }
  std::unique_ptr<TZQDirectX> Device;
  IDirect3DSurface9* Surface = nullptr;
  IZQImagePtr Image;
};

// Built on the first call and then kept, so setup happens once, before the timed loop that first
// needs it.
Picture& Shared() {
  static Picture picture;
  return picture;
}

void Ours_NV12ToBGRA(benchmark::State& state) {
  auto& p = Shared();
  const int32_t scale = int32_t(state.range(0));
  // Passed by address so that a scaler context can be carried from one iteration to the next; this
  // function frees it, and sws_freeContext accepts null.
  SwsContext* cached = nullptr;
  for (auto _ : state) {
    IZQImagePtr copy = p.Image->CreateSWImage({scale, 2, 0}, &cached);
    if (!copy) state.SkipWithError("no copy");
    benchmark::DoNotOptimize(copy->GetData());
  }
  sws_freeContext(cached);
  state.SetItemsProcessed(state.iterations());
}

void Bare_NV12ToBGRA(benchmark::State& state) {
  auto& p = Shared();
  const int scale = int(state.range(0));
  // The chroma offset uses the surface's 1088 rows; with 1080 the last luma rows would be read as
  // chroma.
  const uint8_t* planes[4] = {p.Surface->Bits(),
                              p.Surface->Bits() + size_t(kSurfaceRows) * p.Surface->Pitch()};
  const int strides[4] = {p.Surface->Pitch(), p.Surface->Pitch()};
  AVFrame* out = av_frame_alloc();
  out->format = AV_PIX_FMT_BGRA;
  out->width = kW / scale;
  out->height = kH / scale;
  av_frame_get_buffer(out, 1);
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_NV12, kW / scale, kH / scale, AV_PIX_FMT_BGRA,
                                   SWS_BICUBIC, nullptr, nullptr, nullptr);
  for (auto _ : state) {
    sws_scale(sws, planes, strides, 0, kH, out->data, out->linesize);
    benchmark::DoNotOptimize(out->data[0]);
  }
  sws_freeContext(sws);
  av_frame_free(&out);
  state.SetItemsProcessed(state.iterations());
}

// Arguments 1 and 2 divide both sides, giving 1920 x 1080 and 960 x 540. Wall-clock time is used
// for the rates.
BENCHMARK(Ours_NV12ToBGRA)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Bare_NV12ToBGRA)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
