/*
 * Keeps the state of a sprite batch (open or closed, flags, transform and lost device) and holds a
 * counted reference to its device from construction to destruction.
 */
#include "duzudora/platform/d3d9/d3dx9.h"

namespace duzudora {

ID3DXSprite::ID3DXSprite(IDirect3DDevice9* device) : FDevice(device) { FDevice->AddRef(); }

ID3DXSprite::~ID3DXSprite() { FDevice->Release(); }

HRESULT ID3DXSprite::GetDevice(IDirect3DDevice9** device) {
  // The caller receives a reference of its own and has to release it.
  if (!device) return D3DERR_INVALIDCALL;
  *device = FDevice;
  FDevice->AddRef();
  return D3D_OK;
}

HRESULT ID3DXSprite::OnLostDevice() {
  FLost = true;
  return D3D_OK;
}

HRESULT ID3DXSprite::OnResetDevice() {
  FLost = false;
  return D3D_OK;
}

HRESULT ID3DXSprite::Begin(uint32_t flags) {
  // Batches do not nest, and none opens between OnLostDevice and OnResetDevice. End tests only
  // FInBatch, so a batch opened before the loss can still be closed.
  if (FInBatch || FLost) return D3DERR_INVALIDCALL;
  FInBatch = true;
  FBatchFlags = flags;
  return D3D_OK;
}

HRESULT ID3DXSprite::End() {
  if (!FInBatch) return D3DERR_INVALIDCALL;
  FInBatch = false;
  return D3D_OK;
}

HRESULT ID3DXSprite::SetTransform(const D3DMATRIX* transform) {
  if (!transform) return D3DERR_INVALIDCALL;
  FTransform = *transform;
  return D3D_OK;
}

HRESULT ID3DXSprite::GetTransform(D3DMATRIX* transform) const {
  if (!transform) return D3DERR_INVALIDCALL;
  *transform = FTransform;
  return D3D_OK;
}

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
  // Cleared before the checks, so a null device leaves the caller with a null sprite.
  if (sprite) *sprite = nullptr;
  if (!device || !sprite) return D3DERR_INVALIDCALL;
  *sprite = new ID3DXSprite(device);
  return D3D_OK;
}

}  // namespace duzudora
