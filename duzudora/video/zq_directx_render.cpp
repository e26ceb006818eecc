// Render state, stencil passes, copies, the render-target stack and the
// conversions between bitmaps, pictures, surfaces and textures.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

// Drives the Direct3D 9 device's fixed state, moves pictures between GPU resources and GDI
// bitmaps, and redirects drawing to other targets. Calls that take integer IDs look them up in
// DirectXResources(); an ID without a record leads to a skipped operation, S_OK or a null bitmap.
// Redirection is a push and pop on FRenderTargetStack, so activations and deactivations must pair
// up in reverse order. Creating functions hand out a store ID, or -1 when creation fails. Colour
// data travels with the picture in the ImageData of the store records, where the video processor
// copy reads it.
bool Is32BitRgb(D3DFORMAT AFormat) { return AFormat == D3DFMT_A8R8G8B8 || AFormat == D3DFMT_X8R8G8B8; }

// Level 0 (or ALevel) of a store texture with a reference the caller drops.
IDirect3DSurface9* Level(const TZQDirectXTexture* ATexture, uint32_t ALevel = 0) {
  // Stays null for a missing record, a missing texture or a failed GetSurfaceLevel, so callers
  // need only one null test before they use and release the result.
  IDirect3DSurface9* surface = nullptr;
  if (ATexture && ATexture->Texture) ATexture->Texture->GetSurfaceLevel(ALevel, &surface);
  return surface;
}

}  // namespace

// Takes its own references, so the activating method can drop the ones it got from the device
// while the saved target and depth surface stay alive until the item is popped. Either pointer may
// be null, for instance when no depth surface was bound or saved.
TZQRTStackItem::TZQRTStackItem(IDirect3DSurface9* ASurface, IDirect3DSurface9* ADepth)
    : FDepth(ADepth), FSurface(ASurface) {
  if (FSurface) FSurface->AddRef();
  if (FDepth) FDepth->AddRef();
}

// Runs when the popping method's unique_ptr goes out of scope, which is after the surfaces have
// been handed back to the device.
TZQRTStackItem::~TZQRTStackItem() {
  ReleaseInterface(FDepth);
  ReleaseInterface(FSurface);
}

// ---------------------------------------------------------------- render state

void TZQDirectX::SetTexture(int32_t ATextureID) {
  // An unknown ID unbinds stage 0 instead of leaving the previous texture in place, so later draws
  // can't pick up a stale picture.
  if (!FD3DDevice) return;
  const auto texture = DirectXResources().GetTexture(ATextureID);
  FD3DDevice->SetTexture(0, texture ? texture->Texture : nullptr);
}

// Affects magnification and minification on sampler 0; the mip filter is left as it was.
void TZQDirectX::SetFilter(bool AValue) {
  if (!FD3DDevice) return;
  const uint32_t filter = AValue ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  FD3DDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
  FD3DDevice->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
}

// Switches blending together with the test, so turning the test off also ends alpha blending.
// FAlphaFunc is sent on each enable, which is how a value stored by SetAlphaFunc before the device
// existed reaches it.
void TZQDirectX::SetAlphaTest(bool AValue) {
  SetAlphaBlend(AValue);
  if (!FD3DDevice) return;
  if (AValue) {
    FD3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    FD3DDevice->SetRenderState(D3DRS_ALPHAREF, 17);
    FD3DDevice->SetRenderState(D3DRS_ALPHAFUNC, FDeviceProperties.FAlphaFunc);
  } else {
    FD3DDevice->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
  }
}

// Remembers the function even without a device; SetAlphaTest(true) applies the remembered value
// later.
void TZQDirectX::SetAlphaFunc(uint32_t AValue) {
  FDeviceProperties.FAlphaFunc = AValue;
  if (FD3DDevice) FD3DDevice->SetRenderState(D3DRS_ALPHAFUNC, AValue);
}

// Enabling resets both blend factors to source alpha and its inverse, overwriting a factor set
// through SetDestBlend while FDestBlend keeps the old value. A custom destination factor must
// therefore be set after this call or after SetAlphaTest(true).
void TZQDirectX::SetAlphaBlend(bool AValue) {
  if (!FD3DDevice) return;
  if (AValue) {
    FD3DDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    FD3DDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    FD3DDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  } else {
    FD3DDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  }
}

