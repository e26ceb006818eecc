#pragma once
// A small grey picture from the luma of a UYVY picture: the floor of the mean
// of each N x N block, N = 2, 4, 8, 16, 32 or 64. Partial blocks at the right
// and bottom edges are ignored.
#include <cstdint>

#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

// Writes (source pixels / N) x (source rows / N) pixels; the destination is
// that wide and at least that high. Another N throws CException before
// anything is written.
void ScaleDownUYVY_To_Gray(TZQImageData<PxGray>& dst, const TZQImageData<PxUYVY>& src, int32_t n);

// The plain per-pixel form, for tests and benchmarks.
void ScaleDownUYVY_To_GrayScalar(TZQImageData<PxGray>& dst, const TZQImageData<PxUYVY>& src, int32_t n);

}  // namespace zqlib
