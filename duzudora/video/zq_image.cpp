/*
 * Holds a picture as one FFmpeg frame and keeps its program code, FFmpeg format and sample sizes
 * in step with it. A frame starts out owned by the picture; once GetZQImage hands it to the
 * library, the library image owns it and FFrame is only a view into it, which is why Clear decides
 * who frees. New pixels come from AllocFrame, from a scaled conversion in ConvertFrom or from a
 * library memory block, and SetSampleData then derives the figures that pixel addressing and the
 * packed-row check rely on. The frame callbacks must be registered before the library allocates
 * pixels, so that runs during static initialisation.
 */
#include "duzudora/video/zq_image.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <climits>
#include <cstring>
#include <mutex>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_debug.h"

namespace duzudora {

namespace {

constexpr const char* kUnsupportedAV = "AVPixelFormatToZQPixelFormat: Unsupported pixel format.";
constexpr const char* kUnsupportedData = "GetPixelFormatData: Unsupported pixel format.";
constexpr const char* kNoD3DMatch = "IZQImage. Cannot match pixelformat.";

// Offset of the PixelFormat field in a ZQImage memory block.
constexpr size_t kBlockPixelFormatOffset = 16;
// LoadFromZQMem refuses shorter blocks, which keeps its four-byte read at offset 16 inside the
// block.
constexpr size_t kBlockHeaderSize = 32;

constexpr zqlib_write_fn kWriteFn = &ZQMemWriteFn;

// Returns null for a code without a format, leaving aFrame alone; if the buffer allocation fails,
// a passed aFrame is freed too, so the caller must replace its pointer with the result. A width or
// height of zero or less is no failure: the frame comes back without a buffer and with its format
// unset.
AVFrame* AllocFrame(AVFrame* aFrame, int32_t aWidth, int32_t aHeight, TZQPixelFormat aPixelFormat) {
  const AVPixelFormat format = ZQPixelFormatToAVPixelFormat(aPixelFormat, false);
  if (format == AV_PIX_FMT_NONE) return nullptr;
  AVFrame* frame = aFrame ? aFrame : av_frame_alloc();
  if (!frame) return nullptr;
  if (aWidth > 0 && aHeight > 0) {
    frame->width = aWidth;
    frame->height = aHeight;
    frame->format = format;
    // Alignment 1 for every format: the library reads packed rows.
    if (av_frame_get_buffer(frame, 1) < 0) {
      av_frame_free(&frame);
      return nullptr;
    }
  }
  return frame;
}

// The codes whose frames the library can hold as they are.
bool IsLibraryCode(TZQPixelFormat aCode) { return aCode >= 0 && aCode <= 5; }

}  // namespace

// ---- mappings ---------------------------------------------------------------

TZQPixelFormat AVPixelFormatToZQPixelFormat(AVPixelFormat aFormat, bool aRaise) {
  // Several formats share a code, so the mapping loses detail: full-range YUVJ420P becomes 8 like
  // YUV420P, and a DXVA2 surface becomes 9 like NV12 in memory. Code that must tell those apart
  // has to look at the FFmpeg format.
  switch (aFormat) {
    case AV_PIX_FMT_YUV420P:
    case AV_PIX_FMT_YUVJ420P:
      return 8;
    case AV_PIX_FMT_YUYV422:
      return 4;
    case AV_PIX_FMT_RGB24:
      return 3;
    case AV_PIX_FMT_GRAY8:
      return 0;
    case AV_PIX_FMT_UYVY422:
      return 5;
    case AV_PIX_FMT_NV12:
    case AV_PIX_FMT_DXVA2_VLD:
      return 9;
    case AV_PIX_FMT_BGRA:
      return 2;
    case AV_PIX_FMT_RGB565LE:
      return 10;
    case AV_PIX_FMT_NONE:
      return kZQPixelFormatNone;
    default:
      break;
  }
  if (aRaise) throw Exception(kUnsupportedAV);
  return kZQPixelFormatNone;
}

// Not the inverse of the mapping above: 3 gives 32-bit BGRA although RGB24 maps to 3, and 1 gives
// GRAY8, which maps back to 0. Codes 6 and 7 have no FFmpeg format and count as unsupported, while
// -1 is accepted and gives NONE even with aRaise set.
AVPixelFormat ZQPixelFormatToAVPixelFormat(TZQPixelFormat aFormat, bool aRaise) {
  switch (aFormat) {
    case 0:
    case 1:
      return AV_PIX_FMT_GRAY8;
    case 2:
    case 3:
      return AV_PIX_FMT_BGRA;
    case 4:
      return AV_PIX_FMT_YUYV422;
    case 5:
      return AV_PIX_FMT_UYVY422;
    case 8:
      return AV_PIX_FMT_YUV420P;
    case 9:
      return AV_PIX_FMT_NV12;
    case 10:
      return AV_PIX_FMT_RGB565LE;
    case kZQPixelFormatNone:
      return AV_PIX_FMT_NONE;
    default:
      break;
  }
  if (aRaise) throw Exception(kUnsupportedAV);
  return AV_PIX_FMT_NONE;
}

// A sample is the smallest addressable group of pixels. Codes 4 and 5 pack two pixels into four
// bytes, so a 640-pixel row takes 640 / 2 * 4 = 1280 bytes. For 8 and 9 the figures describe the
// luma plane only.
void GetPixelFormatData(TZQPixelFormat aFormat, int32_t& aSampleSize, int32_t& aSampleWidth) {
  switch (aFormat) {
    case 0:
    case 1:
    case 8:
    case 9:
      aSampleSize = 1;
      aSampleWidth = 1;
      return;
    case 2:
      aSampleSize = 4;
      aSampleWidth = 1;
      return;
    case 3:
      aSampleSize = 3;
      aSampleWidth = 1;
      return;
    case 4:
    case 5:
      aSampleSize = 4;
      aSampleWidth = 2;
      return;
    case 10:
      aSampleSize = 2;
      aSampleWidth = 1;
      return;
    default:
      throw Exception(kUnsupportedData);
  }
}

AVPixelFormat D3DFormatToAVPixelFormat(D3DFORMAT aFormat) {
  switch (aFormat) {
    case D3DFMT_X8R8G8B8:
      return AV_PIX_FMT_BGRA;
    case D3DFMT_R5G6B5:
      return AV_PIX_FMT_RGB565LE;
    case D3DFMT_L8:
      return AV_PIX_FMT_GRAY8;
    case D3DFMT_NV12:
      return AV_PIX_FMT_NV12;
    case D3DFMT_YV12:
      return AV_PIX_FMT_YUV420P;
    case D3DFMT_YUY2:
      return AV_PIX_FMT_YUYV422;
    default:
      throw Exception(kNoD3DMatch);
  }
}

D3DFORMAT ZQPixelFormatToD3DFormat(const IZQImagePtr& aImage) {
  // A null image is treated as having no format and raises, as do codes 0, 3 and 5, although those
  // have an FFmpeg format.
  switch (aImage ? aImage->GetPixelFormat() : kZQPixelFormatNone) {
    case 1:
      return D3DFMT_L8;
    case 2:
      return D3DFMT_X8R8G8B8;
    case 4:
      return D3DFMT_YUY2;
    case 8:
      return D3DFMT_YV12;
    case 9:
      return D3DFMT_NV12;
    case 10:
      return D3DFMT_R5G6B5;
    default:
      throw Exception(kNoD3DMatch);
  }
}

// ---- frame manager -----------------------------------------------------------

AVFrame* AllocAVFrame(uint32_t aDx, uint32_t aDy, uint32_t aPixelFormat) noexcept {
  // Checked before the casts: a size such as 0x80000000 would turn negative, and AllocFrame would
  // then return a frame without a buffer instead of null.
  if (aDx > uint32_t(INT32_MAX) || aDy > uint32_t(INT32_MAX) || aPixelFormat > uint32_t(INT32_MAX)) {
    return nullptr;
  }
  return AllocFrame(nullptr, int32_t(aDx), int32_t(aDy), TZQPixelFormat(aPixelFormat));
}

// av_frame_free clears only this local copy of the pointer; the caller's own pointer is left
// dangling.
void FreeAVFrame(AVFrame* aFrame) noexcept { av_frame_free(&aFrame); }

void DebugOutput(const char* aText) noexcept {
  if (!aText) return;
  // An exception leaving a noexcept function would end the program, so a failed debug message is
  // dropped.
  try {
    OutputDebugString(aText);
  } catch (...) {
  }
}

const TZQLibImports& ZQLibImports() {
  // Initialised by position, so the order must match the fields of TZQLibImports.
  static const TZQLibImports imports{
      &zqlib_registerAVFrameMgr,  &zqlib_zqimage_create,      &zqlib_zqimage_create_avframe,
      &zqlib_zqimage_get_avframe, &zqlib_zqimage_destroy,     &zqlib_zqimage_loadFromZQMem,
      &zqlib_zqimage_saveToZQMem, &zqlib_getVirtualXByPixelX, &zqlib_getVirtualYByPixelY,
      &zqlib_getPixelXByVirtualX, &zqlib_getPixelYByVirtualY,
  };
  return imports;
}

void InitializeZQImageUnit() {
  static std::once_flag once;
  // Both the static initialiser below and an explicit call at start-up may come here; the flag
  // keeps the registration to one.
  std::call_once(once,
                 [] { ZQLibImports().registerAVFrameMgr(&AllocAVFrame, &FreeAVFrame, &DebugOutput, true); });
}

namespace {
// The unit's initialisation.
[[maybe_unused]] const bool kUnitInitialized = (InitializeZQImageUnit(), true);
}  // namespace

// ---- TZQImage ------------------------------------------------------------------

TZQImage::TZQImage() {
  FFrame = av_frame_alloc();
  if (!FFrame) throw Exception("TZQImage: out of memory");
}

TZQImage::TZQImage(TCZQImage aCZQImage) {
  FZQImage = aCZQImage;
  // The frame still belongs to the library image, so it must never be freed on its own while
  // FZQImage is set.
  FFrame = zqlib_zqimage_get_avframe(aCZQImage);
  try {
    TakeFormatsFromFrame();
  } catch (...) {
    // The destructor does not run for a constructor that throws, so the handle has to be released
    // here.
    Clear();
    throw;
  }
}

// Converted straight into the new frame; the empty frame of an image that
// stays empty is made only then.
TZQImage::TZQImage(const IZQImagePtr& aImage, TZQPixelFormat aPixelFormat)
    : TZQImage(aImage, aPixelFormat, aImage ? aImage->GetWidth() : 0, aImage ? aImage->GetHeight() : 0) {}

TZQImage::TZQImage(const IZQImagePtr& aImage, int32_t aTargetWidth, int32_t aTargetHeight)
    : TZQImage(aImage, aImage ? aImage->GetPixelFormat() : kZQPixelFormatNone, aTargetWidth, aTargetHeight) {}

TZQImage::TZQImage(const IZQImagePtr& aImage, TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight)
    : TZQImage(TNoFrame{}) {
  // The delegated constructor has already completed the object, so if an unsupported code raises
  // here the destructor still runs.
  if (aImage) ConvertFrom(aImage->GetFrame(), aPixelFormat, aWidth, aHeight);
  if (!FFrame) {
    FFrame = av_frame_alloc();
    if (!FFrame) throw Exception("TZQImage: out of memory");
  }
}

TZQImage::~TZQImage() { Clear(); }

std::shared_ptr<TZQImage> TZQImage::CreateFromAVFrame(AVFrame* aFrame, int32_t aHWAdapter) {
  std::shared_ptr<TZQImage> image(new TZQImage(TNoFrame{}));
  image->FFrame = aFrame;
  image->FHWAdapter = aHWAdapter;
  image->TakeFormatsFromFrame();  // on failure the image's destructor frees the frame
  return image;
}

std::shared_ptr<TZQImage> TZQImage::CreateBySizeInPixels(TZQPixelFormat aPixelFormat, int32_t aWidth,
                                                         int32_t aHeight) {
  std::shared_ptr<TZQImage> image(new TZQImage(TNoFrame{}));
  // The result is not checked: a failed buffer allocation gives an image without a frame, whereas
  // an unsupported code raises.
  image->Allocate(aPixelFormat, aWidth, aHeight);
  return image;
}

void TZQImage::TakeFormatsFromFrame() {
  // A null frame, or one whose format is unset, yields code -1 and does not raise.
  FAVPixelFormat = FFrame ? AVPixelFormat(FFrame->format) : AV_PIX_FMT_NONE;
  FPixelFormat = AVPixelFormatToZQPixelFormat(FAVPixelFormat, true);
  SetSampleData();
}

void TZQImage::SetSampleData() {
  // Zeroed first so that a picture without a usable code has a sample width of 0, which
  // GetPixelPtr takes as not addressable.
  FSampleSize = 0;
  FSampleWidth = 0;
  if (FPixelFormat == kZQPixelFormatNone) return;
  if (FPixelFormat == 6 || FPixelFormat == 7) return;  // held only by a library image
  GetPixelFormatData(FPixelFormat, FSampleSize, FSampleWidth);
  // Code 3 is 24-bit RGB from a decoder but 32-bit BGRA when made here.
  if (FPixelFormat == 3 && FAVPixelFormat == AV_PIX_FMT_BGRA) FSampleSize = 4;
}

// Exactly one owner is released; freeing FFrame as well as the handle would free it twice. The
// format and sample fields keep their values, so whoever installs a new frame must set them.
void TZQImage::Clear() {
  if (FZQImage) {
    zqlib_zqimage_destroy(FZQImage);  // frees the frame it owns
    FZQImage = nullptr;
    FFrame = nullptr;
  } else if (FFrame) {
    av_frame_free(&FFrame);
  }
  FSWImage.reset();
}

bool TZQImage::Allocate(TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight) {
  // The old picture goes before the code is checked, so an unsupported code raises and leaves the
  // image empty. FFrame is null from here on, which makes AllocFrame create a new frame.
  Clear();
  const AVPixelFormat format = ZQPixelFormatToAVPixelFormat(aPixelFormat, true);
  FPixelFormat = aPixelFormat;
  FAVPixelFormat = format;
  SetSampleData();
  if (format == AV_PIX_FMT_NONE) return false;
  FFrame = AllocFrame(FFrame, aWidth, aHeight, aPixelFormat);
  return FFrame != nullptr;
}

void TZQImage::ConvertFrom(const AVFrame* aSource, TZQPixelFormat aPixelFormat, int32_t aWidth,
                           int32_t aHeight) {
  const AVPixelFormat format = ZQPixelFormatToAVPixelFormat(aPixelFormat, true);
  if (format == AV_PIX_FMT_NONE) return;
  // Frames without pixels in data[0] cannot be scaled from system memory, so they are left
  // unconverted.
  if (!aSource || !aSource->data[0] || aSource->width <= 0 || aSource->height <= 0) return;
  if (aWidth <= 0 || aHeight <= 0) return;
  AVFrame* target = AllocFrame(nullptr, aWidth, aHeight, aPixelFormat);
  if (!target) return;
  SwsContext* scaler =
      sws_getContext(aSource->width, aSource->height, AVPixelFormat(aSource->format), target->width,
                     target->height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  int rows = 0;
  if (scaler)
    rows = sws_scale(scaler, aSource->data, aSource->linesize, 0, aSource->height, target->data,
                     target->linesize);
  sws_freeContext(scaler);
  // sws_scale returns the number of rows written; without a scaler it stays 0, so both failures
  // end here with the present picture untouched.
  if (rows < 1) {
    av_frame_free(&target);
    return;
  }
  // Must come after the scaling: SetPixelFormat passes this picture's own FFrame as aSource, and
  // Clear frees it.
  Clear();
  FFrame = target;
  FPixelFormat = aPixelFormat;
  FAVPixelFormat = format;
  SetSampleData();
}

bool TZQImage::MakeCrossable() {
  // Called only with a frame present. Codes 0 to 5 all have a sample width of at least 1, so the
  // division below cannot be by zero.
  if (!IsLibraryCode(FPixelFormat)) return false;
  // Turns away code 3 held as 24-bit RGB, since the code stands for BGRA in this mapping.
  if (FFrame->format != ZQPixelFormatToAVPixelFormat(FPixelFormat, false)) return false;
  if (FFrame->width < 0 || FFrame->height < 0) return false;
  // BGRA 100 pixels wide gives 100 / 1 * 4 = 400 bytes; a frame with a row size of 448 is then
  // copied row by row into a packed one. Rows shorter than this, including negative row sizes of
  // bottom-up frames, are refused.
  const int64_t packed = int64_t(FFrame->width / FSampleWidth) * FSampleSize;
  if (FFrame->linesize[0] == packed) return true;
  if (!FFrame->data[0] || FFrame->linesize[0] < packed) return false;
  AVFrame* copy = AllocFrame(nullptr, FFrame->width, FFrame->height, FPixelFormat);
  if (!copy) return false;
  // Possible with 4:2:2 of odd width: for 5 pixels the packed size is 5 / 2 * 4 = 8, while FFmpeg
  // rounds the row up to 12.
  if (copy->linesize[0] != packed) {
    av_frame_free(&copy);
    return false;
  }
  av_image_copy_plane(copy->data[0], copy->linesize[0], FFrame->data[0], FFrame->linesize[0], int(packed),
                      FFrame->height);
  av_frame_copy_props(copy, FFrame);
  // Pointers obtained earlier from GetData or GetScanLine die with the old frame.
  av_frame_free(&FFrame);
  FFrame = copy;
  return true;
}

// The handle is cached and stays owned by this picture, which destroys it in Clear; callers only
// borrow it.
TCZQImage TZQImage::GetZQImage() {
  if (FZQImage) return FZQImage;
  if (!FFrame || FFrame->format == AV_PIX_FMT_NONE) {
    FZQImage = zqlib_zqimage_create();
    if (FZQImage && FFrame) av_frame_free(&FFrame);  // the empty frame; the handle holds none
    return FZQImage;
  }
  // The library refuses codes above 8 by their number alone, before it looks
  // at the frame. A frame of a lower code must be in the library's own sample
  // layout with packed rows, or the library would read past it.
  if (FPixelFormat <= 8 && !MakeCrossable()) return nullptr;
  // On success the library image owns the frame; on failure it stays ours.
  FZQImage = zqlib_zqimage_create_avframe(FFrame, FPixelFormat);
  return FZQImage;
}

void* TZQImage::GetData() { return FFrame ? FFrame->data[0] : nullptr; }

void* TZQImage::GetPixelPtr(int32_t aX, int32_t aY) {
  if (!FFrame || !FFrame->data[0] || FSampleWidth <= 0) return nullptr;
  // Both pixels of a 4:2:2 pair get the same address: x = 5, y = 2 with rows of 1280 bytes gives 2
  // * 1280 + 5 / 2 * 4 = 2568. The coordinates are not range-checked, and the 64-bit products keep
  // large offsets from overflowing.
  return FFrame->data[0] + int64_t(aY) * FFrame->linesize[0] + int64_t(aX / FSampleWidth) * FSampleSize;
}

void* TZQImage::GetScanLine(int32_t aY) {
  if (!FFrame || !FFrame->data[0]) return nullptr;
  return FFrame->data[0] + int64_t(aY) * FFrame->linesize[0];
}

void TZQImage::SetPixelFormat(TZQPixelFormat aPixelFormat) {
  if (aPixelFormat == FPixelFormat || !FFrame) return;
  ConvertFrom(FFrame, aPixelFormat, FFrame->width, FFrame->height);
}

int32_t TZQImage::GetWidth() { return FFrame ? FFrame->width : 0; }
int32_t TZQImage::GetHeight() { return FFrame ? FFrame->height : 0; }
int32_t TZQImage::GetScanLineSize() { return FFrame ? FFrame->linesize[0] : 0; }

int32_t TZQImage::GetDataSize() {
  if (!FFrame) return 0;
  int64_t size = int64_t(FFrame->height) * FFrame->linesize[0];
  // Adds the two half-height chroma planes: packed 640x480 gives 307200 + 240 * (320 + 320) =
  // 460800.
  if (FPixelFormat == 8) size += int64_t(FFrame->height / 2) * (FFrame->linesize[1] + FFrame->linesize[2]);
  return size > INT32_MAX ? INT32_MAX : int32_t(size);
}

IDirect3DSurface9* TZQImage::GetHWSurface() {
  // FFmpeg keeps a DXVA2 frame's surface in data[3]. No reference is added, so the surface is
  // valid only as long as the frame.
  return FFrame ? reinterpret_cast<IDirect3DSurface9*>(FFrame->data[3]) : nullptr;
}

IZQMemPtr TZQImage::SaveToZQMem() {
  // The caller gets this memory object even when saving fails. Saving can also move the frame's
  // ownership to the library, because it asks for the handle.
  IZQMemPtr mem = GetDefaultZQMem();
  try {
    // Without a handle the library refuses the save and logs it.
    zqlib_zqimage_saveToZQMem(GetZQImage(), mem.get(), kWriteFn);
  } catch (...) {
    LogCurrentException();
  }
  return mem;
}

void TZQImage::LoadFromZQMem(const IZQMemPtr& aMem) {
  // An empty block leaves the present picture alone; after this point the old picture is gone even
  // if the block is refused.
  if (!aMem || aMem->GetSize() <= 0) return;
  Clear();
  TCZQImage handle = zqlib_zqimage_create();
  if (!handle) return;
  TCZQMemBuffer* buffer = aMem->GetMemBuffer();
  const zqlib_buffer block{buffer->FData, int64_t(buffer->FSize)};
  zqlib_zqimage_loadFromZQMem(handle, &block);
  AVFrame* frame = zqlib_zqimage_get_avframe(handle);
  // The library leaves a refused block's image empty; an accepted block has
  // a whole header.
  if (buffer->FSize < kBlockHeaderSize || !frame) {
    // The members do not refer to the handle yet, so it is destroyed directly, together with its
    // frame.
    zqlib_zqimage_destroy(handle);
    return;
  }
  // The code is the block's own: a library GRAY picture and a YUV one have
  // frames of the same FFmpeg formats as BOOL8 and RGB.
  int32_t code = 0;
  // Copied bytewise because the block's data need not be aligned for a 32-bit read.
  std::memcpy(&code, static_cast<const uint8_t*>(buffer->FData) + kBlockPixelFormatOffset, sizeof(code));
  FZQImage = handle;
  FFrame = frame;
  FAVPixelFormat = AVPixelFormat(frame->format);
  FPixelFormat = code;
  try {
    SetSampleData();
  } catch (...) {
    LogCurrentException();
    // A code without sample data, such as 11, ends here; the handle is already in FZQImage, so
    // Clear destroys it and the frame.
    Clear();
  }
}

// ---- unit functions ------------------------------------------------------------

IZQImagePtr CreateImage() { return std::make_shared<TZQImage>(); }

// Never returns null for a refused block; the image then simply has no frame.
IZQImagePtr CreateImageFromZQMem(const IZQMemPtr& aMem) {
  IZQImagePtr image = CreateImage();
  image->LoadFromZQMem(aMem);
  return image;
}

IZQImagePtr CreateImageFromAVFrame(AVFrame* aFrame, int32_t aHWAdapter) {
  return TZQImage::CreateFromAVFrame(aFrame, aHWAdapter);
}

IZQImagePtr CreateImageBySize(TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight) {
  return TZQImage::CreateBySizeInPixels(aPixelFormat, aWidth, aHeight);
}

}  // namespace duzudora
