/*
 * Drives a Direct3D 9 device wrapper against a software layer whose losses and failures are
 * injected by the tests. Most tests build a device through the fixture, provoke an event, then
 * compare observer notifications, captured debug lines, presented pixels and the contents of the
 * shared resource store with exact expectations. Feature flags, the store, the device registry and
 * the error log are process-wide, so several tests put back what they changed or clear it before
 * they end. The last tests work without the fixture and cover the buffered error log and the
 * probing of video features.
 */
#include "duzudora/video/zq_directx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/rtl/application_state.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/platform/vcl/scripted_responder.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora::test {
namespace {

// Keeps only the message part of captured debug output by skipping the first three "; "
// separators, so "a; b; c; text" gives "text". Later separators stay in the message, and a line
// without any separator comes back whole. Characters after the last newline are dropped, since a
// line counts only once its newline is found.
std::vector<std::string> LogTexts(const std::string& AText) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t end; (end = AText.find('\n', at)) != std::string::npos; at = end + 1) {
    const std::string line = AText.substr(at, end - at);
    const size_t text = line.find("; ", line.find("; ", line.find("; ") + 2) + 2);
    lines.push_back(text == std::string::npos ? line : line.substr(text + 2));
  }
  return lines;
}

// Records every notification as "<name>.<event>".
struct Observer {
  // Unregistering works with freshly bound events because the device matches entries by routine
  // and object, not by the identity of the event value. Without it, a device that outlives a local
  // observer would keep calling a dead object.
  ~Observer() {
    if (Registered) Registered->UnRegisterDeviceEvent(OnDestroy(), OnLost(), OnReset(), OnScale());
  }
  void Lost(TZQDirectX* d) { Log->push_back(Name + ".Lost"), Check(d); }
  void Reset(TZQDirectX* d) { Log->push_back(Name + ".Reset"), Check(d); }
  void Destroy(TZQDirectX* d) {
    Log->push_back(Name + ".Destroy");
    // The device is on its way out, so the destructor must no longer reach it through this
    // pointer.
    Registered = nullptr;
    // Reads the device during the call, which shows whether observers can still use it at that
    // moment.
    DeviceAliveOnDestroy = d->D3DDevice() != nullptr;
  }
  void Scale(TZQDirectX*, double s) { Log->push_back(Name + ".Scale " + std::to_string(s)); }
  // Removes this entry from inside the notification, after the event has been logged. Registered
  // stays set, so the destructor unregisters once more and relies on an absent entry being
  // ignored.
  void Check(TZQDirectX* d) {
    if (UnregisterWhenTold) d->UnRegisterDeviceEvent(OnDestroy(), OnLost(), OnReset(), OnScale());
  }
  TZQDirectX::TZQDeviceEvent OnDestroy() { return BindMethod<&Observer::Destroy>(this); }
  TZQDirectX::TZQDeviceEvent OnLost() { return BindMethod<&Observer::Lost>(this); }
  TZQDirectX::TZQDeviceEvent OnReset() { return BindMethod<&Observer::Reset>(this); }
  TZQDirectX::TZQOnChangeScale OnScale() { return BindMethod<&Observer::Scale>(this); }
  void Register(TZQDirectX& d) {
    // All four events form one entry, and unregistering must pass the same four.
    d.RegisterDeviceEvent(OnDestroy(), OnLost(), OnReset(), OnScale());
    Registered = &d;
  }
  // Tests fill Name and Log by position, as in {"a", &log}, so these two fields must stay first
  // and in this order.
  std::string Name;
  // Not owned. The vector must outlive the observer, which is why tests declare it first.
  std::vector<std::string>* Log;
  bool UnregisterWhenTold = false;
  bool DeviceAliveOnDestroy = false;
  TZQDirectX* Registered = nullptr;  // unregistered when the observer goes
};