// Changes only the destination factor. It has a visible effect while blending is enabled, and the
// next SetAlphaBlend(true) replaces it on the device.
void TZQDirectX::SetDestBlend(uint32_t AValue) {
  FDeviceProperties.FDestBlend = AValue;
  if (FD3DDevice) FD3DDevice->SetRenderState(D3DRS_DESTBLEND, AValue);
}

void TZQDirectX::SetBlendOp(uint32_t AValue) {
  FDeviceProperties.FBlendOp = AValue;
  if (FD3DDevice) FD3DDevice->SetRenderState(D3DRS_BLENDOP, AValue);
}

// Uses one mode for both U and V of sampler 0, so the two axes can't differ through this call.
void TZQDirectX::SetTextureAddressMode(uint32_t AValue) {
  FDeviceProperties.FTextureAddressMode = AValue;
  if (!FD3DDevice) return;
  FD3DDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, AValue);
  FD3DDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, AValue);
}

// First step of stencil drawing: what is drawn next marks the stencil buffer. The comparison
// passes for each pixel, so AStencilPassFunc is applied wherever the depth test, if enabled,
// passes too.
void TZQDirectX::StencilWritePass(uint32_t AStencilPassFunc, bool ADisableWrite) {
  if (!FD3DDevice) return;
  FD3DDevice->SetRenderState(D3DRS_STENCILENABLE, 1);
  FD3DDevice->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  FD3DDevice->SetRenderState(D3DRS_STENCILPASS, AStencilPassFunc);
  // Draws the shape into the stencil buffer alone. Both masks stay off after this call, so
  // StencilRenderPass or StencilClearPass has to follow before normal drawing shows up again.
  if (ADisableWrite) {
    FD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, 0);
    FD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  }
}

// Second step: draws through the mask left by StencilWritePass. It doesn't set D3DRS_STENCILENABLE
// itself and relies on the write pass having done so; without that the comparison set here has no
// effect.
void TZQDirectX::StencilRenderPass(uint32_t AStencilFunc, uint32_t AStencilPassFunc,
                                   uint32_t AStencilFailFunc, uint32_t AStencilRef) {
  if (!FD3DDevice) return;
  FD3DDevice->SetRenderState(D3DRS_STENCILREF, AStencilRef);
  FD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  FD3DDevice->SetRenderState(D3DRS_STENCILFUNC, AStencilFunc);
  FD3DDevice->SetRenderState(D3DRS_STENCILFAIL, AStencilFailFunc);
  FD3DDevice->SetRenderState(D3DRS_STENCILPASS, AStencilPassFunc);
  // 15 is the red, green, blue and alpha write bits together (1 + 2 + 4 + 8), undoing the 0 a
  // write pass may have left.
  FD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
}

// Last step: ends stencil testing and restores both write masks, so it also recovers from a write
// pass with no render pass after it. The stencil buffer's contents are not erased.
void TZQDirectX::StencilClearPass() {
  if (!FD3DDevice) return;
  FD3DDevice->SetRenderState(D3DRS_ZWRITEENABLE, 1);
  FD3DDevice->SetRenderState(D3DRS_STENCILENABLE, 0);
  FD3DDevice->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
}

// ---------------------------------------------------------------- clearing and copies

void TZQDirectX::ClearTarget(uint32_t AColor) {
  // Only the colour is cleared; the depth and stencil arguments are ignored because their flags
  // are absent. With no rectangles given, the whole viewport of the current target is affected.
  if (FD3DDevice) FD3DDevice->Clear(0, nullptr, D3DCLEAR_TARGET, AColor, 0.0f, 0);
}

// Shared by the copies whose destination format is known from a store record. ASource and the
// device must be valid, as nothing is checked here; both callers test them first.
HRESULT TZQDirectX::CopyWithProcessor(IDirect3DSurface9* ASource, const RECT* ASourceRect,
                                      IDirect3DSurface9* ADest, D3DFORMAT ADestFormat, const RECT* ADestRect,
                                      D3DTEXTUREFILTERTYPE AFilter, TZQAdditionalImageData& AImageData) {
  D3DSURFACE_DESC source;
  ASource->GetDesc(&source);
  // The processor path needs a source in the image surface format and a destination in the back
  // buffer format. It gets the picture's colour data for the conversion but not AFilter, which
  // matters only to the StretchRect fallback.
  if (FVideoProcessorBlt && source.Format == VideoFeatures.ImageSurfaceFormat &&
      ADestFormat == VideoFeatures.BackBufferFormat)
    return FVideoProcessorBlt(ASource, ASourceRect, ADest, ADestRect, &AImageData.ColorSpaceData);
  return FD3DDevice->StretchRect(ASource, ASourceRect, ADest, ADestRect, AFilter);
}

