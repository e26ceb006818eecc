#pragma once
// Reference streams and decodes made with plain libjpeg-turbo (its own memory
// source and destination), independent of the layer under test.
#include <cstdint>
#include <vector>

namespace zqtest {

using Bytes = std::vector<uint8_t>;

struct StreamKind {
  const char* name;
  int components;    // 1 grey, 3 colour
  int hSamp, vSamp;  // luma sampling
  bool progressive;
  int restartRows;  // restart interval in MCU rows, 0 none
  bool rgbCoded;    // coded as RGB without colour transform
};

// A smooth picture with some detail: R, G, B per pixel.
Bytes TestPictureRgb(int width, int height);
// Y, Cb, Cr, spare per pixel from the same picture; spare bytes as given.
Bytes TestPictureYCbCr4(int width, int height, uint8_t spare);

// Compresses TestPictureRgb with the given kind at quality 85.
Bytes MakeStream(const StreamKind& kind, int width, int height);

// Plain libjpeg compression of four-byte Y, Cb, Cr, spare pixels (their
// first three bytes) with libjpeg's defaults for YCbCr input.
Bytes PlainCompressYCbCr(const Bytes& ycbcr4, int width, int height, int quality);

struct Plain {
  int width = 0, height = 0, components = 0;
  Bytes pixels;  // packed rows
};
// out: 1 grey, 2 RGB, 3 YCbCr (three bytes per pixel), scaled by 1/scale.
Plain PlainDecode(const Bytes& stream, int out, int scale);

// Luma of an FFmpeg mjpeg decode of the stream; empty when it fails.
Bytes FfmpegLuma(const Bytes& stream, int& width, int& height);

double Psnr(const uint8_t* a, int aStep, const uint8_t* b, int bStep, int count);

}  // namespace zqtest
