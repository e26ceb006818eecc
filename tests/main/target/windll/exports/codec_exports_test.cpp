// The codec and frame-header exports as a host uses them, through
// libZQLib-6.so.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/main/target/windll/exports/export_capture.h"
#include "tests/support/plain_jpeg.h"
#include "tests/support/test_frame_manager.h"
#include "zqlib.h"

namespace {

using zqtest::Bytes;
using zqtest::TestFrameManager;

using zqtest::g_reported;
using zqtest::HandlerFn;
using zqtest::LogFn;
using zqtest::RegisterThroughExport;
using zqtest::Reported;
using zqtest::WriteFn;
using zqtest::Written;

// Tagged settings: tag, key length, key, value length, value; a closing zero.
struct Settings {
  // Stores the four bytes of the value in host order and returns the object itself, so calls can
  // be chained.
  Settings& Int(const std::string& key, int32_t v) { return Item('I', key, &v, 4); }
  Settings& Bool(const std::string& key, bool v) {
    // Copied into a byte first, so that the item holds exactly one byte of 0 or 1.
    const uint8_t b = v;
    return Item('B', key, &b, 1);
  }
  // The key length takes one byte, so a key may have at most 255 characters, while the value
  // length takes four. Int("Bits", 6) therefore appends 1 + 1 + 4 + 4 + 4 = 14 bytes.
  Settings& Item(char tag, const std::string& key, const void* value, uint32_t n) {
    bytes.push_back(uint8_t(tag));
    bytes.push_back(uint8_t(key.size()));
    bytes.insert(bytes.end(), key.begin(), key.end());
    bytes.insert(bytes.end(), reinterpret_cast<const uint8_t*>(&n), reinterpret_cast<const uint8_t*>(&n) + 4);
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(value), static_cast<const uint8_t*>(value) + n);
    return *this;
  }
  // The result points into bytes and owns nothing. It is valid while this object lives and no
  // further item is added, since growth may move the storage.
  zqlib_buffer Buffer() {
    if (bytes.empty() || bytes.back() != 0) bytes.push_back(0);
    return zqlib_buffer{bytes.data(), int64_t(bytes.size())};
  }
  Bytes bytes;
};

const zqtest::StreamKind k420 = {"baseline420", 3, 2, 2, false, 0, false};

// Wraps the exports in value-style helpers. Image and Saved convert between byte vectors and image
// handles, while Encode and Decode each create a format 3 codec, configure it, use it for one
// frame and destroy it. No codec state therefore passes from one Encode or Decode call to the
// next. The reports the tests look at are gathered in reported.
class CodecExportsTest : public zqtest::ExportTest {
 protected:
  // An image from the ZQImage memory format.
  zqlib_image* Image(int32_t format, int32_t dx, int32_t dy, const Bytes& body) {
    Bytes block(32, 0);
    // The second field is the total size and the third the offset of the body. A 4 x 2 image with
    // one byte per pixel gives 32 + 8 = 40.
    const int32_t fields[8] = {1, int32_t(32 + body.size()), 32, 0, format, dx, dy, 0};
    std::memcpy(block.data(), fields, 32);
    block.insert(block.end(), body.begin(), body.end());
    zqlib_image* img = zqlib_zqimage_create();
    const zqlib_buffer buffer{block.data(), int64_t(block.size())};
    zqlib_zqimage_loadFromZQMem(img, &buffer);
    // The caller owns the handle and has to destroy it.
    return img;
  }
  // Format, dx, dy and the body of an image.
  Bytes Saved(zqlib_image* img, int32_t* header = nullptr) {
    Written w;
    zqlib_zqimage_saveToZQMem(img, &w, &WriteFn);
    // A save that delivers less than a full header yields an empty body and leaves the header
    // argument untouched, so callers check the size first. When given, the header argument must
    // have room for eight 32-bit values.
    if (w.bytes.size() < 32) return {};
    if (header) std::memcpy(header, w.bytes.data(), 32);
    return Bytes(w.bytes.begin() + 32, w.bytes.end());
  }
  // One frame of the picture from an encoder configured at the quality.
  Bytes Encode(zqlib_image* picture, int32_t w, int32_t h, int32_t quality) {
    zqlib_encoder* encoder = zqlib_encoder_create(3);
    Settings s;
    s.Int("Width", w).Int("Height", h).Int("JPEGQuality", quality);
    // The buffer refers to s, which therefore has to outlive the configuration call.
    const zqlib_buffer settings = s.Buffer();
    zqlib_encoder_config(encoder, &settings);
    Written out;
    zqlib_encoder_process(encoder, &out, &WriteFn, picture, 0);
    zqlib_encoder_destroy(&encoder);
    // One process call must deliver the frame in exactly one callback, not in pieces.
    EXPECT_EQ(out.calls, 1);
    return out.bytes;
  }
  // The frame decoded by a new decoder with the settings.
  Bytes Decode(const Bytes& frame, Settings s, int32_t* header = nullptr) {
    zqlib_decoder* decoder = zqlib_decoder_create(3);
    // The settings came in by value, so appending the closing zero changes this copy and a
    // temporary can be passed by the caller.
    const zqlib_buffer settings = s.Buffer();
    zqlib_decoder_config(decoder, &settings);
    zqlib_image* img = zqlib_zqimage_create();
    zqlib_decoder_process(&decoder, img, frame.data(), int32_t(frame.size()));
    // The pixels are copied out before the image is destroyed, so the returned body does not
    // depend on any handle.
    const Bytes body = Saved(img, header);
    zqlib_zqimage_destroy(img);
    zqlib_decoder_destroy(&decoder);
    return body;
  }
};

