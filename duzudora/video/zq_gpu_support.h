#pragma once
// GPU decoding: whether video may be decoded on the GPU, the DXVA2 decoder
// device FFmpeg decodes into (one per adapter, on the renderer's own
// Direct3D device), attaching it to a decoder context, the choice of the
// hardware pixel format, the graphics-driver date check and a log of its own
// steps. Every failure ends in software decoding; nothing is raised to the
// decoder.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/hwcontext.h>
#include <libavutil/pixfmt.h>
struct AVCodecContext;
}

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/platform/d3d9/d3d9.h"
#include "duzudora/platform/dxva2/dxva2.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_video_decoder.h"

namespace duzudora {

using TAVPixelFormats = std::vector<AVPixelFormat>;

class IZQGPUDecoderDevice {
 public:
  virtual ~IZQGPUDecoderDevice() = default;
  // A device and a type other than NONE.
  virtual bool IsValid() = 0;
  virtual bool IsFormatSupported(TZQVideoFormat AVideoFormat, TZQPixelFormat APixelFormat) = 0;
  virtual AVBufferRef* GetDevice() = 0;
  virtual AVHWDeviceType GetDeviceType() = 0;
  virtual TZQPixelFormat GetPixelFormat() = 0;
  virtual std::vector<TZQVideoFormat> GetSupportedFormats() = 0;
};
using IZQGPUDecoderDevicePtr = std::shared_ptr<IZQGPUDecoderDevice>;

class TZQGPUDecoderDevice : public IZQGPUDecoderDevice {
 public:
  TZQGPUDecoderDevice(const TZQGPUDecoderDevice&) = delete;
  TZQGPUDecoderDevice& operator=(const TZQGPUDecoderDevice&) = delete;

  bool IsValid() override { return FDevice && FDeviceType != AV_HWDEVICE_TYPE_NONE; }
  bool IsFormatSupported(TZQVideoFormat AVideoFormat, TZQPixelFormat APixelFormat) override;
  AVBufferRef* GetDevice() override { return FDevice; }
  AVHWDeviceType GetDeviceType() override { return FDeviceType; }
  TZQPixelFormat GetPixelFormat() override { return FPixelFormat; }
  std::vector<TZQVideoFormat> GetSupportedFormats() override { return FSupportedFormats; }

 protected:
  TZQGPUDecoderDevice() = default;
  virtual void CreateDevice(int32_t ADirectXAdapter, IDirect3D9* AD3D9, IDirect3DDevice9* AD3D9Device) = 0;
  virtual void ReleasePlatformParts(AVBufferRef*& ADevice) = 0;
  // Also run by the most-derived destructor.
  virtual void ReleaseDevice();

  AVBufferRef* FDevice = nullptr;
  AVHWDeviceType FDeviceType = AV_HWDEVICE_TYPE_NONE;
  TZQPixelFormat FPixelFormat = kZQPixelFormatNone;
  std::vector<TZQVideoFormat> FSupportedFormats;
};

// FFmpeg's DXVA2 device context and its private device data. Linux builds
// of FFmpeg have neither, so the device's Direct3D steps run behind the seam
// below and are reached only where a context could be made.
struct TZQDXVA2DeviceContext {
  IDirect3DDeviceManager9Ptr devmgr;
};
struct TZQDXVA2DevicePriv {
  HANDLE device_handle = INVALID_HANDLE_VALUE;
  IDirect3D9* d3d9 = nullptr;              // a reference held
  IDirect3DDevice9* d3d9device = nullptr;  // a reference held
};

class IZQDXVADeviceContextSeam {
 public:
  virtual ~IZQDXVADeviceContextSeam() = default;
  // av_hwdevice_ctx_create for DXVA2; FFmpeg's error code.
  virtual int CreateContext(AVBufferRef** ADevice) = 0;
  // Null where the context has no such part.
  virtual TZQDXVA2DeviceContext* DeviceContext(AVBufferRef* ADevice) = 0;
  virtual TZQDXVA2DevicePriv* DevicePriv(AVBufferRef* ADevice) = 0;
};
using IZQDXVADeviceContextSeamPtr = std::shared_ptr<IZQDXVADeviceContextSeam>;
// Null puts FFmpeg's back; returns the previous one.
IZQDXVADeviceContextSeamPtr SetDXVADeviceContextSeam(IZQDXVADeviceContextSeamPtr ASeam);

class TZQDXVADecoderDevice final : public TZQGPUDecoderDevice {
 public:
  static std::shared_ptr<TZQDXVADecoderDevice> Create(int32_t ADirectXAdapter, IDirect3D9* AD3D9,
                                                      IDirect3DDevice9* AD3D9Device);
  ~TZQDXVADecoderDevice() override;

