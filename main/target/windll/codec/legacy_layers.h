#pragma once
// Layered frames of the legacy block codec (video formats 0 and 4): the layer
// header behind the frame header, the layer blobs a frame splits into, and the
// split and join of frames and blobs.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "main/lib/base/cdata/mem_blob.h"

namespace zqlib {

#pragma pack(push, 1)
// Little-endian, 112 bytes at H = 112 + M (M: the changed-block table of a
// format 4 difference frame, else 0). Offsets count from H.
struct LegacyLayerHeader {
  int32_t version;  // 0, 1: first generation of quantiser tables; 2+: second
  uint8_t reserved4[12];
  int32_t streamOffset[6];  // streams 4..6: 0 when absent
  int32_t streamSize[6];    // decoded bytes per stream
  int32_t layerOffset[4];
  int32_t layerSize[4];
  int32_t groupSize;
  int32_t codedWidth;
  int32_t codedHeight;
  int16_t quantMode;
  int16_t quality;
};

// The 32 bytes in front of one layer's bytes.
struct LegacyLayerBlob {
  int32_t version;   // 1
  int32_t blobSize;  // header included
  uint8_t reserved8[8];
  int32_t layerCount;   // 4
  int32_t layerIndex;   // 0..3
  int32_t videoFormat;  // the frame's format, sign-widened: the kind joined by
  uint8_t reserved28[4];
};
#pragma pack(pop)
static_assert(sizeof(LegacyLayerHeader) == 112);
static_assert(offsetof(LegacyLayerHeader, streamOffset) == 16);
static_assert(offsetof(LegacyLayerHeader, streamSize) == 40);
static_assert(offsetof(LegacyLayerHeader, layerOffset) == 64);
static_assert(offsetof(LegacyLayerHeader, layerSize) == 80);
static_assert(offsetof(LegacyLayerHeader, quantMode) == 108);
static_assert(sizeof(LegacyLayerBlob) == 32);
static_assert(offsetof(LegacyLayerBlob, videoFormat) == 24);

inline constexpr int kLegacyLayers = 4;
// Room a join allocates beyond the joined bytes (alignment of format 0).
inline constexpr int64_t kLegacyJoinSlack = 128;

// Where a legacy frame's layer header lies: H = 112 + prefix. The prefix is
// the changed-block table; only format 4 difference frames have one.
struct LegacyLayout {
  int64_t prefix = 0;
  LegacyLayerHeader header{};
};

// The layout of a format 0 (prefixed false) or format 4 frame; empty when the
// frame does not hold its frame header, prefix and layer header.
std::optional<LegacyLayout> ReadLegacyLayout(const uint8_t* frame, int64_t size, bool prefixed);

// Split: four new blobs in out; returns 4. Throws CException when the frame
// does not hold its headers, prefix and every payload where they point.
int32_t DecomposeLayersMJPEG_OLD(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame);
int32_t DecomposeLayersMJPEGDIFF_OLD(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame);

// Join: result becomes the frame joined from layers 0..n-1 (1 <= n <= 4).
// Throws CException, leaving result as it was, for a count out of range or
// blobs whose size fields or headers do not fit their bytes.
void ComposeLayersMJPEG_OLD(CMemBlob& result, std::span<const CMemBlob> layers);
void ComposeLayersMJPEGDIFF_OLD(CMemBlob& result, std::span<const CMemBlob> layers);

// The helpers by video format. GetLayerCount: 4 for formats 0 and 4, else 0.
int32_t GetLayerCount(const CMemBlob& frame);
// The four layer sizes of a format 0 or 4 frame (the first one with the
// prefix); sizes is untouched for other formats and frames too short for
// the headers read.
void GetLayerSizes(std::span<int32_t, kLegacyLayers> sizes, const CMemBlob& frame);
// Splits a format 0 or 4 frame and returns 4; 0 and no blobs otherwise.
int32_t DecomposeToLayers(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame);
// Joins by the kind of the first blob (0 or 4); another kind leaves frame
// unchanged. Count and blob 0's header are checked first (CException).
void ComposeFromLayers(CMemBlob& frame, std::span<const CMemBlob> layers);

}  // namespace zqlib
