/*
 * Exercises the Direct3D 9 device layer apart from drawing: when Reset is refused, what survives a
 * lost device, how the plain and Ex flavours differ, how injected faults and leaks surface, and
 * where adapter data comes from. The tests share the fixture's D3D and Device; those that need
 * another flavour or adapter list call Drop first and build their own. Losses, faults and adapters
 * are set through hooks ahead of the call that is to meet them, and the return codes then show the
 * device moving between working, lost and waiting for a reset.
 */
#include <gtest/gtest.h>

#include <functional>

#include "d3d9_fixture.h"

namespace duzudora::test {
namespace {

TEST_F(D3D9Test, EachKindOfDeviceObjectAloneBlocksResetUntilReleased) {
  struct Kind {
    const char* Name;
    // Hands over one reference, which the loop below releases. The IUnknown* return type lets
    // lambdas that yield different interfaces share one table.
    std::function<IUnknown*()> Make;
  };
  const Kind kinds[] = {
      {"default texture",
       [this] {
         IDirect3DTexture9* t = nullptr;
         Device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr);
         return t;
       }},
      {"default vertex buffer",
       [this] {
         IDirect3DVertexBuffer9* vb = nullptr;
         Device->CreateVertexBuffer(32, 0, 0, D3DPOOL_DEFAULT, &vb, nullptr);
         return vb;
       }},
      {"default plain surface",
       [this] {
         IDirect3DSurface9* s = nullptr;
         Device->CreateOffscreenPlainSurface(8, 8, D3DFMT_YUY2, D3DPOOL_DEFAULT, &s, nullptr);
         return s;
       }},
      {"render target",
       [this] {
         IDirect3DSurface9* s = nullptr;
         Device->CreateRenderTarget(8, 8, D3DFMT_A8R8G8B8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
         return s;
       }},
      {"depth surface",
       [this] {
         IDirect3DSurface9* s = nullptr;
         Device->CreateDepthStencilSurface(8, 8, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, 0, &s, nullptr);
         return s;
       }},
      {"additional swap chain",
       [this] {
         IDirect3DSwapChain9* sc = nullptr;
         auto p = Params(16, 16);
         Device->CreateAdditionalSwapChain(&p, &sc);
         return sc;
       }},
      {"state block",
       [this] {
         IDirect3DStateBlock9* b = nullptr;
         // The block comes from recording: the render state set between Begin and End is captured
         // by it.
         Device->BeginStateBlock();
         Device->SetRenderState(D3DRS_ZENABLE, 0);
         Device->EndStateBlock(&b);
         return b;
       }},
      {"back buffer held",
       [this] {
         // Nothing new is created here; holding a reference to the device's own back buffer is
         // enough to make Reset fail.
         IDirect3DSurface9* s = nullptr;
         Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &s);
         return s;
       }},
  };
  for (const auto& kind : kinds) {
    SCOPED_TRACE(kind.Name);
    // One object lives at a time, so a refusal points at this kind. The refused Reset leaves the
    // device waiting for another one, and the Reset after the release brings it back to D3D_OK,
    // which the next kind relies on.
    IUnknown* object = kind.Make();
    ASSERT_NE(object, nullptr);
    auto p = Params();
    EXPECT_EQ(Device->Reset(&p), D3DERR_INVALIDCALL);
    EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
    object->Release();
    EXPECT_EQ(Device->Reset(&p), D3D_OK);
    EXPECT_EQ(Device->TestCooperativeLevel(), D3D_OK);
  }
  // Objects outside the default pool live through a reset.
  IDirect3DSurface9* mem = nullptr;
  ASSERT_EQ(Device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &mem, nullptr),
            D3D_OK);
  auto p = Params();
  EXPECT_EQ(Device->Reset(&p), D3D_OK);
  mem->Release();
}

