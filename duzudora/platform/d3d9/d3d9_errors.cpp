/*
 * Turns an HRESULT into text: a code in the table gives its symbolic name, and any other value
 * gives a fallback sentence that carries the code in hex.
 */
#include <cstdio>

#include "duzudora/platform/d3d9/d3d9.h"

namespace duzudora {

std::string D3DErrorName(HRESULT hr) {
  struct Name {
    HRESULT Code;
    const char* Text;
  };
  static constexpr Name kNames[] = {
      {S_OK, "S_OK"},
      {S_FALSE, "S_FALSE"},
      {E_FAIL, "E_FAIL"},
      {E_NOINTERFACE, "E_NOINTERFACE"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_INVALIDARG, "E_INVALIDARG"},
      {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
      {D3DERR_WASSTILLDRAWING, "D3DERR_WASSTILLDRAWING"},
      {D3DERR_DRIVERINTERNALERROR, "D3DERR_DRIVERINTERNALERROR"},
      {D3DERR_NOTFOUND, "D3DERR_NOTFOUND"},
      {D3DERR_MOREDATA, "D3DERR_MOREDATA"},
      {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
      {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
      {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
      {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
      {D3DERR_DEVICEREMOVED, "D3DERR_DEVICEREMOVED"},
      {D3DERR_DEVICEHUNG, "D3DERR_DEVICEHUNG"},
      {DDERR_NODIRECTDRAWHW, "DDERR_NODIRECTDRAWHW"},
  };
  for (const auto& n : kNames)
    if (n.Code == hr) return n.Text;
  char text[128];
  // HRESULT is a signed long, so the cast gives %x the unsigned int it expects; 0x80070005, which
  // has no entry above, prints with those same digits. Even with eight digits the sentence fits in
  // the 128 bytes.
  std::snprintf(text, sizeof text,
                "dxerr9ab.dll library is not found. Description for 0x%x is not available.",
                static_cast<unsigned>(hr));
  return text;
}

}  // namespace duzudora
