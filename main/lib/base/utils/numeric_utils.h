#pragma once
// Small numeric and geometric helpers of the base layer.
#include <array>
#include <cstdint>
#include <vector>

namespace zqlib {

struct VectorI64 {
  int64_t x;
  int64_t y;
  friend bool operator==(const VectorI64&, const VectorI64&) = default;
};

// base + (range * r) / 32768 with r 15 random bits: in [base, base + range)
// for a range of 1 or more. The first call in the process seeds the C
// runtime's generator (once, whichever thread comes first).
uint32_t RandomInRange(int base, int range);

// The power-of-two divisor of width x height that brings the width nearest to
// target; 0 when any argument is 0 or less. Runs under the FP guard.
int ScaleDownFactor(int target, int width, int height);

float VectorLength(float x, float y);

// (-y, x) counter-clockwise, (y, -x) clockwise.
VectorI64 Perpendicular(const VectorI64& v, bool counterClockwise);

// Whether the point's projection onto the segment's line lies before its
// first end or beyond its second. Only the low 32 bits of the point are used
// and the dot products wrap at 32 bits.
bool ProjectionOutsideSegment(const VectorI64& point, int32_t x0, int32_t y0, int32_t x1, int32_t y1);

std::array<float, 4> ToFloat4(int32_t a, int32_t b, int32_t c, int32_t d);

// The index of an element of a contiguous sequence of 4-byte values.
template <typename T>
int64_t ElementIndex(const std::vector<T>& sequence, const T* element) {
  static_assert(sizeof(T) == 4);
  return element - sequence.data();
}

// Deletes the object (through its virtual destructor) and leaves the pointer null.
template <typename T>
void DeleteAndClear(T*& owner) {
  delete owner;
  owner = nullptr;
}

}  // namespace zqlib
