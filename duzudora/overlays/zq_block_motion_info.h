#pragma once
// The block-motion detector's overlay: the map of blocks that moved (one
// byte per block) as its result carries it, the share of moving blocks and
// the map painted into a caller's texture. It does not draw itself. Also the
// converter of the detector's settings from zone polygons to mask images.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

class TZQBlockMotionInfoData : public TZQMotionInfoData {
 public:
  // The map from the ZQImage block "Image"; none without that item.
  explicit TZQBlockMotionInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "AlarmDetectorMotion"; }

  // Blocks per row and rows; 0 without a map.
  int32_t GetWidth() const;
  int32_t GetHeight() const;
  // Moving blocks over all blocks; 0 without a map or for a map of no blocks.
  float GetDetectRatio() const;
  // One 32-bit texel per block into level 0 of Target: MotionInfoColor where
  // the block moved, transparent elsewhere; cut to the level's size. Nothing
  // without a map or when the level cannot be locked.
  void DrawToTexture(IDirect3DTexture9* Target, uint32_t MotionInfoColor) const;

 private:
  // The block's byte is not 0.
  bool Moved(int32_t X, int32_t Y) const;
  IZQImagePtr FData;
};

class IZQBlockMotionInfo : public virtual IZQMotionInfo {
 public:
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual float GetDetectRatio() = 0;
  virtual void DrawToTexture(IDirect3DTexture9* Target, uint32_t MotionInfoColor) = 0;
};

// Draw stays the base's (it raises EAbstractError): the map is drawn by
// whoever asks for its texture.
class TZQBlockMotionInfo : public TZQMotionInfo, public IZQBlockMotionInfo {
 public:
  using TInterface = IZQBlockMotionInfo;
  TZQBlockMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "AlarmDetectorMotion"; }
  static TGUID GetInterfaceID() {
    return {0xF44CD96Du, 0xE23Du, 0x4466u, {0xB6, 0x51, 0xF7, 0x63, 0x4B, 0xE4, 0xC6, 0x9B}};
  }
  // Bit 5 of DisplayFeatures, that of the motion overlays.
  static bool CanShow();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  int32_t GetWidth() override { return FData->GetWidth(); }
  int32_t GetHeight() override { return FData->GetHeight(); }
  float GetDetectRatio() override { return FData->GetDetectRatio(); }
  void DrawToTexture(IDirect3DTexture9* Target, uint32_t MotionInfoColor) override {
    FData->DrawToTexture(Target, MotionInfoColor);
  }

 private:
  std::unique_ptr<TZQBlockMotionInfoData> FData;
};

// The largest grid side the converter takes.
inline constexpr int32_t kMaxBlockGridSize = 4096;

// The settings with every mask's "Areas" polygons replaced by "Mask", a
// W x H 8-bit ZQImage: 1 on the polygons and inside them, 0 elsewhere (all 1
// for a mask without areas). Points become grid cells at the grid width W on
// both axes. Raises EZQSettingsConverterError for a W or H outside
// 0 .. 4096, and the container's error for a malformed item.
IZQDataPtr ConvertBlockMotionSettings(const IZQDataPtr& AData);

}  // namespace duzudora
