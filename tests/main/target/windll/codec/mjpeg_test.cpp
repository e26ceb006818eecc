/*
 * Drives the MJPEG encoder and decoder through whole frames, each a 112-byte header followed by a
 * JPEG stream, and checks pixels, header bytes, exception texts and settings. Input frames come
 * either from the encoder itself or from Wrap, which puts a hand-filled header before a stream
 * built by the test support code. Results are compared with an independent decode of the bytes
 * after the header, with the image layer's own conversion, or with a second encode. The tests lean
 * on Configure merging settings: a later call that names one key leaves the others as they were.
 * Each test starts with an emptied log and must end with no frames outstanding.
 */
#include "main/target/windll/codec/mjpeg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "main/lib/base/cdata/token_table.h"
#include "main/target/windll/image/zqimage_impl.h"
#include "tests/main/target/windll/codec/codec_test_util.h"
#include "tests/main/target/windll/codec/recording_logger.h"
#include "tests/support/plain_jpeg.h"
#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::Bytes;
using zqtest::CExceptionText;
using zqtest::HeaderOf;
using zqtest::Settings;
using zqtest::View;

const zqtest::StreamKind k420 = {"baseline420", 3, 2, 2, false, 0, false};

// A format 3 frame around a JPEG stream, as the exported wrapping makes it.
Bytes Wrap(const Bytes& jpeg, int32_t width, int32_t height) {
  Bytes frame(112, 0);
  VideoFrameHeader header{};
  header.version = 2;
  // The frame size counts header and payload together, so a 1000-byte stream gives 1112.
  header.frameSize = int32_t(112 + jpeg.size());
  header.headerSize = 112;
  header.videoFormat = 3;
  header.reserved30 = 1;
  header.width = width;
  header.height = height;
  std::memcpy(frame.data(), &header, 112);
  frame.insert(frame.end(), jpeg.begin(), jpeg.end());
  return frame;
}

// The image's rows packed (sample bytes only).
Bytes Packed(const CZQImage& img) {
  // GetDx counts samples, not pixels, and the two differ in formats where one sample holds several
  // pixels. Rows are then found by the scanline size, so padding between rows never reaches the
  // result.
  const int32_t rowBytes = img.GetDx() * img.GetSampleSize();
  Bytes out;
  const auto* base = img.GetPtrAs<uint8_t>();
  for (int32_t y = 0; y < img.GetDy(); ++y) {
    const uint8_t* row = base + int64_t(y) * img.GetScanlineSize();
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

// Fills img with the test picture at four bytes per pixel, row by row because the image's scanline
// may be longer than w * 4. The returned copy is tightly packed, and spare is handed on to the
// picture generator.
Bytes YuvPicture(CZQImage& img, int w, int h, uint8_t spare = 0) {
  img.CreateBySizeInPixels(PixelFormat::YUV, w, h);
  const Bytes pixels = zqtest::TestPictureYCbCr4(w, h, spare);
  for (int y = 0; y < h; ++y)
    std::memcpy(img.GetPtrAs<uint8_t>() + int64_t(y) * img.GetScanlineSize(), &pixels[size_t(y) * w * 4],
                size_t(w) * 4);
  return pixels;
}

// The images and decoders are locals of the test body, so they are destroyed before TearDown runs
// and the outstanding count can be required to be 0.
class MjpegTest : public ::testing::Test {
 protected:
  // The first call also registers the recording logger and aborts if another one is already in
  // place, so it has to come before any codec code asks for a logger.
  void SetUp() override { zqtest::FreshLog(); }
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0); }
  zqtest::TestFrameManager frames;
};