// An unknown format yields a null handle and a log line but no handler call, unlike a failure
// caught by the export barrier. The rest shows that creating, using and destroying a known format
// adds no further lines.
TEST_F(CodecExportsTest, HandlesOfKnownAndUnknownFormats) {
  EXPECT_EQ(zqlib_decoder_create(5), nullptr);
  EXPECT_EQ(zqlib_encoder_create(0), nullptr);
  EXPECT_EQ(reported.log,
            (std::vector<std::pair<int, std::string>>{{1, "CreateDecoder: Unknown video format 5"},
                                                      {1, "CreateEncoder: Unknown video format 0"}}));
  EXPECT_TRUE(reported.handled.empty());

  zqlib_decoder* decoder = zqlib_decoder_create(3);
  ASSERT_NE(decoder, nullptr);
  zqlib_image* img = Image(1, 4, 2, Bytes(8, 0x42));
  // For a format 3 decoder this call has no visible effect: the image keeps its bytes and nothing
  // is logged.
  zqlib_decoder_setBaseImage(decoder, img);
  EXPECT_EQ(Saved(img), Bytes(8, 0x42));
  zqlib_zqimage_destroy(img);
  zqlib_decoder_destroy(&decoder);
  // Destroying writes null back through the pointer, which is what makes the second call on the
  // same variable harmless.
  EXPECT_EQ(decoder, nullptr);
  zqlib_decoder_destroy(&decoder);  // deletes nothing twice
  zqlib_decoder_destroy(nullptr);
  zqlib_encoder* encoder = zqlib_encoder_create(3);
  ASSERT_NE(encoder, nullptr);
  zqlib_encoder_destroy(&encoder);
  zqlib_encoder_destroy(&encoder);
  zqlib_encoder_destroy(nullptr);
  EXPECT_EQ(reported.log.size(), 2u);
}

// The source image is filled with 90, handed over, then overwritten with 7. A decoder that kept a
// reference instead of a copy would show 7 in the final frame.
TEST_F(CodecExportsTest, BaseImageIsCopiedIntoFormat7Decoders) {
  zqlib_decoder* decoder = zqlib_decoder_create(7);
  ASSERT_NE(decoder, nullptr);
  Settings s;
  s.Int("PixelFormat", 1);
  const zqlib_buffer settings = s.Buffer();
  zqlib_decoder_config(decoder, &settings);
  zqlib_image* base = Image(1, 32, 16, Bytes(32 * 16, 90));
  zqlib_decoder_setBaseImage(decoder, base);
  // Later changes of the source do not reach the decoder's copy.
  Bytes block(32, 0);
  const int32_t fields[8] = {1, 32 + 32 * 16, 32, 0, 1, 32, 16, 0};
  std::memcpy(block.data(), fields, 32);
  block.resize(32 + 32 * 16, 7);
  const zqlib_buffer changed{block.data(), int64_t(block.size())};
  zqlib_zqimage_loadFromZQMem(base, &changed);
  ASSERT_EQ(Saved(base), Bytes(32 * 16, 7));

  // A difference frame without changed blocks shows the reference.
  Bytes frame(112 + 12, 0);
  const int32_t ints[] = {3, int32_t(frame.size()), 112};
  std::memcpy(frame.data(), ints, 12);
  // The bytes set here are the low bytes of wider fields, which works because the values are small
  // and the rest is zero. Offset 24 holds the format, 32 and 36 the size, and 72 the difference
  // mode. The picture size at 92 stays zero, so the frame carries no JPEG data.
  frame[24] = 7, frame[26] = 1, frame[32] = 32, frame[36] = 16, frame[72] = 3, frame[88] = 12, frame[120] = 6;
  zqlib_image* out = zqlib_zqimage_create();
  zqlib_decoder_process(&decoder, out, frame.data(), int32_t(frame.size()));
  // Value 90 can only come from the reference, as the frame itself brings no pixels.
  EXPECT_EQ(Saved(out), Bytes(32 * 16, 90));
  EXPECT_TRUE(reported.log.empty());
  zqlib_zqimage_destroy(out);
  zqlib_zqimage_destroy(base);
  zqlib_decoder_destroy(&decoder);
}

