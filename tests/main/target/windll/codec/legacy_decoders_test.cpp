// Legacy frame decoders and the format 0 and 4 decoders, judged against the
// test-side encoder built from the codec's own toolkit.
#include "main/target/windll/codec/mjpeg_old.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "main/target/windll/codec/legacy_frame_decoder.h"
#include "main/target/windll/codec/legacy_layers.h"
#include "main/target/windll/image_convert/color_math.h"
#include "tests/main/target/windll/codec/codec_test_util.h"
#include "tests/main/target/windll/codec/legacy_frame.h"
#include "tests/main/target/windll/codec/recording_logger.h"
#include "tests/support/legacy_encoder.h"
#include "tests/support/test_frame_manager.h"

namespace zqlib {
namespace {

using Bytes = std::vector<uint8_t>;
using zqtest::EncodeLegacyDifference;
using zqtest::EncodeLegacyPicture;
using zqtest::LegacyEncodeOptions;
using zqtest::Settings;
using zqtest::SyntheticPicture;
using zqtest::View;
using zqtest::YuvPicture;

// The picture test walks these two lists with k and si, so its 4 x 4 arrays of references and PSNR
// values must grow with them.
constexpr int32_t kPixelFormats[] = {2, 3, 5, 4};  // RGB, YUV, UYVY, YUYV
constexpr int32_t kScales[] = {1, 2, 4, 8};

// The luma of every pixel, row by row.
Bytes Luma(const CZQImage& image) {
  // Sizes in pixels, not samples: a UYVY sample holds two pixels, so GetDx() would give only half
  // the width.
  const int32_t w = image.GetDxInPixels(), h = image.GetDyInPixels();
  Bytes out;
  out.reserve(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) {
    // Rows are stepped by the scanline size, which may exceed the bytes the pixels take; the
    // int64_t keeps the product out of 32-bit arithmetic.
    const uint8_t* row = image.GetPtrAs<uint8_t>() + int64_t(y) * image.GetScanlineSize();
    for (int32_t x = 0; x < w; ++x) {
      // RGB and YUV take four bytes a pixel, the packed formats two. RGB is stored blue first, so
      // byte 2 goes in as red. UYVY has its luma in the odd bytes, YUYV in the even ones: pixel 3
      // is byte 7 or byte 6.
      switch (image.GetPixelFormat()) {
        case PixelFormat::RGB:
          out.push_back(uint8_t(LumaOfRGB(row[4 * x + 2], row[4 * x + 1], row[4 * x])));
          break;
        case PixelFormat::YUV:
          out.push_back(row[4 * x]);
          break;
        case PixelFormat::UYVY:
          out.push_back(row[2 * x + 1]);
          break;
        case PixelFormat::YUYV:
          out.push_back(row[2 * x]);
          break;
        default:
          // ADD_FAILURE does not throw or return, so the picture collected so far is handed back
          // and the caller goes on with a test already marked as failed.
          ADD_FAILURE() << "no luma";
          return out;
      }
    }
  }
  return out;
}

// Every byte of the picture's rows.
Bytes Pixels(const CZQImage& image) {
  Bytes out;
  // GetDx() counts samples, which matches GetSampleSize(). Bytes between the end of a row and the
  // next scanline are left out, so pictures with different padding still compare equal.
  const int32_t rowBytes = image.GetDx() * image.GetSampleSize();
  for (int32_t y = 0; y < image.GetDy(); ++y) {
    const uint8_t* row = image.GetPtrAs<uint8_t>() + int64_t(y) * image.GetScanlineSize();
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

// Means of s x s boxes of the source luma, as the reduced scales show it.
Bytes BoxLuma(const YuvPicture& p, int32_t s) {
  Bytes out;
  // Only whole boxes count: a remainder at the right or bottom edge is dropped, which gives width
  // / s by height / s values, the size the decoders are expected to return.
  for (int32_t y = 0; y + s <= p.height; y += s) {
    for (int32_t x = 0; x + s <= p.width; x += s) {
      int sum = 0;
      for (int32_t j = 0; j < s; ++j)
        for (int32_t i = 0; i < s; ++i) sum += p.Y(x + i, y + j);
      // Half the divisor is added to round to nearest: a 2 x 2 box of 10, 10, 11, 11 sums to 42,
      // and (42 + 2) / 4 gives 11. At s = 1 the result is the source luma unchanged.
      out.push_back(uint8_t((sum + s * s / 2) / (s * s)));
    }
  }
  return out;
}

// Peak signal-to-noise ratio in dB, higher meaning closer. A constant error of 1 gives about 48
// dB; the 30 dB limit used below allows a mean squared error of about 65, or roughly 8 luma steps.
double Psnr(const Bytes& a, const Bytes& b) {
  // A size mismatch is recorded without stopping, so the loop below is bounded by the shorter
  // picture and cannot run past either one.
  EXPECT_EQ(a.size(), b.size());
  double e = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i)
    e += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  // Equal pictures have no error to divide by, so they get a fixed 99 dB, which passes the minimum
  // checks in these tests.
  return e == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * double(a.size()) / e);
}

// Shared fixture: the log starts fresh for each test and the frame manager must have nothing
// outstanding at its end. TearDown runs after the locals of the test body are destroyed, so images
// on the stack are already gone; decoders held by raw pointer have to be deleted by the test
// itself.
class LegacyDecoderTest : public ::testing::Test {
 protected:
  void SetUp() override { zqtest::FreshLog(); }
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0); }

