// 8x8 DCT in ns per block (vector and scalar); then ours/peer rows: the
// inverse DCT beside OpenCV's cv::idct on float blocks and a libjpeg-turbo
// decode counted per 8x8 block, macroblock conversions beside libyuv.
#include <libyuv.h>
#include <turbojpeg.h>

#include <opencv2/core.hpp>
#include <random>
#include <vector>

#include "bench/image_bench_util.h"
#include "main/target/windll/codec/dct8x8.h"
#include "main/target/windll/image_convert/image_convert.h"
#include "tests/support/test_frame_manager.h"

namespace {

using zqbench::Impl;
using zqlib::PixelFormat;
constexpr int kBlocks = 1024;

std::vector<int16_t> RandomCoefficients() {
  std::mt19937 rng(11);
  std::vector<int16_t> samples(64 * kBlocks);
  for (auto& s : samples) s = int16_t(int(rng() % 256) - 128);
  for (int b = 0; b < kBlocks; ++b) zqlib::fdct8x8(&samples[size_t(64 * b)]);
  return samples;
}

template <void (*Transform)(int16_t*)>
void RunBlocks(benchmark::State& state) {
  const std::vector<int16_t> source = RandomCoefficients();
  std::vector<int16_t> work = source;
  for (auto _ : state) {
    for (int b = 0; b < kBlocks; ++b) Transform(&work[size_t(64 * b)]);
    benchmark::ClobberMemory();
  }
  state.counters["ns/block"] = benchmark::Counter(
      double(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(RunBlocks<zqlib::Idct8x8Vector>)->Name("BM_Idct_Vector");
BENCHMARK(RunBlocks<zqlib::Idct8x8Scalar>)->Name("BM_Idct_Scalar");
BENCHMARK(RunBlocks<zqlib::Fdct8x8Vector>)->Name("BM_Fdct_Vector");
BENCHMARK(RunBlocks<zqlib::Fdct8x8Scalar>)->Name("BM_Fdct_Scalar");

// Rows of ours/peer, reported by ratio_main: "Ours_<What>" beside
// "<Peer>_<What>", in blocks or pixels per second.
template <class F>
void Rate(benchmark::State& state, int64_t itemsPerRun, F&& f) {
  for (auto _ : state) f();
  state.SetItemsProcessed(state.iterations() * itemsPerRun);
}

void Ours_Idct(benchmark::State& state) {
  std::vector<int16_t> work = RandomCoefficients();
  Rate(state, kBlocks, [&] {
    for (int b = 0; b < kBlocks; ++b) zqlib::Idct8x8(&work[size_t(64 * b)]);
    benchmark::ClobberMemory();
  });
}

void OpenCV_Idct(benchmark::State& state) {
  const std::vector<int16_t> source = RandomCoefficients();
  std::vector<cv::Mat> blocks;
  for (int b = 0; b < kBlocks; ++b) {
    cv::Mat m(8, 8, CV_32F);
    for (int i = 0; i < 64; ++i) m.at<float>(i / 8, i % 8) = source[size_t(64 * b + i)];
    blocks.push_back(m);
  }
  cv::Mat out(8, 8, CV_32F);
  Rate(state, kBlocks, [&] {
    for (auto& m : blocks) cv::idct(m, out);
    benchmark::DoNotOptimize(out.data);
  });
}

// A whole 4:4:4 quality-100 decode counted per 8 x 8 block it holds.
void TurboJPEG_Idct(benchmark::State& state) {
  const int w = 1920, h = 1088;
  std::mt19937 rng(3);
  std::vector<uint8_t> rgb(size_t(w) * h * 3);
  for (auto& v : rgb) v = uint8_t(rng());
  tjhandle enc = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpegSize = 0;
  tjCompress2(enc, rgb.data(), w, 0, h, TJPF_RGB, &jpeg, &jpegSize, TJSAMP_444, 100, 0);
  tjhandle dec = tjInitDecompress();
  std::vector<uint8_t> decoded(rgb.size());
  Rate(state, 3 * (w / 8) * (h / 8),
       [&] { tjDecompress2(dec, jpeg, jpegSize, decoded.data(), w, 0, h, TJPF_RGB, 0); });
  tjFree(jpeg);
  tjDestroy(enc);
  tjDestroy(dec);
}
BENCHMARK(Ours_Idct);
BENCHMARK(OpenCV_Idct);
BENCHMARK(TurboJPEG_Idct);

// Macroblock conversions at 1920 x 1072 (whole macroblocks) beside the libyuv
// conversion of the same size and kind, 4:2:0 on one side:
// - YUYV to macroblocks, YUY2ToI420: luma copied, each row pair's chroma
//   averaged; both read 2 bytes a pixel and write 1.5.
// - Macroblocks to UYVY, I420ToUYVY: both read 1.5 bytes a pixel and write
//   2; ours also smooths three chroma row pairs per block.
// - Macroblocks to RGB, I420ToARGB: both read 1.5 and write 4; ours
//   upsamples chroma bilinearly within each block where libyuv repeats it
//   (hence a goal of 0.5), and keeps each pixel's spare byte.
// - Macroblocks to YUV, I420ToI444: both upsample chroma bilinearly over the
//   whole picture; ours writes 4-byte pixels (spare byte kept), libyuv three
//   planes, 3 bytes a pixel.
// - YUV to macroblocks, I444ToI420: both average 2 x 2 chroma cells; ours
//   reads 4-byte pixels, libyuv three planes, 3 bytes a pixel.
zqtest::TestFrameManager& Frames() {
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  m->ClearRecords();
  return *m;
}

constexpr int kW = 1920, kH = 1072;
constexpr int64_t kPixels = int64_t(kW) * kH;

struct Planes {
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kPixels), 90);
  std::vector<uint8_t> u = std::vector<uint8_t>(size_t(kPixels), 100);
  std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kPixels), 150);
  std::vector<uint8_t> packed = std::vector<uint8_t>(size_t(kPixels) * 4, 77);
};

