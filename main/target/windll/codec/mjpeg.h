#pragma once
// Video format 3: a frame header followed by one JPEG stream.
#include <memory>

#include "main/target/windll/codec/codec.h"
#include "main/target/windll/codec/jpeg_layer.h"

namespace zqlib {

class CVideoDecoderMJPEG : public CVideoDecoderBase {
 public:
  CVideoDecoderMJPEG();

  // Decodes the JPEG stream after the header into out, of PixelFormat and
  // reduced by the current scale (1, 2, 4 or 8). Formats other than GRAY,
  // RGB and YUV are converted from a YUV picture.
  void Decode(CZQImage& out, const CMemBlob& frame) override;
  // The shared settings, then current scale := ScaleDown and "SwapRGB" (bool).
  void Configure(const CData& settings) override;
  int32_t GetVideoFormat() const override { return kVideoMJPEG; }

  bool GetSwapRGB() const noexcept { return jpeg_.GetSwapRGB(); }

 protected:
  // target := a new image of the format and size holding the JPEG picture
  // reduced by the current scale; formats other than GRAY, RGB and YUV go
  // through a YUV picture.
  void DecodeJpegInto(CZQImage& target, const uint8_t* jpeg, int32_t length, int32_t pixelFormat,
                      int32_t width, int32_t height);

  CJPEGDecoder jpeg_;
};

class CVideoEncoderMJPEG : public CVideoEncoderBase {
 public:
  CVideoEncoderMJPEG() = default;

  // One frame of the input picture, which must be Width x Height pixels.
  void Encode(CMemBlob& out, const CZQImage& in, VideoEncodeOptions& options) override;
  // "Width", "Height", "JPEGQuality", "LineSize" (Width when absent).
  void Configure(const CData& settings) override;
  int32_t GetVideoFormat() const override { return kVideoMJPEG; }
  // The JPEG quality until the next Configure; the frames' Quality field
  // keeps the configured value.
  void SetQuality(int32_t quality) override;

  int32_t GetQuality() const noexcept { return quality_; }
  int32_t GetCompressedSize() const noexcept { return compressedSize_; }
  int64_t GetScratchSize() const noexcept { return scratch_.GetSize(); }

 protected:
  std::unique_ptr<CJPEGEncoder> encoder_;
  int32_t compressedSize_ = 0;
  int32_t quality_ = 75;
  CMemBlob scratch_;
};

}  // namespace zqlib
