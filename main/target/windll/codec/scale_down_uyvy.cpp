#include "main/target/windll/codec/scale_down_uyvy.h"

#include <emmintrin.h>

#include <vector>

#include "main/lib/base/exception.h"

namespace zqlib {

namespace {

// log2(N), after the check of N.
int32_t CheckedLog2(int32_t n) {
  switch (n) {
    case 2:
      return 1;
    case 4:
      return 2;
    case 8:
      return 3;
    case 16:
      return 4;
    case 32:
      return 5;
    case 64:
      return 6;
    default:
      throw ConstructException("scaledown parameter is not 2,4,8,16,32,64", "ScaleDownUYVY_To_Gray",
                               "main/target/windll/codec/utils/scale_down", 77);
  }
}

const uint8_t* SampleBytes(const TZQImageData<PxUYVY>& src, int32_t row) {
  return reinterpret_cast<const uint8_t*>(src.Row(row));
}

// N = 2: each output pixel is one sample of two rows, so the rows are added
// and the pixel pairs summed across in registers, eight outputs per step.
void ScaleDownBy2(TZQImageData<PxGray>& dst, const TZQImageData<PxUYVY>& src, int32_t outWidth,
                  int32_t outHeight) {
  const __m128i ones = _mm_set1_epi16(1);
  for (int32_t y = 0; y < outHeight; ++y) {
    const uint8_t* s0 = SampleBytes(src, 2 * y);
    const uint8_t* s1 = SampleBytes(src, 2 * y + 1);
    auto* out = reinterpret_cast<uint8_t*>(dst.Row(y));
    const auto luma = [](const uint8_t* at) {
      return _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)), 8);
    };
    // Eight outputs from 32 bytes of each row, as 16-bit values.
    const auto eight = [&](int64_t at) {
      const __m128i left = _mm_madd_epi16(_mm_add_epi16(luma(s0 + at), luma(s1 + at)), ones);
      const __m128i right = _mm_madd_epi16(_mm_add_epi16(luma(s0 + at + 16), luma(s1 + at + 16)), ones);
      return _mm_srli_epi16(_mm_packs_epi32(left, right), 2);
    };
    int32_t x = 0;
    for (; x + 16 <= outWidth; x += 16) {
      const int64_t at = int64_t{x} * 4;
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(eight(at), eight(at + 32)));
    }
    for (; x + 8 <= outWidth; x += 8) {
      const __m128i sums = eight(int64_t{x} * 4);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + x), _mm_packus_epi16(sums, sums));
    }
    for (; x < outWidth; ++x) {
      const int64_t at = int64_t{x} * 4;
      out[x] = static_cast<uint8_t>((s0[at + 1] + s0[at + 3] + s1[at + 1] + s1[at + 3]) >> 2);
    }
  }
}

}  // namespace

void ScaleDownUYVY_To_GrayScalar(TZQImageData<PxGray>& dst, const TZQImageData<PxUYVY>& src, int32_t n) {
  const int32_t shift = 2 * CheckedLog2(n);
  const int32_t outWidth = src.dx / (n / 2), outHeight = src.dy / n;
  for (int32_t y = 0; y < outHeight; ++y) {
    auto* out = reinterpret_cast<uint8_t*>(dst.Row(y));
    for (int32_t x = 0; x < outWidth; ++x) {
      uint32_t sum = 0;
      for (int32_t r = 0; r < n; ++r) {
        const uint8_t* s = SampleBytes(src, y * n + r) + int64_t(x) * n / 2 * 4;
        for (int32_t k = 0; k < n / 2; ++k) sum += s[4 * k + 1] + s[4 * k + 3];
      }
      out[x] = static_cast<uint8_t>(sum >> shift);
    }
  }
}

// Per band of N rows: the luma of each pixel column summed down the band with
// 128-bit adds (at most 64 x 255, so 16 bits hold it), then N columns summed
// across for each output pixel.
void ScaleDownUYVY_To_Gray(TZQImageData<PxGray>& dst, const TZQImageData<PxUYVY>& src, int32_t n) {
  const int32_t shift = 2 * CheckedLog2(n);
  const int32_t outWidth = src.dx / (n / 2), outHeight = src.dy / n;
  if (outWidth <= 0 || outHeight <= 0) return;
  if (n == 2) return ScaleDownBy2(dst, src, outWidth, outHeight);
  const int32_t pixels = outWidth * n;  // the columns that count
  std::vector<uint16_t> columns(static_cast<size_t>(pixels));
  for (int32_t y = 0; y < outHeight; ++y) {
    std::fill(columns.begin(), columns.end(), uint16_t{0});
    for (int32_t r = 0; r < n; ++r) {
      const uint8_t* s = SampleBytes(src, y * n + r);
      int32_t p = 0;
      // Eight pixels (four samples) per step; the luma is the high byte of
      // each 16-bit word.
      for (; p + 8 <= pixels; p += 8) {
        const __m128i luma = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 2 * p)), 8);
        __m128i* sum = reinterpret_cast<__m128i*>(&columns[static_cast<size_t>(p)]);
        _mm_storeu_si128(sum, _mm_add_epi16(_mm_loadu_si128(sum), luma));
      }
      for (; p < pixels; ++p)
        columns[static_cast<size_t>(p)] = uint16_t(columns[static_cast<size_t>(p)] + s[2 * p + 1]);
    }
    auto* out = reinterpret_cast<uint8_t*>(dst.Row(y));
    const uint16_t* c = columns.data();
    for (int32_t x = 0; x < outWidth; ++x, c += n) {
      uint32_t sum = 0;
      for (int32_t k = 0; k < n; ++k) sum += c[k];
      out[x] = static_cast<uint8_t>(sum >> shift);
    }
  }
}

}  // namespace zqlib
