#pragma once
// Pixel formats of the image container and the sample types behind them.
// A sample is one element of an image row; for the subsampled and block
// formats one sample covers several pixels (see the traits below).
#include <cstdint>

#include "main/lib/base/pixel_format.h"

namespace zqlib {

// Ids cross the export boundary and are stored in ZQImage blocks: fixed.
enum class PixelFormat : int32_t {
  NONE = -1,
  BOOL8 = 0,
  GRAY = 1,
  RGB = 2,
  YUV = 3,
  YUYV = 4,
  UYVY = 5,
  RGBBAYER = 6,
  YUVBAYERBLOCK = 7,
  YUV420BLOCK = 8,
};

// Byte layouts, byte 0 first in memory.
struct TBool8 {
  uint8_t v;  // 0 or 1
};
template <class T>
struct TTGray {
  T y;
};
template <class T>
struct TTRGB {
  T b, g, r, spare;
};
template <class T>
struct TTYUV {
  T y, u, v, spare;
};
template <class T>
struct TTYUYV {
  T y0, u, y1, v;
};
template <class T>
struct TTUYVY {
  T u, y0, v, y1;
};
template <class T>
struct TTRGBBayer {
  T c;  // the one colour the pixel's position carries
};
template <class T>
struct TTYUVBayerBlock {
  T y00, y11, u, v;
};
// 16 x 16 pixels: four 8 x 8 luma blocks (TL, TR, BL, BR), then 8 x 8 U and V.
template <class T>
struct TTYUV420Block {
  T b[384];
};

static_assert(sizeof(TTRGB<uint8_t>) == 4 && sizeof(TTYUV420Block<uint8_t>) == 384);

// Per-type constants: format id, pixels per sample across and down.
template <class P>
struct PixelTraits;

#define ZQLIB_PIXEL_TRAITS(P, id, sdx, sdy)                    \
  template <>                                                  \
  struct PixelTraits<P> {                                      \
    static constexpr PixelFormat kFormat = PixelFormat::id;    \
    static constexpr int32_t kSampleDx = sdx;                  \
    static constexpr int32_t kSampleDy = sdy;                  \
    static constexpr int32_t kSampleSize = int32_t(sizeof(P)); \
  }

ZQLIB_PIXEL_TRAITS(TBool8, BOOL8, 1, 1);
ZQLIB_PIXEL_TRAITS(TTGray<unsigned char>, GRAY, 1, 1);
ZQLIB_PIXEL_TRAITS(TTRGB<unsigned char>, RGB, 1, 1);
ZQLIB_PIXEL_TRAITS(TTYUV<unsigned char>, YUV, 1, 1);
ZQLIB_PIXEL_TRAITS(TTYUYV<unsigned char>, YUYV, 2, 1);
ZQLIB_PIXEL_TRAITS(TTUYVY<unsigned char>, UYVY, 2, 1);
ZQLIB_PIXEL_TRAITS(TTRGBBayer<unsigned char>, RGBBAYER, 1, 1);
ZQLIB_PIXEL_TRAITS(TTYUVBayerBlock<unsigned char>, YUVBAYERBLOCK, 2, 2);
ZQLIB_PIXEL_TRAITS(TTYUV420Block<unsigned char>, YUV420BLOCK, 16, 16);

#undef ZQLIB_PIXEL_TRAITS

// Short names for the nine instantiations.
using PxBool8 = TBool8;
using PxGray = TTGray<unsigned char>;
using PxRGB = TTRGB<unsigned char>;
using PxYUV = TTYUV<unsigned char>;
using PxYUYV = TTYUYV<unsigned char>;
using PxUYVY = TTUYVY<unsigned char>;
using PxRGBBayer = TTRGBBayer<unsigned char>;
using PxYUVBayerBlock = TTYUVBayerBlock<unsigned char>;
using PxYUV420Block = TTYUV420Block<unsigned char>;

// Calls f.template operator()<P>() with the sample type of a valid format id.
template <class F>
decltype(auto) VisitPixelType(PixelFormat fmt, F&& f) {
  switch (fmt) {
    case PixelFormat::BOOL8:
      return f.template operator()<PxBool8>();
    case PixelFormat::GRAY:
      return f.template operator()<PxGray>();
    case PixelFormat::RGB:
      return f.template operator()<PxRGB>();
    case PixelFormat::YUV:
      return f.template operator()<PxYUV>();
    case PixelFormat::YUYV:
      return f.template operator()<PxYUYV>();
    case PixelFormat::UYVY:
      return f.template operator()<PxUYVY>();
    case PixelFormat::RGBBAYER:
      return f.template operator()<PxRGBBayer>();
    case PixelFormat::YUVBAYERBLOCK:
      return f.template operator()<PxYUVBayerBlock>();
    default:
      return f.template operator()<PxYUV420Block>();
  }
}

}  // namespace zqlib
