/*
 * Wraps one JPEG stream in a video frame header and takes it out again. Decoding reads the picture
 * size from the JPEG itself, divides it by the current scale and lets DecodeJpegInto create and
 * fill the image. Encoding needs a prior Configure, which creates the encoder and its scratch
 * buffer; Encode compresses into that buffer first, since the frame can be allocated only once the
 * compressed size is known. Configure and Encode take the same mutex because they share the
 * encoder, the buffer and the configured size.
 */
#include "main/target/windll/codec/mjpeg.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "main/lib/base/fairy/fairy_base.h"
#include "main/lib/base/image_error.h"
#include "main/lib/base/pixel_format.h"

namespace zqlib {

namespace {

constexpr const char* kSrcDecoder = "main/target/windll/codec/videodecoder_mjpeg";
constexpr const char* kSrcEncoder = "main/target/windll/codec/videoencoder_mjpeg";

bool IsJpegScale(int32_t scale) { return scale == 1 || scale == 2 || scale == 4 || scale == 8; }

}  // namespace

// ---- decoder

CVideoDecoderMJPEG::CVideoDecoderMJPEG() { jpeg_.SetSwapRGB(GetDefaultSwapRGB()); }

void CVideoDecoderMJPEG::Configure(const CData& settings) {
  CVideoDecoderBase::Configure(settings);
  currentScale_ = scaleDown_;
  // Starting from the present value keeps the colour order when the setting is absent.
  bool swap = jpeg_.GetSwapRGB();
  if (ReadSettingBool(settings, "SwapRGB", swap)) jpeg_.SetSwapRGB(swap);
}

void CVideoDecoderMJPEG::Decode(CZQImage& out, const CMemBlob& frame) {
  if (frame.GetSize() < kVideoFrameHeaderSize)
    ThrowImageException("Invalid range", "Decode", kSrcDecoder, 40);
  const uint8_t* jpeg = frame.GetPtr(kVideoFrameHeaderSize);
  const int64_t length64 = frame.GetSize() - kVideoFrameHeaderSize;
  // The JPEG layer takes a 32-bit length, so a longer payload is cut rather than wrapped to a
  // negative number.
  const int32_t length = static_cast<int32_t>(std::min<int64_t>(length64, INT32_MAX));
  uint32_t w = 0, h = 0;
  int32_t components = 0;
  jpeg_.ReadHeader(jpeg, length, w, h, components);

  const int32_t s = currentScale_;
  const int32_t p = pixelFormat_;
  GetSampleDx(static_cast<uint32_t>(p));  // refuses ids outside 0..8
  // libjpeg reduces by 1/2, 1/4 and 1/8 only; nothing else may size the image.
  if (!IsJpegScale(s)) ThrowImageException("Invalid range", "Decode", kSrcDecoder, 52);
  // The unsigned size is capped before the cast so it cannot turn negative, and the division drops
  // the remainder: 1918 at scale 4 gives 479.
  const int32_t width = static_cast<int32_t>(std::min<uint32_t>(w, INT32_MAX)) / s;
  const int32_t height = static_cast<int32_t>(std::min<uint32_t>(h, INT32_MAX)) / s;
  DecodeJpegInto(out, jpeg, length, p, width, height);
}

void CVideoDecoderMJPEG::DecodeJpegInto(CZQImage& target, const uint8_t* jpeg, int32_t length,
                                        int32_t pixelFormat, int32_t width, int32_t height) {
  target.CreateBySizeInPixels(static_cast<PixelFormat>(pixelFormat), width, height);
  // 4:2:2 samples come packed out of the decoder's last step.
  if (pixelFormat == kJpegGray || pixelFormat == kJpegRgb || pixelFormat == kJpegYCbCr ||
      pixelFormat == kJpegYuyv || pixelFormat == kJpegUyvy) {
    jpeg_.Decode(jpeg, length, target.GetPtrAs<uint8_t>(), target.GetDxInPixels(), target.GetDyInPixels(),
                 target.GetScanlineSize(), currentScale_, pixelFormat);
    return;
  }
  // The YUV picture already has the final size, so the conversion changes the format alone.
  CZQImage yuv;
  yuv.CreateBySizeInPixels(PixelFormat::YUV, width, height);
  jpeg_.Decode(jpeg, length, yuv.GetPtrAs<uint8_t>(), yuv.GetDxInPixels(), yuv.GetDyInPixels(),
               yuv.GetScanlineSize(), currentScale_, kJpegYCbCr);
  target.ConvertOrCopy(static_cast<PixelFormat>(pixelFormat), yuv);
}

// ---- encoder

void CVideoEncoderMJPEG::Configure(const CData& settings) {
  CAutoLock lock(mutex_);
  ReadSettingInt(settings, "Width", width_);
  ReadSettingInt(settings, "Height", height_);
  ReadSettingInt(settings, "JPEGQuality", quality_);
  if (!ReadSettingInt(settings, "LineSize", lineSize_)) lineSize_ = width_;
  // Created once and kept; a later Configure just gives it a new format.
  if (!encoder_) encoder_ = std::make_unique<CJPEGEncoder>();
  encoder_->SetFormat(width_, height_, quality_);
  // Two bytes per pixel, computed in 64 bits so that large settings do not overflow an int;
  // 640x480 gives 614400. The clamp turns a negative product into a size of zero.
  const int64_t scratch = int64_t{width_} * height_ * 2;
  scratch_ = CMemBlob(static_cast<size_t>(std::clamp<int64_t>(scratch, 0, INT32_MAX)));
}

void CVideoEncoderMJPEG::SetQuality(int32_t quality) {
  // Before the first Configure there is no encoder to pass the quality to, so the call is reported
  // instead.
  if (!encoder_) {
    ReportFairyAssertion(kSrcEncoder, 69, "encoder_");
    return;
  }
  encoder_->SetQuality(quality);
}

void CVideoEncoderMJPEG::Encode(CMemBlob& out, const CZQImage& in, VideoEncodeOptions& options) {
  CAutoLock lock(mutex_);
  if (!encoder_) ThrowImageException("Encoder not configured", "Encode", kSrcEncoder, 80);
  CZQImage yuv;
  yuv.ConvertOrMap(PixelFormat::YUV, in);
  const int32_t pitch = yuv.GetScanlineSize();  // "Using null-pointer" for an empty input
  // The encoder and the scratch buffer were sized by Configure, so a picture of another size is
  // refused, not rescaled.
  if (yuv.GetDxInPixels() != width_ || yuv.GetDyInPixels() != height_) {
    const std::string text = "Image dimensions differ! encoder setting: (" + std::to_string(width_) + "x" +
                             std::to_string(height_) + "), input: (" + std::to_string(yuv.GetDxInPixels()) +
                             "x" + std::to_string(yuv.GetDyInPixels()) + ")";
    ThrowImageException(text.c_str(), "Encode", kSrcEncoder, 84);
  }
  encoder_->Compress(yuv.GetPtrAs<uint8_t>(), pitch, scratch_, compressedSize_);

  out.Allocate(kVideoFrameHeaderSize + compressedSize_);
  VideoFrameHeader header{};
  header.version = 3;
  header.headerSize = kVideoFrameHeaderSize;
  // Counts the header too, being the size of the whole blob.
  header.frameSize = static_cast<int32_t>(out.GetSize());
  header.videoFormat = kVideoMJPEG;
  header.frameTag = options.tag;
  header.width = width_;
  header.height = height_;
  header.quality = static_cast<int16_t>(quality_);
  std::memcpy(out.GetPtr(0), &header, sizeof header);
  std::memcpy(out.GetPtr(kVideoFrameHeaderSize), scratch_.GetPtr(0), static_cast<size_t>(compressedSize_));
}

}  // namespace zqlib