// Both kinds of frame into every format and scale: GRAY, RGB and YUV equal a
// plain libjpeg-turbo decode of the payload; the others the YUV result
// converted; YUV420BLOCK only where the reduced size is a multiple of 16.
TEST_F(MjpegTest, DecodesIntoEveryFormatAndScale) {
  CZQImage source;
  YuvPicture(source, 640, 480);
  CVideoEncoderMJPEG encoder;
  encoder.Configure(Settings({{"Width", 640}, {"Height", 480}}));
  VideoEncodeOptions options;
  CMemBlob ours;
  encoder.Encode(ours, source, options);
  // GetPtr(GetSize()) serves as the end pointer, one past the last byte of the blob.
  const Bytes oursFrame(ours.GetPtr(0), ours.GetPtr(ours.GetSize()));
  const Bytes plainFrame = Wrap(zqtest::MakeStream(k420, 640, 480), 640, 480);

  for (const Bytes* frame : {&oursFrame, &plainFrame}) {
    const Bytes payload(frame->begin() + 112, frame->end());
    for (int32_t scale : {1, 2, 4, 8}) {
      const int32_t w = 640 / scale, h = 480 / scale;
      // This YUV decode at the current scale is the source from which the expected result for
      // formats 4, 5 and 8 is converted below.
      CZQImage yuv;
      CVideoDecoderMJPEG decoder;
      decoder.Configure(Settings({{"ScaleDown", scale}, {"PixelFormat", 3}}));
      decoder.Decode(yuv, View(*frame));
      for (int32_t format : {1, 2, 3, 4, 5, 8}) {
        const std::string what = "format " + std::to_string(format) + " scale " + std::to_string(scale);
        // Only the pixel format changes here; ScaleDown stays as configured above, which the size
        // checks below rely on.
        decoder.Configure(Settings({{"PixelFormat", format}}));
        CZQImage out;
        // The reduced widths 640, 320, 160 and 80 are all multiples of 16, so the height alone
        // decides. 480 and 240 pass, while 120 (remainder 8) and 60 (remainder 12) are refused.
        if (format == 8 && h % 16 != 0) {
          EXPECT_EQ(CExceptionText([&] { decoder.Decode(out, View(*frame)); }),
                    "Exception [main/target/windll/image/zqimage_impl:627] - Invalid range")
              << what;
          continue;
        }
        decoder.Decode(out, View(*frame));
        ASSERT_EQ(int(out.GetPixelFormat()), format) << what;
        EXPECT_EQ(out.GetDxInPixels(), w) << what;
        EXPECT_EQ(out.GetDyInPixels(), h) << what;
        if (format <= 3) {
          const zqtest::Plain plain = zqtest::PlainDecode(payload, format, scale);
          const Bytes got = Packed(out);
          int mismatches = 0;
          // The two buffers have different steps: ours advances by the sample size, the reference
          // by its component count. Bytes of our sample beyond the reference's components are
          // therefore not compared.
          for (int i = 0; i < w * h; ++i)
            for (int c = 0; c < plain.components; ++c)
              mismatches +=
                  got[size_t(i) * out.GetSampleSize() + c] != plain.pixels[size_t(i) * plain.components + c];
          EXPECT_EQ(mismatches, 0) << what;
        } else {
          CZQImage converted;
          converted.ConvertOrCopy(PixelFormat(format), yuv);
          EXPECT_EQ(Packed(out), Packed(converted)) << what;
        }
      }
    }
  }
}

TEST_F(MjpegTest, RefusedFormatsScalesAndSizes) {
  const Bytes frame = Wrap(zqtest::MakeStream(k420, 650, 480), 650, 480);
  // keepsOutput marks refusals that must leave the caller's image untouched. Where it is false the
  // test makes no claim about what the output holds afterwards.
  struct Case {
    int32_t format, scale;
    const char* text;
    bool keepsOutput;
  } cases[] = {
      // The image layer makes no BOOL8, RGBBAYER or YUVBAYERBLOCK from YUV.
      {0, 1, "Exception [main/target/windll/image_convert/image_convert_tobool_impl:51] - Wrong format",
       false},
      {6, 1, "Exception [main/target/windll/image/zqimage_impl:481] - Wrong format", false},
      {7, 1, "Exception [main/target/windll/image/zqimage_impl:481] - Wrong format", false},
      {5, 2, "Exception [main/target/windll/image/zqimage_impl:627] - Invalid range", true},  // 325 wide
      {9, 1, "Exception [main/lib/base/pixel_format:507] - Invalid range", true},
      {-1, 1, "Exception [main/lib/base/pixel_format:507] - Invalid range", true},
      {3, 0, "Exception [main/target/windll/codec/videodecoder_mjpeg:52] - Invalid range", true},
      {3, 3, "Exception [main/target/windll/codec/videodecoder_mjpeg:52] - Invalid range", true},
      {3, -2, "Exception [main/target/windll/codec/videodecoder_mjpeg:52] - Invalid range", true},
  };
  for (const Case& c : cases) {
    CVideoDecoderMJPEG decoder;
    // Configure sits outside the try block, so it has to accept even the bad values; the refusal
    // must come from Decode.
    decoder.Configure(Settings({{"ScaleDown", c.scale}, {"PixelFormat", c.format}}));
    CZQImage out;
    // A small image with a known first row stands in the output beforehand, so that both a
    // replaced implementation object and overwritten pixels would show.
    out.CreateBySizeInPixels(PixelFormat::GRAY, 4, 2);
    std::memset(out.GetPtrAs<uint8_t>(), 0x3C, 4);
    const CZQImageImplBase* before = out.Impl();
    try {
      decoder.Decode(out, View(frame));
      ADD_FAILURE() << c.format << "/" << c.scale << ": decoded";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.text) << c.format << "/" << c.scale;
    }
    if (c.keepsOutput) {
      EXPECT_EQ(out.Impl(), before) << c.format << "/" << c.scale;
      EXPECT_EQ(out.GetPtrAs<uint8_t>()[0], 0x3C);
    }
  }
}