TEST_F(DirectXTest, CreatesAValidDeviceWithSpriteFontsAndCircles) {
  auto& d = Make();
  EXPECT_TRUE(d.Valid()) << d.Errors();
  EXPECT_EQ(d.Errors(), "");
  ASSERT_NE(d.D3DDevice(), nullptr);
  ASSERT_NE(d.BackBuffer(), nullptr);
  ASSERT_NE(d.TextSprite(), nullptr);
  EXPECT_EQ(d.BackBuffer()->Desc().Width, 64u);
  EXPECT_EQ(d.BackBuffer()->Desc().Height, 48u);
  EXPECT_EQ(d.DefaultViewPort(), (D3DVIEWPORT9{0, 0, 64, 48, 0.0f, 1.0f}));
  // The copy swap effect and the lockable flag are fixed expectations of the wrapper's
  // presentation setup; other tests reuse these parameters as the base for additional swap chains.
  EXPECT_EQ(d.PresentParameters().SwapEffect, D3DSWAPEFFECT_COPY);
  EXPECT_EQ(d.PresentParameters().Flags, D3DPRESENTFLAG_LOCKABLE_BACKBUFFER);
  EXPECT_EQ(d.FontHeight(), 15);
  const TZQDirectXFont* glyph = DirectXResources().GetFont(d.DefaultFont());
  const TZQDirectXFont* d3dx = DirectXResources().GetFont(d.DirectXFont());
  ASSERT_NE(glyph, nullptr);
  ASSERT_NE(d3dx, nullptr);
  EXPECT_EQ(glyph->FontType, TZQDirectXFontType::ftFast);
  EXPECT_EQ(glyph->Weight, 900u);
  EXPECT_EQ(glyph->InitialCacheSize, TZQInitialFontCacheSize::ifc512);
  EXPECT_EQ(d3dx->FontType, TZQDirectXFontType::ftNormal);
  EXPECT_EQ(d3dx->Weight, 700u);
  EXPECT_EQ(d3dx->Name, u"Arial");
  EXPECT_EQ(d.WriteFont(), d.DefaultFont());
  EXPECT_EQ(d.MapFontID(), d.DefaultFont());
  EXPECT_EQ(d.Circle().size(), 21u);
  EXPECT_EQ(d.CircleM().size(), 21u);
  EXPECT_EQ(d.TargetMonitorHandle(), "\\\\.\\DISPLAY1");
  EXPECT_EQ(d.GetReferenceCount(), 1);
  EXPECT_EQ(d.ActivatedSwapChainID(), -1);
  EXPECT_EQ(d.DeviceProperties().FDestBlend, VideoFeatures.Blend_DestColor);
  EXPECT_EQ(d.DeviceProperties().FAlphaFunc, D3DCMP_GREATER);
  EXPECT_EQ(d.GetAvailVideoMemory(), 0);
  EXPECT_FALSE(d.IsYUVColorCorrectionAvailable());
  // Both start with values other than the expected ones, so a read that wrote nothing would fail
  // the checks below.
  uint32_t z = 1, filter = 0;
  d.D3DDevice()->GetRenderState(D3DRS_ZENABLE, &z);
  d.D3DDevice()->GetSamplerState(0, D3DSAMP_MINFILTER, &filter);
  EXPECT_EQ(z, 0u);
  EXPECT_EQ(filter, D3DTEXF_LINEAR);
}

// The Ex device needs both the feature flag and the layer's support. With either one missing,
// creation still succeeds and yields a plain device.
TEST_F(DirectXTest, PrefersTheExDeviceWhenOffered) {
  struct Case {
    bool featureEx, layerEx, isEx;
  } cases[] = {{true, true, true}, {false, true, false}, {true, false, false}};
  for (const auto& c : cases) {
    VideoFeatures.D3D9ExSupported = c.featureEx;
    D3D9SetExAvailable(c.layerEx);
    // Capture has to begin before Make, because the line is written while the device is being
    // created.
    TDebugOutputCapture log;
    auto& d = Make();
    EXPECT_TRUE(d.Valid());
    EXPECT_EQ(d.IsD3DEx(), c.isEx);
    EXPECT_EQ(d.D3DDevice()->IsEx(), c.isEx);
    const auto lines = LogTexts(log.Take());
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "[DirectX] Using IDirect3DDevice9Ex"), c.isEx ? 1 : 0);
    // Destroys this device before the next case changes the global switches; d is dangling from
    // here on.
    Devices.clear();
  }
}

