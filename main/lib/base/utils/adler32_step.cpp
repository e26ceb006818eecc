// The block sums run over whole vectors with run-time dispatch; the bytes
// after the last whole vector of a block go one at a time.
#include "main/lib/base/utils/adler32_step.h"

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/lib/base/utils/adler32_step.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace zqlib {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Adds the whole vectors of bytes[0, n) to (a, b) exactly as the byte loop
// would and returns how many bytes that took. Over m vectors of L bytes, byte
// j of vector k adds (m - k) * L - j times itself to b: L times the sums of
// the vectors before each one, plus (L - j) times each byte.
size_t SumWholeVectors(const uint8_t* HWY_RESTRICT bytes, size_t n, uint64_t& a, uint64_t& b) {
#if HWY_TARGET == HWY_SCALAR
  // One-lane vectors have no halves: the byte loop does it all.
  (void)bytes, (void)n, (void)a, (void)b;
  return 0;
#else
  const hn::ScalableTag<uint8_t> d8;
  const hn::Half<decltype(d8)> dh8;
  const hn::Repartition<int16_t, decltype(d8)> d16;
  const hn::Repartition<int32_t, decltype(d8)> d32;
  const hn::Repartition<uint64_t, decltype(d8)> d64;
  const size_t lanes = hn::Lanes(d8);
  if (n < lanes) return 0;
  const auto iota = hn::Iota(d16, 0);
  const auto weightsLow = hn::Sub(hn::Set(d16, static_cast<int16_t>(lanes)), iota);
  const auto weightsHigh = hn::Sub(hn::Set(d16, static_cast<int16_t>(lanes / 2)), iota);
  auto sums = hn::Zero(d64);
  auto earlier = hn::Zero(d64);
  auto weighted0 = hn::Zero(d32);
  auto weighted1 = hn::Zero(d32);
  size_t i = 0;
  // Weighted pairs stay below 2^15 and a block's lane totals below 2^31.
  for (; i + lanes <= n; i += lanes) {
    const auto v = hn::LoadU(d8, bytes + i);
    earlier = hn::Add(earlier, sums);
    sums = hn::Add(sums, hn::SumsOf8(v));
    const auto low = hn::PromoteTo(d16, hn::LowerHalf(dh8, v));
    const auto high = hn::PromoteTo(d16, hn::UpperHalf(dh8, v));
    weighted0 = hn::ReorderWidenMulAccumulate(d32, low, weightsLow, weighted0, weighted1);
    weighted0 = hn::ReorderWidenMulAccumulate(d32, high, weightsHigh, weighted0, weighted1);
  }
  const auto weighted = hn::RearrangeToOddPlusEven(weighted0, weighted1);
  const uint64_t byteSum = hn::GetLane(hn::SumOfLanes(d64, sums));
  const uint64_t earlierSum = hn::GetLane(hn::SumOfLanes(d64, earlier));
  const auto weightedSum = static_cast<uint64_t>(hn::GetLane(hn::SumOfLanes(d32, weighted)));
  b += i * a + lanes * earlierSum + weightedSum;
  a += byteSum;
  return i;
#endif
}

// NOLINTNEXTLINE(google-readability-namespace-comments)
}  // namespace HWY_NAMESPACE
}  // namespace zqlib
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zqlib {

HWY_EXPORT(SumWholeVectors);

Adler32State Adler32Update(Adler32State state, const uint8_t* bytes, size_t length) {
  constexpr uint32_t kBase = 65521;
  constexpr size_t kChunk = 5550;  // the byte loop's b stays below 2^32 over a chunk
  while (length > 0) {
    const size_t n = length < kChunk ? length : kChunk;
    uint64_t a = state.a, b = state.b;
    size_t i = HWY_DYNAMIC_DISPATCH(SumWholeVectors)(bytes, n, a, b);
    for (; i < n; ++i) {
      a += bytes[i];
      b += a;
    }
    state.a = static_cast<uint32_t>(a % kBase);
    state.b = static_cast<uint32_t>(b % kBase);
    bytes += n;
    length -= n;
  }
  return state;
}

uint32_t Adler32Checksum(const uint8_t* bytes, size_t length) {
  return Adler32Update({}, bytes, length).Value();
}

}  // namespace zqlib
#endif  // HWY_ONCE
