/*
 * Checks that the device stores each kind of state it is given and that state blocks replay just
 * what was recorded. One test records a block, confirms that the device did not change meanwhile,
 * and then takes the block through Apply, Capture and Apply again. The other reads the starting
 * values, tries indices that must be refused, and sets a stream source and a render target. What a
 * getter hands back carries a reference, so the tests release it after use.
 */
#include <gtest/gtest.h>

#include "d3d9_fixture.h"

namespace duzudora::test {
namespace {

// Reads one render state. The odd starting value keeps a failed read from passing as 0 or 1, and
// EXPECT is used because gtest's ASSERT macros cannot appear in a function that returns a value.
uint32_t RS(IDirect3DDevice9* d, D3DRENDERSTATETYPE s) {
  uint32_t v = 0xDEAD;
  EXPECT_EQ(d->GetRenderState(s, &v), D3D_OK);
  return v;
}

TEST_F(D3D9Test, StateBlockRecordsExactlyTheStatesSetBetweenBeginAndEnd) {
  IDirect3DTexture9* tex = nullptr;
  ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM, &tex, nullptr), D3D_OK);
  // Set before recording starts, so this state must stay out of the block in every later check.
  ASSERT_EQ(Device->SetRenderState(D3DRS_ZENABLE, 1), D3D_OK);
  D3DMATRIX world;
  world.m[3][0] = 7;
  const D3DVIEWPORT9 vp{1, 2, 3, 4, 0, 1};

  ASSERT_EQ(Device->BeginStateBlock(), D3D_OK);
  // A second Begin is refused without ending the first recording: the calls below still land in
  // the block.
  EXPECT_EQ(Device->BeginStateBlock(), D3DERR_INVALIDCALL);
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device->SetRenderState(D3DRS_SRCBLEND, 5);
  Device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  Device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
  Device->SetTexture(0, tex);
  Device->SetFVF(0x144);
  Device->SetViewport(&vp);
  Device->SetTransform(D3DTS_WORLD, &world);
  IDirect3DStateBlock9* block = nullptr;
  ASSERT_EQ(Device->EndStateBlock(&block), D3D_OK);
  EXPECT_EQ(Device->EndStateBlock(&block), D3DERR_INVALIDCALL) << "no recording open";