HRESULT TZQDirectX::StretchRect(int32_t SourceSurfaceID, const RECT* SourceRect, int32_t DestSurfaceID,
                                const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter) {
  auto& store = DirectXResources();
  auto source = store.GetSurface(SourceSurfaceID);
  auto dest = store.GetSurface(DestSurfaceID);
  // A missing device, record or surface yields S_OK with nothing copied, so a caller can't read
  // success as proof that pixels moved.
  if (!FD3DDevice || !source || !dest || !source->Surface || !dest->Surface) return S_OK;
  const HRESULT hr = CopyWithProcessor(source->Surface, SourceRect, dest->Surface, dest->Format, DestRect,
                                       Filter, source->ImageData);
  // The colour data must follow the pixels, or a later copy out of the destination would convert
  // with data of an earlier picture.
  dest->ImageData = source->ImageData;
  return hr;
}

HRESULT TZQDirectX::StretchRectFromTexture(int32_t SourceTextureID, int32_t SourceLevelIndex,
                                           const RECT* SourceRect, int32_t DestSurfaceID,
                                           const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter) {
  auto& store = DirectXResources();
  const auto texture = store.GetTexture(SourceTextureID);
  const auto dest = store.GetSurface(DestSurfaceID);
  // The index is signed, so it has to be rejected below zero before the cast to unsigned: -1 would
  // become 4294967295. An index past the last level is left to GetSurfaceLevel, whose error is
  // returned.
  if (!FD3DDevice || !texture || !texture->Texture || !dest || !dest->Surface || SourceLevelIndex < 0)
    return S_OK;
  IDirect3DSurface9* level = nullptr;
  HRESULT hr = texture->Texture->GetSurfaceLevel(uint32_t(SourceLevelIndex), &level);
  if (hr < 0) return hr;
  hr = FD3DDevice->StretchRect(level, SourceRect, dest->Surface, DestRect, Filter);
  // GetSurfaceLevel added a reference, which has to be dropped whether or not the copy worked, or
  // the texture would be kept alive.
  level->Release();
  return hr;
}

HRESULT TZQDirectX::StretchRectToTexture(int32_t SourceSurfaceID, const RECT* SourceRect,
                                         int32_t DestTextureID, const RECT* DestRect,
                                         D3DTEXTUREFILTERTYPE Filter) {
  auto& store = DirectXResources();
  auto source = store.GetSurface(SourceSurfaceID);
  auto texture = store.GetTexture(DestTextureID);
  if (!FD3DDevice || !source || !source->Surface || !texture || !texture->Texture) return S_OK;
  // Copies into level 0 only; further mip levels keep their old contents.
  IDirect3DSurface9* level = Level(texture);
  if (!level) return S_OK;
  const HRESULT hr = CopyWithProcessor(source->Surface, SourceRect, level, texture->Format, DestRect, Filter,
                                       source->ImageData);
  level->Release();
  texture->ImageData = source->ImageData;
  return hr;
}

// ADestSurface comes from the caller and has no store record, so this is a plain StretchRect with
// no colour data passed on. The reference stays the caller's.
HRESULT TZQDirectX::StretchRectToSurface(IDirect3DSurface9* ADestSurface, int32_t SourceSurfaceID,
                                         const RECT* SourceRect, const RECT* DestRect,
                                         D3DTEXTUREFILTERTYPE Filter) {
  const auto source = DirectXResources().GetSurface(SourceSurfaceID);
  if (!FD3DDevice || !source || !source->Surface) return S_OK;
  return FD3DDevice->StretchRect(source->Surface, SourceRect, ADestSurface, DestRect, Filter);
}

