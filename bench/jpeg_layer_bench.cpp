// The JPEG layer's Decode (grey, RGB and YCbCr four-byte pixels) and Compress
// (four-byte YCbCr, 4:2:0, quality 75), and the format 3 codec classes
// (decode into RGB, YUV and UYVY images, encode from a YUV image), beside
// TurboJPEG's tjDecompress2 into TJPF_GRAY / TJPF_RGBX and tjCompress2 from
// TJPF_RGBX, on the same pictures.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "main/lib/base/cdata/token_table.h"
#include "main/target/windll/codec/jpeg_layer.h"
#include "main/target/windll/codec/mjpeg.h"
#include "main/target/windll/codec/mjpeg_diff.h"
#include "main/target/windll/codec/mjpeg_diff_encoder.h"
#include "main/target/windll/codec/scale_down_uyvy.h"
#include "tests/support/test_frame_manager.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A smooth picture with detail, RGBX.
Bytes PictureRgbx(int w, int h) {
  // The terms are chosen so that no channel leaves 0 to 255, where the cast to a byte would go
  // wrong: red stays within 20 to 229, green within 5 to 214 and blue within 28 to 236. The % 9
  // term adds fine detail of 0 to 8 to blue.
  Bytes p(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t* q = &p[(size_t(y) * w + x) * 4];
      q[0] = uint8_t(40 + 170 * x / w + 20 * std::sin(y * 0.11));
      q[1] = uint8_t(30 + 160 * y / h + 25 * std::cos(x * 0.07));
      q[2] = uint8_t(128 + 100 * std::sin((x + y) * 0.031) + ((x * 7 + y * 13) % 9));
      q[3] = 0;
    }
  return p;
}

// The same picture as Y, Cb, Cr, spare.
Bytes PictureYCbCr(const Bytes& rgbx) {
  // Uses the full-range BT.601 weights of JFIF. A grey pixel of 100, 100, 100 becomes 100, 128,
  // 128, as the chroma weights cancel out.
  Bytes p(rgbx.size());
  for (size_t i = 0; i < rgbx.size(); i += 4) {
    const double r = rgbx[i], g = rgbx[i + 1], b = rgbx[i + 2];
    p[i] = uint8_t(std::lround(0.299 * r + 0.587 * g + 0.114 * b));
    p[i + 1] = uint8_t(std::lround(128 - 0.168736 * r - 0.331264 * g + 0.5 * b));
    p[i + 2] = uint8_t(std::lround(std::min(255.0, 128 + 0.5 * r - 0.418688 * g - 0.081312 * b)));
    p[i + 3] = 0;
  }
  return p;
}

// Makes the JPEG that our decoders and TurboJPEG both read, 4:2:0 at quality 75, so the two sides
// work on identical bytes.
Bytes Stream(int w, int h) {
  const Bytes rgbx = PictureRgbx(w, h);
  tjhandle tj = tjInitCompress();
  // A null buffer lets tjCompress2 allocate the output itself. It therefore has to be copied into
  // s first and then released with tjFree.
  unsigned char* out = nullptr;
  unsigned long size = 0;
  tjCompress2(tj, rgbx.data(), w, 0, h, TJPF_RGBX, &out, &size, TJSAMP_420, 75, 0);
  Bytes s(out, out + size);
  tjFree(out);
  tjDestroy(tj);
  return s;
}

// The decoder and the target buffer are made once, so the loop times decoding without set-up. Grey
// takes one byte per pixel and the other spaces four, which sets both the buffer size and the row
// stride.
void Ours_Decode(benchmark::State& state, int space) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes stream = Stream(w, h);
  const int bpp = space == zqlib::kJpegGray ? 1 : 4;
  Bytes dest(size_t(w) * h * bpp);
  zqlib::CJPEGDecoder decoder;
  for (auto _ : state) {
    decoder.Decode(stream.data(), int32_t(stream.size()), dest.data(), w, h, w * bpp, 1, space);
    benchmark::DoNotOptimize(dest.data());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

// tjPixelSize gives 1 for TJPF_GRAY and 4 for TJPF_RGBX, so the target matches the one in
// Ours_Decode. The pitch of 0 means tightly packed rows.
void TurboJPEG_Decode(benchmark::State& state, int format) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes stream = Stream(w, h);
  Bytes dest(size_t(w) * h * tjPixelSize[format]);
  tjhandle tj = tjInitDecompress();
  for (auto _ : state) {
    tjDecompress2(tj, stream.data(), stream.size(), dest.data(), w, 0, h, format, 0);
    benchmark::DoNotOptimize(dest.data());
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations() * w * h);
}

