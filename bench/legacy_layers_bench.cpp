// Split and join of a 1080p-sized legacy frame (four layers, about 300 KB)
// beside FFmpeg's av_image_copy_plane moving the same payload bytes into
// buffers allocated once.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

extern "C" {
#include <libavutil/imgutils.h>
}

#include "main/target/windll/codec/legacy_layers.h"

namespace {

// Split and join are timed on one static synthetic frame of 300224 bytes. Our versions create
// their blobs inside the timed loop, so allocation counts, while the FFmpeg versions copy into
// vectors made beforehand and show the cost of moving the bytes alone. The join benchmarks first
// split the frame once, untimed, to get their input.
constexpr std::array<int32_t, 4> kSizes = {9000, 27000, 81000, 183000};

// A format 0 frame: headers, then the payloads at 8-byte aligned offsets.
struct Frame {
  Frame() {
    size_t end = 224;
    for (int i = 0; i < 4; ++i) {
      // Rounds up to a multiple of 8, so 9225 would become 9232. The present sizes are multiples
      // of 8 already, giving offsets 224, 9224, 36224 and 117224 without gaps.
      at[i] = i == 0 ? end : (end + 7) & ~size_t{7};
      end = at[i] + size_t(kSizes[i]);
    }
    bytes.assign(end, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 131 + 7);
    zqlib::LegacyLayerHeader header{};
    for (int i = 0; i < 4; ++i) {
      // Layer offsets count from byte 112, where the header itself starts, so the first one is 224
      // - 112 = 112.
      header.layerOffset[i] = int32_t(at[i] - 112);
      header.layerSize[i] = kSizes[i];
      header.streamOffset[2 + i] = 1;
    }
    // Must follow the pattern fill, which also covers the header area.
    std::memset(bytes.data(), 0, 112);
    std::memcpy(bytes.data() + 112, &header, sizeof header);
    blob.Wrap(bytes.data(), 0, int64_t(bytes.size()));
  }
  std::array<size_t, 4> at{};
  std::vector<uint8_t> bytes;
  zqlib::CMemBlob blob;
};

const Frame& TheFrame() {
  static const Frame frame;
  return frame;
}

void Ours_Split(benchmark::State& state) {
  const Frame& f = TheFrame();
  for (auto _ : state) {
    std::array<zqlib::CMemBlob, 4> blobs;
    benchmark::DoNotOptimize(zqlib::DecomposeToLayers(blobs, f.blob));
    benchmark::DoNotOptimize(blobs[3].GetPtr(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(Ours_Split);

void FFmpeg_Split(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::array<std::vector<uint8_t>, 4> out;
  // Mirrors the split blobs as FFmpeg_Join reads them: 32 bytes in front, and in the first one
  // also the 224 header bytes.
  for (int i = 0; i < 4; ++i) out[i].resize(32 + (i == 0 ? 224 : 0) + size_t(kSizes[i]));
  for (auto _ : state) {
    // A plane of height 1 makes this one straight copy of 224 bytes.
    av_image_copy_plane(out[0].data() + 32, 224, f.bytes.data(), 224, 224, 1);
    for (int i = 0; i < 4; ++i) {
      uint8_t* to = out[i].data() + 32 + (i == 0 ? 224 : 0);
      av_image_copy_plane(to, kSizes[i], f.bytes.data() + f.at[i], kSizes[i], kSizes[i], 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(FFmpeg_Split);

void Ours_Join(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::array<zqlib::CMemBlob, 4> blobs;
  zqlib::DecomposeToLayers(blobs, f.blob);
  for (auto _ : state) {
    zqlib::CMemBlob joined;
    zqlib::ComposeFromLayers(joined, blobs);
    benchmark::DoNotOptimize(joined.GetPtr(0));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(Ours_Join);

void FFmpeg_Join(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::array<zqlib::CMemBlob, 4> blobs;
  zqlib::DecomposeToLayers(blobs, f.blob);
  std::vector<uint8_t> out(f.bytes.size() + 128);
  for (auto _ : state) {
    av_image_copy_plane(out.data(), 224, blobs[0].GetPtr(32), 224, 224, 1);
    for (int i = 0; i < 4; ++i) {
      // The first blob's payload sits behind 32 + 224 = 256 bytes, the others' behind 32.
      const int64_t skip = i == 0 ? 256 : 32;
      av_image_copy_plane(out.data() + f.at[i], kSizes[i], blobs[i].GetPtr(skip), kSizes[i], kSizes[i], 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(f.bytes.size()));
}
BENCHMARK(FFmpeg_Join);

}  // namespace
