#pragma once
// The D3DX picture calls of the software device: textures from BMP, PNG, JPEG
// and uncompressed DDS files, their header information, and saving as PNG.
#include <cstdint>

#include "duzudora/platform/d3d9/d3d9.h"

namespace duzudora {

inline constexpr uint32_t D3DX_DEFAULT = 0xFFFFFFFFu;
inline constexpr uint32_t D3DX_DEFAULT_NONPOW2 = 0xFFFFFFFEu;
inline constexpr HRESULT D3DXERR_INVALIDDATA = MakeHResult(0x88760B59u);

enum D3DXIMAGE_FILEFORMAT : uint32_t {
  D3DXIFF_BMP = 0,
  D3DXIFF_JPG = 1,
  D3DXIFF_PNG = 3,
  D3DXIFF_DDS = 4,
};

struct D3DXIMAGE_INFO {
  uint32_t Width = 0, Height = 0, Depth = 0, MipLevels = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE ResourceType = D3DRTYPE_TEXTURE;
  D3DXIMAGE_FILEFORMAT ImageFileFormat = D3DXIFF_BMP;
};

// Pictures larger than this on either side are refused before decoding.
inline constexpr uint32_t kD3DXMaxPictureSide = 8192;

HRESULT D3DXGetImageInfoFromFileInMemory(const void* data, uint32_t size, D3DXIMAGE_INFO* info);
// Width and height 0, D3DX_DEFAULT or D3DX_DEFAULT_NONPOW2 take the picture's
// own size; levels 0 or D3DX_DEFAULT the full chain, each level the box
// filter of the one above; format D3DFMT_UNKNOWN the picture's. A non-zero
// colour key turns pixels of that colour transparent black.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, const void* data, uint32_t size,
                                            uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                            D3DFORMAT format, D3DPOOL pool, uint32_t filter,
                                            uint32_t mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* sourceInfo,
                                            void* palette, IDirect3DTexture9** texture);
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* device, const char16_t* path, uint32_t width,
                                     uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                                     D3DPOOL pool, uint32_t filter, uint32_t mipFilter, D3DCOLOR colorKey,
                                     D3DXIMAGE_INFO* sourceInfo, void* palette, IDirect3DTexture9** texture);
// Level 0 of the texture as a PNG file (the only format written).
HRESULT D3DXSaveTextureToFileW(const char16_t* path, D3DXIMAGE_FILEFORMAT format, IDirect3DTexture9* texture,
                               const void* palette);

constexpr uint32_t D3DXSPRITE_ALPHABLEND = 0x10;
constexpr uint32_t D3DXSPRITE_SORT_TEXTURE = 0x20;

// A sprite of the device. It holds a reference to the device and keeps no
// video memory, so losing and resetting the device only flip its state.
class ID3DXSprite : public IUnknown {
 public:
  HRESULT GetDevice(IDirect3DDevice9** device);
  HRESULT OnLostDevice();
  HRESULT OnResetDevice();
  bool Lost() const { return FLost; }
  // A batch between Begin and End; text through the sprite is drawn at once
  // here, under the transform in force, so the batch only tracks its state.
  // Begin inside a batch, End outside one, or Begin on a lost device fail as
  // on a real device.
  HRESULT Begin(uint32_t flags);
  HRESULT End();
  HRESULT SetTransform(const D3DMATRIX* transform);
  HRESULT GetTransform(D3DMATRIX* transform) const;
  bool InBatch() const { return FInBatch; }
  uint32_t BatchFlags() const { return FBatchFlags; }

 private:
  explicit ID3DXSprite(IDirect3DDevice9* device);
  ~ID3DXSprite() override;
  const char* KindName() const override { return "ID3DXSprite"; }
  IDirect3DDevice9* FDevice;
  bool FLost = false;
  bool FInBatch = false;
  uint32_t FBatchFlags = 0;
  D3DMATRIX FTransform{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
  friend HRESULT D3DXCreateSprite(IDirect3DDevice9*, ID3DXSprite**);
};
HRESULT D3DXCreateSprite(IDirect3DDevice9* device, ID3DXSprite** sprite);

// A font of the device: GDI text on FreeType drawn into render target 0
// through the surface's device context. It keeps no video memory, so losing
// and resetting the device only flip its state.
class ID3DXFont : public IUnknown {
 public:
  // DrawTextW of the GDI layer on the render target (DT_ flags), in the
  // colour's RGB; a null rect is (0, 0) with no clipping. ACount -1: up to
  // the terminating zero. Through a sprite inside its batch whose transform
  // is not the identity, the text laid out so is turned, scaled and moved by
  // that transform (a null rect is then the text's own box at the origin).
  // Returns the text's height, 0 on failure or while the device is lost.
  int32_t DrawTextW(ID3DXSprite* sprite, const char16_t* text, int32_t count, RECT* rect, uint32_t format,
                    D3DCOLOR color);
  HRESULT PreloadCharacters(uint32_t first, uint32_t last);
  HRESULT OnLostDevice();
  HRESULT OnResetDevice();
  HRESULT GetDevice(IDirect3DDevice9** device);

 private:
  ID3DXFont(IDirect3DDevice9* device, HFONT font);
  int32_t DrawTransformed(const D3DMATRIX& transform, const char16_t* text, int32_t count, RECT* rect,
                          uint32_t format, D3DCOLOR color);
  ~ID3DXFont() override;
  const char* KindName() const override { return "ID3DXFont"; }
  IDirect3DDevice9* FDevice;
  HFONT FFont;
  HDC FMeasureDC;
  bool FLost = false;
  friend HRESULT D3DXCreateFontW(IDirect3DDevice9*, int32_t, uint32_t, uint32_t, uint32_t, bool, uint32_t,
                                 uint32_t, uint32_t, uint32_t, const char16_t*, ID3DXFont**);
};
// D3DERR_NOTAVAILABLE when no face is found for the name.
HRESULT D3DXCreateFontW(IDirect3DDevice9* device, int32_t height, uint32_t width, uint32_t weight,
                        uint32_t mipLevels, bool italic, uint32_t charSet, uint32_t outputPrecision,
                        uint32_t quality, uint32_t pitchAndFamily, const char16_t* faceName,
                        ID3DXFont** font);

}  // namespace duzudora