  // A format 0 frame through a fresh decoder.
  static void DecodeOld(CZQImage& out, const Bytes& frame, int32_t pixelFormat, int32_t scale) {
    // A new decoder for each call means no settings or pictures carry over between calls.
    // Exceptions from Decode pass through to the caller, which the tests for refused input rely
    // on.
    CVideoDecoderMJPEG_OLD decoder;
    decoder.Configure(Settings({{"PixelFormat", pixelFormat}, {"ScaleDown", scale}}));
    decoder.Decode(out, View(frame));
  }

  zqtest::TestFrameManager frames;
};

// Formats 0 and 4 (key frames), both quantiser modes and generations, three
// group sizes: every kind at every scale comes near the source, closer at the
// higher quality, and the group size never changes a pixel.
TEST_F(LegacyDecoderTest, PicturesAtEveryScaleAndKind) {
  const YuvPicture picture = SyntheticPicture(320, 240);
  struct Mode {
    int16_t quantMode;
    int32_t version;
  } modes[] = {{0, 0}, {1, 0}, {1, 2}};
  for (int16_t format : {int16_t(0), int16_t(4)}) {
    for (const Mode& mode : modes) {
      // PSNR at quality 75 for each kind and scale, kept for comparison with quality 95. It lives
      // outside the quality loop and needs 75 to run first.
      double low[4][4] = {};
      for (int16_t quality : {int16_t(75), int16_t(95)}) {
        // Filled by group size 1 and compared by sizes 3 and 20, so 1 has to stay first in the
        // list below.
        Bytes reference[4][4];
        for (int32_t groupSize : {1, 3, 20}) {
          LegacyEncodeOptions o;
          o.quantMode = mode.quantMode;
          o.version = mode.version;
          o.quality = quality;
          o.groupSize = groupSize;
          const Bytes frame = EncodeLegacyPicture(picture, format, o);
          for (int k = 0; k < 4; ++k) {
            for (int si = 0; si < 4; ++si) {
              const int32_t s = kScales[si];
              SCOPED_TRACE("format " + std::to_string(format) + " mode " + std::to_string(mode.quantMode) +
                           "/" + std::to_string(mode.version) + " q" + std::to_string(quality) + " group " +
                           std::to_string(groupSize) + " kind " + std::to_string(kPixelFormats[k]) +
                           " scale " + std::to_string(s));
              CZQImage out;
              CVideoDecoderBase* decoder = CreateDecoder(format);
              decoder->Configure(Settings({{"PixelFormat", kPixelFormats[k]}, {"ScaleDown", s}}));
              decoder->Decode(out, View(frame));
              // Deleted before the ASSERT lines, which return from the test on failure and would
              // otherwise leave the decoder behind. The picture in out remains usable without it.
              delete decoder;
              ASSERT_EQ(out.GetDxInPixels(), 320 / s);
              ASSERT_EQ(out.GetDyInPixels(), 240 / s);
              // Only group size 1 is measured against the source. The other sizes must match it
              // byte for byte, so measuring them again would add nothing.
              if (groupSize == 1) {
                reference[k][si] = Pixels(out);
                const double psnr = Psnr(Luma(out), BoxLuma(picture, s));
                if (quality == 75) {
                  EXPECT_GE(psnr, 30.0);
                  low[k][si] = psnr;
                } else if (s < 8) {
                  // DC values alone are near the box means at both qualities.
                  EXPECT_GT(psnr, low[k][si]);
                } else {
                  EXPECT_GE(psnr, 40.0);
                }
              } else {
                EXPECT_EQ(Pixels(out), reference[k][si]);
              }
            }
          }
        }
      }
    }
  }
}

