/*
 * Encodes pictures as key frames or as difference frames that carry just the changed 16 x 16
 * blocks. Configure has to run first, since it creates the JPEG encoder, the scratch buffer and
 * the reference images. Encode then compares a grey thumbnail at 1/8 scale with the reference
 * thumbnail, and the frame counter decides between the two kinds of frame. Both kinds compress
 * through one scratch buffer and leave a partly filled header, which Encode completes before it
 * hands the frame out. The counter, the references and the diff mode carry over from one frame to
 * the next.
 */
#include "main/target/windll/codec/mjpeg_diff_encoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "main/lib/base/fairy/fairy_base.h"
#include "main/lib/base/image_error.h"
#include "main/lib/base/logger.h"
#include "main/target/windll/codec/scale_down_uyvy.h"

namespace zqlib {

namespace {

constexpr const char* kSrcDiffEncoder = "main/target/windll/codec/videoencoder_mjpeg_diff";

}  // namespace

// ---- row operations

void CopyBlockRows(const uint8_t* source, uint8_t* target, int64_t sourceStep, int64_t targetStep,
                   int32_t bytesPerRow, int32_t rows) {
  // A block row is 16 UYVY pixels, 32 bytes, and is copied whole; 37 bytes would also copy 32, and
  // fewer than 8 copy nothing.
  const int32_t bytes = bytesPerRow / 8 * 8;
  if (bytes < 8) return;
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(target + r * targetStep, source + r * sourceStep, size_t(bytes));
}

void CopyBlockRowsTwice(const uint8_t* source, uint8_t* first, uint8_t* second, int64_t sourceStep,
                        int64_t firstStep, int32_t bytesPerRow, int32_t rows) {
  CopyBlockRows(source, first, sourceStep, firstStep, bytesPerRow, rows);
  // The source's step serves as the second target's step, so a caller must compare the two first,
  // as EncodeDifferenceFrame does.
  CopyBlockRows(source, second, sourceStep, sourceStep, bytesPerRow, rows);
}

// Differences of -255..255 are halved to -127..127 and land in 1..255, so the cast cannot wrap.
// Halving costs the lowest bit: reference 100 and picture 57 give 21 + 128 = 149, which the
// overlay formula turns into 100 - 298 + 256 = 58.
void MakeBlockResidualRows(const uint8_t* reference, const uint8_t* picture, uint8_t* target, int64_t step,
                           int64_t targetStep, int32_t bytesPerRow, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t i = 0; i < bytesPerRow; ++i)
      target[r * targetStep + i] =
          static_cast<uint8_t>((reference[r * step + i] - picture[r * step + i]) / 2 + 128);
}

// ---- encoder

