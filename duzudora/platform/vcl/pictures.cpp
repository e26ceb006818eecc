/*
 * Decodes pictures through Qt into top-down 32-bit rows and copies these into bitmaps or a
 * caller's buffer. The stream loaders read the rest of the stream and hand it to DecodePicture,
 * which returns false on failure; its callers here turn that into EInvalidGraphic. The picture
 * classes empty themselves before a load and take the new pixels only once decoding has succeeded,
 * so a failed load leaves them empty.
 */
#include "duzudora/platform/vcl/pictures.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <cstring>

namespace duzudora {

namespace {

constexpr int32_t kMaxPictureSide = 16384;

// Both limits apply: 4096 x 4096 is exactly 2^24 pixels and passes, 4097 x 4096 is refused
// although its sides are short. The product is taken in 64 bits, so it cannot overflow for int
// sides.
bool SizeAllowed(int64_t AWidth, int64_t AHeight) {
  return AWidth > 0 && AHeight > 0 && AWidth <= kMaxPictureSide && AHeight <= kMaxPictureSide &&
         AWidth * AHeight <= kMaxPicturePixels;
}

void LoadOrRaise(TStream& AStream, const char* AFormat, TPicturePixels& APixels) {
  APixels = TPicturePixels{};
  TPicturePixels pixels;
  if (!DecodePicture(ReadRestOfStream(AStream), AFormat, pixels)) throw EInvalidGraphic("Invalid graphic");
  APixels = std::move(pixels);
}

}  // namespace

std::vector<uint8_t> ReadRestOfStream(TStream& AStream) {
  // A position past the end counts as nothing left, which gives an empty vector that DecodePicture
  // refuses.
  const int32_t left = std::max(AStream.Size() - AStream.Position(), 0);
  std::vector<uint8_t> bytes(size_t(left), 0);
  if (left > 0) AStream.ReadBuffer(bytes.data(), left);
  return bytes;
}

bool DecodePicture(const std::vector<uint8_t>& ABytes, const char* AFormat, TPicturePixels& APixels) {
  if (ABytes.empty()) return false;
  // fromRawData does not copy, so ABytes must stay alive and unchanged while the buffer and reader
  // use it.
  QByteArray data =
      QByteArray::fromRawData(reinterpret_cast<const char*>(ABytes.data()), qsizetype(ABytes.size()));
  QBuffer buffer(&data);
  if (!buffer.open(QIODevice::ReadOnly)) return false;
  QImageReader reader(&buffer, AFormat ? QByteArray(AFormat) : QByteArray());
  reader.setAutoTransform(false);
  // The header's size, where the reader knows it before decoding.
  if (const QSize size = reader.size(); size.isValid() && !SizeAllowed(size.width(), size.height()))
    return false;
  QImage image;
  // The size is checked again because a reader may not have known it before decoding.
  if (!reader.read(&image) || image.isNull() || !SizeAllowed(image.width(), image.height())) return false;
  // Brings every source format to 4 bytes a pixel with straight alpha, which DrawOn's blending
  // counts on.
  image = image.convertToFormat(QImage::Format_ARGB32);
  if (image.isNull()) return false;
  APixels.Width = image.width();
  APixels.Height = image.height();
  const size_t row = size_t(APixels.Width) * 4;
  APixels.BGRA.resize(row * size_t(APixels.Height));
  // Format_ARGB32 words are B, G, R, A in memory on this little-endian target.
  for (int32_t y = 0; y < APixels.Height; ++y)
    std::memcpy(&APixels.BGRA[size_t(y) * row], image.constScanLine(y), row);
  return true;
}

void PixelsToBitmap(const TPicturePixels& APixels, TBitmap& ABitmap) {
  // Set before the rows are written: under pf8bit with a palette, ScanLine would return index rows
  // instead of the drawing.
  ABitmap.SetPixelFormat(TPixelFormat::pf32bit);
  ABitmap.SetSize(APixels.Width, APixels.Height);
  const size_t row = size_t(APixels.Width) * 4;
  for (int32_t y = 0; y < APixels.Height; ++y)
    if (uint8_t* line = ABitmap.ScanLine(y)) std::memcpy(line, &APixels.BGRA[size_t(y) * row], row);
}

// ---------------------------------------------------------------- TWICImage

void TWICImage::LoadFromStream(TStream& AStream) { LoadFromBytes(ReadRestOfStream(AStream)); }

void TWICImage::LoadFromBytes(std::vector<uint8_t> ABytes) {
  FBytes.clear();
  FPixels = TPicturePixels{};
  // ABytes is kept only after it has decoded, so the encoded bytes and the pixels belong to the
  // same picture.
  TPicturePixels pixels;
  if (!DecodePicture(ABytes, nullptr, pixels)) throw EInvalidGraphic("Invalid graphic");
  FBytes = std::move(ABytes);
  FPixels = std::move(pixels);
}

void TWICImage::SaveToStream(TStream& AStream) const {
  if (!FBytes.empty()) AStream.WriteBuffer(FBytes.data(), int32_t(FBytes.size()));
}

bool TWICImage::CopyPixels(int32_t APitch, uint32_t ABufferSize, uint8_t* ABuffer) const {
  if (Empty() || !ABuffer) return false;
  const int64_t row = int64_t(FPixels.Width) * 4;
  // The last row needs its full pitch too: 3 x 2 pixels at a pitch of 16 ask for 32 bytes, though
  // only 12 of each row are written.
  if (APitch < row || int64_t(ABufferSize) < int64_t(APitch) * FPixels.Height) return false;
  for (int32_t y = 0; y < FPixels.Height; ++y)
    std::memcpy(ABuffer + size_t(y) * size_t(APitch), &FPixels.BGRA[size_t(y) * size_t(row)], size_t(row));
  return true;
}

// ---------------------------------------------------------------- TIcon

void TIcon::LoadFromStream(TStream& AStream) { LoadOrRaise(AStream, "ico", FPixels); }

void TIcon::DrawOn(TBitmap& ABitmap, int32_t X, int32_t Y) const {
  for (int32_t y = 0; y < FPixels.Height; ++y) {
    uint8_t* line = ABitmap.ScanLine(Y + y);
    // Rows and columns outside the bitmap are skipped, so X and Y may be negative or the icon may
    // hang over an edge.
    if (!line) continue;
    for (int32_t x = 0; x < FPixels.Width; ++x) {
      if (X + x < 0 || X + x >= ABitmap.Width()) continue;
      const uint8_t* s = &FPixels.BGRA[(size_t(y) * size_t(FPixels.Width) + size_t(x)) * 4];
      uint8_t* d = line + size_t(X + x) * 4;
      const uint32_t a = s[3];
      // Straight-alpha blend, with 127 added to round to nearest: source 200 at alpha 128 over 100
      // gives (25600 + 12700 + 127) / 255 = 150.
      for (int c = 0; c < 3; ++c) d[c] = uint8_t((s[c] * a + d[c] * (255 - a) + 127) / 255);
      d[3] = uint8_t(a + (d[3] * (255 - a) + 127) / 255);
    }
  }
}

// ---------------------------------------------------------------- TJPEGImage

void TJPEGImage::LoadFromStream(TStream& AStream) { LoadOrRaise(AStream, "jpeg", FPixels); }

// ---------------------------------------------------------------- bitmaps

void LoadBitmapFromStream(TBitmap& ABitmap, TStream& AStream) {
  // Decoding into a local leaves ABitmap untouched when the bytes are refused.
  TPicturePixels pixels;
  LoadOrRaise(AStream, "bmp", pixels);
  PixelsToBitmap(pixels, ABitmap);
}

void AssignBitmap(TBitmap& ADest, const TBitmap& ASource) {
  ADest.SetPixelFormat(ASource.PixelFormat());
  ADest.SetSize(0, 0);  // a fresh zeroed bitmap even when the size is the same
  ADest.SetSize(ASource.Width(), ASource.Height());
  const size_t row = size_t(ASource.Width()) * 4;
  for (int32_t y = 0; y < ASource.Height(); ++y) {
    const uint8_t* from = ASource.ScanLine(y);
    uint8_t* to = ADest.ScanLine(y);
    if (from && to) std::memcpy(to, from, row);
  }
}

}  // namespace duzudora
