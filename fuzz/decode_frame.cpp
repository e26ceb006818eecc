// Fuzz target: encoded frames through DecodeFrame on one decoder variable.
// Byte 0 picks the PixelFormat (-1 to 9, low 7 bits), byte 1 the ScaleDown
// (0 to 8). With bit 7 of byte 0 clear the rest is one frame; with it set the
// rest is a sequence of frames, each after a little-endian uint16 length, so
// that a format 7 decoder's reference picture carries over. Every frame is an
// exact-size copy.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/lib/base/cdata/token_table.h"
#include "main/lib/top/dll_main.h"
#include "main/target/windll/codec/codec.h"
#include "tests/support/test_frame_manager.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static zqtest::TestFrameManager* frames = [] {
    zqlib::LibraryAttach();
    auto* m = new zqtest::TestFrameManager;
    m->SetMaxBytes(int64_t(1) << 22);  // big pictures are refused, as a host may
    return m;
  }();
  static zqlib::CVideoDecoderBase* decoder = nullptr;
  if (size < 2) return 0;
  frames->ClearRecords();
  zqlib::CData settings;
  settings.AddInt(zqlib::TokenTable::Lookup("PixelFormat"), int32_t((data[0] & 0x7F) % 11) - 1);
  settings.AddInt(zqlib::TokenTable::Lookup("ScaleDown"), int32_t(data[1] % 9));
  std::vector<std::vector<uint8_t>> sequence;
  if (data[0] & 0x80) {
    for (size_t at = 2; at + 2 <= size;) {
      const size_t n = std::min<size_t>(size_t(data[at]) | size_t(data[at + 1]) << 8, size - at - 2);
      sequence.emplace_back(data + at + 2, data + at + 2 + n);
      at += 2 + n;
    }
  } else {
    sequence.emplace_back(data + 2, data + size);
  }
  for (const std::vector<uint8_t>& bytes : sequence) {
    zqlib::CMemBlob frame;
    frame.Wrap(bytes.data(), 0, int64_t(bytes.size()));
    try {
      if (decoder) decoder->Configure(settings);
      zqlib::CZQImage out;
      if (zqlib::DecodeFrame(decoder, out, frame) && !decoder) abort();
    } catch (const zqlib::CException&) {
    } catch (int e) {
      if (e != 1) abort();
    }
  }
  // Only the difference decoders (formats 7 and 4) keep a picture: their reference.
  const int32_t format = decoder ? decoder->GetVideoFormat() : -1;
  const int64_t kept = format == zqlib::kVideoMJPEGDIFF || format == zqlib::kVideoMJPEGDIFF_OLD ? 1 : 0;
  if (frames->Outstanding() > kept) abort();
  return 0;
}