// The frame decoder on descriptors over sentinel-filled memory.
TEST_F(LegacyDecoderTest, FrameDecoderCases) {
  const YuvPicture small = SyntheticPicture(32, 16, 1);
  const Bytes plain = EncodeLegacyPicture(small, 0);
  LegacyEncodeOptions wide;
  // The coded size is larger than the 32 x 16 picture but adds no whole 16 x 16 macroblock: 40 /
  // 16 is 2 and 24 / 16 is 1.
  wide.codedWidth = 40;
  wide.codedHeight = 24;
  const Bytes coded40x24 = EncodeLegacyPicture(small, 0, wide);

  // 40 x 24 codes 2 x 1 macroblocks: only the top left 32 x 16 is written.
  std::vector<PxYUV> expected(32 * 16);
  TZQImageData<PxYUV> d = zqtest::Over(expected, 32, 32, 16);
  // DecodeLegacyFrame wants the layer header, which follows the 112-byte frame header directly in
  // format 0, and the number of bytes from there to the end.
  ASSERT_TRUE(DecodeLegacyFrame(d, 1, plain.data() + 112, int64_t(plain.size()) - 112));
  // The target is larger than the coded area in both directions and pre-filled with 1, 2, 3, 4, so
  // a write outside the top left 32 x 16 pixels shows up.
  std::vector<PxYUV> pixels(48 * 32, PxYUV{1, 2, 3, 4});
  d = zqtest::Over(pixels, 48, 48, 32);
  ASSERT_TRUE(DecodeLegacyFrame(d, 1, coded40x24.data() + 112, int64_t(coded40x24.size()) - 112));
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 48; ++x) {
      const bool inside = x < 32 && y < 16;
      const PxYUV want = inside ? expected[size_t(y * 32 + x)] : PxYUV{1, 2, 3, 4};
      const PxYUV got = pixels[size_t(y * 48 + x)];
      // The writer keeps each fourth byte.
      ASSERT_EQ(std::memcmp(&want, &got, 3), 0) << x << "," << y;
      // The spare byte is 4 inside and outside the picture, because the fill put it there and the
      // decoder must leave it alone.
      ASSERT_EQ(got.spare, 4) << x << "," << y;
    }
  }

  // QuantMode 2: false, nothing written.
  Bytes mode2 = plain;
  // QuantMode is the int16 at offset 108 of the layer header, and the modes decoded elsewhere in
  // these tests are 0 and 1.
  zqtest::PutI16(mode2, 112 + 108, 2);
  std::vector<PxYUV> untouched(32 * 16, PxYUV{9, 9, 9, 9});
  d = zqtest::Over(untouched, 32, 32, 16);
  EXPECT_FALSE(DecodeLegacyFrame(d, 1, mode2.data() + 112, int64_t(mode2.size()) - 112));
  for (const PxYUV& p : untouched) ASSERT_EQ(p.y, 9);
}

// Streams a scale does not use are neither decoded nor needed; a layer
// without a stream decodes as zeros while later layers still apply.
TEST_F(LegacyDecoderTest, StreamsByScale) {
  const YuvPicture picture = SyntheticPicture(64, 32, 2);
  LegacyEncodeOptions fine;
  fine.quality = 95;  // the finest coefficients survive
  const Bytes full = EncodeLegacyPicture(picture, 0, fine);
  // Each call decodes through a fresh DecodeOld decoder, so a frame that throws cannot influence
  // the next comparison.
  const auto decode = [](const Bytes& frame, int32_t kind, int32_t scale) {
    CZQImage out;
    DecodeOld(out, frame, kind, scale);
    return Pixels(out);
  };
  // Sets one entry of a six-entry int32 array in the layer header: field 16 holds the stream
  // offsets, field 40 the symbol counts. The stream index counts from 0, so field 40 with index 5
  // is byte 112 + 40 + 20 = 172, the count of stream 6. The frame is taken by value, leaving the
  // original intact.
  const auto streamField = [](Bytes frame, int field, int stream, int32_t value) {
    zqtest::PutI32(frame, size_t(112 + field + 4 * stream), value);
    return frame;
  };
  // A stream 6 that cannot be decoded (more symbols than bits) is no matter
  // at scale 2; streams 4 to 6 pointing far outside are no matter at scale 8.
  const Bytes badSix = streamField(full, 40, 5, 0x7FFFFFFF);
  EXPECT_EQ(decode(badSix, 3, 2), decode(full, 3, 2));
  // The same frame must fail at full size, which shows that the damage is real and that scale 2
  // passed only because it did not touch stream 6.
  EXPECT_THROW(decode(badSix, 3, 1), CException);
  Bytes farAway = full;
  // Indices 3 to 5 are streams 4 to 6. Streams 1 to 3 keep their offsets, and scale 8 needs
  // nothing else.
  for (int s = 3; s < 6; ++s) farAway = streamField(farAway, 16, s, 0x40000000);
  EXPECT_EQ(decode(farAway, 3, 8), decode(full, 3, 8));
  EXPECT_THROW(decode(farAway, 3, 4), CException);

  // Stream 5 absent, stream 6 present.
  for (uint32_t absent : {1u, 2u, 4u, 3u}) {
    // Bit 0 of the mask stands for stream 4, bit 1 for stream 5 and bit 2 for stream 6, so the
    // value 3 removes streams 4 and 5 together. One frame lacks the streams, the other carries
    // them with zeroed values, and both must decode alike.
    LegacyEncodeOptions gone = fine, zeroed = fine;
    gone.absentStreams = absent;
    zeroed.zeroedStreams = absent;
    const Bytes a = EncodeLegacyPicture(picture, 0, gone), z = EncodeLegacyPicture(picture, 0, zeroed);
    for (int s = 3; s < 6; ++s)
      EXPECT_EQ(zqtest::GetI32(a, size_t(112 + 16 + 4 * s)) == 0, bool(absent & (1u << (s - 3))));
    // The inequality with the full frame keeps the equality meaningful: if the removed
    // coefficients had no effect on the picture, the first check would pass whatever the decoder
    // did.
    for (int32_t kind : {2, 5}) {
      EXPECT_EQ(decode(a, kind, 1), decode(z, kind, 1)) << absent;
      EXPECT_NE(decode(a, kind, 1), decode(full, kind, 1)) << absent;
    }
  }
}

