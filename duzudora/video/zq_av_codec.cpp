/*
 * Turns FFmpeg result codes into exceptions and runs codec opening and closing under one
 * process-wide lock. OpenCodec and CloseCodec take the lock through CodecLock, which creates it on
 * first use.
 */
#include "duzudora/video/zq_av_codec.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <memory>
#include <mutex>

#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/video/zq_lock_guard.h"

namespace duzudora {

namespace {

std::once_flag gRegistered;
std::shared_ptr<TCriticalSection> gCodecLock;

}  // namespace

EAVCodecError::EAVCodecError(int32_t errorCode)
    : EAVCodecError("AVCodec error code: " + std::to_string(errorCode), errorCode) {}

void CheckAVError(int32_t AAVErrorCode) {
  // Both signs are matched, so -12 and 12 raise the same class.
  switch (AAVErrorCode) {
    case 0:
      return;
    case 12:
    case -12:
      throw EAVCodecNoMemory();
    case 22:
    case -22:
      throw EAVCodecInvalidArgument();
    default:
      throw EAVCodecError(AAVErrorCode);
  }
}

void CheckAllocated(const void* P) {
  if (!P) throw EAVCodecNoMemory();
}

int32_t OpenCodec(AVCodecContext* ACodecCtx, const AVCodec* ACodec) {
  if (!ACodecCtx || !ACodec) throw EAVCodecInvalidArgument();
  TZQLockGuard guard(&CodecLock());
  // A negative result is returned, not raised; the caller can pass it to CheckAVError.
  return avcodec_open2(ACodecCtx, ACodec, nullptr);
}

void CloseCodec(AVCodecContext* ACodecCtx) {
  if (!ACodecCtx) return;
  TZQLockGuard guard(&CodecLock());
  avcodec_close(ACodecCtx);
}

void RegisterCodecs() {
  std::call_once(gRegistered, [] { gCodecLock = TCriticalSection::Create(); });
}

ICriticalSection& CodecLock() {
  // Called each time so that the lock exists even for code that runs before kRegistered is
  // initialised.
  RegisterCodecs();
  return *gCodecLock;
}

namespace {
// The unit's initialisation.
[[maybe_unused]] const bool kRegistered = (RegisterCodecs(), true);
}  // namespace

}  // namespace duzudora
