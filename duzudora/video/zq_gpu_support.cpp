/*
 * Lets FFmpeg decoders run on the renderer's Direct3D 9 device through DXVA2, and falls back to
 * software decoding when a step fails. A decoder first asks whether hardware may be used, then has
 * its codec context set up: that attaches a reference to the shared device and installs a callback
 * through which FFmpeg later picks the surface format. Atomic flags carry the decision between
 * these steps, and a device that cannot be made clears one of them. The age of the display driver
 * is judged separately, from a date that is looked up and then kept under its own lock. Static
 * initialisation resets this state and registers the decoder's entry point.
 */
#include "duzudora/video/zq_gpu_support.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/hwcontext.h>
}

#include <algorithm>
#include <cmath>
#include <utility>

#include <strings.h>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/platform/win/win_system_time.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_video_features.h"
#include "duzudora/video/zq_wmi_access.h"

namespace duzudora {

namespace {

// FFmpeg's own creation: Linux builds have no DXVA2, so it fails and the
// parts below are never asked for.
class TFFmpegDXVADeviceContext final : public IZQDXVADeviceContextSeam {
 public:
  int CreateContext(AVBufferRef** ADevice) override {
    return av_hwdevice_ctx_create(ADevice, AV_HWDEVICE_TYPE_DXVA2, nullptr, nullptr, 0);
  }
  TZQDXVA2DeviceContext* DeviceContext(AVBufferRef*) override { return nullptr; }
  TZQDXVA2DevicePriv* DevicePriv(AVBufferRef*) override { return nullptr; }
};

// Guards the pointer gSeam only. A device copies the pointer when it is created, so exchanging the
// seam later does not affect devices that already exist.
std::mutex gSeamLock;
IZQDXVADeviceContextSeamPtr gSeam;

IZQDXVADeviceContextSeamPtr DeviceContextSeam() {
  std::lock_guard g(gSeamLock);
  if (!gSeam) gSeam = std::make_shared<TFFmpegDXVADeviceContext>();
  return gSeam;
}

// Takes the pointer by reference so that it is null afterwards; a second call on the same field
// then does nothing.
template <typename T>
void ReleaseRef(T*& AObject) {
  if (AObject) AObject->Release();
  AObject = nullptr;
}

constexpr double kMSecPerDay = 86400000.0;
constexpr double kMSecPerYear = 365.25 * kMSecPerDay;
// Shifts a TDateTime, which counts days from 30 December 1899, to a count that starts in 1601.
constexpr int64_t kDaysFrom1601To1899 = 109205;

// A driver date three whole years old or older is refused; unknown and
// future dates pass.
bool DriverDateAcceptable(TDateTime ADate, TDateTime ANow) {
  if (ADate == 0 || ADate > ANow) return true;
  // The cast drops the fraction, so only whole years count: 1095 days are 2.998 years, which gives
  // 2 and passes, while 1096 days are 3.0007 years, which gives 3 and is refused.
  const int64_t msec = std::llround((ANow - ADate) * kMSecPerDay);
  return int64_t(double(msec) / kMSecPerYear) <= 2;
}

std::string DateTimeText(TDateTime ADate) {
  return UTCTimeToStr(TUTCTime(std::llround((ADate + double(kDaysFrom1601To1899)) * kMSecPerDay)));
}

// Rethrows the exception to get at its type. AError must not be null, so call this from inside a
// catch block with std::current_exception().
std::string ExceptionText(std::exception_ptr AError) {
  try {
    std::rethrow_exception(std::move(AError));
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// The decoder's view of this unit.
class TGPUDecoderSupport final : public IZQGPUDecoderSupport {
 public:
  bool CanUseDecoder(TZQPixelFormat APixelFormat) override {
    return TZQGPUSupport::CanUseDecoder(APixelFormat);
  }
  bool Forced() override { return TZQGPUSupport::Forced.load(); }
  AVHWDeviceType SetupDecoder(int32_t AAdapter, TZQVideoFormat AVideoFormat, TZQPixelFormat& APixelFormat,
                              AVCodecContext* ACodecCtx) override {
    return TZQGPUSupport::SetupDecoder(AAdapter, AVideoFormat, APixelFormat, ACodecCtx);
  }
};

}  // namespace

// Returns the previous seam so that the caller can put it back. Passing null brings FFmpeg's own
// creation back at the next lookup.
IZQDXVADeviceContextSeamPtr SetDXVADeviceContextSeam(IZQDXVADeviceContextSeamPtr ASeam) {
  std::lock_guard g(gSeamLock);
  return std::exchange(gSeam, std::move(ASeam));
}

// ---------------------------------------------------------------- devices

bool TZQGPUDecoderDevice::IsFormatSupported(TZQVideoFormat AVideoFormat, TZQPixelFormat APixelFormat) {
  // ReleaseDevice leaves FSupportedFormats filled; it is the reset FPixelFormat that makes a
  // released device refuse real pixel formats.
  return std::find(FSupportedFormats.begin(), FSupportedFormats.end(), AVideoFormat) !=
             FSupportedFormats.end() &&
         APixelFormat == FPixelFormat;
}

void TZQGPUDecoderDevice::ReleaseDevice() {
  FDeviceType = AV_HWDEVICE_TYPE_NONE;
  FPixelFormat = kZQPixelFormatNone;
  if (FDevice) {
    // Has to come before the unref, because the parts are reached through the buffer that the
    // unref may free.
    ReleasePlatformParts(FDevice);
    av_buffer_unref(&FDevice);
  }
}

std::shared_ptr<TZQDXVADecoderDevice> TZQDXVADecoderDevice::Create(int32_t ADirectXAdapter, IDirect3D9* AD3D9,
                                                                   IDirect3DDevice9* AD3D9Device) {
  // The seam must be in place before CreateDevice, which uses it at once. A failed creation still
  // returns an object, so callers have to check IsValid().
  std::shared_ptr<TZQDXVADecoderDevice> device(new TZQDXVADecoderDevice());
  device->FSeam = DeviceContextSeam();
  device->CreateDevice(ADirectXAdapter, AD3D9, AD3D9Device);
  return device;
}

// Released here and not left to the base destructor, where the virtual call to
// ReleasePlatformParts would no longer reach this class.
TZQDXVADecoderDevice::~TZQDXVADecoderDevice() { ReleaseDevice(); }

void TZQDXVADecoderDevice::CreateDevice(int32_t, IDirect3D9* AD3D9, IDirect3DDevice9* AD3D9Device) {
  TZQGPUSupport::Log("av_hwdevice_ctx_create...");
  AVBufferRef* context = nullptr;
  if (FSeam->CreateContext(&context) < 0 || !context) {
    TZQGPUSupport::Log("av_hwdevice_ctx_create fail.");
    av_buffer_unref(&context);
    return;
  }
  TZQGPUSupport::Log("av_hwdevice_ctx_create ok.");
  // The renderer's device takes the place of what FFmpeg made.
  ReleasePlatformParts(context);

  bool made = false;
  if (TZQDXVA2DeviceContext* hwctx = FSeam->DeviceContext(context)) {
    // The lambda lets each failing step simply return; the one unref after it then drops the
    // context. FDevice stays null unless every step succeeded.
    [&] {
      TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9...");
      uint32_t resetToken = 0;
      IDirect3DDeviceManager9Ptr manager;
      if (DXVA2CreateDirect3DDeviceManager9(&resetToken, &manager) < 0 || !manager) {
        TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9 fail.");
        return;
      }
      TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9 ok.");
      TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9.ResetDevice...");
      // The manager accepts a device only together with the token handed out when it was created.
      if (manager->ResetDevice(AD3D9Device, resetToken) < 0) {
        TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9.ResetDevice fail.");
        return;
      }
      TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9.ResetDevice ok.");
      if (TZQDXVA2DevicePriv* priv = FSeam->DevicePriv(context)) {
        TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle...");
        if (manager->OpenDeviceHandle(&priv->device_handle) < 0) {
          // Marks that no handle is open, which is what ReleasePlatformParts tests before it
          // closes one.
          priv->device_handle = INVALID_HANDLE_VALUE;
          TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle fail.");
          return;
        }
        TZQGPUSupport::Log("DXVA2CreateDirect3DDeviceManager9.OpenDeviceHandle ok.");
        // The private part owns its own references to both objects; ReleasePlatformParts gives
        // them back.
        if (AD3D9Device) AD3D9Device->AddRef();
        priv->d3d9device = AD3D9Device;
        if (AD3D9) AD3D9->AddRef();
        priv->d3d9 = AD3D9;
      }
      hwctx->devmgr = manager;
      // Ownership moves from the local variable to FDevice, so the cleanup below has nothing left
      // to free.
      FDevice = std::exchange(context, nullptr);
      FDeviceType = AV_HWDEVICE_TYPE_DXVA2;
      // The same value that CanUseDecoder, IsHWDecodingPossible and IsGPUPresent compare with;
      // change them together.
      FPixelFormat = 9;
      // These are the formats CreateDecoder has a case for, so a format added here needs a decoder
      // there too.
      FSupportedFormats = {6, kVideoFormatH264, kVideoFormatHEVC};
      made = true;
    }();
  }
  if (!made) av_buffer_unref(&context);
}

// Runs both on the context FFmpeg has just made and on a device being released. The handle is
// closed while the manager still exists, and everything released is reset, so a repeated call does
// no harm.
void TZQDXVADecoderDevice::ReleasePlatformParts(AVBufferRef*& ADevice) {
  TZQDXVA2DeviceContext* hwctx = FSeam->DeviceContext(ADevice);
  TZQDXVA2DevicePriv* priv = FSeam->DevicePriv(ADevice);
  if (priv) {
    if (hwctx && hwctx->devmgr && priv->device_handle != INVALID_HANDLE_VALUE) {
      hwctx->devmgr->CloseDeviceHandle(priv->device_handle);
      priv->device_handle = INVALID_HANDLE_VALUE;
    }
    ReleaseRef(priv->d3d9device);
    ReleaseRef(priv->d3d9);
  }
  if (hwctx) hwctx->devmgr.reset();
}

IZQGPUDecoderDevicePtr CreateDecoderDevice(AVHWDeviceType ADeviceType, int32_t ADirectXAdapter,
                                           IDirect3D9* AD3D9, IDirect3DDevice9* AD3D9Device) {
  if (!TZQGPUSupport::Enabled && !TZQGPUSupport::HWDecodingPossible) return nullptr;
  if (ADeviceType != AV_HWDEVICE_TYPE_DXVA2) return nullptr;
  IZQGPUDecoderDevicePtr device = TZQDXVADecoderDevice::Create(ADirectXAdapter, AD3D9, AD3D9Device);
  if (device->IsValid()) return device;
  // Remembers the failure: CanUseDecoder turns decoders away from now on, until the flag is set
  // again as Init does.
  TZQGPUSupport::HWDecodingPossible = false;
  return nullptr;
}

// ---------------------------------------------------------------- format choice

bool CreateHWSurfaces(AVCodecContext* ACodecCtx, AVPixelFormat AFormat) {
  // Exceptions are caught because this runs inside a callback from FFmpeg's C code, which they
  // must not pass through.
  try {
    if (avcodec_get_hw_frames_parameters(ACodecCtx, ACodecCtx->hw_device_ctx, AFormat,
                                         &ACodecCtx->hw_frames_ctx) < 0 ||
        !ACodecCtx->hw_frames_ctx) {
      TZQGPUSupport::Log("avcodec_get_hw_frames_parameters fail.");
    } else {
      auto* frames = reinterpret_cast<AVHWFramesContext*>(ACodecCtx->hw_frames_ctx->data);
      // Size and pool have to be set before av_hwframe_ctx_init, which builds the pool from them.
      // The pool is raised to at least 32 surfaces: a proposed 20 becomes 32, while 40 stays 40.
      frames->width = ACodecCtx->width;
      frames->height = ACodecCtx->height;
      frames->initial_pool_size = std::max(frames->initial_pool_size, 32);
      if (av_hwframe_ctx_init(ACodecCtx->hw_frames_ctx) >= 0) return true;
      TZQGPUSupport::Log("av_hwframe_ctx_init fail.");
    }
  } catch (...) {
    TZQGPUSupport::Log("CreateHWSurfaces exception: " + ExceptionText(std::current_exception()));
  }
  // Drops a half-made frames context so that the next format tried, or software decoding, does not
  // start with it.
  av_buffer_unref(&ACodecCtx->hw_frames_ctx);
  return false;
}

// FFmpeg calls this with the formats it can offer, ended by AV_PIX_FMT_NONE. The first one that
// suits the attached device's type and for which surfaces can be created wins, so FFmpeg's order
// decides.
AVPixelFormat GetFormat(AVCodecContext* ACodecCtx, const AVPixelFormat* AFormats) {
  if (ACodecCtx->hw_device_ctx) {
    const auto* device = reinterpret_cast<const AVHWDeviceContext*>(ACodecCtx->hw_device_ctx->data);
    const TAVPixelFormats hwFormats = TZQGPUSupport::GetPixelFormatsByType(device->type);
    if (!hwFormats.empty()) {
      try {
        for (const AVPixelFormat* p = AFormats; *p != AV_PIX_FMT_NONE; ++p)
          if (std::find(hwFormats.begin(), hwFormats.end(), *p) != hwFormats.end() &&
              CreateHWSurfaces(ACodecCtx, *p))
            return *p;
      } catch (...) {
        TZQGPUSupport::Log("GetFormat exception: " + ExceptionText(std::current_exception()));
      }
    }
  }
  TZQGPUSupport::Log("GetFormat: no format found, fallback to sw decode");
  // With the device still attached, the default choice could pick a hardware format again.
  // Removing it also makes later calls for this context go straight to software.
  av_buffer_unref(&ACodecCtx->hw_device_ctx);
  return avcodec_default_get_format(ACodecCtx, AFormats);
}

// ---------------------------------------------------------------- TZQGPUSupport

std::atomic<bool> TZQGPUSupport::Enabled{false};
std::atomic<bool> TZQGPUSupport::Forced{false};
std::atomic<bool> TZQGPUSupport::Available{false};
std::atomic<bool> TZQGPUSupport::HWDecodingPossible{true};
// Guards FDriverDate and FDriverVersion. Init takes it only after letting go of FLogLock, so the
// two are not held together there.
std::mutex TZQGPUSupport::FDriverLock;
TDateTime TZQGPUSupport::FDriverDate = 0;
std::string TZQGPUSupport::FDriverVersion;
std::shared_ptr<TZQStringList> TZQGPUSupport::FLog;
std::mutex TZQGPUSupport::FLogLock;

void TZQGPUSupport::Init(bool AEnabled) {
  {
    std::lock_guard g(FLogLock);
    FLog = std::make_shared<TZQStringList>();
  }
  Enabled = AEnabled;
  Forced = false;
  Available = false;
  HWDecodingPossible = true;
  std::lock_guard g(FDriverLock);
  // A date of 0 means not known yet and makes GPUDriverUpToDate look it up again.
  FDriverDate = 0;
  FDriverVersion.clear();
}

void TZQGPUSupport::Done() {
  std::lock_guard g(FLogLock);
  // Messages logged after this are dropped. A Log call already under way holds its own reference
  // to the list and can finish.
  FLog.reset();
}

bool TZQGPUSupport::CanUseDecoder(TZQPixelFormat APixelFormat) {
  // Forced replaces the user's Enabled setting only; the other conditions must still hold.
  return Available && (Enabled || Forced) && APixelFormat == 9 && IsHWDecodingPossible();
}

bool TZQGPUSupport::IsHWDecodingPossible() { return VideoFeatures.HWImageFormat == 9 && HWDecodingPossible; }

// Call this before the codec is opened, since FFmpeg expects hw_device_ctx to be set by then.
// APixelFormat goes in as the wanted hardware format and, when the result is
// AV_HWDEVICE_TYPE_NONE, comes back as the software image format.
AVHWDeviceType TZQGPUSupport::SetupDecoder(int32_t ADirectXAdapter, TZQVideoFormat AVideoFormat,
                                           TZQPixelFormat& APixelFormat, AVCodecContext* ACodecCtx) {
  AVHWDeviceType result = AV_HWDEVICE_TYPE_NONE;
  try {
    const IZQGPUDecoderDevicePtr device = GetGPUDecoderDevice(ADirectXAdapter);
    if (device && device->IsFormatSupported(AVideoFormat, APixelFormat)) {
      // The codec context gets a reference of its own, so the device buffer lives as long as
      // either side needs it. A null reference means out of memory and leads to software decoding.
      AVBufferRef* ref = av_buffer_ref(device->GetDevice());
      if (ref) {
        ACodecCtx->get_format = &GetFormat;
        av_buffer_unref(&ACodecCtx->hw_device_ctx);
        ACodecCtx->hw_device_ctx = ref;
        result = device->GetDeviceType();
      }
    }
  } catch (...) {
    // An adapter without a device falls back to software like one whose
    // device cannot decode.
    Log("SetupDecoder exception: " + ExceptionText(std::current_exception()));
    result = AV_HWDEVICE_TYPE_NONE;
  }
  if (result == AV_HWDEVICE_TYPE_NONE) APixelFormat = VideoFeatures.ImageFormat;
  return result;
}

IZQVideoDecoderPtr TZQGPUSupport::CreateDecoder(TZQVideoFormat AVideoFormat, TZQPixelFormat APixelFormat) {
  switch (AVideoFormat) {
    case 6:
    case kVideoFormatH264:
      return CreateH264Decoder(APixelFormat, 1);
    case kVideoFormatHEVC:
      return CreateHEVCDecoder(APixelFormat, 1);
    default:
      return nullptr;
  }
}

TAVPixelFormats TZQGPUSupport::GetPixelFormatsByType(AVHWDeviceType ADeviceType) {
  switch (ADeviceType) {
    case AV_HWDEVICE_TYPE_CUDA:
      return {AV_PIX_FMT_CUDA};
    case AV_HWDEVICE_TYPE_DXVA2:
      return {AV_PIX_FMT_DXVA2_VLD};
    case AV_HWDEVICE_TYPE_QSV:
      return {AV_PIX_FMT_QSV};
    default:
      // An empty list sends GetFormat directly to software decoding.
      return {};
  }
}

// The format is tested first, so the slow driver lookup is skipped where hardware decoding is
// ruled out anyway.
bool TZQGPUSupport::IsGPUPresent() { return VideoFeatures.HWImageFormat == 9 && GPUDriverUpToDate(); }

// Looks the date up while it is 0 and keeps it once found; a lookup that finds nothing is repeated
// at the next call. A failure counts as up to date. The lock is held during the whole lookup, so
// DriverDate and DriverVersion wait for it.
bool TZQGPUSupport::GPUDriverUpToDate() {
  std::lock_guard g(FDriverLock);
  if (FDriverDate == 0) {
    IDirect3D9* d3d9 = Direct3DCreate9(0x80000020u);
    if (!d3d9) return true;
    D3DADAPTER_IDENTIFIER9 id;
    const HRESULT hr = d3d9->GetAdapterIdentifier(0, 0, &id);
    d3d9->Release();
    if (hr < 0) return true;
    // The version packs four 16-bit numbers, highest first: high 0x001F000F and low 0x000E1234
    // give "31.15.14.4660". The text must have the layout WMI reports, as the two are compared as
    // strings below.
    const auto version = uint64_t(id.DriverVersion);
    const uint32_t high = uint32_t(version >> 32), low = uint32_t(version);
    FDriverVersion = Format("%d.%d.%d.%d", {int32_t(high >> 16), int32_t(high & 0xFFFF), int32_t(low >> 16),
                                            int32_t(low & 0xFFFF)});
    try {
      TZQWMIAccess::Select(
          [](const TWmiObject& AItem) {
            try {
              const OleVariant version = AItem.Get("DriverVersion");
              // Only the controller whose driver version equals that of Direct3D's adapter 0
              // supplies the date, which keeps a second card with another driver out of the
              // decision.
              if (version && strcasecmp(version->c_str(), FDriverVersion.c_str()) == 0)
                FDriverDate = TZQWMIAccess::VarDateTimeNull(AItem.Get("DriverDate"));
            } catch (...) {
              LogCurrentException();
            }
          },
          TWmiNamespace::nsCmi, "SELECT * FROM Win32_VideoController");
    } catch (...) {
      LogCurrentException();
    }
    const std::string description = id.Description;
    if (FDriverDate == 0) {
      LogDebugMessageFmt("[GPU] Cannot detected video driver date for %s / %s",
                         {description, FDriverVersion});
    } else {
      LogDebugMessageFmt("[GPU] Detected video driver date: %s (for %s / %s)",
                         {DateTimeText(FDriverDate), description, FDriverVersion});
      LogDebugMessage(DriverDateAcceptable(FDriverDate, FileTimeToDateTime(GetSystemTimeAsFileTime()))
                          ? "[GPU] This driver date is acceptable."
                          : "[GPU] This driver date not is acceptable. Its older than 3 years.");
    }
  }
  // Judged against the clock at each call, so a kept date can become too old while the program
  // runs.
  return DriverDateAcceptable(FDriverDate, FileTimeToDateTime(GetSystemTimeAsFileTime()));
}

// Does not start a lookup: the result is 0 until GPUDriverUpToDate has found a date or
// SetDriverDate has set one.
TDateTime TZQGPUSupport::DriverDate() {
  std::lock_guard g(FDriverLock);
  return FDriverDate;
}

std::string TZQGPUSupport::DriverVersion() {
  std::lock_guard g(FDriverLock);
  return FDriverVersion;
}

void TZQGPUSupport::SetDriverDate(TDateTime ADate) {
  std::lock_guard g(FDriverLock);
  // A date other than 0 keeps GPUDriverUpToDate from querying the driver, so FDriverVersion is not
  // filled in either; 0 allows the lookup again.
  FDriverDate = ADate;
}

IZQDataPtr TZQGPUSupport::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  // Only the user's setting is stored; the other flags describe the running session.
  data->WriteBoolean("Enabled", Enabled);
  return data;
}

void TZQGPUSupport::LoadFromZQData(const IZQDataPtr& AData) {
  // AData must not be null.
  Enabled = AData->ReadBoolean("Enabled", false);
}

void TZQGPUSupport::Log(const std::string& AMessage) {
  std::shared_ptr<TZQStringList> log;
  {
    std::lock_guard g(FLogLock);
    // Copies the pointer under the lock and adds outside it. The copy keeps the list alive if Done
    // or Init replaces it meanwhile; FLogLock does not protect the list's contents.
    log = FLog;
  }
  if (log) log->Add(AMessage);
}

std::vector<std::string> TZQGPUSupport::GetLog() {
  std::shared_ptr<TZQStringList> log;
  {
    std::lock_guard g(FLogLock);
    log = FLog;
  }
  return log ? log->GetItems() : std::vector<std::string>{};
}

// ---------------------------------------------------------------- unit

void InitializeGPUSupportUnit() {
  // The static makes this run once however often it is called, so a later call cannot reset flags
  // that have been set since.
  static const bool once = [] {
    TZQGPUSupport::Init(false);
    SetGPUDecoderSupport(std::make_shared<TGPUDecoderSupport>());
    return true;
  }();
  (void)once;
}

namespace {
// Must stay below the static members: within one source file they are initialised in order of
// definition, and Init writes to them.
const bool gUnitInitialised = (InitializeGPUSupportUnit(), true);
}  // namespace

}  // namespace duzudora