// Frames joined from their first n layers decode at full size like frames
// whose later layers are zero; one layer gives flat 8 x 8 blocks.
TEST_F(LegacyDecoderTest, JoinedLayers) {
  const YuvPicture picture = SyntheticPicture(96, 48, 3);
  const YuvPicture other = SyntheticPicture(96, 48, 9);
  // Mask of the streams lost when only the first n layers are kept. Layer 0 carries streams 1 to 3
  // and each later layer one more, so n = 1 gives 7 (streams 4 to 6), n = 2 gives 14 & 7 = 6
  // (streams 5 and 6), and n = 4 gives 0.
  const auto zeroedFor = [](int n) { return (0x7u << (n - 1)) & 0x7u; };
  for (int n = 1; n <= 4; ++n) {
    LegacyEncodeOptions zeroed;
    zeroed.zeroedStreams = zeroedFor(n);
    const struct {
      const char* what;
      Bytes frame, expected;
      int16_t format;
    } cases[] = {
        {"format 0", EncodeLegacyPicture(picture, 0), EncodeLegacyPicture(picture, 0, zeroed), 0},
        {"format 4 key", EncodeLegacyPicture(picture, 4), EncodeLegacyPicture(picture, 4, zeroed), 4},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + " with " + std::to_string(n) + " layers");
      std::array<CMemBlob, kLegacyLayers> blobs;
      ASSERT_EQ(DecomposeToLayers(blobs, View(c.frame)), 4);
      CMemBlob joined;
      // The span covers only the first n blobs; the remaining layers are left out of the joined
      // frame, not passed as empty ones.
      ComposeFromLayers(joined, std::span<const CMemBlob>(blobs.data(), size_t(n)));
      const Bytes bytes(joined.GetPtr(0), joined.GetPtr(0) + joined.GetSize());
      CZQImage got, want;
      // DecodeFrame sets this pointer to a decoder for the frame's format, and the test owns the
      // result. Both frames of a case are key frames or format 0, so the second picture does not
      // depend on the first.
      CVideoDecoderBase* decoder = nullptr;
      ASSERT_TRUE(DecodeFrame(decoder, got, View(bytes)));
      ASSERT_TRUE(DecodeFrame(decoder, want, View(c.expected)));
      delete decoder;
      EXPECT_EQ(Pixels(got), Pixels(want));
      if (n == 1) {
        const Bytes y = Luma(got);
        // Each pixel is compared with the top left pixel of its 8 x 8 block. Pixel 1003 is row 10,
        // column 43, so its block starts at row 8, column 40, which is index 8 * 96 + 40 = 808.
        for (int i = 0; i < 96 * 48; ++i)
          ASSERT_EQ(y[size_t(i)], y[size_t((i / 96) / 8 * 8 * 96 + (i % 96) / 8 * 8)]) << i;
      }
    }
    // A difference frame joined from its layers.
    CVideoDecoderBase* decoder = nullptr;
    CZQImage got, want;
    ASSERT_TRUE(DecodeFrame(decoder, got, View(EncodeLegacyPicture(picture, 4))));
    // A 96 x 48 picture has 6 x 3 blocks of 16 x 16 pixels, numbered 0 to 17 row by row, so 1, 7
    // and 16 touch all three rows.
    const Bytes diff = EncodeLegacyDifference(other, {1, 7, 16}),
                diffZeroed = EncodeLegacyDifference(other, {1, 7, 16}, zeroed);
    std::array<CMemBlob, kLegacyLayers> blobs;
    ASSERT_EQ(DecomposeToLayers(blobs, View(diff)), 4);
    CMemBlob joined;
    ComposeFromLayers(joined, std::span<const CMemBlob>(blobs.data(), size_t(n)));
    const Bytes bytes(joined.GetPtr(0), joined.GetPtr(0) + joined.GetSize());
    ASSERT_TRUE(DecodeFrame(decoder, got, View(bytes)));
    // Both difference frames go through the decoder that holds the key frame. Comparing them works
    // because a difference frame is applied to the last key frame and not to the picture decoded
    // before it.
    ASSERT_TRUE(DecodeFrame(decoder, want, View(diffZeroed)));
    EXPECT_EQ(Pixels(got), Pixels(want)) << n;
    delete decoder;
  }
}