// Starts from YCbCr pixels, so the colour conversion that TurboJPEG_Encode does from RGBX is not
// part of this time.
void Ours_Encode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes picture = PictureYCbCr(PictureRgbx(w, h));
  zqlib::CJPEGEncoder encoder;
  encoder.SetFormat(w, h, 75);
  // One blob serves all iterations, so creating it is not timed.
  zqlib::CMemBlob out(size_t(w) * h);
  int32_t written = 0;
  for (auto _ : state) {
    encoder.Compress(picture.data(), w * 4, out, written);
    benchmark::DoNotOptimize(written);
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void TurboJPEG_Encode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes picture = PictureRgbx(w, h);
  tjhandle tj = tjInitCompress();
  // tjBufSize is the largest size the JPEG can reach for this picture. TJFLAG_NOREALLOC needs that
  // much room, and it must be set because the buffer belongs to a vector that TurboJPEG may not
  // reallocate.
  unsigned long size = tjBufSize(w, h, TJSAMP_420);
  Bytes out(size);
  for (auto _ : state) {
    // tjCompress2 writes the JPEG's size into length, so both variables are set afresh for each
    // call.
    unsigned char* buffer = out.data();
    unsigned long length = size;
    tjCompress2(tj, picture.data(), w, 0, h, TJPF_RGBX, &buffer, &length, TJSAMP_420, 75, TJFLAG_NOREALLOC);
    benchmark::DoNotOptimize(length);
  }
  tjDestroy(tj);
  state.SetItemsProcessed(state.iterations() * w * h);
}

// The manager is created once and never deleted; each call clears its records, and the callers
// here use it only for that.
zqtest::TestFrameManager& Frames() {
  static zqtest::TestFrameManager* m = new zqtest::TestFrameManager;
  m->ClearRecords();
  return *m;
}

// Builds the flat settings tree that the codecs' Configure takes, with each name turned into its
// token first. It holds integers only; a boolean has to be added by the caller, as Ours_Mjpegdiff7
// does.
zqlib::CData Settings(std::initializer_list<std::pair<const char*, int32_t>> ints) {
  zqlib::CData tree;
  for (auto [key, value] : ints) tree.AddInt(zqlib::TokenTable::Lookup(key), value);
  return tree;
}

