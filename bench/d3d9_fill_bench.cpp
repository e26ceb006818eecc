// Fill rate of a textured 1920 x 1080 quad on the software device, point and
// linear sampling, opaque and blended, beside pixman compositing the same
// source onto the same destination with the matching filter and operator.
// Like for like: both sides take the same premultiplied A8R8G8B8 picture onto
// an A8R8G8B8 destination of the same size starting grey, one thread, texel
// centres onto pixel centres (pixman's identity transform; our quad shifted
// by half a pixel), SRC against blending off and OVER against ONE /
// INVSRCALPHA. At that mapping bilinear filtering gives the texels
// themselves, which both sides find out and copy (pixman from its identity
// transform, the device from its per-pixel weights of 0). Ours also counts
// the draw call: state, vertices and the triangles' set-up.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "duzudora/platform/d3d9/d3d9.h"
#ifdef DUZ_HAVE_PIXMAN
#include <pixman.h>
#endif

using namespace duzudora;

namespace {

constexpr int kW = 1920, kH = 1080;

class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

uint32_t SourcePixel(int x, int y) {
  // Premultiplied, alpha varying, so that blending does real work.
  const uint32_t a = uint32_t((x + y) & 0xFF);
  return a << 24 | ((x * a / 255) & 0xFF) << 16 | ((y * a / 255) & 0xFF) << 8 | ((x ^ y) * a / 255 & 0xFF);
}

void Ours(benchmark::State& state, bool linear, bool blend) {
  NoPresenter window;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = kW, p.BackBufferHeight = kH, p.BackBufferFormat = D3DFMT_A8R8G8B8,
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD, p.Windowed = 1;
  IDirect3DDevice9* device = nullptr;
  d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device);
  IDirect3DTexture9* texture = nullptr;
  device->CreateTexture(kW, kH, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture, nullptr);
  D3DLOCKED_RECT r;
  texture->LockRect(0, &r, nullptr, 0);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      const uint32_t c = SourcePixel(x, y);
      std::memcpy(static_cast<uint8_t*>(r.pBits) + size_t(y) * r.Pitch + size_t(x) * 4, &c, 4);
    }
  texture->UnlockRect(0);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1, 0);
  device->SetTexture(0, texture);
  device->SetFVF(0x144);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  struct V {
    float x, y, z, rhw;
    uint32_t c;
    float u, v;
  };
  const V quad[4] = {{-0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 0, 0},
                     {kW - 0.5f, -0.5f, 0, 1, 0xFFFFFFFF, 1, 0},
                     {kW - 0.5f, kH - 0.5f, 0, 1, 0xFFFFFFFF, 1, 1},
                     {-0.5f, kH - 0.5f, 0, 1, 0xFFFFFFFF, 0, 1}};
  for (auto _ : state) {
    if (device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(V)) != D3D_OK) state.SkipWithError("draw");
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  device->SetTexture(0, nullptr);
  texture->Release();
  device->Release();
  d3d->Release();
}

void Ours_PointSrc(benchmark::State& s) { Ours(s, false, false); }
void Ours_LinearSrc(benchmark::State& s) { Ours(s, true, false); }
void Ours_PointOver(benchmark::State& s) { Ours(s, false, true); }
void Ours_LinearOver(benchmark::State& s) { Ours(s, true, true); }
BENCHMARK(Ours_PointSrc)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_LinearSrc)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_PointOver)->Unit(benchmark::kMillisecond);
BENCHMARK(Ours_LinearOver)->Unit(benchmark::kMillisecond);

#ifdef DUZ_HAVE_PIXMAN
void Pixman(benchmark::State& state, bool linear, bool over) {
  std::vector<uint32_t> src(size_t(kW) * kH), dst(size_t(kW) * kH, 0xFF808080u);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) src[size_t(y) * kW + x] = SourcePixel(x, y);
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, src.data(), kW * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, dst.data(), kW * 4);
  pixman_image_set_filter(s, linear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  for (auto _ : state)
    pixman_image_composite32(over ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, s, nullptr, d, 0, 0, 0, 0, 0, 0, kW, kH);
  state.SetItemsProcessed(state.iterations() * kW * kH);
  pixman_image_unref(s);
  pixman_image_unref(d);
}
void Pixman_PointSrc(benchmark::State& s) { Pixman(s, false, false); }
void Pixman_LinearSrc(benchmark::State& s) { Pixman(s, true, false); }
void Pixman_PointOver(benchmark::State& s) { Pixman(s, false, true); }
void Pixman_LinearOver(benchmark::State& s) { Pixman(s, true, true); }
BENCHMARK(Pixman_PointSrc)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_LinearSrc)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_PointOver)->Unit(benchmark::kMillisecond);
BENCHMARK(Pixman_LinearOver)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
