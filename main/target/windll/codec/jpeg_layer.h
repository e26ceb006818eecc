#pragma once
// The codecs' frame over libjpeg: a decoder that reads a JPEG stream in memory
// into caller rows and an encoder that compresses four-byte YCbCr rows into a
// growable memory block. Every libjpeg failure ends the call with `throw 1`;
// the object stays usable for the next stream.
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include <jpeglib.h>

#include "main/lib/base/cdata/mem_blob.h"

namespace zqlib {

// Colour space arguments (the PixelFormat ids GRAY, RGB, YUV, YUYV and UYVY):
// 1 gives one byte per pixel, 2 and 3 four bytes whose fourth byte is never
// written, 4 and 5 four bytes per pixel pair (the YCbCr output packed, each
// chroma the rounded-up mean of the pair's).
constexpr int32_t kJpegGray = 1;
constexpr int32_t kJpegRgb = 2;
constexpr int32_t kJpegYCbCr = 3;
constexpr int32_t kJpegYuyv = 4;
constexpr int32_t kJpegUyvy = 5;

// libjpeg's error manager with the jump target of the running call.
struct JpegErrorManager {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
};

class CJPEGDecoder {
 public:
  CJPEGDecoder();
  virtual ~CJPEGDecoder();
  CJPEGDecoder(const CJPEGDecoder&) = delete;
  CJPEGDecoder& operator=(const CJPEGDecoder&) = delete;

  // Width, height and the component count of the first scan.
  virtual void ReadHeader(const uint8_t* data, int32_t length, uint32_t& width, uint32_t& height,
                          int32_t& components);
  // Decodes the picture reduced by 1/scale into the destination of
  // destWidth x destHeight pixels with destPitch bytes between rows. Only
  // pixels inside the destination are written; output beyond it is dropped.
  virtual void Decode(const uint8_t* data, int32_t length, uint8_t* dest, int32_t destWidth,
                      int32_t destHeight, int32_t destPitch, int32_t scale, int32_t colourSpace);
  // false: R, G, B in bytes 0-2; true: B, G, R. Streams coded as RGB keep
  // their order.
  virtual void SetSwapRGB(bool swap) { swapRGB_ = swap; }

  bool GetSwapRGB() const noexcept { return swapRGB_; }
  // libjpeg's warnings during the last call (a missing end marker is one).
  long GetWarningCount() const noexcept { return error_.pub.num_warnings; }

 private:
  bool RunReadHeader(const uint8_t* data, int32_t length, uint32_t& width, uint32_t& height,
                     int32_t& components);
  bool RunDecode(const uint8_t* data, int32_t length, uint8_t* dest, int32_t destWidth, int32_t destHeight,
                 int32_t destPitch, int32_t scale, int32_t colourSpace);
  void SetSource(const uint8_t* data, int32_t length);

  jpeg_decompress_struct cinfo_;
  JpegErrorManager error_;
  bool swapRGB_ = false;
};

class CJPEGEncoder {
 public:
  CJPEGEncoder();
  virtual ~CJPEGEncoder();
  CJPEGEncoder(const CJPEGEncoder&) = delete;
  CJPEGEncoder& operator=(const CJPEGEncoder&) = delete;

  // A picture of width x height four-byte YCbCr pixels, libjpeg's defaults
  // for it (4:2:0) and the quality, baseline tables.
  virtual void SetFormat(int32_t width, int32_t height, int32_t quality);
  // Compresses height rows of width pixels (Y, Cb, Cr, spare; srcPitch bytes
  // apart) into dest from its first byte. When dest is too small it is
  // replaced by a larger block holding what was written. written: the length
  // of the stream.
  virtual void Compress(const uint8_t* src, int32_t srcPitch, CMemBlob& dest, int32_t& written);
  // From the next Compress until the next SetFormat.
  virtual void SetQuality(int32_t quality);

  int32_t GetWidth() const noexcept { return width_; }
  int32_t GetHeight() const noexcept { return height_; }
  int32_t GetQuality() const noexcept { return quality_; }

 private:
  bool RunSetFormat(int32_t width, int32_t height, int32_t quality);
  bool RunSetQuality(int32_t quality);
  bool RunCompress(const uint8_t* src, int32_t srcPitch, CMemBlob& dest, int32_t& written);

  jpeg_compress_struct cinfo_;
  JpegErrorManager error_;
  int32_t width_ = 0;
  int32_t height_ = 0;
  int32_t quality_ = 0;
};

// Row steps between libjpeg's rows and four-byte pixels; byte 3 of each
// destination pixel keeps its value.
// Bytes 0-2 of each pixel from three-byte pixels.
void ExpandPixels3To4(uint8_t* dst, const uint8_t* src, size_t pixels);
// Bytes 0-2 of each pixel from the same bytes of four-byte pixels.
void MergePixels4To4(uint8_t* dst, const uint8_t* src, size_t pixels);
// Bytes 0-2 of each pixel from three planes, and the reverse.
void InterleaveYCbCr(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t pixels);
void SplitYCbCr(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, size_t pixels);
// libjpeg's YCbCr to RGB from three planes: bytes 0-2 of each pixel R, G, B
// (bgr: B, G, R).
void ConvertYCbCrToRgb(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t pixels,
                       bool bgr);
// Pixel pairs of three planes, or of pixels `step` bytes apart holding Y, Cb,
// Cr, as 4:2:2 samples (UYVY, or YUYV).
void PackYCbCr422(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t pairs,
                  bool uyvy);
void PackPixels422(uint8_t* dst, const uint8_t* src, size_t step, size_t pairs, bool uyvy);

}  // namespace zqlib
