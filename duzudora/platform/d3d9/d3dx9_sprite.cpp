#include "duzudora/platform/d3d9/d3dx9.h"

namespace duzudora {

ID3DXSprite::ID3DXSprite(IDirect3DDevice9* device) : FDevice(device) { FDevice->AddRef(); }

ID3DXSprite::~ID3DXSprite() { FDevice->Release(); }

HRESULT ID3DXSprite::GetDevice(IDirect3DDevice9** device) {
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

HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite) {
  if (sprite) *sprite = nullptr;
  if (!device || !sprite) return D3DERR_INVALIDCALL;
  *sprite = new ID3DXSprite(device);
  return D3D_OK;
}

}  // namespace duzudora