// The format 0 decoder's pixel formats and sizes.
TEST_F(LegacyDecoderTest, Format0OutputFormats) {
  const Bytes frame = EncodeLegacyPicture(SyntheticPicture(640, 480), 0);
  CZQImage out;
  DecodeOld(out, frame, 5, 2);
  EXPECT_EQ(out.GetPixelFormat(), PixelFormat::UYVY);
  // 640 x 480 at scale 2 is 320 x 240 pixels, and at two pixels per UYVY sample that makes 160
  // samples a row.
  EXPECT_EQ(out.GetDx(), 160);
  EXPECT_EQ(out.GetDy(), 240);

  // Formats 9 and -1 fail the range check before the output is touched. Format 1 is a valid pixel
  // format, so the output has already been recreated as GRAY at full size when the decoder refuses
  // it.
  struct Case {
    int32_t format;
    const char* text;
    bool keepsOutput;
  } cases[] = {
      {1, "Exception [main/target/windll/codec/videodecoder_mjpeg_old:35] - Invalid pixelformat", false},
      {9, "Exception [main/lib/base/pixel_format:507] - Invalid range", true},
      {-1, "Exception [main/lib/base/pixel_format:507] - Invalid range", true},
  };
  for (const Case& c : cases) {
    // A small YUV picture goes in first, so that an untouched output can be told from one
    // recreated at 640 pixels wide.
    out.CreateBySizeInPixels(PixelFormat::YUV, 4, 2);
    const CZQImageImplBase* before = out.Impl();
    try {
      DecodeOld(out, frame, c.format, 1);
      ADD_FAILURE() << c.format << ": decoded";
    } catch (const CException& e) {
      // The whole text is compared, including the location in brackets, so moving the throwing
      // statement's reported location means updating the table above.
      EXPECT_STREQ(e.what(), c.text);
    }
    if (c.keepsOutput) {
      EXPECT_EQ(out.Impl(), before) << c.format;
    } else {
      EXPECT_EQ(out.GetPixelFormat(), PixelFormat::GRAY);
      EXPECT_EQ(out.GetDxInPixels(), 640);
    }
  }
}

