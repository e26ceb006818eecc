// The conversion matrix and the rules between the plain formats.
#include <algorithm>
#include <cstring>
#include <memory>

#include "main/lib/base/image_error.h"
#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/convert_vector.h"
#include "main/target/windll/image_convert/image_convert.h"

namespace zqlib {

namespace {

// Callers hold the result as a local image that is dst of one step and src of the next. Sizes are
// in samples of P.
template <class P>
ImgData<P> MakeTemporary(int32_t dx, int32_t dy) {
  ImgData<P> t;
  t.Allocate(dx, dy);
  return t;
}

// Being noreturn lets a switch case end in Refuse with no break, since control cannot fall into
// the next case. File and line come from the caller and go into the exception unchanged.
[[noreturn]] void Refuse(const char* file, int line) {
  ThrowImageException("Wrong format", "Convert", file, line);
}

// Rows and columns both images have.
template <class D, class S>
int32_t CommonRows(const ImgData<D>& d, const ImgData<S>& s) {
  return std::min(d.dy, s.dy);
}

}  // namespace

template <class P>
void CopySamples(ImgData<P>& dst, const ImgData<P>& src) {
  const int32_t rows = std::min(dst.dy, src.dy);
  const size_t bytes = size_t(std::min(dst.dx, src.dx)) * sizeof(P);
  // An empty image may have no buffer, and memcpy must not be given a null pointer even for zero
  // bytes.
  if (bytes == 0) return;
  for (int32_t y = 0; y < rows; ++y) memcpy(dst.Row(y), src.Row(y), bytes);
}

void Convert(ImgData<PxBool8>& dst, const ImgData<PxGray>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxBool8* d = dst.Row(y);
    const PxGray* s = src.Row(y);
    for (int32_t x = 0; x < w; ++x) d[x].v = s[x].y != 0;
  }
}

void Convert(ImgData<PxGray>& dst, const ImgData<PxBool8>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxGray* d = dst.Row(y);
    const PxBool8* s = src.Row(y);
    // Relies on narrowing to a byte: 1 gives 255, and 0 gives 256, which wraps to 0.
    for (int32_t x = 0; x < w; ++x) d[x].y = uint8_t(256 - s[x].v);
  }
}

// Goes through grey, so the two levels are set in one place and come out as 255 or 0 in all three
// channels.
void Convert(ImgData<PxRGB>& dst, const ImgData<PxBool8>& src) {
  auto grey = MakeTemporary<PxGray>(src.dx, src.dy);
  Convert(grey, src);
  Convert(dst, grey);
}

void Convert(ImgData<PxGray>& dst, const ImgData<PxRGB>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxGray* d = dst.Row(y);
    const PxRGB* s = src.Row(y);
    for (int32_t x = 0; x < w; ++x) d[x].y = uint8_t(LumaOfRGB(s[x].r, s[x].g, s[x].b));
  }
}

void Convert(ImgData<PxGray>& dst, const ImgData<PxYUV>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxGray* d = dst.Row(y);
    const PxYUV* s = src.Row(y);
    for (int32_t x = 0; x < w; ++x) d[x].y = s[x].y;
  }
}

void Convert(ImgData<PxRGB>& dst, const ImgData<PxGray>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxRGB* d = dst.Row(y);
    const PxGray* s = src.Row(y);
    for (int32_t x = 0; x < w; ++x) d[x].b = d[x].g = d[x].r = s[x].y;
  }
}

void Convert(ImgData<PxYUV>& dst, const ImgData<PxGray>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxYUV* d = dst.Row(y);
    const PxGray* s = src.Row(y);
    for (int32_t x = 0; x < w; ++x) {
      d[x].y = s[x].y;
      // 128 is the zero point of chroma, so the picture stays colourless.
      d[x].u = 128;
      d[x].v = 128;
    }
  }
}

void Convert(ImgData<PxYUV>& dst, const ImgData<PxRGB>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxYUV* d = dst.Row(y);
    const PxRGB* s = src.Row(y);
    // The vector routine returns how many leading pixels it finished, and the scalar loop takes
    // the rest: with w = 10 and a return of 8 it does pixels 8 and 9. A return of 0 leaves it the
    // whole row.
    const int32_t done = vec::RgbToYuvRow(&s->b, &d->y, w);
    for (int32_t x = done; x < w; ++x) RGBToYUV(s[x].r, s[x].g, s[x].b, d[x].y, d[x].u, d[x].v);
  }
}