// Format 7 through the exports: a key frame, then a difference frame with one
// changed block, decoded by a decoder made from the first frame.
TEST_F(CodecExportsTest, Format7FramesRoundTrip) {
  const int w = 128, h = 64;  // 32 blocks: four listed stay under MaxBlocks
  Bytes first(size_t(w) * h * 4), second;
  // Format 3 takes four bytes per pixel with luma first. The two 128s are neutral chroma, so the
  // picture is plain grey.
  for (size_t i = 0; i < first.size(); i += 4) first[i] = 60, first[i + 1] = 128, first[i + 2] = 128;
  second = first;
  // Columns 16 to 31 of the top 16 rows make up exactly one 16 x 16 block, the second of the first
  // row.
  for (int y = 0; y < 16; ++y)
    for (int x = 16; x < 32; ++x) second[size_t(y * w + x) * 4] = 200;
  zqlib_encoder* encoder = zqlib_encoder_create(7);
  ASSERT_NE(encoder, nullptr);
  Settings s;
  s.Int("Width", w).Int("Height", h);
  const zqlib_buffer settings = s.Buffer();
  zqlib_encoder_config(encoder, &settings);
  // Left null on purpose: the first process call creates the decoder from the format in the frame.
  zqlib_decoder* decoder = nullptr;
  Settings grey;
  grey.Int("PixelFormat", 1);
  for (const Bytes* picture : {&first, &second}) {
    zqlib_image* img = Image(3, w, h, *picture);
    Written frame;
    zqlib_encoder_process(encoder, &frame, &WriteFn, img, 0);
    ASSERT_EQ(frame.calls, 1);
    zqlib_image* out = zqlib_zqimage_create();
    zqlib_decoder_process(&decoder, out, frame.bytes.data(), int32_t(frame.bytes.size()));
    // Settings can be applied only once the decoder exists, so the first frame is decoded twice,
    // once to create the decoder and once for grey output. The second frame needs the same
    // decoder, because it holds only the difference from the first.
    if (picture == &first) {
      const zqlib_buffer g = grey.Buffer();
      zqlib_decoder_config(decoder, &g);
      zqlib_decoder_process(&decoder, out, frame.bytes.data(), int32_t(frame.bytes.size()));
    } else {
      EXPECT_EQ(frame.bytes[72], 3);  // DiffMode
    }
    const Bytes luma = Saved(out);
    ASSERT_EQ(luma.size(), size_t(w * h));
    int far = 0;
    // Counts pixels more than 8 levels off. A lost update would leave 60 where 200 is expected, so
    // the 256 pixels of the changed block would all be counted.
    for (size_t i = 0; i < luma.size(); ++i) far += std::abs(luma[i] - (*picture)[4 * i]) > 8;
    EXPECT_EQ(far, 0);
    zqlib_zqimage_destroy(out);
    zqlib_zqimage_destroy(img);
  }
  EXPECT_TRUE(reported.log.empty());
  zqlib_decoder_destroy(&decoder);
  zqlib_encoder_destroy(&encoder);
}

// A UYVY picture: ramps and a checker, a square moving a few pixels each
// frame, and a little noise.
Bytes MovingSquare(int w, int h, int frame, const Bytes& noise) {
  Bytes body(size_t(w) * h * 2);
  // Needs w above 120 and h above 100, or the remainder has no valid divisor. The square stays
  // inside the picture: at 640 x 480 its left edge is at most 40 + 519 = 559 and its top at most
  // 30 + 379 = 409, which with 48 more pixels ends at 607 and 457.
  const int sx = 40 + (5 * frame) % (w - 120), sy = 30 + (3 * frame) % (h - 100);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const bool square = x >= sx && x < sx + 48 && y >= sy && y < sy + 48;
      // Ranges from 60 to 60 + 63 + 47 + 20 = 190, so the square at 220 stands out against any
      // part of the background.
      const int texture = 60 + x % 64 + y % 48 + ((x / 32 + y / 32) % 2) * 20;
      // Noise values are 0 to 4 in these tests, and subtracting 2 centres them around zero. The
      // array must hold one entry per pixel.
      const int value = std::clamp((square ? 220 : texture) + noise[size_t(y * w + x)] - 2, 16, 235);
      uint8_t* p = &body[(size_t(y) * w + x) * 2];
      // Chroma and luma bytes alternate. Even columns carry U and odd ones V, both constant, so
      // that the motion shows in luma alone.
      p[0] = uint8_t(x % 2 ? 120 : 136);
      p[1] = uint8_t(value);
    }
  }
  return body;
}

// Copies the bytes instead of casting the pointer, so any offset works regardless of alignment.
// The caller makes sure that four bytes are present at that offset.
int32_t Field32(const Bytes& frame, size_t at) {
  int32_t v;
  std::memcpy(&v, &frame[at], 4);
  return v;
}

