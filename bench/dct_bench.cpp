// 8x8 DCT in ns per block (vector and scalar), beside OpenCV's cv::idct on
// float blocks and a libjpeg-turbo decode counted per 8x8 block; macroblock
// conversions in MPix/s beside libyuv.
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

using zqlib::PixelFormat;
using zqbench::Impl;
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
  state.counters["ns/block"] =
      benchmark::Counter(double(kBlocks), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(RunBlocks<zqlib::Idct8x8Vector>)->Name("BM_Idct_Vector");
BENCHMARK(RunBlocks<zqlib::Idct8x8Scalar>)->Name("BM_Idct_Scalar");
BENCHMARK(RunBlocks<zqlib::Fdct8x8Vector>)->Name("BM_Fdct_Vector");
BENCHMARK(RunBlocks<zqlib::Fdct8x8Scalar>)->Name("BM_Fdct_Scalar");

void BM_Idct_VersusOpenCV(benchmark::State& state) {
  const std::vector<int16_t> source = RandomCoefficients();
  std::vector<int16_t> work = source;
  std::vector<cv::Mat> blocks;
  for (int b = 0; b < kBlocks; ++b) {
    cv::Mat m(8, 8, CV_32F);
    for (int i = 0; i < 64; ++i) m.at<float>(i / 8, i % 8) = source[size_t(64 * b + i)];
    blocks.push_back(m);
  }
  cv::Mat out(8, 8, CV_32F);
  zqbench::Compare(state, kBlocks / 1e6, "Mblocks/s", [&] {
    for (int b = 0; b < kBlocks; ++b) zqlib::Idct8x8(&work[size_t(64 * b)]);
    benchmark::ClobberMemory();
  }, [&] {
    for (auto& m : blocks) cv::idct(m, out);
    benchmark::DoNotOptimize(out.data);
  });
}
BENCHMARK(BM_Idct_VersusOpenCV);

void BM_Idct_VersusTurboJpegDecode(benchmark::State& state) {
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
  const int blocks = 3 * (w / 8) * (h / 8);
  std::vector<int16_t> work(size_t(64) * blocks, 0);
  for (size_t i = 0; i < work.size(); i += 64) work[i] = int16_t(i % 512);
  zqbench::Compare(state, blocks / 1e6, "Mblocks/s", [&] {
    for (int b = 0; b < blocks; ++b) zqlib::Idct8x8(&work[size_t(64) * b]);
    benchmark::ClobberMemory();
  }, [&] {
    tjDecompress2(dec, jpeg, jpegSize, decoded.data(), w, 0, h, TJPF_RGB, 0);
  });
  tjFree(jpeg);
  tjDestroy(enc);
  tjDestroy(dec);
}
BENCHMARK(BM_Idct_VersusTurboJpegDecode);

// Macroblock conversions at 1920 x 1072 (whole macroblocks) beside libyuv.
zqtest::TestFrameManager& Frames() {
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  m->ClearRecords();
  return *m;
}

constexpr int kW = 1920, kH = 1072;

struct I420 {
  std::vector<uint8_t> y = std::vector<uint8_t>(size_t(kW) * kH, 90);
  std::vector<uint8_t> u = std::vector<uint8_t>(size_t(kW) * kH / 4, 100);
  std::vector<uint8_t> v = std::vector<uint8_t>(size_t(kW) * kH / 4, 150);
};

void FromMacroblocks(benchmark::State& state, PixelFormat to) {
  Frames();
  Impl mb = zqbench::RandomImage(PixelFormat::YUV420BLOCK, kW / 16, kH / 16);
  Impl dst(mb->CreateNewImage(to));
  I420 planes;
  std::vector<uint8_t> out(size_t(kW) * kH * 4);
  zqbench::Compare(state, double(kW) * kH / 1e6, "MPix/s", [&] { zqlib::ConvertImage(*dst, *mb); }, [&] {
    if (to == PixelFormat::RGB || to == PixelFormat::YUV) {
      libyuv::I420ToARGB(planes.y.data(), kW, planes.u.data(), kW / 2, planes.v.data(), kW / 2, out.data(), kW * 4,
                         kW, kH);
    } else {
      libyuv::I420ToYUY2(planes.y.data(), kW, planes.u.data(), kW / 2, planes.v.data(), kW / 2, out.data(), kW * 2,
                         kW, kH);
    }
  });
}

void ToMacroblocks(benchmark::State& state, PixelFormat from) {
  Frames();
  const int32_t sdx = from == PixelFormat::YUYV ? 2 : 1;
  Impl src = zqbench::RandomImage(from, kW / sdx, kH);
  Impl dst(src->CreateNewImage(PixelFormat::YUV420BLOCK));
  std::vector<uint8_t> yuy2(size_t(kW) * kH * 2, 77);
  I420 planes;
  zqbench::Compare(state, double(kW) * kH / 1e6, "MPix/s", [&] { zqlib::ConvertImage(*dst, *src); }, [&] {
    libyuv::YUY2ToI420(yuy2.data(), kW * 2, planes.y.data(), kW, planes.u.data(), kW / 2, planes.v.data(), kW / 2, kW,
                       kH);
  });
}

void BM_Macroblocks_ToRGB_VersusI420ToARGB(benchmark::State& s) { FromMacroblocks(s, PixelFormat::RGB); }
void BM_Macroblocks_ToYUV_VersusI420ToARGB(benchmark::State& s) { FromMacroblocks(s, PixelFormat::YUV); }
void BM_Macroblocks_ToUYVY_VersusI420ToYUY2(benchmark::State& s) { FromMacroblocks(s, PixelFormat::UYVY); }
void BM_YUV_ToMacroblocks_VersusYUY2ToI420(benchmark::State& s) { ToMacroblocks(s, PixelFormat::YUV); }
void BM_YUYV_ToMacroblocks_VersusYUY2ToI420(benchmark::State& s) { ToMacroblocks(s, PixelFormat::YUYV); }
BENCHMARK(BM_Macroblocks_ToRGB_VersusI420ToARGB);
BENCHMARK(BM_Macroblocks_ToYUV_VersusI420ToARGB);
BENCHMARK(BM_Macroblocks_ToUYVY_VersusI420ToYUY2);
BENCHMARK(BM_YUV_ToMacroblocks_VersusYUY2ToI420);
BENCHMARK(BM_YUYV_ToMacroblocks_VersusYUY2ToI420);

}  // namespace