void Convert(ImgData<PxRGB>& dst, const ImgData<PxYUV>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxRGB* d = dst.Row(y);
    const PxYUV* s = src.Row(y);
    const int32_t done = vec::YuvToRgbRow(&s->y, &d->b, w);
    for (int32_t x = done; x < w; ++x) YUVToRGB(s[x].y, s[x].u, s[x].v, d[x].b, d[x].g, d[x].r);
  }
}

namespace {

// Two YUV pixels to one 4:2:2 sample.
template <class Q>
void PackRow(Q* d, const PxYUV* s, int32_t samples) {
  // Reads two pixels per sample, so s must hold 2 * samples pixels. Fields are set by name, which
  // lets one body serve both byte orders.
  for (int32_t k = 0; k < samples; ++k) {
    const PxYUV& a = s[2 * k];
    const PxYUV& b = s[2 * k + 1];
    d[k].y0 = a.y;
    d[k].y1 = b.y;
    d[k].u = uint8_t(PairAverage(a.u, b.u));
    d[k].v = uint8_t(PairAverage(a.v, b.v));
  }
}

template <class Q>
void PackRows(ImgData<Q>& dst, const ImgData<PxYUV>& src) {
  // dst.dx counts samples and src.dx counts pixels. A source 7 pixels wide gives 3 samples, and
  // its last pixel is dropped.
  const int32_t samples = std::min(dst.dx, src.dx / 2);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) PackRow(dst.Row(y), src.Row(y), samples);
}

// One 4:2:2 row to YUV pixels; chroma between neighbouring samples is
// interpolated. UYVY carries the second pixel's value on from the first.
template <class Q, bool kChained>
void UnpackRow(PxYUV* d, const Q* s, int32_t n) {
  // A non-zero result means the vector routine did the whole row; zero hands all of it to the
  // scalar code.
  if (vec::UnpackRow422(reinterpret_cast<const uint8_t*>(s), &d->y, n, kChained) != 0) return;
  // Lays down luma and each sample's own chroma. The second loop then overwrites all chroma except
  // that of the first and last pixel, which have no further sample to blend with. With n = 1 only
  // this loop has work.
  for (int32_t j = 0; j < n; ++j) {
    d[2 * j].y = s[j].y0;
    d[2 * j + 1].y = s[j].y1;
    d[2 * j].u = d[2 * j + 1].u = s[j].u;
    d[2 * j].v = d[2 * j + 1].v = s[j].v;
  }
  for (int32_t j = 0; j + 1 < n; ++j) {
    const int32_t u0 = s[j].u, u1 = s[j + 1].u, v0 = s[j].v, v1 = s[j + 1].v;
    // The pixel nearer to a sample takes three parts of it and one of the next. With u0 = 100 and
    // u1 = 140 this gives (300 + 140 + 2) >> 2 = 110.
    const int32_t ua = (3 * u0 + u1 + 2) >> 2;
    const int32_t va = (3 * v0 + v1 + 2) >> 2;
    d[2 * j + 1].u = uint8_t(ua);
    d[2 * j + 1].v = uint8_t(va);
    // For the same values the plain rule gives (420 + 100 + 2) >> 2 = 130. The chained rule blends
    // in the 110 just computed instead of u0: (110 + 420 + 2) >> 2 = 133.
    if constexpr (kChained) {
      d[2 * j + 2].u = uint8_t((ua + 3 * u1 + 2) >> 2);
      d[2 * j + 2].v = uint8_t((va + 3 * v1 + 2) >> 2);
    } else {
      d[2 * j + 2].u = uint8_t((3 * u1 + u0 + 2) >> 2);
      d[2 * j + 2].v = uint8_t((3 * v1 + v0 + 2) >> 2);
    }
  }
}

template <class Q, bool kChained>
void UnpackRows(ImgData<PxYUV>& dst, const ImgData<Q>& src) {
  // n counts 4:2:2 samples; when dst has an odd width its last column is not written.
  const int32_t n = std::min(src.dx, dst.dx / 2);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) UnpackRow<Q, kChained>(dst.Row(y), src.Row(y), n);
}

}  // namespace

