/*
 * Reads the motion result's zones, shows them as an overlay and renders their motion into a
 * texture. The data object parses everything once, turning the masks to the source frame's
 * rotation; after that the two drawing paths only read it. The overlay path uses just the masks
 * and depends on the show and invert flags. The texture path uploads each zone's image into a
 * pooled texture and draws it through the zone's polygons with the paper's stencil.
 */
#include "duzudora/overlays/zq_simple_motion_info.h"

#include <algorithm>

#include "duzudora/overlays/zq_detector_overlay.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

const TGUID kSimpleMotionInterfaceID = {
    0x148D41EEu, 0xADB5u, 0x49C8u, {0xBC, 0x29, 0x0D, 0x2D, 0x75, 0x88, 0xB4, 0xDE}};

constexpr uint32_t kMotionTexel = 0xAAFF0000u;
constexpr uint32_t kInvertedFill = 0xC0404040u;

// Judged by the mapped pixel format, so whatever maps to 8-bit grey passes; only then may a scan
// line be read as one byte per pixel.
bool IsByteImage(const IZQImagePtr& AImage) {
  return ZQPixelFormatToAVPixelFormat(AImage->GetPixelFormat(), false) == AV_PIX_FMT_GRAY8;
}

}  // namespace

// ---- data ------------------------------------------------------------------------------