// Each case breaks creation one step later than the case before. Only the back buffer case leaves
// a device behind, since that fault strikes after the device exists, and in all three cases
// construction finishes without throwing.
TEST_F(DirectXTest, CreationFailuresLeaveAnInvalidDeviceWithTheReason) {
  struct Case {
    const char* what;
    std::function<void()> inject;
    std::string errors;
    bool device;
  } cases[] = {
      {"Direct3D object", [] { D3D9SetAvailable(false); }, "\r\n  \xE2\x80\xA2 Cannot create Direct3D.",
       false},
      {"device",
       [] {
         // Keeps this case on the plain device path.
         VideoFeatures.D3D9ExSupported = false;
         D3D9InjectCreateDeviceFault(D3DERR_NOTAVAILABLE);
       },
       "\r\n  \xE2\x80\xA2 Cannot create Direct3D. (" + D3DErrorName(D3DERR_NOTAVAILABLE) + ")", false},
      {"back buffer", [] { D3D9InjectNextDeviceFault(D3D9Fault::GetBackBuffer, D3DERR_INVALIDCALL); },
       "\r\n  \xE2\x80\xA2 Cannot create Direct3D. (" + D3DErrorName(D3DERR_INVALIDCALL) + ")", true},
  };
  for (const auto& c : cases) {
    c.inject();
    auto& d = Make();
    EXPECT_FALSE(d.Valid()) << c.what;
    EXPECT_EQ(d.Errors(), c.errors) << c.what;
    EXPECT_EQ(d.D3DDevice() != nullptr, c.device) << c.what;
    EXPECT_EQ(d.BackBuffer(), nullptr) << c.what;
    d.Present(nullptr, nullptr, nullptr, nullptr);  // harmless
    Devices.clear();
    // The switches are global, so they are set back before the next case injects its own failure.
    D3D9SetAvailable(true);
    VideoFeatures.D3D9ExSupported = true;
  }
  EXPECT_NE(D3DErrorName(D3DERR_NOTAVAILABLE).find("D3DERR_NOTAVAILABLE"), std::string::npos);

  // Valid does not depend on the error list alone: here the back buffer exists and no error is
  // recorded, yet the device counts as invalid.
  VideoFeatures.ClientCanMonitoring = false;
  auto& d = Make();
  EXPECT_FALSE(d.Valid());
  EXPECT_NE(d.BackBuffer(), nullptr);
  EXPECT_EQ(d.Errors(), "");
}

// C++ runs no destructor for an object whose constructor throws, so the constructor itself has to
// release the Direct3D objects made before the font failed. The live object count of 0 proves that
// it did.
TEST_F(DirectXTest, ExceptionInTheConstructorFreesWhatWasBuilt) {
  Fonts->Throw = true;
  EXPECT_THROW(Make(), Exception);
  EXPECT_EQ(D3D9LiveObjectCount(), 0);
  Fonts->Throw = false;
  auto& d = Make();
  EXPECT_TRUE(d.Valid());
}

TEST_F(DirectXTest, ErrorsAndFormattedErrors) {
  auto& d = Make();
  // Code 0 adds no suffix, whereas a real result code is appended in parentheses. Either kind of
  // error makes the device invalid.
  d.AddError("line 1", 0);
  d.AddError("line 2", D3DERR_DEVICELOST);
  EXPECT_FALSE(d.Valid());
  const std::string second = "line 2 (" + D3DErrorName(D3DERR_DEVICELOST) + ")";
  EXPECT_EQ(d.Errors(), "\r\n  \xE2\x80\xA2 line 1\r\n  \xE2\x80\xA2 " + second);
  // Same messages and line breaks as Errors, but without the indent and the bullet.
  EXPECT_EQ(d.FormattedErrors(), "\r\nline 1\r\n" + second);
}

TEST_F(DirectXTest, ScaleComesFromTheOwnerAndChangesOnce) {
  struct Case {
    TWinControl* owner;
    double scale;
  };
  // 1.5 is exact in both float and double, so the equality checks on scaled values need no
  // tolerance.
  TWinControl scaled(&Window, 1.5f);
  for (const Case c : {Case{nullptr, 1.0}, Case{&scaled, 1.5}}) {
    Devices.push_back(std::make_unique<TZQDirectX>(c.owner, 0, "S", false, 32, 32, false, false));
    auto& d = *Devices.back();
    EXPECT_TRUE(d.Valid());
    EXPECT_EQ(d.CurrentScale(), c.scale);
    EXPECT_EQ(d.ScaleCache()[0], 0.0);
    // The cache holds index times scale: at 1.5, entry 10 is 15.0 and entry 511 is 766.5.
    EXPECT_EQ(d.ScaleCache()[10], 10 * c.scale);
    EXPECT_EQ(d.ScaleCache()[511], 511 * c.scale);
    // Font heights are whole numbers: 15 * 1.5 = 22.5 becomes 22.
    EXPECT_EQ(Fonts->Made.back()->Height, c.scale == 1.0 ? 15 : 22);
    Devices.clear();
  }

  auto& d = Make();
  std::vector<std::string> log;
  Observer o{"o", &log};
  o.Register(d);
  // Snapshot of how many fonts have been made so far, so that fonts rebuilt by the scale change
  // can be told from those made at creation.
  const size_t fonts = Fonts->Made.size();
  d.UpdateScaleFactor(1.0);  // the current value: nothing happens
  EXPECT_TRUE(log.empty());
  EXPECT_EQ(Fonts->Made.size(), fonts);
  d.UpdateScaleFactor(2.0);
  EXPECT_EQ(log, (std::vector<std::string>{"o.Scale 2.000000"}));
  EXPECT_EQ(d.ScaleCache()[100], 200.0);
  ASSERT_EQ(Fonts->Made.size(), fonts + 2);  // both of the device's fonts
  EXPECT_EQ(Fonts->Made.back()->Height, 30);
  // The default font is rebuilt second, hence fonts + 1. Its ID must lead to the new object, with
  // height 15 * 2 = 30, and not to the one made at the old scale.
  EXPECT_EQ(DirectXResources().GetFont(d.DefaultFont())->FastFont, Fonts->Made[fonts + 1]);
}

