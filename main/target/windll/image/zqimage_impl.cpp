/*
 * Implements typed image windows over reference-counted pixel buffers backed by frames. The
 * factory turns a run-time format id into a pixel type and constructs that implementation, which
 * allocates a frame through MakeFrameBuffer, adopts one passed in, or starts with no pixels.
 * CreateMap makes further windows that hold the same buffer through a shared_ptr, so the pixel
 * memory lives until the last window lets go. The Reloc methods slide a window without touching
 * pixels.
 */
#include "main/target/windll/image/zqimage_impl.h"

#include <libavutil/frame.h>

#include <climits>
#include <cstdlib>

#include "main/lib/base/image_error.h"
#include "main/lib/base/pixel_format.h"
#include "main/target/windll/export_frame.h"

namespace zqlib {

template <class P>
TCSharedImage<P>::~TCSharedImage() {
  if (!owned) return;
  if (frame) {
    AVFrameMgrFree(frame);
  } else {
    // A buffer made for an empty size may have neither frame nor data, and free does nothing on
    // null. Data held without a frame must have come from malloc.
    free(data);
  }
}

template <class P>
void CheckImageExtent(int64_t dx, int64_t dy, const char* function, int line) {
  using T = PixelTraits<P>;
  // Both sides are bounded before dx * dy is formed, and that product before the sample size
  // multiplies it, so the int64 arithmetic cannot overflow there. 50000 x 50000 is refused even
  // where each side fits, as 2500000000 exceeds INT32_MAX.
  if (dx < 0 || dy < 0 || dx * T::kSampleDx > INT32_MAX || dy * T::kSampleDy > INT32_MAX ||
      dx * T::kSampleSize > INT32_MAX || dx * dy > INT32_MAX || dx * dy * T::kSampleSize > INT32_MAX) {
    ThrowImageException("Invalid range", function, kSrcZQImageImpl, line);
  }
}

template <class P>
std::shared_ptr<TCSharedImage<P>> MakeFrameBuffer(int32_t dx, int32_t dy, const char* function, int line) {
  using T = PixelTraits<P>;
  CheckImageExtent<P>(dx, dy, function, line);
  auto buf = std::make_shared<TCSharedImage<P>>();
  AVFrame* frame =
      AVFrameMgrAlloc(uint32_t(dx * T::kSampleDx), uint32_t(dy * T::kSampleDy), uint32_t(T::kFormat));
  // With no samples to hold, a missing frame is accepted and data stays null; CheckMapped later
  // refuses to map such an image.
  const bool empty = dx == 0 || dy == 0;
  if (!empty && (!frame || !frame->data[0])) {
    if (frame) AVFrameMgrFree(frame);
    ThrowImageException("Using null-pointer", function, kSrcZQImageImpl, line);
  }
  buf->owned = true;
  buf->frame = frame;
  buf->data = frame ? reinterpret_cast<P*>(frame->data[0]) : nullptr;
  buf->width = dx;
  buf->height = dy;
  buf->stride = dx;
  return buf;
}

template <class P>
void TZQImageData<P>::Allocate(int32_t newDx, int32_t newDy) {
  // The buffer is kept only while no other window holds it, so filling the result cannot alter
  // someone else's pixels. Otherwise a new one is made before any field changes, and the old
  // pixels are not carried over.
  if (newDx == dx && newDy == dy && data && buffer && buffer.use_count() == 1) return;
  auto fresh = MakeFrameBuffer<P>(newDx, newDy, "Allocate", 571);
  buffer = std::move(fresh);
  stride = buffer->stride;
  data = buffer->data;
  dx = buffer->width;
  dy = buffer->height;
  originX = 0;
  originY = 0;
}

template <class P>
void TZQImageData<P>::MapRect(const TZQImageData& source, const TImageRect& rect) {
  if (!source.data || !source.buffer) {
    buffer.reset();
    return;
  }
  // Everything taken from source is read before a member is written, so source may be this same
  // descriptor. With stride 100 and a rect at (3, 2), first lies 2 * 100 + 3 = 203 samples on, and
  // an origin of (10, 20) becomes (13, 22).
  std::shared_ptr<TCSharedImage<P>> shared = source.buffer;
  P* first = source.data + int32_t(int64_t(source.stride) * rect.y + rect.x);
  const int64_t ox = source.originX + rect.x;
  const int64_t oy = source.originY + rect.y;
  buffer = std::move(shared);
  stride = buffer->stride;
  data = first;
  dx = int32_t(rect.dx);
  dy = int32_t(rect.dy);
  originX = ox;
  originY = oy;
}

template <class P>
TCZQImageImpl<P>::TCZQImageImpl(int32_t dx, int32_t dy) {
  if (dx < 0 || dy < 0) ThrowImageException("Invalid range", "TCZQImageImpl", kSrcZQImageImpl, 297);
  d_.buffer = MakeFrameBuffer<P>(dx, dy, "TCZQImageImpl", 297);
  d_.stride = d_.buffer->stride;
  d_.data = d_.buffer->data;
  d_.dx = d_.buffer->width;
  d_.dy = d_.buffer->height;
}

// The frame stays the caller's if one of the checks throws; the buffer owns it only after them.
// Sizes are cut to whole samples: with samples 2 pixels wide, a frame 7 pixels wide gives 3.
template <class P>
TCZQImageImpl<P>::TCZQImageImpl(AVFrame* frame) {
  if (!frame) ThrowImageException("Using null-pointer", "TCZQImageImpl", kSrcZQImageImpl, 306);
  if (frame->width < 0 || frame->height < 0) {
    ThrowImageException("Invalid range", "TCZQImageImpl", kSrcZQImageImpl, 306);
  }
  const int32_t w = frame->width / Traits::kSampleDx;
  const int32_t h = frame->height / Traits::kSampleDy;
  CheckImageExtent<P>(w, h, "TCZQImageImpl", 306);
  if (w != 0 && h != 0 && !frame->data[0]) {
    ThrowImageException("Using null-pointer", "TCZQImageImpl", kSrcZQImageImpl, 306);
  }
  auto buf = std::make_shared<TCSharedImage<P>>();
  // From here nothing throws: the frame becomes the buffer's.
  buf->owned = true;
  buf->frame = frame;
  buf->data = reinterpret_cast<P*>(frame->data[0]);
  buf->width = w;
  buf->height = h;
  buf->stride = w;
  d_.buffer = std::move(buf);
  d_.stride = w;
  d_.data = d_.buffer->data;
  d_.dx = w;
  d_.dy = h;
}

// Converts by way of pixels, since formats differ in pixels per sample: 5 samples of 2 pixels make
// 10 samples of a 1-pixel format. The division drops a partial sample.
template <class P>
void TCZQImageImpl<P>::GetSizeInSamplesOf(int32_t* outDx, int32_t* outDy, PixelFormat fmt) const {
  const int32_t sdx = zqlib::GetSampleDx(uint32_t(fmt));
  const int32_t sdy = zqlib::GetSampleDy(uint32_t(fmt));
  *outDx = (d_.dx * Traits::kSampleDx) / sdx;
  *outDy = (d_.dy * Traits::kSampleDy) / sdy;
}

template <class P>
CZQImageImplBase* TCZQImageImpl<P>::CreateNewImage(PixelFormat fmt) {
  int32_t dx = 0;
  int32_t dy = 0;
  GetSizeInSamplesOf(&dx, &dy, fmt);
  return CreateNewImageBase(fmt, dx, dy);
}

// ConvertToNew is defined beside the conversion matrix it runs.

template <class P>
void TCZQImageImpl<P>::CheckMapped(const char* function, int line) const {
  if (!d_.data || !d_.buffer) ThrowImageException("Using null-pointer", function, kSrcZQImageImpl, line);
}

template <class P>
CZQImageImplBase* TCZQImageImpl<P>::CreateMap() {
  CheckMapped("CreateMap", 492);
  auto view = std::make_unique<TCZQImageImpl<P>>();
  // Holding the buffer keeps the pixels alive even if this implementation is deleted first. Data
  // and origin come from this window, not from the buffer's start, so a map of a map shows the
  // same part.
  view->d_.buffer = d_.buffer;
  view->d_.stride = d_.buffer->stride;
  view->d_.data = d_.data;
  view->d_.dx = d_.dx;
  view->d_.dy = d_.dy;
  view->d_.originX = d_.originX;
  view->d_.originY = d_.originY;
  return view.release();
}

template <class P>
CZQImageImplBase* TCZQImageImpl<P>::CreateMap(const TImageBounds& b) {
  CheckMapped("CreateMap", 504);
  auto view = std::make_unique<TCZQImageImpl<P>>();
  // The second corner is exclusive, so (2, 1) to (10, 5) becomes 8 x 4 samples at (2, 1).
  view->d_.MapRect(d_, TImageRect{b.x0, b.y0, b.x1 - b.x0, b.y1 - b.y0});
  return view.release();
}

template <class P>
CZQImageImplBase* TCZQImageImpl<P>::CreateMap(const TImageRect& rect) {
  CheckMapped("CreateMap", 516);
  auto view = std::make_unique<TCZQImageImpl<P>>();
  view->d_.MapRect(d_, rect);
  return view.release();
}

template <class P>
void TCZQImageImpl<P>::RelocMapX(int32_t x) {
  CheckMapped("RelocMapX", 538);
  d_.data += x;
  d_.originX += x;
}

template <class P>
void TCZQImageImpl<P>::RelocMapY(int32_t y) {
  CheckMapped("RelocMapY", 546);
  d_.data += int32_t(int64_t(y) * d_.stride);
  d_.originY += y;
}

// Only the pointer and origin move while dx, dy and stride stay, so the caller must keep the whole
// window inside the buffer. Negative steps move it back.
template <class P>
void TCZQImageImpl<P>::RelocMap(int32_t x, int32_t y) {
  CheckMapped("RelocMap", 554);
  d_.data += int32_t(x + int64_t(y) * d_.stride);
  d_.originX += x;
  d_.originY += y;
}

namespace {

// The unsigned cast makes a negative id large, so one comparison stops both kinds of bad id before
// VisitPixelType.
void CheckFactoryFormat(PixelFormat fmt, int line) {
  if (uint32_t(fmt) >= kPixelFormatCount) {
    ThrowImageException("Wrong format", "CreateNewImageBase", kSrcZQImage, line);
  }
}

}  // namespace

CZQImageImplBase* CZQImageImplBase::CreateNewImageBase(PixelFormat fmt, int32_t dx, int32_t dy) {
  CheckFactoryFormat(fmt, 109);
  return VisitPixelType(fmt, [&]<class P>() -> CZQImageImplBase* { return new TCZQImageImpl<P>(dx, dy); });
}

CZQImageImplBase* CZQImageImplBase::CreateNewImageBase(AVFrame* frame, PixelFormat fmt) {
  CheckFactoryFormat(fmt, 147);
  return VisitPixelType(fmt, [&]<class P>() -> CZQImageImplBase* { return new TCZQImageImpl<P>(frame); });
}

CZQImageImplBase* CZQImageImplBase::CreateNewImageBase(PixelFormat fmt) {
  CheckFactoryFormat(fmt, 71);
  return VisitPixelType(fmt, [&]<class P>() -> CZQImageImplBase* { return new TCZQImageImpl<P>(); });
}

// The member bodies live in this source file, not in the header, so a pixel type left out of the
// list below would fail to link where it is used.
#define ZQLIB_INSTANTIATE_IMAGE(P)                                       \
  template struct TCSharedImage<P>;                                      \
  template struct TZQImageData<P>;                                       \
  template class TCZQImageImpl<P>;                                       \
  template void CheckImageExtent<P>(int64_t, int64_t, const char*, int); \
  template std::shared_ptr<TCSharedImage<P>> MakeFrameBuffer<P>(int32_t, int32_t, const char*, int);

ZQLIB_INSTANTIATE_IMAGE(PxBool8)
ZQLIB_INSTANTIATE_IMAGE(PxGray)
ZQLIB_INSTANTIATE_IMAGE(PxRGB)
ZQLIB_INSTANTIATE_IMAGE(PxYUV)
ZQLIB_INSTANTIATE_IMAGE(PxYUYV)
ZQLIB_INSTANTIATE_IMAGE(PxUYVY)
ZQLIB_INSTANTIATE_IMAGE(PxRGBBayer)
ZQLIB_INSTANTIATE_IMAGE(PxYUVBayerBlock)
ZQLIB_INSTANTIATE_IMAGE(PxYUV420Block)

#undef ZQLIB_INSTANTIATE_IMAGE

}  // namespace zqlib
