#pragma once
// The program-side picture: one FFmpeg frame and, once the picture has crossed
// to the library, the library image that owns that frame. Also the program's
// pixel-format codes with their FFmpeg and Direct3D mappings, the frame
// manager the library allocates its pixel buffers through, and the binding of
// the library's eleven imports.
#include <cstdint>
#include <memory>
#include <string>

extern "C" {
#include <libavutil/pixfmt.h>
}

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_mem.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/rtl/exception.h"
#include "zqlib.h"

namespace duzudora {

// 0..8 the library's PixelFormat ids, 9 NV12 (also a DXVA2 hardware frame),
// 10 RGB 5-6-5; -1 none.
using TZQPixelFormat = int32_t;
inline constexpr TZQPixelFormat kZQPixelFormatNone = -1;

enum class TZQRotationType : uint8_t { rt0, rt90, rt180, rt270 };
DUZ_ENUM_TYPE_INFO(TZQRotationType, "rt0", "rt90", "rt180", "rt270")

// The library's image handle.
using TCZQImage = zqlib_image*;

// What a system-memory copy of a hardware picture is asked for.
struct TZQSWImageRequest {
  int32_t ScaleDown = 1;  // divisor of width and height; below 1 taken as 1
  TZQPixelFormat PixelFormat = kZQPixelFormatNone;
  // 0: read the decoder's surface; 1: stretch it on the GPU into a lockable
  // render target first.
  uint8_t CopyMode = 0;
};

class IZQImage;
using IZQImagePtr = std::shared_ptr<IZQImage>;

class IZQImage {
 public:
  virtual ~IZQImage() = default;
  // The library image, created on first request; null when the picture
  // cannot cross (planar, NV12, RGB 5-6-5 or a frame of another layout).
  virtual TCZQImage GetZQImage() = 0;
  virtual void* GetData() = 0;
  virtual void* GetPixelPtr(int32_t aX, int32_t aY) = 0;
  virtual void* GetScanLine(int32_t aY) = 0;
  virtual TZQPixelFormat GetPixelFormat() = 0;
  virtual TZQRotationType GetRotateType() = 0;
  virtual void SetRotateType(TZQRotationType aRotateType) = 0;
  virtual void SetPixelFormat(TZQPixelFormat aPixelFormat) = 0;
  virtual int32_t GetWidth() = 0;
  virtual int32_t GetHeight() = 0;
  virtual int32_t GetSampleWidth() = 0;
  virtual int32_t GetSampleSize() = 0;
  virtual int32_t GetScanLineSize() = 0;
  virtual int32_t GetDataSize() = 0;
  virtual AVFrame* GetFrame() = 0;
  virtual AVFrame* GetAVFrame() = 0;
  virtual AVPixelFormat GetAVPixelFormat() = 0;
  virtual int32_t GetHWAdapter() = 0;
  virtual IDirect3DSurface9* GetHWSurface() = 0;
  virtual bool IsNV12() = 0;
  virtual IZQMemPtr SaveToZQMem() = 0;
  virtual void LoadFromZQMem(const IZQMemPtr& aMem) = 0;
  // PNG for a ".png" name (any case), JPEG otherwise; nothing without a frame.
  virtual void SaveToFile(const std::string& aFileName) = 0;
  // The first picture of an existing local file, converted and scaled down by
  // aScaleDown (below 1: 1); anything else leaves the picture as it was.
  virtual void LoadFromFile(const std::string& aFileName, TZQPixelFormat aPixelFormat,
                            int32_t aScaleDown) = 0;
  // A new system-memory image from a picture whose frame carries a Direct3D
  // surface, also kept by this picture; null when any step fails.
  // aScaleContext: where a cached scaler context is kept, or null.
  virtual IZQImagePtr CreateSWImage(const TZQSWImageRequest& aRequest, void* aScaleContext) = 0;
};

class TZQImage final : public IZQImage {
 public:
  // Empty: an empty frame, no format.
  TZQImage();
  // Takes over a library image (the handle is destroyed when the format has
  // no code).
  explicit TZQImage(TCZQImage aCZQImage);
  TZQImage(const IZQImagePtr& aImage, TZQPixelFormat aPixelFormat);
  TZQImage(const IZQImagePtr& aImage, int32_t aTargetWidth, int32_t aTargetHeight);
  TZQImage(const IZQImagePtr& aImage, TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight);
  ~TZQImage() override;
  TZQImage(const TZQImage&) = delete;
  TZQImage& operator=(const TZQImage&) = delete;

  // Adopts the frame (freed here also when its format has no code).
  static std::shared_ptr<TZQImage> CreateFromAVFrame(AVFrame* aFrame, int32_t aHWAdapter);
  static std::shared_ptr<TZQImage> CreateBySizeInPixels(TZQPixelFormat aPixelFormat, int32_t aWidth,
                                                        int32_t aHeight);