// Sequences of format 4 frames through one decoder, YUV at scale 1 unless a
// step says otherwise. Listed blocks of a difference frame are exactly the
// blocks of a key frame of the same picture; all others are the last key
// frame's.
TEST_F(LegacyDecoderTest, Format4Sequences) {
  const YuvPicture a = SyntheticPicture(64, 48, 4), b = SyntheticPicture(64, 48, 5),
                   c = SyntheticPicture(64, 48, 6);
  // The expected pictures come from whole key frames, each through its own decoder, so they owe
  // nothing to the state of the decoder under test.
  const auto keyOf = [this](const YuvPicture& p, int32_t scale = 1) {
    CZQImage out;
    CVideoDecoderMJPEGDIFF_OLD decoder;
    decoder.Configure(Settings({{"PixelFormat", 3}, {"ScaleDown", scale}}));
    decoder.Decode(out, View(EncodeLegacyPicture(p, 4)));
    return Pixels(out);
  };
  const Bytes keyA = keyOf(a), keyB = keyOf(b), keyC = keyOf(c);
  // Blocks of 16 x 16 YUV pixels (64 bytes a row, 4 x 3 of them).
  const auto mix = [](std::vector<std::pair<const Bytes*, std::vector<int>>> layers, const Bytes& base) {
    // Starts from a copy of the base and pastes the listed blocks of each source over it, the way
    // a difference frame is expected to look.
    Bytes out = base;
    for (const auto& [source, blocks] : layers)
      for (int block : blocks)
        for (int y = 0; y < 16; ++y) {
          // Byte offset of line y of a block: a picture row is 64 * 4 = 256 bytes and a block 64
          // bytes wide. Block 6 is in block row 1, column 2, so its first line starts at 16 * 256
          // + 2 * 64 = 4224.
          const size_t at = size_t((block / 4 * 16 + y) * 256 + block % 4 * 64);
          std::memcpy(out.data() + at, source->data() + at, 64);
        }
    return out;
  };
  struct Step {
    const char* what;
    Bytes frame;
    Bytes shows;  // empty: only the size is checked
    int32_t width = 64;
    int32_t scaleDown = 1;
  };
  // The blank picture of a first difference frame holds the frame manager's sentinel.
  const Bytes blank(64 * 48 * 4, zqtest::TestFrameManager::kSentinel);
  // A wider block edge only widens the mosaic, and a block count above the
  // listed blocks leaves mosaic columns unused: the listed blocks show.
  const auto withHeader = [](Bytes frame, size_t at, int32_t value, bool sixteen) {
    // The block edge at offset 66 is an int16 and the block count at offset 84 an int32; writing
    // the wrong width would also change the bytes next to it.
    if (sixteen)
      zqtest::PutI16(frame, at, int16_t(value));
    else
      zqtest::PutI32(frame, at, value);
    return frame;
  };
  // The order matters, as every step runs on the state left by the ones before. After blocks 1 and
  // 6 of b have been shown, the step with c expects block 1 to be a's again, so differences must
  // not pile up. Likewise a new ScaleDown shows no effect until the next key frame.
  Step steps[] = {
      {"first frame a difference frame", EncodeLegacyDifference(b, {0, 11}), mix({{&keyB, {0, 11}}}, blank)},
      {"key frame", EncodeLegacyPicture(a, 4), keyA},
      {"no blocks", EncodeLegacyDifference(b, {}), keyA},
      {"two blocks", EncodeLegacyDifference(b, {1, 6}), mix({{&keyB, {1, 6}}}, keyA)},
      {"block edge 32", withHeader(EncodeLegacyDifference(b, {1, 6}), 66, 32, true),
       mix({{&keyB, {1, 6}}}, keyA)},
      {"block count above the picture's", withHeader(EncodeLegacyDifference(b, {1, 6}), 84, 13, false),
       mix({{&keyB, {1, 6}}}, keyA)},
      {"again on the key frame", EncodeLegacyDifference(c, {6, 9}), mix({{&keyC, {6, 9}}}, keyA)},
      {"ScaleDown waits for a key frame", EncodeLegacyDifference(b, {2}), mix({{&keyB, {2}}}, keyA), 64, 2},
      {"key frame at half size", EncodeLegacyPicture(c, 4), keyOf(c, 2), 32, 2},
      {"half-size difference", EncodeLegacyDifference(a, {0, 3}), {}, 32, 2},
  };
  CVideoDecoderMJPEGDIFF_OLD decoder;
  decoder.Configure(Settings({{"PixelFormat", 3}}));
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    // Only ScaleDown is passed here; the pixel format set before the loop has to stay in force, as
    // the expected bytes are YUV throughout.
    decoder.Configure(Settings({{"ScaleDown", step.scaleDown}}));
    CZQImage out;
    ::testing::internal::CaptureStdout();
    decoder.Decode(out, View(step.frame));
    // None of these steps may print a message, not even the key frame that turns the output from
    // 64 to 32 pixels wide because of the scale.
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(out.GetDxInPixels(), step.width);
    if (!step.shows.empty()) {
      EXPECT_EQ(Pixels(out), step.shows);
    }
  }
}

// A difference frame without changed blocks is the key frame again, whatever
// follows its frame header: the layer is not read.
TEST_F(LegacyDecoderTest, Format4FrameWithoutBlocksCopiesTheBaseUnread) {
  const YuvPicture a = SyntheticPicture(64, 48, 4), b = SyntheticPicture(64, 48, 5);
  const Bytes none = EncodeLegacyDifference(b, {});
  // The int32 at offset 88 is the length of the part between the frame header and the layer
  // header, so it has to be added to find the layer in a difference frame.
  const size_t layer = 112 + size_t(zqtest::GetI32(none, 88));
  const auto withQuantMode = [&](int16_t mode) {
    Bytes f = none;
    zqtest::PutI16(f, layer + 108, mode);
    return f;
  };
  Bytes negative = none;
  // Offset 84 holds the block count; a negative count is expected to behave like zero and not to
  // be refused.
  zqtest::PutI32(negative, 84, -1);
  const struct {
    const char* what;
    Bytes frame;
  } cases[] = {
      {"as encoded", none},
      {"QuantMode 2", withQuantMode(2)},
      {"QuantMode -1", withQuantMode(-1)},
      {"layer header cut off", Bytes(none.begin(), none.begin() + std::ptrdiff_t(layer))},
      {"frame header only", Bytes(none.begin(), none.begin() + 112)},
      {"BlockCount -1", negative},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case gets its own decoder and key frame, so the base it copies cannot have been altered
    // by an earlier case.
    CVideoDecoderMJPEGDIFF_OLD decoder;
    decoder.Configure(Settings({{"PixelFormat", 3}}));
    CZQImage key, out;
    decoder.Decode(key, View(EncodeLegacyPicture(a, 4)));
    ASSERT_NO_THROW(decoder.Decode(out, View(c.frame)));
    EXPECT_EQ(Pixels(out), Pixels(key));
    // A deep copy: a change to the output leaves the base image as it was.
    out.GetPtrAs<uint8_t>()[0] ^= 0xFF;
    CZQImage again;
    decoder.Decode(again, View(c.frame));
    EXPECT_EQ(Pixels(again), Pixels(key));
  }
}