TEST_F(MjpegTest, SwapRgbSettingAndDefaults) {
  const Bytes frame = Wrap(zqtest::MakeStream(k420, 64, 48), 64, 48);
  const zqtest::Plain plain = zqtest::PlainDecode(Bytes(frame.begin() + 112, frame.end()), 2, 1);
  // Decodes the shared frame with the given decoder and returns the first three bytes, enough to
  // tell RGB order from BGR as long as the first and third differ.
  auto firstPixel = [&](CVideoDecoderBase& decoder) {
    CZQImage out;
    decoder.Decode(out, View(frame));
    const uint8_t* p = out.GetPtrAs<uint8_t>();
    return Bytes(p, p + 3);
  };
  const Bytes rgb(plain.pixels.begin(), plain.pixels.begin() + 3);
  const Bytes bgr = {rgb[2], rgb[1], rgb[0]};

  CVideoDecoderMJPEG decoder;
  decoder.Configure(Settings({{"PixelFormat", 2}}));
  EXPECT_EQ(firstPixel(decoder), rgb);
  decoder.Configure(Settings({{"SwapRGB", 1}}));  // an int is no bool
  EXPECT_EQ(firstPixel(decoder), rgb);
  CData swap;
  swap.AddBool(TokenTable::Lookup("SwapRGB"), true);
  decoder.Configure(swap);
  EXPECT_EQ(firstPixel(decoder), bgr);

  // Defaults reach decoders made afterwards only.
  std::unique_ptr<CVideoDecoderBase> before(CreateDecoder(3));
  CVideoDecoderBase::SetDefaultPixelFormat(2);
  CVideoDecoderBase::SetDefaultSwapRGB(true);
  std::unique_ptr<CVideoDecoderBase> after(CreateDecoder(3));
  // The defaults are static and outlive this test, so they are set back before the checks. The
  // older decoder still reporting 3 and the newer one 2 shows that each keeps the value it was
  // created with.
  CVideoDecoderBase::SetDefaultPixelFormat(3);
  CVideoDecoderBase::SetDefaultSwapRGB(false);
  EXPECT_EQ(before->GetPixelFormat(), 3);
  EXPECT_EQ(after->GetPixelFormat(), 2);
  EXPECT_EQ(firstPixel(*after), bgr);
}

TEST_F(MjpegTest, DecodeFrameCreatesAndKeepsDecoders) {
  const Bytes frame = Wrap(zqtest::MakeStream(k420, 64, 48), 64, 48);
  // DecodeFrame takes the pointer by reference and fills it in when it is null. The caller owns
  // the decoder from then on, hence the delete at the end.
  CVideoDecoderBase* decoder = nullptr;
  CZQImage out;
  EXPECT_TRUE(DecodeFrame(decoder, out, View(frame)));
  ASSERT_NE(decoder, nullptr);
  EXPECT_EQ(decoder->GetVideoFormat(), 3);
  EXPECT_EQ(out.GetDxInPixels(), 64);
  CVideoDecoderBase* held = decoder;
  Bytes other = frame;
  // Offset 24 is the low byte of the 16-bit video format, so this frame claims format 5 instead of
  // 3. The call must report false and leave the existing decoder in place.
  other[24] = 5;
  EXPECT_FALSE(DecodeFrame(decoder, out, View(other)));
  EXPECT_EQ(decoder, held);
  delete decoder;
}

