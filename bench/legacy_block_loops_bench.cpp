// The legacy block loop decodes a 1920x1080 picture (120 x 68 macroblocks)
// from quantised layers of a textured test picture, at the four scales, into
// RGB and UYVY; TurboJPEG decodes a 4:2:0 JPEG of the same picture at the
// matching scaling factor (entropy decoding included, so it bounds the loop).
// Both count 16x16 macroblocks per second. The value decoders run over the
// coded layers of the same picture, in MB/s of input.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

#include "main/target/windll/codec/dct8x8.h"
#include "main/target/windll/codec/legacy_block_loops.h"
#include "main/target/windll/codec/legacy_quant.h"
#include "main/target/windll/codec/legacy_value_coders.h"

namespace {

// One lazily built picture feeds three groups of benchmarks. Its constructor samples a formula,
// transforms and quantises the samples into four coefficient layers, and compresses the same
// formula as a JPEG. The loop benchmarks turn the layers into pixels one macroblock row at a time,
// the TurboJPEG ones decompress the JPEG, and the value decoder ones read byte streams encoded
// from three of the layers. The first call to TestPicture does the costly setup, so it has to stay
// ahead of the timed loops.
constexpr int kWidth = 1920, kHeight = 1080, kCols = 120, kRows = 68;
constexpr int kMacroblocks = kCols * kRows;
// Coefficients per macroblock in layers 0 to 3: 1, 3, 12 and 48 for each of 6 blocks, 6 * 64 = 384
// in total. BM_Loop repeats these numbers as literals when it offsets into the layers.
constexpr int kPerMacroblock[4] = {6, 18, 72, 288};

uint8_t Pixel(int x, int y, int c) {
  // The waves stay within 128 +- 90 and the modulo term adds -5 to 5, so the result lies in
  // 33..223 and the cast to a byte cannot wrap.
  const double v =
      128 + 60 * std::sin(x * 0.013 * (c + 1) + y * 0.021) + 30 * std::cos(x * 0.11 - y * 0.07 * (c + 1));
  return uint8_t(std::lround(v + ((x * 7 + y * 13 + c * 5) % 11) - 5));
}

struct Picture {
  std::array<std::vector<int16_t>, 4> layers;
  zqlib::QuantTable luma, chroma;
  std::vector<uint8_t> jpeg;

