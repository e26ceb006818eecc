/*
 * Gives each video test a known Direct3D state and a place to make devices. SetUp resets the
 * process-wide adapters, probes the features and installs the fake font factory; Make then creates
 * devices that the fixture owns. Fonts requested through the factory stay listed in Made, where a
 * test can read their counters. TearDown frees the devices, restores the shared state and looks
 * for leaks.
 */
#pragma once
// Devices on the software Direct3D 9 layer with the features its probe
// finds, a font factory that records what it makes, and the check that every
// test ends with no object of the layer alive.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "tests/duzudora/platform/d3d9/d3d9_fixture.h"

namespace duzudora::test {

// A font object that counts its loss and reset calls.
class FakeFont : public IZQDirectXFontObject {
 public:
  FakeFont(TZQDirectXFontType AType, int32_t AHeight, std::u16string AName)
      : Type(AType), Height(AHeight), Name(std::move(AName)) {}
  // The comma operator counts the call and then yields S_OK.
  HRESULT OnLostDevice() override { return ++Lost, S_OK; }
  HRESULT OnResetDevice() override { return ++Reset, S_OK; }
  HRESULT PreloadCharacters(uint32_t AFirst, uint32_t ALast) override {
    Preloaded.emplace_back(AFirst, ALast);
    return S_OK;
  }
  TZQDirectXFontType Type;
  int32_t Height;
  std::u16string Name;
  int Lost = 0, Reset = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Preloaded;
};

class FakeFontFactory : public TZQDirectXFontFactory {
 public:
  HRESULT CreateFont(TZQDirectX&, const TZQDirectXFont& ARecord, int32_t AHeight,
                     IZQDirectXFontObjectPtr& AFont) override {
    return Make(TZQDirectXFontType::ftNormal, ARecord, AHeight, AFont);
  }
  HRESULT CreateFastFont(TZQDirectX&, const TZQDirectXFont& ARecord, int32_t AHeight,
                         IZQDirectXFontObjectPtr& AFont) override {
    return Make(TZQDirectXFontType::ftFast, ARecord, AHeight, AFont);
  }
  HRESULT Fail = S_OK;  // the result of every creation while set
  bool Throw = false;
  std::vector<std::shared_ptr<FakeFont>> Made;

 private:
  // Throw is looked at before Fail, and either one leaves AFont and Made unchanged.
  HRESULT Make(TZQDirectXFontType AType, const TZQDirectXFont& ARecord, int32_t AHeight,
               IZQDirectXFontObjectPtr& AFont) {
    if (Throw) throw Exception("font factory failed");
    if (Fail) return Fail;
    auto font = std::make_shared<FakeFont>(AType, AHeight, ARecord.Name);
    // Made shares ownership, so a font's counters stay readable after a device has let go of it.
    Made.push_back(font);
    AFont = font;
    return S_OK;
  }
};

// The textures the resource store holds now.
inline int32_t LiveTextures() {
  auto& store = DirectXResources();
  int32_t n = 0;
  // Slots may be empty, so Length() alone could give too high a count.
  for (int32_t i = 0; i < store.Textures.Length(); ++i) n += store.GetTexture(i) != nullptr;
  return n;
}

class DirectXTest : public ::testing::Test {
 protected:
  void SetUp() override {
    D3D9SetAdapters({D3D9Adapter{}});
    D3D9SetExAvailable(true);
    D3D9SetAvailable(true);
    // The probe comes after the layer is reset, so settings left by an earlier test do not shape
    // VideoFeatures.
    ProbeVideoFeatures();
    Fonts = std::make_shared<FakeFontFactory>();
    FPreviousFactory = SetDirectXFontFactory(Fonts);
  }
  void TearDown() override {
    // Devices must go before the leak checks below, which would otherwise count the objects they
    // still hold.
    Devices.clear();
    SetDirectXFontFactory(FPreviousFactory);
    D3D9SetAdapters({D3D9Adapter{}});
    D3D9SetExAvailable(true);
    D3D9SetAvailable(true);
    VideoFeatures = TZQVideoFeatures{};
    EXPECT_EQ(D3D9LiveObjectCount(), 0);
    EXPECT_TRUE(D3D9TakeLeakReport().empty());
  }

  // The reference stays valid while more devices are made, because the vector holds pointers and
  // growing it moves no device. It ends when Devices is cleared.
  TZQDirectX& Make(const std::string& AName = "Test", int32_t AWidth = 64, int32_t AHeight = 48,
                   TWinControl* AOwner = nullptr) {
    Devices.push_back(std::make_unique<TZQDirectX>(AOwner ? AOwner : &Owner, 0, AName, false, AWidth, AHeight,
                                                   true, false));
    return *Devices.back();
  }

  ImagePresenter Window;
  // Owner takes the address of Window and devices take that of Owner, so the declaration order
  // makes each outlive its users.
  TWinControl Owner{&Window, 1.0f};
  std::shared_ptr<FakeFontFactory> Fonts;
  std::vector<std::unique_ptr<TZQDirectX>> Devices;

 private:
  std::shared_ptr<TZQDirectXFontFactory> FPreviousFactory;
};

}  // namespace duzudora::test