void Convert(ImgData<PxYUYV>& dst, const ImgData<PxYUV>& src) { PackRows(dst, src); }
void Convert(ImgData<PxUYVY>& dst, const ImgData<PxYUV>& src) { PackRows(dst, src); }
void Convert(ImgData<PxYUV>& dst, const ImgData<PxYUYV>& src) { UnpackRows<PxYUYV, false>(dst, src); }
void Convert(ImgData<PxYUV>& dst, const ImgData<PxUYVY>& src) { UnpackRows<PxUYVY, true>(dst, src); }

void Convert(ImgData<PxUYVY>& dst, const ImgData<PxYUYV>& src) {
  const int32_t w = std::min(dst.dx, src.dx);
  for (int32_t y = 0, h = CommonRows(dst, src); y < h; ++y) {
    PxUYVY* d = dst.Row(y);
    const PxYUYV* s = src.Row(y);
    // Only the byte order changes, so no chroma is averaged and w counts samples on both sides.
    for (int32_t x = 0; x < w; ++x) d[x] = PxUYVY{s[x].u, s[x].y0, s[x].v, s[x].y1};
  }
}

// The temporary has the source's size, and clipping to a smaller dst happens in the second step.
// Chroma is computed for each pixel and then averaged by PackRow.
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxRGB>& src) {
  auto yuv = MakeTemporary<PxYUV>(src.dx, src.dy);
  Convert(yuv, src);
  Convert(dst, yuv);
}

void Convert(ImgData<PxUYVY>& dst, const ImgData<PxRGB>& src) {
  auto yuv = MakeTemporary<PxYUV>(src.dx, src.dy);
  Convert(yuv, src);
  Convert(dst, yuv);
}

// Luma is recomputed from three equal channels here, whereas the grey route in ToUYVY copies it.
// The second Convert makes a YUV temporary of its own, so two intermediates exist at once.
void Convert(ImgData<PxYUYV>& dst, const ImgData<PxGray>& src) {
  auto rgb = MakeTemporary<PxRGB>(src.dx, src.dy);
  Convert(rgb, src);
  Convert(dst, rgb);
}

namespace {

// Source -> YUV temporary of the source's size in pixels -> destination.
template <class D, class S>
void ViaYUV(ImgData<D>& dst, const ImgData<S>& src) {
  using T = PixelTraits<S>;
  // PxYUV has one sample per pixel, so the size is scaled up: 8 YUYV samples across need 16
  // pixels.
  auto yuv = MakeTemporary<PxYUV>(src.dx * T::kSampleDx, src.dy * T::kSampleDy);
  Convert(yuv, src);
  Convert(dst, yuv);
}

// One method per destination format, each switching on the source. ConvertImage deals with equal
// formats first, so the default branch of a method stands for the one other format its cases leave
// out.
struct MatrixRun {
  CZQImageImplBase& dst;
  const CZQImageImplBase& src;

  template <class D>
  ImgData<D>& Dst() {
    return ImageDataOf<D>(dst);
  }
  template <class S>
  const ImgData<S>& Src() {
    return ImageDataOf<S>(src);
  }

  void ToBool8(PixelFormat s) {
    switch (s) {
      case PixelFormat::GRAY:
        return Convert(Dst<PxBool8>(), Src<PxGray>());
      case PixelFormat::RGB:
        Refuse(kSrcToBool, 31);
      case PixelFormat::RGBBAYER:
        Refuse(kSrcToBool, 41);
      case PixelFormat::YUV:
        Refuse(kSrcToBool, 51);
      case PixelFormat::UYVY:
        Refuse(kSrcToBool, 61);
      case PixelFormat::YUYV:
        Refuse(kSrcToBool, 71);
      case PixelFormat::YUVBAYERBLOCK:
        Refuse(kSrcToBool, 81);
      default:
        Refuse(kSrcToBool, 91);
    }
  }

  // The 4:2:2 sources are fully unpacked to YUV although only their luma is kept. RGBBAYER is
  // refused here, while ToRGB accepts it.
  void ToGray(PixelFormat s) {
    auto& d = Dst<PxGray>();
    switch (s) {
      case PixelFormat::BOOL8:
        return Convert(d, Src<PxBool8>());
      case PixelFormat::RGB:
        return Convert(d, Src<PxRGB>());
      case PixelFormat::YUV:
        return Convert(d, Src<PxYUV>());
      case PixelFormat::YUYV:
        return ViaYUV(d, Src<PxYUYV>());
      case PixelFormat::UYVY:
        return ViaYUV(d, Src<PxUYVY>());
      case PixelFormat::RGBBAYER:
        Refuse(kSrcToGray, 64);
      case PixelFormat::YUVBAYERBLOCK:
        return Convert(d, Src<PxYUVBayerBlock>());
      default:
        return ViaYUV(d, Src<PxYUV420Block>());
    }
  }