// A base image of another pixel format is converted; a stream that changes
// its size is reported and goes on; a frame of another format is reported
// and refused.
TEST_F(LegacyDecoderTest, Format4BaseImageAndMessages) {
  const YuvPicture a = SyntheticPicture(64, 48, 4);
  CVideoDecoderMJPEGDIFF_OLD decoder;
  decoder.Configure(Settings({{"PixelFormat", 5}}));
  CZQImage rgb;
  // Setting the base image by hand lets the first frame be a difference frame. Every byte is 0x80,
  // a mid grey, which must come out with luma 0x80; in UYVY the first luma is byte 1.
  rgb.CreateBySizeInPixels(PixelFormat::RGB, 64, 48);
  std::memset(rgb.GetPtrAs<uint8_t>(), 0x80, size_t(rgb.GetScanlineSize()) * 48);
  decoder.SetBaseImage(rgb);
  CZQImage out;
  decoder.Decode(out, View(EncodeLegacyDifference(a, {})));
  EXPECT_EQ(out.GetPixelFormat(), PixelFormat::UYVY);
  EXPECT_EQ(out.GetPtrAs<uint8_t>()[1], 0x80);

  ::testing::internal::CaptureStdout();
  // A key frame needs no base, so the new size is only reported: the output and the base image
  // both become 32 x 32.
  decoder.Decode(out, View(EncodeLegacyPicture(SyntheticPicture(32, 32), 4)));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[MJPEGDIFF] the frame and decoder dimensions differ: 32x32 <-> 64x48\n");
  EXPECT_EQ(out.GetDxInPixels(), 32);
  EXPECT_EQ(decoder.GetBaseImage().GetDxInPixels(), 32);

  ::testing::internal::CaptureStdout();
  EXPECT_THROW(decoder.Decode(out, View(EncodeLegacyPicture(SyntheticPicture(32, 32), 0))), CException);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[MJPEGDIFF] the frame wasn't compressed with the VUVORIVAZORO-codec!\n");
  EXPECT_EQ(out.GetDxInPixels(), 32);
  CZQImage again;
  // An empty difference frame shows the base image as it stands, which proves that the refused
  // format 0 frame did not replace or damage it.
  decoder.Decode(again, View(EncodeLegacyDifference(SyntheticPicture(32, 32), {})));
  EXPECT_EQ(Pixels(again), Pixels(out));
}

