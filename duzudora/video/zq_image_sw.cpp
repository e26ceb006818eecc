// System-memory copies of pictures decoded on the GPU.
#include "duzudora/video/zq_image.h"

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

// Direct3D 9's flag that stops a lock from adding a dirty region. The lock in CreateSWImage only
// reads.
constexpr uint32_t kLockNoDirtyUpdate = 0x8000;

// The locked bits as frame planes. The chroma planes follow the surface's
// own rows, which decoders align beyond the picture's height.
void PlanesOf(AVPixelFormat AFormat, uint8_t* ABits, int32_t APitch, int32_t ASurfaceHeight,
              const uint8_t* AData[4], int AStrides[4]) {
  // Only the planes the format has are filled in, so the caller passes zeroed arrays. A packed
  // format uses just plane 0.
  AData[0] = ABits;
  AStrides[0] = APitch;
  // The product is taken in 64 bits. A 1080-row picture in a surface of 1088 rows with pitch 2048
  // has its chroma at 1088 * 2048 = 2228224; counting 1080 rows would land inside the luma
  // padding.
  uint8_t* chroma = ABits + int64_t(ASurfaceHeight) * APitch;
  if (AFormat == AV_PIX_FMT_NV12) {
    AData[1] = chroma;
    AStrides[1] = APitch;
  } else if (AFormat == AV_PIX_FMT_YUV420P) {  // YV12: V before U, half pitch
    AStrides[1] = AStrides[2] = APitch / 2;
    // In the same example V starts at 2228224 and U follows 544 * 1024 = 557056 bytes later. The
    // indices are crossed because FFmpeg expects U in plane 1 and V in plane 2.
    AData[2] = chroma;
    AData[1] = chroma + int64_t(ASurfaceHeight / 2) * (APitch / 2);
  }
}

// Owns one COM reference, so each early return in CreateSWImage releases the render target.
class TSurfaceRef {
 public:
  ~TSurfaceRef() {
    if (FSurface) FSurface->Release();
  }
  // Serves as the out parameter of CreateRenderTarget. A pointer already held would be overwritten
  // without a Release, so use it only while the holder is empty.
  IDirect3DSurface9** operator&() { return &FSurface; }
  IDirect3DSurface9* get() const { return FSurface; }

 private:
  IDirect3DSurface9* FSurface = nullptr;
};

}  // namespace

