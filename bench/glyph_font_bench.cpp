// The glyph-cache font against FreeType itself on the same face and size:
// - LayoutWarm: GetTextInfo and the vertices of a 100-character text whose
//   glyphs are all cached, beside FTC_SBitCache_Lookup and the advances of
//   the same characters through FreeType's cache manager;
// - LayoutCold: the same with nothing cached (both caches emptied between
//   runs, outside the timing);
// - Miss: one glyph that is not cached (rendered and uploaded as A4R4G4B4),
//   beside FT_Load_Char with FT_LOAD_RENDER of the same glyph.
// The device is lost while measuring, so it takes the vertices without
// rasterising them. Items are texts (layouts) or glyphs (misses).
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_fast_directx_font.h"
#include "duzudora/video/zq_video_features.h"

using namespace duzudora;

namespace {

constexpr int32_t kCellHeight = 16;
const std::u16string kText =
    u"The quick brown fox jumps over the lazy dog; 0123456789 PACK MY BOX WITH FIVE DOZEN LIQUOR JUGS (ok)";

class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

// A lost device: draws are accepted and skipped.
struct Device {
  NoPresenter Window;
  IDirect3D9* D3D = nullptr;
  IDirect3DDevice9* D = nullptr;
  explicit Device(int32_t AMaxTexture) {
    ProbeVideoFeatures();
    if (AMaxTexture) VideoFeatures.MaxTextureSize = TPoint{AMaxTexture, AMaxTexture};
    D3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = 640, p.BackBufferHeight = 480, p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1, p.SwapEffect = D3DSWAPEFFECT_DISCARD, p.Windowed = 1;
    D3D->CreateDevice(0, D3DDEVTYPE_HAL, &Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &D);
  }
  ~Device() {
    D->Release();
    D3D->Release();
  }
  std::unique_ptr<TZQFastDirectXFont> Font() {
    auto f = std::make_unique<TZQFastDirectXFont>(D, kCellHeight, 400, false, 1, 0, 0, 0, u"Arial",
                                                  TZQInitialFontCacheSize::ifc256);
    D->InjectLoss();
    return f;
  }
};

// The face fontconfig gives for "Arial" (fonts-dejavu-core). The peer opens
// it by path and runs before our runs: once fontconfig has been initialised
// in the process, FreeType's cache here renders every lookup again (about a
// hundred times slower), which would flatter our figures.
constexpr const char* kFaceFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The same face at the same size through FreeType's cache manager.
struct FreeType {
  static inline const FTC_FaceID kFaceID = reinterpret_cast<FTC_FaceID>(uintptr_t(1));
  FT_Library Library = nullptr;
  FTC_Manager Manager = nullptr;
  FTC_SBitCache SBits = nullptr;
  FTC_CMapCache CMaps = nullptr;
  FT_Face Face = nullptr;
  std::string File;
  FTC_ImageTypeRec Type{};
  FreeType() : File(kFaceFile) {
    FT_Init_FreeType(&Library);
    if (FT_New_Face(Library, File.c_str(), 0, &Face) != 0) {
      Face = nullptr;
      return;
    }
    // A cell height of 16 as the font asks for it.
    const int64_t cell = int64_t(Face->ascender) - Face->descender;
    const auto pixels = FT_UInt((int64_t(kCellHeight) * Face->units_per_EM + cell / 2) / cell);
    FT_Set_Pixel_Sizes(Face, 0, pixels);
    FTC_Manager_New(Library, 0, 0, 0, &Requester, this, &Manager);
    FTC_SBitCache_New(Manager, &SBits);
    FTC_CMapCache_New(Manager, &CMaps);
    Type.face_id = kFaceID;
    Type.width = Type.height = pixels;
    Type.flags = FT_LOAD_DEFAULT | FT_LOAD_RENDER;
  }
  ~FreeType() {
    if (Manager) FTC_Manager_Done(Manager);
    if (Face) FT_Done_Face(Face);
    FT_Done_FreeType(Library);
  }
  static FT_Error Requester(FTC_FaceID, FT_Library ALibrary, FT_Pointer AData, FT_Face* AFace) {
    return FT_New_Face(ALibrary, static_cast<FreeType*>(AData)->File.c_str(), 0, AFace);
  }
  // The advances of the text through the cache.
  int32_t Layout(const std::u16string& AText) {
    int32_t width = 0;
    for (char16_t c : AText) {
      const FT_UInt index = FTC_CMapCache_Lookup(CMaps, kFaceID, -1, c);
      FTC_SBit sbit = nullptr;
      FTC_Node node = nullptr;
      if (FTC_SBitCache_Lookup(SBits, &Type, index, &sbit, &node) == 0 && sbit) width += sbit->xadvance;
      if (node) FTC_Node_Unref(node, Manager);
    }
    return width;
  }
};

void Ours_LayoutWarm(benchmark::State& state) {
  Device device(0);
  auto font = device.Font();
  const TZQDXRect box(0, 0, 2000, 100);
  font->DrawText(kText, box, 0xFFFFFFFFu, 0, 1, 0);
  for (auto _ : state) benchmark::DoNotOptimize(font->DrawText(kText, box, 0xFFFFFFFFu, 0, 1, 0));
  state.SetItemsProcessed(state.iterations());
}

void FreeType_LayoutWarm(benchmark::State& state) {
  FreeType ft;
  if (!ft.Face) return state.SkipWithError("no DejaVu Sans");
  ft.Layout(kText);
  for (auto _ : state) benchmark::DoNotOptimize(ft.Layout(kText));
  state.SetItemsProcessed(state.iterations());
}

void Ours_LayoutCold(benchmark::State& state) {
  Device device(0);
  auto font = device.Font();
  const TZQDXRect box(0, 0, 2000, 100);
  for (auto _ : state) {
    state.PauseTiming();
    font->OnLostDevice();
    font->OnResetDevice(device.D);
    state.ResumeTiming();
    benchmark::DoNotOptimize(font->DrawText(kText, box, 0xFFFFFFFFu, 0, 1, 0));
  }
  state.SetItemsProcessed(state.iterations());
}

void FreeType_LayoutCold(benchmark::State& state) {
  FreeType ft;
  if (!ft.Face) return state.SkipWithError("no DejaVu Sans");
  for (auto _ : state) {
    state.PauseTiming();
    FTC_Manager_Reset(ft.Manager);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ft.Layout(kText));
  }
  state.SetItemsProcessed(state.iterations());
}