HRESULT TZQDirectX::StretchRectToBackBuffer(int32_t SourceSurfaceID, const RECT* SourceRect,
                                            const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter) {
  auto source = DirectXResources().GetSurface(SourceSurfaceID);
  if (!FD3DDevice || !source || !source->Surface) return S_OK;
  // The back buffer has no store record to copy ImageData to, so the source's colour data is used
  // for this one conversion only. Filter applies just to the StretchRect below.
  if (FVideoProcessorBlt)
    return FVideoProcessorBlt(source->Surface, SourceRect, FBackBuffer, DestRect,
                              &source->ImageData.ColorSpaceData);
  return FD3DDevice->StretchRect(source->Surface, SourceRect, FBackBuffer, DestRect, Filter);
}

HRESULT TZQDirectX::StretchRectFromBackBuffer(int32_t DestSurfaceID, const RECT* SourceRect,
                                              const RECT* DestRect, D3DTEXTUREFILTERTYPE Filter) {
  const auto dest = DirectXResources().GetSurface(DestSurfaceID);
  if (!FD3DDevice || !dest || !dest->Surface) return S_OK;
  return FD3DDevice->StretchRect(FBackBuffer, SourceRect, dest->Surface, DestRect, Filter);
}

// ---------------------------------------------------------------- render targets

void TZQDirectX::ActivateRenderTargetTexture(int32_t ARenderTargetID) {
  auto& store = DirectXResources();
  const auto texture = store.GetTexture(ARenderTargetID);
  if (!FD3DDevice || !texture) return;
  IDirect3DSurface9* target = Level(texture);
  if (!target) return;
  IDirect3DSurface9 *previous = nullptr, *depth = nullptr;
  // The old surfaces have to be read before SetRenderTarget replaces them. Both calls add
  // references; depth stays null if no depth surface is bound.
  FD3DDevice->GetRenderTarget(0, &previous);
  FD3DDevice->GetDepthStencilSurface(&depth);
  FD3DDevice->SetRenderTarget(0, target);
  // A texture flagged as needing its own depth surface gets it bound here. Without the flag the
  // current depth surface stays in use.
  if (texture->NeedDepthSencil)
    if (const auto stencil = store.GetSurface(texture->DepthSencilSurfaceID))
      FD3DDevice->SetDepthStencilSurface(stencil->Surface);
  FRenderTargetStack->Add(new TZQRTStackItem(previous, depth));
  // The stack item holds its own references by now, and the device holds one on the new target, so
  // the local ones can go.
  ReleaseInterface(previous);
  ReleaseInterface(depth);
  target->Release();
}

// The depth surface is saved and unbound only when ADisableDepthBuffering is set. Otherwise the
// item carries a null depth and the bound depth surface is left alone.
void TZQDirectX::ActivateRenderTargetSurface(int32_t ARenderTargetID, bool ADisableDepthBuffering) {
  const auto surface = DirectXResources().GetSurface(ARenderTargetID);
  if (!FD3DDevice || !surface) return;
  FDisableDepthBuffering = ADisableDepthBuffering;
  IDirect3DSurface9 *previous = nullptr, *depth = nullptr;
  FD3DDevice->GetRenderTarget(0, &previous);
  FD3DDevice->SetRenderTarget(0, surface->Surface);
  if (FDisableDepthBuffering) {
    FD3DDevice->GetDepthStencilSurface(&depth);
    FD3DDevice->SetDepthStencilSurface(nullptr);
  }
  FRenderTargetStack->Add(new TZQRTStackItem(previous, depth));
  ReleaseInterface(previous);
  ReleaseInterface(depth);
}

void TZQDirectX::DeActivateRenderTargetTexture(int32_t) {
  if (!FRenderTargetStack || FRenderTargetStack->GetCount() == 0) return;
  // ExtractLast takes the item off the stack and the unique_ptr takes ownership, so the saved
  // references are released on each way out, including the return without a device.
  std::unique_ptr<TZQRTStackItem> item(static_cast<TZQRTStackItem*>(FRenderTargetStack->ExtractLast()));
  if (!FD3DDevice) return;
  FD3DDevice->SetRenderTarget(0, item->Surface());
  // Restores the depth surface in every case, since activation saves it in every case. A null
  // depth unbinds, which matches a state where none was bound.
  FD3DDevice->SetDepthStencilSurface(item->Depth());
}

