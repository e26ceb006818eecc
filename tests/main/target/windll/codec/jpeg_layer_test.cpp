/*
 * Holds the JPEG layer against plain libjpeg-turbo: decodes must give the same colour bytes, and
 * compressed streams must be equal byte for byte. Target provides a destination filled with a
 * sentinel, with padding and a guard border, and ExpectMatches compares it with a plain decode
 * while looking for bytes that should not have been written. A stream that cannot be decoded shows
 * as a thrown int 1, after which the same decoder has to work on the next stream. The encoder
 * tests also read the result back with other decoders. The JpegRows tests call the row steps
 * directly, in places in both vector and scalar form.
 */
#include "main/target/windll/codec/jpeg_layer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>

#include "main/target/windll/image_convert/convert_vector.h"
#include "tests/support/plain_jpeg.h"

// libjpeg's colour converter interface, which jpeglib.h leaves incomplete.
struct jpeg_color_deconverter {
  void (*start_pass)(j_decompress_ptr cinfo);
  // The RGB step test calls through this pointer in an object that libjpeg created, so member
  // order and signature must equal the library's own definition.
  void (*color_convert)(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION input_row,
                        JSAMPARRAY output_buf, int num_rows);
};

namespace zqlib {
namespace {

using zqtest::Bytes;
using zqtest::StreamKind;

constexpr uint8_t kSentinel = 0xA5;

// Tests pick entries by position, kKinds[2] for the 4:2:0 stream and kKinds[4] for the one with
// restart markers, so new kinds belong at the end.
const StreamKind kKinds[] = {
    {"baseline444", 3, 1, 1, false, 0, false}, {"baseline422", 3, 2, 1, false, 0, false},
    {"baseline420", 3, 2, 2, false, 0, false}, {"progressive", 3, 2, 2, true, 0, false},
    {"restart", 3, 2, 2, false, 1, false},     {"grey", 1, 1, 1, false, 0, false},
    {"rgbCoded", 3, 1, 1, false, 0, true},
};

// Decodes into a sentinel-filled destination with a guard border of
// `border` bytes before and after; checks the border afterwards.
struct Target {
  // A 320 x 240 target of 4 bytes per pixel has a pitch of 1280 and holds 307200 + 128 bytes, the
  // last part being the two borders.
  Target(int width, int height, int bpp, int pad = 0, int border = 64)
      : width(width),
        height(height),
        bpp(bpp),
        pitch(width * bpp + pad),
        border(border),
        bytes(static_cast<size_t>(pitch) * height + 2 * border, kSentinel) {}
  uint8_t* Data() { return bytes.data() + border; }
  // x counts units of bpp bytes. For packed 4:2:2 output one unit is a pair of pixels.
  const uint8_t* Pixel(int x, int y) const { return bytes.data() + border + y * pitch + x * bpp; }
  bool BorderIntact() const {
    for (int i = 0; i < border; ++i)
      if (bytes[i] != kSentinel || bytes[bytes.size() - 1 - i] != kSentinel) return false;
    return true;
  }
  // pitch has to be declared before bytes: members are initialised in this order, and the buffer
  // size is computed from it.
  int width, height, bpp, pitch, border;
  Bytes bytes;
};

int BytesPerPixel(int colourSpace) { return colourSpace == kJpegGray ? 1 : 4; }

// Compares a decode against the plain decode: same colour bytes, spare bytes
// and row padding untouched.
void ExpectMatches(const Target& t, const zqtest::Plain& plain, bool swap, int cropWidth, int cropHeight,
                   const std::string& what) {
  // Rows below cropHeight are not examined, which lets damaged streams be compared on their first
  // rows alone. The counts are checked once at the end, so a bad picture gives one message and not
  // thousands.
  int mismatches = 0, spareTouched = 0;
  for (int y = 0; y < cropHeight; ++y) {
    for (int x = 0; x < cropWidth; ++x) {
      const uint8_t* got = t.Pixel(x, y);
      const uint8_t* want = &plain.pixels[(static_cast<size_t>(y) * plain.width + x) * plain.components];
      for (int c = 0; c < (t.bpp == 1 ? 1 : 3); ++c) {
        // A plain decode with one component supplies its value for each colour byte. With swap,
        // positions 0, 1, 2 read 2, 1, 0, so red and blue change places.
        const int from = plain.components == 1 ? 0 : (swap ? 2 - c : c);
        if (got[c] != want[from]) ++mismatches;
      }
      // The fourth byte belongs to the caller, and a decode must not write it.
      if (t.bpp == 4 && got[3] != kSentinel) ++spareTouched;
    }
    // Runs from the end of the cropped row to the pitch. With 80 pixels of 4 bytes and 8 bytes of
    // padding, these are bytes 320 to 327.
    for (int b = cropWidth * t.bpp; b < t.pitch; ++b)
      if (t.Pixel(0, y)[b] != kSentinel) ++spareTouched;
  }
  EXPECT_EQ(mismatches, 0) << what;
  EXPECT_EQ(spareTouched, 0) << what;
  EXPECT_TRUE(t.BorderIntact()) << what;
}

TEST(JpegDecoder, HeaderThenDecodeOnOneObject) {
  // One object serves all the kinds, so anything left over from one stream would disturb the next.
  CJPEGDecoder decoder;
  for (const StreamKind& kind : kKinds) {
    const Bytes stream = zqtest::MakeStream(kind, 640, 480);
    uint32_t width = 0, height = 0;
    int32_t components = 0;
    decoder.ReadHeader(stream.data(), static_cast<int32_t>(stream.size()), width, height, components);
    EXPECT_EQ(width, 640u) << kind.name;
    EXPECT_EQ(height, 480u) << kind.name;
    EXPECT_EQ(components, kind.components) << kind.name;
    Target t(640, 480, 1);
    decoder.Decode(stream.data(), static_cast<int32_t>(stream.size()), t.Data(), 640, 480, t.pitch, 1,
                   kJpegGray);
    ExpectMatches(t, zqtest::PlainDecode(stream, 1, 1), false, 640, 480, kind.name);
  }
}

// Every stream kind into each colour space, both RGB orders and every scale,
// against plain libjpeg-turbo; rows carry padding that must stay untouched.
TEST(JpegDecoder, ColourSpacesOrdersAndScalesEqualPlainDecode) {
  CJPEGDecoder decoder;
  for (const StreamKind& kind : kKinds) {
    const Bytes stream = zqtest::MakeStream(kind, 320, 240);
    for (int space : {kJpegGray, kJpegRgb, kJpegYCbCr}) {
      for (bool swap : {false, true}) {
        for (int scale : {1, 2, 4, 8}) {
          const std::string what = std::string(kind.name) + " space " + std::to_string(space) + " swap " +
                                   std::to_string(swap) + " scale " + std::to_string(scale);
          const int w = 320 / scale, h = 240 / scale;
          Target t(w, h, BytesPerPixel(space), 8);
          decoder.SetSwapRGB(swap);
          // An RGB-coded stream is not converted to YCbCr, and the refusal arrives as the int 1.
          // The loop goes on with the same decoder, which therefore has to recover.
          if (space == kJpegYCbCr && kind.rgbCoded) {
            try {
              decoder.Decode(stream.data(), int32_t(stream.size()), t.Data(), w, h, t.pitch, scale, space);
              ADD_FAILURE() << what << ": no throw";
            } catch (int e) {
              EXPECT_EQ(e, 1) << what;
            }
            continue;
          }
          decoder.Decode(stream.data(), int32_t(stream.size()), t.Data(), w, h, t.pitch, scale, space);
          // Grey streams give their value in all three bytes; RGB-coded
          // streams keep their order.
          const int plainSpace = kind.components == 1 ? 1 : space;
          // For grey and YCbCr output the swap setting must make no difference.
          const bool swapped = space == kJpegRgb && swap && !kind.rgbCoded;
          ExpectMatches(t, zqtest::PlainDecode(stream, plainSpace, scale), swapped, w, h, what);
        }
      }
    }
  }
}

TEST(JpegDecoder, OutputBeyondTheDestinationIsDropped) {
  // A quarter of 642 x 482 is rounded up to 161 x 121, one column and one row more than the 160 x
  // 120 destination takes. Writing them would run into the next row or the border.
  const Bytes stream = zqtest::MakeStream(kKinds[2], 642, 482);
  const zqtest::Plain plain = zqtest::PlainDecode(stream, 2, 4);
  ASSERT_EQ(plain.width, 161);
  ASSERT_EQ(plain.height, 121);
  CJPEGDecoder decoder;
  for (int space : {kJpegGray, kJpegRgb, kJpegYCbCr}) {
    Target t(160, 120, BytesPerPixel(space));
    decoder.Decode(stream.data(), int32_t(stream.size()), t.Data(), 160, 120, t.pitch, 4, space);
    ExpectMatches(t, zqtest::PlainDecode(stream, space, 4), false, 160, 120,
                  "space " + std::to_string(space));
  }
}

// Runs Decode; true when it threw the int 1.
bool Throws1(CJPEGDecoder& decoder, const Bytes& stream, Target& t, int space = kJpegRgb) {
  // Another int counts as no match and gives false, while exceptions of other types pass through
  // to the test.
  try {
    decoder.Decode(stream.data(), int32_t(stream.size()), t.Data(), t.width, t.height, t.pitch, 1, space);
  } catch (int e) {
    return e == 1;
  }
  return false;
}

// 4:2:2 output of every stream kind and scale, straight and through the
// strip (a destination narrower than the output), equals the plain YCbCr
// decode packed by pairs; RGB-coded streams have no YCbCr and throw.
TEST(JpegDecoder, PackedOutputEqualsPlainYCbCrPacked) {
  CJPEGDecoder decoder;
  struct Size {
    int width, height;
  };
  // The first size divides evenly by each scale. The second does not, so its reduced output is
  // wider than the destination and takes the path through the strip.
  for (const Size size : {Size{320, 240}, Size{642, 482}}) {
    for (const StreamKind& kind : kKinds) {
      const Bytes stream = zqtest::MakeStream(kind, size.width, size.height);
      for (int space : {kJpegYuyv, kJpegUyvy}) {
        for (int scale : {1, 2, 4, 8}) {
          const std::string what = std::string(kind.name) + " " + std::to_string(size.width) + " space " +
                                   std::to_string(space) + " scale " + std::to_string(scale);
          // The width is rounded down to whole pairs: 642 at scale 2 gives 321 and then 320.
          const int w = size.width / scale / 2 * 2, h = size.height / scale;
          // Each pair takes one 4-byte unit, so the target is w / 2 units wide and its rows hold 2
          // * w bytes before the padding.
          Target t(w / 2, h, 4, 8);
          if (kind.rgbCoded) {
            EXPECT_TRUE(Throws1(decoder, stream, t, space)) << what;
            continue;
          }
          decoder.Decode(stream.data(), int32_t(stream.size()), t.Data(), w, h, t.pitch, scale, space);
          const zqtest::Plain plain = zqtest::PlainDecode(stream, kind.components == 1 ? 1 : 3, scale);
          int mismatches = 0, padTouched = 0;
          for (int y = 0; y < h; ++y) {
            for (int k = 0; k < w / 2; ++k) {
              // For a grey stream the component is ignored, so the expected chroma bytes are made
              // from the grey value too.
              auto at = [&](int x, int c) {
                return int(plain.pixels[(size_t(y) * plain.width + x) * plain.components +
                                        size_t(plain.components == 1 ? 0 : c)]);
              };
              // The added 1 rounds halves up: 10 and 13 give 24 >> 1 = 12.
              const uint8_t u = uint8_t((at(2 * k, 1) + at(2 * k + 1, 1) + 1) >> 1);
              const uint8_t v = uint8_t((at(2 * k, 2) + at(2 * k + 1, 2) + 1) >> 1);
              const uint8_t y0 = uint8_t(at(2 * k, 0)), y1 = uint8_t(at(2 * k + 1, 0));
              const Bytes want = space == kJpegUyvy ? Bytes{u, y0, v, y1} : Bytes{y0, u, y1, v};
              if (!std::equal(want.begin(), want.end(), t.Pixel(k, y))) ++mismatches;
            }
            for (int b = w * 2; b < t.pitch; ++b) padTouched += t.Pixel(0, y)[b] != kSentinel;
          }
          EXPECT_EQ(mismatches, 0) << what;
          EXPECT_EQ(padTouched, 0) << what;
          EXPECT_TRUE(t.BorderIntact()) << what;
        }
      }
    }
  }
}

TEST(JpegDecoder, WrongRestartMarkerDecodesOn) {
  Bytes stream = zqtest::MakeStream(kKinds[4], 320, 240);
  // The first restart marker after the scan header becomes a wrong one.
  size_t sos = 0;
  while (!(stream[sos] == 0xFF && stream[sos + 1] == 0xDA)) ++sos;
  // The search begins behind the scan marker. In coded data a 0xFF byte is followed by a stuffed
  // zero, so 0xFF 0xD0 found there is a real restart marker.
  size_t at = sos + 2;
  while (!(stream[at] == 0xFF && stream[at + 1] == 0xD0)) ++at;
  // Marker number 5 stands where number 0 is due, which the decoder has to get past without
  // throwing.
  stream[at + 1] = 0xD5;
  CJPEGDecoder decoder;
  Target t(320, 240, 4);
  ASSERT_FALSE(Throws1(decoder, stream, t));
  // Rows of the first restart interval are as coded.
  ExpectMatches(t, zqtest::PlainDecode(zqtest::MakeStream(kKinds[4], 320, 240), 2, 1), false, 320, 8,
                "first rows");
}

TEST(JpegDecoder, CorruptAndCutStreams) {
  const Bytes whole = zqtest::MakeStream(kKinds[2], 320, 240);
  const zqtest::Plain plain = zqtest::PlainDecode(whole, 2, 1);
  CJPEGDecoder decoder;

  // Every input below lives in an exact-size buffer: a read past it faults.
  Bytes noEnd(whole.begin(), whole.end() - 2);
  // The cut falls inside the coded data, and the first 32 rows must still come out as in the whole
  // picture.
  Bytes half(whole.begin(), whole.begin() + long(whole.size() / 2));
  Bytes inHeaders(whole.begin(), whole.begin() + 200);
  // A quantisation table with the index 5 right after the start marker.
  Bytes corrupt = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x05};
  // The length 0x43 is 67: two bytes for itself, one for the index and these 64 values. The
  // segment is thus well formed, and the index 5 alone is wrong, as JPEG allows 0 to 3.
  corrupt.insert(corrupt.end(), 64, 1);
  // Skips the start marker of the whole stream, because the new prefix already has one.
  corrupt.insert(corrupt.end(), whole.begin() + 2, whole.end());
  // An APP1 segment claiming 65533 more bytes than there are.
  Bytes longMarker = {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 1, 2, 3};

  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  {
    Target t(320, 240, 4);
    ASSERT_FALSE(Throws1(decoder, noEnd, t));
    // A missing end marker counts as a warning, not an error, and the picture is complete.
    EXPECT_GT(decoder.GetWarningCount(), 0);
    ExpectMatches(t, plain, false, 320, 240, "without end marker");
  }
  {
    Target t(320, 240, 4);
    ASSERT_FALSE(Throws1(decoder, half, t));
    ExpectMatches(t, plain, false, 320, 32, "cut at half");
  }
  for (const Bytes* bad : {&inHeaders, &corrupt, &longMarker}) {
    Target t(320, 240, 4);
    // The border is checked after a throw as well, since rows may have been written before the
    // failure.
    EXPECT_TRUE(Throws1(decoder, *bad, t));
    EXPECT_TRUE(t.BorderIntact());
    // The object is usable for the next stream.
    Target good(320, 240, 4);
    ASSERT_FALSE(Throws1(decoder, whole, good));
    ExpectMatches(good, plain, false, 320, 240, "after a bad stream");
  }
  // Starting from 1 makes the zeroes below a result of ReadHeader.
  uint32_t w = 1, h = 1;
  int32_t c = 1;
  EXPECT_THROW(decoder.ReadHeader(corrupt.data(), int32_t(corrupt.size()), w, h, c), int);
  // Headers without a frame header give no size.
  decoder.ReadHeader(longMarker.data(), int32_t(longMarker.size()), w, h, c);
  // Decode throws on these same bytes, but ReadHeader returns normally, so a caller has to look
  // for a size of 0.
  EXPECT_EQ(w, 0u);
  EXPECT_EQ(h, 0u);
  // The capture covers each decode above. libjpeg's default error handler prints to stderr, so
  // silence shows that the layer handles the messages itself.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
}

// ---- encoder

Bytes Compress(CJPEGEncoder& encoder, const Bytes& picture, int width, size_t capacity = 1 << 20) {
  CMemBlob out(capacity);
  int32_t written = 0;
  encoder.Compress(picture.data(), width * 4, out, written);
  EXPECT_LE(written, out.GetSize());
  // The blob may be larger than the stream, so just the first `written` bytes are taken.
  return Bytes(out.GetPtr(0), out.GetPtr(written));
}

TEST(JpegEncoder, DecodesWithPeersAtGoodQuality) {
  const int w = 320, h = 240;
  const Bytes picture = zqtest::TestPictureYCbCr4(w, h, 0);
  CJPEGEncoder encoder;
  encoder.SetFormat(w, h, 75);
  const Bytes stream = Compress(encoder, picture, w);

  const zqtest::Plain plain = zqtest::PlainDecode(stream, 3, 1);
  ASSERT_EQ(plain.width, w);
  ASSERT_EQ(plain.height, h);
  // The decoded picture has 3 bytes per pixel and the source 4, hence the two different steps.
  EXPECT_GE(zqtest::Psnr(plain.pixels.data(), 3, picture.data(), 4, w * h), 35.0);

  // A second, independent decoder guards against a stream that libjpeg alone would accept. Its
  // luma is compared with the first byte of each source pixel.
  int fw = 0, fh = 0;
  const Bytes luma = zqtest::FfmpegLuma(stream, fw, fh);
  ASSERT_EQ(fw, w);
  ASSERT_EQ(fh, h);
  EXPECT_GE(zqtest::Psnr(luma.data(), 1, picture.data(), 4, w * h), 35.0);
}

TEST(JpegEncoder, StreamEqualsPlainYCbCrCompression) {
  // 33 x 17 and 1 x 1 do not fill whole 8 x 8 blocks, so the filling at the right and bottom edges
  // has to equal libjpeg's too.
  for (auto [w, h] : {std::pair{320, 240}, {33, 17}, {1, 1}}) {
    const Bytes picture = zqtest::TestPictureYCbCr4(w, h, 0x5A);
    CJPEGEncoder encoder;
    encoder.SetFormat(w, h, 75);
    EXPECT_EQ(Compress(encoder, picture, w), zqtest::PlainCompressYCbCr(picture, w, h, 75)) << w << "x" << h;
  }
}

TEST(JpegEncoder, SpareBytesAndQualityChanges) {
  const int w = 96, h = 64;
  CJPEGEncoder encoder;
  encoder.SetFormat(w, h, 75);
  Bytes picture = zqtest::TestPictureYCbCr4(w, h, 0);
  const Bytes plainSpare = Compress(encoder, picture, w);
  std::mt19937 random(7);
  // Overwrites the fourth byte of each pixel with noise, which must not change the stream at all.
  for (size_t i = 3; i < picture.size(); i += 4) picture[i] = uint8_t(random());
  EXPECT_EQ(Compress(encoder, picture, w), plainSpare);

  encoder.SetQuality(90);
  EXPECT_EQ(encoder.GetQuality(), 90);
  const Bytes raised = Compress(encoder, picture, w);
  // A fresh encoder set to 90 from the start must give the same stream as one raised to 90 later.
  CJPEGEncoder direct;
  direct.SetFormat(w, h, 90);
  EXPECT_EQ(raised, Compress(direct, picture, w));
  EXPECT_NE(raised, plainSpare);
  // SetFormat brings its own quality back.
  encoder.SetFormat(w, h, 75);
  EXPECT_EQ(Compress(encoder, picture, w), plainSpare);
}

TEST(JpegEncoder, FullDestinationGrowsKeepingTheStream) {
  const int w = 16, h = 16;
  // Noise at quality 100 hardly compresses, so 256 pixels need more than the 512 bytes offered.
  Bytes noise(w * h * 4);
  std::mt19937 random(3);
  for (uint8_t& b : noise) b = uint8_t(random());
  CJPEGEncoder encoder;
  encoder.SetFormat(w, h, 100);
  CMemBlob out(512);
  int32_t written = 0;
  encoder.Compress(noise.data(), w * 4, out, written);
  EXPECT_GT(written, 512);
  // The encoder enlarges the caller's blob while writing. The decode below succeeds only if the
  // bytes written before the growth were kept.
  ASSERT_GE(out.GetSize(), written);
  const Bytes stream(out.GetPtr(0), out.GetPtr(written));
  const zqtest::Plain plain = zqtest::PlainDecode(stream, 3, 1);
  EXPECT_EQ(plain.width, w);
  EXPECT_GE(zqtest::Psnr(plain.pixels.data(), 3, noise.data(), 4, w * h), 30.0);
  // An empty destination grows as well.
  EXPECT_EQ(Compress(encoder, noise, w, 0), stream);
}

TEST(JpegEncoder, RefusedPictureThrowsAndEncoderRecovers) {
  CJPEGEncoder encoder;
  // The width 0 is accepted here and refused later by Compress, so a caller must expect the throw
  // there. A valid SetFormat makes the encoder usable again.
  encoder.SetFormat(0, 16, 75);
  const Bytes picture = zqtest::TestPictureYCbCr4(16, 16, 0);
  CMemBlob out(4096);
  int32_t written = 0;
  EXPECT_THROW(encoder.Compress(picture.data(), 64, out, written), int);
  encoder.SetFormat(16, 16, 75);
  encoder.Compress(picture.data(), 64, out, written);
  EXPECT_EQ(zqtest::PlainDecode(Bytes(out.GetPtr(0), out.GetPtr(written)), 3, 1).width, 16);
}

TEST(JpegRows, StepsKeepTheSpareByte) {
  // Lengths around the vector widths, so that every tail path runs.
  for (size_t n : {0, 1, 3, 4, 5, 6, 7, 15, 16, 17, 33, 65}) {
    Bytes three(n * 3), four(n * 4), planes(n * 3), split(n * 3), dst(n * 4, kSentinel);
    // Each source has its own step and offset, so a routine reading from the wrong place gives
    // different bytes.
    for (size_t i = 0; i < three.size(); ++i) three[i] = uint8_t(i * 7 + 1);
    for (size_t i = 0; i < four.size(); ++i) four[i] = uint8_t(i * 5 + 2);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i * 11 + 3);
    // `source` gives the expected byte for pixel i and component c. The three steps write into the
    // same dst one after another, so its sentinels must survive all of them.
    auto expectPixels = [&](auto source, const char* step) {
      for (size_t i = 0; i < n; ++i) {
        for (int c = 0; c < 3; ++c)
          EXPECT_EQ(dst[4 * i + c], source(i, c)) << step << " n " << n << " px " << i;
        EXPECT_EQ(dst[4 * i + 3], kSentinel) << step << " n " << n;
      }
    };
    ExpandPixels3To4(dst.data(), three.data(), n);
    expectPixels([&](size_t i, int c) { return three[3 * i + c]; }, "expand");
    MergePixels4To4(dst.data(), four.data(), n);
    expectPixels([&](size_t i, int c) { return four[4 * i + c]; }, "merge");
    // The planes lie end to end, n bytes each, so component c of pixel i is at c * n + i.
    InterleaveYCbCr(dst.data(), planes.data(), planes.data() + n, planes.data() + 2 * n, n);
    expectPixels([&](size_t i, int c) { return planes[c * n + i]; }, "interleave");
    // Goes the opposite way, from 4-byte pixels to planes, and drops the fourth byte.
    SplitYCbCr(split.data(), split.data() + n, split.data() + 2 * n, four.data(), n);
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) EXPECT_EQ(split[c * n + i], four[4 * i + c]) << "split n " << n;
  }
}