  // Recording leaves the device alone.
  EXPECT_EQ(RS(Device, D3DRS_ALPHABLENDENABLE), 0u);
  // Starts as a non-null pointer, so the null seen afterwards must have been written by
  // GetTexture.
  IDirect3DTexture9* bound = tex;
  Device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);

  const auto& states = block->States();
  // The whole map is compared, so a stray ZENABLE entry would fail. The map sorts by key, so the
  // order of the Set calls does not matter.
  EXPECT_EQ(states.Render, (std::map<uint32_t, uint32_t>{{D3DRS_SRCBLEND, 5}, {D3DRS_ALPHABLENDENABLE, 1}}));
  EXPECT_EQ(states.Sampler.size(), 1u);
  EXPECT_EQ(states.Stage.size(), 1u);
  EXPECT_EQ(states.Textures.size(), 1u);
  EXPECT_TRUE(states.FVF && states.Viewport);
  EXPECT_TRUE(states.Streams.empty());
  EXPECT_EQ(states.Transforms.size(), 1u);

  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(RS(Device, D3DRS_ALPHABLENDENABLE), 1u);
  EXPECT_EQ(RS(Device, D3DRS_SRCBLEND), 5u);
  EXPECT_EQ(RS(Device, D3DRS_ZENABLE), 1u);
  uint32_t v = 0;
  Device->GetSamplerState(0, D3DSAMP_MINFILTER, &v);
  EXPECT_EQ(v, uint32_t(D3DTEXF_LINEAR));
  Device->GetTextureStageState(1, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, D3DTOP_SELECTARG1);
  Device->GetFVF(&v);
  EXPECT_EQ(v, 0x144u);
  D3DVIEWPORT9 got;
  Device->GetViewport(&got);
  EXPECT_EQ(got, vp);
  D3DMATRIX m;
  Device->GetTransform(D3DTS_WORLD, &m);
  EXPECT_EQ(m.m[3][0], 7.0f);
  Device->GetTexture(0, &bound);
  EXPECT_EQ(bound, tex);
  bound->Release();

  // Capture takes the current values of the block's states only.
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
  Device->SetRenderState(D3DRS_ZENABLE, 0);
  // With the stage empty, Capture has to store a null binding, replacing the texture that was
  // recorded.
  Device->SetTexture(0, nullptr);
  ASSERT_EQ(block->Capture(), D3D_OK);
  EXPECT_EQ(block->States().Render.at(D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(block->States().Render.count(D3DRS_ZENABLE), 0u);
  // The device is moved away from the captured values first. Apply must then bring
  // ALPHABLENDENABLE from 1 back to 0 and unbind the texture, while ZENABLE, which is not in the
  // block, keeps its 1.
  Device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  Device->SetRenderState(D3DRS_ZENABLE, 1);
  Device->SetTexture(0, tex);
  ASSERT_EQ(block->Apply(), D3D_OK);
  EXPECT_EQ(RS(Device, D3DRS_ALPHABLENDENABLE), 0u);
  EXPECT_EQ(RS(Device, D3DRS_ZENABLE), 1u);
  Device->GetTexture(0, &bound);
  EXPECT_EQ(bound, nullptr);

  // The block holds what it recorded; the device's binding alone keeps no
  // caller reference.
  tex->Release();
  block->Release();
}

TEST_F(D3D9Test, StatesStartAtD3D9DefaultsAndRejectOutOfRangeIndices) {
  EXPECT_EQ(RS(Device, D3DRS_ZENABLE), 1u);
  EXPECT_EQ(RS(Device, D3DRS_ZFUNC), D3DCMP_LESSEQUAL);
  EXPECT_EQ(RS(Device, D3DRS_COLORWRITEENABLE), 0xFu);
  EXPECT_EQ(RS(Device, D3DRS_STENCILMASK), 0xFFFFFFFFu);
  uint32_t v = 0;
  Device->GetSamplerState(3, D3DSAMP_MAGFILTER, &v);
  EXPECT_EQ(v, uint32_t(D3DTEXF_POINT));
  Device->GetTextureStageState(0, D3DTSS_COLOROP, &v);
  EXPECT_EQ(v, D3DTOP_MODULATE);
  // This default depends on the stage: each stage starts with its own number, so stage 2 reads 2.
  Device->GetTextureStageState(2, D3DTSS_TEXCOORDINDEX, &v);
  EXPECT_EQ(v, 2u);
  EXPECT_EQ(Device->SetRenderState(D3DRENDERSTATETYPE(256), 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(Device->SetSamplerState(16, D3DSAMP_MINFILTER, 1), D3DERR_INVALIDCALL);
  EXPECT_EQ(Device->SetTextureStageState(8, D3DTSS_COLOROP, 1), D3DERR_INVALIDCALL);
  // Even a null texture is refused here, so the stage number is checked whatever the value is.
  EXPECT_EQ(Device->SetTexture(8, nullptr), D3DERR_INVALIDCALL);

  // A stream source and render target are stored and handed back.
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(Device->CreateVertexBuffer(96, 0, 0, D3DPOOL_SYSTEMMEM, &vb, nullptr), D3D_OK);
  // Offset and stride differ, so a getter that swapped them would be noticed.
  ASSERT_EQ(Device->SetStreamSource(0, vb, 24, 28), D3D_OK);
  // The caller's reference goes while the buffer is bound; the device must still be able to hand
  // the buffer back.
  vb->Release();
  IDirect3DVertexBuffer9* got = nullptr;
  uint32_t offset = 0, stride = 0;
  ASSERT_EQ(Device->GetStreamSource(0, &got, &offset, &stride), D3D_OK);
  EXPECT_NE(got, nullptr);
  EXPECT_EQ(offset, 24u);
  EXPECT_EQ(stride, 28u);
  got->Release();
  Device->SetStreamSource(0, nullptr, 0, 0);

  IDirect3DTexture9* rtTex = nullptr;
  ASSERT_EQ(Device->CreateTexture(16, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &rtTex,
                                  nullptr),
            D3D_OK);
  IDirect3DSurface9* level = nullptr;
  rtTex->GetSurfaceLevel(0, &level);
  ASSERT_EQ(Device->SetRenderTarget(0, level), D3D_OK);
  // Setting target 0 also resets the viewport to the whole surface, here 16 x 8 with depth 0 to 1.
  D3DVIEWPORT9 vp;
  Device->GetViewport(&vp);
  EXPECT_EQ(vp, (D3DVIEWPORT9{0, 0, 16, 8, 0, 1}));
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 0, 0), D3D_OK);
  // The last pixel shows that the clear reached the far corner of the new target.
  EXPECT_EQ(Pixel(level, 15, 7), 0xFF336699u);
  IDirect3DSurface9* current = nullptr;
  ASSERT_EQ(Device->GetRenderTarget(0, &current), D3D_OK);
  EXPECT_EQ(current, level);
  current->Release();
  level->Release();
  rtTex->Release();
  IDirect3DSurface9* bb = nullptr;
  Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  // Target 0 may not be empty, so the test ends by putting the back buffer there instead of
  // unbinding.
  EXPECT_EQ(Device->SetRenderTarget(0, nullptr), D3DERR_INVALIDCALL);
  ASSERT_EQ(Device->SetRenderTarget(0, bb), D3D_OK);
  bb->Release();
}

}  // namespace
}  // namespace duzudora::test
