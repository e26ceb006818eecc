#pragma once
// The format 7 encoder: key frames now and then, in between difference frames
// of the 16 x 16 blocks whose grey thumbnail changed against a reference.
#include <cstdint>
#include <vector>

#include "main/target/windll/codec/mjpeg.h"
#include "main/target/windll/codec/mjpeg_diff.h"

namespace zqlib {

// Row operations of the difference frames. Steps are in bytes.
// Copies bytesPerRow rounded down to a multiple of 8.
void CopyBlockRows(const uint8_t* source, uint8_t* target, int64_t sourceStep, int64_t targetStep,
                   int32_t bytesPerRow, int32_t rows);
// The same copy into two targets; the second has the source's step.
void CopyBlockRowsTwice(const uint8_t* source, uint8_t* first, uint8_t* second, int64_t sourceStep,
                        int64_t firstStep, int32_t bytesPerRow, int32_t rows);
// target := (reference - picture) / 2 + 128, truncating toward zero.
void MakeBlockResidualRows(const uint8_t* reference, const uint8_t* picture, uint8_t* target, int64_t step,
                           int64_t targetStep, int32_t bytesPerRow, int32_t rows);

class CVideoEncoderMJPEGDIFF : public CVideoEncoderMJPEG {
 public:
  CVideoEncoderMJPEGDIFF() = default;

  void Encode(CMemBlob& out, const CZQImage& in, VideoEncodeOptions& options) override;
  // Checks every setting before it changes anything; the next frame is a key
  // frame.
  void Configure(const CData& settings) override;
  int32_t GetVideoFormat() const override { return kVideoMJPEGDIFF; }
  // Reaches no frame: every frame sets the configured quality again.
  void SetQuality(int32_t quality) override;

  uint32_t GetMaxBlocks() const noexcept { return maxBlocks_; }
  int32_t GetBlockThreshold() const noexcept { return blockThreshold_; }
  uint32_t GetFrameCounter() const noexcept { return frameCounter_; }
  int32_t GetDiffMode() const noexcept { return diffMode_; }
  const CZQImage& GetReferenceThumbnail() const noexcept { return referenceThumbnail_; }
  int32_t GetChangeMapWidth() const noexcept { return mapWidth_; }
  int32_t GetChangeMapHeight() const noexcept { return mapHeight_; }

 protected:
  // The input as given, before its conversion to UYVY.
  void CheckInputSize(const CZQImage& input, const CZQImage& thumbnail) const;
  // picture is input in UYVY.
  void EncodeKeyFrame(CMemBlob& out, const CZQImage& picture, const CZQImage& thumbnail,
                      const CZQImage& input);
  bool EncodeDifferenceFrame(CMemBlob& out, const CZQImage& picture, const CZQImage& thumbnail);
  void MarkChangedBlocks(const CZQImage& thumbnail);
  // picture converted to YUV, compressed into the scratch at w x h.
  void CompressPicture(const CZQImage& picture, int32_t width, int32_t height);

  uint32_t maxBlocks_ = 0;
  int32_t blockThreshold_ = 10;
  uint32_t frameCounter_ = UINT32_MAX;
  uint32_t iFrameInterval_ = 60;
  uint32_t rpFrameInterval_ = 4;
  CZQImage fullReference_;
  CZQImage referenceThumbnail_;
  std::vector<uint8_t> changeMap_;  // one byte per block and a border
  int32_t mapWidth_ = 0, mapHeight_ = 0;
  std::vector<uint16_t> blockIndices_;
  int32_t bits_ = 6;
  int32_t diffMode_ = -1;
  bool advancedProfile_ = false;
  bool outOfOrderKeyFrames_ = true;
};

}  // namespace zqlib