// The managed pool needs the plain flavour, hence Drop and Make(false) before anything is created.
TEST_F(D3D9Test, ManagedTexturesKeepPixelsAcrossResetAndTheBackBufferDoesNot) {
  Drop();
  Make(false);
  ASSERT_FALSE(Device->IsEx());
  IDirect3DTexture9* t = nullptr;
  ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  IDirect3DSurface9* level = nullptr;
  t->GetSurfaceLevel(0, &level);
  Put(level, 2, 3, 0xFF123456);
  level->Release();
  // Green would still be there after the reset if the back buffer kept its contents; the check
  // further down expects 0.
  ASSERT_EQ(Device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 0, 0), D3D_OK);

  // After the loss TestCooperativeLevel asks for a reset while Present still answers DEVICELOST.
  // The managed texture is held across the Reset without blocking it, unlike the default pool
  // objects in the test above.
  Device->InjectLoss();
  EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  auto p = Params(32, 16);
  ASSERT_EQ(Device->Reset(&p), D3D_OK);
  EXPECT_EQ(Device->TestCooperativeLevel(), D3D_OK);

  t->GetSurfaceLevel(0, &level);
  EXPECT_EQ(Pixel(level, 2, 3), 0xFF123456u);
  level->Release();
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  EXPECT_EQ(bb->Desc().Width, 32u);
  EXPECT_EQ(Pixel(bb, 0, 0), 0u);
  // Reset also sets the viewport to the whole of the new 32 by 16 target, with depth 0 to 1.
  D3DVIEWPORT9 vp;
  Device->GetViewport(&vp);
  EXPECT_EQ(vp, (D3DVIEWPORT9{0, 0, 32, 16, 0, 1}));
  bb->Release();
  t->Release();
}

TEST_F(D3D9Test, ExFlavourRefusesManagedPoolAndCanBeSwitchedOff) {
  EXPECT_TRUE(Device->IsEx());
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3DERR_INVALIDCALL);
  Drop();

  // Ex is switched on again before Direct3DCreate9, so the plain object made there is plain
  // because of the entry point used, not because of the switch.
  D3D9SetExAvailable(false);
  IDirect3D9Ex* ex = nullptr;
  EXPECT_EQ(Direct3DCreate9Ex(0x80000020u, &ex), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(ex, nullptr);
  D3D9SetExAvailable(true);
  D3D = Direct3DCreate9(0x80000020u);
  ASSERT_NE(D3D, nullptr);
  EXPECT_FALSE(D3D->IsEx());
  auto p = Params();
  // A plain object refuses CreateDeviceEx even while Ex is available. Its CreateDevice gives a
  // device that accepts the managed pool refused at the top.
  EXPECT_EQ(D3D->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x86, &p, nullptr, &Device), D3DERR_NOTAVAILABLE);
  ASSERT_EQ(D3D->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, 0x86, &p, &Device), D3D_OK);
  EXPECT_FALSE(Device->IsEx());
  ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  t->Release();
  EXPECT_EQ(Direct3DCreate9(31), nullptr);
}

// A fault is armed for one kind of call and used up by the first such call, so the same call
// repeated right after succeeds.
TEST_F(D3D9Test, InjectedFailuresReturnTheirResultOnce) {
  IDirect3DTexture9* t = nullptr;
  Device->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(t, nullptr);
  ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
  t->Release();

  // A failed lock leaves the surface unlocked: the next lock succeeds.
  ASSERT_EQ(Device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t, nullptr), D3D_OK);
  D3DLOCKED_RECT locked{};
  Device->InjectFault(D3D9Fault::LockRect, D3DERR_INVALIDCALL);
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(t->LockRect(0, &locked, nullptr, 0), D3D_OK);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  t->Release();

  Device->InjectFault(D3D9Fault::Present, D3DERR_DEVICELOST);
  EXPECT_EQ(Device->Present(nullptr, nullptr, nullptr, nullptr), D3DERR_DEVICELOST);
  EXPECT_EQ(Device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);

  Device->InjectFault(D3D9Fault::TestCooperativeLevel, D3DERR_DEVICELOST);
  EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(Device->TestCooperativeLevel(), D3D_OK);

  // A failed Reset must not count as recovery. The loss comes first so that this shows: the device
  // goes on reporting DEVICENOTRESET until the second Reset succeeds.
  Device->InjectLoss();
  Device->InjectFault(D3D9Fault::Reset, D3DERR_DRIVERINTERNALERROR);
  auto p = Params();
  EXPECT_EQ(Device->Reset(&p), D3DERR_DRIVERINTERNALERROR);
  EXPECT_EQ(Device->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  EXPECT_EQ(Device->Reset(&p), D3D_OK);
  EXPECT_EQ(Device->TestCooperativeLevel(), D3D_OK);

  // Armed through a free function, since the device whose creation is to fail does not exist yet.
  D3D9InjectCreateDeviceFault(D3DERR_OUTOFVIDEOMEMORY);
  IDirect3DDevice9* second = nullptr;
  EXPECT_EQ(D3D->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x86, &p, nullptr, &second),
            D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(second, nullptr);
  ASSERT_EQ(D3D->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x86, &p, nullptr, &second), D3D_OK);
  second->Release();
}