// Every frame of a moving scene decodes close to its source, with and without
// residual blocks and for narrow, no and full-width packed indices; key-frame
// and mosaic payloads read the same in FFmpeg and plain libjpeg-turbo.
TEST_F(CodecExportsTest, Format7SequencesRoundTripAndInteroperate) {
  const int w = 640, h = 480;
  const struct {
    bool advanced;
    int32_t bits;
  } cases[] = {{false, 6}, {true, 6}, {false, 0}, {true, 0}, {false, 16}, {true, 16}};
  // Declared outside the loop over the cases, so the slower comparison with other decoders runs
  // once for a key frame and once for a mosaic in the whole test.
  bool keyChecked = false, mosaicChecked = false;
  // A fixed seed gives the same noise on every run, which keeps the quality bounds below
  // repeatable.
  std::mt19937 random(3);
  // Frame i takes field i % 5, so neighbouring frames differ in noise even where the scene stands
  // still.
  std::vector<Bytes> noises(5, Bytes(size_t(w) * h));
  for (Bytes& noise : noises)
    for (uint8_t& v : noise) v = uint8_t(random() % 5);
  for (const auto& c : cases) {
    const std::string what =
        std::string(c.advanced ? "advanced" : "basic") + " bits " + std::to_string(c.bits);
    zqlib_encoder* encoder = zqlib_encoder_create(7);
    Settings s;
    s.Int("Width", w).Int("Height", h).Int("Bits", c.bits).Bool("AdvancedProfile", c.advanced);
    const zqlib_buffer settings = s.Buffer();
    zqlib_encoder_config(encoder, &settings);
    zqlib_decoder* decoder = zqlib_decoder_create(7);
    Settings grey;
    const zqlib_buffer g = grey.Int("PixelFormat", 1).Buffer();
    zqlib_decoder_config(decoder, &g);
    // Starts above the bound checked later and then keeps the lowest value of the sequence, so one
    // bad frame cannot hide behind a good average.
    double worst = 100;
    int mosaics = 0;
    for (int i = 0; i < 120; ++i) {
      const Bytes body = MovingSquare(w, h, i, noises[size_t(i % 5)]);
      // A format 5 element covers two pixels in four bytes, hence half the width: 320 x 480 x 4
      // equals the 640 x 480 x 2 bytes of the body.
      zqlib_image* img = Image(5, w / 2, h, body);
      Written frame;
      zqlib_encoder_process(encoder, &frame, &WriteFn, img, 0);
      zqlib_zqimage_destroy(img);
      ASSERT_EQ(frame.calls, 1) << what << " frame " << i;
      zqlib_image* out = zqlib_zqimage_create();
      // The one decoder sees the frames in order, because difference frames build on what it
      // decoded before.
      zqlib_decoder_process(&decoder, out, frame.bytes.data(), int32_t(frame.bytes.size()));
      const Bytes luma = Saved(out);
      zqlib_zqimage_destroy(out);
      ASSERT_EQ(luma.size(), size_t(w * h)) << what << " frame " << i;
      // Compares grey output, one byte per pixel, with the luma bytes of the source, which start
      // at offset 1 and lie two apart.
      worst = std::min(worst, zqtest::Psnr(luma.data(), 1, body.data() + 1, 2, w * h));

      const int32_t diffMode = Field32(frame.bytes, 72), pictureSize = Field32(frame.bytes, 92);
      mosaics += diffMode != 0 && pictureSize > 0;
      // Picks the first key frame and the first difference frame that carries picture data and is
      // not of mode 4. The other frames end here, after their round-trip check.
      const bool interop = diffMode == 0 ? !keyChecked : (pictureSize > 0 && !mosaicChecked && diffMode != 4);
      if (!interop) continue;
      (diffMode == 0 ? keyChecked : mosaicChecked) = true;
      // In a key frame the JPEG data runs from byte 112 to the end. In a difference frame its
      // offset is read from byte 68 and its length from byte 92.
      const size_t at = diffMode == 0 ? 112 : size_t(Field32(frame.bytes, 68));
      const Bytes payload(frame.bytes.begin() + int64_t(at),
                          frame.bytes.begin() + int64_t(at) +
                              (diffMode == 0 ? int64_t(frame.bytes.size() - 112) : pictureSize));
      Written wrapped;
      // Wrapping the bare payload as a format 3 frame lets our own decoder read it as an ordinary
      // JPEG, without the difference logic, so all three decoders get the same input.
      zqlib_copyAndAddHeader(&wrapped, &WriteFn, payload.data(), int32_t(payload.size()));
      const Bytes ours = Decode(wrapped.bytes, Settings().Int("PixelFormat", 1));
      ASSERT_FALSE(ours.empty()) << what;
      int fw = 0, fh = 0;
      const Bytes ffmpeg = zqtest::FfmpegLuma(payload, fw, fh);
      ASSERT_EQ(ffmpeg.size(), ours.size()) << what << " mode " << diffMode;
      EXPECT_GE(zqtest::Psnr(ffmpeg.data(), 1, ours.data(), 1, int(ours.size())), 45.0) << what;
      const zqtest::Plain plain = zqtest::PlainDecode(payload, 1, 1);
      ASSERT_EQ(plain.pixels.size(), ours.size()) << what << " mode " << diffMode;
      EXPECT_GE(zqtest::Psnr(plain.pixels.data(), 1, ours.data(), 1, int(ours.size())), 45.0) << what;
    }
    // With the usual peak of 255, 32 dB is a root mean square error of about 6.4 levels.
    EXPECT_GE(worst, 32.0) << what;
    EXPECT_GT(mosaics, 60) << what;  // the square travels in difference frames
    zqlib_decoder_destroy(&decoder);
    zqlib_encoder_destroy(&encoder);
  }
  EXPECT_TRUE(keyChecked);
  EXPECT_TRUE(mosaicChecked);
  EXPECT_TRUE(reported.log.empty());
}

