/*
 * Exercises the link between registered image collections and Direct3D textures. A collection is
 * added under an identifier, and images are then requested by that identifier and a name, either
 * as bitmaps or as managed textures. Texture requests first try to fill a texture directly and
 * fall back to the image's encoded stream when creation fails. The cases also pin the exact error
 * texts and compare live texture counts to show that failed requests leak nothing.
 */
#include "duzudora/video/zq_vcl_image_link.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/duzudora/video/directx_fixture.h"
#include "tests/support/fake_image_collection.h"

namespace duzudora::test {
namespace {

// Reads one 32-bit texel of mip level 0. Rows are stepped by the locked pitch, since the driver
// may pad them beyond width * 4 bytes.
uint32_t TexelOf(IDirect3DTexture9* ATexture, int32_t X, int32_t Y) {
  D3DLOCKED_RECT locked;
  EXPECT_EQ(ATexture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  uint32_t v;
  std::memcpy(
      &v, static_cast<const uint8_t*>(locked.pBits) + size_t(Y) * size_t(locked.Pitch) + size_t(X) * 4, 4);
  ATexture->UnlockRect(0);
  return v;
}

// Gives the message of a link exception, or a marker text that matches no expected message when
// nothing was raised. Other exception types pass through and fail the test.
std::string ErrorOf(const std::function<void()>& ACall) {
  try {
    ACall();
  } catch (const EZQVCLImageLinkException& e) {
    return e.Message();
  }
  return "(nothing raised)";
}

// Fixture with one link holding one custom collection. The member order matters: Custom is
// initialised by a call that uses Link and Images, so both have to be declared before it.
class ImageLinkTest : public DirectXTest {
 protected:
  void TearDown() override {
    // Textures are released before the base class tears down the DirectX side they were made on.
    for (int32_t id : Made) DirectXResources().ReleaseTexture(id);
    DirectXTest::TearDown();
  }
  int32_t Request(TZQDirectX& ADevice, const std::string& AName, D3DFORMAT AFormat = D3DFMT_A8R8G8B8) {
    const int32_t id = Link.RequestTexture(Custom, AName, &ADevice, D3DPOOL_MANAGED, AFormat);
    // Reached only when the request succeeded, so a raising request leaves no identifier to
    // release.
    Made.push_back(id);
    return id;
  }
  TZQVCLImageLink Link;
  std::shared_ptr<FakeImageCollection> Images = std::make_shared<FakeImageCollection>();
  TGUID Custom = Link.AddLink(Images, TZQVCLImageCollectionType::iltCustom);
  std::vector<int32_t> Made;
};

TEST_F(ImageLinkTest, BasicCollectionsShareOneIdentifierAndCustomOnesGetTheirOwn) {
  TZQVCLImageLink link;
  // Before a basic collection is added, the lookup gives an empty identifier.
  EXPECT_EQ(link.BuiltInCollectionID(TZQVCLImageCollectionType::iltBasic), TGUID{});
  auto first = std::make_shared<FakeImageCollection>(), second = std::make_shared<FakeImageCollection>();
  first->AddSolid("A", 0xFF000001u);
  second->AddSolid("A", 0xFF000002u);
  const TGUID basic = link.AddLink(first, TZQVCLImageCollectionType::iltBasic);
  EXPECT_FALSE(basic == TGUID{});
  EXPECT_EQ(link.BuiltInCollectionID(TZQVCLImageCollectionType::iltBasic), basic);
  EXPECT_EQ(link.AddLink(second, TZQVCLImageCollectionType::iltBasic), basic);
  EXPECT_EQ(link.LinkCount(), 1);
  EXPECT_EQ(link.RequestImage(basic, "A"), second->GetBitmap("A")) << "the second replaced the first";

  // The same collection added twice as custom gets two separate entries, so the count rises from 1
  // to 3.
  const TGUID c1 = link.AddLink(first, TZQVCLImageCollectionType::iltCustom);
  const TGUID c2 = link.AddLink(first, TZQVCLImageCollectionType::iltCustom);
  EXPECT_FALSE(c1 == c2);
  EXPECT_FALSE(c1 == basic);
  EXPECT_EQ(link.LinkCount(), 3);
  // Custom collections have no shared identifier to report, even while some are linked.
  EXPECT_EQ(link.BuiltInCollectionID(TZQVCLImageCollectionType::iltCustom), TGUID{});

  // Removed, the basic entry comes back under the same identifier.
  link.RemoveLink(basic);
  EXPECT_EQ(link.LinkCount(), 2);
  // The identifier outlives the entry: the lookup still returns it, although requests through it
  // raise until a basic collection is added again.
  EXPECT_EQ(link.BuiltInCollectionID(TZQVCLImageCollectionType::iltBasic), basic);
  EXPECT_EQ(ErrorOf([&] { link.RequestImage(basic, "A"); }),
            "TZQVCLImageLink.RequestImage(). Collection not found.");
  EXPECT_EQ(link.AddLink(first, TZQVCLImageCollectionType::iltBasic), basic);
  EXPECT_EQ(link.RequestImage(basic, "A"), first->GetBitmap("A"));
}

TEST_F(ImageLinkTest, MissingCollectionsImagesAndFormatsRaiseAndLeaveNoTexture) {
  auto& d = Make();
  Images->AddSolid("Present", 0xFF102030u);
  const int32_t before = LiveTextures();
  // An identifier that this link never handed out.
  const TGUID unknown{1, 2, 3, {4}};
  struct Case {
    std::function<void()> Call;
    std::string Text;
  } cases[] = {
      {[&] { Link.RequestImage(unknown, "Present"); },
       "TZQVCLImageLink.RequestImage(). Collection not found."},
      {[&] { Link.RequestImage(Custom, "Absent"); },
       "TZQVCLImageLink.RequestImage(). Image Absent not found."},
      {[&] { Link.RequestTexture(unknown, "Present", &d, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8); },
       "TZQVCLImageLink.RequestTexture(). Collection not found."},
      {[&] { Link.RequestTexture("Present", &d, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8); },
       "TZQVCLImageLink.RequestTexture(). Collection not found."},  // no basic collection in this link
      {[&] { Request(d, "Absent"); }, "TZQVCLImageLink.RequestTexture(). Image Absent not found."},
      {[&] { Request(d, "Present", D3DFMT_X8R8G8B8); },
       "TZQVCLImageLink.RequestTexture(). Unsupported input format."},
  };
  // The method name in each message tells which call raised it, so the bitmap and texture requests
  // are checked separately.
  for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.Call), c.Text);
  EXPECT_EQ(LiveTextures(), before);
  EXPECT_EQ(Link.RequestImage(Custom, "Present"), Images->GetBitmap("Present"));
}

TEST_F(ImageLinkTest, DirectPathFillsLevelZeroOfAnAutoMipmappedTexture) {
  auto& d = Make();
  // Unequal sides would expose swapped dimensions, and the half-transparent alpha would expose
  // premultiplied colour, which would turn the red 0xFF into about 0x80.
  Images->AddSolid("Red", 0x80FF0000u, 6, 3);
  const int32_t id = Request(d, "Red");
  const TZQDirectXTexture* record = DirectXResources().GetTexture(id);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Location, TZQDirectXResourceLocation::LOCATION_RESOURCE) << "not the stream fallback";
  EXPECT_EQ(record->Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(record->Width, 6u);
  EXPECT_EQ(record->Height, 3u);
  EXPECT_TRUE(record->Texture->Usage() & D3DUSAGE_AUTOGENMIPMAP);
  EXPECT_EQ(TexelOf(record->Texture, 0, 0), 0x80FF0000u);
  // The last texel of the last row shows that the copy kept to the row pitch all the way down.
  EXPECT_EQ(TexelOf(record->Texture, 5, 2), 0x80FF0000u);
}

TEST_F(ImageLinkTest, AFailedCreationTakesTheStreamAndAFailedFallbackRaises) {
  auto& d = Make();
  Images->AddSolid("Blue", 0xFF0000FFu, 4, 4);
  // Makes the direct path's texture creation fail, so that the request has to go through the
  // stream.
  d.D3DDevice()->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  const int32_t id = Request(d, "Blue");
  const TZQDirectXTexture* record = DirectXResources().GetTexture(id);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->Location, TZQDirectXResourceLocation::LOCATION_MEMORY);
  ASSERT_NE(record->Stream, nullptr);
  // The record keeps the image's encoded bytes, not its decoded pixels.
  EXPECT_EQ(record->Stream->Bytes(), Images->GetWICImage("Blue")->Bytes());
  EXPECT_EQ(TexelOf(record->Texture, 3, 3), 0xFF0000FFu);

  // An icon decodes for the collection but not for the texture loader.
  Images->AddEncoded("Icon", EncodeSolidPicture(0xFF00FF00u, 4, 4, "ICO"));
  // Counted after the blue texture was made, which stays alive until TearDown.
  const int32_t before = LiveTextures();
  // The fault is set again because the direct path has to fail once more before the fallback gets
  // to try the icon.
  d.D3DDevice()->InjectFault(D3D9Fault::Create, D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(ErrorOf([&] { Request(d, "Icon"); }),
            "TZQVCLImageLink.RequestTexture(). Failed to create texture. Image: Icon");
  EXPECT_EQ(LiveTextures(), before);
}

}  // namespace
}  // namespace duzudora::test
