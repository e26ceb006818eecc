/*
 * Encodes one-colour pictures in memory and keeps each named picture in two maps, as a WIC image
 * and as a bitmap. Both maps are changed together under the same name. The getters return pointers
 * the collection still owns, valid until that name is replaced or removed.
 */
#include "tests/support/fake_image_collection.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include "duzudora/video/zq_directx_types.h"

namespace duzudora::test {

std::vector<uint8_t> EncodeSolidPicture(uint32_t AARGB, int32_t AWidth, int32_t AHeight,
                                        const char* AFormat) {
  QImage image(AWidth, AHeight, QImage::Format_ARGB32);
  // fromRgba keeps the alpha byte; constructing a QColor straight from the number would ignore it.
  image.fill(QColor::fromRgba(AARGB));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // Saving fails when Qt has no writer for the format, or when a zero size made the image null.
  if (!image.save(&buffer, AFormat)) throw Exception(std::string("cannot encode ") + AFormat);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void FakeImageCollection::AddSolid(const std::string& AName, uint32_t AARGB, int32_t AWidth,
                                   int32_t AHeight) {
  AddEncoded(AName, EncodeSolidPicture(AARGB, AWidth, AHeight));
}

// Both forms are decoded before either map is touched, so a picture that raises leaves an existing
// entry of that name intact.
void FakeImageCollection::AddEncoded(const std::string& AName, std::vector<uint8_t> ABytes) {
  auto image = std::make_unique<TWICImage>();
  image->LoadFromBytes(ABytes);
  TPicturePixels pixels;
  DecodePicture(ABytes, nullptr, pixels);
  auto bitmap = std::make_unique<TBitmap>();
  PixelsToBitmap(pixels, *bitmap);
  FImages[AName] = std::move(image);
  FBitmaps[AName] = std::move(bitmap);
}

void FakeImageCollection::Remove(const std::string& AName) {
  FImages.erase(AName);
  FBitmaps.erase(AName);
}

// Uses find rather than operator[], which would insert an empty entry for an unknown name.
TWICImage* FakeImageCollection::GetWICImage(const std::string& AImageName) {
  const auto it = FImages.find(AImageName);
  return it == FImages.end() ? nullptr : it->second.get();
}

TBitmap* FakeImageCollection::GetBitmap(const std::string& AImageName) {
  const auto it = FBitmaps.find(AImageName);
  return it == FBitmaps.end() ? nullptr : it->second.get();
}

std::shared_ptr<FakeImageCollection> InstallFakeBasicImageCollection() {
  auto collection = std::make_shared<FakeImageCollection>();
  // Names and colours pair by index, so GlobalTextureNames may not outgrow the three entries of
  // kFakeGlobalColors.
  for (size_t i = 0; i < GlobalTextureNames.size(); ++i)
    collection->AddSolid(GlobalTextureNames[i], kFakeGlobalColors[i]);
  VCLImageLink()->AddLink(collection, TZQVCLImageCollectionType::iltBasic);
  return collection;
}

void RemoveFakeBasicImageCollection() {
  const IZQVCLImageLinkPtr& link = VCLImageLink();
  // The collection is found by its type, so the pointer from the install is not needed.
  link->RemoveLink(link->BuiltInCollectionID(TZQVCLImageCollectionType::iltBasic));
}

}  // namespace duzudora::test