// Configuring while another thread encodes: every frame that comes out is
// whole and decodes to its picture.
TEST_F(CodecExportsTest, Format7ConfigureWhileEncoding) {
  const int w = 320, h = 240;
  std::mt19937 random(8);
  Bytes noise(size_t(w) * h);
  for (uint8_t& v : noise) v = uint8_t(random() % 5);
  std::vector<Bytes> bodies;
  // The pictures are nine steps apart, so the square jumps 45 pixels right and 27 down from each
  // to the next.
  for (int i = 0; i < 4; ++i) bodies.push_back(MovingSquare(w, h, 9 * i, noise));
  zqlib_encoder* encoder = zqlib_encoder_create(7);
  Settings s;
  s.Int("Width", w).Int("Height", h);
  const zqlib_buffer settings = s.Buffer();
  // The first configuration happens before the thread starts, so the first frame already has a
  // size to be encoded with.
  zqlib_encoder_config(encoder, &settings);
  std::atomic<bool> done{false};
  // Runs until done is set, changing quality between 60 and 89 and the interval between 1 and 4.
  // Width and height stay the same, so each frame can still be compared with its picture.
  std::thread configurer([&] {
    for (int i = 0; !done; ++i) {
      Settings again;
      again.Int("Width", w)
          .Int("Height", h)
          .Int("JPEGQuality", 60 + i % 30)
          .Int("RPFrameInterval", 1 + i % 4);
      const zqlib_buffer b = again.Buffer();
      zqlib_encoder_config(encoder, &b);
    }
  });
  // Frames are kept and decoded after the encoding, so the timing of the threads affects the
  // encoder alone. sources remembers which picture each frame came from.
  std::vector<Bytes> frames;
  std::vector<size_t> sources;
  for (int i = 0; i < 60; ++i) {
    zqlib_image* img = Image(5, w / 2, h, bodies[size_t(i % 4)]);
    Written frame;
    zqlib_encoder_process(encoder, &frame, &WriteFn, img, 0);
    zqlib_zqimage_destroy(img);
    ASSERT_EQ(frame.calls, 1) << i;
    frames.push_back(frame.bytes);
    sources.push_back(size_t(i % 4));
  }
  done = true;
  // The thread uses the encoder and local variables by reference, so it has to end before the
  // encoder is destroyed.
  configurer.join();
  zqlib_encoder_destroy(&encoder);
  zqlib_decoder* decoder = zqlib_decoder_create(7);
  Settings grey;
  const zqlib_buffer g = grey.Int("PixelFormat", 1).Buffer();
  zqlib_decoder_config(decoder, &g);
  for (size_t i = 0; i < frames.size(); ++i) {
    // The size stored at offset 4 must equal the bytes delivered. A header and payload taken from
    // different configurations could break this.
    ASSERT_EQ(size_t(Field32(frames[i], 4)), frames[i].size()) << i;
    zqlib_image* out = zqlib_zqimage_create();
    zqlib_decoder_process(&decoder, out, frames[i].data(), int32_t(frames[i].size()));
    const Bytes luma = Saved(out);
    zqlib_zqimage_destroy(out);
    ASSERT_EQ(luma.size(), size_t(w * h)) << i;
    EXPECT_GE(zqtest::Psnr(luma.data(), 1, bodies[sources[i]].data() + 1, 2, w * h), 30.0) << i;
  }
  zqlib_decoder_destroy(&decoder);
  EXPECT_TRUE(reported.log.empty());
}

// Our frames decode with FFmpeg and plain libjpeg-turbo; quality shows in
// the luma; the peers' luma agrees with ours.
TEST_F(CodecExportsTest, EncodedFramesInteroperate) {
  const int w = 640, h = 480;
  const Bytes source = zqtest::TestPictureYCbCr4(w, h, 0);
  zqlib_image* picture = Image(3, w, h, source);
  // Zero lets the first quality pass. After that each higher setting must give a strictly better
  // PSNR than the one before.
  double previous = 0;
  for (int32_t quality : {30, 75, 90}) {
    const Bytes frame = Encode(picture, w, h, quality);
    ASSERT_GT(frame.size(), 112u);
    int16_t qualityField;
    // The quality is a 16-bit field at offset 64 of the frame header.
    std::memcpy(&qualityField, &frame[64], 2);
    EXPECT_EQ(qualityField, quality);
    const Bytes payload(frame.begin() + 112, frame.end());

    int32_t header[8];
    const Bytes ours = Decode(frame, Settings().Int("PixelFormat", 1), header);
    ASSERT_EQ(ours.size(), size_t(w * h));
    const double psnr = zqtest::Psnr(ours.data(), 1, source.data(), 4, w * h);
    EXPECT_GT(psnr, previous) << quality;
    // An absolute floor is set for the middle quality alone. The other two are judged by their
    // order.
    if (quality == 75) {
      EXPECT_GE(psnr, 35.0);
    }
    previous = psnr;

    int fw = 0, fh = 0;
    const Bytes ffmpeg = zqtest::FfmpegLuma(payload, fw, fh);
    ASSERT_EQ(ffmpeg.size(), size_t(w * h)) << quality;
    EXPECT_GE(zqtest::Psnr(ffmpeg.data(), 1, ours.data(), 1, w * h), 45.0) << quality;
    const zqtest::Plain plain = zqtest::PlainDecode(payload, 1, 1);
    // Plain libjpeg-turbo must match our luma byte for byte, while FFmpeg above is held to 45 dB,
    // which leaves room for small rounding differences.
    EXPECT_EQ(plain.pixels, ours) << quality;
  }
  zqlib_zqimage_destroy(picture);
  EXPECT_TRUE(reported.log.empty());
}

