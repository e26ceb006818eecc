// Fuzz target: H.264 and HEVC packets through the decoders the program makes
// (CreateH264Decoder, CreateHEVCDecoder), then a drain as at a stream's end.
// Byte 0: bit 0 picks HEVC, bits 1-2 the rotation, bit 3 a BGRA picture
// scaled down by 2 (else the decoded YUV 4:2:0 as it is). Then packets, each
// after a little-endian uint16 whose top bit marks a key frame and whose low
// 15 bits give the length. Every picture that comes out has a size and pixels.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "duzudora/video/zq_video_decoder.h"

using namespace duzudora;

namespace {

void CheckPicture(const IZQImagePtr& image) {
  if (image && (image->GetWidth() <= 0 || image->GetHeight() <= 0 || !image->GetData())) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const bool hevc = (data[0] & 1) != 0;
  const auto rotation = TZQRotationType((data[0] >> 1) & 3);
  const bool converted = (data[0] & 8) != 0;
  IZQVideoDecoderPtr decoder = hevc ? CreateHEVCDecoder(converted ? 2 : 8, converted ? 2 : 1)
                                    : CreateH264Decoder(converted ? 2 : 8, converted ? 2 : 1);
  size_t at = 1;
  for (int index = 0; at + 2 <= size && index < 64; ++index) {
    const size_t word = size_t(data[at]) | size_t(data[at + 1]) << 8;
    const size_t length = std::min<size_t>(word & 0x7FFF, size - at - 2);
    IZQMemPtr packet = GetDefaultZQMem();
    WriteToZQMem(packet, data + at + 2, int32_t(length));
    at += 2 + length;
    TZQAcquirePerformance perf;
    perf.KeyFrame = (word & 0x8000) != 0;
    try {
      CheckPicture(decoder->DecodeFrame(packet, rotation, &perf));
    } catch (const EZQVideoDecoderUnableToDecodeFrame&) {
    } catch (const EAVCodecException&) {
    }
  }
  try {
    for (const IZQImagePtr& image : decoder->Drain(rotation)) CheckPicture(image);
  } catch (const EZQVideoDecoderUnableToDecodeFrame&) {
  }
  return 0;
}
