// The device's built-in textures: captions and banners drawn from text, the
// pictures of the display resources and the global pictures of the image
// link.
#include <array>
#include <memory>
#include <string_view>

#include "duzudora/video/zq_client_oem_handler.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_vcl_image_link.h"

namespace duzudora {

namespace {

// Channels are not masked, so each argument has to stay within 0 to 255 or it spills into its
// neighbour. ARGB(255, 80, 80, 80) gives 0xFF505050.
constexpr uint32_t ARGB(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  return a << 24 | r << 16 | g << 8 | b;
}

// All three channels are equal, so this value reads the same in TColor and ARGB byte order.
// Banners use it twice, as the bitmap background and as the colour handed to
// CreateAlphaTextureFromBitmap, and the two uses must match.
constexpr TColor kBannerBack = 0x202020;
constexpr uint32_t kBannerAlpha = 225;
constexpr int32_t kBannerThreshold = 40;

// Puts the text-bitmap background back, also when a caption raises.
class TBackColorRestore {
 public:
  TBackColorRestore() : FSaved(TextBitmapBackColor) {}
  ~TBackColorRestore() { TextBitmapBackColor = FSaved; }
  TBackColorRestore(const TBackColorRestore&) = delete;
  TBackColorRestore& operator=(const TBackColorRestore&) = delete;

 private:
  TColor FSaved;
};

// The target is a pointer to member, so one constant table serves every device object;
// LoadTextures binds it to an instance with this->*Field.
struct TStreamTexture {
  const char* Name;
  int32_t TZQDirectX::*Field;
  int32_t Width, Height, Levels;
  bool BackBufferFormat;
};

}  // namespace

void TZQDirectX::LoadTextures(bool ASkipPictures) {
  // The handler is made on first use even when no picture is loaded.
  TZQClientOEMHandler* handler = GetClientOEMHandler();
  // Text textures come before the early return because some of them are made even when pictures
  // are skipped.
  CreateTextTextures(ASkipPictures);
  if (ASkipPictures) return;

  constexpr int32_t kOwnSize = -1;  // D3DX_DEFAULT
  static constexpr std::array<TStreamTexture, 10> kPictures{{
      {"CompanyLogo", &TZQDirectX::FVeltranoLogoID, kOwnSize, kOwnSize, 1, true},
      {"EPTZIcon", &TZQDirectX::FEPTZStatusID, 32, 32, 1, false},
      {"DPTZIcon", &TZQDirectX::FDPTZStatusID, 32, 32, 1, false},
      {"MotionDetectedSimple", &TZQDirectX::FRunningManID, 32, 32, 1, false},
      {"ReducedFPSStatus", &TZQDirectX::FReducedFPSStatusID, 32, 32, 1, false},
      {"RecordingStatus", &TZQDirectX::FRecordingStatusID, 32, 32, 1, false},
      {"people", &TZQDirectX::FPeopleID, 256, 256, 1, false},
      {"Trash", &TZQDirectX::FTrashID, 32, 32, 1, false},
      {"TrafficStripePattern", &TZQDirectX::FTrafficStripeTextureID, 40, 40, 1, false},
      {"QDXPanelLogo", &TZQDirectX::FQDXPanelLogoID, 0, 0, 0, false},
  }};
  auto& store = DirectXResources();
  for (const TStreamTexture& p : kPictures) {
    int32_t& id = this->*p.Field;
    // Reset before the lookup, so a picture the handler has no stream for ends with -1 and not
    // with an ID from an earlier load.
    id = -1;
    if (TZQByteStream* stream = handler->GetImageStream(p.Name))
      store.CreateTextureFromStream(this, stream, p.Width, p.Height, p.Levels, 0,
                                    p.BackBufferFormat ? VideoFeatures.BackBufferFormat : D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, id);
  }
  FQDXPanelLogoSize = handler->GetImageStreamSize("QDXPanelLogo");
}

// With ASkipPictures set, only the privacy texture and the three "Out of date" banners are
// created; the waiting, no-data, no-image and lost-connection fields are left untouched.
void TZQDirectX::CreateTextTextures(bool ASkipPictures) {
  const auto caption = [this](std::u16string_view AText, int32_t& AID) {
    // The bitmap lives until the lambda returns, which is after the texture has been created from
    // its raw pointer.
    auto bitmap = CreateDefaultTextBitmap(AText, 2, 3, TSize{1024, 768}, 70);
    AID = CreateTextureFromBitmap(bitmap.get(), TPoint{512, 512}, 3);
  };
  const auto banner = [this](std::u16string_view AText, uint32_t ATextColor, TSize ASize,
                             int32_t AOutlineWidth, int32_t AFontSize, int32_t& AID) {
    auto bitmap = CreateTextBitmap(AText, kBannerBack, ARGB(255, 80, 80, 80), ATextColor,
                                   ARGB(255, 128, 0, 0), AOutlineWidth, 1, ASize, AFontSize, 1, 1);
    AID = CreateAlphaTextureFromBitmap(bitmap.get(), kBannerBack, kBannerAlpha, kBannerThreshold);
  };

  if (!ASkipPictures) {
    // Has to be constructed before the assignment below, since it saves whatever colour is current
    // at that moment.
    TBackColorRestore restore;
    // CreateDefaultTextBitmap reads this global on each call, so the three captions are drawn on
    // the clear colour.
    TextBitmapBackColor = ClearColor;
    caption(u"Waiting\n\rfor\n\rrefresh", FWaitForTextureID);
    caption(u"No data", FNoDataTextureID);
    caption(u"No image", FNoImageTextureID);
  }
  if (!ASkipPictures) {
    banner(u"Camera lost", 0xFFFF0000u, TSize{512, 64}, 1, 40, FCamLostTextureID);
    banner(u"Server lost", 0xFFFF0000u, TSize{512, 64}, 1, 40, FServerLostTextureID);
  }
  {
    auto bitmap = CreateTextBitmap(u"Privacy Zone", 0x141414, ARGB(255, 64, 64, 64), ARGB(255, 192, 0, 0),
                                   ARGB(255, 200, 0, 0), 2, 3, TSize{640, 480}, 90, 1, 1);
    FPrivacyTextureID = CreateTextureFromBitmap(bitmap.get(), TPoint{256, 256}, 3);
  }
  // The same text at three sizes: the outline grows with the font, from 1 at size 40 to 2 at 60
  // and 3 at 90, and the largest also gets a bitmap twice as high.
  banner(u"Out of date", 0xFFC0C0C0u, TSize{512, 64}, 1, 40, FObsoleteTextureID);
  banner(u"Out of date", 0xFFC0C0C0u, TSize{512, 64}, 2, 60, FPrevHObsoleteTextureID);
  banner(u"Out of date", 0xFFC0C0C0u, TSize{512, 128}, 3, 90, FPrevVObsoleteTextureID);
}

// Slot i receives the texture requested under GlobalTextureNames[i], so the order of the names
// decides the meaning of each slot, and there must be a name for each slot. The managed pool is
// used here, whose resources Direct3D 9 restores after a device reset, unlike the default-pool
// pictures of LoadTextures.
void TZQDirectX::CreateGlobalTextures() {
  const IZQVCLImageLinkPtr& link = VCLImageLink();
  for (size_t i = 0; i < FGlobalTextures.size(); ++i)
    FGlobalTextures[i] = link->RequestTexture(GlobalTextureNames[i], this, D3DPOOL_MANAGED, D3DFMT_A8R8G8B8);
}

}  // namespace duzudora
