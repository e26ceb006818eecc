// Outside bytes as a host's call sequence on one triangulation handle: init
// with any bounds, points with any coordinates and values (NaN and infinities
// included), finalize and estimates with any count. Nothing may crash, hang
// or overrun the caller's arrays.
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/byte_reader.h"
#include "zqlib.h"

namespace {

// The caller's arrays are exactly count long, so ASan sees any write past them.
constexpr int kMaxCount = 40;
// Each insertion scans every triangle: a bound keeps one input quick.
constexpr int kMaxPoints = 400;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  duzfuzz::ByteReader in(data, size);
  zqlib_triangulation* t = zqlib_triangulation_create();
  int points = 0;
  while (!in.Empty()) {
    switch (in.Byte() % 5) {
      case 0: {
        const int32_t left = in.Int(), top = in.Int(), right = in.Int(), bottom = in.Int();
        // Signed byte: the count per point stays small, as a real caller's does.
        const auto n = static_cast<int32_t>(static_cast<int8_t>(in.Byte())) % kMaxCount;
        zqlib_triangulation_init(t, left, top, right, bottom, n);
        break;
      }
      case 1:
      case 2: {
        if (++points > kMaxPoints) break;
        const int32_t x = in.Int(), y = in.Int();
        const int32_t count = static_cast<int32_t>(static_cast<int8_t>(in.Byte())) % kMaxCount;
        std::vector<float> values(count > 0 ? static_cast<size_t>(count) : 0);
        for (float& v : values) v = in.Float();
        zqlib_triangulation_addPoint(t, x, y, values.empty() ? nullptr : values.data(), count);
        break;
      }
      case 3:
        zqlib_triangulation_finalize(t);
        break;
      default: {
        const int32_t x = in.Int(), y = in.Int();
        const int32_t count = static_cast<int32_t>(static_cast<int8_t>(in.Byte())) % kMaxCount;
        std::vector<float> out(count > 0 ? static_cast<size_t>(count) : 0);
        zqlib_triangulation_estimate(t, out.empty() ? nullptr : out.data(), count, x, y);
        break;
      }
    }
  }
  zqlib_triangulation_destroy(t);
  return 0;
}