TEST_F(CodecExportsTest, WrappedJpegFramesAndTheirInfo) {
  const Bytes jpeg = zqtest::MakeStream(k420, 640, 480);
  Written wrapped;
  zqlib_copyAndAddHeader(&wrapped, &WriteFn, jpeg.data(), int32_t(jpeg.size()));
  ASSERT_EQ(wrapped.calls, 1);
  const Bytes& frame = wrapped.bytes;
  ASSERT_EQ(frame.size(), 112 + jpeg.size());
  // Starts as all zeros and is compared in full, so a stray value in any header byte not set below
  // fails the test too.
  Bytes expected(112, 0);
  const int32_t ints[] = {2, int32_t(frame.size()), 112};
  std::memcpy(&expected[0], ints, 12);
  expected[24] = 3;
  expected[30] = 1;
  const int32_t size[] = {640, 480};
  std::memcpy(&expected[32], size, 8);
  EXPECT_EQ(Bytes(frame.begin(), frame.begin() + 112), expected);
  EXPECT_EQ(Bytes(frame.begin() + 112, frame.end()), jpeg);

  const zqlib_buffer block{frame.data(), int64_t(frame.size())};
  EXPECT_EQ(zqlib_getVideoFormat(&block), 3);
  // The value -9 is no valid result here, so an output that was never written would show.
  int32_t v[6] = {-9, -9, -9, -9, -9, -9};
  Written payload;
  zqlib_getFrameInfo1(&block, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &payload, &WriteFn);
  EXPECT_EQ(std::vector<int32_t>(v, v + 6), (std::vector<int32_t>{640, 480, 3, 0, 0, 0}));
  EXPECT_EQ(payload.calls, 1);
  EXPECT_EQ(payload.bytes, jpeg);

  Bytes short40 = frame;
  // Changes the low byte of the header size from 112 to 40. The reported payload then starts at
  // byte 64, not 40, and its size shrinks to match.
  short40[8] = 40;
  const void* at = nullptr;
  int32_t atSize = 0;
  zqlib_getFrameInfo2(short40.data(), int32_t(short40.size()), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &at,
                      &atSize);
  // The second variant returns a pointer into the caller's buffer, where the first hands the
  // payload to a callback. That pointer is valid only as long as the frame is.
  EXPECT_EQ(at, short40.data() + 64);
  EXPECT_EQ(atSize, int32_t(short40.size() - 64));

  // A new decoder in a null variable decodes it; one of format 5 keeps it.
  zqlib_decoder* decoder = nullptr;
  zqlib_image* img = zqlib_zqimage_create();
  zqlib_decoder_process(&decoder, img, frame.data(), int32_t(frame.size()));
  ASSERT_NE(decoder, nullptr);
  const Bytes decoded = Saved(img);
  Bytes format5 = frame;
  format5[24] = 5;
  // Remembered to show that a frame of unknown format neither replaces nor destroys the existing
  // decoder. The image also keeps the pixels of the last good frame, and two lines are logged, one
  // from creation and one from decoding.
  zqlib_decoder* held = decoder;
  zqlib_decoder_process(&decoder, img, format5.data(), int32_t(format5.size()));
  EXPECT_EQ(decoder, held);
  EXPECT_EQ(Saved(img), decoded);
  EXPECT_EQ(reported.log,
            (std::vector<std::pair<int, std::string>>{{1, "CreateDecoder: Unknown video format 5"},
                                                      {1, "DecodeFrame: invalid video format: (5)"}}));
  zqlib_decoder_destroy(&decoder);
  zqlib_zqimage_destroy(img);

  // YUV by default, equal to a plain decode.
  const zqtest::Plain plain = zqtest::PlainDecode(jpeg, 3, 1);
  // Our output has four bytes per pixel and the plain decode three, so the loop uses two strides
  // and leaves the fourth byte out.
  ASSERT_EQ(decoded.size(), size_t(640 * 480 * 4));
  int mismatches = 0;
  for (size_t i = 0; i < 640 * 480; ++i)
    for (int c = 0; c < 3; ++c) mismatches += decoded[4 * i + c] != plain.pixels[3 * i + c];
  EXPECT_EQ(mismatches, 0);
}

TEST_F(CodecExportsTest, SwapRgbOrders) {
  const Bytes jpeg = zqtest::MakeStream(k420, 64, 48);
  Written wrapped;
  zqlib_copyAndAddHeader(&wrapped, &WriteFn, jpeg.data(), int32_t(jpeg.size()));
  const zqtest::Plain plain = zqtest::PlainDecode(jpeg, 2, 1);
  const Bytes rgb = Decode(wrapped.bytes, Settings().Int("PixelFormat", 2));
  const Bytes bgr = Decode(wrapped.bytes, Settings().Int("PixelFormat", 2).Bool("SwapRGB", true));
  // The same key given as an integer has no effect: the result equals the unswapped one, so the
  // setting counts only with the boolean tag.
  const Bytes asInt = Decode(wrapped.bytes, Settings().Int("PixelFormat", 2).Int("SwapRGB", 1));
  ASSERT_EQ(rgb.size(), size_t(64 * 48 * 4));
  EXPECT_EQ(Bytes(rgb.begin(), rgb.begin() + 3), Bytes(plain.pixels.begin(), plain.pixels.begin() + 3));
  EXPECT_EQ(Bytes(bgr.begin(), bgr.begin() + 3), (Bytes{plain.pixels[2], plain.pixels[1], plain.pixels[0]}));
  EXPECT_EQ(asInt, rgb);
}

