// Fuzz target: bytes as a legacy layer header with its tables and streams
// behind it, bounded by the input's end, through every stream-count variant
// with each optional output present and absent. A decode either fills every
// present output to its symbol count or is refused with a CException.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/legacy_huffman.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint8_t> frame(data, data + size);  // exact size: over-reads show
  for (int streams = 3; streams <= 6; ++streams) {
    for (bool optional : {true, false}) {
      std::array<std::vector<uint8_t>, 6> out;
      std::array<std::vector<uint8_t>*, 6> outputs{&out[0], &out[1], &out[2], nullptr, nullptr, nullptr};
      for (int n = 3; n < streams; ++n) outputs[n] = optional ? &out[n] : nullptr;
      try {
        zqlib::DecodeLayerStreams(outputs.data(), streams, frame.data(), int64_t(frame.size()));
      } catch (const zqlib::CException&) {
        continue;
      }
      for (int n = 0; n < 6; ++n) {
        int32_t count;
        std::memcpy(&count, frame.data() + 40 + 4 * n, 4);
        const size_t expected = outputs[n] && count > 0 ? size_t(count) : 0;
        if (out[n].size() != expected) abort();
      }
    }
  }
  return 0;
}