void CVideoEncoderMJPEGDIFF::Configure(const CData& settings) {
  CAutoLock lock(mutex_);
  int32_t width = width_, height = height_, quality = quality_, lineSize = 0;
  int32_t iFrame = int32_t(iFrameInterval_), bits = bits_, sensitivity = 0,
          rpFrame = int32_t(rpFrameInterval_);
  bool advanced = advancedProfile_, outOfOrder = outOfOrderKeyFrames_;
  ReadSettingInt(settings, "Width", width);
  ReadSettingInt(settings, "Height", height);
  ReadSettingInt(settings, "JPEGQuality", quality);
  if (!ReadSettingInt(settings, "LineSize", lineSize)) lineSize = width;
  ReadSettingInt(settings, "IFrameInterval", iFrame);
  ReadSettingInt(settings, "Bits", bits);
  const bool hasSensitivity = ReadSettingInt(settings, "IVPixelSensitivity", sensitivity);
  ReadSettingInt(settings, "RPFrameInterval", rpFrame);
  ReadSettingBool(settings, "AdvancedProfile", advanced);
  ReadSettingBool(settings, "GenerateOutOfOrderIFrames", outOfOrder);
  // Nothing changes unless every value can be used, so a refused call leaves
  // no working image of another size: sizes that make no image, block
  // indices beyond 16 bits, a scratch beyond int32, table units of 16 bits
  // and an interval the frame counter is divided by.
  const int64_t pixels = int64_t{width} * height;
  // 4096 x 4096 is exactly 65536 blocks, highest index 65535, and still passes. The advanced
  // profile needs an even width because its full reference is UYVY, which stores pixels in pairs.
  if (width < 0 || height < 0 || pixels / 256 > 65536 || pixels * 2 > INT32_MAX || bits < 0 || bits > 16 ||
      rpFrame == 0 || (advanced && width % 2 != 0)) {
    ThrowImageException("Invalid range", "Configure", kSrcDiffEncoder, 120);
  }
  width_ = width;
  height_ = height;
  quality_ = quality;
  lineSize_ = lineSize;
  // The counter is compared unsigned: 0 makes every frame a key frame, while -1 becomes
  // UINT32_MAX, the value the counter is reset to.
  iFrameInterval_ = static_cast<uint32_t>(iFrame);
  bits_ = bits;
  // Higher sensitivity means a lower threshold: 5 gives 15, and 20 or more gives 1. Without the
  // setting the threshold in force stays.
  if (hasSensitivity) {
    // In 64 bits: a sensitivity near INT32_MIN would overflow; the threshold saturates instead.
    const int64_t threshold = 20 - int64_t{sensitivity};
    blockThreshold_ = threshold > 0 ? static_cast<int32_t>(std::min<int64_t>(threshold, INT32_MAX)) : 1;
  }
  rpFrameInterval_ = static_cast<uint32_t>(rpFrame);
  advancedProfile_ = advanced;
  outOfOrderKeyFrames_ = outOfOrder;

  const auto blocks = static_cast<uint32_t>(pixels) >> 8;
  // A difference frame may hold 40 percent of the blocks, rounded down: 640 x 480 has 1200 blocks
  // and a limit of 480.
  maxBlocks_ = blocks * 40 / 100;
  // No interval is greater than this value, so the next frame becomes a key frame and fills the
  // new, still meaningless references.
  frameCounter_ = UINT32_MAX;
  blockIndices_.clear();
  blockIndices_.reserve(blocks);
  if (!encoder_) encoder_ = std::make_unique<CJPEGEncoder>();
  encoder_->SetFormat(width_, height_, quality_);
  scratch_ = CMemBlob(static_cast<size_t>(pixels * 2));
  // At 1/8 scale a 16 x 16 block is 2 x 2 grey samples, the unit MarkChangedBlocks compares.
  referenceThumbnail_.CreateBySizeInPixels(PixelFormat::GRAY, width_ / 8, height_ / 8);
  if (advancedProfile_)
    fullReference_.CreateBySizeInPixels(PixelFormat::UYVY, width_, height_);
  else
    fullReference_.Clear();
  // The map has two spare columns on either side and one spare row above and below, so marking the
  // neighbours of an edge block stays inside it. For 640 x 480 it is 44 x 32 around a grid of 40 x
  // 30.
  mapWidth_ = referenceThumbnail_.GetDxInPixels() / 2 + 4;
  mapHeight_ = referenceThumbnail_.GetDyInPixels() / 2 + 2;
  changeMap_.assign(size_t(mapWidth_) * mapHeight_, 0);
}

void CVideoEncoderMJPEGDIFF::SetQuality(int32_t quality) {
  if (!encoder_) {
    ReportFairyAssertion(kSrcDiffEncoder, 161, "encoder_");
    return;
  }
  encoder_->SetQuality(quality);
}

void CVideoEncoderMJPEGDIFF::CheckInputSize(const CZQImage& input, const CZQImage& thumbnail) const {
  // MarkChangedBlocks reads both thumbnails with the same coordinates, so a given thumbnail must
  // match the reference's size exactly.
  const int32_t tw = referenceThumbnail_.GetDxInPixels(), th = referenceThumbnail_.GetDyInPixels();
  if (input.GetDxInPixels() == width_ && input.GetDyInPixels() == height_ &&
      thumbnail.GetDxInPixels() == tw && thumbnail.GetDyInPixels() == th) {
    return;
  }
  GetLogger()->Log(kLogError, kSrcDiffEncoder, 56,
                   "Image dimensions differ! encoder setting: (%ix%i, %ix%i), input: (%ix%i, %ix%i)\n",
                   width_, height_, tw, th, input.GetDxInPixels(), input.GetDyInPixels(),
                   thumbnail.GetDxInPixels(), thumbnail.GetDyInPixels());
  ThrowImageException("Image dimensions differ", "CheckInputSize", kSrcDiffEncoder, 56);
}

