/*
 * Checks TZQDirectXResources, a store that keeps textures, surfaces and fonts in numbered records
 * and hands out their IDs. The tests create objects, then release them, lose and reset the device,
 * change its scale or clear the pools, and look at what the IDs give afterwards. A released record
 * stays in its slot, reads as absent and waits in a free list, so an ID kept too long can come to
 * name another object. The last two tests add threads to check the locking around lookups and
 * destruction.
 */
#include "duzudora/video/zq_directx_resources.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "duzudora/platform/win/win_event.h"
#include "duzudora/platform/win/win_thread.h"
#include "duzudora/platform/win/win_time.h"
#include "tests/duzudora/video/directx_fixture.h"

namespace duzudora::test {
namespace {

// Has a store of its own, so IDs start at 0 in each test and can be written out as expected
// values.
class StoreTest : public DirectXTest {
 protected:
  void TearDown() override {
    // Store is a member and outlives TearDown, so its records must let go of the devices before
    // the base class tears those down.
    for (auto& d : Devices) Store.OnDeviceDestroy(d.get());
    DirectXTest::TearDown();
  }
  int32_t Texture(TZQDirectX& d, int32_t w = 8, int32_t h = 8, D3DPOOL pool = D3DPOOL_DEFAULT,
                  uint32_t usage = 0) {
    int32_t id = -1;
    EXPECT_EQ(Store.CreateTexture(&d, w, h, 1, usage, D3DFMT_A8R8G8B8, pool, id), S_OK);
    return id;
  }
  TZQDirectXResources Store;
};

TEST_F(StoreTest, IdsAreReusedOldestFirstAndReleasedRecordsReadAsAbsent) {
  auto& d = Make();
  EXPECT_EQ(Texture(d), 0);
  EXPECT_EQ(Texture(d), 1);
  EXPECT_EQ(Texture(d), 2);
  int32_t one = 1, zero = 0;
  // Releasing 1 before 0 makes the order visible: the next creations get 1 and then 0, so the free
  // list hands out its oldest entry, not the lowest or the latest ID.
  EXPECT_TRUE(Store.ReleaseTexture(one));
  EXPECT_TRUE(Store.ReleaseTexture(zero));
  EXPECT_EQ(one, -1);
  EXPECT_EQ(Store.GetTexture(1), nullptr);
  ASSERT_NE(Store.Textures.Slot(1), nullptr);
  // The record stays in its slot, marked Deleted and with its object pointer cleared. GetTexture
  // hides it, Slot does not.
  EXPECT_TRUE(Store.Textures.Slot(1)->Deleted);
  EXPECT_EQ(Store.Textures.Slot(1)->Texture, nullptr);
  EXPECT_EQ(Texture(d), 1);
  EXPECT_EQ(Texture(d), 0);

  // A stale copy released again does not put the ID in the free list twice.
  int32_t id = 2, stale = 2;
  EXPECT_TRUE(Store.ReleaseTexture(id));
  // Had 2 been queued twice, both creations below would get 2 and share one record. They get 2 and
  // 3. The failed release still sets the caller's ID to -1.
  EXPECT_FALSE(Store.ReleaseTexture(stale));
  EXPECT_EQ(stale, -1);
  EXPECT_EQ(Texture(d), 2);
  EXPECT_EQ(Texture(d), 3);
  // Four records exist by now, so 4 is the first number past the end.
  for (int32_t bad : {-1, 4, 1000}) {
    int32_t b = bad;
    EXPECT_FALSE(Store.ReleaseTexture(b));
    EXPECT_EQ(Store.GetTexture(bad), nullptr);
  }
}

TEST_F(StoreTest, CreationFailuresGiveMinusOne) {
  auto& d = Make();
  // Starts at 7 so that a -1 afterwards must have been written by the failing call.
  int32_t id = 7;
  EXPECT_EQ(Store.CreateTexture(nullptr, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, id),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(id, -1);
  id = 7;
  EXPECT_EQ(Store.CreateTexture(&d, 0, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, id), D3DERR_INVALIDCALL);
  EXPECT_EQ(id, -1);
  id = 7;
  EXPECT_EQ(Store.CreateTextureFromStream(&d, nullptr, 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, id),
            D3DERR_INVALIDCALL);
  EXPECT_EQ(id, -1);
  // Three bytes that are no image: the stream is there but cannot be decoded. Just the sign of the
  // result is checked, as a failing HRESULT is negative.
  TZQByteStream junk(std::vector<uint8_t>{1, 2, 3});
  EXPECT_LT(Store.CreateTextureFromStream(&d, &junk, 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, id), 0);
  EXPECT_EQ(id, -1);
  // Failed creations leave no record behind, so they use up no IDs.
  EXPECT_EQ(Store.Textures.Length(), 0);
}

// Plays the handler that is asked to free video memory. With FailAgain it arms the fault again
// from inside the callback, so the store's second attempt fails as well.
struct OomCounter {
  void Called(TZQDirectXResources*) {
    ++Calls;
    if (FailAgain) Device->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  }
  int Calls = 0;
  bool FailAgain = false;
  IDirect3DDevice9* Device = nullptr;
};

TEST_F(StoreTest, OutOfVideoMemoryCallsBackOnceAndRetries) {
  auto& d = Make();
  // A handler that helps leads to a successful second attempt. One that does not is still called
  // just once and the error comes back. Without a handler the first error is final.
  struct Case {
    bool callback, failAgain;
    HRESULT result;
    int calls;
  } cases[] = {{true, false, S_OK, 1},
               {true, true, D3DERR_OUTOFVIDEOMEMORY, 1},
               {false, false, D3DERR_OUTOFVIDEOMEMORY, 0}};
  for (const auto& c : cases) {
    OomCounter counter{0, c.failAgain, d.D3DDevice()};
    // The callback is bound to counter, which lives for one pass of the loop, so it is set anew in
    // each pass and cleared after the last.
    Store.OnOutOfVideoMemory =
        c.callback ? BindMethod<&OomCounter::Called>(&counter) : decltype(Store.OnOutOfVideoMemory){};
    d.D3DDevice()->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
    int32_t id = -1;
    EXPECT_EQ(Store.CreateSurface(&d, 4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, id), c.result);
    EXPECT_EQ(counter.Calls, c.calls);
    EXPECT_EQ(id >= 0, c.result == S_OK);
    Store.ReleaseSurface(id);
  }
  Store.OnOutOfVideoMemory = {};
}

TEST_F(StoreTest, ExDeviceMovesManagedTexturesToTheDynamicDefaultPool) {
  // The flag is read when a device is made, so one store can hold objects of a plain and an Ex
  // device side by side.
  VideoFeatures.D3D9ExSupported = false;
  auto& plain = Make("Plain");
  VideoFeatures.D3D9ExSupported = true;
  auto& ex = Make("Ex");
  ASSERT_TRUE(ex.IsD3DEx());
  ASSERT_FALSE(plain.IsD3DEx());
  const int32_t a = Texture(plain, 8, 8, D3DPOOL_MANAGED), b = Texture(ex, 8, 8, D3DPOOL_MANAGED);
  EXPECT_EQ(Store.GetTexture(a)->Pool, D3DPOOL_MANAGED);
  EXPECT_EQ(Store.GetTexture(a)->Usage, 0u);
  // Direct3D 9Ex has no managed pool, so the store uses the default pool and adds dynamic usage,
  // which keeps the texture lockable. The record shows these values, not the requested ones.
  EXPECT_EQ(Store.GetTexture(b)->Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(Store.GetTexture(b)->Usage, D3DUSAGE_DYNAMIC);
  EXPECT_EQ(Store.GetTexture(b)->Texture->Pool(), D3DPOOL_DEFAULT);
  int32_t s = -1;
  EXPECT_EQ(Store.CreateSurface(&ex, 4, 4, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, s), S_OK);
  EXPECT_EQ(Store.GetSurface(s)->Pool, D3DPOOL_DEFAULT);

  // Managed textures survive a loss; the moved one comes back, empty.
  IDirect3DTexture9* kept = Store.GetTexture(a)->Texture;
  // Default-pool objects have to be released before a device can be reset. Their records stay,
  // with null pointers, so the IDs remain valid while the objects are gone.
  for (TZQDirectX* d : {&plain, &ex}) Store.OnDeviceLost(d);
  EXPECT_EQ(Store.GetTexture(a)->Texture, kept);
  EXPECT_EQ(Store.GetTexture(b)->Texture, nullptr);
  EXPECT_EQ(Store.GetSurface(s)->Surface, nullptr);
  EXPECT_FALSE(Store.Restored);
  for (TZQDirectX* d : {&plain, &ex}) Store.OnDeviceReset(d);
  EXPECT_TRUE(Store.Restored);
  EXPECT_EQ(Store.GetTexture(a)->Texture, kept);
  ASSERT_NE(Store.GetTexture(b)->Texture, nullptr);
  // The texture is rebuilt under the same ID with the usage kept in its record.
  EXPECT_EQ(Store.GetTexture(b)->Texture->Usage(), D3DUSAGE_DYNAMIC);
  EXPECT_NE(Store.GetSurface(s)->Surface, nullptr);
}

TEST_F(StoreTest, RenderTargetTexturesGetAndReleaseTheirDepthSurface) {
  auto& d = Make();
  for (bool depth : {false, true}) {
    // The setting takes effect when a texture is created, so both values can be tried in one
    // store.
    Store.DepthForRenderTargets = depth;
    const int32_t rt = Texture(d, 16, 8, D3DPOOL_DEFAULT, D3DUSAGE_RENDERTARGET);
    const int32_t plain = Texture(d, 16, 8, D3DPOOL_DEFAULT, 0);
    const TZQDirectXTexture* t = Store.GetTexture(rt);
    EXPECT_EQ(t->NeedDepthSencil, depth);
    EXPECT_FALSE(Store.GetTexture(plain)->NeedDepthSencil);
    EXPECT_EQ(Store.GetTexture(plain)->DepthSencilSurfaceID, -1);
    if (!depth) {
      EXPECT_EQ(t->DepthSencilSurfaceID, -1);
    } else {
      // Copied before the release, which clears the texture's record and releases this depth
      // surface along with it.
      const int32_t ds = t->DepthSencilSurfaceID;
      const TZQDirectXSurface* s = Store.GetSurface(ds);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(s->_Type, TZQSurfaceType::stDEPTHSURFACE);
      EXPECT_EQ(s->Format, D3DFMT_D24S8);
      EXPECT_EQ(s->Width, 16u);
      EXPECT_EQ(s->Height, 8u);
      int32_t id = rt;
      EXPECT_TRUE(Store.ReleaseTexture(id));
      EXPECT_EQ(Store.GetSurface(ds), nullptr);
    }
    int32_t id = rt;
    // In the second pass rt has already been released, so this call finds nothing to release and
    // its false result is ignored.
    Store.ReleaseTexture(id);
    id = plain;
    Store.ReleaseTexture(id);
  }
}

TEST_F(StoreTest, SurfaceFromImageSharesTheHardwareSurface) {
  auto& d = Make();
  int32_t id = 5;
  // S_FALSE counts as success, so a caller has to look at the ID and not just test the result for
  // failure.
  EXPECT_EQ(Store.CreateSurfaceFromImage(&d, nullptr, id), S_FALSE);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(Store.CreateSurfaceFromImage(&d, CreateImageBySize(2, 4, 4), id),
            S_FALSE);  // no hardware surface
  EXPECT_EQ(id, -1);

  IDirect3DSurface9* hw = nullptr;
  // The surface is ARGB in system memory, yet the record below says default pool and unknown
  // format. For a wrapped surface those fields do not describe the object; its GetDesc does.
  ASSERT_EQ(
      d.D3DDevice()->CreateOffscreenPlainSurface(6, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &hw, nullptr),
      S_OK);
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_DXVA2_VLD;
  frame->width = 6, frame->height = 4;
  frame->data[3] = reinterpret_cast<uint8_t*>(hw);
  IZQImagePtr image = CreateImageFromAVFrame(frame, 0);
  ASSERT_EQ(image->GetHWSurface(), hw);
  EXPECT_EQ(Store.CreateSurfaceFromImage(&d, image, id), S_OK);
  const TZQDirectXSurface* s = Store.GetSurface(id);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->Surface, hw);
  EXPECT_EQ(s->Pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(s->Format, D3DFMT_UNKNOWN);
  EXPECT_EQ(s->Width, 6u);
  EXPECT_EQ(s->Height, 4u);
  EXPECT_EQ(s->ImageData.ColorSpaceData, (TZQDXVAColorSpaceData{0, 0, 2, 0}));
  image.reset();
  // The record holds its own reference.
  D3DSURFACE_DESC desc;
  EXPECT_EQ(s->Surface->GetDesc(&desc), S_OK);
  EXPECT_TRUE(Store.ReleaseSurface(id));
  // Drops the reference the test got from creating the surface, which is separate from the
  // record's.
  hw->Release();
}

TEST_F(StoreTest, FontsAreMadeAtTheDeviceScaleWithTheirOwnFaceName) {
  // The height is 15 times the scale, with halves rounded to the even number: 22.5 gives 22, 37.5
  // gives 38 and 7.5 gives 8. Rounding halves up would give 23 for the first.
  for (const auto& [scale, height] : {std::pair{1.0f, 15}, {1.5f, 22}, {2.5f, 38}, {0.5f, 8}, {2.0f, 30}}) {
    TWinControl owner(&Window, scale);
    auto& d = Make("Scaled", 64, 48, &owner);
    std::u16string face = u"Arial";
    int32_t normal = -1, fast = -1;
    Fonts->Made.clear();
    EXPECT_EQ(Store.CreateFont(&d, 15, 0, 700, 0, 0, 1, 0, 0, 0, face.data(), normal), S_OK);
    EXPECT_EQ(Store.CreateFontEx(&d, 15, 0, 900, 0, 0, 1, 5, 2, 0, face.data(),
                                 TZQInitialFontCacheSize::ifc512, fast),
              S_OK);
    face = u"XXXXX";  // the owner's text is gone; the records kept copies
    ASSERT_EQ(Fonts->Made.size(), 2u);
    EXPECT_EQ(Fonts->Made[0]->Height, height) << scale;
    EXPECT_EQ(Fonts->Made[1]->Height, height) << scale;
    EXPECT_EQ(Fonts->Made[0]->Type, TZQDirectXFontType::ftNormal);
    EXPECT_EQ(Fonts->Made[1]->Type, TZQDirectXFontType::ftFast);
    // Only the D3DX font preloads the Latin letters.
    EXPECT_EQ(Fonts->Made[0]->Preloaded,
              (std::vector<std::pair<uint32_t, uint32_t>>{{'a', 'z'}, {'A', 'Z'}}));
    EXPECT_TRUE(Fonts->Made[1]->Preloaded.empty());
    // The record keeps the unscaled height, so a scale change starts again from 15 instead of
    // multiplying a scaled value.
    EXPECT_EQ(Store.GetFont(normal)->Height, 15);
    EXPECT_EQ(Store.GetFont(normal)->Font, Fonts->Made[0]);
    EXPECT_EQ(Store.GetFont(fast)->FastFont, Fonts->Made[1]);
    EXPECT_EQ(Store.GetFont(fast)->InitialCacheSize, TZQInitialFontCacheSize::ifc512);
    Store.OnScaleChange(&d, scale);
    // Both fonts were made again and added after the first two. The face text had been overwritten
    // by then, so the name comes from the record.
    ASSERT_EQ(Fonts->Made.size(), 4u);
    EXPECT_EQ(Fonts->Made[2]->Name, u"Arial");
    // The owner goes out of scope at the end of this pass, so its device is destroyed first, after
    // the store has dropped its records. The reference d must not be used after the clear.
    Store.OnDeviceDestroy(&d);
    Devices.clear();
  }
}

TEST_F(StoreTest, FontCreationFailsWithoutAFactory) {
  auto& d = Make();
  Fonts->Fail = E_OUTOFMEMORY;
  int32_t id = 3;
  // CreateFont passes the factory's error on, while CreateFontEx turns it into E_FAIL, so the
  // latter's result does not tell the cause.
  EXPECT_EQ(Store.CreateFont(&d, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", id), E_OUTOFMEMORY);
  EXPECT_EQ(id, -1);
  EXPECT_EQ(
      Store.CreateFontEx(&d, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", TZQInitialFontCacheSize::ifc256, id),
      E_FAIL);
  EXPECT_EQ(id, -1);
  // The factory is shared state, so the previous one is put back below. Having none gives
  // D3DERR_NOTAVAILABLE, which differs from a factory that fails.
  auto previous = SetDirectXFontFactory(nullptr);
  EXPECT_EQ(Store.CreateFont(&d, 15, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", id), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(id, -1);
  SetDirectXFontFactory(previous);
  EXPECT_EQ(Store.Fonts.Length(), 0);
}

TEST_F(StoreTest, ScaleChangeRecreatesOnlyThatDevicesLiveFonts) {
  auto& a = Make("A");
  auto& b = Make("B");
  int32_t a1 = -1, a2 = -1, b1 = -1;
  Store.CreateFont(&a, 10, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", a1);
  Store.CreateFontEx(&a, 20, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", TZQInitialFontCacheSize::ifc256, a2);
  Store.CreateFont(&b, 10, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", b1);
  auto bFont = Store.GetFont(b1)->Font;
  // Leaves one released and one live font on the first device and a live one on the second; just
  // the live one on the first may be made again.
  int32_t released = a1;
  Store.ReleaseFont(released);
  // The store reads the device's current scale.
  a.UpdateScaleFactor(2.0);
  Fonts->Made.clear();
  Store.OnScaleChange(&a, 2.0);
  ASSERT_EQ(Fonts->Made.size(), 1u);
  // The remaining font has height 20, doubled by the new scale.
  EXPECT_EQ(Fonts->Made[0]->Height, 40);
  EXPECT_EQ(Store.GetFont(a2)->FastFont, Fonts->Made[0]);
  EXPECT_EQ(Store.GetFont(b1)->Font, bFont);
}

TEST_F(StoreTest, ScaledFontFollowsScaleFontID) {
  auto& d = Make();
  int32_t f0 = -1, f1 = -1, f2 = -1;
  Store.CreateFont(&d, 10, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", f0);
  Store.CreateFont(&d, 20, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", f1);
  Store.CreateFont(&d, 30, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", f2);
  // The first font now points to the second as its substitute with factor 0.5, the third points to
  // it too, and the second points to none.
  Store.GetFont(f0)->ScaleFontID = f1;
  Store.GetFont(f0)->Scale = 0.5;
  Store.GetFont(f2)->ScaleFontID = f1;
  int32_t gone = f1;
  double scale = 0;
  // Gives the substitute together with the factor kept in the first font's record. A font without
  // a substitute comes back itself, with factor 1.0.
  EXPECT_EQ(Store.GetScaledFont(f0, scale), Store.GetFont(f1));
  EXPECT_EQ(scale, 0.5);
  EXPECT_EQ(Store.GetScaledFont(f1, scale), Store.GetFont(f1));
  EXPECT_EQ(scale, 1.0);
  Store.ReleaseFont(gone);
  EXPECT_EQ(Store.GetScaledFont(f2, scale), Store.GetFont(f2));  // a released substitute is not used
  EXPECT_EQ(Store.GetScaledFont(f1, scale), nullptr);
  // The factor is also 1.0 when no font is found.
  EXPECT_EQ(scale, 1.0);
  EXPECT_EQ(Store.GetScaledFont(99, scale), nullptr);
  EXPECT_EQ(Store.GetScaledFont(-1, scale), nullptr);
}

TEST_F(StoreTest, PoolsByNameKeepTheElevenNewest) {
  auto& d = Make();
  TZQTexturePool* pool = Store.GetTexturePool("x");
  EXPECT_EQ(Store.GetTexturePool("x"), pool);
  EXPECT_NE(Store.GetTexturePool("y"), pool);
  std::vector<int32_t> ids;
  // Asks for twelve textures that differ in their tag alone, one more than the pool keeps.
  for (int32_t tag = 0; tag < 12; ++tag)
    ids.push_back(pool->GetTexture(&d, 8, 4, D3DFMT_A8R8G8B8, tag, D3DPOOL_DEFAULT, 0));
  EXPECT_EQ(pool->TextureIDs()->GetCount(), 11);
  // The oldest ID reads as absent, so the twelfth texture was created before the release. The
  // other way round it would have taken over the freed ID.
  EXPECT_EQ(Store.GetTexture(ids[0]), nullptr);  // the oldest was released
  for (int32_t tag = 1; tag < 12; ++tag) {
    // The same size, format and tag give the same ID again, without a new texture.
    EXPECT_EQ(pool->GetTexture(&d, 8, 4, D3DFMT_A8R8G8B8, tag, D3DPOOL_DEFAULT, 0), ids[size_t(tag)]);
    EXPECT_EQ(Store.GetTexture(ids[size_t(tag)])->Tag, tag);
  }
  // Width 0 makes creation fail: the result is -1 and no texture is pushed out for it.
  EXPECT_EQ(pool->GetTexture(&d, 0, 4, D3DFMT_A8R8G8B8, 99, D3DPOOL_DEFAULT, 0), -1);
  EXPECT_EQ(pool->TextureIDs()->GetCount(), 11);
}

TEST_F(StoreTest, PoolNeverReturnsAForeignReleasedOrReusedTexture) {
  auto& a = Make("A");
  auto& b = Make("B");
  TZQTexturePool* pool = Store.GetTexturePool("p");
  const int32_t first = pool->GetTexture(&a, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_DEFAULT, 0);
  ASSERT_GE(first, 0);
  // Differs from the first request in the device alone. A texture works just with the device that
  // made it, so a match on size and tag is not enough.
  const int32_t foreign = pool->GetTexture(&b, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_DEFAULT, 0);
  ASSERT_GE(foreign, 0);
  EXPECT_NE(foreign, first);
  EXPECT_EQ(Store.GetTexture(foreign)->DirectX, &b);
  // Pool and usage are not compared.
  EXPECT_EQ(pool->GetTexture(&a, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_SYSTEMMEM, 0), first);
  // A request for dynamic usage is answered with the texture as it was first created, without that
  // usage.
  EXPECT_EQ(pool->GetTexture(&a, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_DEFAULT, D3DUSAGE_DYNAMIC), first);
  EXPECT_EQ(pool->GetTexture(&b, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_DEFAULT, 0), foreign);

  // Released by its owner behind the pool's back, then the slot is reused
  // by someone else with the same size, format and tag.
  int32_t id = first;
  Store.ReleaseTexture(id);
  // The one free ID is the one just released, so the new texture takes it. With its tag set to 1
  // it matches the pool's request in device, size, format and tag.
  const int32_t other = Texture(a, 8, 8);
  ASSERT_EQ(other, first);
  Store.GetTexture(other)->Tag = 1;
  const int32_t fresh = pool->GetTexture(&a, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_DEFAULT, 0);
  EXPECT_NE(fresh, other);
  // The pool dropped the stale ID and frees nothing of the new owner when it goes.
  Store.TexturePools->Clear();
  EXPECT_NE(Store.GetTexture(other), nullptr);
  EXPECT_EQ(Store.GetTexture(fresh), nullptr);
}

TEST_F(StoreTest, AnimationPhasesByTimeAndByFrame) {
  auto& d = Make();
  TZQDirectXTexture* t = Store.GetTexture(Texture(d, 30, 10));
  t->Animated = true;
  t->PhaseCount = 3;
  // The clock moves just when told to, so time stamps can be compared exactly.
  auto clock = std::make_shared<ManualClock>(1000);
  ScopedClockSource scoped(clock);

  // The values are the phase, the time of the last change and the interval in milliseconds.
  TZQAnimatedTextureControl c{2, 1000, 100};
  clock->AdvanceMs(250);  // 2 + 2 = 4 > 2: wraps
  // 250 ms hold two whole intervals. Passing the last phase restarts at 0 and not at 4 % 3 = 1.
  // The stamp becomes 1250 and not 1200, so the odd 50 ms are dropped.
  t->UpDatePhaseByTime(c);
  EXPECT_EQ(c.FPhaseIndex, 0u);
  EXPECT_EQ(c.FLastPhaseChange, 1250u);
  // The phases lie side by side, so with three of them phase 0 spans 0 to 1/3 of the width and
  // phase 1 spans 1/3 to 2/3.
  EXPECT_FLOAT_EQ(t->PhaseTextRect.FLeft, 0.0f);
  EXPECT_FLOAT_EQ(t->PhaseTextRect.FRight, 1.0f / 3);

  clock->AdvanceMs(150);
  t->UpDatePhaseByTime(c);
  EXPECT_EQ(c.FPhaseIndex, 1u);
  EXPECT_FLOAT_EQ(t->PhaseTextRect.FLeft, 1.0f / 3);
  EXPECT_FLOAT_EQ(t->PhaseTextRect.FRight, 2.0f / 3);
  clock->AdvanceMs(50);  // not yet a whole interval: the time stamp stays
  t->UpDatePhaseByTime(c);
  EXPECT_EQ(c.FPhaseIndex, 1u);
  // Keeping the stamp lets short steps add up. If each call moved it, calls closer together than
  // the interval would never change the phase.
  EXPECT_EQ(c.FLastPhaseChange, 1400u);

  // A stamp of 0 means not started; otherwise 1450 ms would count as fourteen intervals.
  TZQAnimatedTextureControl first{0, 0, 100};  // first call only stamps the time
  t->UpDatePhaseByTime(first);
  EXPECT_EQ(first.FPhaseIndex, 0u);
  EXPECT_EQ(first.FLastPhaseChange, 1450u);

  TZQAnimatedTextureControl still{1, 1000, 0};  // interval 0: no animation
  t->UpDatePhaseByTime(still);
  EXPECT_EQ(still.FPhaseIndex, 1u);
  EXPECT_EQ(still.FLastPhaseChange, 1000u);

  // Stepping by frame ignores the interval and moves one phase per call, from 1 to 2, 0 and 1,
  // while the stamp takes the current time.
  for (uint32_t expected : {2u, 0u, 1u}) {
    t->UpDatePhaseByFrame(c);
    EXPECT_EQ(c.FPhaseIndex, expected);
    EXPECT_EQ(c.FLastPhaseChange, 1450u);
  }
  t->Animated = false;
  // Far from the clock's 1450, so a write to the stamp would show.
  c.FLastPhaseChange = 1;
  t->UpDatePhaseByTime(c);
  EXPECT_EQ(c.FLastPhaseChange, 1u);
}

// A lookup holds the record: while it is kept, another thread can neither
// release the record's objects nor refill its slot, so what it reads of the
// record and of the objects agrees (and was not freed under it).
TEST_F(StoreTest, LookupsWhileAnotherThreadCreatesAndReleases) {
  auto& d = Make();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    for (int i = 0; i < 400; ++i) {
      int32_t a = -1, b = -1;
      // Sizes run from 4 to 8, so a record read half before and half after a refill would disagree
      // with its object.
      const int32_t size = 4 + i % 5;  // a reused slot changes its sizes
      Store.CreateSurface(&d, size, size + 1, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, a);
      Store.CreateTexture(&d, size + 2, size, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, b);
      if (i % 3) Store.ReleaseSurface(a), Store.ReleaseTexture(b);
    }
    done = true;
  });
  int64_t seen = 0, mismatches = 0;
  // IDs run from -1 to past the end, so lookups of bad IDs also happen while the writer works.
  while (!done)
    for (int32_t id = -1; id < Store.Surfaces.Length() + 2; ++id) {
      // With auto the lookup's own result lives through the block, and that is what holds the
      // record. Converting it to a plain pointer would end the hold at once.
      if (const auto s = Store.GetSurface(id)) {
        D3DSURFACE_DESC desc{};
        const uint32_t width = s->Width, height = s->Height;
        // The width is read again after the object's description, which catches a refill in
        // between.
        if (!s->Surface || s->Surface->GetDesc(&desc) < 0 || desc.Width != width || desc.Height != height ||
            s->Width != width)
          ++mismatches;
        ++seen;
      }
      if (const auto t = Store.GetTexture(id)) {
        D3DSURFACE_DESC desc{};
        const uint32_t width = t->Width, height = t->Height;
        if (!t->Texture || t->Texture->GetLevelDesc(0, &desc) < 0 || desc.Width != width ||
            desc.Height != height || t->Height != height)
          ++mismatches;
        ++seen;
      }
    }
  writer.join();
  EXPECT_GT(seen, 0);
  EXPECT_EQ(mismatches, 0);
  int32_t live = 0;
  for (int32_t id = 0; id < Store.Surfaces.Length(); ++id) live += Store.GetSurface(id) != nullptr;
  // The pairs with i % 3 equal to 0 stay: 0, 3 and so on up to 399, which is 134.
  EXPECT_EQ(live, 134);  // every third pair is kept
  // No slot is lost or queued twice: live records and free IDs add up to the slots.
  EXPECT_EQ(Store.FreeSurfaceIDs->GetCount() + live, Store.Surfaces.Length());
}

// A pool's destructor (inside the store's) releases textures under the
// store's lock; GetTexturePool takes the pools' list inside that lock. The
// store's destructor must take them in the same order: while another thread
// holds the store's lock, a destruction waiting for it holds no list lock.
TEST_F(StoreTest, DestructionTakesTheStoreLockBeforeThePoolList) {
  auto& d = Make();
  auto store = std::make_unique<TZQDirectXResources>();
  TZQTexturePool* pool = store->GetTexturePool("x");
  EXPECT_EQ(store->GetTexturePool("x"), pool);
  // Gives the pool a texture, so that its destructor has something to release under the store's
  // lock.
  ASSERT_GE(pool->GetTexture(&d, 8, 8, D3DFMT_A8R8G8B8, 1, D3DPOOL_SYSTEMMEM, 0), 0);
  // Both are copied now because reset() clears the store pointer before the destructor runs, so
  // they cannot be reached through it later.
  const auto lock = store->Lock;
  const auto pools = store->TexturePools;
  lock->Enter();
  std::thread destroyer([&] { store.reset(); });
  Sleep(200);  // the destruction reaches its wait meanwhile
  WinEvent listFree(true, false);
  // The list lock is tried on a thread of its own. If it is held, the wait below ends after a
  // second and the failure is reported, instead of this thread blocking with the store's lock
  // entered.
  std::thread lister([&] {
    pools->Lock();
    listFree.Set();
    pools->Unlock();
  });
  const bool free = listFree.Wait(1000) == WAIT_OBJECT_0;
  // Has to come before the joins: the destruction is waiting for this lock and could not finish
  // otherwise.
  lock->Leave();
  destroyer.join();
  lister.join();
  EXPECT_TRUE(free) << "the destruction held the pool list while waiting for the store's lock";
}

}  // namespace
}  // namespace duzudora::test
