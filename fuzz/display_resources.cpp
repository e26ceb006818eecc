// Fuzz target: ZQData stream bytes into TZQClientOEMHandler.LoadFromZQData
// with bitmaps forced, so every picture is decoded by its extension (BMP,
// ICO, JPEG; DDS through the main device). What loaded saves and loads
// again to the same lists.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/video/zq_client_oem_handler.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_vcl_image_link.h"

using namespace duzudora;

namespace {

// A 2 x 2 BMP file of one colour.
std::vector<uint8_t> TinyBmp() {
  std::vector<uint8_t> b(54 + 16, 0);
  const auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
  };
  b[0] = 'B', b[1] = 'M';
  put(2, uint32_t(b.size()), 4), put(10, 54, 4), put(14, 40, 4), put(18, 2, 4), put(22, 2, 4);
  put(26, 1, 2), put(28, 32, 2), put(34, 16, 4);
  for (size_t i = 54; i < b.size(); ++i) b[i] = 0x80;
  return b;
}

// The global pictures every device asks for.
class TinyCollection : public IZQVCLImageRequest {
 public:
  TinyCollection() { FImage.LoadFromBytes(TinyBmp()); }
  TWICImage* GetWICImage(const std::string&) override { return &FImage; }
  TBitmap* GetBitmap(const std::string&) override { return nullptr; }

 private:
  TWICImage FImage;
};

struct Fixture {
  Fixture() {
    // No company logo file may stand in for the input's bytes.
    ClientDataFolder = "/nonexistent/duzudora-fuzz";
    VCLImageLink()->AddLink(std::make_shared<TinyCollection>(), TZQVCLImageCollectionType::iltBasic);
    ProbeVideoFeatures();
    Device = std::make_unique<TZQDirectX>(nullptr, 0, "Fuzz", false, 16, 16, true, false);
    MainDirectX = Device.get();
    Handler = std::make_unique<TZQClientOEMHandler>(CreateZQData(), true);
  }
  ~Fixture() {
    Handler.reset();
    MainDirectX = nullptr;
  }
  std::unique_ptr<TZQDirectX> Device;
  std::unique_ptr<TZQClientOEMHandler> Handler;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  static Fixture fixture;
  TZQClientOEMHandler& handler = *fixture.Handler;
  IZQDataPtr form = CreateZQData();
  try {
    form->LoadFromBytes(std::span<const uint8_t>(data, size));
    handler.LoadFromZQData(form);
  } catch (const Exception&) {
    return 0;
  }
  for (int32_t i = 0; i < handler.PictureCount(); ++i) {
    const TZQClientOEMHandler::TZQPicture* p = handler.GetPictureByIndex(i);
    if (p->Bitmap() &&
        (p->Bitmap()->Width() != p->Resolution().X || p->Bitmap()->Height() != p->Resolution().Y))
      std::abort();
  }
  const int32_t pictures = handler.PictureCount(), sounds = handler.SoundCount();
  handler.LoadFromZQData(handler.SaveToZQData());
  if (handler.PictureCount() != pictures || handler.SoundCount() != sounds) std::abort();
  return 0;
}
