// Adler-32 throughput over a 1 MiB buffer, in MB/s: CAdler32::Update beside
// zlib's adler32 over the same bytes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <vector>

#include "main/lib/calib/geometry/adler32.h"

namespace {

// Both benchmarks checksum one shared pseudo-random buffer, so their rates compare directly. The
// zqlib loop builds a fresh checksum object each iteration; after timing, one more run is compared
// with zlib's result, and a mismatch marks the benchmark as failed.
constexpr size_t kSize = 1u << 20;

const std::vector<uint8_t>& Data() {
  static const std::vector<uint8_t> data = [] {
    std::vector<uint8_t> d(kSize);
    uint32_t x = 1;
    // x wraps modulo 2^32, and the top byte is taken because the low bits of such a generator
    // repeat quickly. From x = 1 the first state is 1015568748, which gives byte 60.
    for (auto& b : d) b = uint8_t((x = x * 1664525u + 1013904223u) >> 24);
    return d;
  }();
  return data;
}

void Ours_Adler32(benchmark::State& state) {
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    zqlib::CAdler32 sum;
    sum.Update(data.data(), data.size());
    benchmark::DoNotOptimize(sum.Value());
  }
  zqlib::CAdler32 check;
  check.Update(data.data(), data.size());
  if (check.Value() != adler32(adler32(0, nullptr, 0), data.data(), uInt(data.size()))) {
    state.SkipWithError("differs from zlib");
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

void Zlib_Adler32(benchmark::State& state) {
  const std::vector<uint8_t>& data = Data();
  for (auto _ : state) {
    uLong sum = adler32(0, nullptr, 0);
    sum = adler32(sum, data.data(), uInt(data.size()));
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(kSize));
}

BENCHMARK(Ours_Adler32);
BENCHMARK(Zlib_Adler32);

}  // namespace