// Copies the decoded surface into a new system-memory image, or returns null. Mode 1 lets the GPU
// scale and convert into a render target and reads that back; mode 0 locks the decoder surface
// itself and leaves the conversion to the CPU. `aScaleContext` may be null or point to a
// SwsContext pointer that the caller keeps between calls.
IZQImagePtr TZQImage::CreateSWImage(const TZQSWImageRequest& aRequest, void* aScaleContext) {
  IDirect3DSurface9* surface = GetHWSurface();
  if (!FFrame || !surface) return nullptr;
  D3DSURFACE_DESC desc;
  if (surface->GetDesc(&desc) < 0) return nullptr;
  // The picture must lie inside its surface, or the copy would read past it.
  if (FFrame->width <= 0 || FFrame->height <= 0 || uint32_t(FFrame->width) > desc.Width ||
      uint32_t(FFrame->height) > desc.Height)
    return nullptr;
  // A ScaleDown of zero or less counts as 1. At scale 4, 1920x1080 becomes 480x270, and a side
  // that truncates to 0 is refused.
  const int32_t scale = std::max(aRequest.ScaleDown, 1);
  const int32_t width = FFrame->width / scale, height = FFrame->height / scale;
  if (width <= 0 || height <= 0) return nullptr;

  // These variables describe the surface that will be locked, and mode 1 redirects them to its
  // render target. `sourceRows` is the surface's full height, which locates the chroma planes;
  // `sourceHeight` is the number of picture rows to read.
  IDirect3DSurface9* source = surface;
  D3DFORMAT sourceFormat = desc.Format;
  int32_t sourceWidth = FFrame->width, sourceHeight = FFrame->height, sourceRows = int32_t(desc.Height);
  TSurfaceRef target;
  std::shared_ptr<TZQImage> result;
  // Let go of the last copy first, so its memory can serve this one instead
  // of a fresh, page-faulting allocation per frame.
  FSWImage.reset();
  // FSWImage is already empty here, so a null return from this point on also means there is no
  // cached copy.
  if (aRequest.CopyMode == 1) {
    if (aRequest.PixelFormat != 2 && aRequest.PixelFormat != 10) return nullptr;
    IDirect3DDevice9* device = MainDirectX ? MainDirectX->D3DDevice() : nullptr;
    if (!device) return nullptr;
    result = CreateBySizeInPixels(aRequest.PixelFormat, width, height);
    const D3DFORMAT format = ZQPixelFormatToD3DFormat(result);
    // The 1 after the multisample arguments makes the target lockable, which LockRect below
    // depends on.
    if (device->CreateRenderTarget(uint32_t(width), uint32_t(height), format, D3DMULTISAMPLE_NONE, 0, 1,
                                   &target, nullptr) < 0 ||
        !target.get())
      return nullptr;
    // Only the picture: decoder surfaces have rows below it.
    const RECT picture{0, 0, FFrame->width, FFrame->height};
    // The null destination rectangle means the whole target, so this one call both scales and
    // converts.
    if (device->StretchRect(surface, &picture, target.get(), nullptr,
                            D3DTEXTUREFILTERTYPE(VideoFeatures.StrechRectFilter)) < 0)
      return nullptr;
    source = target.get();
    sourceFormat = format;
    sourceWidth = width;
    sourceHeight = sourceRows = height;
  } else if (aRequest.CopyMode == 0) {
    result = CreateBySizeInPixels(aRequest.PixelFormat, width, height);
  } else {
    return nullptr;
  }
  AVFrame* out = result->GetFrame();
  if (!out || !out->data[0]) return nullptr;
  const AVPixelFormat sourceAV = D3DFormatToAVPixelFormat(sourceFormat);

  D3DLOCKED_RECT locked;
  // From here to UnlockRect there must be no return, or the surface would stay locked. A failed
  // conversion is therefore only noted in `copied`.
  if (source->LockRect(&locked, nullptr, D3DLOCK_READONLY | kLockNoDirtyUpdate) < 0) return nullptr;
  bool copied = true;
  auto* bits = static_cast<uint8_t*>(locked.pBits);
  // The plain copy neither converts nor resizes, so it needs equal formats and a scale of 1. Other
  // cases go through swscale.
  if (sourceAV == result->GetAVPixelFormat() && scale == 1) {
    CopyBitsToImage(result, bits, locked.Pitch, sourceRows);
  } else {
    const uint8_t* planes[4] = {};
    int strides[4] = {};
    PlanesOf(sourceAV, bits, locked.Pitch, sourceRows, planes, strides);
    auto** cached = static_cast<SwsContext**>(aScaleContext);
    SwsContext* scaler =
        sws_getCachedContext(cached ? *cached : nullptr, sourceWidth, sourceHeight, sourceAV, width, height,
                             result->GetAVPixelFormat(), SWS_BICUBIC, nullptr, nullptr, nullptr);
    copied = scaler && sws_scale(scaler, planes, strides, 0, sourceHeight, out->data, out->linesize) > 0;
    // sws_getCachedContext frees the old context when the parameters differ, and it may return
    // null. The caller's pointer is therefore overwritten even on failure, as it could otherwise
    // refer to freed memory.
    if (cached)
      *cached = scaler;
    else
      sws_freeContext(scaler);
  }
  source->UnlockRect();
  if (!copied) return nullptr;
  // The image is shared between the caller and FSWImage, which holds it until the next call resets
  // it.
  FSWImage = result;
  return result;
}

}  // namespace duzudora