// Times the codec class with a new output image per iteration, so creating and freeing the image
// is included, unlike in Ours_Decode.
void Ours_MjpegDecode(benchmark::State& state, int pixelFormat) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes stream = Stream(w, h);
  // The frame is a 112-byte header followed by the JPEG. The header is zero except for byte 24,
  // and the stream is appended before Wrap because the insert may move the vector's memory.
  Bytes bytes(112, 0);
  bytes[24] = 3;
  bytes.insert(bytes.end(), stream.begin(), stream.end());
  zqlib::CMemBlob frame;
  frame.Wrap(bytes.data(), 0, int64_t(bytes.size()));
  Frames();
  zqlib::CVideoDecoderMJPEG decoder;
  decoder.Configure(Settings({{"PixelFormat", pixelFormat}}));
  for (auto _ : state) {
    zqlib::CZQImage out;
    decoder.Decode(out, frame);
    benchmark::DoNotOptimize(out.Impl());
    Frames();
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

void Ours_MjpegEncode(benchmark::State& state) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes yuv = PictureYCbCr(PictureRgbx(w, h));
  Frames();
  zqlib::CZQImage picture;
  picture.CreateBySizeInPixels(zqlib::PixelFormat::YUV, w, h);
  // Copied row by row, since the image's scanline may be longer than the w * 4 bytes of a row in
  // yuv.
  for (int y = 0; y < h; ++y)
    std::memcpy(picture.GetPtrAs<uint8_t>() + int64_t(y) * picture.GetScanlineSize(), &yuv[size_t(y) * w * 4],
                size_t(w) * 4);
  zqlib::CVideoEncoderMJPEG encoder;
  encoder.Configure(Settings({{"Width", w}, {"Height", h}, {"JPEGQuality", 75}}));
  zqlib::VideoEncodeOptions options;
  // The output blob is new in each iteration, so its allocation is part of the time.
  for (auto _ : state) {
    zqlib::CMemBlob out;
    encoder.Encode(out, picture, options);
    benchmark::DoNotOptimize(out.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

// Ignores the pixel format and decodes into RGBX each time. The parameter is there so that the row
// can be registered with the same arguments as ours.
void TurboJPEG_MjpegDecode(benchmark::State& state, int /*pixelFormat*/) {
  TurboJPEG_Decode(state, TJPF_RGBX);
}
void TurboJPEG_MjpegEncode(benchmark::State& state) { TurboJPEG_Encode(state); }

// Format 7 frames of the picture: a key frame (percent -1), or a difference
// frame (mode 3) with `percent` of the blocks changed, spread evenly.
Bytes Format7Frame(int w, int h, int percent) {
  // Builds the frame in the order header, block table, JPEG. A key frame has no table, and its
  // difference fields stay zero from the initialiser.
  zqlib::VideoFrameHeader header{};
  header.version = 3;
  header.headerSize = 112;
  header.videoFormat = zqlib::kVideoMJPEGDIFF;
  header.width = w;
  header.height = h;
  Bytes table, stream;
  if (percent < 0) {
    stream = Stream(w, h);
  } else {
    std::vector<uint16_t> blocks;
    // A block is listed when the rounded-down count of percent steps rises between g and g + 1. At
    // 5 that gives blocks 19, 39, 59 and so on; at 40 it gives 2, 4, 7, 9; at 0 none. For 1920 x
    // 1080 there are 120 * 67 = 8040 blocks, so 5 lists 402, and the numbers fit in 16 bits.
    for (int g = 0; g < (w / 16) * (h / 16); ++g)
      if (g * percent / 100 != (g + 1) * percent / 100) blocks.push_back(uint16_t(g));
    table = zqlib::WriteChangedBlockTable(blocks, 6);
    // The changed blocks travel as one strip, 16 rows high and 16 columns per block: 402 blocks
    // make it 6432 wide. At 40 per cent it is 51456, still below the JPEG limit of 65535. With no
    // blocks there is no picture to compress, so the stream stays empty.
    if (!blocks.empty()) stream = Stream(16 * int(blocks.size()), 16);
    header.diffFrame = 1;
    header.diffMode = 3;
    header.blockCount = int32_t(blocks.size());
    header.diffDataSize = int32_t(table.size());
  }
  // Reserves the header's place first. frameSize is known only once table and stream are appended,
  // so the header is copied in last.
  Bytes frame(112);
  frame.insert(frame.end(), table.begin(), table.end());
  frame.insert(frame.end(), stream.begin(), stream.end());
  header.frameSize = int32_t(frame.size());
  std::memcpy(frame.data(), &header, 112);
  return frame;
}

// Times key frames when percent is negative, otherwise difference frames. The same difference
// frame is decoded each time, so every iteration has the same blocks to place.
void Ours_Mjpegdiff(benchmark::State& state, int pixelFormat, int percent) {
  const int w = int(state.range(0)), h = int(state.range(1));
  const Bytes key = Format7Frame(w, h, -1);
  const Bytes diff = Format7Frame(w, h, percent);
  zqlib::CMemBlob keyBlob, diffBlob;
  keyBlob.Wrap(key.data(), 0, int64_t(key.size()));
  diffBlob.Wrap(diff.data(), 0, int64_t(diff.size()));
  Frames();
  zqlib::CVideoDecoderMJPEGDIFF decoder;
  decoder.Configure(Settings({{"PixelFormat", pixelFormat}}));
  {
    // A difference frame carries only the changed blocks, so the decoder needs a full picture
    // before the loop. The inner scope frees this first image before timing starts.
    zqlib::CZQImage out;
    decoder.Decode(out, keyBlob);
  }
  for (auto _ : state) {
    zqlib::CZQImage out;
    decoder.Decode(out, percent < 0 ? keyBlob : diffBlob);
    benchmark::DoNotOptimize(out.Impl());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
}

// TurboJPEG decodes the full picture every time.
void TurboJPEG_Mjpegdiff(benchmark::State& state, int pixelFormat, int /*percent*/) {
  // Pixel format 1 is the grey case, as in the Gray rows below; for the others RGBX is the nearest
  // target.
  TurboJPEG_Decode(state, pixelFormat == 1 ? TJPF_GRAY : TJPF_RGBX);
}

// The UYVY scale-down at 1920 x 1080, bytes of source per second; the plain
// path runs as the peer "Scalar".
template <void (*Path)(zqlib::TZQImageData<zqlib::PxGray>&, const zqlib::TZQImageData<zqlib::PxUYVY>&,
                       int32_t)>
void ScaleDownRun(benchmark::State& state) {
  // n is the scale factor. Sizes that do not divide evenly are cut: at 64 the result is 30 x 16,
  // as 1080 / 64 leaves 56 rows over.
  const int32_t n = int32_t(state.range(0)), w = 1920, h = 1080;
  std::vector<zqlib::PxUYVY> samples(size_t(w / 2) * h);
  uint8_t v = 0;
  // Values in a braced list are evaluated left to right, so the bytes run 0, 1, 2, 3 and on,
  // wrapping after 255. OpenCV_ScaleDownUYVY relies on this order to rebuild the same luma.
  for (zqlib::PxUYVY& p : samples) p = {v++, v++, v++, v++};
  std::vector<zqlib::PxGray> out(size_t(w / n) * (h / n));
  zqlib::TZQImageData<zqlib::PxUYVY> src;
  // A UYVY sample holds two pixels, so the source width and stride are 960 samples, while the grey
  // target is counted in pixels.
  src.data = samples.data(), src.stride = w / 2, src.dx = w / 2, src.dy = h;
  zqlib::TZQImageData<zqlib::PxGray> dst;
  dst.data = out.data(), dst.stride = w / n, dst.dx = w / n, dst.dy = h / n;
  for (auto _ : state) {
    Path(dst, src, n);
    benchmark::DoNotOptimize(out.data());
  }
  // UYVY takes two bytes per pixel, hence the factor 2.
  state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 2);
}
void Ours_ScaleDownUYVY(benchmark::State& state) { ScaleDownRun<&zqlib::ScaleDownUYVY_To_Gray>(state); }
void Scalar_ScaleDownUYVY(benchmark::State& state) {
  ScaleDownRun<&zqlib::ScaleDownUYVY_To_GrayScalar>(state);
}
// OpenCV's area resize on one thread over the luma taken out beforehand;
// counted per picture as ours, so the rates compare pictures per second.
void OpenCV_ScaleDownUYVY(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0)), w = 1920, h = 1080;
  cv::setNumThreads(1);
  cv::Mat luma(h, w, CV_8UC1);
  // Walks through the byte run of ScaleDownRun and keeps the second and fourth byte of each four,
  // the luma places of U Y V Y. The first two pixels of a row are thus 1 and 3, and both sides
  // scale the same picture.
  uint8_t v = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      v++;
      luma.at<uint8_t>(y, x) = v++;
      v++;
      luma.at<uint8_t>(y, x + 1) = v++;
    }
  cv::Mat out(h / n, w / n, CV_8UC1);
  for (auto _ : state) {
    cv::resize(luma, out, cv::Size(w / n, h / n), 0, 0, cv::INTER_AREA);
    benchmark::DoNotOptimize(out.data);
  }
  state.SetBytesProcessed(state.iterations() * int64_t(w) * h * 2);
}
BENCHMARK(Ours_ScaleDownUYVY)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(Scalar_ScaleDownUYVY)->Arg(2)->Arg(8)->Arg(64);
BENCHMARK(OpenCV_ScaleDownUYVY)->Arg(2)->Arg(8)->Arg(64);

