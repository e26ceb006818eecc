// Legacy (format 0) frame decoding at 1280x720 and 1920x1080, at scales 1, 2,
// 4 and 8, into RGB and UYVY, in frames per second. Ours_ runs the frame
// decoder into a ready destination, as TurboJPEG_ decodes into a ready
// buffer: tjDecompress2 (BGRX) of a 4:2:0 JPEG of the same picture whose
// quality is picked to come nearest to our frame's size in bytes, at the
// matching scaling factor; TurboJPEG has no packed 4:2:2 output, so its
// planar YUV decode stands in for UYVY. OursDecoder_ is the whole format 0
// decoder, with a new output image per frame.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <vector>

#include "main/lib/base/cdata/token_table.h"
#include "main/target/windll/codec/legacy_frame_decoder.h"
#include "main/target/windll/codec/mjpeg_old.h"
#include "main/target/windll/image_convert/color_math.h"
#include "tests/support/legacy_encoder.h"
#include "tests/support/test_frame_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A textured picture: smooth waves with fine detail.
zqtest::YuvPicture TexturedPicture(int32_t w, int32_t h) {
  return zqtest::MakePicture(w, h, [](int32_t x, int32_t y, int c) {
    const double v = 128 + 60 * std::sin(x * 0.013 * (c + 1) + y * 0.021) +
                     30 * std::cos(x * 0.11 - y * 0.07 * (c + 1)) + ((x * 7 + y * 13 + c * 5) % 11) - 5;
    // Luma takes the wave as it is. Chroma is halved around the middle, so 0..255 would become
    // 64..191.5, which keeps the colours moderate.
    return c == 0 ? v : 64 + std::clamp(v, 0.0, 255.0) / 2;
  });
}

struct Coded {
  Bytes legacy;
  Bytes jpeg;
  int jpegQuality = 0;
};

const Coded& CodedPicture(int32_t w) {
  // Encoding and the quality search run once per width. Map nodes do not move on insertion, so a
  // reference returned for 1280 stays valid after 1920 is added.
  static std::map<int32_t, Coded> cache;
  auto it = cache.find(w);
  if (it != cache.end()) return it->second;
  const int32_t h = w * 9 / 16;
  const zqtest::YuvPicture p = TexturedPicture(w, h);
  Coded c;
  zqtest::LegacyEncodeOptions o;
  o.quality = 75;
  o.groupSize = w / 16;
  c.legacy = zqtest::EncodeLegacyPicture(p, 0, o);
  std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
  // The chroma planes are full size, indexed like luma. TJPF_RGB keeps red in byte 0, so the first
  // output argument goes to the blue byte and the last to the red one.
  for (size_t i = 0; i < p.y.size(); ++i)
    zqlib::YUVToRGB(p.y[i], p.u[i], p.v[i], rgb[3 * i + 2], rgb[3 * i + 1], rgb[3 * i]);
  tjhandle enc = tjInitCompress();
  size_t best = SIZE_MAX;
  // Tries the qualities in turn and keeps the JPEG with the smallest size difference in either
  // direction. For a legacy frame of 300000 bytes, a JPEG of 305000 (gap 5000) beats one of 290000
  // (gap 10000). The first try always wins against SIZE_MAX, and a tie keeps the lower quality.
  for (int q = 5; q <= 100; ++q) {
    unsigned char* data = nullptr;
    unsigned long size = 0;
    tjCompress2(enc, rgb.data(), w, 0, h, TJPF_RGB, &data, &size, TJSAMP_420, q, 0);
    // The sizes are unsigned, so the larger one has to come first or the gap would wrap to a huge
    // value.
    const size_t gap = size > c.legacy.size() ? size - c.legacy.size() : c.legacy.size() - size;
    if (gap < best) {
      best = gap;
      c.jpeg.assign(data, data + size);
      c.jpegQuality = q;
    }
    tjFree(data);
  }
  tjDestroy(enc);
  return cache.emplace(w, std::move(c)).first->second;
}

zqtest::TestFrameManager& Frames() {
  // Allocated once and never deleted, so it outlives other static objects at exit.
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  return *m;
}

