/*
 * Keeps a table of image collections by GUID and serves their pictures as bitmaps or as textures
 * in the shared resource store. A request resolves the GUID to a collection, asks it for the named
 * picture and raises if either is missing. Textures are filled directly from the pixels where
 * possible, otherwise decoded from the saved picture. The basic collection's GUID is remembered at
 * its first registration, so it must be added before requests that give no GUID can succeed.
 */
#include "duzudora/video/zq_vcl_image_link.h"

#include "duzudora/core/zq_classes.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/platform/rtl/rtl_guid.h"
#include "duzudora/video/zq_directx.h"

namespace duzudora {

TZQVCLImageLink::TZQVCLImageLink() : FLinks(std::make_shared<TZQList<TGUID, IZQVCLImageRequestPtr>>()) {}

TGUID TZQVCLImageLink::AddLink(const IZQVCLImageRequestPtr& ALink,
                               TZQVCLImageCollectionType ACollectionType) {
  // Held for the whole method, so that the index from Find still fits when SetObject uses it and
  // two first registrations cannot create two basic GUIDs.
  TZQListLockGuard guard(*FLinks);
  TGUID& builtIn = FBuiltInIDs[size_t(ACollectionType)];
  // A later basic collection replaces the earlier one under the same GUID, or is put back under it
  // after RemoveLink, so GUIDs already handed out keep working. The custom slot is never filled,
  // so each custom collection gets a new GUID.
  if (builtIn != TGUID{}) {
    int32_t index = 0;
    if (FLinks->Find(builtIn, index))
      FLinks->SetObject(index, ALink);
    else
      FLinks->AddObject(builtIn, ALink);
    return builtIn;
  }
  const TGUID id = CreateGUID();
  FLinks->AddObject(id, ALink);
  if (ACollectionType == TZQVCLImageCollectionType::iltBasic) builtIn = id;
  return id;
}

void TZQVCLImageLink::RemoveLink(const TGUID& ACollectionID) { FLinks->Remove(ACollectionID); }

TBitmap* TZQVCLImageLink::RequestImage(const TGUID& ACollectionID, const std::string& AImageName) {
  // The local shared pointer keeps the collection alive during the call even if it is removed from
  // the table meanwhile.
  IZQVCLImageRequestPtr link;
  if (!FLinks->TryGetObject(ACollectionID, link) || !link)
    throw EZQVCLImageLinkException("TZQVCLImageLink.RequestImage(). Collection not found.");
  TBitmap* bitmap = link->GetBitmap(AImageName);
  if (!bitmap)
    throw EZQVCLImageLinkException("TZQVCLImageLink.RequestImage(). Image " + AImageName + " not found.");
  return bitmap;
}

int32_t TZQVCLImageLink::RequestTexture(const TGUID& ACollectionID, const std::string& AImageName,
                                        TZQDirectX* ADirectX, D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) {
  IZQVCLImageRequestPtr link;
  if (!FLinks->TryGetObject(ACollectionID, link) || !link)
    throw EZQVCLImageLinkException("TZQVCLImageLink.RequestTexture(). Collection not found.");
  TWICImage* image = link->GetWICImage(AImageName);
  if (!image || image->Empty())
    throw EZQVCLImageLinkException("TZQVCLImageLink.RequestTexture(). Image " + AImageName + " not found.");
  // The rows are copied as they are, four bytes a pixel in BGRA order, which matches only this
  // format.
  if (ATargetFormat != D3DFMT_A8R8G8B8)
    throw EZQVCLImageLinkException("TZQVCLImageLink.RequestTexture(). Unsupported input format.");

  // Direct path: the picture's BGRA rows into level 0; the device makes the
  // smaller levels.
  auto& store = DirectXResources();
  int32_t result = -1;
  bool copied = false;
  const HRESULT hr = store.CreateTexture(ADirectX, image->Width(), image->Height(), 0, D3DUSAGE_AUTOGENMIPMAP,
                                         ATargetFormat, ATargetPool, result);
  if (hr >= 0 && result >= 0) {
    const auto record = store.GetTexture(result);
    IDirect3DTexture9* texture = record->Texture;
    D3DLOCKED_RECT locked;
    if (texture->LockRect(0, &locked, nullptr, D3DLOCK_DISCARD) >= 0) {
      // Rows are spaced by the pitch, which can exceed width times 4: 50 rows at a pitch of 512
      // need 25600 bytes. The product is made in 64 bits because CopyPixels takes a 32-bit size.
      const uint64_t size = uint64_t(image->Height()) * uint64_t(locked.Pitch > 0 ? locked.Pitch : 0);
      copied = size <= UINT32_MAX &&
               image->CopyPixels(locked.Pitch, uint32_t(size), static_cast<uint8_t*>(locked.pBits));
      texture->UnlockRect(0);
    }
  }
  if (copied) return result;

  // Fallback: the store decodes the picture's own bytes.
  if (result >= 0) store.ReleaseTexture(result);
  TZQByteStream stream;
  image->SaveToStream(stream);
  store.CreateTextureFromStream(ADirectX, &stream, 0, 0, 0, 0, ATargetFormat, ATargetPool, result);
  if (result == -1)
    throw EZQVCLImageLinkException("TZQVCLImageLink.RequestTexture(). Failed to create texture. Image: " +
                                   AImageName);
  return result;
}

int32_t TZQVCLImageLink::RequestTexture(const std::string& AImageName, TZQDirectX* ADirectX,
                                        D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) {
  return RequestTexture(TZQVCLImageCollectionType::iltBasic, AImageName, ADirectX, ATargetPool,
                        ATargetFormat);
}

int32_t TZQVCLImageLink::RequestTexture(TZQVCLImageCollectionType ACollectionType,
                                        const std::string& AImageName, TZQDirectX* ADirectX,
                                        D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) {
  // For iltCustom this passes the null GUID, so custom collections have to be requested by the
  // GUID that AddLink returned.
  return RequestTexture(BuiltInCollectionID(ACollectionType), AImageName, ADirectX, ATargetPool,
                        ATargetFormat);
}

TGUID TZQVCLImageLink::BuiltInCollectionID(TZQVCLImageCollectionType AType) {
  return FBuiltInIDs[size_t(AType)];
}

const IZQVCLImageLinkPtr& VCLImageLink() {
  static const IZQVCLImageLinkPtr link = std::make_shared<TZQVCLImageLink>();
  return link;
}

}  // namespace duzudora
