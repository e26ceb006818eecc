// Outside UTF-16 through the glyph font's layout and drawing: byte 0 holds
// the DT_ flags, byte 1 the box width in units of 4 pixels, the rest is the
// text (little-endian units). The layout is valid exactly when every
// surrogate has its partner; its box holds its rows; drawing succeeds for a
// valid layout and refuses an invalid one. A small atlas makes glyphs evict
// each other.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_fast_directx_font.h"
#include "duzudora/video/zq_video_features.h"

using namespace duzudora;

namespace {

class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

struct Setup {
  NoPresenter Window;
  IDirect3D9* D3D = nullptr;
  IDirect3DDevice9* Device = nullptr;
  std::unique_ptr<TZQFastDirectXFont> Font;
  Setup() {
    ProbeVideoFeatures();
    VideoFeatures.MaxTextureSize = TPoint{256, 256};
    D3D = Direct3DCreate9(D3D_SDK_VERSION);
    D3DPRESENT_PARAMETERS p;
    p.BackBufferWidth = 256, p.BackBufferHeight = 256, p.BackBufferFormat = D3DFMT_A8R8G8B8;
    p.BackBufferCount = 1, p.SwapEffect = D3DSWAPEFFECT_DISCARD, p.Windowed = 1;
    if (!D3D || D3D->CreateDevice(0, D3DDEVTYPE_HAL, &Window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p,
                                  &Device) != D3D_OK)
      std::abort();
    Font = std::make_unique<TZQFastDirectXFont>(Device, 16, 400, false, 1, 0, 0, 0, u"Arial",
                                                TZQInitialFontCacheSize::ifc256);
    if (!Font->IsValid()) std::abort();
  }
  ~Setup() {
    Font.reset();
    Device->Release();
    D3D->Release();
  }
};

bool Paired(const std::u16string& AText) {
  for (size_t i = 0; i < AText.size(); ++i) {
    const char16_t c = AText[i];
    if (c >= 0xD800 && c < 0xDC00) {
      if (i + 1 >= AText.size() || AText[i + 1] < 0xDC00 || AText[i + 1] >= 0xE000) return false;
      ++i;
    } else if (c >= 0xDC00 && c < 0xE000) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2 || size > (1u << 17)) return 0;
  const uint32_t format = data[0] & (DT_CENTER | DT_RIGHT | DT_VCENTER | DT_BOTTOM | DT_WORDBREAK);
  const float width = float(data[1]) * 4;
  std::u16string text;
  for (size_t i = 2; i + 1 < size; i += 2) text += char16_t(data[i] | (data[i + 1] << 8));
  const TZQDXRect box(8, 8, 8 + width, 248);
  const TZQTextInfo info = setup.Font->GetTextInfo(text, box, format, 1.0f);
  if (info.Valid != Paired(text)) std::abort();
  if (info.Valid) {
    if (info.Rows.empty()) std::abort();
    float widest = 0, height = 0;
    for (const auto& row : info.Rows) {
      if (!(row.Width >= 0) || !(row.Height >= 0) || row.Text.size() > text.size()) std::abort();
      widest = std::max(widest, row.Width);
      height += row.Height;
    }
    if (std::fabs(info.Rect.GetWidth() - widest) > 1e-3f * std::max(1.0f, widest) ||
        std::fabs(info.Rect.GetHeight() - height) > 1e-3f * std::max(1.0f, height))
      std::abort();
  }
  const HRESULT hr = setup.Font->DrawText(text, info, 0xFFFFFFFFu, data[0] & kZQFastFontLinearFilter);
  if ((hr == S_OK) != info.Valid) std::abort();
  return 0;
}