  TCZQImage GetZQImage() override;
  void* GetData() override;
  void* GetPixelPtr(int32_t aX, int32_t aY) override;
  void* GetScanLine(int32_t aY) override;
  TZQPixelFormat GetPixelFormat() override { return FPixelFormat; }
  TZQRotationType GetRotateType() override { return FRotateType; }
  void SetRotateType(TZQRotationType aRotateType) override { FRotateType = aRotateType; }
  void SetPixelFormat(TZQPixelFormat aPixelFormat) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  int32_t GetSampleWidth() override { return FSampleWidth; }
  int32_t GetSampleSize() override { return FSampleSize; }
  int32_t GetScanLineSize() override;
  int32_t GetDataSize() override;
  AVFrame* GetFrame() override { return FFrame; }
  AVFrame* GetAVFrame() override { return FFrame; }
  AVPixelFormat GetAVPixelFormat() override { return FAVPixelFormat; }
  int32_t GetHWAdapter() override { return FHWAdapter; }
  IDirect3DSurface9* GetHWSurface() override;
  bool IsNV12() override { return FPixelFormat == 9; }
  IZQMemPtr SaveToZQMem() override;
  void LoadFromZQMem(const IZQMemPtr& aMem) override;
  void SaveToFile(const std::string& aFileName) override;
  void LoadFromFile(const std::string& aFileName, TZQPixelFormat aPixelFormat, int32_t aScaleDown) override;
  IZQImagePtr CreateSWImage(const TZQSWImageRequest& aRequest, void* aScaleContext) override;

 private:
  struct TNoFrame {};
  explicit TZQImage(TNoFrame) {}

  void Clear();
  bool Allocate(TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight);
  void ConvertFrom(const AVFrame* aSource, TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight);
  // Format, code and sample data of a frame just taken; raises for a format
  // without a code.
  void TakeFormatsFromFrame();
  void SetSampleData();
  // True when FFrame's rows are laid out as the library reads them, copying
  // it into a packed frame first when only its row padding differs.
  bool MakeCrossable();

  AVFrame* FFrame = nullptr;
  IZQImagePtr FSWImage;
  TCZQImage FZQImage = nullptr;
  int32_t FHWAdapter = -1;
  int32_t FSampleSize = 0;
  TZQRotationType FRotateType = TZQRotationType::rt0;
  int32_t FSampleWidth = 0;
  TZQPixelFormat FPixelFormat = kZQPixelFormatNone;
  AVPixelFormat FAVPixelFormat = AV_PIX_FMT_NONE;
};

IZQImagePtr CreateImage();
IZQImagePtr CreateImageFromZQMem(const IZQMemPtr& aMem);
IZQImagePtr CreateImageFromAVFrame(AVFrame* aFrame, int32_t aHWAdapter);
IZQImagePtr CreateImageBySize(TZQPixelFormat aPixelFormat, int32_t aWidth, int32_t aHeight);

// With aRaise false an unmapped value gives -1 / AV_PIX_FMT_NONE.
TZQPixelFormat AVPixelFormatToZQPixelFormat(AVPixelFormat aFormat, bool aRaise);
AVPixelFormat ZQPixelFormatToAVPixelFormat(TZQPixelFormat aFormat, bool aRaise);
// Bytes per sample and pixels per sample of a code (code 3 as 24-bit RGB).
void GetPixelFormatData(TZQPixelFormat aFormat, int32_t& aSampleSize, int32_t& aSampleWidth);
AVPixelFormat D3DFormatToAVPixelFormat(D3DFORMAT aFormat);
D3DFORMAT ZQPixelFormatToD3DFormat(const IZQImagePtr& aImage);

// Frame manager handed to the library: sizes in pixels, library PixelFormat
// id. AllocAVFrame never raises (null for a code without an FFmpeg format or
// a failed allocation); every code gets packed rows (buffer alignment 1).
AVFrame* AllocAVFrame(uint32_t aDx, uint32_t aDy, uint32_t aPixelFormat) noexcept;
void FreeAVFrame(AVFrame* aFrame) noexcept;
void DebugOutput(const char* aText) noexcept;

// Registers the frame manager with the library (once; it also runs while the
// program starts). The program's start-up calls it so that this unit, its
// registration and the library binding stay in the executable.
void InitializeZQImageUnit();

// The eleven library functions the program imports.
struct TZQLibImports {
  decltype(&zqlib_registerAVFrameMgr) registerAVFrameMgr;
  decltype(&zqlib_zqimage_create) zqimage_create;
  decltype(&zqlib_zqimage_create_avframe) zqimage_create_avframe;
  decltype(&zqlib_zqimage_get_avframe) zqimage_get_avframe;
  decltype(&zqlib_zqimage_destroy) zqimage_destroy;
  decltype(&zqlib_zqimage_loadFromZQMem) zqimage_loadFromZQMem;
  decltype(&zqlib_zqimage_saveToZQMem) zqimage_saveToZQMem;
  decltype(&zqlib_getVirtualXByPixelX) getVirtualXByPixelX;
  decltype(&zqlib_getVirtualYByPixelY) getVirtualYByPixelY;
  decltype(&zqlib_getPixelXByVirtualX) getPixelXByVirtualX;
  decltype(&zqlib_getPixelYByVirtualY) getPixelYByVirtualY;
};
const TZQLibImports& ZQLibImports();

}  // namespace duzudora