// 200 letters cycled through a 256 atlas of 144 cells: each one has been
// evicted by the time it comes round again.
char16_t MissCode(uint64_t AIndex) { return char16_t(0x100 + AIndex % 200); }

void Ours_Miss(benchmark::State& state) {
  Device device(256);
  auto font = device.Font();
  uint64_t i = 0;
  for (auto _ : state) {
    const char16_t c = MissCode(i++);
    benchmark::DoNotOptimize(font->GetTextInfo(std::u16string_view(&c, 1), TZQDXRect(), 0, 1));
  }
  if (font->TexWidth() != 256) state.SkipWithError("the atlas grew");
  state.SetItemsProcessed(state.iterations());
}

void FreeType_Miss(benchmark::State& state) {
  FreeType ft;
  if (!ft.Face) return state.SkipWithError("no DejaVu Sans");
  uint64_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FT_Load_Char(ft.Face, MissCode(i++), FT_LOAD_RENDER));
  state.SetItemsProcessed(state.iterations());
}

}  // namespace

// FreeType's runs first (see kFaceFile).
BENCHMARK(FreeType_LayoutWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(FreeType_LayoutCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(FreeType_Miss)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_LayoutWarm)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_LayoutCold)->Unit(benchmark::kMicrosecond);
BENCHMARK(Ours_Miss)->Unit(benchmark::kMicrosecond);