template <class P>
void Ours(benchmark::State& state) {
  const int32_t w = int32_t(state.range(0)), s = int32_t(state.range(1));
  const int32_t h = w * 9 / 16;
  const Coded& c = CodedPicture(w);
  constexpr int32_t sdx = zqlib::PixelTraits<P>::kSampleDx;
  // Width counts elements, not pixels: 1920 at scale 8 is 240 pixels, or 120 elements when one
  // element spans two. The stride uses the same unit.
  std::vector<P> pixels(size_t(w / s / sdx) * size_t(h / s));
  zqlib::TZQImageData<P> d;
  d.data = pixels.data();
  d.stride = w / s / sdx;
  d.dx = d.stride;
  d.dy = h / s;
  for (auto _ : state) {
    // The frame decoder starts 112 bytes into the coded frame, whereas OursDecoder passes the
    // frame from byte 0. A failed decode aborts, so no timing is reported for it.
    if (!zqlib::DecodeLegacyFrame(d, s, c.legacy.data() + 112, int64_t(c.legacy.size()) - 112)) std::abort();
    benchmark::DoNotOptimize(pixels.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["bytes"] = double(c.legacy.size());
}

void OursDecoder(benchmark::State& state, int32_t pixelFormat) {
  const int32_t w = int32_t(state.range(0)), s = int32_t(state.range(1));
  const Coded& c = CodedPicture(w);
  // Called for its side effect: the frame manager must exist before the decoder makes images.
  Frames();
  zqlib::CVideoDecoderMJPEG_OLD decoder;
  zqlib::CData settings;
  settings.AddInt(zqlib::TokenTable::Lookup("PixelFormat"), pixelFormat);
  settings.AddInt(zqlib::TokenTable::Lookup("ScaleDown"), s);
  decoder.Configure(settings);
  zqlib::CMemBlob frame;
  frame.Wrap(c.legacy.data(), 0, int64_t(c.legacy.size()));
  int64_t n = 0;
  for (auto _ : state) {
    zqlib::CZQImage out;
    decoder.Decode(out, frame);
    benchmark::DoNotOptimize(out.Impl());
    // Clears the manager's records at frames 256, 512 and so on, to keep them from piling up over
    // a long run. The cost falls inside the timed loop but is spread over 256 frames.
    if (++n % 256 == 0) Frames().ClearRecords();
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void Turbo(benchmark::State& state, bool planar) {
  const int32_t w = int32_t(state.range(0)), s = int32_t(state.range(1));
  const int32_t h = w * 9 / 16;
  const Coded& c = CodedPicture(w);
  // Rounds up as TurboJPEG does for scaled sizes; the sizes used here divide evenly, 1080 / 8 =
  // 135.
  const int32_t sw = (w + s - 1) / s, sh = (h + s - 1) / s;
  std::vector<uint8_t> out(size_t(sw) * size_t(sh) * 4 + 4096);
  tjhandle dec = tjInitDecompress();
  for (auto _ : state) {
    if (planar) {
      tjDecompressToYUV2(dec, c.jpeg.data(), c.jpeg.size(), out.data(), sw, 4, sh, 0);
    } else {
      tjDecompress2(dec, c.jpeg.data(), c.jpeg.size(), out.data(), sw, 0, sh, TJPF_BGRX, 0);
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(dec);
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.counters["bytes"] = double(c.jpeg.size());
  state.counters["quality"] = c.jpegQuality;
}

void Sizes(benchmark::internal::Benchmark* b) {
  // Two widths by four scales, eight runs per benchmark; the height follows from the width at
  // 16:9.
  for (int64_t w : {1280, 1920})
    for (int64_t s : {1, 2, 4, 8}) b->Args({w, s});
  b->Unit(benchmark::kMillisecond);
}

void OursRGB(benchmark::State& s) { Ours<zqlib::PxRGB>(s); }
void OursUYVY(benchmark::State& s) { Ours<zqlib::PxUYVY>(s); }
void DecoderRGB(benchmark::State& s) { OursDecoder(s, 2); }
void DecoderUYVY(benchmark::State& s) { OursDecoder(s, 5); }
void TurboRGB(benchmark::State& s) { Turbo(s, false); }
void TurboUYVY(benchmark::State& s) { Turbo(s, true); }

BENCHMARK(OursRGB)->Name("Ours_RGB")->Apply(Sizes);
BENCHMARK(TurboRGB)->Name("TurboJPEG_RGB")->Apply(Sizes);
BENCHMARK(DecoderRGB)->Name("OursDecoder_RGB")->Apply(Sizes);
BENCHMARK(OursUYVY)->Name("Ours_UYVY")->Apply(Sizes);
BENCHMARK(TurboUYVY)->Name("TurboJPEG_UYVY")->Apply(Sizes);
BENCHMARK(DecoderUYVY)->Name("OursDecoder_UYVY")->Apply(Sizes);

}  // namespace
