#pragma once
// The image handle: owns at most one implementation and replaces it, rather
// than changing it, whenever format, size or content change (except OverWrite
// and writes through data pointers).
#include <cstdint>
#include <memory>

#include "main/target/windll/image/zqimage_impl.h"

struct AVFrame;

namespace zqlib {

struct CBinData;

class CZQImage {
 public:
  CZQImage() = default;
  CZQImage(const CZQImage&) = delete;
  CZQImage& operator=(const CZQImage&) = delete;
  virtual ~CZQImage();

  void Clear();
  void CreateBySizeInPixels(PixelFormat fmt, int32_t width, int32_t height);
  void ConvertOrMap(PixelFormat fmt, const CZQImage& src);
  void ConvertOrCopy(PixelFormat fmt, const CZQImage& src);
  void CopyFrom(const CZQImage& src);
  void SetPixelFormat(PixelFormat fmt);
  void OverWrite(const CZQImage& src);

  bool IsEmpty() const { return impl_ == nullptr; }
  PixelFormat GetPixelFormat() const { return impl_ ? impl_->GetPixelFormat() : PixelFormat::NONE; }
  int32_t GetDx() const;
  int32_t GetDy() const;
  int32_t GetDxInPixels() const;
  int32_t GetDyInPixels() const;
  int32_t GetSampleSize() const;
  int32_t GetScanlineSize() const;
  AVFrame* GetAVFrame() const { return impl_ ? impl_->GetAVFrame() : nullptr; }

  template <class T>
  T* GetPtrAs() {
    Need("GetPtrAs", 720);
    return static_cast<T*>(impl_->GetData());
  }
  template <class T>
  T* GetPtrAs(int32_t x, int32_t y) {
    Need("GetPtrAs", 728);
    return static_cast<T*>(impl_->GetPtrAt(x, y));
  }
  template <class T>
  const T* GetPtrAs() const {
    Need("GetPtrAs", 736);
    return static_cast<const T*>(static_cast<const CZQImageImplBase*>(impl_)->GetData());
  }

  // The implementation, or null for an empty image.
  CZQImageImplBase* Impl() const { return impl_; }
  // Takes ownership of impl, deleting the previous one.
  void Install(CZQImageImplBase* impl);

  // The ZQImage memory format: a 32-byte header, then the rows.
  int32_t GetSizeOfSavedBody_V1() const;
  int32_t GetSizeOfSaved() const;
  void* SaveToBuff(void* dst) const;
  const void* LoadFromBuff(const void* src, int32_t size);

  // The same block carried in a shared byte buffer (from its start offset).
  void SaveToBindata(std::shared_ptr<CBinData>& bin) const;
  std::shared_ptr<CBinData> ToBindata() const;
  // An empty bin gives a 16 x 1 GRAY image; a version other than 1 is refused.
  CZQImage& FromBindata(const std::shared_ptr<CBinData>& bin);
  void LoadFromBindata(const std::shared_ptr<CBinData>& bin);

 private:
  // Throws "Using null-pointer" (zqimage_impl, line) for an empty image.
  void Need(const char* function, int line) const;

  CZQImageImplBase* impl_ = nullptr;
};

}  // namespace zqlib
