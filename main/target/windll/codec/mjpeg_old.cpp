#include "main/target/windll/codec/mjpeg_old.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "main/lib/base/image_error.h"
#include "main/lib/base/pixel_format.h"
#include "main/target/windll/codec/legacy_frame_decoder.h"
#include "main/target/windll/codec/legacy_layers.h"

namespace zqlib {

namespace {

constexpr const char* kSrcOld = "main/target/windll/codec/videodecoder_mjpeg_old";
constexpr const char* kSrcDiffOld = "main/target/windll/codec/videodecoder_mjpeg_diff_old";

bool IsLegacyScale(int32_t scale) { return scale == 1 || scale == 2 || scale == 4 || scale == 8; }

// The frame's layer header and the bytes from it to the frame's end, checked
// before anything changes: a picture size that cannot size an image and a
// quantiser mode without tables are refused.
struct LegacyFrame {
  VideoFrameHeader head;
  LegacyLayout layout;
  const uint8_t* layerHeader;
  int64_t available;
};

LegacyFrame OpenLegacyFrame(const CMemBlob& frame, bool prefixed, const char* src) {
  const uint8_t* bytes = frame.GetSize() > 0 ? frame.GetPtr(0) : nullptr;
  const std::optional<LegacyLayout> layout = ReadLegacyLayout(bytes, frame.GetSize(), prefixed);
  if (!layout) ThrowImageException("Invalid range", "Process", src, 1);
  LegacyFrame f{ReadFrameHeader(frame), *layout, nullptr, 0};
  if (f.head.width < 0 || f.head.height < 0) ThrowImageException("Invalid range", "Process", src, 2);
  if (f.layout.header.quantMode != 0 && f.layout.header.quantMode != 1)
    ThrowImageException("Invalid quantiser mode", "Process", src, 3);
  const int64_t at = kVideoFrameHeaderSize + f.layout.prefix;
  f.layerHeader = bytes + at;
  f.available = frame.GetSize() - at;
  return f;
}

// Runs the frame decoder of the target's format; formats without one throw
// "Invalid pixelformat" at the given line.
void DecodeInto(CZQImage& target, int32_t scale, const LegacyFrame& f, const char* src, int line) {
  switch (DecodeLegacyFrameInto(target, scale, f.layerHeader, f.available)) {
    case LegacyDecodeResult::kDecoded:
      return;
    case LegacyDecodeResult::kUndecodableQuantMode:
      ThrowImageException("Invalid quantiser mode", "Process", src, line);
    case LegacyDecodeResult::kUnsupportedPixelFormat:
      ThrowImageException("Invalid pixelformat", "Process", src, line);
  }
}

}  // namespace

// ---- format 0

void CVideoDecoderMJPEG_OLD::Configure(const CData& settings) {
  CVideoDecoderBase::Configure(settings);
  currentScale_ = scaleDown_;
}

void CVideoDecoderMJPEG_OLD::Decode(CZQImage& out, const CMemBlob& frame) {
  const LegacyFrame f = OpenLegacyFrame(frame, false, kSrcOld);
  const int32_t s = currentScale_;
  // The frame decoders have only these four scales; any other would leave a
  // blank picture that looks decoded.
  if (!IsLegacyScale(s)) ThrowImageException("Invalid range", "Process", kSrcOld, 20);
  GetSampleDx(static_cast<uint32_t>(pixelFormat_));  // refuses ids outside 0..8
  // A picture without pixels would still be an image of its other extent.
  if (f.head.width / s < 1 || f.head.height / s < 1)
    ThrowImageException("Invalid range", "Process", kSrcOld, 21);
  out.CreateBySizeInPixels(static_cast<PixelFormat>(pixelFormat_), f.head.width / s, f.head.height / s);
  DecodeInto(out, s, f, kSrcOld, 35);
}

// ---- format 4

void CVideoDecoderMJPEGDIFF_OLD::Configure(const CData& settings) { CVideoDecoderBase::Configure(settings); }

void CVideoDecoderMJPEGDIFF_OLD::Decode(CZQImage& out, const CMemBlob& frame) {
  if (frame.GetSize() < kVideoFrameHeaderSize)
    ThrowImageException("Invalid range", "Process", kSrcDiffOld, 40);
  const VideoFrameHeader head = ReadFrameHeader(frame);
  const bool difference = head.diffFrame != 0;
  // A key frame takes ScaleDown; a picture without pixels at its scale would
  // still make a reference of its other extent.
  if (!difference && !IsLegacyScale(scaleDown_))
    ThrowImageException("Invalid range", "Process", kSrcDiffOld, 57);
  const int32_t scale = std::max(currentScale_, difference ? currentScale_ : scaleDown_);
  if (head.width / scale < 1 || head.height / scale < 1)
    ThrowImageException("Invalid range", "Process", kSrcDiffOld, 43);
  const auto format = static_cast<PixelFormat>(pixelFormat_);
  int32_t w = head.width / currentScale_, h = head.height / currentScale_;
  FollowFrameSize(w, h, head.width, head.height);
  if (head.videoFormat != kVideoMJPEGDIFF_OLD) {
    std::printf("[MJPEGDIFF] the frame wasn't compressed with the VUVORIVAZORO-codec!\n");
    std::fflush(stdout);
    ThrowImageException("Wrong video format", "Process", kSrcDiffOld, 52);
  }
  // A difference frame without changed blocks is the base image as it is:
  // nothing behind the frame header is read.
  const bool unchanged = difference && head.blockCount < 1;
  const LegacyFrame f =
      unchanged ? LegacyFrame{head, {}, nullptr, 0} : OpenLegacyFrame(frame, true, kSrcDiffOld);
  if (base_.IsEmpty()) base_.CreateBySizeInPixels(format, w, h);

  if (!difference) {
    currentScale_ = scaleDown_;
    w = head.width / currentScale_;
    h = head.height / currentScale_;
    if (base_.GetDxInPixels() != w || base_.GetDyInPixels() != h) base_.CreateBySizeInPixels(format, w, h);
    out.CreateBySizeInPixels(format, w, h);
    DecodeInto(out, currentScale_, f, kSrcDiffOld, 73);
    base_.CopyFrom(out);
    return;
  }

  BringBaseToFormat(pixelFormat_);
  out.CreateBySizeInPixels(format, w, h);
  const int64_t n = head.blockCount;
  if (unchanged) {
    out.CopyFrom(base_);
    return;
  }
  // The table cannot place more blocks than the mosaic carries: a wild count
  // is refused before it is unpacked.
  const uint8_t* table = frame.GetPtr(kVideoFrameHeaderSize);
  uint32_t listed = 0;
  if (f.layout.prefix >= 4) std::memcpy(&listed, table, sizeof listed);
  if (listed > n) ThrowImageException("Invalid range", "Process", kSrcDiffOld, 101);
  std::vector<uint16_t> list;
  ReadChangedBlockList(list, table, f.layout.prefix);
  // (E x N) / s by E / s in unsigned 32 bits. The frame decoder refuses a
  // coded size beyond the mosaic and the overlay a block outside it, so a
  // block edge other than 16 reads nothing outside.
  const auto edge = static_cast<uint32_t>(int32_t{head.blockSize});
  const auto divisor = static_cast<uint32_t>(currentScale_);
  const uint32_t mosaicDx = edge * static_cast<uint32_t>(n) / divisor, mosaicDy = edge / divisor;
  // No frame of this picture carries more than its pixels, or N blocks of
  // 16: a wild edge would otherwise make a few bytes ask for gigabytes.
  const uint64_t most = std::max(uint64_t(base_.GetDxInPixels()) * uint64_t(base_.GetDyInPixels()),
                                 uint64_t(n) * 256 / (uint64_t{divisor} * divisor));
  if (uint64_t{mosaicDx} * mosaicDy > most) ThrowImageException("Invalid range", "Process", kSrcDiffOld, 95);
  CZQImage mosaic;
  mosaic.CreateBySizeInPixels(format, static_cast<int32_t>(mosaicDx), static_cast<int32_t>(mosaicDy));
  DecodeInto(mosaic, currentScale_, f, kSrcDiffOld, 109);
  OverlayChangedBlocks(base_, mosaic, out, list, 3);
}

}  // namespace zqlib