// A UYVY picture of 1920 x 1080 whose changed blocks, with the neighbours the
// encoder sends along, make about `percent` of all blocks: whole block rows,
// one in every 300 / percent, brightened against the base picture.
void FillUyvy(zqlib::CZQImage& img, int w, int h, int percent) {
  // With percent 0 this gives the plain base picture, the reference against which the changed one
  // is compared.
  img.CreateBySizeInPixels(zqlib::PixelFormat::UYVY, w, h);
  for (int y = 0; y < h; ++y) {
    uint8_t* row = img.GetPtrAs<uint8_t>() + int64_t(y) * img.GetScanlineSize();
    for (int s = 0; s < w / 2; ++s) {
      // The test on percent comes first, so 0 never reaches the division. At 5 every 60th block
      // row changes, rows 1 and 61; at 40 every 7th, rows 1, 8, 15 up to 64. Block row 1 is
      // therefore changed for each non-zero percent used here, which AddStepShares relies on.
      const bool changed = percent > 0 && (y / 16) % (300 / percent) == 1;
      // The base runs from 40 to 189, so the brightened value is at most 249 and does not wrap
      // round to a dark one.
      const uint8_t base = uint8_t(40 + (s * 3 + y) % 150);
      row[4 * s] = 120, row[4 * s + 1] = uint8_t(changed ? base + 60 : base), row[4 * s + 2] = 136;
      row[4 * s + 3] = row[4 * s + 1];
    }
  }
}