TEST_F(DirectXTest, ScreenSizeBackBufferTakesTheLargestMonitorSides) {
  D3D9Adapter first, second;
  second.DeviceName = "\\\\.\\DISPLAY2";
  first.MonitorWidth = 1920, first.MonitorHeight = 1080;
  second.MonitorWidth = 1280, second.MonitorHeight = 1440;
  second.Monitor = 2;
  // Width and height are maximised separately: max(1920, 1280) = 1920 and max(1080, 1440) = 1440.
  // The result matches neither monitor, and the 64 x 48 passed to the constructor is not used.
  D3D9SetAdapters({first, second});
  Devices.push_back(std::make_unique<TZQDirectX>(&Owner, 0, "Big", true, 64, 48, false, false));
  auto& d = *Devices.back();
  EXPECT_TRUE(d.Valid());
  EXPECT_EQ(d.BackBuffer()->Desc().Width, 1920u);
  EXPECT_EQ(d.BackBuffer()->Desc().Height, 1440u);
  EXPECT_EQ(d.DefaultViewPort().Height, 1440u);
}

TEST_F(DirectXTest, ObserversInRegistrationOrderAndUnregisterByObject) {
  auto& d = Make();
  std::vector<std::string> log;
  Observer a{"a", &log}, b{"b", &log}, c{"c", &log};
  // The list is now a, b, c, b, as registering twice makes two entries. Removing b's first entry
  // leaves a, c, b, which is the order seen in the log below.
  a.Register(d), b.Register(d), c.Register(d), b.Register(d);
  // The same routines bound to b: b's first entry goes, not a's.
  d.UnRegisterDeviceEvent(b.OnDestroy(), b.OnLost(), b.OnReset(), b.OnScale());
  // Three events belong to b and one to c. An entry goes only when all four match, so this call
  // changes nothing.
  d.UnRegisterDeviceEvent(b.OnDestroy(), b.OnLost(), c.OnReset(), b.OnScale());  // no such entry
  c.UnregisterWhenTold = true;                                                   // while being told
  d.D3DDevice()->InjectLoss();
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  // c leaves during its own Lost call, yet b, which follows it, is still told. Removal during a
  // notification must therefore not skip or repeat other entries.
  EXPECT_EQ(log, (std::vector<std::string>{"a.Lost", "c.Lost", "b.Lost", "a.Reset", "b.Reset"}));
}

// What an observer finds of a default-pool texture while it is told.
struct StoreWatcher {
  // The store keeps its entry under the same ID while the device is lost and only the Direct3D
  // pointer inside becomes null, so the lookup itself can be dereferenced.
  void Lost(TZQDirectX*) { ReleasedWhenLost = DirectXResources().GetTexture(Texture)->Texture == nullptr; }
  void Reset(TZQDirectX*) { BackWhenReset = DirectXResources().GetTexture(Texture)->Texture != nullptr; }
  int32_t Texture = -1;
  bool ReleasedWhenLost = false, BackWhenReset = false;
};

