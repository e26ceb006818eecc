/*
 * Decodes a video in which a frame is either a whole JPEG picture or a JPEG mosaic of changed
 * 16-pixel blocks with a table saying where they belong. The state between frames is the reference
 * picture base_: a key frame (mode 0) replaces it, modes 3 and 4 draw over a copy of it, and mode
 * 5 also writes the blocks back, so frames must be decoded in order. Decode reads the table into a
 * list of block indices, decodes the mosaic and hands both to OverlayChangedBlocks. The table
 * functions work in both directions and keep indices short by storing low bits plus occasional
 * steps.
 */
#include "main/target/windll/codec/mjpeg_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "main/lib/base/image_error.h"
#include "main/lib/base/pixel_format.h"

namespace zqlib {

namespace {

constexpr const char* kSrcDiff = "main/target/windll/codec/videodecoder_mjpeg_diff";

[[noreturn]] void Refuse(const char* text, int line) { ThrowImageException(text, "Decode", kSrcDiff, line); }

template <class T>
T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

bool IsJpegScale(int32_t scale) { return scale == 1 || scale == 2 || scale == 4 || scale == 8; }

// target := a deep copy of source, into target's own pixels when it already
// has the format and size (no new picture per frame).
void CopyPicture(CZQImage& target, const CZQImage& source) {
  if (!target.IsEmpty() && !source.IsEmpty() && target.GetPixelFormat() == source.GetPixelFormat() &&
      target.GetDxInPixels() == source.GetDxInPixels() && target.GetDyInPixels() == source.GetDyInPixels()) {
    target.OverWrite(source);
  } else {
    target.CopyFrom(source);
  }
}

}  // namespace

// ---- the changed-block table

int64_t PackedIndexBytes(uint32_t count, uint32_t bits) {
  if (count == 0) return 0;
  // The whole data bytes plus 7, rounded down to a multiple of 4, leave at least 4 bytes beyond
  // them: 10 indices of 5 bits give 50 / 8 = 6, then 13, then 12. PackBlockIndices needs this room
  // for its closing two bytes.
  return ((int64_t{bits} * count) / 8 + 7) / 4 * 4;
}

void UnpackBlockIndices(const uint8_t* packed, int64_t packedSize, uint32_t count,
                        const std::vector<EscapePair>& pairs, uint8_t bits, std::vector<uint16_t>& list) {
  const uint32_t range = 1u << bits;
  const uint32_t mask = range - 1;
  // Sum of the steps so far; a pair raises it from its position onward. With 4 bits, stored values
  // 3, 4, 2 and pairs (1, 1), (2, 2) give 3, 16 + 4 = 20 and 48 + 2 = 50.
  uint16_t offset = 0;
  size_t next = 0;
  list.reserve(list.size() + count);
  for (uint32_t i = 0; i < count; ++i) {
    if (next < pairs.size() && pairs[next].position == i) {
      offset = static_cast<uint16_t>(offset + range * pairs[next].increment);
      ++next;
    }
    uint32_t value = 0;
    if (bits > 0) {
      const uint64_t bit = uint64_t{i} * bits;
      const int64_t at = static_cast<int64_t>(bit / 8);
      // Four bytes cover an index, since a shift of up to 7 plus 16 bits is 23. Near the end of
      // the data fewer are copied and the rest read as zero.
      uint8_t window[4] = {};
      std::memcpy(window, packed + at, static_cast<size_t>(std::clamp<int64_t>(packedSize - at, 0, 4)));
      value = (Load<uint32_t>(window) >> (bit % 8)) & mask;
    }
    list.push_back(static_cast<uint16_t>(value + offset));
  }
}

void ReadChangedBlockList(std::vector<uint16_t>& list, const uint8_t* table, int64_t length) {
  if (length < kChangedBlockTableHead) Refuse("Invalid range", 100);
  const uint32_t count = Load<uint32_t>(table);
  const uint32_t escapes = Load<uint32_t>(table + 4);
  const uint8_t bits = table[8];
  if (bits > 16) Refuse("Invalid range", 104);
  // Block indices are 16 bits and no mosaic places more blocks: a wild count
  // with Bits 0 would otherwise fill memory without reading a byte.
  if (count > 65536) Refuse("Invalid range", 105);
  // Kept in 64 bits so a huge escape count cannot wrap; checking the total against the table
  // length also bounds the vector allocated next.
  const int64_t packedAt = kChangedBlockTableHead + 4 * int64_t{escapes};
  const int64_t packedSize = PackedIndexBytes(count, bits);
  if (packedAt + packedSize > length) Refuse("Invalid range", 107);
  std::vector<EscapePair> pairs(escapes);
  for (uint32_t e = 0; e < escapes; ++e) {
    pairs[e] = {Load<uint16_t>(table + 12 + 4 * e), Load<uint16_t>(table + 14 + 4 * e)};
    // Unpacking walks the pairs with a single cursor, so positions must rise strictly; a repeated
    // or lower one would not match and would block those after it.
    if (pairs[e].position >= count || (e > 0 && pairs[e].position <= pairs[e - 1].position))
      Refuse("Invalid range", 111);
  }
  UnpackBlockIndices(table + packedAt, packedSize, count, pairs, bits, list);
}

int64_t PackBlockIndices(uint8_t* packed, std::vector<EscapePair>& pairs, const uint16_t* indices,
                         uint32_t count, uint8_t bits) {
  const int64_t size = (int64_t{bits} * count / 8 + 7) / 4 * 4;
  std::memset(packed, 0, static_cast<size_t>(size));
  const uint32_t range = 1u << bits;
  const uint32_t mask = range - 1;
  // Indices from base up to limit - 1 fit the packed width. The input must be ascending, as base
  // does not go back down.
  uint32_t limit = range, base = 0;
  uint32_t acc = 0;
  int32_t fill = 0;
  uint8_t* unit = packed;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t v = indices[i];
    if (v >= limit) {
      // Number of whole ranges to step: with 4 bits, base 16 and limit 32, index 50 gives (50 -
      // 32) / 16 + 1 = 2, so base becomes 48 and 2 is stored.
      const uint32_t m = (v - limit) / range + 1;
      pairs.push_back({static_cast<uint16_t>(i), static_cast<uint16_t>(m)});
      base = limit + (m - 1) * range;
      limit += m * range;
    }
    // Fewer than 16 bits are pending here and at most 16 are added, so they fit the 32-bit
    // accumulator.
    acc |= ((v - base) & mask) << fill;
    fill += bits;
    if (fill >= 16) {
      unit[0] = static_cast<uint8_t>(acc);
      unit[1] = static_cast<uint8_t>(acc >> 8);
      unit += 2;
      acc >>= 16;
      fill -= 16;
    }
  }
  unit[0] = static_cast<uint8_t>(acc);
  unit[1] = static_cast<uint8_t>(acc >> 8);
  return size;
}