  // The only destination in the matrix with no refused source.
  void ToRGB(PixelFormat s) {
    auto& d = Dst<PxRGB>();
    switch (s) {
      case PixelFormat::BOOL8:
        return Convert(d, Src<PxBool8>());
      case PixelFormat::GRAY:
        return Convert(d, Src<PxGray>());
      case PixelFormat::YUV:
        return Convert(d, Src<PxYUV>());
      case PixelFormat::YUYV:
        return ViaYUV(d, Src<PxYUYV>());
      case PixelFormat::UYVY:
        return ViaYUV(d, Src<PxUYVY>());
      case PixelFormat::RGBBAYER:
        return Convert(d, Src<PxRGBBayer>());
      case PixelFormat::YUVBAYERBLOCK:
        return Convert(d, Src<PxYUVBayerBlock>());
      default:
        return Convert(d, Src<PxYUV420Block>());
    }
  }

  void ToYUV(PixelFormat s) {
    auto& d = Dst<PxYUV>();
    switch (s) {
      case PixelFormat::BOOL8:
        Refuse(kSrcToYUV, 431);
      case PixelFormat::GRAY:
        return Convert(d, Src<PxGray>());
      case PixelFormat::RGB:
        return Convert(d, Src<PxRGB>());
      case PixelFormat::YUYV:
        return Convert(d, Src<PxYUYV>());
      case PixelFormat::UYVY:
        return Convert(d, Src<PxUYVY>());
      case PixelFormat::RGBBAYER:
        Refuse(kSrcToYUV, 440);
      case PixelFormat::YUVBAYERBLOCK:
        return Convert(d, Src<PxYUVBayerBlock>());
      default:
        return Convert(d, Src<PxYUV420Block>());
    }
  }

  void ToYUYV(PixelFormat s) {
    auto& d = Dst<PxYUYV>();
    switch (s) {
      case PixelFormat::BOOL8:
        Refuse(kSrcToYUYV, 124);
      case PixelFormat::GRAY:
        return Convert(d, Src<PxGray>());
      case PixelFormat::RGB:
        return Convert(d, Src<PxRGB>());
      case PixelFormat::YUV:
        return Convert(d, Src<PxYUV>());
      case PixelFormat::UYVY:
        return ViaYUV(d, Src<PxUYVY>());
      case PixelFormat::RGBBAYER:
        // This pair can still fail after the format is accepted: the overload throws for a source
        // under 4 by 4, a misaligned buffer or an odd width.
        return Convert<unsigned char>(d, Src<PxRGBBayer>());
      case PixelFormat::YUVBAYERBLOCK:
        return ViaYUV(d, Src<PxYUVBayerBlock>());
      default:
        return Convert(d, Src<PxYUV420Block>());
    }
  }

  // Refuses both Bayer formats, which ToYUYV accepts.
  void ToUYVY(PixelFormat s) {
    auto& d = Dst<PxUYVY>();
    switch (s) {
      case PixelFormat::BOOL8:
        Refuse(kSrcToUYVY, 124);
      case PixelFormat::GRAY:
        return ViaYUV(d, Src<PxGray>());
      case PixelFormat::RGB:
        return Convert(d, Src<PxRGB>());
      case PixelFormat::YUV:
        return Convert(d, Src<PxYUV>());
      case PixelFormat::YUYV:
        return Convert(d, Src<PxYUYV>());
      case PixelFormat::RGBBAYER:
        Refuse(kSrcToUYVY, 177);
      case PixelFormat::YUVBAYERBLOCK:
        Refuse(kSrcToUYVY, 187);
      default:
        return Convert(d, Src<PxYUV420Block>());
    }
  }