void OursFrom(benchmark::State& state, PixelFormat to) {
  Frames();
  Impl mb = zqbench::RandomImage(PixelFormat::YUV420BLOCK, kW / 16, kH / 16);
  Impl dst(mb->CreateNewImage(to));
  Rate(state, kPixels, [&] {
    zqlib::ConvertImage(*dst, *mb);
    benchmark::DoNotOptimize(dst->GetData());
  });
}

void OursTo(benchmark::State& state, PixelFormat from) {
  Frames();
  const int32_t sdx = from == PixelFormat::YUYV ? 2 : 1;
  Impl src = zqbench::RandomImage(from, kW / sdx, kH);
  Impl dst(src->CreateNewImage(PixelFormat::YUV420BLOCK));
  Rate(state, kPixels, [&] {
    zqlib::ConvertImage(*dst, *src);
    benchmark::DoNotOptimize(dst->GetData());
  });
}

void Ours_MacroblocksToRGB(benchmark::State& s) { OursFrom(s, PixelFormat::RGB); }
void Ours_MacroblocksToYUV(benchmark::State& s) { OursFrom(s, PixelFormat::YUV); }
void Ours_MacroblocksToUYVY(benchmark::State& s) { OursFrom(s, PixelFormat::UYVY); }
void Ours_YUVToMacroblocks(benchmark::State& s) { OursTo(s, PixelFormat::YUV); }
void Ours_YUYVToMacroblocks(benchmark::State& s) { OursTo(s, PixelFormat::YUYV); }

void Libyuv_MacroblocksToRGB(benchmark::State& state) {
  Planes p;
  Rate(state, kPixels, [&] {
    libyuv::I420ToARGB(p.y.data(), kW, p.u.data(), kW / 2, p.v.data(), kW / 2, p.packed.data(), 4 * kW, kW,
                       kH);
  });
}
void Libyuv_MacroblocksToYUV(benchmark::State& state) {
  Planes in, out;
  Rate(state, kPixels, [&] {
    libyuv::I420ToI444(in.y.data(), kW, in.u.data(), kW / 2, in.v.data(), kW / 2, out.y.data(), kW,
                       out.u.data(), kW, out.v.data(), kW, kW, kH);
  });
}
void Libyuv_MacroblocksToUYVY(benchmark::State& state) {
  Planes p;
  Rate(state, kPixels, [&] {
    libyuv::I420ToUYVY(p.y.data(), kW, p.u.data(), kW / 2, p.v.data(), kW / 2, p.packed.data(), 2 * kW, kW,
                       kH);
  });
}
void Libyuv_YUVToMacroblocks(benchmark::State& state) {
  Planes in, out;
  Rate(state, kPixels, [&] {
    libyuv::I444ToI420(in.y.data(), kW, in.u.data(), kW, in.v.data(), kW, out.y.data(), kW, out.u.data(),
                       kW / 2, out.v.data(), kW / 2, kW, kH);
  });
}
void Libyuv_YUYVToMacroblocks(benchmark::State& state) {
  Planes p;
  Rate(state, kPixels, [&] {
    libyuv::YUY2ToI420(p.packed.data(), 2 * kW, p.y.data(), kW, p.u.data(), kW / 2, p.v.data(), kW / 2, kW,
                       kH);
  });
}
BENCHMARK(Ours_MacroblocksToRGB);
BENCHMARK(Ours_MacroblocksToYUV);
BENCHMARK(Ours_MacroblocksToUYVY);
BENCHMARK(Ours_YUVToMacroblocks);
BENCHMARK(Ours_YUYVToMacroblocks);
BENCHMARK(Libyuv_MacroblocksToRGB);
BENCHMARK(Libyuv_MacroblocksToYUV);
BENCHMARK(Libyuv_MacroblocksToUYVY);
BENCHMARK(Libyuv_YUVToMacroblocks);
BENCHMARK(Libyuv_YUYVToMacroblocks);

}  // namespace
