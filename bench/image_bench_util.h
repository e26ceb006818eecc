#pragma once
// Shared pieces of the image benchmarks: images filled with random bytes and
// a side-by-side timer that reports both speeds and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>

#include "main/target/windll/image/zqimage_impl.h"

namespace zqbench {

using Impl = std::unique_ptr<zqlib::CZQImageImplBase>;

inline Impl RandomImage(zqlib::PixelFormat fmt, int32_t dx, int32_t dy, uint32_t seed = 1) {
  Impl img(zqlib::CZQImageImplBase::CreateNewImageBase(fmt, dx, dy));
  std::mt19937 rng(seed);
  const int32_t row = img->GetRowSize();
  for (int32_t y = 0; y < dy; ++y) {
    auto* p = static_cast<uint8_t*>(img->GetPtrAt(0, y));
    for (int32_t i = 0; i < row; ++i) p[i] = uint8_t(fmt == zqlib::PixelFormat::BOOL8 ? rng() & 1 : rng());
  }
  return img;
}

// Times ours() and peer() alternately; counters: both rates in items per
// second and ours/peer (above 1: ours is faster).
template <class Ours, class Peer>
void Compare(benchmark::State& state, double itemsPerRun, const char* unit, Ours&& ours, Peer&& peer) {
  using Clock = std::chrono::steady_clock;
  double tOurs = 0, tPeer = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    auto a = Clock::now();
    ours();
    auto b = Clock::now();
    peer();
    auto c = Clock::now();
    tOurs += std::chrono::duration<double>(b - a).count();
    tPeer += std::chrono::duration<double>(c - b).count();
    ++runs;
  }
  const double oursRate = itemsPerRun * double(runs) / tOurs;
  const double peerRate = itemsPerRun * double(runs) / tPeer;
  state.counters[std::string("ours_") + unit] = oursRate;
  state.counters[std::string("peer_") + unit] = peerRate;
  state.counters["ratio"] = oursRate / peerRate;
}

}  // namespace zqbench