TEST_F(D3D9Test, ReleasingTheDeviceWithLiveChildrenIsReportedAsLeak) {
  IDirect3DTexture9* t = nullptr;
  // Zero levels asks for the full mip chain, here 4x4, 2x2 and 1x1, yet the texture counts as one
  // entry among the two leaks.
  ASSERT_EQ(Device->CreateTexture(4, 4, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &t, nullptr), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(Device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  // The binding is the device's own use of the texture and must not add a third entry to the
  // report.
  Device->SetTexture(0, t);
  Drop();
  const auto leaks = D3D9TakeLeakReport();
  ASSERT_EQ(leaks.size(), 2u);
  EXPECT_NE(leaks[0].find("IDirect3D"), std::string::npos);
  // The leaked objects stay usable until released.
  Put(bb, 1, 1, 0xFF000001);
  EXPECT_EQ(Pixel(bb, 1, 1), 0xFF000001u);
  // The survivors no longer have a device, so GetDevice fails rather than giving out a stale
  // pointer.
  IDirect3DDevice9* gone = nullptr;
  EXPECT_EQ(t->GetDevice(&gone), D3DERR_INVALIDCALL);
  EXPECT_GT(D3D9LiveObjectCount(), 0);
  t->Release();
  bb->Release();
}

TEST_F(D3D9Test, AdaptersCapsAndVideoMemoryComeFromTheInjectedSystem) {
  Drop();
  D3D9Adapter second;
  second.DeviceName = "\\\\.\\DISPLAY2";
  second.Description = "Second";
  second.DriverVersion = 0x0012000300040005;
  second.Monitor = 77;
  // The object takes the adapter list when it is created: it still counts two after the list is
  // set back to one. Setting it back at once also keeps the second adapter away from later tests.
  D3D9SetAdapters({D3D9Adapter{}, second});
  D3D = Direct3DCreate9(0x80000020u);
  D3D9SetAdapters({D3D9Adapter{}});
  ASSERT_EQ(D3D->GetAdapterCount(), 2u);
  D3DADAPTER_IDENTIFIER9 id;
  ASSERT_EQ(D3D->GetAdapterIdentifier(1, 0, &id), D3D_OK);
  EXPECT_STREQ(id.DeviceName, "\\\\.\\DISPLAY2");
  EXPECT_STREQ(id.Description, "Second");
  EXPECT_EQ(id.DriverVersion, 0x0012000300040005);
  EXPECT_EQ(D3D->GetAdapterMonitor(1), 77u);
  EXPECT_EQ(D3D->GetAdapterIdentifier(2, 0, &id), D3DERR_INVALIDCALL);
  D3DCAPS9 caps;
  ASSERT_EQ(D3D->GetDeviceCaps(1, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.AdapterOrdinal, 1u);
  EXPECT_GE(caps.MaxTextureWidth, 2048u);
  auto p = Params();
  EXPECT_EQ(D3D->CreateDevice(2, D3DDEVTYPE_HAL, nullptr, 0x86, &p, &Device), D3DERR_INVALIDCALL);
  EXPECT_EQ(Device, nullptr);

  // Starts as a non-null pointer borrowed from p, so the null check proves that the failing call
  // writes its output. It is not dereferenced here.
  IDirectDraw7* dd = reinterpret_cast<IDirectDraw7*>(&p);
  EXPECT_LT(DirectDrawCreate(nullptr, &dd, nullptr), 0);
  EXPECT_EQ(dd, nullptr);
}

}  // namespace
}  // namespace duzudora::test
