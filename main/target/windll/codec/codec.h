#pragma once
// The codec front end: the header in front of every encoded frame, the
// decoder and encoder roots and factories, and the per-frame decode entry.
#include <cstddef>
#include <cstdint>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/synchron_pthread.h"
#include "main/target/windll/image/zqimage.h"

namespace zqlib {

inline constexpr const char* kSrcCodec = "main/target/windll/codec/codec";

enum VideoFormat : int32_t {
  kVideoMJPEG_OLD = 0,
  kVideoMJPEG = 3,
  kVideoMJPEGDIFF_OLD = 4,
  kVideoMJPEGDIFF = 7,
};

#pragma pack(push, 1)
// Little-endian, 112 bytes; the payload follows at offset 112.
struct VideoFrameHeader {
  int32_t version;
  int32_t frameSize;
  int32_t headerSize;
  uint8_t reserved12[4];
  int64_t frameTag;
  int16_t videoFormat;
  int16_t diffFrame;
  int16_t refFrame;
  int16_t reserved30;
  int32_t width;
  int32_t height;
  uint8_t reserved40[24];
  int16_t quality;
  int16_t blockSize;
  int32_t pictureOffset;
  int32_t diffMode;
  uint8_t reserved76[8];
  int32_t blockCount;
  int32_t diffDataSize;
  int32_t pictureSize;
  uint8_t reserved96[16];
};
#pragma pack(pop)
static_assert(sizeof(VideoFrameHeader) == 112);
static_assert(offsetof(VideoFrameHeader, videoFormat) == 24);
static_assert(offsetof(VideoFrameHeader, width) == 32);
static_assert(offsetof(VideoFrameHeader, quality) == 64);
static_assert(offsetof(VideoFrameHeader, diffMode) == 72);
static_assert(offsetof(VideoFrameHeader, blockCount) == 84);
static_assert(offsetof(VideoFrameHeader, pictureSize) == 92);

constexpr int64_t kVideoFrameHeaderSize = sizeof(VideoFrameHeader);

// The value under the key at the top level of settings when it has the
// type asked for; otherwise member keeps its value. True when taken.
bool ReadSettingInt(const CData& settings, const char* key, int32_t& member);
bool ReadSettingBool(const CData& settings, const char* key, bool& member);

// A copy of the frame's header; the frame must hold at least 112 bytes.
VideoFrameHeader ReadFrameHeader(const CMemBlob& frame);

class CVideoDecoderBase {
 public:
  CVideoDecoderBase();
  virtual ~CVideoDecoderBase() = default;
  CVideoDecoderBase(const CVideoDecoderBase&) = delete;
  CVideoDecoderBase& operator=(const CVideoDecoderBase&) = delete;

  virtual void Decode(CZQImage& out, const CMemBlob& frame) = 0;
  // Takes "ScaleDown" and "PixelFormat" when they are int32 values; no check
  // of the values here. Every override calls it first.
  virtual void Configure(const CData& settings);
  virtual int32_t GetVideoFormat() const = 0;

  int32_t GetScaleDown() const noexcept { return scaleDown_; }
  int32_t GetCurrentScale() const noexcept { return currentScale_; }
  int32_t GetPixelFormat() const noexcept { return pixelFormat_; }

  // Process-wide defaults, read when a decoder is constructed.
  static void SetDefaultPixelFormat(int32_t pixelFormat);
  static void SetDefaultSwapRGB(bool swap);
  static int32_t GetDefaultPixelFormat();
  static bool GetDefaultSwapRGB();

 protected:
  int32_t scaleDown_ = 1;
  int32_t currentScale_ = 1;
  int32_t pixelFormat_;
};

// What Encode takes besides the picture.
struct VideoEncodeOptions {
  int64_t tag = 0;                // copied into the frame's FrameTag
  bool force = false;             // a full frame at once (format 7)
  CZQImage* thumbnail = nullptr;  // a grey thumbnail of the input, optional
  int64_t unused = 0;
};

class CVideoEncoderBase {
 public:
  CVideoEncoderBase() = default;
  virtual ~CVideoEncoderBase() = default;
  CVideoEncoderBase(const CVideoEncoderBase&) = delete;
  CVideoEncoderBase& operator=(const CVideoEncoderBase&) = delete;

  virtual void Encode(CMemBlob& out, const CZQImage& in, VideoEncodeOptions& options) = 0;
  virtual void Configure(const CData& settings) = 0;
  virtual int32_t GetVideoFormat() const = 0;
  virtual void SetQuality(int32_t quality) = 0;

  int32_t GetWidth() const noexcept { return width_; }
  int32_t GetHeight() const noexcept { return height_; }
  int32_t GetLineSize() const noexcept { return lineSize_; }

 protected:
  int32_t width_ = 16;
  int32_t height_ = 16;
  int32_t lineSize_ = 16;
  CMutex mutex_{PTHREAD_MUTEX_RECURSIVE};  // held for the whole of Configure and Encode
};

// A new decoder or encoder for the format; null (logged at level 1) for a
// format without one.
CVideoDecoderBase* CreateDecoder(int32_t videoFormat);
CVideoEncoderBase* CreateEncoder(int32_t videoFormat);

// Decodes the frame into out with the decoder in `decoder`, first creating or
// replacing it when it is missing or of another format. False (logged) when
// no decoder exists for the frame's format; the variable keeps what it held.
// A frame shorter than its header throws CException.
bool DecodeFrame(CVideoDecoderBase*& decoder, CZQImage& out, const CMemBlob& frame);

// The frame's VideoFormat; -1 for a frame shorter than its header.
int16_t GetVideoFormat(const CMemBlob& frame);

// The header's values and a view of the payload sharing the frame's storage.
// A frame shorter than its header throws CException.
void GetFrameInfo(const CMemBlob& frame, int32_t& width, int32_t& height, int32_t& videoFormat,
                  int32_t& diffFrame, int32_t& refFrame, int32_t& frameType, CMemBlob& payload);

// Names of the buffer states (the frame-slot states) and stream types.
const char* BufferStateName(uint32_t state);
const char* StreamTypeName(uint32_t type);

struct CodecTimespec {
  int64_t seconds;
  int32_t nanoseconds;
};

// Sleeps seconds x 1000 + nanoseconds / 1000000 ms (low 32 bits of the
// seconds) through `sleep`; returns 0.
int SleepTimespec(const CodecTimespec* duration, int (*sleep)(uint32_t milliseconds));
int SleepTimespec(const CodecTimespec* duration);

}  // namespace zqlib
