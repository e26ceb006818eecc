#pragma once
// Video formats 0 and 4: frames of the legacy block codec. Format 0 frames
// stand alone; format 4 has key frames and difference frames whose changed
// 16 x 16 blocks are coded side by side as one row of macroblocks and laid
// over the last key frame.
#include "main/target/windll/codec/mjpeg_diff.h"

namespace zqlib {

class CVideoDecoderMJPEG_OLD : public CVideoDecoderBase {
 public:
  CVideoDecoderMJPEG_OLD() = default;

  // out becomes a new image of PixelFormat, the frame's size divided by the
  // current scale, holding the decoded picture.
  void Decode(CZQImage& out, const CMemBlob& frame) override;
  // The shared settings, then current scale := ScaleDown.
  void Configure(const CData& settings) override;
  int32_t GetVideoFormat() const override { return kVideoMJPEG_OLD; }
};

class CVideoDecoderMJPEGDIFF_OLD : public CVideoDecoderMJPEGDIFF {
 public:
  CVideoDecoderMJPEGDIFF_OLD() = default;

  // Key frames replace the reference picture and take ScaleDown as the
  // current scale; difference frames apply to the reference and leave it.
  void Decode(CZQImage& out, const CMemBlob& frame) override;
  // The shared settings only; ScaleDown takes effect at the next key frame.
  void Configure(const CData& settings) override;
  int32_t GetVideoFormat() const override { return kVideoMJPEGDIFF_OLD; }
};

}  // namespace zqlib