TZQSimpleMotionInfoData::TZQSimpleMotionInfoData(const IZQDataPtr& Data,
                                                 const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfoData(Data, ASourceVideoFrame) {
  if (ASourceVideoFrame) FRotateType = ASourceVideoFrame->GetRotateType();
  if (Data) {
    const IZQDataPtr motions = Data->ReadZQData("Motions");
    const int32_t count = motions->GetCount();
    FData.reserve(size_t(std::max(count, 0)));
    for (int32_t i = 0; i < count; ++i) {
      const IZQDataPtr item = motions->ReadZQData(i);
      TMaskData entry;
      if (item->Exists("Motion")) entry.FImage = CreateImageFromZQMem(item->ReadZQMem("Motion"));
      entry.FAlarmPercent = item->ReadDouble("AlarmPercent", 0);
      entry.FDetectPercent = item->ReadDouble("DetectPercent", 0);
      entry.FMask = ReadMaskFromInt16Arrays(item->ReadZQData("Masks"));
      // Only the mask is turned, not the motion image. DrawToTexture makes up for that with turned
      // texture coordinates for rt90 and rt270, so a change to one needs the other.
      if (ASourceVideoFrame)
        RotateMask(entry.FMask, FRotateType, ASourceVideoFrame->GetRotatedWidth(),
                   ASourceVideoFrame->GetRotatedHeight());
      FData.push_back(std::move(entry));
    }
    const IZQDataPtr resolution = Data->ReadZQData("Resolution");
    FMaskWidth = resolution->ReadInteger("Width", 0);
    FMaskHeight = resolution->ReadInteger("Height", 0);
  }
  // Has to follow the reading of the resolution, as it copies the size. Without Data the size is 0
  // by 0 and the corners coincide.
  FScreenPoly = {TPoint{0, 0}, TPoint{FMaskWidth, 0}, TPoint{FMaskWidth, FMaskHeight},
                 TPoint{0, FMaskHeight}};
}

float TZQSimpleMotionInfoData::GetDetectRatio(int32_t AMaskIndex) const {
  if (AMaskIndex < 0 || AMaskIndex >= GetMaskCount()) return 0;
  // The stored percentage as it was read, merely narrowed to float: 35.5 comes back as 35.5, not
  // as 0.355.
  return float(FData[size_t(AMaskIndex)].FDetectPercent);
}

int32_t TZQSimpleMotionInfoData::MotionTexture(TZQDirectX& ADirectX, const TMaskData& AEntry) const {
  TZQDirectXResources& store = DirectXResources();
  // The adapter number is part of the pool's name, so adapter 1 takes its textures from
  // "SimpleMotion1" and shares none with adapter 0.
  TZQTexturePool* pool = store.GetTexturePool("SimpleMotion" + std::to_string(ADirectX.Adapter()));
  if (!pool || !AEntry.FImage) return -1;
  const int32_t id =
      pool->GetTexture(&ADirectX, FMaskWidth, FMaskHeight, D3DFMT_A8R8G8B8, 0, D3DPOOL_MANAGED, 0);
  const TZQDirectXTexture* texture = store.GetTexture(id);
  if (!texture || !texture->Texture) return -1;
  D3DLOCKED_RECT locked{};
  // A pooled texture that cannot be filled still holds an earlier frame's
  // motion: better none than a stale one.
  if (texture->Texture->LockRect(0, &locked, nullptr, 0) < 0) return -1;
  // Unlocks on leaving the function by whatever path, and is declared only once the lock has
  // succeeded.
  struct TUnlock {
    IDirect3DTexture9* T;
    ~TUnlock() { T->UnlockRect(0); }
  } unlock{texture->Texture};
  // Only the texels that the image has too; a short image or one of
  // another pixel format leaves the rest without motion.
  const int32_t textureWidth = std::min(FMaskWidth, int32_t(texture->Width));
  const int32_t textureHeight = std::min(FMaskHeight, int32_t(texture->Height));
  const IZQImagePtr& image = AEntry.FImage;
  const bool bytes = IsByteImage(image);
  // An image of another format counts as 0 by 0, so the loop below clears the whole texture. With
  // a resolution of 320 by 240 and an image 300 wide, columns 0 to 299 are copied and 300 to 319
  // cleared.
  const int32_t width = bytes ? std::clamp(image->GetWidth(), 0, textureWidth) : 0;
  const int32_t height = bytes ? std::clamp(image->GetHeight(), 0, textureHeight) : 0;
  auto* row = static_cast<uint8_t*>(locked.pBits);
  // Pitch is in bytes and may exceed four times the width, so rows advance on the byte pointer and
  // not on texels.
  for (int32_t y = 0; y < textureHeight; ++y, row += locked.Pitch) {
    auto* texels = reinterpret_cast<uint32_t*>(row);
    const auto* source = y < height ? static_cast<const uint8_t*>(image->GetScanLine(y)) : nullptr;
    const int32_t filled = source ? width : 0;
    // Only the exact value 1 is motion; a byte of 255 gives a transparent texel just as 0 does.
    for (int32_t x = 0; x < filled; ++x) texels[x] = source[x] == 1 ? kMotionTexel : 0;
    std::fill(texels + filled, texels + textureWidth, 0u);
  }
  return id;
}

void TZQSimpleMotionInfoData::DrawToTexture(TZQDirectX& ADirectX, int32_t ATarget, uint32_t) const {
  TZQMotionInfoRenderingData render;
  render.FPanel = TZQDXRect(0, 0, float(FMaskWidth), float(FMaskHeight));
  render.FZoomRect = TZQDXRect(0, 0, 1, 1);
  // A quarter turn swaps the sides: a resolution of 320 by 240 gives an image size of {240, 320}.
  // Other rotations leave it at {0, 0}.
  const bool quarter = FRotateType == TZQRotationType::rt90 || FRotateType == TZQRotationType::rt270;
  render.FImageSize = quarter ? TPoint{FMaskHeight, FMaskWidth} : TPoint{0, 0};

  ADirectX.ActivateRenderTargetTexture(ATarget);
  // Declared before the paper, so it is destroyed after it: the target stays active until the
  // paper is gone, also when drawing throws.
  struct TDeactivate {
    TZQDirectX& D;
    int32_t Target;
    ~TDeactivate() { D.DeActivateRenderTargetTexture(Target); }
  } deactivate{ADirectX, ATarget};
  ADirectX.ClearTarget(0);
  TZQVirtualPaper paper(ADirectX.Owner(), TRect(render.FPanel), TZQVirtualPaperMode::pmPolygon, false);
  paper.SetUseCurrentTexture(true);
  paper.SetStencilTextureMode(true);
  if (FRotateType == TZQRotationType::rt90) paper.SetStencilTextureCoors(FRightRotatedTextCoords);
  if (FRotateType == TZQRotationType::rt270) paper.SetStencilTextureCoors(FLeftRotatedTextCoords);
  paper.SetDirectX(&ADirectX, false);
  for (const TMaskData& entry : FData) {
    const int32_t id = MotionTexture(ADirectX, entry);
    if (id == -1) continue;
    // Runs at the end of each zone's pass, even after an exception, and leaves filtering on and
    // addressing at WRAP for later drawing.
    struct TRestore {
      TZQDirectX& D;
      ~TRestore() {
        D.SetFilter(true);
        D.SetTextureAddressMode(D3DTADDRESS_WRAP);
      }
    } restore{ADirectX};
    ADirectX.SetTexture(id);
    ADirectX.SetAlphaTest(false);
    ADirectX.SetAlphaBlend(true);
    ADirectX.SetDestBlend(VideoFeatures.Blend_DestColor);
    // Clamping keeps samples at the image's border from picking up texels of the opposite edge.
    ADirectX.SetTextureAddressMode(D3DTADDRESS_CLAMP);
    ADirectX.D3DDevice()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    // A zone without polygons stands for the whole picture, so its motion is drawn unclipped.
    if (entry.FMask.empty())
      paper.AddPolygon(FScreenPoly, false, DXColorWhite, DXColorWhite);
    else
      DrawVirtualMask(entry.FMask, render, ADirectX, &paper, DXColorWhite, DXColorWhite);
    // Rendered zone by zone, since each zone's polygons need that zone's own texture bound.
    paper.RenderPolysWithStencil();
  }
}

// ---- overlay ---------------------------------------------------------------------------

TZQSimpleMotionInfo::TZQSimpleMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQTorvikMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQSimpleMotionInfoData>(Data ? Data->ReadZQData("Data") : nullptr,
                                                      ASourceVideoFrame)) {}

