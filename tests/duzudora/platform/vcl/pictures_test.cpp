/*
 * Encodes small pictures with Qt, feeds them through an in-memory stream to the image, icon, JPEG
 * and bitmap loaders, and compares the decoded pixels with what was drawn. The two halves of each
 * picture differ in colour, so a shifted or mirrored result shows up. Unsuitable data makes the
 * loaders raise EInvalidGraphic, while DecodePicture reports an oversized picture by returning
 * false.
 */
#include "duzudora/platform/vcl/pictures.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace duzudora {
namespace {

// A stream over bytes, read from a chosen position.
class BytesStream : public TStream {
 public:
  explicit BytesStream(std::vector<uint8_t> ABytes = {}) : Bytes(std::move(ABytes)) {}
  int32_t Read(void* buffer, int32_t count) override {
    // Near the end the count is cut to what is left, and at or past the end it is 0: with 10
    // bytes, Pos 8 and count 5, it reads 2. The count must not be negative, since clamp needs
    // ordered bounds.
    const int32_t n = std::clamp(int32_t(Bytes.size()) - Pos, 0, count);
    std::memcpy(buffer, Bytes.data() + Pos, size_t(n));
    Pos += n;
    return n;
  }
  int32_t Write(const void* buffer, int32_t count) override {
    const auto* p = static_cast<const uint8_t*>(buffer);
    // Inserts at Pos and does not overwrite, which amounts to appending as long as Pos is at the
    // end. Pos must not lie beyond the end.
    Bytes.insert(Bytes.begin() + Pos, p, p + count);
    Pos += count;
    return count;
  }
  int32_t Seek(int32_t offset, uint16_t origin) override {
    // An origin other than the first two counts from the end of the bytes.
    Pos = (origin == soFromBeginning ? 0 : origin == soFromCurrent ? Pos : int32_t(Bytes.size())) + offset;
    return Pos;
  }
  void SetSize(int32_t newSize) override { Bytes.resize(size_t(newSize)); }
  std::vector<uint8_t> Bytes;
  int32_t Pos = 0;
};

// A picture whose left half is AARGB and right half opaque blue.
std::vector<uint8_t> Encode(const char* AFormat, int32_t W, int32_t H, uint32_t AARGB) {
  QImage image(W, H, QImage::Format_ARGB32);
  image.fill(QColor::fromRgba(AARGB));
  for (int y = 0; y < H; ++y)
    for (int x = W / 2; x < W; ++x) image.setPixel(x, y, 0xFF0000FFu);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  EXPECT_TRUE(image.save(&buffer, AFormat)) << AFormat;
  return {bytes.begin(), bytes.end()};
}

// An icon file with one PNG entry.
std::vector<uint8_t> PngIcon(int32_t W, int32_t H, uint32_t AARGB) {
  const std::vector<uint8_t> png = Encode("PNG", W, H, AARGB);
  // Width and height get one byte each, so both must stay below 256.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, uint8_t(W), uint8_t(H), 0, 0, 1, 0, 32, 0};
  // The picture data starts right after the header: the 14 bytes above plus 4 for the size and 4
  // for this offset make 22.
  const uint32_t size = uint32_t(png.size()), offset = 22;
  // Both numbers are written lowest byte first.
  for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(size >> (8 * i)));
  for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(offset >> (8 * i)));
  ico.insert(ico.end(), png.begin(), png.end());
  return ico;
}

uint32_t PixelOf(const TBitmap& ABitmap, int32_t X, int32_t Y) {
  uint32_t v;
  // Copying avoids a misaligned or wrongly typed read. On a little-endian machine the bytes B, G,
  // R, A give 0xAARRGGBB.
  std::memcpy(&v, ABitmap.ScanLine(Y) + X * 4, 4);
  return v;
}

// Compares the four 8-bit channels one by one, so a small difference in a high channel doesn't
// count as a large number: 0x80 and 0x7F match with tolerance 1.
bool Near(uint32_t A, uint32_t B, int ATolerance) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int((A >> s) & 0xFF) - int((B >> s) & 0xFF)) > ATolerance) return false;
  return true;
}