  Picture() {
    // The reciprocals serve only the quantiser here; the plain tables are kept for the decoder.
    // Both sets must be built for the same quality, or the decoded levels come out wrong.
    zqlib::QuantTable lumaRecip, chromaRecip;
    zqlib::BuildQuantCurveLuma(luma, 75);
    zqlib::BuildQuantCurveChroma(chroma, 75);
    zqlib::BuildQuantCurveReciprocalsLuma(lumaRecip, 75);
    zqlib::BuildQuantCurveReciprocalsChroma(chromaRecip, 75);
    for (int k = 0; k < 4; ++k) layers[size_t(k)].resize(size_t(kPerMacroblock[k] * kMacroblocks));
    int16_t* out[4] = {layers[0].data(), layers[1].data(), layers[2].data(), layers[3].data()};
    std::vector<uint8_t> rgb(size_t(kWidth * kHeight * 3));
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        for (int c = 0; c < 3; ++c) rgb[size_t((y * kWidth + x) * 3 + c)] = Pixel(x, y, c);
    for (int my = 0; my < kRows; ++my) {
      for (int mx = 0; mx < kCols; ++mx) {
        int16_t blocks[384];
        for (int k = 0; k < 6; ++k) {
          for (int p = 0; p < 64; ++p) {
            // Blocks 0..3 are the luma quarters of the macroblock; blocks 4 and 5 are chroma and
            // take one sample out of each 2x2. So k = 3, p = 9 reads offset (9, 9), and k = 5, p =
            // 63 reads (14, 14).
            const int bx = k < 4 ? (k & 1) * 8 : 0, by = k < 4 ? (k >> 1) * 8 : 0, step = k < 4 ? 1 : 2;
            const int x = std::min(kWidth - 1, mx * 16 + (bx + p % 8) * step);
            const int y = std::min(kHeight - 1, my * 16 + (by + p / 8) * step);
            blocks[64 * k + p] = int16_t(Pixel(x, y, k < 4 ? 1 : k - 4) - 128);
          }
          zqlib::fdct8x8(blocks + 64 * k);
        }
        zqlib::QuantizeMacroblock(out[0], out[1], out[2], out[3], blocks, lumaRecip, chromaRecip);
      }
    }
    tjhandle enc = tjInitCompress();
    unsigned char* data = nullptr;
    unsigned long size = 0;
    // A null buffer with size 0 lets TurboJPEG allocate the output, which is why tjFree releases
    // it after the copy.
    tjCompress2(enc, rgb.data(), kWidth, 0, kHeight, TJPF_RGB, &data, &size, TJSAMP_420, 75, 0);
    jpeg.assign(data, data + size);
    tjFree(data);
    tjDestroy(enc);
  }
};

const Picture& TestPicture() {
  static const Picture picture;
  return picture;
}

template <class P>
void BM_Loop(benchmark::State& state, zqlib::DequantPath path) {
  const Picture& pic = TestPicture();
  const int32_t layers = int32_t(state.range(0));
  // Output pixels along one side of a macroblock: 4 layers give 16, 1 layer gives 2. A PxUYVY
  // element holds two pixels, so a row needs half as many elements.
  const int32_t tile = 2 << (layers - 1);
  const int32_t perTile = std::is_same_v<P, zqlib::PxUYVY> ? tile / 2 : tile;
  // Room for all 68 rows, 1088 lines at full scale: the loop writes whole macroblocks and does not
  // crop to 1080.
  std::vector<P> pixels(size_t(kCols * perTile) * size_t(kRows * tile));
  alignas(16) int16_t scratch[384];
  for (auto _ : state) {
    for (int my = 0; my < kRows; ++my) {
      zqlib::TZQImageData<P> view;
      view.stride = kCols * perTile;
      view.data = pixels.data() + size_t(my) * size_t(tile) * size_t(view.stride);
      view.dx = view.stride;
      view.dy = tile;
      // Macroblocks before this row; times 6, 18, 72 or 288 it gives the row's start in a layer.
      const size_t m = size_t(my * kCols);
      zqlib::DecodeMacroblockRow(view, layers, pic.layers[0].data() + 6 * m, pic.layers[1].data() + 18 * m,
                                 pic.layers[2].data() + 72 * m, pic.layers[3].data() + 288 * m, kCols,
                                 pic.luma, pic.chroma, scratch, path);
    }
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kMacroblocks);
}

void BM_TurboJpeg(benchmark::State& state, bool planar) {
  const Picture& pic = TestPicture();
  // Arguments 4, 3, 2 and 1 become divisors 1, 2, 4 and 8, matching the tile sizes in BM_Loop.
  const int denominator = 16 / (2 << (state.range(0) - 1));
  const int w = (kWidth + denominator - 1) / denominator, h = (kHeight + denominator - 1) / denominator;
  std::vector<uint8_t> out(size_t(w) * size_t(h) * 4 + 4096);
  tjhandle dec = tjInitDecompress();
  for (auto _ : state) {
    if (planar) {
      tjDecompressToYUV2(dec, pic.jpeg.data(), pic.jpeg.size(), out.data(), w, 4, h, 0);
    } else {
      tjDecompress2(dec, pic.jpeg.data(), pic.jpeg.size(), out.data(), w, 0, h, TJPF_BGRX, 0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(dec);
  state.SetItemsProcessed(int64_t(state.iterations()) * kMacroblocks);
}

// Scales by layers decoded: 4 full, 3 half, 2 quarter, 1 eighth.
void Scales(benchmark::internal::Benchmark* b) { b->Arg(4)->Arg(3)->Arg(2)->Arg(1); }

void LoopRGB(benchmark::State& s) { BM_Loop<zqlib::PxRGB>(s, zqlib::DequantPath::kVector); }
void LoopRGBScalar(benchmark::State& s) { BM_Loop<zqlib::PxRGB>(s, zqlib::DequantPath::kScalar); }
void LoopUYVY(benchmark::State& s) { BM_Loop<zqlib::PxUYVY>(s, zqlib::DequantPath::kVector); }
void LoopUYVYScalar(benchmark::State& s) { BM_Loop<zqlib::PxUYVY>(s, zqlib::DequantPath::kScalar); }
void TurboRGB(benchmark::State& s) { BM_TurboJpeg(s, false); }
void TurboPlanar(benchmark::State& s) { BM_TurboJpeg(s, true); }

BENCHMARK(LoopRGB)->Name("Ours_RGB")->Apply(Scales);
BENCHMARK(LoopRGBScalar)->Name("OursScalar_RGB")->Apply(Scales);
BENCHMARK(TurboRGB)->Name("TurboJPEG_RGB")->Apply(Scales);
BENCHMARK(LoopUYVY)->Name("Ours_UYVY")->Apply(Scales);
BENCHMARK(LoopUYVYScalar)->Name("OursScalar_UYVY")->Apply(Scales);
// TurboJPEG has no packed 4:2:2 output; its planar YUV decode stands in.
BENCHMARK(TurboPlanar)->Name("TurboJPEG_UYVY")->Apply(Scales);

struct CodedLayers {
  std::vector<uint8_t> deltas, runs, pairs;
  CodedLayers() {
    const Picture& pic = TestPicture();
    int32_t histogram[256] = {};
    int16_t predictor = 0;
    // Each stream starts with generous room and is then cut to the size the encoder returns, so
    // the throughput counts coded bytes only.
    deltas.resize(pic.layers[0].size() * 3);
    deltas.resize(size_t(zqlib::EncodeDeltas(deltas.data(), pic.layers[0].data(), histogram, predictor,
                                             int32_t(pic.layers[0].size()))));
    runs.resize(pic.layers[2].size() * 4 + 8);
    runs.resize(size_t(
        zqlib::EncodeValueRuns(runs.data(), pic.layers[2].data(), int32_t(pic.layers[2].size()), histogram)));
    pairs.resize(pic.layers[3].size() * 6 + 8);
    pairs.resize(size_t(zqlib::EncodeRunValuePairs(pairs.data(), pic.layers[3].data(),
                                                   int32_t(pic.layers[3].size()), histogram)));
  }
};

void BM_ValueDecoder(benchmark::State& state) {
  static const CodedLayers coded;
  const Picture& pic = TestPicture();
  const int which = int(state.range(0));
  const std::vector<uint8_t>& in = which == 0 ? coded.deltas : which == 1 ? coded.runs : coded.pairs;
  // Selector 0, 1 or 2 maps to layer 0, 2 or 3, the layers CodedLayers encoded; layer 1 is not
  // used.
  const size_t count = pic.layers[size_t(which == 0 ? 0 : which + 1)].size();
  std::vector<int16_t> out(count);
  for (auto _ : state) {
    // Starts from zero on each pass, as the encoder did.
    int16_t predictor = 0;
    if (which == 0)
      zqlib::DecodeDeltas(out.data(), in.data(), in.data() + in.size(), predictor, int32_t(count));
    if (which == 1) zqlib::DecodeValueRuns(out.data(), in.data(), in.data() + in.size(), int32_t(count));
    if (which == 2) zqlib::DecodeRunValuePairs(out.data(), in.data(), in.data() + in.size(), int32_t(count));
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(in.size()));
}
BENCHMARK(BM_ValueDecoder)->Name("Ours_DecodeDeltas")->Arg(0);
BENCHMARK(BM_ValueDecoder)->Name("Ours_DecodeValueRuns")->Arg(1);
BENCHMARK(BM_ValueDecoder)->Name("Ours_DecodeRunValuePairs")->Arg(2);

}  // namespace