void CVideoEncoderMJPEGDIFF::CompressPicture(const CZQImage& picture, int32_t width, int32_t height) {
  CZQImage yuv;
  yuv.ConvertOrMap(PixelFormat::YUV, picture);
  // The format is set on each call because key frames and mosaics differ in size. The result stays
  // in the scratch until the next call overwrites it, so callers copy it out at once.
  encoder_->SetFormat(width, height, quality_);
  encoder_->Compress(yuv.GetPtrAs<uint8_t>(), yuv.GetScanlineSize(), scratch_, compressedSize_);
}

void CVideoEncoderMJPEGDIFF::EncodeKeyFrame(CMemBlob& out, const CZQImage& picture, const CZQImage& thumbnail,
                                            const CZQImage& input) {
  if (advancedProfile_) fullReference_.OverWrite(picture);
  referenceThumbnail_.OverWrite(thumbnail);
  // UYVY holds whole pixel pairs: an odd-width input lost its last column in
  // the conversion, so the key frame is made from the input itself.
  CompressPicture(picture.GetDxInPixels() == width_ ? picture : input, width_, height_);
  out.Allocate(kVideoFrameHeaderSize + compressedSize_);
  // Fields that Encode does not fill, such as the table size and block count, go out as 0 in a key
  // frame.
  std::memset(out.GetPtr(0), 0, size_t(kVideoFrameHeaderSize));
  std::memcpy(out.GetPtr(kVideoFrameHeaderSize), scratch_.GetPtr(0), size_t(compressedSize_));
  // This also replaces the mode left by a difference frame that was given up. Encode raises the
  // counter to 1 afterwards.
  diffMode_ = 0;
  frameCounter_ = 0;
}

void CVideoEncoderMJPEGDIFF::MarkChangedBlocks(const CZQImage& thumbnail) {
  std::fill(changeMap_.begin(), changeMap_.end(), uint8_t{0});
  const int32_t gridW = width_ / 16, gridH = height_ / 16;
  const auto& ref = ImageDataOf<PxGray>(*referenceThumbnail_.Impl());
  const auto& now = ImageDataOf<PxGray>(*thumbnail.Impl());
  for (int32_t by = 0; by < gridH; ++by)
    for (int32_t bx = 0; bx < gridW; ++bx) {
      uint32_t d = 0;
      for (int32_t y = 2 * by; y < 2 * by + 2; ++y)
        for (int32_t x = 2 * bx; x < 2 * bx + 2; ++x)
          d += uint32_t(std::abs(ref.Row(y)[x].y - now.Row(y)[x].y));
      // The sum over four samples must exceed the threshold: with 10, a sum of 10 is no change and
      // 11 is.
      if (d <= static_cast<uint32_t>(blockThreshold_)) continue;
      uint8_t* at = &changeMap_[size_t(by + 1) * mapWidth_ + bx + 2];
      // The four direct neighbours are sent too. With a map width of 44, block 0 sits at 46 and
      // marks 45, 47, 2 and 90; 45 and 2 lie in the border and are dropped later, 47 and 90 become
      // blocks 1 and 40.
      at[0] = at[-1] = at[1] = at[-mapWidth_] = at[mapWidth_] = 255;
      // Mode 5 also updates the decoder's base, so the reference follows. Neighbours that were
      // merely marked along keep their old samples, and slow changes there go on adding up.
      if (diffMode_ == 5)
        for (int32_t y = 2 * by; y < 2 * by + 2; ++y)
          for (int32_t x = 2 * bx; x < 2 * bx + 2; ++x) ref.Row(y)[x] = now.Row(y)[x];
    }
}