TEST(TWICImageTest, DecodesEveryKnownFormatAndSavesItsOwnBytes) {
  struct Case {
    const char* Format;
    int Tolerance;
  };
  // JPEG is lossy, so it alone gets a tolerance.
  for (const Case& c : {Case{"PNG", 0}, Case{"BMP", 0}, Case{"JPEG", 12}, Case{"ICO", 0}}) {
    SCOPED_TRACE(c.Format);
    const auto bytes = Encode(c.Format, 32, 16, 0xFF30A050u);
    // Loading reads from the stream's position on.
    BytesStream in(std::vector<uint8_t>{1, 2, 3});
    in.Bytes.insert(in.Bytes.end(), bytes.begin(), bytes.end());
    // The three bytes in front are not part of the picture; a loader that rewound the stream would
    // fail on them.
    in.Pos = 3;
    TWICImage image;
    image.LoadFromStream(in);
    ASSERT_FALSE(image.Empty());
    EXPECT_EQ(image.Width(), 32);
    EXPECT_EQ(image.Height(), 16);

    BytesStream out;
    image.SaveToStream(out);
    // Saving returns the encoded bytes as loaded, without encoding again, which for JPEG would
    // also change the pixels.
    EXPECT_EQ(out.Bytes, bytes);

    // Each row has 128 bytes of pixels and 12 of padding, so the last row starts at 15 x 140 =
    // 2100. The 0xEE filling reveals any write into the padding.
    const int32_t pitch = 32 * 4 + 12;
    std::vector<uint8_t> buffer(size_t(pitch) * 16, 0xEE);
    ASSERT_TRUE(image.CopyPixels(pitch, uint32_t(buffer.size()), buffer.data()));
    uint32_t left, right;
    std::memcpy(&left, &buffer[size_t(pitch) * 15 + 4], 4);
    std::memcpy(&right, &buffer[size_t(pitch) * 15 + 31 * 4], 4);
    EXPECT_TRUE(Near(left, 0xFF30A050u, c.Tolerance)) << std::hex << left;
    EXPECT_TRUE(Near(right, 0xFF0000FFu, c.Tolerance)) << std::hex << right;
    EXPECT_EQ(buffer[size_t(32 * 4)], 0xEE) << "the pitch's padding is left alone";
  }
}

TEST(TWICImageTest, CopyRefusesSmallBuffersAndJunkLeavesAnEmptyImage) {
  TWICImage image;
  image.LoadFromBytes(Encode("PNG", 4, 3, 0xFF112233u));
  std::vector<uint8_t> buffer(64);
  // Four pixels need 16 bytes a row, and three rows need 48: a pitch of 12 and a size of 47 both
  // fall short, while 48 fits exactly.
  EXPECT_FALSE(image.CopyPixels(12, 64, buffer.data())) << "pitch below the row";
  EXPECT_FALSE(image.CopyPixels(16, 47, buffer.data())) << "buffer below height x pitch";
  EXPECT_TRUE(image.CopyPixels(16, 48, buffer.data()));

  // The failed load also drops the picture loaded before it, so neither old pixels nor old bytes
  // remain.
  EXPECT_THROW(image.LoadFromBytes({'n', 'o', 't', ' ', 'a', ' ', 'p', 'i', 'c'}), EInvalidGraphic);
  EXPECT_TRUE(image.Empty());
  EXPECT_TRUE(image.Bytes().empty());
  EXPECT_FALSE(image.CopyPixels(16, 64, buffer.data()));
  EXPECT_THROW(image.LoadFromBytes({}), EInvalidGraphic);
}

