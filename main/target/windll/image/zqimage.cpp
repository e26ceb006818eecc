/*
 * Manages the one pixel implementation an image handle owns, and turns it into, or rebuilds it
 * from, a flat block of a 32-byte header and packed rows. Conversions, copies and loads get a new
 * implementation from the factory, ConvertToNew or CreateMap and put it in place of the old one.
 * Saving runs from GetSizeOfSaved, which sizes the destination, to SaveToBuff; loading runs
 * through LoadFromBuff, which checks the block before it allocates. The Bindata methods wrap these
 * two around a shared byte buffer. An empty source empties the destination, while asking an empty
 * image for its size throws.
 */
#include "main/target/windll/image/zqimage.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/image_error.h"
#include "main/lib/base/pixel_format.h"
#include "main/target/windll/image/zqimage_format.h"

namespace zqlib {

CZQImage::~CZQImage() { delete impl_; }

void CZQImage::Clear() {
  delete impl_;
  impl_ = nullptr;
}

void CZQImage::Install(CZQImageImplBase* impl) {
  // Installing the implementation already held must do nothing, since deleting it first would
  // leave impl_ pointing at freed memory.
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

// Sizes must be whole samples: with samples 2 pixels wide, a width of 7 gives dx 3, and 3 * 2 is
// not 7, so it throws. The test comes before Clear, so a refused size leaves the old image in
// place.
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
    // src is another handle here, so Clear cannot delete the implementation about to be mapped.
    // The map shares src's buffer, so later writes through either image show in both.
    Clear();
    impl_ = src.impl_->CreateMap();
    return;
  }
  // Conversion finishes before Install deletes the old implementation, so src may be this same
  // image, and a conversion that throws leaves it unchanged.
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
  // The two scanlines can differ: src may be a window in a wider buffer, where the bytes after
  // rowBytes belong to pixels outside the window.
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
  // The new image is packed to src's window size, even when src maps part of a larger buffer. Once
  // Clear has run, a failed creation leaves this image empty.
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
  // Pixels go into the existing buffer, so images that map it see the change too. Equal format and
  // pixel size mean equal sample counts, which CopyRows needs because it takes the row count and
  // row size from src alone.
  CopyRows(*impl_, *src.impl_);
}

int32_t CZQImage::GetSizeOfSavedBody_V1() const {
  if (!impl_) ThrowImageException("Using null-pointer", "GetSizeOfSavedBody_V1", kSrcZQImage, 449);
  const int32_t n = impl_->GetDx() * impl_->GetDy() * impl_->GetSampleSize();
  // Samples are saved as bits here. 20 x 3 samples give 60 / 8 + 16 = 23 bytes, while
  // PackBool8Bits writes 60 / 16 + 1 = 4 words, or 8 bytes; the added 16 covers the rounding and
  // the extra word.
  if (impl_->GetPixelFormat() == PixelFormat::BOOL8) return n / 8 + 16;
  return n;
}

int32_t CZQImage::GetSizeOfSaved() const { return GetSizeOfSavedBody_V1() + 32; }

// dst must hold GetSizeOfSaved bytes. Header bytes 12 to 15 and 28 to 31, and BOOL8 body bytes
// after the last packed word, are not written, so a caller who needs them defined clears dst
// first, as SaveToBindata does.
void* CZQImage::SaveToBuff(void* dst) const {
  if (!impl_) ThrowImageException("Using null-pointer", "SaveToBuff", kSrcZQImage, 308);
  const int32_t total = GetSizeOfSaved();
  uint8_t* out = static_cast<uint8_t*>(dst);
  PutLE32(out + 0, 1u);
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
    PackBool8Bits(body, rows, dx, dy, impl_->GetScanlineSize());
  } else {
    const size_t rowBytes = size_t(impl_->GetRowSize());
    const int64_t step = impl_->GetScanlineSize();
    if (rowBytes != 0) {
      ImageRowsWalked() += uint64_t(dy);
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
    const int64_t sampleSize =
        VisitPixelType(fmt, []<class P>() { return int64_t(PixelTraits<P>::kSampleSize); });
    // Counts the bytes the loops below read. 17 BOOL8 samples need 2 * ((17 + 15) / 16) = 4 bytes,
    // since UnpackBool8Bits reads whole words. More than INT32_MAX samples become a need that no
    // size can meet.
    const int64_t need = samples > INT32_MAX         ? INT64_MAX
                         : fmt == PixelFormat::BOOL8 ? 2 * ((samples + 15) / 16)
                                                     : samples * sampleSize;
    if (need > int64_t(size) - 32) {
      ThrowImageException("Invalid or nullptr memory!", "LoadFromBuff", kSrcZQImage, 351);
    }
  }
  // Built aside and installed last, so a throw up to that point keeps the old image. A bad format
  // id or a negative size skips the check above and is refused in this call.
  std::unique_ptr<CZQImageImplBase> fresh(CZQImageImplBase::CreateNewImageBase(fmt, dx, dy));
  const uint8_t* body = in + 32;
  auto* rows = static_cast<uint8_t*>(fresh->GetData());
  const int64_t step = fresh->GetScanlineSize();
  if (fmt == PixelFormat::BOOL8) {
    UnpackBool8Bits(rows, step, body, dx, dy);
  } else {
    const size_t rowBytes = size_t(fresh->GetRowSize());
    if (rowBytes != 0) {
      ImageRowsWalked() += uint64_t(dy);
      for (int32_t y = 0; y < dy; ++y) memcpy(rows + y * step, body + y * rowBytes, rowBytes);
    }
  }
  Install(fresh.release());
  return in + size;
}

void CZQImage::SaveToBindata(std::shared_ptr<CBinData>& bin) const {
  const int32_t size = GetSizeOfSaved();
  if (!bin || !bin->buffer) ThrowImageException("Using null-pointer", "SaveToBindata", kSrcZQImage, 470);
  // Cleared first, so reserved bytes and a BOOL8 tail carry no old bytes.
  bin->buffer->assign(size_t(size), 0);
  bin->start = 0;
  SaveToBuff(bin->buffer->data());
}

std::shared_ptr<CBinData> CZQImage::ToBindata() const {
  auto bin = std::make_shared<CBinData>();
  SaveToBindata(bin);
  return bin;
}

namespace {

// The bytes of a bin as LoadFromBuff takes them.
int32_t BinSize(const CBinData& bin) { return int32_t(std::min<size_t>(bin.Size(), INT32_MAX)); }

}  // namespace

CZQImage& CZQImage::FromBindata(const std::shared_ptr<CBinData>& bin) {
  if (!bin || !bin->buffer) {
    CreateBySizeInPixels(PixelFormat::GRAY, 16, 1);
    return *this;
  }
  const uint8_t* p = bin->Data();
  const int32_t size = BinSize(*bin);
  // Fewer than 4 bytes cannot hold a version, so they go on to LoadFromBuff, which refuses a block
  // under 32 bytes.
  if (size >= 4 && GetLE32(p) != 1) ThrowImageException("Wrong format", "FromBindata", kSrcZQImage, 291);
  LoadFromBuff(p, size);
  return *this;
}

void CZQImage::LoadFromBindata(const std::shared_ptr<CBinData>& bin) {
  if (!bin || !bin->buffer)
    ThrowImageException("Invalid or nullptr memory!", "LoadFromBuff", kSrcZQImage, 351);
  LoadFromBuff(bin->Data(), BinSize(*bin));
}

}  // namespace zqlib