// Opens the encoder's steps to the benchmark, to time them one by one.
class StepEncoder : public zqlib::CVideoEncoderMJPEGDIFF {
 public:
  using CVideoEncoderMJPEGDIFF::CompressPicture;
  using CVideoEncoderMJPEGDIFF::MarkChangedBlocks;
};

// Seconds per call of step, over a few calls.
template <class F>
double SecondsPer(F&& step) {
  // Returns the mean of ten calls. The step must therefore be repeatable: each call should find
  // the same work to do as the one before.
  constexpr int kCalls = 10;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kCalls; ++i) step();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kCalls;
}

// Share of a difference frame's encode time per step, in per cent, as
// counters: the thumbnail's scale-down, the marking of changed blocks, the
// JPEG compression of the mosaic, and the rest (mosaic and table).
void AddStepShares(benchmark::State& state, StepEncoder& encoder, const zqlib::CZQImage& changed,
                   const zqlib::CMemBlob& frame) {
  // Each step is timed apart from the full Encode and set in relation to it. The encoder must
  // already hold the base picture as its reference, or the marking would have nothing to compare
  // with.
  const int32_t w = changed.GetDxInPixels(), h = changed.GetDyInPixels();
  // The block count comes from a frame encoded just before, so the mosaic below has the size the
  // encoder really compressed.
  const int32_t n = zqlib::ReadFrameHeader(frame).blockCount;
  zqlib::VideoEncodeOptions options;
  const double whole = SecondsPer([&] {
    zqlib::CMemBlob out;
    encoder.Encode(out, changed, options);
  });
  zqlib::CZQImage thumbnail;
  // One eighth per side, the same factor as in the scale-down call below: 240 x 135 for the
  // full-HD picture.
  thumbnail.CreateBySizeInPixels(zqlib::PixelFormat::GRAY, w / 8, h / 8);
  const double scale = SecondsPer([&] {
    zqlib::ScaleDownUYVY_To_Gray(zqlib::ImageDataOf<zqlib::PxGray>(*thumbnail.Impl()),
                                 zqlib::ImageDataOf<zqlib::PxUYVY>(*changed.Impl()), 8);
  });
  // Has to follow the scale-down, which fills the thumbnail that is compared here.
  const double mark = SecondsPer([&] { encoder.MarkChangedBlocks(thumbnail); });
  double jpeg = 0;
  // Without changed blocks there is no mosaic, and the JPEG share stays 0.
  if (n > 0) {
    // A mosaic of as many blocks, cut from the changed band of the picture.
    zqlib::CZQImage mosaic;
    mosaic.CreateBySizeInPixels(zqlib::PixelFormat::UYVY, 16 * n, 16);
    for (int y = 0; y < 16; ++y) {
      // Rows 16 to 31 are block row 1, which FillUyvy brightens whenever percent is above 0.
      const uint8_t* from = changed.GetPtrAs<uint8_t>() + int64_t(16 + y) * changed.GetScanlineSize();
      uint8_t* to = mosaic.GetPtrAs<uint8_t>() + int64_t(y) * mosaic.GetScanlineSize();
      // The mosaic row has 32 * n bytes, but a picture row only 3840, so the modulo starts again
      // from the left after 120 blocks.
      for (int64_t x = 0; x < int64_t(16) * n * 2; ++x) to[x] = from[x % (int64_t(w) * 2)];
    }
    jpeg = SecondsPer([&] { encoder.CompressPicture(mosaic, 16 * n, 16); });
  }
  state.counters["scale_pct"] = 100 * scale / whole;
  state.counters["mark_pct"] = 100 * mark / whole;
  state.counters["jpeg_pct"] = 100 * jpeg / whole;
  // The steps are timed in separate runs, so their sum can come out slightly above the whole; the
  // rest is then shown as 0 and not as a negative share.
  state.counters["mosaic_pct"] = std::max(0.0, 100 * (whole - scale - mark - jpeg) / whole);
}