bool CVideoEncoderMJPEGDIFF::EncodeDifferenceFrame(CMemBlob& out, const CZQImage& picture,
                                                   const CZQImage& thumbnail) {
  // The key frame counts as 0, so with an interval of 4 frames 1 to 3 use mode 3 or 4 and frame 4
  // uses mode 5. Configure refuses an interval of 0, which would divide by zero here.
  diffMode_ = frameCounter_ % rpFrameInterval_ == 0 ? 5 : (advancedProfile_ ? 4 : 3);
  MarkChangedBlocks(thumbnail);
  blockIndices_.clear();
  // Scanning row by row yields increasing indices, which the table writer requires. The border is
  // skipped and taken out of the index.
  if (mapHeight_ >= 3)
    for (int32_t row = 1; row <= mapHeight_ - 2; ++row)
      for (int32_t column = 2; column <= mapWidth_ - 3; ++column)
        if (changeMap_[size_t(row) * mapWidth_ + column] == 255)
          blockIndices_.push_back(uint16_t((row - 1) * (mapWidth_ - 4) + (column - 2)));
  const auto n = static_cast<uint32_t>(blockIndices_.size());
  // On false, Encode makes a key frame, which overwrites whatever MarkChangedBlocks has already
  // put into the reference.
  if (outOfOrderKeyFrames_ && n > maxBlocks_) return false;
  // The mosaic is one row of blocks, and a JPEG picture at most 65500 pixels
  // wide: more blocks go out as a key frame.
  if (16 * uint64_t{n} > JPEG_MAX_DIMENSION) return false;

  const std::vector<uint8_t> table = WriteChangedBlockTable(blockIndices_, static_cast<uint8_t>(bits_));
  // Without changed blocks nothing is compressed, and the size of the previous picture must not
  // count towards this frame.
  compressedSize_ = 0;
  if (n > 0) {
    CZQImage mosaic;
    mosaic.CreateBySizeInPixels(PixelFormat::UYVY, 16 * int32_t(n), 16);
    const auto& src = ImageDataOf<PxUYVY>(*picture.Impl());
    auto& dst = ImageDataOf<PxUYVY>(*mosaic.Impl());
    const int64_t srcStep = int64_t{src.stride} * 4, dstStep = int64_t{dst.stride} * 4;
    const int32_t blocksPerRow = picture.GetDxInPixels() / 16;
    for (uint32_t k = 0; k < n; ++k) {
      const int32_t bx = blockIndices_[k] % blocksPerRow, by = blockIndices_[k] / blocksPerRow;
      // One PxUYVY is two pixels in four bytes, so 8 of them step over one block. Index 41 at 40
      // blocks per row is column 1, row 1.
      const auto* s = reinterpret_cast<const uint8_t*>(src.Row(16 * by) + 8 * bx);
      auto* m = reinterpret_cast<uint8_t*>(dst.Row(0) + 8 * k);
      if (advancedProfile_) {
        auto& full = ImageDataOf<PxUYVY>(*fullReference_.Impl());
        auto* f = reinterpret_cast<uint8_t*>(full.Row(16 * by) + 8 * bx);
        const int64_t fullStep = int64_t{full.stride} * 4;
        // Mode 4 leaves the full reference alone, as the decoder leaves its base. Rows go one at a
        // time because the residual function takes a single step for both reference and picture,
        // and these may differ.
        if (diffMode_ == 4) {
          for (int32_t r = 0; r < 16; ++r)
            MakeBlockResidualRows(f + r * fullStep, s + r * srcStep, m + r * dstStep, 0, 0, 32, 1);
          continue;
        }
        // The picture may be a view of the caller's pixels with its own row
        // step; the reference then takes a copy of its own.
        if (fullStep == srcStep) {
          CopyBlockRowsTwice(s, m, f, srcStep, dstStep, 32, 16);
        } else {
          CopyBlockRows(s, m, srcStep, dstStep, 32, 16);
          CopyBlockRows(s, f, srcStep, fullStep, 32, 16);
        }
        continue;
      }
      CopyBlockRows(s, m, srcStep, dstStep, 32, 16);
    }
    CompressPicture(mosaic, 16 * int32_t(n), 16);
  }
  const int64_t tableSize = int64_t(table.size());
  out.Allocate(kVideoFrameHeaderSize + tableSize + compressedSize_);
  std::memset(out.GetPtr(0), 0, size_t(kVideoFrameHeaderSize));
  std::memcpy(out.GetPtr(kVideoFrameHeaderSize), table.data(), table.size());
  if (compressedSize_ > 0)
    std::memcpy(out.GetPtr(kVideoFrameHeaderSize + tableSize), scratch_.GetPtr(0), size_t(compressedSize_));
  VideoFrameHeader header{};
  std::memcpy(&header, out.GetPtr(0), sizeof header);
  header.diffDataSize = int32_t(tableSize);
  header.blockCount = int32_t(n);
  header.pictureSize = compressedSize_;
  // The offset counts from the frame's start: header, table, then JPEG data. With no blocks it
  // equals the frame's size.
  header.pictureOffset = int32_t(kVideoFrameHeaderSize + tableSize);
  std::memcpy(out.GetPtr(0), &header, sizeof header);
  return true;
}

