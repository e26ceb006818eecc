#include "main/target/windll/image/zqimage.h"

#include <climits>
#include <cstring>

#include "main/lib/base/pixel_format.h"
#include "main/target/windll/image/image_error.h"

namespace zqlib {

namespace {

void PutLE32(uint8_t* p, int32_t v) {
  const uint32_t u = uint32_t(v);
  p[0] = uint8_t(u), p[1] = uint8_t(u >> 8), p[2] = uint8_t(u >> 16), p[3] = uint8_t(u >> 24);
}

int32_t GetLE32(const uint8_t* p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
}

void PutLE16(uint8_t* p, uint32_t v) { p[0] = uint8_t(v), p[1] = uint8_t(v >> 8); }

// BOOL8 samples, row by row, one bit each (set when the sample is not zero)
// in little-endian 16-bit words; the last word is always written, zero when
// the count is a multiple of 16.
void PackBits(uint8_t* out, const uint8_t* rows, int32_t dx, int32_t dy, int64_t rowBytes) {
  uint32_t acc = 0;
  int bits = 0;
  for (int32_t y = 0; y < dy; ++y) {
    const uint8_t* s = rows + y * rowBytes;
    for (int32_t x = 0; x < dx; ++x) {
      acc |= uint32_t(s[x] != 0) << bits;
      if (++bits == 16) {
        PutLE16(out, acc);
        out += 2;
        acc = 0;
        bits = 0;
      }
    }
  }
  PutLE16(out, acc);
}

void UnpackBits(uint8_t* rows, int64_t rowBytes, const uint8_t* in, int32_t dx, int32_t dy) {
  int64_t i = 0;
  for (int32_t y = 0; y < dy; ++y) {
    uint8_t* d = rows + y * rowBytes;
    for (int32_t x = 0; x < dx; ++x, ++i) {
      const uint8_t* word = in + 2 * (i >> 4);
      const uint32_t w = uint32_t(word[0]) | uint32_t(word[1]) << 8;
      d[x] = uint8_t((w >> (i & 15)) & 1);
    }
  }
}

}  // namespace

CZQImage::~CZQImage() { delete impl_; }

void CZQImage::Clear() {
  delete impl_;
  impl_ = nullptr;
}

void CZQImage::Install(CZQImageImplBase* impl) {
  if (impl == impl_) return;
  delete impl_;
  impl_ = impl;
}

void CZQImage::Need(const char* function, int line) const {
  if (!impl_) ThrowImageException("Using null-pointer", function, kSrcZQImageImpl, line);
}

int32_t CZQImage::GetDx() const {
  Need("GetDx", 652);
  return impl_->GetDx();
}
int32_t CZQImage::GetDy() const {
  Need("GetDy", 659);
  return impl_->GetDy();
}
int32_t CZQImage::GetDxInPixels() const {
  Need("GetDxInPixels", 666);
  return impl_->GetDxInPixels();
}
int32_t CZQImage::GetDyInPixels() const {
  Need("GetDyInPixels", 673);
  return impl_->GetDyInPixels();
}
int32_t CZQImage::GetSampleSize() const {
  Need("GetSampleSize", 694);
  return impl_->GetSampleSize();
}
int32_t CZQImage::GetScanlineSize() const {
  Need("GetScanlineSize", 701);
  return impl_->GetScanlineSize();
}

void CZQImage::CreateBySizeInPixels(PixelFormat fmt, int32_t width, int32_t height) {
  const int32_t sdx = GetSampleDx(uint32_t(fmt));
  const int32_t sdy = GetSampleDy(uint32_t(fmt));
  const int32_t dx = width / sdx;
  const int32_t dy = height / sdy;
  if (dx * sdx != width || dy * sdy != height) {
    ThrowImageException("Invalid range", "CreateBySizeInPixels", kSrcZQImageImpl, 627);
  }
  Clear();
  impl_ = CZQImageImplBase::CreateNewImageBase(fmt, dx, dy);
}

void CZQImage::ConvertOrMap(PixelFormat fmt, const CZQImage& src) {
  if (!src.impl_) {
    Clear();
    return;
  }
  if (fmt == PixelFormat::NONE) ThrowImageException("Wrong format", "ConvertOrMap", kSrcZQImage, 262);
  if (fmt == src.impl_->GetPixelFormat()) {
    if (&src == this) return;  // already shows itself
    Clear();
    impl_ = src.impl_->CreateMap();
    return;
  }
  Install(src.impl_->ConvertToNew(fmt));
}

void CZQImage::ConvertOrCopy(PixelFormat fmt, const CZQImage& src) {
  if (!src.impl_) {
    Clear();
    return;
  }
  if (fmt == PixelFormat::NONE) ThrowImageException("Wrong format", "ConvertOrCopy", kSrcZQImage, 241);
  if (fmt == src.impl_->GetPixelFormat()) {
    CopyFrom(src);
    return;
  }
  Install(src.impl_->ConvertToNew(fmt));
}

namespace {

// Copies dy rows of dx samples between two images of one format.
void CopyRows(CZQImageImplBase& dst, const CZQImageImplBase& src) {
  const int32_t rows = src.GetDy();
  const size_t rowBytes = size_t(src.GetRowSize());
  if (rowBytes == 0) return;
  const uint8_t* s = static_cast<const uint8_t*>(src.GetData());
  uint8_t* d = static_cast<uint8_t*>(dst.GetData());
  const int64_t sStep = src.GetScanlineSize();
  const int64_t dStep = dst.GetScanlineSize();
  for (int32_t y = 0; y < rows; ++y) memcpy(d + y * dStep, s + y * sStep, rowBytes);
}

}  // namespace

void CZQImage::CopyFrom(const CZQImage& src) {
  if (&src == this) return;
  if (!src.impl_) {
    Clear();
    return;
  }
  const int32_t dy = src.impl_->GetDy();
  const int32_t dx = src.impl_->GetDx();
  const PixelFormat fmt = src.impl_->GetPixelFormat();
  Clear();
  impl_ = CZQImageImplBase::CreateNewImageBase(fmt, dx, dy);
  CopyRows(*impl_, *src.impl_);
}

void CZQImage::SetPixelFormat(PixelFormat fmt) {
  if (!impl_) ThrowImageException("Using null-pointer", "SetPixelFormat", kSrcZQImage, 170);
  if (fmt == impl_->GetPixelFormat()) return;
  Install(impl_->ConvertToNew(fmt));
}

void CZQImage::OverWrite(const CZQImage& src) {
  if (!impl_) return;
  if (!src.impl_) {
    Clear();
    return;
  }
  if (&src == this) return;
  if (impl_->GetPixelFormat() != src.impl_->GetPixelFormat()) {
    ThrowImageException("Wrong format", "OverWrite", kSrcZQImage, 189);
  }
  if (impl_->GetDxInPixels() != src.impl_->GetDxInPixels() ||
      impl_->GetDyInPixels() != src.impl_->GetDyInPixels()) {
    ThrowImageException("Unknown exception", "OverWrite", kSrcZQImage, 195);
  }
  CopyRows(*impl_, *src.impl_);
}

int32_t CZQImage::GetSizeOfSavedBody_V1() const {
  if (!impl_) ThrowImageException("Using null-pointer", "GetSizeOfSavedBody_V1", kSrcZQImage, 449);
  const int32_t n = impl_->GetDx() * impl_->GetDy() * impl_->GetSampleSize();
  if (impl_->GetPixelFormat() == PixelFormat::BOOL8) return n / 8 + 16;
  return n;
}

int32_t CZQImage::GetSizeOfSaved() const { return GetSizeOfSavedBody_V1() + 32; }

void* CZQImage::SaveToBuff(void* dst) const {
  if (!impl_) ThrowImageException("Using null-pointer", "SaveToBuff", kSrcZQImage, 308);
  const int32_t total = GetSizeOfSaved();
  uint8_t* out = static_cast<uint8_t*>(dst);
  PutLE32(out + 0, 1);
  PutLE32(out + 4, total);
  PutLE32(out + 8, 32);
  PutLE32(out + 16, int32_t(impl_->GetPixelFormat()));
  PutLE32(out + 20, impl_->GetDx());
  PutLE32(out + 24, impl_->GetDy());
  uint8_t* body = out + 32;
  const auto* rows = static_cast<const uint8_t*>(static_cast<const CZQImageImplBase*>(impl_)->GetData());
  const int32_t dx = impl_->GetDx();
  const int32_t dy = impl_->GetDy();
  if (impl_->GetPixelFormat() == PixelFormat::BOOL8) {
    PackBits(body, rows, dx, dy, impl_->GetScanlineSize());
  } else {
    const size_t rowBytes = size_t(impl_->GetRowSize());
    const int64_t step = impl_->GetScanlineSize();
    if (rowBytes != 0) {
      for (int32_t y = 0; y < dy; ++y) memcpy(body + y * rowBytes, rows + y * step, rowBytes);
    }
  }
  return out + total;
}

const void* CZQImage::LoadFromBuff(const void* src, int32_t size) {
  const auto* in = static_cast<const uint8_t*>(src);
  if (!in || size < 32) ThrowImageException("Invalid or nullptr memory!", "LoadFromBuff", kSrcZQImage, 351);
  if (GetLE32(in) != 1) ReportImageGuard(kSrcZQImage, 356, "ver != 1");
  const auto fmt = PixelFormat(GetLE32(in + 16));
  const int32_t dx = GetLE32(in + 20);
  const int32_t dy = GetLE32(in + 24);
  // The body the header announces must be there before anything is made.
  if (uint32_t(fmt) < kPixelFormatCount && dx >= 0 && dy >= 0) {
    const int64_t samples = int64_t(dx) * dy;
    const int64_t sampleSize = VisitPixelType(fmt, []<class P>() { return int64_t(PixelTraits<P>::kSampleSize); });
    const int64_t need = samples > INT32_MAX ? INT64_MAX
                         : fmt == PixelFormat::BOOL8 ? 2 * ((samples + 15) / 16)
                                                     : samples * sampleSize;
    if (need > int64_t(size) - 32) {
      ThrowImageException("Invalid or nullptr memory!", "LoadFromBuff", kSrcZQImage, 351);
    }
  }
  std::unique_ptr<CZQImageImplBase> fresh(CZQImageImplBase::CreateNewImageBase(fmt, dx, dy));
  const uint8_t* body = in + 32;
  auto* rows = static_cast<uint8_t*>(fresh->GetData());
  const int64_t step = fresh->GetScanlineSize();
  if (fmt == PixelFormat::BOOL8) {
    UnpackBits(rows, step, body, dx, dy);
  } else {
    const size_t rowBytes = size_t(fresh->GetRowSize());
    if (rowBytes != 0) {
      for (int32_t y = 0; y < dy; ++y) memcpy(rows + y * step, body + y * rowBytes, rowBytes);
    }
  }
  Install(fresh.release());
  return in + size;
}

}  // namespace zqlib