// Format 7 encode of a difference frame (after a key frame of the base
// picture); the reference stays the base, so every frame carries the same
// blocks. With roundTrip the frame is decoded too.
void Ours_Mjpegdiff7(benchmark::State& state, int percent, bool roundTrip) {
  // The size is fixed here instead of being read from the benchmark's arguments, which is why
  // these rows are registered without Args.
  const int w = 1920, h = 1080;
  Frames();
  zqlib::CZQImage base, changed;
  FillUyvy(base, w, h, 0);
  FillUyvy(changed, w, h, percent);
  StepEncoder encoder;
  // Intervals of 1 << 30 frames put the next regular key or reference frame far beyond the length
  // of a run, so the loop keeps producing difference frames against the base.
  zqlib::CData settings = Settings({{"Width", w},
                                    {"Height", h},
                                    {"JPEGQuality", 75},
                                    {"IFrameInterval", 1 << 30},
                                    {"RPFrameInterval", 1 << 30}});
  // 40 % listed blocks would pass MaxBlocks: keep them a difference frame.
  settings.AddBool(zqlib::TokenTable::Lookup("GenerateOutOfOrderIFrames"), false);
  encoder.Configure(settings);
  zqlib::CVideoDecoderMJPEGDIFF decoder;
  // Pixel format 5 is UYVY, as in the Uyvy decode rows, so the decoder returns the format the
  // encoder was given.
  decoder.Configure(Settings({{"PixelFormat", 5}}));
  zqlib::VideoEncodeOptions options;
  {
    // The first frame sets the reference: the encoder takes in the base and the decoder gets the
    // key frame that later difference frames build on. Both must happen before the loop.
    zqlib::CMemBlob key;
    encoder.Encode(key, base, options);
    zqlib::CZQImage out;
    decoder.Decode(out, key);
  }
  for (auto _ : state) {
    zqlib::CMemBlob frame;
    encoder.Encode(frame, changed, options);
    // The decoder sees a frame only in the round-trip rows; in the others it does nothing after
    // the key frame.
    if (roundTrip) {
      zqlib::CZQImage out;
      decoder.Decode(out, frame);
      benchmark::DoNotOptimize(out.Impl());
    }
    benchmark::DoNotOptimize(frame.GetSize());
  }
  state.SetItemsProcessed(state.iterations() * w * h);
  // Runs after the timed loop, so the extra encodes do not affect the reported time. The
  // round-trip rows leave it out, as their time also includes decoding.
  if (!roundTrip) {
    zqlib::CMemBlob frame;
    encoder.Encode(frame, changed, options);
    AddStepShares(state, encoder, changed, frame);
  }
}

// TurboJPEG compresses (and with roundTrip decompresses) the full picture.
void TurboJPEG_Mjpegdiff7(benchmark::State& state, int /*percent*/, bool roundTrip) {
  // The percentage is ignored, so the rows for 0, 5 and 40 per cent do the same work and differ
  // only by noise.
  const int w = 1920, h = 1080;
  const Bytes picture = PictureRgbx(w, h);
  tjhandle c = tjInitCompress(), d = tjInitDecompress();
  unsigned long size = tjBufSize(w, h, TJSAMP_420);
  Bytes out(size), pixels(size_t(w) * h * 4);
  for (auto _ : state) {
    unsigned char* buffer = out.data();
    unsigned long length = size;
    tjCompress2(c, picture.data(), w, 0, h, TJPF_RGBX, &buffer, &length, TJSAMP_420, 75, TJFLAG_NOREALLOC);
    // Decompresses exactly the bytes just written, using the length that tjCompress2 returned and
    // not the size of the buffer.
    if (roundTrip) tjDecompress2(d, out.data(), length, pixels.data(), w, 0, h, TJPF_RGBX, 0);
    benchmark::DoNotOptimize(length);
  }
  tjDestroy(c);
  tjDestroy(d);
  state.SetItemsProcessed(state.iterations() * w * h);
}