void TZQDirectX::DeActivateRenderTargetSurface() {
  if (!FRenderTargetStack || FRenderTargetStack->GetCount() == 0) return;
  std::unique_ptr<TZQRTStackItem> item(static_cast<TZQRTStackItem*>(FRenderTargetStack->ExtractLast()));
  if (!FD3DDevice) return;
  FD3DDevice->SetRenderTarget(0, item->Surface());
  // The depth is put back only if activation removed it. With the flag off the item's depth is
  // null, and setting it would unbind a depth surface that was meant to stay.
  if (FDisableDepthBuffering) FD3DDevice->SetDepthStencilSurface(item->Depth());
}

// ---------------------------------------------------------------- conversions

int32_t TZQDirectX::CreateSurfaceFromBitmap(TBitmap* Bitmap) {
  if (!FD3DDevice || !Bitmap) return -1;
  auto& store = DirectXResources();
  int32_t id = -1;
  const HRESULT hr = store.CreateSurface(this, Bitmap->Width(), Bitmap->Height(),
                                         VideoFeatures.BackBufferFormat, D3DPOOL_DEFAULT, id);
  if (hr < 0 || id < 0) {
    // A call that reports success but gives no valid ID still counts as failure and is logged as
    // E_FAIL.
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return -1;
  }
  const auto record = store.GetSurface(id);
  IDirect3DSurface9* surface = record->Surface;
  HDC dc = nullptr;
  if (surface->GetDC(&dc) >= 0) {
    // GDI copies the pixels one to one, as the surface was created at the bitmap's size. The DC
    // must be released before the surface can be used for other work.
    BitBlt(dc, 0, 0, Bitmap->Width(), Bitmap->Height(), Bitmap->Canvas()->Handle, 0, 0, SRCCOPY);
    surface->ReleaseDC(dc);
  }
  return id;
}

int32_t TZQDirectX::CreateSurfaceFromZQImage(const IZQImagePtr& AImage) {
  if (!FD3DDevice || !AImage) return -1;
  auto& store = DirectXResources();
  int32_t id = -1;
  // NV12 images first try the store's own route. If that gives no surface, the generic path below
  // takes over instead of failing.
  if (AImage->IsNV12() && store.CreateSurfaceFromImage(this, AImage, id) >= 0 && id >= 0) return id;
  const D3DFORMAT format = ZQPixelFormatToD3DFormat(AImage);  // raises for codes without a format
  // The NV12 attempt may have written to id, so it is reset; otherwise the id < 0 test below could
  // pass on a leftover value.
  id = -1;
  const HRESULT hr =
      store.CreateSurface(this, AImage->GetWidth(), AImage->GetHeight(), format, D3DPOOL_DEFAULT, id);
  if (hr < 0 || id < 0) {
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return -1;
  }
  auto record = store.GetSurface(id);
  record->ImageData.FillFromImage(AImage);
  // A picture already held in a hardware surface is copied surface to surface, skipping the lock
  // and the copy through memory.
  if (IDirect3DSurface9* hardware = AImage->GetHWSurface()) {
    const HRESULT copied = FD3DDevice->StretchRect(hardware, nullptr, record->Surface, nullptr, D3DTEXF_NONE);
    if (copied < 0) LogDirectXError(copied);
    return id;
  }
  D3DLOCKED_RECT locked;
  const HRESULT lockHr = record->Surface->LockRect(&locked, nullptr, 0);
  if (lockHr < 0) {
    // A surface without the picture would be shown as if it had it.
    LogDirectXError(lockHr);
    store.ReleaseSurface(id);
    return -1;
  }
  // The pitch is passed along because the driver may pad rows, so it can't be derived from the
  // width.
  CopyImageToBits(AImage, locked.pBits, locked.Pitch);
  record->Surface->UnlockRect();
  return id;
}

int32_t TZQDirectX::CreateTextureFromBitmap(TBitmap* ABitmap, TPoint ATargetSize, int32_t AMipCount) {
  if (!FD3DDevice || !ABitmap) return -1;
  auto& store = DirectXResources();
  int32_t id = -1;
  // The managed pool lets the levels be written through GDI and keeps a system-memory copy, so the
  // texture survives a device reset.
  const HRESULT hr = store.CreateTexture(this, ATargetSize.X, ATargetSize.Y, AMipCount, 0,
                                         VideoFeatures.BackBufferFormat, D3DPOOL_MANAGED, id);
  if (hr < 0 || id < 0) {
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return -1;
  }
  const auto texture = store.GetTexture(id);
  // Fills each level from the full-size bitmap instead of from the level above, so scaling losses
  // don't add up from level to level.
  for (int32_t i = 0; i < AMipCount; ++i) {
    IDirect3DSurface9* level = Level(texture, uint32_t(i));
    if (!level) continue;
    HDC dc = nullptr;
    if (level->GetDC(&dc) >= 0) {
      SetStretchBltMode(dc, HALFTONE);
      // Each level halves the size by a shift: for a 256 x 128 target, level 3 is 32 x 16.
      StretchBlt(dc, 0, 0, ATargetSize.X >> i, ATargetSize.Y >> i, ABitmap->Canvas()->Handle, 0, 0,
                 ABitmap->Width(), ABitmap->Height(), SRCCOPY);
      level->ReleaseDC(dc);
    }
    level->Release();
  }
  return id;
}