// The layer's own YCbCr to RGB step against libjpeg's converter (the one a
// plain decode into RGBX or BGRX runs) on every Y, Cb, Cr triple, in the
// vector and the scalar form.
TEST(JpegRows, RgbStepEqualsLibjpegOnEveryTriple) {
  const zqtest::StreamKind k444 = {"baseline444", 3, 1, 1, false, 0, false};
  // The stream's pixels are never read. It serves to bring up a decompressor with a colour
  // converter for rows of 256.
  const Bytes stream = zqtest::MakeStream(k444, 256, 8);
  for (bool bgr : {false, true}) {
    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), stream.size());
    jpeg_read_header(&d, TRUE);
    // Has to come after the header is read, which sets a default colour space, and before the
    // start, which picks the converter from it.
    d.out_color_space = bgr ? JCS_EXT_BGRX : JCS_EXT_RGBX;
    jpeg_start_decompress(&d);
    ASSERT_EQ(d.output_width, 256u);
    Bytes y(256), cb(256), cr(256), want(256 * 4), got(256 * 4, kSentinel), scalar(256 * 4, kSentinel);
    // Cb runs through its 256 values along the row, while the loops hold Y at l and Cr at v. This
    // makes 65536 rows and 16777216 triples.
    for (int i = 0; i < 256; ++i) cb[size_t(i)] = uint8_t(i);
    JSAMPROW planes[3] = {y.data(), cb.data(), cr.data()};
    // libjpeg expects one array of row pointers per component, and here each has a single row.
    JSAMPARRAY image[3] = {&planes[0], &planes[1], &planes[2]};
    JSAMPROW wantRow = want.data();
    int mismatches = 0;
    for (int l = 0; l < 256; ++l) {
      std::memset(y.data(), l, 256);
      for (int v = 0; v < 256; ++v) {
        std::memset(cr.data(), v, 256);
        d.cconvert->color_convert(&d, image, 0, &wantRow, 1);
        ConvertYCbCrToRgb(got.data(), y.data(), cb.data(), cr.data(), 256, bgr);
        // The switch is global, so it is turned off straight after the call. Otherwise the next
        // comparison would run the scalar form twice.
        vec::ForceScalar(true);
        ConvertYCbCrToRgb(scalar.data(), y.data(), cb.data(), cr.data(), 256, bgr);
        vec::ForceScalar(false);
        for (size_t i = 0; i < 256 * 4; ++i) {
          // libjpeg writes the fourth byte of its pixels itself, while the layer's step must leave
          // it, so the sentinel is expected there.
          const uint8_t expected = (i & 3) == 3 ? kSentinel : want[i];
          mismatches += (got[i] != expected) + (scalar[i] != expected);
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "bgr " << bgr;
    // No scanlines were read, and the normal finish call would treat that as an error. Aborting
    // ends the decode at any point.
    jpeg_abort_decompress(&d);
    jpeg_destroy_decompress(&d);
  }
}

// 4:2:2 packing from planes and from pixels, around the vector widths.
TEST(JpegRows, PackingTakesThePairsRoundedMean) {
  for (size_t pairs : {0, 1, 7, 8, 9, 31, 32, 33, 63, 64, 65, 130}) {
    const size_t n = 2 * pairs;
    Bytes planes(3 * n), pixels(3 * n);
    for (size_t i = 0; i < planes.size(); ++i) planes[i] = uint8_t(i * 37 + (i >> 3) * 11);
    // Holds the same samples as the planes, three bytes per pixel, so both packers must give the
    // same result.
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) pixels[3 * i + size_t(c)] = planes[size_t(c) * n + i];
    for (bool uyvy : {false, true}) {
      for (bool scalar : {false, true}) {
        vec::ForceScalar(scalar);
        // The four extra bytes lie just behind the packed output and are checked below for a tail
        // that writes too far.
        Bytes fromPlanes(4 * pairs + 4, kSentinel), fromPixels(4 * pairs + 4, kSentinel);
        PackYCbCr422(fromPlanes.data(), planes.data(), planes.data() + n, planes.data() + 2 * n, pairs, uyvy);
        PackPixels422(fromPixels.data(), pixels.data(), 3, pairs, uyvy);
        vec::ForceScalar(false);
        const std::string what = "pairs " + std::to_string(pairs) + " uyvy " + std::to_string(uyvy) +
                                 " scalar " + std::to_string(scalar);
        for (size_t k = 0; k < pairs; ++k) {
          // The pair starts at pixel 2 * k, and adding n moves to the same pixel in the next
          // plane.
          const uint8_t* y = planes.data() + 2 * k;
          const uint8_t* cb = y + n;
          const uint8_t* cr = cb + n;
          const uint8_t u = uint8_t((cb[0] + cb[1] + 1) >> 1), v = uint8_t((cr[0] + cr[1] + 1) >> 1);
          const Bytes want = uyvy ? Bytes{u, y[0], v, y[1]} : Bytes{y[0], u, y[1], v};
          EXPECT_EQ(Bytes(fromPlanes.begin() + long(4 * k), fromPlanes.begin() + long(4 * k + 4)), want)
              << what;
          EXPECT_EQ(Bytes(fromPixels.begin() + long(4 * k), fromPixels.begin() + long(4 * k + 4)), want)
              << what;
        }
        EXPECT_EQ(Bytes(fromPlanes.end() - 4, fromPlanes.end()), Bytes(4, kSentinel)) << what;
        EXPECT_EQ(Bytes(fromPixels.end() - 4, fromPixels.end()), Bytes(4, kSentinel)) << what;
      }
    }
  }
}

}  // namespace
}  // namespace zqlib