std::vector<uint8_t> WriteChangedBlockTable(const std::vector<uint16_t>& indices, uint8_t bits) {
  const auto count = static_cast<uint32_t>(indices.size());
  std::vector<EscapePair> pairs;
  std::vector<uint8_t> packed;
  // PackBlockIndices clears and writes bytes even for a count of zero, so it must not be given the
  // empty buffer.
  if (count > 0) {
    packed.resize(static_cast<size_t>(PackedIndexBytes(count, bits)));
    PackBlockIndices(packed.data(), pairs, indices.data(), count, bits);
  }
  std::vector<uint8_t> table(kChangedBlockTableHead, 0);
  const auto escapes = static_cast<uint32_t>(pairs.size());
  std::memcpy(&table[0], &count, 4);
  std::memcpy(&table[4], &escapes, 4);
  table[8] = bits;
  for (const EscapePair& pair : pairs) {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(&pair);
    table.insert(table.end(), p, p + 4);
  }
  table.insert(table.end(), packed.begin(), packed.end());
  return table;
}

// ---- row operations

void CopyBlockRows32(const uint8_t* source, uint8_t* target, int64_t sourceStep, int64_t targetStep,
                     int32_t words, int32_t rows) {
  if (words < 1) return;
  for (int32_t r = 0; r < rows; ++r)
    std::memcpy(target + r * targetStep, source + r * sourceStep, static_cast<size_t>(words) * 4);
}

// A mosaic byte of 128 leaves the base as it is; a step below adds 2 and a step above subtracts 2,
// so 100 with 120 gives 100 - 240 + 256 = 116. Out is walked with baseStep, so both pictures need
// the same scanline size.
void ApplyBlockResidualRows(const uint8_t* base, const uint8_t* mosaic, uint8_t* out, int64_t baseStep,
                            int64_t mosaicStep, int32_t bytesPerRow, int32_t rows) {
  for (int32_t r = 0; r < rows; ++r) {
    const uint8_t* b = base + r * baseStep;
    const uint8_t* m = mosaic + r * mosaicStep;
    uint8_t* o = out + r * baseStep;
    for (int32_t i = 0; i < bytesPerRow; ++i)
      o[i] = static_cast<uint8_t>(std::clamp(b[i] - 2 * m[i] + 256, 0, 255));
  }
}