// Builds a one-level texture in which pixels close to AColorToAlpha get the alpha AAlpha and the
// others are opaque. The bitmap format is checked before the device, so a null or non-32-bit
// bitmap throws even when no device exists.
int32_t TZQDirectX::CreateAlphaTextureFromBitmap(TBitmap* ABitmap, uint32_t AColorToAlpha, uint32_t AAlpha,
                                                 int32_t AColorThreshold) {
  if (!ABitmap || ABitmap->PixelFormat() != TPixelFormat::pf32bit)
    throw Exception("CreateAlphaTextureFromBitmap. Bitmap must be 32 bit.");
  if (!FD3DDevice) return -1;
  auto& store = DirectXResources();
  int32_t id = -1;
  const HRESULT hr = store.CreateTexture(this, ABitmap->Width(), ABitmap->Height(), 1, 0, D3DFMT_A8R8G8B8,
                                         D3DPOOL_MANAGED, id);
  if (hr < 0 || id < 0) {
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return -1;
  }
  const auto record = store.GetTexture(id);
  IDirect3DTexture9* texture = record->Texture;
  D3DLOCKED_RECT locked;
  if (texture->LockRect(0, &locked, nullptr, 0) < 0) return id;
  // The key colour has red in its lowest byte, as a GDI COLORREF does: 0x0000FF is pure red,
  // giving keyR 255 and keyG and keyB 0. The D3D pixels written below have blue lowest.
  const int32_t keyR = int32_t(AColorToAlpha & 0xFF), keyG = int32_t((AColorToAlpha >> 8) & 0xFF),
                keyB = int32_t((AColorToAlpha >> 16) & 0xFF);
  // The threshold is inclusive and applies per channel: with a key of 100 and a threshold of 5,
  // values 95 to 105 match. A negative threshold matches nothing.
  const auto near = [&](int32_t a, int32_t b) { return std::abs(a - b) <= AColorThreshold; };
  for (int32_t y = 0; y < ABitmap->Height(); ++y) {
    const uint8_t* src = ABitmap->ScanLine(y);
    auto* dst = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    for (int32_t x = 0; x < ABitmap->Width(); ++x) {
      // 32-bit bitmap rows store bytes as blue, green, red and a fourth one, which is not read;
      // the alpha comes from the key test alone.
      const int32_t b = src[x * 4], g = src[x * 4 + 1], r = src[x * 4 + 2];
      const uint32_t alpha = near(r, keyR) && near(g, keyG) && near(b, keyB) ? AAlpha : 255u;
      // Packs A8R8G8B8: a red pixel (255, 0, 0) that matches with AAlpha 0 becomes 0x00FF0000, and
      // one that doesn't match becomes 0xFFFF0000.
      const uint32_t argb = (alpha << 24) | (uint32_t(r) << 16) | (uint32_t(g) << 8) | uint32_t(b);
      std::memcpy(dst + size_t(x) * 4, &argb, 4);
    }
  }
  texture->UnlockRect(0);
  return id;
}

