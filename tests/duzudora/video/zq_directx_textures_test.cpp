/*
 * Constructs devices against a generated resource file and a fake image collection, then looks up
 * the ids they expose in the shared texture store and inspects size, format, mip levels and
 * texels. The resource file has to be written before the device is made, because the pictures are
 * loaded during construction. Reading back goes through one helper that copies the top level, so
 * tests can go on comparing texels after a reset has replaced the texture. Some tests change
 * process-wide state such as background colours or the image collection and put it back
 * themselves.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_vcl_image_link.h"
#include "tests/duzudora/video/directx_fixture.h"
#include "tests/duzudora/video/picture_files.h"

namespace duzudora::test {
namespace {

// A copy of one texture's top level and its description. Texture is borrowed without a reference
// of its own, so it serves for null checks and for telling whether a texture was replaced, not for
// calls after a reset.
struct Texels {
  uint32_t Width = 0, Height = 0, Levels = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  IDirect3DTexture9* Texture = nullptr;
  std::vector<uint32_t> Pixels;  // level 0
  // Texels are stored row by row without padding: in a 32 by 32 texture, (31, 31) is index 31 * 32
  // + 31 = 1023. There is no range check, so both coordinates must lie inside the texture.
  uint32_t At(uint32_t X, uint32_t Y) const { return Pixels[size_t(Y) * Width + X]; }
};

// An id without a record or without a texture gives an empty result with a null Texture, which is
// what callers assert on. If the surface cannot be had, the description is filled in but Pixels
// stays empty.
Texels Read(int32_t AID) {
  Texels t;
  const TZQDirectXTexture* record = DirectXResources().GetTexture(AID);
  if (!record || !record->Texture) return t;
  D3DSURFACE_DESC desc;
  record->Texture->GetLevelDesc(0, &desc);
  t.Width = desc.Width, t.Height = desc.Height, t.Format = desc.Format, t.Texture = record->Texture;
  t.Levels = record->Texture->GetLevelCount();
  // Through the memory image: default-pool textures cannot be locked.
  IDirect3DSurface9* level = nullptr;
  if (record->Texture->GetSurfaceLevel(0, &level) < 0) return t;
  for (uint32_t y = 0; y < t.Height; ++y)
    for (uint32_t x = 0; x < t.Width; ++x)
      t.Pixels.push_back(
          D3D9ReadPixel(level->Bits(), level->Pitch(), t.Height, t.Format, int32_t(x), int32_t(y)));
  // GetSurfaceLevel added a reference. Keeping it would hold the texture alive and upset the tests
  // that count live objects.
  level->Release();
  return t;
}

constexpr uint32_t kPictureColor = 0xFF3366CCu;

class BuiltInTexturesTest : public DirectXTest {
 protected:
  // A display-resource file with every picture but "Trash".
  void WriteResourceFile() {
    IZQDataPtr data = CreateZQData();
    IZQDataPtr pictures = data->WriteZQData("Pictures");
    pictures->AddZQData(PictureData("CompanyLogo", ".png", EncodeSolidPicture(kPictureColor, 40, 20)));
    for (const char* name : {"EPTZIcon", "DPTZIcon", "MotionDetectedSimple", "ReducedFPSStatus",
                             "RecordingStatus", "people", "TrafficStripePattern"})
      pictures->AddZQData(PictureData(name, ".png", EncodeSolidPicture(kPictureColor, 16, 16)));
    pictures->AddZQData(
        PictureData("QDXPanelLogo", ".bmp", EncodeSolidPicture(kPictureColor, 64, 24, "BMP")));
    data->SaveToEncryptedFile((Data.Folder / "ClientData.zqe").string(), TestDataKey());
  }
  // Passes ALoadTextures straight to the constructor. The device is owned by Devices through a
  // pointer, so the returned reference stays good when more devices are added.
  TZQDirectX& MakeLoaded(bool ALoadTextures) {
    Devices.push_back(
        std::make_unique<TZQDirectX>(&Owner, 0, "Textures", false, 64, 48, true, ALoadTextures));
    return *Devices.back();
  }
  ClientDataFolderScope Data;
};

TEST_F(BuiltInTexturesTest, EveryCaptionBannerAndPictureHasItsTexture) {
  WriteResourceFile();
  // Values other than the usual zero make a lost background visible: construction works with
  // another background colour and must restore this one. Both globals are set back to 0 afterwards
  // for the tests that follow.
  TextBitmapBackColor = 0x00123456;
  ClearColor = 0x00010203;
  auto& d = MakeLoaded(true);
  EXPECT_EQ(TextBitmapBackColor, 0x00123456u) << "the background is put back";
  TextBitmapBackColor = 0;
  ClearColor = 0;

  // Expected layout of each texture. The 16 by 16 source icons come out as 32 by 32, the people
  // picture as 256 by 256 and the stripes as 40 by 40, while the two logos keep their size. The
  // panel logo has a full mip chain: 64, 32, 16, 8, 4, 2 and 1 make 7 levels.
  struct Case {
    const char* What;
    int32_t ID;
    uint32_t Width, Height, Levels;
    D3DFORMAT Format;
  } cases[] = {
      {"wait", d.CameraWaitForTextureID(), 512, 512, 3, VideoFeatures.BackBufferFormat},
      {"no data", d.CameraNoDataTextureID(), 512, 512, 3, VideoFeatures.BackBufferFormat},
      {"no image", d.CameraNoImageTextureID(), 512, 512, 3, VideoFeatures.BackBufferFormat},
      {"camera lost", d.CameraLostTextureID(), 512, 64, 1, D3DFMT_A8R8G8B8},
      {"server lost", d.ServerLostTextureID(), 512, 64, 1, D3DFMT_A8R8G8B8},
      {"privacy", d.PrivacyZoneTextureID(), 256, 256, 3, VideoFeatures.BackBufferFormat},
      {"obsolete", d.ObsoleteTextureID(), 512, 64, 1, D3DFMT_A8R8G8B8},
      {"obsolete h", d.PrevHObsoleteTextureID(), 512, 64, 1, D3DFMT_A8R8G8B8},
      {"obsolete v", d.PrevVObsoleteTextureID(), 512, 128, 1, D3DFMT_A8R8G8B8},
      {"logo", d.VeltranoTextureID(), 40, 20, 1, VideoFeatures.BackBufferFormat},
      {"eptz", d.EPTZStatusID(), 32, 32, 1, D3DFMT_A8R8G8B8},
      {"dptz", d.DPTZStatusID(), 32, 32, 1, D3DFMT_A8R8G8B8},
      {"running man", d.RunningManID(), 32, 32, 1, D3DFMT_A8R8G8B8},
      {"reduced fps", d.ReducedFPSStatusID(), 32, 32, 1, D3DFMT_A8R8G8B8},
      {"recording", d.RecordingStatusID(), 32, 32, 1, D3DFMT_A8R8G8B8},
      {"people", d.PeopleID(), 256, 256, 1, D3DFMT_A8R8G8B8},
      {"stripes", d.TrafficStripeTextureID(), 40, 40, 1, D3DFMT_A8R8G8B8},
      {"panel logo", d.QDXPanelLogoID(), 64, 24, 7, D3DFMT_A8R8G8B8},
  };
  std::set<int32_t> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    const Texels t = Read(c.ID);
    ASSERT_NE(t.Texture, nullptr);
    EXPECT_EQ(t.Width, c.Width);
    EXPECT_EQ(t.Height, c.Height);
    EXPECT_EQ(t.Levels, c.Levels);
    EXPECT_EQ(t.Format, c.Format);
    ids.insert(c.ID);
  }
  // A set drops duplicates, so equal sizes mean that no two entries share a texture id.
  EXPECT_EQ(ids.size(), std::size(cases));
  // The last texel carries the picture's colour, so the icon was stretched over the whole texture
  // and not just copied into a corner.
  EXPECT_EQ(Read(d.EPTZStatusID()).At(31, 31), kPictureColor);
  EXPECT_EQ(d.TrashID(), -1) << "the file has no Trash picture";
  EXPECT_EQ(d.QDXPanelLogoSize(), (TSize{64, 24}));
  for (size_t i = 0; i < 3; ++i) {
    const Texels t = Read(d.GlobalTextures()[i]);
    ASSERT_EQ(t.Width, 16u);
    EXPECT_EQ(t.At(8, 8), kFakeGlobalColors[i]);
  }
}

// The resource file is present here, so the ids of -1 come from the loading flag and not from
// missing pictures. The privacy, obsolete and global textures are made regardless of the flag.
TEST_F(BuiltInTexturesTest, WithoutLoadingEverySkippedIDIsNone) {
  WriteResourceFile();
  auto& d = MakeLoaded(false);
  for (int32_t id :
       {d.CameraWaitForTextureID(), d.CameraNoDataTextureID(), d.CameraNoImageTextureID(),
        d.CameraLostTextureID(), d.ServerLostTextureID(), d.VeltranoTextureID(), d.EPTZStatusID(),
        d.DPTZStatusID(), d.RunningManID(), d.ReducedFPSStatusID(), d.RecordingStatusID(), d.PeopleID(),
        d.TrashID(), d.TrafficStripeTextureID(), d.QDXPanelLogoID()})
    EXPECT_EQ(id, -1);
  for (int32_t id :
       {d.PrivacyZoneTextureID(), d.ObsoleteTextureID(), d.PrevHObsoleteTextureID(),
        d.PrevVObsoleteTextureID(), d.GlobalTextures()[0], d.GlobalTextures()[1], d.GlobalTextures()[2]})
    EXPECT_NE(DirectXResources().GetTexture(id), nullptr);
  EXPECT_EQ(d.QDXPanelLogoSize(), (TSize{0, 0}));
}

TEST_F(BuiltInTexturesTest, CaptionsShowTheirTextOnTheirBackground) {
  auto& d = MakeLoaded(true);
  // Compares red, green and blue only; the loop stops before the alpha byte, which the banners are
  // checked for separately.
  const auto near = [](uint32_t AARGB, uint32_t AWant, int ATolerance) {
    for (int s = 0; s < 24; s += 8)
      if (std::abs(int((AARGB >> s) & 0xFF) - int((AWant >> s) & 0xFF)) > ATolerance) return false;
    return true;
  };
  const Texels privacy = Read(d.PrivacyZoneTextureID());
  EXPECT_TRUE(near(privacy.At(2, 2), 0x141414, 2)) << std::hex << privacy.At(2, 2);
  EXPECT_TRUE(near(privacy.At(253, 253), 0x141414, 2));
  int text = 0;
  // Looks at the middle 64 of 256 rows and counts texels close to the text's red. The wide
  // tolerance of 24 takes in some smoothed edges, and a count avoids tying the test to glyph
  // shapes.
  for (uint32_t y = 96; y < 160; ++y)
    for (uint32_t x = 0; x < 256; ++x) text += near(privacy.At(x, y), 0xC00000, 24);
  EXPECT_GT(text, 50) << "the text's red in the middle band";

  for (int32_t id : {d.CameraLostTextureID(), d.ObsoleteTextureID()}) {
    const Texels banner = Read(id);
    EXPECT_EQ(banner.At(1, 1) >> 24, 225u) << "the background turns see-through";
    EXPECT_TRUE(near(banner.At(1, 1), 0x202020, 2));
    int opaqueText = 0;
    // Background texels have alpha 225, so asking for 255 leaves only text. The red channel
    // exceeds 150 in both text colours, which lets one condition serve both banners.
    for (uint32_t v : banner.Pixels)
      opaqueText += (v >> 24) == 255 && ((v >> 16) & 0xFF) > 150;  // red FF or grey C0
    EXPECT_GT(opaqueText, 50);
  }
}

// An exception from the constructor must release whatever had been created by then. Direct3D
// objects are counted in the handler, after unwinding, and the store's textures are compared with
// the count taken at the start.
TEST_F(BuiltInTexturesTest, AMissingCollectionOrGlobalPictureFailsTheConstructionCleanly) {
  const int32_t before = LiveTextures();
  const auto construction = [&]() -> std::string {
    try {
      TZQDirectX d(&Owner, 0, "Failing", false, 64, 48, true, true);
    } catch (const EZQVCLImageLinkException& e) {
      EXPECT_EQ(D3D9LiveObjectCount(), 0);
      return e.Message();
    }
    return "(constructed)";
  };
  RemoveFakeBasicImageCollection();
  EXPECT_EQ(construction(), "TZQVCLImageLink.RequestTexture(). Collection not found.");
  InstallFakeBasicImageCollection()->Remove("Stop");
  EXPECT_EQ(construction(), "TZQVCLImageLink.RequestTexture(). Image Stop not found.");
  // Puts the complete collection back, since the previous step left one without "Stop".
  InstallFakeBasicImageCollection();
  EXPECT_EQ(LiveTextures(), before);
}

TEST_F(BuiltInTexturesTest, AResetRecreatesHandlerPicturesFromTheStoresCopies) {
  // Turning the Ex interface off only takes effect for the device once the features are probed
  // again, so both calls come before it is made. A plain Direct3D 9 device loses its default-pool
  // textures on a reset, which is the case under test.
  D3D9SetExAvailable(false);
  ProbeVideoFeatures();
  WriteResourceFile();
  auto& d = MakeLoaded(true);
  ASSERT_FALSE(d.IsD3DEx());
  const int32_t eptz = d.EPTZStatusID(), people = d.PeopleID(), caption = d.CameraNoDataTextureID();
  IDirect3DTexture9* eptzBefore = Read(eptz).Texture;
  IDirect3DTexture9* captionBefore = Read(caption).Texture;

  TZQClientOEMHandler* handler = GetClientOEMHandler();
  // After loading, the handler gets a green icon in place of the old one and loses the people
  // picture. If the reset asked the handler again, the icon would turn green and the people
  // texture could not be rebuilt.
  WriteBytes(Data.Folder / "new.png", EncodeSolidPicture(0xFF00FF00u, 16, 16));
  handler->ChangePicture("EPTZIcon", (Data.Folder / "new.png").string(), false);
  handler->RemovePicture("people");
  ASSERT_EQ(handler->GetImageStream("people"), nullptr);

  d.D3DDevice()->InjectLoss();
  EXPECT_EQ(d.TestLost(), TZQDirectXLostResult::dxResetOk);
  EXPECT_EQ(d.EPTZStatusID(), eptz);
  const Texels after = Read(eptz);
  ASSERT_NE(after.Texture, nullptr);
  EXPECT_NE(after.Texture, eptzBefore) << "a new Direct3D texture";
  EXPECT_EQ(after.At(5, 5), kPictureColor) << "decoded from the store's own copy";
  EXPECT_EQ(Read(people).At(0, 0), kPictureColor);
  EXPECT_EQ(Read(caption).Texture, captionBefore) << "managed captions stay";
}

}  // namespace
}  // namespace duzudora::test