// Bad arguments: one barrier report each (or -1, or nothing where there is
// no barrier), never a callback.
// A 32 x 16 legacy frame of DC values only: one Huffman symbol, the Y delta
// 1, so the eight luma blocks step up from left to right, top to bottom.
Bytes LegacyDcFrame(int16_t format) {
  // Two headers of 112 bytes each come first, and tables and streams are appended behind them.
  Bytes f(224, 0);
  // The vector is captured by reference and its address taken at each call, so these helpers keep
  // working after an insertion has moved the storage.
  const auto put32 = [&f](size_t at, int32_t v) { std::memcpy(f.data() + at, &v, 4); };
  const auto put16 = [&f](size_t at, int16_t v) { std::memcpy(f.data() + at, &v, 2); };
  put32(8, 112);
  put16(24, format);
  put32(32, 32);
  put32(36, 16);
  // Count table: byte 1 alone (count 1), then 480 zero row bytes as runs.
  const Bytes table = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,    0,   0,    0,
                       0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 255, 0x80, 225};
  f.insert(f.end(), table.begin(), table.end());
  // Eight is the number of 8 x 8 blocks in 32 x 16 luma, and two that in each chroma plane of half
  // the width and height.
  const int32_t streamSize[3] = {8, 2, 2};
  for (int s = 0; s < 3; ++s) {
    // Offsets count from the second header at byte 112. The 36 table bytes end at 260, so the
    // streams start at 148, 156 and 164.
    put32(112 + 16 + 4 * s, int32_t(f.size()) - 112);
    put32(112 + 40 + 4 * s, streamSize[s]);
    f.insert(f.end(), 8, 0);  // one bit per symbol, any value
  }
  const int32_t end = int32_t(f.size()) - 112;
  // The first layer spans everything behind the second header, 172 - 112 = 60 bytes. The other
  // three start at the end and keep a size of zero, which makes them empty.
  put32(112 + 64, 112);
  put32(112 + 80, end - 112);
  for (int layer = 1; layer < 4; ++layer) put32(112 + 64 + 4 * layer, end);
  put32(112 + 96, 1);
  put32(112 + 100, 32);
  put32(112 + 104, 16);
  put16(112 + 110, 50);
  // Written last, when the length is final: 284 bytes.
  put32(4, int32_t(f.size()));
  return f;
}

TEST_F(CodecExportsTest, LegacyFramesDecodeThroughOneVariable) {
  zqlib_decoder* decoder = nullptr;
  zqlib_image* img = zqlib_zqimage_create();
  // Going from format 0 to 4 and back checks that one variable can follow a change of format in
  // both directions, with nothing carried over into the picture.
  for (int16_t format : {int16_t(0), int16_t(4), int16_t(0)}) {
    const Bytes frame = LegacyDcFrame(format);
    zqlib_decoder_process(&decoder, img, frame.data(), int32_t(frame.size()));
    ASSERT_NE(decoder, nullptr);
    int32_t header[8];
    const Bytes body = Saved(img, header);
    EXPECT_EQ(header[4], 3) << format;  // YUV by default
    EXPECT_EQ(header[5], 32);
    EXPECT_EQ(header[6], 16);
    ASSERT_EQ(body.size(), 32u * 16u * 4u);
    // Each 8 x 8 luma block is flat and brighter than the one before it.
    int previous = -1;
    for (int block = 0; block < 8; ++block) {
      // Blocks are numbered within 16 x 16 units, left to right and then down, before the next
      // unit starts. Block 6 is thus at x = 16, y = 8.
      const int bx = (block >> 2) * 16 + (block & 1) * 8, by = ((block >> 1) & 1) * 8;
      const uint8_t y = body[size_t(by * 32 + bx) * 4];
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) ASSERT_EQ(body[size_t((by + j) * 32 + bx + i) * 4], y) << block;
      EXPECT_GT(y, previous) << block;
      previous = y;
    }
  }
  EXPECT_TRUE(reported.log.empty());
  zqlib_decoder_destroy(&decoder);
  zqlib_zqimage_destroy(img);
}

