// The names of D3D9 result codes.
#include <gtest/gtest.h>

#include <utility>

#include "duzudora/platform/d3d9/d3d9.h"

namespace duzudora::test {
namespace {

TEST(D3D9ErrorNameTest, NamesKnownCodesAndFallsBackWithTheCodeInHex) {
  // Each row pairs a code with the exact text expected for it. The last code has no name of its
  // own, so its row pins the fallback sentence, where 0x8876ABCD must come out in lower case as
  // 0x8876abcd.
  const std::pair<HRESULT, const char*> cases[] = {
      {D3D_OK, "S_OK"},
      {D3DERR_INVALIDCALL, "D3DERR_INVALIDCALL"},
      {D3DERR_DEVICELOST, "D3DERR_DEVICELOST"},
      {D3DERR_DEVICENOTRESET, "D3DERR_DEVICENOTRESET"},
      {D3DERR_OUTOFVIDEOMEMORY, "D3DERR_OUTOFVIDEOMEMORY"},
      {D3DERR_NOTAVAILABLE, "D3DERR_NOTAVAILABLE"},
      {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
      {E_FAIL, "E_FAIL"},
      {MakeHResult(0x8876ABCDu),
       "dxerr9ab.dll library is not found. Description for 0x8876abcd is not available."},
  };
  for (const auto& [code, name] : cases) EXPECT_EQ(D3DErrorName(code), name);
}

}  // namespace
}  // namespace duzudora::test
