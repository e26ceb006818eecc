/*
 * Reads the fixed header in front of an encoded frame and uses its format number to pick a
 * decoder. DecodeFrame checks the length, reads the format, reuses or replaces the caller's
 * decoder and passes the whole frame on, header included. The factories return objects made with
 * new, which the caller owns. Process-wide defaults sit in atomics, and the pixel format is copied
 * into a decoder when it is constructed, so a later change does not reach existing decoders.
 */
#include "main/target/windll/codec/codec.h"

#include <atomic>
#include <cstring>
#include <memory>

#include "main/lib/base/cdata/token_table.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/frame_slot.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/utils/time_utils.h"
#include "main/target/windll/codec/mjpeg.h"
#include "main/target/windll/codec/mjpeg_diff.h"
#include "main/target/windll/codec/mjpeg_diff_encoder.h"
#include "main/target/windll/codec/mjpeg_old.h"

namespace zqlib {

namespace {

// Relaxed order is enough for these two: each is a lone value, and no other data is published
// through it.
std::atomic<int32_t> g_defaultPixelFormat{3};
std::atomic<bool> g_defaultSwapRGB{false};

// Must run before ReadFrameHeader, which copies 112 bytes without looking at the size.
void RequireHeader(const CMemBlob& frame, const char* operation, int line) {
  if (frame.GetSize() < kVideoFrameHeaderSize)
    throw ConstructException("Invalid range", operation, kSrcCodec, line);
}

}  // namespace

namespace {

// Null stands for a missing key as well as for a value of another type, so the readers below need
// one test for both.
const CData::Value* FindSetting(const CData& settings, const char* key, uint16_t type) {
  const int32_t at = settings.Find(TokenTable::Lookup(key));
  if (at < 0) return nullptr;
  const CData::Value& value = settings.GetElement(static_cast<size_t>(at)).value;
  return value.GetType() == type ? &value : nullptr;
}

}  // namespace

bool ReadSettingInt(const CData& settings, const char* key, int32_t& member) {
  const CData::Value* value = FindSetting(settings, key, CData::kInt);
  if (value) member = value->GetInt();
  return value != nullptr;
}

bool ReadSettingBool(const CData& settings, const char* key, bool& member) {
  const CData::Value* value = FindSetting(settings, key, CData::kBool);
  if (value) member = value->GetBool();
  return value != nullptr;
}

VideoFrameHeader ReadFrameHeader(const CMemBlob& frame) {
  VideoFrameHeader header;
  std::memcpy(&header, frame.GetPtr(0), sizeof header);
  return header;
}

// ---- decoder root

CVideoDecoderBase::CVideoDecoderBase() : pixelFormat_(g_defaultPixelFormat.load(std::memory_order_relaxed)) {}

void CVideoDecoderBase::Configure(const CData& settings) {
  ReadSettingInt(settings, "ScaleDown", scaleDown_);
  ReadSettingInt(settings, "PixelFormat", pixelFormat_);
}

void CVideoDecoderBase::SetDefaultPixelFormat(int32_t pixelFormat) {
  g_defaultPixelFormat.store(pixelFormat, std::memory_order_relaxed);
}
void CVideoDecoderBase::SetDefaultSwapRGB(bool swap) {
  g_defaultSwapRGB.store(swap, std::memory_order_relaxed);
}
int32_t CVideoDecoderBase::GetDefaultPixelFormat() {
  return g_defaultPixelFormat.load(std::memory_order_relaxed);
}
bool CVideoDecoderBase::GetDefaultSwapRGB() { return g_defaultSwapRGB.load(std::memory_order_relaxed); }

// ---- factories

CVideoDecoderBase* CreateDecoder(int32_t videoFormat) {
  switch (videoFormat) {
    case kVideoMJPEG_OLD:
      return new CVideoDecoderMJPEG_OLD;
    case kVideoMJPEG:
      return new CVideoDecoderMJPEG;
    case kVideoMJPEGDIFF_OLD:
      return new CVideoDecoderMJPEGDIFF_OLD;
    case kVideoMJPEGDIFF:
      return new CVideoDecoderMJPEGDIFF;
    default:
      GetLogger()->Log(kLogError, kSrcCodec, 41, "CreateDecoder: Unknown video format %i", videoFormat);
      return nullptr;
  }
}

// The two _OLD formats can be decoded but have no encoder here, so they end in the default case.
CVideoEncoderBase* CreateEncoder(int32_t videoFormat) {
  switch (videoFormat) {
    case kVideoMJPEG:
      return new CVideoEncoderMJPEG;
    case kVideoMJPEGDIFF:
      return new CVideoEncoderMJPEGDIFF;
    default:
      GetLogger()->Log(kLogError, kSrcCodec, 20, "CreateEncoder: Unknown video format %i", videoFormat);
      return nullptr;
  }
}

bool DecodeFrame(CVideoDecoderBase*& decoder, CZQImage& out, const CMemBlob& frame) {
  RequireHeader(frame, "DecodeFrame", 62);
  const int32_t format = ReadFrameHeader(frame).videoFormat;
  // A decoder of the right format is kept from frame to frame, along with its settings and any
  // state it holds.
  if (!decoder || decoder->GetVideoFormat() != format) {
    CVideoDecoderBase* created = CreateDecoder(format);
    if (!created) {
      GetLogger()->Log(kLogError, kSrcCodec, 75, "DecodeFrame: invalid video format: (%i)", format);
      return false;
    }
    // The old decoder goes only after its successor exists, so an unknown format leaves the
    // caller's pointer valid. It must have come from new. The replacement starts with default
    // settings: Configure is not called here.
    delete decoder;
    decoder = created;
  }
  decoder->Decode(out, frame);
  return true;
}

int16_t GetVideoFormat(const CMemBlob& frame) {
  if (frame.GetSize() < kVideoFrameHeaderSize) return -1;
  return ReadFrameHeader(frame).videoFormat;
}

void GetFrameInfo(const CMemBlob& frame, int32_t& width, int32_t& height, int32_t& videoFormat,
                  int32_t& diffFrame, int32_t& refFrame, int32_t& frameType, CMemBlob& payload) {
  RequireHeader(frame, "GetFrameInfo", 92);
  const VideoFrameHeader header = ReadFrameHeader(frame);
  width = header.width;
  height = header.height;
  videoFormat = header.videoFormat;
  diffFrame = header.diffFrame;
  refFrame = header.refFrame;
  // For this format diffMode gives the type, except that mode 0 with diffFrame 1 is reported as 1.
  // So mode 2 gives 2 whatever diffFrame is, and mode 0 with diffFrame 0 gives 0.
  if (videoFormat == kVideoMJPEGDIFF)
    frameType = (header.diffMode == 0 && diffFrame == 1) ? 1 : header.diffMode;
  else
    frameType = diffFrame;
  int64_t offset = header.headerSize;
  // A header size below 64 or past the end of the frame falls back to 64, which fits because the
  // frame has at least 112 bytes. With headerSize 112 in a 1000-byte frame the payload is 888
  // bytes; with headerSize 1000 it is empty.
  if (offset < 64 || offset > frame.GetSize()) offset = 64;
  payload.Assign(frame, frame.GetOffset() + offset, frame.GetSize() - offset);
}

// ---- names and sleep

const char* BufferStateName(uint32_t state) { return FrameSlotStateName(static_cast<int32_t>(state)); }

const char* StreamTypeName(uint32_t type) {
  switch (type) {
    case 0:
      return "Primary";
    case 1:
      return "Secondary";
    case 2:
      return "Res320";
    case 3:
      return "Res160";
    case 4:
      return "Res80";
    default:
      return "Unknown";
  }
}

// Parts of a millisecond are dropped: 2 s and 500000000 ns sleep 2500 ms, while 0 s and 999999 ns
// give 0 ms. The result of sleep is ignored.
int SleepTimespec(const CodecTimespec* duration, int (*sleep)(uint32_t milliseconds)) {
  const uint32_t ms = static_cast<uint32_t>(duration->seconds) * 1000u +
                      static_cast<uint32_t>(duration->nanoseconds / 1000000);
  sleep(ms);
  return 0;
}

int SleepTimespec(const CodecTimespec* duration) { return SleepTimespec(duration, &SleepMs); }

}  // namespace zqlib