TEST_F(CodecExportsTest, BadArgumentsAreReported) {
  const Bytes jpeg = zqtest::MakeStream(k420, 32, 16);
  Written wrapped;
  zqlib_copyAndAddHeader(&wrapped, &WriteFn, jpeg.data(), int32_t(jpeg.size()));
  const Bytes frame = wrapped.bytes;
  // At 25 bytes the block ends inside the two-byte format field at offset 24, so even the format
  // cannot be read from it.
  const Bytes tiny(25, 3);
  zqlib_decoder* decoder = zqlib_decoder_create(3);
  zqlib_encoder* encoder = zqlib_encoder_create(3);
  zqlib_image* img = zqlib_zqimage_create();
  Settings size;
  size.Int("Width", 32).Int("Height", 16);
  const zqlib_buffer sizeSettings = size.Buffer();
  // Configured up front, so the encoder cases below fail because of the argument they name and not
  // for want of a picture size.
  zqlib_encoder_config(encoder, &sizeSettings);
  Settings s;
  zqlib_buffer settings = s.Buffer();
  zqlib_buffer negative{frame.data(), -1};
  // Widened before the addition, which would otherwise overflow. The result is the smallest size
  // that no longer fits in 32 bits.
  zqlib_buffer huge{frame.data(), int64_t(INT32_MAX) + 1};
  zqlib_buffer shortBlock{tiny.data(), int64_t(tiny.size())};
  zqlib_buffer nullData{nullptr, 10};
  // Goes with the short frame below and must still be null at the end, as a rejected frame may not
  // leave a new decoder behind.
  zqlib_decoder* none = nullptr;
  int32_t v[6];
  const void* at;
  int32_t atSize;
  Written out;
  // Only the end of a line is compared, since the text before it names a source position that may
  // move.
  const std::string nul = "Using null-pointer'!", range = "Invalid range'!";

  // The calls capture local variables, which a plain function pointer could not hold, hence
  // std::function.
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string ends;  // of the one log line; empty: no line
  } cases[] = {
      {"decoder_config null decoder", [&] { zqlib_decoder_config(nullptr, &settings); }, nul},
      {"decoder_config null settings", [&] { zqlib_decoder_config(decoder, nullptr); }, nul},
      {"decoder_config negative", [&] { zqlib_decoder_config(decoder, &negative); }, range},
      {"decoder_config huge", [&] { zqlib_decoder_config(decoder, &huge); }, range},
      {"decoder_config null data", [&] { zqlib_decoder_config(decoder, &nullData); }, nul},
      {"encoder_config null encoder", [&] { zqlib_encoder_config(nullptr, &settings); }, nul},
      {"encoder_config negative", [&] { zqlib_encoder_config(encoder, &negative); }, range},
      {"decoder_process null variable",
       [&] { zqlib_decoder_process(nullptr, img, frame.data(), int32_t(frame.size())); }, nul},
      {"decoder_process null image",
       [&] { zqlib_decoder_process(&decoder, nullptr, frame.data(), int32_t(frame.size())); }, nul},
      {"decoder_process null data", [&] { zqlib_decoder_process(&decoder, img, nullptr, 200); }, nul},
      {"decoder_process negative", [&] { zqlib_decoder_process(&decoder, img, frame.data(), -5); }, range},
      {"decoder_process short", [&] { zqlib_decoder_process(&none, img, tiny.data(), int32_t(tiny.size())); },
       range},
      {"encoder_process null encoder", [&] { zqlib_encoder_process(nullptr, &out, &WriteFn, img, 0); }, nul},
      {"encoder_process null callback", [&] { zqlib_encoder_process(encoder, &out, nullptr, img, 0); }, nul},
      {"encoder_process null image", [&] { zqlib_encoder_process(encoder, &out, &WriteFn, nullptr, 0); },
       nul},
      {"encoder_process empty image", [&] { zqlib_encoder_process(encoder, &out, &WriteFn, img, 0); }, nul},
      {"copyAndAddHeader null callback", [&] { zqlib_copyAndAddHeader(&out, nullptr, jpeg.data(), 10); },
       nul},
      {"copyAndAddHeader null data", [&] { zqlib_copyAndAddHeader(&out, &WriteFn, nullptr, 10); }, nul},
      {"copyAndAddHeader negative", [&] { zqlib_copyAndAddHeader(&out, &WriteFn, jpeg.data(), -1); }, range},
      {"copyAndAddHeader not a JPEG",
       [&] { zqlib_copyAndAddHeader(&out, &WriteFn, tiny.data(), int32_t(tiny.size())); },
       "Unknown exception (zqlib_copyAndAddHeader)!"},
      {"getFrameInfo1 short",
       [&] { zqlib_getFrameInfo1(&shortBlock, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &out, &WriteFn); },
       range},
      {"getFrameInfo1 null output",
       [&] { zqlib_getFrameInfo1(&settings, &v[0], nullptr, &v[2], &v[3], &v[4], &v[5], &out, &WriteFn); },
       nul},
      {"getFrameInfo1 null frame",
       [&] { zqlib_getFrameInfo1(nullptr, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &out, &WriteFn); }, nul},
      {"getFrameInfo2 short",
       [&] {
         zqlib_getFrameInfo2(tiny.data(), int32_t(tiny.size()), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &at,
                             &atSize);
       },
       range},
      {"getFrameInfo2 negative",
       [&] { zqlib_getFrameInfo2(frame.data(), -1, &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &at, &atSize); },
       range},
      {"getFrameInfo2 null payload",
       [&] {
         zqlib_getFrameInfo2(frame.data(), int32_t(frame.size()), &v[0], &v[1], &v[2], &v[3], &v[4], &v[5],
                             nullptr, &atSize);
       },
       nul},
      {"getVideoFormat short", [&] { EXPECT_EQ(zqlib_getVideoFormat(&shortBlock), -1); }, ""},
      {"getVideoFormat null", [&] { EXPECT_EQ(zqlib_getVideoFormat(nullptr), -1); }, ""},
      {"getVideoFormat negative", [&] { EXPECT_EQ(zqlib_getVideoFormat(&negative), -1); }, ""},
      {"decoder_destroy null", [&] { zqlib_decoder_destroy(nullptr); }, ""},
  };
  for (const Case& c : cases) {
    // Both lists are emptied per case, so each count belongs to one call.
    reported.log.clear();
    reported.handled.clear();
    c.call();
    if (c.ends.empty()) {
      EXPECT_TRUE(reported.log.empty()) << c.name;
    } else {
      ASSERT_EQ(reported.log.size(), 1u) << c.name;
      const std::string& line = reported.log[0].second;
      // The length is tested first, because the unsigned subtraction would wrap around on a
      // shorter line.
      EXPECT_TRUE(line.size() >= c.ends.size() &&
                  line.compare(line.size() - c.ends.size(), c.ends.size(), c.ends) == 0)
          << c.name << ": " << line;
      EXPECT_EQ(reported.handled.size(), 1u) << c.name;
    }
    // The counter is shared by the cases and never reset, so a single callback would fail its own
    // case and all that follow. The first failure listed is the one to look at.
    EXPECT_EQ(out.calls, 0) << c.name;
  }
  EXPECT_EQ(none, nullptr);
  zqlib_zqimage_destroy(img);
  zqlib_decoder_destroy(&decoder);
  zqlib_encoder_destroy(&encoder);
}

}  // namespace