void CVideoEncoderMJPEGDIFF::Encode(CMemBlob& out, const CZQImage& in, VideoEncodeOptions& options) {
  CAutoLock lock(mutex_);
  // The reference thumbnail is still empty if Configure has not succeeded yet.
  if (referenceThumbnail_.IsEmpty())
    ThrowImageException("Using null-pointer", "Encode", kSrcDiffEncoder, 200);
  CZQImage picture;
  picture.ConvertOrMap(PixelFormat::UYVY, in);
  CZQImage ownThumbnail;
  const CZQImage* thumbnail = options.thumbnail;
  if (!thumbnail) {
    ownThumbnail.CreateBySizeInPixels(PixelFormat::GRAY, picture.GetDxInPixels() / 8,
                                      picture.GetDyInPixels() / 8);
    ScaleDownUYVY_To_Gray(ImageDataOf<PxGray>(*ownThumbnail.Impl()), ImageDataOf<PxUYVY>(*picture.Impl()), 8);
    thumbnail = &ownThumbnail;
  }
  CheckInputSize(in, *thumbnail);
  // A failed frame left the references ahead of what went out: the next
  // frame is a key frame then.
  const uint32_t counterBefore = frameCounter_;
  frameCounter_ = UINT32_MAX;
  CMemBlob frame;
  // With an interval of 60, counters 1 to 59 give difference frames and 60 the next key frame.
  if (counterBefore >= iFrameInterval_ || options.force) {
    EncodeKeyFrame(frame, picture, *thumbnail, in);
  } else {
    // EncodeDifferenceFrame picks its mode from the counter, so the real value has to be back
    // before the call.
    frameCounter_ = counterBefore;
    bool made = false;
    try {
      made = EncodeDifferenceFrame(frame, picture, *thumbnail);
    } catch (...) {
      frameCounter_ = UINT32_MAX;
      throw;
    }
    if (!made) EncodeKeyFrame(frame, picture, *thumbnail, in);
  }
  VideoFrameHeader header;
  std::memcpy(&header, frame.GetPtr(0), sizeof header);
  header.version = 3;
  header.headerSize = int32_t(kVideoFrameHeaderSize);
  header.frameSize = int32_t(frame.GetSize());
  header.frameTag = options.tag;
  header.videoFormat = kVideoMJPEGDIFF;
  header.diffMode = diffMode_;
  header.diffFrame = diffMode_ != 0 ? 1 : 0;
  // Marks the frames that change the decoder's reference: key frames and mode 5.
  header.refFrame = (diffMode_ == 0 || diffMode_ == 5) ? 1 : 0;
  header.width = width_;
  header.height = height_;
  header.quality = static_cast<int16_t>(quality_);
  header.blockSize = 16;
  std::memcpy(frame.GetPtr(0), &header, sizeof header);
  // The caller's blob is assigned last, so a frame that throws leaves it as it was.
  out = frame;
  ++frameCounter_;
}

}  // namespace zqlib
