#pragma once
// Video format 7: JPEG key frames and difference frames that carry the
// changed 16 x 16 blocks side by side in one small JPEG picture (the
// mosaic), placed by a table of packed block indices.
#include <cstdint>
#include <vector>

#include "main/target/windll/codec/mjpeg.h"

namespace zqlib {

// One escape of the index packing: from list place `position` on, indices
// are offset by a further `increment` x 2^Bits.
struct EscapePair {
  uint16_t position;
  uint16_t increment;
};

constexpr int64_t kChangedBlockTableHead = 12;

// The bytes of the packed area for n indices of `bits` bits (0 when n is 0).
int64_t PackedIndexBytes(uint32_t count, uint32_t bits);

// Appends the n indices packed at `packed` (packedSize bytes available).
void UnpackBlockIndices(const uint8_t* packed, int64_t packedSize, uint32_t count,
                        const std::vector<EscapePair>& pairs, uint8_t bits, std::vector<uint16_t>& list);

// Reads the changed-block table of `length` bytes into list. A table whose
// counts, escape positions or Bits do not fit throws CException before
// anything is appended.
void ReadChangedBlockList(std::vector<uint16_t>& list, const uint8_t* table, int64_t length);

// Packs count increasing indices into `packed` (at least 4 bytes and
// PackedIndexBytes) as 16-bit little-endian units filled LSB first, adding
// the escapes to pairs; returns the packed byte count, 4 for no index.
int64_t PackBlockIndices(uint8_t* packed, std::vector<EscapePair>& pairs, const uint16_t* indices,
                         uint32_t count, uint8_t bits);

// The table for increasing block indices: Count, EscapeCount, Bits, escape
// pairs and packed indices, by the writer's rule (limit and base).
std::vector<uint8_t> WriteChangedBlockTable(const std::vector<uint16_t>& indices, uint8_t bits);

// Row operations of the block overlay. Steps are in bytes.
void CopyBlockRows32(const uint8_t* source, uint8_t* target, int64_t sourceStep, int64_t targetStep,
                     int32_t words, int32_t rows);
// out := clamp(base - 2 x mosaic + 256, 0, 255) per byte.
void ApplyBlockResidualRows(const uint8_t* base, const uint8_t* mosaic, uint8_t* out, int64_t baseStep,
                            int64_t mosaicStep, int32_t bytesPerRow, int32_t rows);

class CVideoDecoderMJPEGDIFF : public CVideoDecoderMJPEG {
 public:
  CVideoDecoderMJPEGDIFF() = default;

  void Decode(CZQImage& out, const CMemBlob& frame) override;
  // The shared settings and "SwapRGB"; ScaleDown takes effect at the next
  // key frame.
  void Configure(const CData& settings) override;
  int32_t GetVideoFormat() const override { return kVideoMJPEGDIFF; }
  // The reference picture becomes a copy of image.
  virtual void SetBaseImage(const CZQImage& image);

  // out := a copy of base with the listed blocks taken from the mosaic
  // (mode 3; mode 5 also into base) or corrected by its residuals (mode 4).
  // Indices outside base's block grid, more blocks than the mosaic holds or
  // images of different formats throw CException before anything is written.
  void OverlayChangedBlocks(CZQImage& base, const CZQImage& mosaic, CZQImage& out,
                            const std::vector<uint16_t>& list, int32_t mode) const;

  const CZQImage& GetBaseImage() const noexcept { return base_; }

 protected:
  // A reference of another size than the frame's (width x height at the
  // current scale) is reported, with the size shown, and re-created empty in
  // its own format: a stream that changes size goes on decoding.
  void FollowFrameSize(int32_t width, int32_t height, int32_t shownWidth, int32_t shownHeight);
  // A reference of another format (given, or left by a format change) is
  // converted: the overlay pairs samples of one size.
  void BringBaseToFormat(int32_t format);

  CZQImage base_;
};

}  // namespace zqlib
