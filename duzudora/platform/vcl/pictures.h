#pragma once
// The class library's pictures: the WIC image (an encoded picture of any
// format the readers know), the icon and the JPEG image, all decoded by Qt's
// image readers into 32-bit B, G, R, A rows; the image control and the
// footer bar, which show nothing here.
#include <cstdint>
#include <vector>

#include "duzudora/platform/rtl/exception.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/rtl/tstream.h"
#include "duzudora/platform/vcl/graphics.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(EInvalidGraphic, Exception);

inline constexpr TColor clBtnFace = clSystemColor | 15u;

// Pictures with more pixels than this, or a side above 16384, are refused
// before they are decoded.
inline constexpr int64_t kMaxPicturePixels = int64_t(1) << 24;

// Decoded pixels: rows top down, 4 bytes a pixel (B, G, R, A), not
// premultiplied.
struct TPicturePixels {
  int32_t Width = 0, Height = 0;
  std::vector<uint8_t> BGRA;
};

// The bytes from the stream's position to its end.
std::vector<uint8_t> ReadRestOfStream(TStream& AStream);
// Decodes with the reader of AFormat ("bmp", "ico", "jpeg"; null: whatever
// the bytes are); false when the bytes are no such picture or too large.
bool DecodePicture(const std::vector<uint8_t>& ABytes, const char* AFormat, TPicturePixels& APixels);
// The pixels into the bitmap, which takes their size (32-bit).
void PixelsToBitmap(const TPicturePixels& APixels, TBitmap& ABitmap);

class TWICImage {
 public:
  // Raises EInvalidGraphic when the bytes are no picture; the image is then
  // empty.
  void LoadFromStream(TStream& AStream);
  void LoadFromBytes(std::vector<uint8_t> ABytes);
  // The picture's own encoded bytes.
  void SaveToStream(TStream& AStream) const;
  const std::vector<uint8_t>& Bytes() const { return FBytes; }
  bool Empty() const { return FPixels.BGRA.empty(); }
  int32_t Width() const { return FPixels.Width; }
  int32_t Height() const { return FPixels.Height; }
  // The rows at APitch bytes apart into ABuffer; false for an empty image, a
  // pitch below the row size or a buffer smaller than height x pitch.
  bool CopyPixels(int32_t APitch, uint32_t ABufferSize, uint8_t* ABuffer) const;

 private:
  std::vector<uint8_t> FBytes;
  TPicturePixels FPixels;
};

// An icon file (its first image; BMP and PNG entries).
class TIcon {
 public:
  // Raises EInvalidGraphic when the bytes are no icon.
  void LoadFromStream(TStream& AStream);
  bool Empty() const { return FPixels.BGRA.empty(); }
  int32_t Width() const { return FPixels.Width; }
  int32_t Height() const { return FPixels.Height; }
  // Blends the icon over the bitmap with its top-left corner at (X, Y).
  void DrawOn(TBitmap& ABitmap, int32_t X, int32_t Y) const;

 private:
  TPicturePixels FPixels;
};

class TJPEGImage {
 public:
  // Raises EInvalidGraphic when the bytes are no JPEG picture.
  void LoadFromStream(TStream& AStream);
  int32_t Width() const { return FPixels.Width; }
  int32_t Height() const { return FPixels.Height; }
  void AssignTo(TBitmap& ABitmap) const { PixelsToBitmap(FPixels, ABitmap); }

 private:
  TPicturePixels FPixels;
};

// Loads a BMP file's picture; raises EInvalidGraphic for other bytes.
void LoadBitmapFromStream(TBitmap& ABitmap, TStream& AStream);
// A copy of the source's size and pixels.
void AssignBitmap(TBitmap& ADest, const TBitmap& ASource);

// An image control: it keeps the bitmap it is given and draws nothing.
class TImage : public TObject {
 public:
  TBitmap& Bitmap() { return FBitmap; }

 private:
  TBitmap FBitmap;
};

// The dialogs' footer bar: only the properties the program sets.
class TJvFooter : public TObject {
 public:
  bool ParentBackground = true;
  TColor Color = clBtnFace;
};

}  // namespace duzudora
