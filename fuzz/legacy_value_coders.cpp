// Fuzz target: the first two bytes are a value count, the rest a coded layer.
// Each of the three value decoders writes at most the count, reads only the
// input (an exact-size copy, so over-reads show), or refuses the input.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/legacy_value_coders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t count = data[0] | (data[1] << 8);
  const std::vector<uint8_t> in(data + 2, data + size);
  const uint8_t* end = in.data() + in.size();
  for (int coder = 0; coder < 3; ++coder) {
    std::vector<int16_t> out(static_cast<size_t>(count));  // exact size: over-writes show
    try {
      const uint8_t* at = nullptr;
      int16_t predictor = 0;
      if (coder == 0) at = zqlib::DecodeDeltas(out.data(), in.data(), end, predictor, count);
      if (coder == 1) at = zqlib::DecodeValueRuns(out.data(), in.data(), end, count);
      if (coder == 2) at = zqlib::DecodeRunValuePairs(out.data(), in.data(), end, count);
      if (at < in.data() || at > end) abort();
    } catch (const zqlib::CException&) {
    }
  }
  return 0;
}