// ---- decoder

void CVideoDecoderMJPEGDIFF::Configure(const CData& settings) {
  // The new ScaleDown is not made current here: the reference still has the old size, so Decode
  // switches at the next key frame.
  CVideoDecoderBase::Configure(settings);
  bool swap = jpeg_.GetSwapRGB();
  if (ReadSettingBool(settings, "SwapRGB", swap)) jpeg_.SetSwapRGB(swap);
}

void CVideoDecoderMJPEGDIFF::SetBaseImage(const CZQImage& image) {
  if (image.IsEmpty())
    base_.Clear();
  else
    base_.CopyFrom(image);
}

void CVideoDecoderMJPEGDIFF::OverlayChangedBlocks(CZQImage& base, const CZQImage& mosaic, CZQImage& out,
                                                  const std::vector<uint16_t>& list, int32_t mode) const {
  // Edge of a 16-pixel block after reduction: 8 at scale 2, 2 at scale 8.
  const int32_t b = 16 / currentScale_;
  const auto format = static_cast<uint32_t>(base.GetPixelFormat());
  if (mosaic.GetPixelFormat() != base.GetPixelFormat()) Refuse("Wrong format", 200);
  const int32_t sdx = GetSampleDx(format), sdy = GetSampleDy(format);
  const int64_t blocksPerRow = b > 0 ? base.GetDxInPixels() / b : 0;
  const int64_t blockRows = b > 0 ? base.GetDyInPixels() / b : 0;
  // Everything is checked before the first byte is written.
  if (!list.empty()) {
    // The mosaic is a single row of blocks in list order, so its width must hold them all.
    if (b < 1 || int64_t(list.size()) > mosaic.GetDxInPixels() / b || mosaic.GetDyInPixels() < b)
      Refuse("Invalid range", 208);
    for (uint16_t g : list)
      if (g >= blocksPerRow * blockRows) Refuse("Invalid range", 211);
  }
  // Blocks outside the list show the reference picture, so the whole copy comes first.
  CopyPicture(out, base);
  if (list.empty()) return;
  const int32_t sampleSize = base.GetSampleSize();
  const int32_t columns = b / sdx;  // samples per block row
  const int32_t rows = b / sdy;
  const int32_t rowBytes = columns * sampleSize;
  const int64_t step = base.GetScanlineSize(), outStep = out.GetScanlineSize(),
                mosaicStep = mosaic.GetScanlineSize();
  uint8_t* basePixels = base.GetPtrAs<uint8_t>();
  uint8_t* outPixels = out.GetPtrAs<uint8_t>();
  const uint8_t* mosaicPixels = mosaic.GetPtrAs<uint8_t>();
  for (size_t k = 0; k < list.size(); ++k) {
    // Blocks are numbered row by row: with 20 per row, index 45 is column 5 of row 2, both counted
    // from 0.
    const int64_t bx = list[k] % blocksPerRow, by = list[k] / blocksPerRow;
    const int64_t column = bx * columns * sampleSize;
    uint8_t* o = outPixels + by * rows * outStep + column;
    uint8_t* p = basePixels + by * rows * step + column;
    const uint8_t* m = mosaicPixels + int64_t(k) * columns * sampleSize;
    switch (mode) {
      case 3:
      case 5:
        for (int32_t r = 0; r < rows; ++r) {
          std::memcpy(o + r * outStep, m + r * mosaicStep, size_t(rowBytes));
          // Mode 5 also updates the reference, so later frames build on these blocks; modes 3 and
          // 4 change out alone.
          if (mode == 5) std::memcpy(p + r * step, m + r * mosaicStep, size_t(rowBytes));
        }
        break;
      case 4:
        ApplyBlockResidualRows(p, m, o, step, mosaicStep, rowBytes, rows);
        break;
      default:
        break;
    }
  }
}

void CVideoDecoderMJPEGDIFF::FollowFrameSize(int32_t width, int32_t height, int32_t shownWidth,
                                             int32_t shownHeight) {
  if (base_.IsEmpty() || (base_.GetDxInPixels() == width && base_.GetDyInPixels() == height)) return;
  std::printf("[MJPEGDIFF] the frame and decoder dimensions differ: %ix%i <-> %ix%i\n", shownWidth,
              shownHeight, base_.GetDxInPixels(), base_.GetDyInPixels());
  std::fflush(stdout);
  const PixelFormat own = base_.GetPixelFormat();
  base_.CreateBySizeInPixels(own, width, height);
}

