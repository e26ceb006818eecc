#pragma once
// FFmpeg support shared by the decoders and the picture files: the error
// classes, the checks of FFmpeg results and the global codec lock that every
// opening and closing of a codec context goes through.
#include <cstdint>
#include <string>

extern "C" {
struct AVCodec;
struct AVCodecContext;
}

#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

class ICriticalSection;

DUZ_DECLARE_EXCEPTION(EAVCodecException, Exception);

class EAVCodecError : public EAVCodecException {
 public:
  EAVCodecError(std::string message, int32_t errorCode)
      : EAVCodecException(std::move(message)), ErrorCode(errorCode) {}
  explicit EAVCodecError(int32_t errorCode);
  const char* ClassName() const noexcept override { return "EAVCodecError"; }
  int32_t ErrorCode;
};

class EAVCodecInvalidArgument : public EAVCodecError {
 public:
  EAVCodecInvalidArgument() : EAVCodecError("AVCodec error: Invalid argument", 22) {}
  const char* ClassName() const noexcept override { return "EAVCodecInvalidArgument"; }
};

class EAVCodecNoMemory : public EAVCodecError {
 public:
  EAVCodecNoMemory() : EAVCodecError("AVCodec error: Not enough memory", 12) {}
  const char* ClassName() const noexcept override { return "EAVCodecNoMemory"; }
};

DUZ_DECLARE_EXCEPTION(EZQVideoDecoder, Exception);
DUZ_DECLARE_EXCEPTION(EZQAVCodecVideoDecoder, EZQVideoDecoder);

class EZQVideoDecoderUnableToDecodeFrame : public EZQAVCodecVideoDecoder {
 public:
  EZQVideoDecoderUnableToDecodeFrame() : EZQAVCodecVideoDecoder("Unable to decode video frame") {}
  const char* ClassName() const noexcept override { return "EZQVideoDecoderUnableToDecodeFrame"; }
};

// Nothing for 0; +-12 EAVCodecNoMemory, +-22 EAVCodecInvalidArgument, any
// other value EAVCodecError with that code.
void CheckAVError(int32_t AAVErrorCode);
// EAVCodecNoMemory for null.
void CheckAllocated(const void* P);
// avcodec_open2 without options under the codec lock; FFmpeg's result.
// EAVCodecInvalidArgument for a null context or codec.
int32_t OpenCodec(AVCodecContext* ACodecCtx, const AVCodec* ACodec);
// avcodec_close under the codec lock; nothing for null.
void CloseCodec(AVCodecContext* ACodecCtx);
// Once per process: creates the global codec lock (FFmpeg 5 registers its
// codecs and filters itself). Also runs while the program starts.
void RegisterCodecs();
// The global codec lock (made on first use).
ICriticalSection& CodecLock();

}  // namespace duzudora
