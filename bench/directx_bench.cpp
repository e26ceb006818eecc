// Present of a 1920 x 1080 back buffer into an image presenter (loss test,
// swap-chain lookup, copy) beside pixman's SRC composite of the same buffers;
// and store lookups by ID beside an unlocked std::vector index of the same
// records, on one and four threads.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "duzudora/video/zq_directx.h"
#include "tests/support/fake_image_collection.h"
#ifdef DUZ_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace duzudora;

namespace {

constexpr int kW = 1920, kH = 1080;

// Copies what is presented into its own picture, row by row.
class ImagePresenter : public D3D9Presenter {
 public:
  ImagePresenter() : Pixels(size_t(kW) * kH) {}
  void PresentPixels(const uint8_t* argb, int32_t pitch, int32_t width, int32_t height,
                     const RECT&) override {
    for (int32_t y = 0; y < height; ++y)
      std::memcpy(Pixels.data() + size_t(y) * kW, argb + size_t(y) * size_t(pitch), size_t(width) * 4);
  }
  std::vector<uint32_t> Pixels;
};

struct Device {
  Device() {
    ProbeVideoFeatures();
    test::InstallFakeBasicImageCollection();
    DirectX = std::make_unique<TZQDirectX>(&Owner, 0, "Bench", false, kW, kH, true, false);
    DirectX->D3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699u, 1.0f, 0);
  }
  ImagePresenter Window;
  TWinControl Owner{&Window, 1.0f};
  std::unique_ptr<TZQDirectX> DirectX;
};

void Ours_Present1080p(benchmark::State& state) {
  Device d;
  for (auto _ : state) {
    d.DirectX->Present(nullptr, nullptr, nullptr, nullptr);
    benchmark::DoNotOptimize(d.Window.Pixels.data());
  }
  if (d.Window.Pixels[0] != 0xFF336699u) state.SkipWithError("nothing presented");
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(Ours_Present1080p)->Unit(benchmark::kMicrosecond);

#ifdef DUZ_HAVE_PIXMAN
void Pixman_Present1080p(benchmark::State& state) {
  Device d;
  IDirect3DSurface9* back = d.DirectX->BackBuffer();
  std::vector<uint32_t> dst(size_t(kW) * kH);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH,
                                               reinterpret_cast<uint32_t*>(back->Bits()), back->Pitch());
  pixman_image_t* t = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_SRC, s, nullptr, t, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::DoNotOptimize(dst.data());
  }
  pixman_image_unref(s);
  pixman_image_unref(t);
  state.SetBytesProcessed(int64_t(state.iterations()) * kW * kH * 4);
}
BENCHMARK(Pixman_Present1080p)->Unit(benchmark::kMicrosecond);
#endif

// One store of 4096 textures shared by the lookup runs; IDs walked in a
// scattered order so that the lookups are not one stream.
constexpr int32_t kRecords = 4096;

struct Records {
  Records() {
    for (int32_t i = 0; i < kRecords; ++i) {
      int32_t id = -1;
      Store.CreateTexture(D.DirectX.get(), 4 + (i & 7), 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, id);
      Index.push_back(Store.GetTexture(id));
    }
  }
  ~Records() { Store.OnDeviceDestroy(D.DirectX.get()); }
  Device D;
  TZQDirectXResources Store;
  std::vector<TZQDirectXTexture*> Index;
};

Records& Shared() {
  static Records records;
  return records;
}

template <class Lookup>
void Lookups(benchmark::State& state, Lookup&& lookup) {
  uint32_t sum = 0;
  uint32_t id = uint32_t(state.thread_index()) * 977u;
  for (auto _ : state) {
    for (int i = 0; i < 256; ++i) {
      id = (id + 2741u) & (kRecords - 1);
      if (const TZQDirectXTexture* t = lookup(int32_t(id))) sum += t->Width;
    }
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(int64_t(state.iterations()) * 256);
}

void Ours_Lookup(benchmark::State& state) {
  Records& r = Shared();
  Lookups(state, [&r](int32_t id) { return r.Store.GetTexture(id); });
}
BENCHMARK(Ours_Lookup)->Threads(1)->Threads(4);

void Vector_Lookup(benchmark::State& state) {
  Records& r = Shared();
  Lookups(state, [&r](int32_t id) { return r.Index[size_t(id)]; });
}
BENCHMARK(Vector_Lookup)->Threads(1)->Threads(4);

}  // namespace