// Times are shown in milliseconds per picture, and both sizes apply to each row registered with
// this function.
void Sizes(benchmark::internal::Benchmark* b) {
  b->Args({1920, 1080})->Args({1280, 720})->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(Ours_Decode, Gray, zqlib::kJpegGray)->Apply(Sizes);
// A peer row repeats the case name and size of our row, so the two differ only in the prefix of
// the name.
BENCHMARK_CAPTURE(TurboJPEG_Decode, Gray, TJPF_GRAY)->Apply(Sizes);
BENCHMARK_CAPTURE(Ours_Decode, Rgb, zqlib::kJpegRgb)->Apply(Sizes);
BENCHMARK_CAPTURE(TurboJPEG_Decode, Rgb, TJPF_RGBX)->Apply(Sizes);
// TurboJPEG has no four-byte YCbCr: its RGBX decode is the nearest work.
BENCHMARK_CAPTURE(Ours_Decode, Yuv, zqlib::kJpegYCbCr)->Apply(Sizes);
BENCHMARK_CAPTURE(TurboJPEG_Decode, Yuv, TJPF_RGBX)->Apply(Sizes);
BENCHMARK(Ours_Encode)->Apply(Sizes);
BENCHMARK(TurboJPEG_Encode)->Apply(Sizes);
// Format 3 frames through the codec classes; TurboJPEG decodes into RGBX.
BENCHMARK_CAPTURE(Ours_MjpegDecode, Rgb, 2)->Apply(Sizes);
// The 2 has no effect on TurboJPEG and only keeps the arguments equal to those of our row.
BENCHMARK_CAPTURE(TurboJPEG_MjpegDecode, Rgb, 2)->Apply(Sizes);
BENCHMARK_CAPTURE(Ours_MjpegDecode, Yuv, 3)->Apply(Sizes);
BENCHMARK_CAPTURE(TurboJPEG_MjpegDecode, Yuv, 3)->Apply(Sizes);
BENCHMARK_CAPTURE(Ours_MjpegDecode, Uyvy, 5)->Apply(Sizes);
BENCHMARK_CAPTURE(TurboJPEG_MjpegDecode, Uyvy, 5)->Apply(Sizes);
BENCHMARK(Ours_MjpegEncode)->Apply(Sizes);
BENCHMARK(TurboJPEG_MjpegEncode)->Apply(Sizes);
// Format 7 at 1920 x 1080: key frames, and difference frames with 0 %, 5 %
// and 40 % of the blocks changed.
void FullHd(benchmark::internal::Benchmark* b) { b->Args({1920, 1080})->Unit(benchmark::kMillisecond); }
// The arguments are pixel format and percent, where -1 asks for key frames.
BENCHMARK_CAPTURE(Ours_Mjpegdiff, KeyGray, 1, -1)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, KeyGray, 1, -1)->Apply(FullHd);
BENCHMARK_CAPTURE(Ours_Mjpegdiff, KeyYuv, 3, -1)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, KeyYuv, 3, -1)->Apply(FullHd);
// A frame with 0 per cent holds no JPEG at all, so our row shows the bare cost of handling a frame
// and returning the picture, while the peer still decodes everything.
BENCHMARK_CAPTURE(Ours_Mjpegdiff, Diff0Gray, 1, 0)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, Diff0Gray, 1, 0)->Apply(FullHd);
BENCHMARK_CAPTURE(Ours_Mjpegdiff, Diff0Yuv, 3, 0)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, Diff0Yuv, 3, 0)->Apply(FullHd);
BENCHMARK_CAPTURE(Ours_Mjpegdiff, Diff5Gray, 1, 5)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, Diff5Gray, 1, 5)->Apply(FullHd);
BENCHMARK_CAPTURE(Ours_Mjpegdiff, Diff5Yuv, 3, 5)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, Diff5Yuv, 3, 5)->Apply(FullHd);
BENCHMARK_CAPTURE(Ours_Mjpegdiff, Diff40Gray, 1, 40)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, Diff40Gray, 1, 40)->Apply(FullHd);
BENCHMARK_CAPTURE(Ours_Mjpegdiff, Diff40Yuv, 3, 40)->Apply(FullHd);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff, Diff40Yuv, 3, 40)->Apply(FullHd);
// Format 7 encode of difference frames at 0 %, 5 % and 40 % changed blocks,
// alone and with the decode, beside TurboJPEG on the full picture.
BENCHMARK_CAPTURE(Ours_Mjpegdiff7, Encode0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff7, Encode0, 0, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours_Mjpegdiff7, Encode5, 5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff7, Encode5, 5, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours_Mjpegdiff7, Encode40, 40, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff7, Encode40, 40, false)->Unit(benchmark::kMillisecond);
// The round trip adds our decode of the difference frame, and for the peer a full decompression.
BENCHMARK_CAPTURE(Ours_Mjpegdiff7, RoundTrip5, 5, true)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(TurboJPEG_Mjpegdiff7, RoundTrip5, 5, true)->Unit(benchmark::kMillisecond);

}  // namespace