// Sets up one resource of each kind, loses the device and checks what comes back. A resource that
// cannot be recreated stays null in its entry without making the whole reset fail.
TEST_F(DirectXTest, LossReleasesAndResetRestoresTheDevicesResources) {
  VideoFeatures.D3D9ExSupported = false;  // managed textures stay managed
  auto& d = Make();
  auto& store = DirectXResources();
  std::vector<std::string> log;
  Observer o{"o", &log};
  o.Register(d);

  int32_t surface = -1, texture = -1, managed = -1, fromBytes = -1;
  ASSERT_EQ(store.CreateSurface(&d, 8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, surface), S_OK);
  ASSERT_EQ(
      store.CreateTexture(&d, 8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, texture),
      S_OK);
  {
    // The owner frees its stream at once; the store keeps the bytes.
    // A 2 x 2 BMP, 24 bits, rows bottom-up: red, green / blue, white.
    std::vector<uint8_t> bmp = {'B', 'M', 70, 0,   0,   0,   0, 0, 0, 0, 54,  0, 0,   0, 40, 0, 0,  0,
                                2,   0,   0,  0,   2,   0,   0, 0, 1, 0, 24,  0, 0,   0, 0,  0, 16, 0,
                                0,   0,   0,  0,   0,   0,   0, 0, 0, 0, 0,   0, 0,   0, 0,  0, 0,  0,
                                255, 0,   0,  255, 255, 255, 0, 0, 0, 0, 255, 0, 255, 0, 0,  0};
    auto stream = std::make_unique<TZQByteStream>(bmp);
    ASSERT_EQ(store.CreateTextureFromStream(&d, stream.get(), 0, 0, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                            fromBytes),
              S_OK);
  }
  ASSERT_EQ(store.CreateTexture(&d, 4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, managed), S_OK);
  IDirect3DSwapChain9* chain = nullptr;
  D3DPRESENT_PARAMETERS p = d.PresentParameters();
  p.EnableAutoDepthStencil = 0;
  ASSERT_EQ(d.D3DDevice()->CreateAdditionalSwapChain(&p, &chain), S_OK);
  // The test does not release chain itself once it has been handed to the store.
  const int32_t swap = store.AddSwapChain(&d, chain, false, p);
  // Kept for an identity check: a managed texture survives the reset, so the very same pointer
  // must still be there afterwards.
  IDirect3DTexture9* managedTexture = store.GetTexture(managed)->Texture;
  StoreWatcher watcher{texture};
  d.RegisterDeviceEvent({}, BindMethod<&StoreWatcher::Lost>(&watcher),
                        BindMethod<&StoreWatcher::Reset>(&watcher), {});

  TDebugOutputCapture capture;
  d.D3DDevice()->InjectLoss();
  EXPECT_TRUE(d.IsDirectXLost());
  // The first creation during the reset fails: that is the surface, as
  // surfaces come back first.
  d.D3DDevice()->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  // The result is good although one surface could not be recreated; the failure shows only as a
  // null pointer in that surface's entry.
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  EXPECT_FALSE(d.IsDirectXLost());
  EXPECT_EQ(LogTexts(capture.Take()),
            (std::vector<std::string>{"DirectX(Test) locked. Locked resource count = 0",
                                      "DirectX(Test) unlocked"}));
  EXPECT_EQ(log, (std::vector<std::string>{"o.Lost", "o.Reset"}));
  EXPECT_TRUE(watcher.ReleasedWhenLost);  // the store's sweep runs before the observers
  EXPECT_TRUE(watcher.BackWhenReset);
  // The watcher has no destructor that does this, and the device outlives it. The empty events
  // must be passed again so that the entry matches.
  d.UnRegisterDeviceEvent({}, BindMethod<&StoreWatcher::Lost>(&watcher),
                          BindMethod<&StoreWatcher::Reset>(&watcher), {});
  EXPECT_TRUE(store.Restored);
  EXPECT_EQ(store.GetSurface(surface)->Surface, nullptr);
  EXPECT_NE(store.GetSwapChain(swap)->SwapChain, nullptr);
  EXPECT_NE(store.GetTexture(texture)->Texture, nullptr);
  EXPECT_EQ(store.GetTexture(managed)->Texture, managedTexture);
  ASSERT_NE(d.BackBuffer(), nullptr);
  IDirect3DTexture9* t = store.GetTexture(fromBytes)->Texture;
  ASSERT_NE(t, nullptr);
  IDirect3DSurface9* level = nullptr;
  t->GetSurfaceLevel(0, &level);
  const auto px = [&](int x, int y) {
    return D3D9ReadPixel(level->Bits(), level->Pitch(), level->Desc().Height, level->Desc().Format, x, y);
  };
  // The store has rebuilt the texture from its own bytes, right way up. Alpha reads FF although
  // the 24-bit source carries none.
  EXPECT_EQ(px(0, 0), 0xFFFF0000u);
  EXPECT_EQ(px(1, 0), 0xFF00FF00u);
  EXPECT_EQ(px(0, 1), 0xFF0000FFu);
  EXPECT_EQ(px(1, 1), 0xFFFFFFFFu);
  level->Release();
  for (const auto& [font, id] : {std::pair{"glyph", d.DefaultFont()}, {"d3dx", d.DirectXFont()}}) {
    const auto f = DirectXResources().GetFont(id);
    // A font entry holds its object in either FastFont or Font, so the one that is set is taken.
    // Each must have been told of the loss and the reset exactly once.
    auto* obj = static_cast<FakeFont*>((f->FastFont ? f->FastFont : f->Font).get());
    EXPECT_EQ(obj->Lost, 1) << font;
    EXPECT_EQ(obj->Reset, 1) << font;
  }

  // With no surface left, the swap chain is first and fails.
  store.ReleaseSurface(surface);
  d.D3DDevice()->InjectLoss();
  d.D3DDevice()->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  EXPECT_EQ(store.GetSwapChain(swap)->SwapChain, nullptr);
  EXPECT_NE(store.GetTexture(texture)->Texture, nullptr);
}