namespace {

// The render target's pixels through a system-memory copy; null when a
// step fails.
std::unique_ptr<TBitmap> BitmapFromRenderTargetData(IDirect3DDevice9* ADevice, IDirect3DSurface9* ASource,
                                                    const D3DSURFACE_DESC& ADesc) {
  // GetRenderTargetData needs a system-memory surface of the source's exact size and format, hence
  // the values from ADesc.
  IDirect3DSurface9* copy = nullptr;
  if (ADevice->CreateOffscreenPlainSurface(ADesc.Width, ADesc.Height, ADesc.Format, D3DPOOL_SYSTEMMEM, &copy,
                                           nullptr) < 0)
    return nullptr;
  std::unique_ptr<TBitmap> bitmap;
  D3DLOCKED_RECT locked;
  if (ADevice->GetRenderTargetData(ASource, copy) >= 0 &&
      copy->LockRect(&locked, nullptr, D3DLOCK_READONLY) >= 0) {
    // Four bytes per pixel holds because the caller lets in only formats that pass Is32BitRgb.
    const size_t row = size_t(ADesc.Width) * 4;
    // Row by row: the locked pitch may be wider than the bitmap's rows.
    std::vector<uint8_t> packed(row * ADesc.Height);
    // With a width of 100 a row is 400 bytes; if the pitch is 512, row 2 is read from offset 1024
    // and stored at 800.
    for (uint32_t y = 0; y < ADesc.Height; ++y)
      std::memcpy(&packed[y * row],
                  static_cast<const uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch), row);
    copy->UnlockRect();
    HBITMAP screen = CreateCompatibleBitmap(nullptr, int32_t(ADesc.Width), int32_t(ADesc.Height));
    if (screen && SetBitmapBits(screen, uint32_t(packed.size()), packed.data()) > 0) {
      // CopyImage makes a separate DIB section, which goes to the TBitmap, while the intermediate
      // bitmap is deleted below whether or not this succeeds.
      if (HBITMAP dib = CopyImage(screen, IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION)) {
        bitmap = std::make_unique<TBitmap>();
        bitmap->SetHandle(dib);
      }
    }
    DeleteObject(screen);
  }
  copy->Release();
  return bitmap;
}

}  // namespace

std::unique_ptr<TBitmap> TZQDirectX::CreateBitmapFromSurface(IDirect3DSurface9* Source, int32_t BitmapWidth,
                                                             int32_t BitmapHeight) {
  if (!Source || !FD3DDevice) return nullptr;
  D3DSURFACE_DESC desc;
  Source->GetDesc(&desc);
  // The direct readback needs a render target with 32-bit pixels. When it gives null, control
  // falls through to the scaled copy below instead of reporting an error.
  if ((desc.Usage & D3DUSAGE_RENDERTARGET) && Is32BitRgb(desc.Format))
    if (auto bitmap = BitmapFromRenderTargetData(FD3DDevice, Source, desc)) return bitmap;

  auto& store = DirectXResources();
  int32_t id = -1;
  // This temporary target is created lockable, as GetDC on a render target requires it, and in the
  // requested size so that StretchRect does the scaling.
  HRESULT hr = store.CreateRenderTarget(this, BitmapWidth, BitmapHeight, VideoFeatures.BackBufferFormat,
                                        D3DMULTISAMPLE_NONE, 0, true, id);
  if (hr < 0 || id < 0) {
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return nullptr;
  }
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  bitmap->SetSize(BitmapWidth, BitmapHeight);
  auto record = store.GetSurface(id);
  IDirect3DSurface9* target = record->Surface;
  const RECT dest{0, 0, BitmapWidth, BitmapHeight};
  hr = FD3DDevice->StretchRect(Source, nullptr, target, &dest,
                               D3DTEXTUREFILTERTYPE(VideoFeatures.StrechRectFilter));
  HDC dc = nullptr;
  // hr chains the steps: a failed stretch skips GetDC, and a failed GetDC skips the BitBlt, so the
  // single check at the end covers both.
  if (hr >= 0) hr = target->GetDC(&dc);
  if (hr >= 0) {
    BitBlt(bitmap->Canvas()->Handle, 0, 0, BitmapWidth, BitmapHeight, dc, 0, 0, SRCCOPY);
    target->ReleaseDC(dc);
  }
  // Releasing before the error check frees the temporary target on success and failure alike.
  store.ReleaseSurface(id);
  if (hr < 0) {
    LogDirectXError(hr);
    return nullptr;
  }
  return bitmap;
}

std::unique_ptr<TBitmap> TZQDirectX::CreateBitmapFromSurface(int32_t SourceID, int32_t BitmapWidth,
                                                             int32_t BitmapHeight) {
  const auto source = DirectXResources().GetSurface(SourceID);
  if (!source) return nullptr;
  return CreateBitmapFromSurface(source->Surface, BitmapWidth, BitmapHeight);
}

