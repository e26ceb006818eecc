#pragma once
// Image implementations: one TCZQImageImpl<P> per pixel type, each a window
// (TZQImageData<P>) onto a shared, frame-backed pixel buffer (TCSharedImage<P>).
// Sizes, strides and positions are in samples of P unless named otherwise.
#include <cstdint>
#include <memory>

#include "main/lib/base/pixel_types.h"

struct AVFrame;

namespace zqlib {

struct TImageRect {
  int64_t x = 0, y = 0, dx = 0, dy = 0;
  bool operator==(const TImageRect&) const = default;
};

// Corners; the second is just past the last sample.
struct TImageBounds {
  int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The shared pixel buffer. Frees its memory when the last holder goes, if owned:
// through the host's frame manager when it has a frame, else with free().
template <class P>
struct TCSharedImage {
  int32_t stride = 0;
  P* data = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  AVFrame* frame = nullptr;
  bool owned = false;

  TCSharedImage() = default;
  TCSharedImage(const TCSharedImage&) = delete;
  TCSharedImage& operator=(const TCSharedImage&) = delete;
  ~TCSharedImage();
};

// Checks that an image of dx x dy samples of P has pixel sizes, a row size and
// a byte size that fit int32; throws "Invalid range" (function, line given)
// otherwise.
template <class P>
void CheckImageExtent(int64_t dx, int64_t dy, const char* function, int line);

// Makes an owned buffer of dx x dy samples over a frame from the host's frame
// manager. Throws "Invalid range" for sizes that do not fit and "Using
// null-pointer" when no usable frame comes back for a non-empty size (a frame
// that did come back is returned to the manager first).
template <class P>
std::shared_ptr<TCSharedImage<P>> MakeFrameBuffer(int32_t dx, int32_t dy, const char* function, int line);

// The window descriptor: data points at sample (originX, originY) of buffer.
template <class P>
struct TZQImageData {
  int32_t stride = 0;
  P* data = nullptr;
  int32_t dx = 0;
  int32_t dy = 0;
  std::shared_ptr<TCSharedImage<P>> buffer;
  int64_t originX = 0;
  int64_t originY = 0;

  // Gives the descriptor a packed buffer of dx x dy samples; keeps a sole
  // buffer of exactly that size.
  void Allocate(int32_t dx, int32_t dy);
  // Makes this descriptor a window of source at rect (relative to source's
  // window), sharing its buffer; an empty source drops this one's buffer.
  void MapRect(const TZQImageData& source, const TImageRect& rect);

  P* Row(int32_t y) const { return data + int64_t(y) * stride; }
};

// The abstract implementation behind an image handle: 32 virtual slots.
class CZQImageImplBase {
 public:
  virtual ~CZQImageImplBase() = default;
  virtual CZQImageImplBase* CreateNewImage(PixelFormat fmt) = 0;
  virtual TImageRect GetRect() const = 0;
  virtual TImageRect GetRectInPixels() const = 0;
  virtual int32_t GetDx() const = 0;
  virtual int32_t GetDy() const = 0;
  virtual int32_t GetDxInPixels() const = 0;
  virtual int32_t GetDyInPixels() const = 0;
  virtual int32_t GetSampleDx() const = 0;
  virtual int32_t GetSampleDy() const = 0;
  virtual int32_t GetSampleSize() const = 0;
  virtual int32_t GetScanline() const = 0;
  virtual int32_t GetScanlineSize() const = 0;
  virtual int32_t GetRowSize() const = 0;
  virtual int32_t GetDxInSamples() const = 0;
  virtual void GetSizeInSamplesOf(int32_t* outDx, int32_t* outDy, PixelFormat fmt) const = 0;
  virtual void* GetData() = 0;
  virtual void* GetPtrAt(int32_t x, int32_t y) = 0;
  virtual const void* GetData() const = 0;
  virtual const void* GetPtrAt(int32_t x, int32_t y) const = 0;
  virtual void* GetImageData() = 0;  // the embedded TZQImageData<P>
  virtual PixelFormat GetPixelFormat() const = 0;
  virtual CZQImageImplBase* ConvertToNew(PixelFormat fmt) = 0;
  virtual CZQImageImplBase* CreateMap() = 0;
  virtual CZQImageImplBase* CreateMap(const TImageBounds& bounds) = 0;
  virtual CZQImageImplBase* CreateMap(const TImageRect& rect) = 0;
  virtual void RelocMapX(int32_t x) = 0;
  virtual void RelocMapY(int32_t y) = 0;
  virtual void RelocMap(int32_t x, int32_t y) = 0;
  virtual long GetUseCount() const = 0;
  virtual AVFrame* GetAVFrame() = 0;