  void ToYUV420Block(PixelFormat s) {
    auto& d = Dst<PxYUV420Block>();
    switch (s) {
      case PixelFormat::BOOL8:
        Refuse(kSrcToYUV420Block, 133);
      case PixelFormat::GRAY:
        return ViaYUV(d, Src<PxGray>());
      case PixelFormat::RGB:
        return ViaYUV(d, Src<PxRGB>());
      case PixelFormat::YUV:
        return Convert(d, Src<PxYUV>());
      case PixelFormat::YUYV:
        return Convert(d, Src<PxYUYV>());
      case PixelFormat::UYVY:
        return ViaYUV(d, Src<PxUYVY>());
      case PixelFormat::RGBBAYER: {
        // The YUV intermediate is made, then its step refuses the source.
        const auto& bayer = Src<PxRGBBayer>();
        // Allocation comes before the refusal, so an error thrown while allocating would surface
        // instead. The refusal carries the same file and line as the RGBBAYER case of ToYUV.
        auto yuv = MakeTemporary<PxYUV>(bayer.dx, bayer.dy);
        Refuse(kSrcToYUV, 440);
      }
      // Here default stands for YUVBAYERBLOCK, not for YUV420BLOCK as in the other methods.
      default:
        return ViaYUV(d, Src<PxYUVBayerBlock>());
    }
  }
};

}  // namespace

void ConvertImage(CZQImageImplBase& dst, const CZQImageImplBase& src) {
  const PixelFormat s = src.GetPixelFormat();
  const PixelFormat d = dst.GetPixelFormat();
  // Equal formats, the two Bayer ones included, must be copied before the matrix runs. Otherwise
  // they would land in a default branch that reads the image as another type.
  if (s == d) {
    VisitPixelType(s, [&]<class P>() { CopySamples(ImageDataOf<P>(dst), ImageDataOf<P>(src)); });
    return;
  }
  MatrixRun run{dst, src};
  switch (d) {
    case PixelFormat::BOOL8:
      return run.ToBool8(s);
    case PixelFormat::GRAY:
      return run.ToGray(s);
    case PixelFormat::RGB:
      return run.ToRGB(s);
    case PixelFormat::YUV:
      return run.ToYUV(s);
    case PixelFormat::YUYV:
      return run.ToYUYV(s);
    case PixelFormat::UYVY:
      return run.ToUYVY(s);
    case PixelFormat::YUV420BLOCK:
      return run.ToYUV420Block(s);
    // Reached when dst is a Bayer format and the source has a different one, since nothing
    // converts into those.
    default:
      ThrowImageException("Wrong format", "ConvertToNew", kSrcZQImageImpl, 481);
  }
}

// The container's conversion lives beside the matrix, so the container does
// not depend on its conversions.
template <class P>
CZQImageImplBase* TCZQImageImpl<P>::ConvertToNew(PixelFormat fmt) {
  // The unique_ptr frees the new image if the refusal or the conversion throws; on success release
  // passes ownership to the caller.
  std::unique_ptr<CZQImageImplBase> target(CreateNewImage(fmt));
  // This holds even when the source has the same format, so a Bayer image cannot be duplicated
  // this way, although ConvertImage would copy it.
  if (fmt == PixelFormat::RGBBAYER || fmt == PixelFormat::YUVBAYERBLOCK) {
    ThrowImageException("Wrong format", "ConvertToNew", kSrcZQImageImpl, 481);
  }
  ConvertImage(*target, *this);
  return target.release();
}

// The member's body is visible only in this file, so each pixel type needs its line here; a new
// type without one would fail to link where the method is used.
template CZQImageImplBase* TCZQImageImpl<PxBool8>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxGray>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxRGB>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxYUV>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxYUYV>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxUYVY>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxRGBBayer>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxYUVBayerBlock>::ConvertToNew(PixelFormat);
template CZQImageImplBase* TCZQImageImpl<PxYUV420Block>::ConvertToNew(PixelFormat);

// The header only declares CopySamples, so its pixel types are listed here for the same reason.
template void CopySamples(ImgData<PxBool8>&, const ImgData<PxBool8>&);
template void CopySamples(ImgData<PxGray>&, const ImgData<PxGray>&);
template void CopySamples(ImgData<PxRGB>&, const ImgData<PxRGB>&);
template void CopySamples(ImgData<PxYUV>&, const ImgData<PxYUV>&);
template void CopySamples(ImgData<PxYUYV>&, const ImgData<PxYUYV>&);
template void CopySamples(ImgData<PxUYVY>&, const ImgData<PxUYVY>&);
template void CopySamples(ImgData<PxRGBBayer>&, const ImgData<PxRGBBayer>&);
template void CopySamples(ImgData<PxYUVBayerBlock>&, const ImgData<PxYUVBayerBlock>&);
template void CopySamples(ImgData<PxYUV420Block>&, const ImgData<PxYUV420Block>&);

}  // namespace zqlib