// Malformed frames and settings: each throws, and the decoder then decodes
// a good frame as before.
TEST_F(LegacyDecoderTest, MalformedFramesAreRefused) {
  const YuvPicture picture = SyntheticPicture(64, 48, 7);
  const Bytes key = EncodeLegacyPicture(picture, 4);
  const Bytes plain = EncodeLegacyPicture(picture, 0);
  const Bytes diff = EncodeLegacyDifference(picture, {0, 5});
  // Overwrites an int32 at an absolute offset in a copy of the frame. It serves frame header
  // fields such as 32 and 36 as well as layer fields, which need 112 or diffH added.
  const auto layerField = [](Bytes frame, size_t at, int32_t value) {
    zqtest::PutI32(frame, at, value);
    return frame;
  };
  const size_t diffH = 112 + size_t(zqtest::GetI32(diff, 88));
  struct Case {
    const char* what;
    Bytes frame;
    // Applies to the malformed frame alone. Some cases depend on it: a height of 7 at scale 8
    // leaves 7 / 8 = 0 rows.
    int32_t scaleDown = 1;
  } cases[] = {
      {"GroupSize 0", layerField(plain, 112 + 96, 0)},
      {"GroupSize -1", layerField(key, 112 + 96, -1)},
      {"coded width beyond the output", layerField(plain, 112 + 100, 80)},
      {"coded height beyond the output", layerField(key, 112 + 104, 64)},
      {"coded width beyond the mosaic", layerField(diff, diffH + 100, 48)},
      {"block size 8",
       [&] {
         Bytes f = diff;
         zqtest::PutI16(f, 66, 8);
         return f;
       }()},
      {"a block edge that makes the mosaic larger than the picture",
       [&] {
         Bytes f = diff;
         zqtest::PutI16(f, 66, 4096);
         return f;
       }()},
      {"a table listing more blocks than the frame",
       [&] {
         Bytes f = layerField(diff, 112, 1 << 29);
         // With zero bits per index the claimed 1 << 29 entries would fit in any table, so a check
         // on the bytes left cannot catch this; the count itself has to be compared with the
         // frame.
         f[112 + 8] = 0;  // Bits 0: the indices take no room
         return f;
       }()},
      {"index outside the grid",
       [&] {
         Bytes f = diff;
         // The 64 x 48 picture has 4 x 3 blocks, so 11 is the last valid index and 12 the first
         // one outside.
         const std::vector<uint8_t> table = WriteChangedBlockTable({0, 12}, 6);
         std::memcpy(f.data() + 112, table.data(), table.size());
         return f;
       }()},
      {"no pixel wide", layerField(plain, 32, 0)},
      {"no pixel high at the scale", layerField(key, 36, 7), 8},
      {"scale 3", plain, 3},
      {"scale 0", key, 0},
      {"QuantMode 2",
       [&] {
         Bytes f = plain;
         zqtest::PutI16(f, 112 + 108, 2);
         return f;
       }()},
      {"cut frame", Bytes(plain.begin(), plain.begin() + std::ptrdiff_t(plain.size() * 2 / 3))},
      {"cut layer header", Bytes(key.begin(), key.begin() + 200)},
      {"changed-block table past the end", layerField(diff, 88, 1 << 20)},
      {"stream 1 shorter than its values", layerField(plain, 112 + 40, 20)},
      {"stream offset outside", layerField(key, 112 + 16 + 4 * 4, -8)},
      {"layer table outside", layerField(plain, 112 + 64 + 4 * 2, 1 << 30)},
  };
  CVideoDecoderBase* decoder = nullptr;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The low byte of the format at offset 24 picks a good frame of the same format, so the
    // malformed frame meets a decoder of its own kind. For a difference frame the good key frame
    // also provides the base.
    const Bytes& good = c.frame[24] == 0 ? plain : key;
    CZQImage out;
    ASSERT_TRUE(DecodeFrame(decoder, out, View(good)));
    // Scales 3 and 0 must be accepted here, outside EXPECT_THROW; the refusal is expected from
    // decoding.
    decoder->Configure(Settings({{"ScaleDown", c.scaleDown}}));
    EXPECT_THROW(DecodeFrame(decoder, out, View(c.frame)), CException);
    // Settings stay with the decoder, so the scale is put back before checking that it still
    // decodes at full size.
    decoder->Configure(Settings({{"ScaleDown", 1}}));
    CZQImage again;
    ASSERT_TRUE(DecodeFrame(decoder, again, View(good)));
    EXPECT_GE(Psnr(Luma(again), BoxLuma(picture, 1)), 30.0);
  }
  delete decoder;
}

// One decoder variable follows a stream through formats 0, 3, 4 and 7.
TEST_F(LegacyDecoderTest, OneVariableAcrossFormats) {
  const YuvPicture picture = SyntheticPicture(64, 48, 8);
  CZQImage yuv;
  yuv.CreateBySizeInPixels(PixelFormat::YUV, 64, 48);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // The encoder input is filled through the scanline size, while the source planes are packed
      // at 64 values a row.
      uint8_t* p = yuv.GetPtrAs<uint8_t>() + y * yuv.GetScanlineSize() + 4 * x;
      const size_t at = size_t(y * 64 + x);
      p[0] = picture.y[at], p[1] = picture.u[at], p[2] = picture.v[at], p[3] = 0;
    }
  const auto encode = [&](int32_t format) {
    CVideoEncoderBase* encoder = CreateEncoder(format);
    encoder->Configure(Settings({{"Width", 64}, {"Height", 48}, {"JPEGQuality", 90}}));
    CMemBlob out;
    VideoEncodeOptions options;
    options.force = true;
    encoder->Encode(out, yuv, options);
    delete encoder;
    return Bytes(out.GetPtr(0), out.GetPtr(0) + out.GetSize());
  };
  // Every frame shows the same picture, including the difference frame, which follows its key
  // frame directly. That lets one quality check against the source serve for all of them.
  const Bytes frames[] = {EncodeLegacyPicture(picture, 0),      encode(3), EncodeLegacyPicture(picture, 4),
                          EncodeLegacyDifference(picture, {2}), encode(7), EncodeLegacyPicture(picture, 0)};
  const int32_t formats[] = {0, 3, 4, 4, 7, 0};
  CVideoDecoderBase* variable = nullptr;
  for (size_t i = 0; i < std::size(frames); ++i) {
    CZQImage out;
    ASSERT_TRUE(DecodeFrame(variable, out, View(frames[i])));
    // The variable must now hold a decoder for the format of the current frame, so it is replaced
    // when the format changes; the two format 4 frames in a row need the base kept between them.
    ASSERT_EQ(variable->GetVideoFormat(), formats[i]);
    EXPECT_GE(Psnr(Luma(out), BoxLuma(picture, 1)), 30.0) << i;
  }
  delete variable;
}

}  // namespace
}  // namespace zqlib
