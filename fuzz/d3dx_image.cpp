// Outside bytes as a picture file: the header information and the texture
// agree, a refused file leaves no texture, and nothing outlives the device.
#include <cstdint>
#include <cstdlib>

#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/d3d9/d3dx9.h"

using namespace duzudora;

namespace {

// Stands in for the window that CreateDevice is given, and drops any pixels handed to it.
class NoPresenter : public D3D9Presenter {
 public:
  void PresentPixels(const uint8_t*, int32_t, int32_t, int32_t, const RECT&) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The upper bound of 16 MiB also keeps the uint32_t casts of size below exact.
  if (size == 0 || size > (1u << 24)) return 0;
  D3DXIMAGE_INFO info;
  const HRESULT infoResult = D3DXGetImageInfoFromFileInMemory(data, uint32_t(size), &info);
  if (infoResult == D3D_OK && (info.Width == 0 || info.Height == 0 || info.Width > kD3DXMaxPictureSide ||
                               info.Height > kD3DXMaxPictureSide))
    std::abort();
  NoPresenter window;
  IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  D3DPRESENT_PARAMETERS p;
  p.BackBufferWidth = 16, p.BackBufferHeight = 16, p.BackBufferFormat = D3DFMT_A8R8G8B8,
  p.BackBufferCount = 1;
  p.SwapEffect = D3DSWAPEFFECT_DISCARD, p.Windowed = 1;
  IDirect3DDevice9* device = nullptr;
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, &window, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &p, &device) !=
      D3D_OK)
    std::abort();
  IDirect3DTexture9* texture = nullptr;
  D3DXIMAGE_INFO source;
  // Runs even when the header was refused, so that a texture made from such a file is caught
  // below.
  const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
      device, data, uint32_t(size), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_SCRATCH,
      D3DX_DEFAULT, D3DX_DEFAULT, 0, &source, nullptr, &texture);
  // Success here requires a readable header, but not the reverse: a good header over damaged
  // picture data may fail, as long as texture stays null.
  if (hr == D3D_OK) {
    D3DSURFACE_DESC d;
    // The order matters: info, texture and d are each read only after the test that shows they
    // were filled.
    if (infoResult != D3D_OK || !texture || texture->GetLevelDesc(0, &d) != D3D_OK || d.Width != info.Width ||
        d.Height != info.Height || source.Width != info.Width)
      std::abort();
    texture->Release();
  } else if (texture) {
    std::abort();
  }
  device->Release();
  d3d->Release();
  // Texture, device and d3d are released by now, on the refused path too, so anything still
  // counted was leaked.
  if (D3D9LiveObjectCount() != 0) std::abort();
  return 0;
}
