/*
 * Divides a byte count down to a value and unit through one routine shared by both scales, seeds
 * the C runtime's generator, and throws for the time-zone query.
 */
#include "main/lib/base/small_helpers.h"

#include <cstdlib>
#include <ctime>
#include <stdexcept>

namespace zqlib {

namespace {

ByteCountText Scale(uint64_t bytes, double step, const char* const (&units)[9]) {
  double value = static_cast<double>(bytes);
  int i = 0;
  // The bound keeps the index inside the nine units. In decimal, 1500000 becomes 1500, then 1.5
  // with "MB".
  while (value > step && i < 8) {
    value /= step;
    ++i;
  }
  return {value, units[i]};
}

}  // namespace

ByteCountText ToDecimalByteUnits(uint64_t bytes) {
  static const char* const kUnits[9] = {"B", "kB", "MB", "GB", "TB", "PB", "EB", "ZB", "YB"};
  return Scale(bytes, 1000.0, kUnits);
}

ByteCountText ToBinaryByteUnits(uint64_t bytes) {
  static const char* const kUnits[9] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB", "ZiB", "YiB"};
  return Scale(bytes, 1024.0, kUnits);
}

void SeedRandomFromTime() { std::srand(static_cast<unsigned>(std::time(nullptr))); }

bool isPosixTimezone() { throw std::runtime_error("Unsupported method 'isPosixTimezone' call!"); }

}  // namespace zqlib