std::unique_ptr<TBitmap> TZQDirectX::CreateBitmapFromTexture(int32_t SourceID, int32_t BitmapWidth,
                                                             int32_t BitmapHeight) {
  IDirect3DSurface9* level = Level(DirectXResources().GetTexture(SourceID));
  if (!level) return nullptr;
  // The surface overload does the work on level 0; the level reference has to outlive that call
  // and is dropped right after it.
  auto bitmap = CreateBitmapFromSurface(level, BitmapWidth, BitmapHeight);
  level->Release();
  return bitmap;
}

// Works on MainDirectX instead of this object's device. The image goes into a temporary surface,
// which CreateBitmapFromSurface then reads back at the requested size.
std::unique_ptr<TBitmap> TZQDirectX::CreateBitmapFromZQImage(const IZQImagePtr& AImage, int32_t BitmapWidth,
                                                             int32_t BitmapHeight) {
  if (!MainDirectX || !AImage) return nullptr;
  auto& store = DirectXResources();
  int32_t id = -1;
  const HRESULT hr = store.CreateSurface(MainDirectX, AImage->GetWidth(), AImage->GetHeight(),
                                         ZQPixelFormatToD3DFormat(AImage), D3DPOOL_DEFAULT, id);
  if (hr < 0 || id < 0) {
    LogDirectXError(hr < 0 ? hr : E_FAIL);
    return nullptr;
  }
  auto record = store.GetSurface(id);
  std::unique_ptr<TBitmap> bitmap;
  D3DLOCKED_RECT locked;
  // If the lock fails, bitmap stays null and the temporary surface is still released below.
  if (record->Surface->LockRect(&locked, nullptr, 0) >= 0) {
    CopyImageToBits(AImage, locked.pBits, locked.Pitch);
    // The surface must be unlocked before CreateBitmapFromSurface uses it as a StretchRect source.
    record->Surface->UnlockRect();
    record->ImageData.FillFromImage(AImage);
    bitmap = MainDirectX->CreateBitmapFromSurface(record->Surface, BitmapWidth, BitmapHeight);
  }
  store.ReleaseSurface(id);
  return bitmap;
}

// Writes the pixels through a lock, so the surface must be lockable; a failed lock is logged and
// leaves it unchanged.
void TZQDirectX::FillSurface(IDirect3DSurface9* Surface, D3DCOLOR FillColor) {
  if (!Surface) return;
  D3DSURFACE_DESC desc;
  Surface->GetDesc(&desc);
  if (desc.Width == 0 || desc.Height == 0) return;
  // Only formats of 32-bit pixels take a 32-bit value per pixel.
  if (!Is32BitRgb(desc.Format)) {
    LogDirectXError(D3DERR_INVALIDCALL);
    return;
  }
  D3DLOCKED_RECT locked;
  const HRESULT hr = Surface->LockRect(&locked, nullptr, 0);
  if (hr < 0) {
    LogDirectXError(hr);
    return;
  }
  for (uint32_t y = 0; y < desc.Height; ++y) {
    // Rows start at multiples of the pitch, and just Width pixels are written in each, so padding
    // bytes are not touched.
    auto* row = static_cast<uint8_t*>(locked.pBits) + size_t(y) * size_t(locked.Pitch);
    for (uint32_t x = 0; x < desc.Width; ++x) std::memcpy(row + size_t(x) * 4, &FillColor, 4);
  }
  Surface->UnlockRect();
}

// Fills level 0 through a CPU lock, with FillSurface's format limits. FillTextureEx is the
// counterpart that lets the device do the fill.
void TZQDirectX::FillTexture(int32_t TextureID, D3DCOLOR FillColor) {
  IDirect3DSurface9* level = Level(DirectXResources().GetTexture(TextureID));
  if (!level) return;
  FillSurface(level, FillColor);
  level->Release();
}

void TZQDirectX::FillTextureEx(int32_t TextureID, D3DCOLOR FillColor) {
  IDirect3DSurface9* level = Level(DirectXResources().GetTexture(TextureID));
  if (!level) return;
  // ColorFill runs on the device and needs no lock, which suits render-target textures in the
  // default pool. Direct3D 9 refuses it for managed textures, which FillTexture can handle.
  if (FD3DDevice) FD3DDevice->ColorFill(level, nullptr, FillColor);
  level->Release();
}

}  // namespace duzudora
