#pragma once
// TZQMemImage: a layered map of cells (1-byte binary masks or 32-bit
// counters) that thick paths are counted into, with its ZQData form (layers
// compressed with zlib).
#include <cstdint>
#include <vector>

#include "duzudora/core/zq_data.h"

namespace duzudora {

struct TZQMemImage {
  // Each layer FWidth x FHeight x FPixelSizeInByte bytes, rows FScanLine apart.
  std::vector<std::vector<uint8_t>> FBits;
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  int32_t FScanLine = 0;
  // The rasteriser sets covered cells to 1 instead of counting.
  bool FIsBinary = false;
  int32_t FPixelSizeInByte = 0;

  // Zeroed layers of the given shape (cell size 1 or 4); false and empty for
  // another cell size or a size beyond the cap.
  bool SetSize(int32_t AWidth, int32_t AHeight, int32_t APixelSizeInByte, int32_t ALayerCount);
  int32_t LayerCount() const { return int32_t(FBits.size()); }

  // 1 for a missing layer or a cell outside the map.
  uint32_t GetValue(int32_t AX, int32_t AY, int32_t ALayer) const;
  // 0 for a missing layer.
  uint32_t GetMaxValue(int32_t ALayer) const;
  IZQDataPtr SaveToZQData() const;
  // A form that does not describe whole layers leaves the map empty (logged).
  void LoadFromZQData(const IZQDataPtr& AData);
  void Clear();
  void Add(const TZQMemImage& AImage);
  void AddBinary(const TZQMemImage& AImage);
  void AddBinaryToLayer(const TZQMemImage& AImage, int32_t ATargetLayer);
  void DownScale(uint32_t AFactor, int32_t ATargetLayer);

 private:
  int64_t LayerBytes() const { return int64_t(FScanLine) * FHeight; }
  void GrowLayers(int32_t ACount);
  void Reset();
};

// Largest accepted layer (bytes) and layer count of a loaded map.
inline constexpr int64_t kMaxMemImageLayerBytes = int64_t(1) << 26;
inline constexpr int32_t kMaxMemImageLayers = 64;

}  // namespace duzudora
