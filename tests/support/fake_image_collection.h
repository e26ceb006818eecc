#pragma once
// An image collection for tests: named pictures kept as encoded bytes (the
// WIC images) and as bitmaps. InstallFakeBasicImageCollection registers one
// holding the device's three global pictures as the basic collection of the
// process-wide image link, which every TZQDirectX asks for them while it is
// constructed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/video/zq_vcl_image_link.h"

namespace duzudora::test {

// A picture of one ARGB colour encoded by Qt's writer of AFormat ("PNG",
// "BMP", "JPEG", "ICO").
std::vector<uint8_t> EncodeSolidPicture(uint32_t AARGB, int32_t AWidth, int32_t AHeight,
                                        const char* AFormat = "PNG");

class FakeImageCollection : public IZQVCLImageRequest {
 public:
  // A PNG picture of one colour and a bitmap of the same pixels.
  void AddSolid(const std::string& AName, uint32_t AARGB, int32_t AWidth = 16, int32_t AHeight = 16);
  // Any encoded picture the readers know; raises EInvalidGraphic otherwise.
  void AddEncoded(const std::string& AName, std::vector<uint8_t> ABytes);
  void Remove(const std::string& AName);

  TWICImage* GetWICImage(const std::string& AImageName) override;
  TBitmap* GetBitmap(const std::string& AImageName) override;

 private:
  std::map<std::string, std::unique_ptr<TWICImage>> FImages;
  std::map<std::string, std::unique_ptr<TBitmap>> FBitmaps;
};

// The colours of "Jump_WhenAppear", "Jump_WhenStopped" and "Stop" (16 x 16).
inline constexpr uint32_t kFakeGlobalColors[3] = {0xFF20C040u, 0xFFC0A020u, 0xFFD02020u};

// Registers (or re-registers) the basic collection; returns it.
std::shared_ptr<FakeImageCollection> InstallFakeBasicImageCollection();
// Takes the basic collection out of the image link.
void RemoveFakeBasicImageCollection();

}  // namespace duzudora::test