  // The factory: new implementations by format id (ids above 8: "Wrong format").
  static CZQImageImplBase* CreateNewImageBase(PixelFormat fmt, int32_t dx, int32_t dy);
  static CZQImageImplBase* CreateNewImageBase(AVFrame* frame, PixelFormat fmt);
  static CZQImageImplBase* CreateNewImageBase(PixelFormat fmt);
};

template <class P>
class TCZQImageImpl final : public CZQImageImplBase {
 public:
  using Traits = PixelTraits<P>;

  TCZQImageImpl() = default;
  TCZQImageImpl(int32_t dx, int32_t dy);
  explicit TCZQImageImpl(AVFrame* frame);
  ~TCZQImageImpl() override = default;

  CZQImageImplBase* CreateNewImage(PixelFormat fmt) override;
  TImageRect GetRect() const override { return {0, 0, d_.dx, d_.dy}; }
  TImageRect GetRectInPixels() const override {
    return {0, 0, int64_t(d_.dx) * Traits::kSampleDx, int64_t(d_.dy) * Traits::kSampleDy};
  }
  int32_t GetDx() const override { return d_.dx; }
  int32_t GetDy() const override { return d_.dy; }
  int32_t GetDxInPixels() const override { return d_.dx * Traits::kSampleDx; }
  int32_t GetDyInPixels() const override { return d_.dy * Traits::kSampleDy; }
  int32_t GetSampleDx() const override { return Traits::kSampleDx; }
  int32_t GetSampleDy() const override { return Traits::kSampleDy; }
  int32_t GetSampleSize() const override { return Traits::kSampleSize; }
  int32_t GetScanline() const override { return d_.stride; }
  int32_t GetScanlineSize() const override { return d_.stride * Traits::kSampleSize; }
  int32_t GetRowSize() const override { return d_.dx * Traits::kSampleSize; }
  int32_t GetDxInSamples() const override { return d_.dx; }
  void GetSizeInSamplesOf(int32_t* outDx, int32_t* outDy, PixelFormat fmt) const override;
  void* GetData() override { return d_.data; }
  void* GetPtrAt(int32_t x, int32_t y) override { return d_.data + (x + y * d_.stride); }
  const void* GetData() const override { return d_.data; }
  const void* GetPtrAt(int32_t x, int32_t y) const override { return d_.data + (x + y * d_.stride); }
  void* GetImageData() override { return &d_; }
  PixelFormat GetPixelFormat() const override { return Traits::kFormat; }
  CZQImageImplBase* ConvertToNew(PixelFormat fmt) override;
  CZQImageImplBase* CreateMap() override;
  CZQImageImplBase* CreateMap(const TImageBounds& bounds) override;
  CZQImageImplBase* CreateMap(const TImageRect& rect) override;
  void RelocMapX(int32_t x) override;
  void RelocMapY(int32_t y) override;
  void RelocMap(int32_t x, int32_t y) override;
  long GetUseCount() const override { return d_.buffer ? d_.buffer.use_count() : 0; }
  AVFrame* GetAVFrame() override { return d_.data && d_.buffer ? d_.buffer->frame : nullptr; }

  TZQImageData<P>& Data() { return d_; }
  const TZQImageData<P>& Data() const { return d_; }

 private:
  void CheckMapped(const char* function, int line) const;

  TZQImageData<P> d_;
};

// The typed descriptor of an implementation whose format is P's.
template <class P>
TZQImageData<P>& ImageDataOf(CZQImageImplBase& impl) {
  return *static_cast<TZQImageData<P>*>(impl.GetImageData());
}
template <class P>
const TZQImageData<P>& ImageDataOf(const CZQImageImplBase& impl) {
  return *static_cast<const TZQImageData<P>*>(const_cast<CZQImageImplBase&>(impl).GetImageData());
}

}  // namespace zqlib