 protected:
  void CreateDevice(int32_t ADirectXAdapter, IDirect3D9* AD3D9, IDirect3DDevice9* AD3D9Device) override;
  void ReleasePlatformParts(AVBufferRef*& ADevice) override;

 private:
  TZQDXVADecoderDevice() = default;
  IZQDXVADeviceContextSeamPtr FSeam;
};

class TZQGPUSupport {
 public:
  static void Init(bool AEnabled);
  static void Done();

  static bool CanUseDecoder(TZQPixelFormat APixelFormat);
  static bool IsHWDecodingPossible();
  // AV_HWDEVICE_TYPE_NONE when no device was attached; then APixelFormat
  // becomes the software image format. Never raises.
  static AVHWDeviceType SetupDecoder(int32_t ADirectXAdapter, TZQVideoFormat AVideoFormat,
                                     TZQPixelFormat& APixelFormat, AVCodecContext* ACodecCtx);
  static IZQVideoDecoderPtr CreateDecoder(TZQVideoFormat AVideoFormat, TZQPixelFormat APixelFormat);
  static TAVPixelFormats GetPixelFormatsByType(AVHWDeviceType ADeviceType);
  static bool IsGPUPresent();
  // False only for a known driver date three or more years old.
  static bool GPUDriverUpToDate();
  static int32_t GetUsage() { return 0; }
  static bool IsUsageBelowLimit() { return GetUsage() < 70; }
  static bool IsUsageBelowLimit(double AUsage) { return AUsage < 0.3; }
  static IZQDataPtr SaveToZQData();
  static void LoadFromZQData(const IZQDataPtr& AData);
  static void Log(const std::string& AMessage);
  // A copy taken under the log's lock; empty without a log.
  static std::vector<std::string> GetLog();

  static std::atomic<bool> Enabled, Forced, Available, HWDecodingPossible;
  static TDateTime DriverDate();
  static std::string DriverVersion();
  // Tests: forget a found driver date.
  static void SetDriverDate(TDateTime ADate);

 private:
  static std::mutex FDriverLock;
  static TDateTime FDriverDate;
  static std::string FDriverVersion;
  static std::shared_ptr<TZQStringList> FLog;
  static std::mutex FLogLock;
};

// Null unless decoding on the GPU is enabled or still possible; a DXVA2
// device for AV_HWDEVICE_TYPE_DXVA2, none for other types. A device that
// could not be made valid switches HWDecodingPossible off for good.
IZQGPUDecoderDevicePtr CreateDecoderDevice(AVHWDeviceType ADeviceType, int32_t ADirectXAdapter,
                                           IDirect3D9* AD3D9, IDirect3DDevice9* AD3D9Device);

// FFmpeg's get_format callback: the first offered hardware format of the
// context's device type whose surfaces can be made, else FFmpeg's default
// choice without the device.
AVPixelFormat GetFormat(AVCodecContext* ACodecCtx, const AVPixelFormat* AFormats);
bool CreateHWSurfaces(AVCodecContext* ACodecCtx, AVPixelFormat AFormat);

// Puts the GPU support behind the decoder's seam (also done while the
// program starts).
void InitializeGPUSupportUnit();

}  // namespace duzudora