TEST(TIconTest, BmpAndPngEntriesDrawOverABitmapAndBrokenFilesRaise) {
  for (const auto& bytes : {Encode("ICO", 8, 8, 0x80FF0000u), PngIcon(8, 8, 0x80FF0000u)}) {
    BytesStream in(bytes);
    TIcon icon;
    icon.LoadFromStream(in);
    EXPECT_EQ(icon.Width(), 8);
    EXPECT_EQ(icon.Height(), 8);
    TBitmap bitmap;
    bitmap.SetSize(10, 10);
    // The icon covers 1 to 8 in both directions, so (0, 0) and (9, 9) stay untouched. Red 0xFF at
    // alpha 0x80 over an empty pixel gives 0x80 for both red and alpha.
    icon.DrawOn(bitmap, 1, 1);
    // Half-transparent red over black, opaque blue, and the bitmap beyond.
    EXPECT_TRUE(Near(PixelOf(bitmap, 2, 2), 0x80800000u, 1)) << std::hex << PixelOf(bitmap, 2, 2);
    EXPECT_EQ(PixelOf(bitmap, 8, 8), 0xFF0000FFu);
    EXPECT_EQ(PixelOf(bitmap, 0, 0), 0u);
    EXPECT_EQ(PixelOf(bitmap, 9, 9), 0u);
  }
  auto truncated = PngIcon(8, 8, 0xFFFF0000u);
  // Forty bytes keep the 22-byte header and only 18 bytes of the PNG, so the entry points at data
  // that is cut off.
  truncated.resize(40);
  for (const auto& bad : {truncated, std::vector<uint8_t>{0, 0, 1, 0, 0xFF, 0xFF}, Encode("PNG", 4, 4, 0)}) {
    BytesStream in(bad);
    TIcon icon;
    EXPECT_THROW(icon.LoadFromStream(in), EInvalidGraphic);
    EXPECT_TRUE(icon.Empty());
  }
}

TEST(PictureLoadTest, JpegAndBmpBecome32BitBitmapsAndOtherBytesRaise) {
  {
    BytesStream in(Encode("JPEG", 20, 10, 0xFFC0C0C0u));
    TJPEGImage jpeg;
    jpeg.LoadFromStream(in);
    TBitmap bitmap;
    jpeg.AssignTo(bitmap);
    EXPECT_EQ(bitmap.Width(), 20);
    EXPECT_EQ(bitmap.Height(), 10);
    EXPECT_EQ(bitmap.PixelFormat(), TPixelFormat::pf32bit);
    EXPECT_TRUE(Near(PixelOf(bitmap, 1, 1), 0xFFC0C0C0u, 12));
  }
  {
    BytesStream in(Encode("BMP", 6, 5, 0xFF102030u));
    TBitmap bitmap;
    LoadBitmapFromStream(bitmap, in);
    EXPECT_EQ(bitmap.Width(), 6);
    EXPECT_EQ(PixelOf(bitmap, 0, 4), 0xFF102030u);
    TBitmap copy;
    AssignBitmap(copy, bitmap);
    EXPECT_EQ(copy.Width(), 6);
    // Column 5 lies in the blue right half, so the copy carries the pixels as well as the size.
    EXPECT_EQ(PixelOf(copy, 5, 0), 0xFF0000FFu);
  }
  // Each reader takes only its own format.
  BytesStream png(Encode("PNG", 4, 4, 0));
  TBitmap bitmap;
  EXPECT_THROW(LoadBitmapFromStream(bitmap, png), EInvalidGraphic);
  BytesStream bmp(Encode("BMP", 4, 4, 0));
  TJPEGImage jpeg;
  EXPECT_THROW(jpeg.LoadFromStream(bmp), EInvalidGraphic);
}

TEST(PictureLoadTest, PicturesWiderThanTheLimitAreRefused) {
  TPicturePixels pixels;
  // 16384 is the widest picture accepted and 16385 the first refused. A height of one row keeps
  // the decoded picture at 64 KB.
  EXPECT_TRUE(DecodePicture(Encode("PNG", 16384, 1, 0xFF000000u), nullptr, pixels));
  EXPECT_EQ(pixels.Width, 16384);
  TPicturePixels refused;
  EXPECT_FALSE(DecodePicture(Encode("PNG", 16385, 1, 0xFF000000u), nullptr, refused));
  EXPECT_TRUE(refused.BGRA.empty());
}

}  // namespace
}  // namespace duzudora