void CVideoDecoderMJPEGDIFF::BringBaseToFormat(int32_t format) {
  if (base_.IsEmpty() || int32_t(base_.GetPixelFormat()) == format) return;
  CZQImage converted;
  converted.ConvertOrCopy(static_cast<PixelFormat>(format), base_);
  base_.CopyFrom(converted);
}

void CVideoDecoderMJPEGDIFF::Decode(CZQImage& out, const CMemBlob& frame) {
  if (frame.GetSize() < kVideoFrameHeaderSize) Refuse("Invalid range", 300);
  const VideoFrameHeader header = ReadFrameHeader(frame);
  const uint8_t* payload = frame.GetPtr(kVideoFrameHeaderSize);
  const int64_t payloadSize = frame.GetSize() - kVideoFrameHeaderSize;
  int32_t mode = header.diffMode;
  if (header.diffFrame == 1 && mode == 0) mode = 3;  // frames of older encoders
  // A picture without pixels would still make a reference of its other
  // extent, every row of which later conversions walk.
  if (header.width < 1 || header.height < 1) Refuse("Invalid range", 306);
  const int32_t format = pixelFormat_;

  // Uses the scale still in force, which difference frames keep; a key frame recomputes both sizes
  // below.
  int32_t w = header.width / currentScale_, h = header.height / currentScale_;
  if (w >= 1 && h >= 1) {
    FollowFrameSize(w, h, w, h);
  } else if (mode != 0) {
    Refuse("Invalid range", 307);  // key frames are sized by ScaleDown below
  }
  if (header.videoFormat != kVideoMJPEGDIFF) {
    std::printf("[MJPEGDIFF] the frame wasn't compressed with the VUVORIVAZORO-codec!\n");
    std::fflush(stdout);
    Refuse("Wrong video format", 320);
  }
  if (mode == 0) {
    // libjpeg reduces by 1/2, 1/4 and 1/8 only, and the picture must divide.
    if (!IsJpegScale(scaleDown_) || header.width % scaleDown_ != 0 || header.height % scaleDown_ != 0)
      Refuse("Invalid range", 326);
    currentScale_ = scaleDown_;
    w = header.width / currentScale_;
    h = header.height / currentScale_;
  }
  // Covers a difference frame that arrives before a key frame or after the reference was cleared.
  if (base_.IsEmpty()) base_.CreateBySizeInPixels(static_cast<PixelFormat>(format), w, h);
  BringBaseToFormat(format);
  out.CreateBySizeInPixels(static_cast<PixelFormat>(format), w, h);

  const int64_t tableSize = header.diffDataSize;
  if (mode == 0) {
    if (tableSize < 0 || tableSize > payloadSize) Refuse("Invalid range", 342);
    // The scale may have changed since FollowFrameSize ran with the old one.
    if (base_.GetDxInPixels() != w || base_.GetDyInPixels() != h)
      base_.CreateBySizeInPixels(static_cast<PixelFormat>(format), w, h);
    const int64_t length = payloadSize - tableSize;
    DecodeJpegInto(out, payload + tableSize, static_cast<int32_t>(std::min<int64_t>(length, INT32_MAX)),
                   format, w, h);
    CopyPicture(base_, out);
    return;
  }
  if (mode != 3 && mode != 4 && mode != 5) return;
  // Without changed blocks the reference is shown again, and neither table nor JPEG is read.
  if (header.blockCount < 1) {
    CopyPicture(out, base_);
    return;
  }
  if (tableSize < kChangedBlockTableHead || tableSize > payloadSize) Refuse("Invalid range", 356);
  std::vector<uint16_t> list;
  ReadChangedBlockList(list, payload, tableSize);
  const uint8_t* stream = payload + tableSize;
  const auto length = static_cast<int32_t>(std::min<int64_t>(payloadSize - tableSize, INT32_MAX));
  uint32_t mw = 0, mh = 0;
  int32_t components = 0;
  // The mosaic's size differs from the frame's, so it is taken from its own JPEG header.
  jpeg_.ReadHeader(stream, length, mw, mh, components);
  CZQImage mosaic;
  DecodeJpegInto(mosaic, stream, length, format,
                 static_cast<int32_t>(std::min<uint32_t>(mw, INT32_MAX)) / currentScale_,
                 static_cast<int32_t>(std::min<uint32_t>(mh, INT32_MAX)) / currentScale_);
  OverlayChangedBlocks(base_, mosaic, out, list, mode);
}

}  // namespace zqlib
