/*
 * Serialises an outside image, read through ImageSource, into a new ZQImage block and hands it to
 * a CData node. Format, size and data pointer are checked before the block is allocated; then the
 * header is written and the rows are either copied without their padding or packed to bits.
 */
#include "main/target/windll/image/zqimagex.h"

#include <climits>
#include <cstring>
#include <memory>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/image_error.h"
#include "main/target/windll/image/zqimage_format.h"

namespace zqlib {

void ToCData(const ImageSource* img, Token key, CData& node, bool packed) {
  if (!img) ThrowImageException("Using null-pointer", "ToCData", kSrcZQImageX, 8);
  const PixelFormat fmt = img->GetPixelFormat();
  if (packed && fmt != PixelFormat::GRAY) {
    LogImageMessage(1, kSrcZQImageX, 13, "Invalid format for packed image! Can only pack PixelFormat::GRAY!");
    ThrowImageException("Wrong format", "ToCData", kSrcZQImageX, 14);
  }
  if (uint32_t(fmt) >= kPixelFormatCount) ThrowImageException("Wrong format", "ToCData", kSrcZQImageX, 14);
  const int64_t dx = img->GetDx();
  const int64_t dy = img->GetDy();
  const int64_t bytesPerRow = img->GetBytesPerRow();
  const int64_t sampleSize =
      VisitPixelType(fmt, []<class P>() { return int64_t(PixelTraits<P>::kSampleSize); });
  // Rows are read bytes-per-row apart: each must hold its dx samples.
  if (dx < 0 || dy < 0 || bytesPerRow < dx * sampleSize || dy * bytesPerRow > INT32_MAX) {
    ThrowImageException("Invalid range", "ToCData", kSrcZQImageX, 20);
  }
  const int64_t rowBytes = dx * sampleSize;
  // Row padding makes the packed size generous: 20 x 3 samples in 24-byte rows reserve 72 / 8 + 16
  // = 25 bytes, of which PackBool8Bits fills 8.
  const int64_t body = packed ? (dy * bytesPerRow) / 8 + 16 : dy * rowBytes;
  const auto* src = static_cast<const uint8_t*>(img->GetData());
  // Null data is accepted when there is nothing to read, as with a zero width or height.
  if (!src && dy * rowBytes > 0) ThrowImageException("Using null-pointer", "ToCData", kSrcZQImageX, 8);

  // The zero fill gives a defined value to header bytes not set below and to the unused tail of a
  // packed body.
  auto bin = std::make_shared<CBinData>(std::vector<uint8_t>(size_t(32 + body), 0));
  uint8_t* out = bin->buffer->data();
  PutLE32(out, 1);
  PutLE32(out + 4, uint32_t(32 + body));
  PutLE32(out + 16, packed ? 0u : uint32_t(fmt));
  PutLE32(out + 20, uint32_t(dx));
  PutLE32(out + 24, uint32_t(dy));
  uint8_t* dst = out + 32;
  if (!packed) {
    for (int64_t y = 0; y < dy && rowBytes > 0; ++y)
      memcpy(dst + y * rowBytes, src + y * bytesPerRow, size_t(rowBytes));
  } else {
    PackBool8Bits(dst, src, dx, dy, bytesPerRow);
  }
  node.AddBinData(key, std::move(bin));
}

}  // namespace zqlib
