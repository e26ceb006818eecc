#pragma once
// The GDI objects behind the handles, shared by the drawing and the text
// functions of the layer; callers see only the handles.
#include <cstdint>
#include <vector>

#include "duzudora/platform/win/win_gdi.h"

namespace duzudora {

struct TGDIBitmap {
  int32_t Width = 0, Height = 0, Pitch = 0;
  std::vector<uint8_t> Memory;
  uint8_t* Bits = nullptr;  // Memory's, or the pixels of a surface
  uint8_t* Row(int32_t y) const { return Bits + size_t(y) * size_t(Pitch); }
};

struct TGDIDeviceContext {
  TGDIBitmap Own;  // 1 x 1, or the view of a surface
  HBITMAP Selected = nullptr;
  int32_t StretchMode = BLACKONWHITE;
  HFONT Font = nullptr;
  COLORREF TextColor = 0, BkColor = 0xFFFFFFu;
  int32_t BkMode = OPAQUE;
  const TGDIBitmap& Target() const { return Selected ? *Selected : Own; }
};

}  // namespace duzudora