TEST_F(DirectXTest, FailedResetSkipsTheFrameAndTriesAgain) {
  auto& d = Make();
  std::vector<std::string> log;
  Observer o{"o", &log};
  o.Register(d);
  d.D3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  d.D3DDevice()->InjectLoss();
  // The fault hits one Reset only, so the first Present fails to recover and the second succeeds.
  d.D3DDevice()->InjectFault(D3D9Fault::Reset, D3DERR_DEVICELOST);
  TDebugOutputCapture capture;
  d.Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Window.Count, 0);
  EXPECT_EQ(LogTexts(capture.Take()),
            (std::vector<std::string>{"DirectX(Test) locked. Locked resource count = 0",
                                      "DirectX(Test) Reset FAIL.", "DirectX(Test) unlocked"}));
  EXPECT_EQ(log, (std::vector<std::string>{"o.Lost"}));
  // The back buffer was let go before the attempt and is not regained when it fails, so code
  // running between frames can meet a null here.
  EXPECT_EQ(d.BackBuffer(), nullptr);
  d.D3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  d.Present(nullptr, nullptr, nullptr, nullptr);  // tries again
  // Every attempt announces the loss again: two Lost calls for one Reset. Observers must cope with
  // Lost when they have already released their resources.
  EXPECT_EQ(log, (std::vector<std::string>{"o.Lost", "o.Lost", "o.Reset"}));
  // The reset made a new back buffer, so the frame has to be drawn again before its colour can be
  // checked.
  d.D3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030u, 1.0f, 0);
  d.Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_GE(Window.Count, 1);
  ASSERT_EQ(Window.Width, 64);
  EXPECT_EQ(Window.At(5, 5), 0xFF102030u);
}

// With no adapter on a monitor, TestLost postpones recovery: nobody is told and the old back
// buffer is kept. dxResetOk therefore does not prove that the device is back; IsDirectXLost gives
// that answer.
TEST_F(DirectXTest, AdapterOnNoMonitorWaitsWithoutTouchingTheDevice) {
  auto& d = Make();
  std::vector<std::string> log;
  Observer o{"o", &log};
  o.Register(d);
  D3D9SetAdapters({});
  d.D3DDevice()->InjectLoss();
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  EXPECT_TRUE(d.IsDirectXLost());
  EXPECT_TRUE(log.empty());
  EXPECT_NE(d.BackBuffer(), nullptr);
}

TEST_F(DirectXTest, MissingBackBufferAfterResetShowsTheErrorAndTerminates) {
  Application().EnsureWidgets();
  auto& d = Make();
  TScriptedResponder responder;
  // The answer has to be scripted beforehand, because the dialog opens inside TestLost. The
  // reference cast throws if some other form appears.
  responder.Then([](TForm& form) {
    auto& box = dynamic_cast<TMessageForm&>(form);
    EXPECT_EQ(box.DlgType(), TMsgDlgType::mtError);
    EXPECT_EQ(box.Buttons().size(), 1u);
    box.ClickButton(mrOk);
  });
  d.D3DDevice()->InjectLoss();
  d.D3DDevice()->InjectFault(D3D9Fault::GetBackBuffer, D3DERR_INVALIDCALL);
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  EXPECT_EQ(responder.Messages(), (std::vector<std::string>{"Cannot get BackBuffer."}));
  EXPECT_TRUE(Application().Terminated());
  // The terminated flag belongs to the whole process and would otherwise carry over into later
  // tests.
  SetApplicationTerminated(false);
}

