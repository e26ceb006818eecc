// Fuzz target: encoded frames through DecodeFrame on one decoder variable.
// Byte 0 picks the PixelFormat (-1 to 9), byte 1 the ScaleDown (0 to 8); the
// rest is the frame, in an exact-size copy.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/lib/base/cdata/token_table.h"
#include "main/platform/dll_main.h"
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
  settings.AddInt(zqlib::TokenTable::Lookup("PixelFormat"), int32_t(data[0] % 11) - 1);
  settings.AddInt(zqlib::TokenTable::Lookup("ScaleDown"), int32_t(data[1] % 9));
  const std::vector<uint8_t> bytes(data + 2, data + size);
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
  if (frames->Outstanding() != 0) abort();
  return 0;
}
