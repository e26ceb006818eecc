#pragma once
// The link between the user interface's image collections and the drawing
// code: collections register under an identifier, drawing code asks for an
// image by collection and name as a bitmap or as a texture of the resource
// store. The basic collection has a built-in identifier.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_list.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/platform/vcl/pictures.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

class TZQDirectX;

enum class TZQVCLImageCollectionType : uint8_t { iltBasic, iltCustom };

DUZ_DECLARE_EXCEPTION(EZQVCLImageLinkException, Exception);

// An image collection. Both return null when the collection has no image of
// that name; the image stays the collection's.
class IZQVCLImageRequest {
 public:
  virtual ~IZQVCLImageRequest() = default;
  virtual TWICImage* GetWICImage(const std::string& AImageName) = 0;
  virtual TBitmap* GetBitmap(const std::string& AImageName) = 0;
};
using IZQVCLImageRequestPtr = std::shared_ptr<IZQVCLImageRequest>;

class IZQVCLImageLink {
 public:
  virtual ~IZQVCLImageLink() = default;
  // The identifier the link is stored under.
  virtual TGUID AddLink(const IZQVCLImageRequestPtr& ALink, TZQVCLImageCollectionType ACollectionType) = 0;
  // The built-in identifier table keeps the identifier.
  virtual void RemoveLink(const TGUID& ACollectionID) = 0;
  virtual TBitmap* RequestImage(const TGUID& ACollectionID, const std::string& AImageName) = 0;
  // A texture ID of the resource store; raises when the collection, the
  // image or the texture is missing.
  virtual int32_t RequestTexture(const TGUID& ACollectionID, const std::string& AImageName,
                                 TZQDirectX* ADirectX, D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) = 0;
  // In the basic collection.
  virtual int32_t RequestTexture(const std::string& AImageName, TZQDirectX* ADirectX, D3DPOOL ATargetPool,
                                 D3DFORMAT ATargetFormat) = 0;
  virtual int32_t RequestTexture(TZQVCLImageCollectionType ACollectionType, const std::string& AImageName,
                                 TZQDirectX* ADirectX, D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) = 0;
  // The null GUID until a collection of that type is added; always for
  // iltCustom.
  virtual TGUID BuiltInCollectionID(TZQVCLImageCollectionType AType) = 0;
};
using IZQVCLImageLinkPtr = std::shared_ptr<IZQVCLImageLink>;

class TZQVCLImageLink final : public IZQVCLImageLink {
 public:
  TZQVCLImageLink();

  TGUID AddLink(const IZQVCLImageRequestPtr& ALink, TZQVCLImageCollectionType ACollectionType) override;
  void RemoveLink(const TGUID& ACollectionID) override;
  TBitmap* RequestImage(const TGUID& ACollectionID, const std::string& AImageName) override;
  int32_t RequestTexture(const TGUID& ACollectionID, const std::string& AImageName, TZQDirectX* ADirectX,
                         D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) override;
  int32_t RequestTexture(const std::string& AImageName, TZQDirectX* ADirectX, D3DPOOL ATargetPool,
                         D3DFORMAT ATargetFormat) override;
  int32_t RequestTexture(TZQVCLImageCollectionType ACollectionType, const std::string& AImageName,
                         TZQDirectX* ADirectX, D3DPOOL ATargetPool, D3DFORMAT ATargetFormat) override;
  TGUID BuiltInCollectionID(TZQVCLImageCollectionType AType) override;

  // The number of registered links.
  int32_t LinkCount() { return FLinks->GetCount(); }

 private:
  std::shared_ptr<TZQList<TGUID, IZQVCLImageRequestPtr>> FLinks;
  std::array<TGUID, 2> FBuiltInIDs{};
};

// The process-wide image link, made on first use.
const IZQVCLImageLinkPtr& VCLImageLink();

}  // namespace duzudora
