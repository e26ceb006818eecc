// The six image exports: an image handle is a CZQImage.
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

#include "main/lib/base/image_error.h"
#include "main/target/windll/export_frame.h"
#include "main/target/windll/image/zqimage.h"
#include "zqlib.h"

using zqlib::CZQImage;

namespace {

// Source label for this group of exports, used in thrown errors and in the failure log.
constexpr const char* kBaseApi = "main/target/windll/base_api";

// The cast checks nothing but null: the handle must come from one of the create exports and not
// yet be destroyed.
CZQImage& ImageOf(zqlib_image* image, const char* exportName) {
  if (!image) zqlib::ThrowImageException("Using null-pointer", exportName, kBaseApi, 0);
  return *reinterpret_cast<CZQImage*>(image);
}

}  // namespace

extern "C" {

zqlib_image* zqlib_zqimage_create(void) {
  return zqlib::RunGuardedExport("zqlib_zqimage_create", kBaseApi, 1, static_cast<zqlib_image*>(nullptr),
                                 [] { return reinterpret_cast<zqlib_image*>(new CZQImage); });
}

zqlib_image* zqlib_zqimage_create_avframe(struct AVFrame* frame, int32_t pixelFormat) {
  return zqlib::RunGuardedExport(
      "zqlib_zqimage_create_avframe", kBaseApi, 2, static_cast<zqlib_image*>(nullptr), [&] {
        // Owned by the unique_ptr until release, so the image is deleted if wrapping the frame or
        // installing the result throws.
        auto image = std::make_unique<CZQImage>();
        image->Install(zqlib::CZQImageImplBase::CreateNewImageBase(frame, zqlib::PixelFormat(pixelFormat)));
        return reinterpret_cast<zqlib_image*>(image.release());
      });
}

struct AVFrame* zqlib_zqimage_get_avframe(zqlib_image* image) {
  return zqlib::RunGuardedExport("zqlib_zqimage_get_avframe", kBaseApi, 3, static_cast<AVFrame*>(nullptr),
                                 [&] { return ImageOf(image, "zqlib_zqimage_get_avframe").GetAVFrame(); });
}

void zqlib_zqimage_loadFromZQMem(zqlib_image* image, const zqlib_buffer* block) {
  zqlib::RunGuardedExport("zqlib_zqimage_loadFromZQMem", kBaseApi, 4, [&] {
    CZQImage& img = ImageOf(image, "zqlib_zqimage_loadFromZQMem");
    // A size the loader cannot take whole is refused, not cut to 32 bits.
    if (!block || block->size < 0 || block->size > INT32_MAX) {
      // The exception carries the loader's name, while the barrier's log line still names this
      // export.
      zqlib::ThrowImageException("Invalid or nullptr memory!", "LoadFromBuff", zqlib::kSrcZQImage, 351);
    }
    // The check above makes the narrowing lossless. A null data pointer is not caught here and
    // reaches the loader as it is.
    img.LoadFromBuff(block->data, int32_t(block->size));
  });
}

void zqlib_zqimage_saveToZQMem(zqlib_image* image, void* ctx, zqlib_write_fn write) {
  zqlib::RunGuardedExport("zqlib_zqimage_saveToZQMem", kBaseApi, 5, [&] {
    const CZQImage& img = ImageOf(image, "zqlib_zqimage_saveToZQMem");
    // Checked before the picture is serialised, so a missing callback costs no allocation.
    if (!write) zqlib::ThrowImageException("Using null-pointer", "zqlib_zqimage_saveToZQMem", kBaseApi, 5);
    // Zeroed: the reserved header bytes and a BOOL8 tail carry nothing old.
    std::vector<uint8_t> blob(size_t(img.GetSizeOfSaved()), 0);
    // SaveToBuff is given no length, so the buffer must already have the full GetSizeOfSaved size.
    img.SaveToBuff(blob.data());
    // The blob dies with the body, so the host must copy the bytes during the call.
    write(ctx, blob.data(), uint32_t(blob.size()));
  });
}

void zqlib_zqimage_destroy(zqlib_image* image) {
  zqlib::CFpuGuard guard;
  // Null is allowed. The handle comes by value, so the host's variable is not cleared, unlike with
  // the decoder and encoder exports, and must not be used again.
  delete reinterpret_cast<CZQImage*>(image);
}

}  // extern "C"