TZQSimpleMotionInfo::~TZQSimpleMotionInfo() = default;

TGUID TZQSimpleMotionInfo::GetInterfaceID() { return kSimpleMotionInterfaceID; }

bool TZQSimpleMotionInfo::CanShow() { return (DisplayFeatures & (1u << 5)) != 0; }

void TZQSimpleMotionInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  // FShowMask starts as false, so nothing appears until the settings or ShowInvertedMask turn it
  // on.
  if (!CanShow() || !FShowMask) return;
  TZQOverlayPaint paint(DirectX, ARenderData);
  TZQVirtualPaper& paper = paint.Paper();
  paper.SetInvertPolygonMode(FInvertMode);
  for (const TZQSimpleMotionInfoData::TMaskData& entry : FData->Masks()) {
    if (FInvertMode)
      DrawVirtualMask(entry.FMask, ARenderData, DirectX, &paper, kInvertedFill, 0);
    else
      DrawVirtualMask(entry.FMask, ARenderData, DirectX, &paper);
  }
  paint.PaintPaper();
}

void TZQSimpleMotionInfo::UpdateSettings(TZQBaseDisplayDetectorSettings* ASettings) {
  TZQMaskDisplayDetectorSettings::ReadShowMask(ASettings, FShowMask);
}

// Nothing in this class clears FInvertMode again: settings applied later can hide the zones, but
// when shown once more they are still inverted.
void TZQSimpleMotionInfo::ShowInvertedMask() {
  FShowMask = true;
  FInvertMode = true;
}

// Depends on neither CanShow nor FShowMask, so the motion texture can be made while the overlay is
// hidden.
void TZQSimpleMotionInfo::DrawToTexture(TZQDirectX& ADirectX, int32_t ATarget, uint32_t AMotionInfoColor) {
  FData->DrawToTexture(ADirectX, ATarget, AMotionInfoColor);
}

}  // namespace duzudora
