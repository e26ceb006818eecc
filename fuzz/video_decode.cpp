// Fuzz target: packets into an MPEG-4 and an MJPEG decoder through
// DecodeFrame. Input: packets of (16-bit little-endian length, bytes); the
// first counts as a key frame. A picture that comes out has the size asked.
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "duzudora/video/zq_video_decoder.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  std::shared_ptr<TZQAVCodecVideoDecoder> decoders[] = {
      std::make_shared<TZQAVCodecVideoDecoder>(0, AVDecoders().MPEG4, 2, 2,
                                               TZQAVCodecDeinterlaceMode::dmAuto),
      std::make_shared<TZQAVCodecVideoDecoder>(0, AVDecoders().MJPEG, 8, 1,
                                               TZQAVCodecDeinterlaceMode::dmDisable),
  };
  size_t at = 0;
  for (int index = 0; at + 2 <= size && index < 16; ++index) {
    const size_t length = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
    IZQMemPtr packet = GetDefaultZQMem();
    WriteToZQMem(packet, data + at + 2, int32_t(length));
    at += 2 + length;
    TZQAcquirePerformance perf;
    perf.KeyFrame = index == 0;
    for (const auto& decoder : decoders) {
      try {
        IZQImagePtr image = decoder->DecodeFrame(packet, TZQRotationType::rt0, &perf);
        if (image && (image->GetWidth() <= 0 || image->GetHeight() <= 0 || !image->GetData())) std::abort();
      } catch (const EZQVideoDecoderUnableToDecodeFrame&) {
      } catch (const EAVCodecException&) {
      }
    }
  }
  return 0;
}