TEST_F(MjpegTest, EncoderFramesSettingsAndQuality) {
  CVideoEncoderMJPEG encoder;
  EXPECT_EQ(encoder.GetLineSize(), 16);
  ::testing::internal::CaptureStderr();
  // Before the first Configure there is no inner encoder, so SetQuality only prints the assertion
  // message and returns; the test carries on with the same object.
  encoder.SetQuality(40);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "------------> ASSERTION FAILED at main/target/windll/codec/videoencoder_mjpeg:69 : encoder_ is "
            "false!\n");

  CZQImage picture;
  YuvPicture(picture, 96, 64);
  CMemBlob out;
  VideoEncodeOptions options;
  options.tag = 0x0102030405060708LL;
  EXPECT_NE(CExceptionText([&] { encoder.Encode(out, picture, options); }), "<no exception>");

  encoder.Configure(Settings({{"Width", 96}, {"Height", 64}}));
  // Without a LineSize setting the line size follows the width. The explicit 128 below replaces it
  // while the 96 x 64 picture size stays in force.
  EXPECT_EQ(encoder.GetLineSize(), 96);
  EXPECT_EQ(encoder.GetScratchSize(), 96 * 64 * 2);
  encoder.Configure(Settings({{"LineSize", 128}}));
  EXPECT_EQ(encoder.GetLineSize(), 128);

  encoder.Encode(out, picture, options);
  ASSERT_GT(out.GetSize(), 112);
  Bytes expected(112, 0);
  // Writes as many bytes as the type of v has, so the casts in the calls below decide the width of
  // each header field. Everything not put stays 0 and must be 0 in the encoder's header too.
  auto put = [&](size_t at, auto v) { std::memcpy(&expected[at], &v, sizeof v); };
  put(0, int32_t(3)), put(4, int32_t(out.GetSize())), put(8, int32_t(112)), put(16, options.tag);
  // 75 is the quality in effect when JPEGQuality was never configured.
  put(24, int16_t(3)), put(32, int32_t(96)), put(36, int32_t(64)), put(64, int16_t(75));
  EXPECT_EQ(Bytes(out.GetPtr(0), out.GetPtr(112)), expected);
  const Bytes payload(out.GetPtr(112), out.GetPtr(out.GetSize()));
  EXPECT_EQ(zqtest::PlainDecode(payload, 3, 1).width, 96);

  // SetQuality changes the stream, not the Quality field.
  encoder.SetQuality(30);
  CMemBlob lowered;
  encoder.Encode(lowered, picture, options);
  CVideoEncoderMJPEG at30;
  at30.Configure(Settings({{"Width", 96}, {"Height", 64}, {"JPEGQuality", 30}}));
  CMemBlob reference;
  at30.Encode(reference, picture, options);
  // Compared from byte 112 because the headers differ in quality. The first encoder still has
  // LineSize 128 and the reference does not, so equality also requires that the line size leave
  // the stream unchanged.
  EXPECT_EQ(Bytes(lowered.GetPtr(112), lowered.GetPtr(lowered.GetSize())),
            Bytes(reference.GetPtr(112), reference.GetPtr(reference.GetSize())));
  EXPECT_EQ(HeaderOf(lowered).quality, 75);
  EXPECT_EQ(HeaderOf(reference).quality, 30);
  // Configure applies the configured quality again.
  encoder.Configure(CData());
  CMemBlob again;
  encoder.Encode(again, picture, options);
  EXPECT_EQ(Bytes(again.GetPtr(0), again.GetPtr(again.GetSize())),
            Bytes(out.GetPtr(0), out.GetPtr(out.GetSize())));
}

TEST_F(MjpegTest, EncoderRefusesBadInputAndReadsViews) {
  CVideoEncoderMJPEG encoder;
  encoder.Configure(Settings({{"Width", 64}, {"Height", 32}}));
  VideoEncodeOptions options;
  CMemBlob out;
  CZQImage empty;
  EXPECT_EQ(CExceptionText([&] { encoder.Encode(out, empty, options); }),
            "Exception [main/target/windll/image/zqimage_impl:701] - Using null-pointer");
  CZQImage wrong;
  YuvPicture(wrong, 64, 34);
  EXPECT_EQ(CExceptionText([&] { encoder.Encode(out, wrong, options); }),
            "Exception [main/target/windll/codec/videoencoder_mjpeg:84] - Image dimensions differ! encoder "
            "setting: (64x32), input: (64x34)");
  // Neither refusal may leave anything in the output blob.
  EXPECT_EQ(out.GetSize(), 0);

  // A 64 x 32 window of a larger picture encodes like its packed copy.
  CZQImage big;
  YuvPicture(big, 80, 40, 0x77);
  CZQImage view;
  // The window starts at (8, 4) and ends at (72, 36), inside the 80 x 40 picture.
  view.Install(big.Impl()->CreateMap(TImageRect{8, 4, 64, 32}));
  CZQImage packed;
  packed.CopyFrom(view);
  // With equal row steps an encoder that ignored the scanline size would pass as well, so the
  // comparison below would prove nothing.
  ASSERT_NE(view.GetScanlineSize(), packed.GetScanlineSize());
  CMemBlob fromView, fromCopy;
  encoder.Encode(fromView, view, options);
  encoder.Encode(fromCopy, packed, options);
  EXPECT_EQ(Bytes(fromView.GetPtr(0), fromView.GetPtr(fromView.GetSize())),
            Bytes(fromCopy.GetPtr(0), fromCopy.GetPtr(fromCopy.GetSize())));
}

}  // namespace
}  // namespace zqlib