TEST_F(DirectXTest, SwapChainsPresentByID) {
  auto& d = Make();
  // An ID without a swap chain is reported as an invalid call and presents nothing.
  EXPECT_EQ(d.PresentSwapChain(-1, nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(d.PresentSwapChain(12345, nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);

  ImagePresenter other;
  IDirect3DSwapChain9* chain = nullptr;
  D3DPRESENT_PARAMETERS p = d.PresentParameters();
  p.BackBufferWidth = 16, p.BackBufferHeight = 8, p.hDeviceWindow = &other, p.EnableAutoDepthStencil = 0;
  ASSERT_EQ(d.D3DDevice()->CreateAdditionalSwapChain(&p, &chain), S_OK);
  const int32_t id = DirectXResources().AddSwapChain(&d, chain, false, p);
  // While a chain is active, BackBuffer, drawing and the plain Present all go to it. That is why
  // the green fill reaches the other window and the main window's count stays 0.
  d.ActivateSwapChain(id);
  EXPECT_EQ(d.ActivatedSwapChainID(), id);
  EXPECT_EQ(d.BackBuffer()->Desc().Width, 16u);
  d.D3DDevice()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00u, 1.0f, 0);
  d.Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(other.Count, 1);
  EXPECT_EQ(Window.Count, 0);
  EXPECT_EQ(other.At(3, 3), 0xFF00FF00u);
  // Presenting by ID does not need the chain to be active; in this test it merely still is.
  EXPECT_EQ(d.PresentSwapChain(id, nullptr, nullptr, nullptr, nullptr, 0), S_OK);
  EXPECT_EQ(other.Count, 2);

  d.DeActivateSwapChain();
  EXPECT_EQ(d.ActivatedSwapChainID(), -1);
  EXPECT_EQ(d.BackBuffer()->Desc().Width, 64u);
  d.Present(nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(Window.Count, 1);
  d.ActivateSwapChain(id + 1);  // not a swap chain: nothing
  EXPECT_EQ(d.ActivatedSwapChainID(), -1);
  // id is const and is needed again below, so a copy is handed over. The chain goes while other
  // still exists, as its parameters point at that window.
  int32_t gone = id;
  EXPECT_TRUE(DirectXResources().ReleaseSwapChain(gone));
  EXPECT_EQ(d.PresentSwapChain(id, nullptr, nullptr, nullptr, nullptr, 0), D3DERR_INVALIDCALL);
}

// The lock is recursive for its owner: two Lock calls need two UnLock calls before another thread
// may enter.
TEST_F(DirectXTest, LockNestsAndExcludesOtherThreads) {
  auto& d = Make();
  d.Lock();
  d.Lock();
  std::atomic<bool> entered{false};
  std::thread other([&] {
    d.Lock();
    entered = true;
    d.UnLock();
  });
  d.UnLock();
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(entered);  // still held once
  d.UnLock();
  // Joining first guarantees that the other thread has finished, so the next check does not depend
  // on timing.
  other.join();
  EXPECT_TRUE(entered);
  d.AddRef();
  d.AddRef();
  d.ReleaseRef();
  // The count starts at 1 on creation: 1 + 2 - 1 = 2.
  EXPECT_EQ(d.GetReferenceCount(), 2);
}

TEST_F(DirectXTest, RegistryFindsDevicesByAdapter) {
  auto& d = Make();
  // -1 gives null without an exception, while an unregistered adapter throws. Null is also the
  // answer for a registered device that cannot decode in hardware.
  EXPECT_EQ(GetGPUDecoderDevice(-1), nullptr);
  try {
    DirectXRegistry().GetDirectX(7);
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "DirectX not found");
  }
  EXPECT_THROW(GetGPUDecoderDevice(7), Exception);
  DirectXRegistry().AddObject(7, &d);
  EXPECT_EQ(DirectXRegistry().GetDirectX(7), &d);
  EXPECT_EQ(GetGPUDecoderDevice(7), nullptr);  // no hardware decoding
  // The registry is global and must not keep the pointer to d beyond this test.
  DirectXRegistry().Clear();
}

TEST_F(DirectXTest, DestroyTellsObserversAndFreesOnlyThatDevice) {
  auto& a = Make("A");
  auto& b = Make("B");
  auto& store = DirectXResources();
  int32_t ta = -1, tb = -1;
  store.CreateTexture(&a, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, ta);
  store.CreateTexture(&b, 8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, tb);
  // Read now, because a is a dangling reference once its device has been erased.
  const int32_t fontA = a.DefaultFont();
  std::vector<std::string> log;
  Observer o{"o", &log};
  o.Register(a);
  const int64_t before = D3D9LiveObjectCount();
  // Make("A") came first, so this destroys a. b stays valid, since the vector holds pointers and
  // only those move.
  Devices.erase(Devices.begin());
  EXPECT_EQ(log, (std::vector<std::string>{"o.Destroy"}));
  EXPECT_TRUE(o.DeviceAliveOnDestroy);
  // Destroying a device removes its entries altogether, unlike a loss, which keeps the entry and
  // clears the pointer inside.
  EXPECT_EQ(store.GetTexture(ta), nullptr);
  EXPECT_EQ(store.GetFont(fontA), nullptr);
  EXPECT_NE(store.GetTexture(tb), nullptr);
  EXPECT_NE(store.GetFont(b.DefaultFont()), nullptr);
  EXPECT_LT(D3D9LiveObjectCount(), before);
  Devices.clear();
  EXPECT_EQ(D3D9LiveObjectCount(), 0);
}

TEST(DirectXErrorLog, KeepsTenLinesAndSendsThemTogether) {
  TDebugOutputCapture capture;
  // Sends whatever earlier tests left in the buffer and then discards it, so that counting starts
  // from zero.
  FlushDirectXErrors();
  capture.Take();
  // Nine lines stay in the buffer; the tenth, logged below, sends all ten at once and in order.
  for (int i = 0; i < 9; ++i) LogDirectXError(D3DERR_INVALIDCALL);
  EXPECT_EQ(capture.Take(), "");
  LogDirectXError(D3DERR_DEVICELOST);
  auto lines = LogTexts(capture.Take());
  ASSERT_EQ(lines.size(), 10u);
  // rfind with position 0 tests for a prefix. The "; Msg = " part is still there because LogTexts
  // cuts only the first three separators.
  EXPECT_EQ(lines[0].rfind("DirectX Error. Proc = ", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find(" \\ "), std::string::npos);
  EXPECT_NE(lines[0].find("; Msg = " + D3DErrorName(D3DERR_INVALIDCALL)), std::string::npos);
  EXPECT_NE(lines[9].find("; Msg = " + D3DErrorName(D3DERR_DEVICELOST)), std::string::npos);
  LogDirectXError(S_FALSE);  // the eleventh is kept
  EXPECT_EQ(capture.Take(), "");
  FlushDirectXErrors();
  EXPECT_EQ(LogTexts(capture.Take()).size(), 1u);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([] {
      for (int i = 0; i < 25; ++i) LogDirectXError(E_FAIL);
    });
  for (auto& t : threads) t.join();
  // 4 * 25 = 100 is a multiple of ten and the buffer was empty before, so everything has gone out
  // without a flush. A lost or torn line would change the count.
  EXPECT_EQ(LogTexts(capture.Take()).size(), 100u);
}

TEST(DirectXErrorLogDeathTest, KeptLinesAreDroppedAtShutdown) {
  // The child runs the exit handlers, which join the program's background
  // threads: a forked copy would wait for threads it does not have.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // One error line is below the sending limit, so it is still in the buffer at exit. The ordinary
  // message shows that output does reach the child's stderr, which gives the absence of the error
  // line its meaning.
  EXPECT_EXIT(
      {
        FlushDirectXErrors();
        LogDebugMessage("before the end");
        LogDirectXError(D3DERR_WASSTILLDRAWING);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0),
      ::testing::AllOf(::testing::HasSubstr("before the end"),
                       ::testing::Not(::testing::HasSubstr("D3DERR_WASSTILLDRAWING"))));
}

TEST(DirectXFeatures, ProbeDescribesTheSoftwareDevice) {
  // Probing without Ex first and with it second leaves the layer's switch on for later tests.
  D3D9SetExAvailable(false);
  ProbeVideoFeatures();
  EXPECT_FALSE(VideoFeatures.D3D9ExSupported);
  D3D9SetExAvailable(true);
  ProbeVideoFeatures();
  EXPECT_TRUE(VideoFeatures.D3D9ExSupported);
  EXPECT_EQ(VideoFeatures.BackBufferFormat, D3DFMT_A8R8G8B8);
  EXPECT_EQ(VideoFeatures.MaxTextureSize, (TPoint{8192, 8192}));
  EXPECT_TRUE(VideoFeatures.StencilSupported);
  EXPECT_EQ(VideoFeatures.PolygonDrawType, TZQPolygonDrawType::pdtStencil);
  EXPECT_TRUE(VideoFeatures.ClientCanMonitoring);
  EXPECT_EQ(VideoFeatures.HWImageFormat, 0);
  // Without a fixture to do it, the test puts the global features back to their defaults itself.
  VideoFeatures = TZQVideoFeatures{};
  // Probing must release every Direct3D object it creates.
  EXPECT_EQ(D3D9LiveObjectCount(), 0);
}

}  // namespace
}  // namespace duzudora::test
