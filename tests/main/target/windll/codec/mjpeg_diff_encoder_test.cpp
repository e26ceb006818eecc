/*
 * Tests the encoder side of the difference format, from the row copy helpers up to whole frame
 * sequences. Grey test pictures of 16 x 16 blocks go into an encoder, and the header, the
 * changed-block list and the JPEG mosaic are read back out of the frame it writes. The encoder
 * keeps a reference and a frame counter between calls, so the order of the Encode calls in a test
 * decides which DiffMode is expected. Several tests feed the same frames in the same order to a
 * decoder and compare its picture with the source.
 */
#include "main/target/windll/codec/mjpeg_diff_encoder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>

#include "tests/main/target/windll/codec/codec_test_util.h"
#include "tests/main/target/windll/codec/recording_logger.h"
#include "tests/support/plain_jpeg.h"
#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::Bytes;
using zqtest::HeaderOf;
using zqtest::Settings;
using zqtest::View;

TEST(EncoderBlockRows, CopyAndResidual) {
  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  Bytes a(20, 0), b(20, 0);
  CopyBlockRowsTwice(source.data(), a.data(), b.data(), 10, 10, 9, 2);  // 9 bytes copy 8
  Bytes want(20, 0);
  for (int r = 0; r < 2; ++r)
    for (int i = 0; i < 8; ++i) want[size_t(r * 10 + i)] = source[size_t(r * 10 + i)];
  EXPECT_EQ(a, want);
  EXPECT_EQ(b, want);
  Bytes none(20, 0);
  // Widths are cut down to whole groups of 8 bytes: 9 copied 8 above and left the ninth byte 0,
  // and 7 copies nothing at all.
  CopyBlockRows(source.data(), none.data(), 10, 10, 7, 2);
  EXPECT_EQ(none, Bytes(20, 0));
  const Bytes reference = {10, 200, 11, 10, 0, 255};
  const Bytes picture = {200, 10, 10, 11, 255, 0};
  Bytes residual(6);
  // A residual byte is 128 plus half of reference minus picture, with the half cut toward zero. So
  // 10 against 200 gives 128 - 95 = 33, while 11 against 10 and 10 against 11 both give 128. The
  // extremes 0 against 255 and 255 against 0 give 1 and 255, so the result fits a byte without
  // clamping.
  MakeBlockResidualRows(reference.data(), picture.data(), residual.data(), 6, 6, 6, 1);
  EXPECT_EQ(residual, (Bytes{33, 223, 128, 128, 1, 255}));
}

// A UYVY picture of flat grey blocks: value(bx, by) per 16 x 16 block.
void Fill(CZQImage& img, int32_t w, int32_t h, const std::function<uint8_t(int32_t, int32_t)>& value) {
  // The image is created anew on each call, so one CZQImage can be filled again and again with
  // other sizes or values.
  img.CreateBySizeInPixels(PixelFormat::UYVY, w, h);
  for (int32_t y = 0; y < h; ++y) {
    uint8_t* row = img.GetPtrAs<uint8_t>() + int64_t(y) * img.GetScanlineSize();
    // One UYVY sample is four bytes for two pixels, U Y V Y, so a row has w / 2 of them and sample
    // s starts at pixel 2 * s. Chroma 128 is neutral, which keeps the picture grey. An odd last
    // column would not be written, so callers pass even widths.
    for (int32_t s = 0; s < w / 2; ++s) {
      const uint8_t v = value(2 * s / 16, y / 16);
      row[4 * s] = 128, row[4 * s + 1] = v, row[4 * s + 2] = 128, row[4 * s + 3] = v;
    }
  }
}

// The block indices of a difference frame.
std::vector<uint16_t> BlocksOf(const CMemBlob& frame) {
  // The table starts right after the 112-byte header and is diffDataSize bytes long. The frame
  // must be a difference frame; a key frame has no table to read.
  const VideoFrameHeader h = HeaderOf(frame);
  std::vector<uint16_t> list;
  ReadChangedBlockList(list, frame.GetPtr(112), h.diffDataSize);
  return list;
}

// Pixels of a decoded grey picture more than 8 away from the source's luma.
int FarPixels(const CZQImage& decoded, const CZQImage& source) {
  // The decoded picture must be GRAY, one byte per pixel, and at least as large as the source,
  // since the loops run over the source's size. The margin of 8 absorbs JPEG loss but is far below
  // the steps of 120 or more between the block values used with it.
  CZQImage grey;
  grey.ConvertOrCopy(PixelFormat::GRAY, source);
  int far = 0;
  for (int32_t y = 0; y < grey.GetDyInPixels(); ++y)
    for (int32_t x = 0; x < grey.GetDxInPixels(); ++x)
      far += std::abs(decoded.GetPtrAs<uint8_t>()[y * decoded.GetScanlineSize() + x] -
                      grey.GetPtrAs<uint8_t>()[y * grey.GetScanlineSize() + x]) > 8;
  return far;
}

// Each test starts with an empty log and ends with a check that no frame memory is still held.
// Encoders, decoders and images are locals of the test bodies, so they are destroyed before
// TearDown counts.
class MjpegDiffEncoderTest : public ::testing::Test {
 protected:
  void SetUp() override { zqtest::FreshLog(); }
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0); }
  zqtest::TestFrameManager frames;
};

TEST_F(MjpegDiffEncoderTest, SettingsAndFigures) {
  CVideoEncoderMJPEGDIFF encoder;
  encoder.Configure(Settings({{"Width", 320}, {"Height", 240}}));
  // 320 x 240 holds 20 x 15 = 300 blocks, and 40 percent of them is 120. The thumbnail checked
  // below has one pixel per 8 x 8 pixels of the picture.
  EXPECT_EQ(encoder.GetMaxBlocks(), 120u);
  EXPECT_EQ(encoder.GetChangeMapWidth(), 24);
  EXPECT_EQ(encoder.GetChangeMapHeight(), 17);
  EXPECT_EQ(encoder.GetReferenceThumbnail().GetDxInPixels(), 40);
  EXPECT_EQ(encoder.GetReferenceThumbnail().GetDyInPixels(), 30);
  EXPECT_EQ(encoder.GetScratchSize(), 320 * 240 * 2);
  EXPECT_EQ(encoder.GetLineSize(), 320);
  // Far below zero the threshold saturates rather than overflowing.
  for (auto [sensitivity, threshold] : {std::pair{25, 1},
                                        {0, 20},
                                        {-5, 25},
                                        {19, 1},
                                        {10, 10},
                                        {INT32_MAX, 1},
                                        {-2147483627, INT32_MAX},
                                        {-2147483628, INT32_MAX},
                                        {INT32_MIN, INT32_MAX}}) {
    // The threshold is 20 minus the sensitivity, held between 1 and INT32_MAX: 25 would give -5
    // and becomes 1. The value -2147483627 lands exactly on INT32_MAX, and -2147483628 is the
    // first that would pass it. These calls name no size, and the width is still expected to be
    // 320 afterwards.
    encoder.Configure(Settings({{"IVPixelSensitivity", sensitivity}}));
    EXPECT_EQ(encoder.GetBlockThreshold(), threshold) << sensitivity;
  }
  // Refused before anything changes.
  for (auto settings :
       {Settings({{"Width", -16}}), Settings({{"Height", -1}}), Settings({{"Bits", 17}}),
        Settings({{"Bits", -1}}), Settings({{"RPFrameInterval", 0}}),
        Settings({{"Width", 8192}, {"Height", 8192}}), Settings({{"Width", 65536}, {"Height", 65536}})}) {
    // Bits may be 0 to 16. 8192 x 8192 would be 262144 blocks, more than a 16-bit block index can
    // name, and 65536 x 65536 has an area of 2^32, which wraps to 0 in 32 bits and would look tiny
    // if multiplied that way.
    EXPECT_THROW(encoder.Configure(settings), CException);
    EXPECT_EQ(encoder.GetWidth(), 320);
    EXPECT_EQ(encoder.GetMaxBlocks(), 120u);
  }
}

// Pictures smaller than one block have no block to send: key frames, then
// difference frames of no block. A negative RPFrameInterval is a large
// unsigned interval: no DiffMode 5 after the key frame.
TEST_F(MjpegDiffEncoderTest, PicturesWithoutWholeBlocks) {
  // The limit is worked out from the area, not from whole blocks: 32 x 8 counts as 256 / 256 = 1
  // block although no block fits, and 1 * 40 / 100 still comes to 0.
  for (const auto& [w, h] : {std::pair{8, 8}, {32, 8}, {8, 40}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    CVideoEncoderMJPEGDIFF encoder;
    encoder.Configure(Settings({{"Width", w}, {"Height", h}, {"RPFrameInterval", -1}}));
    EXPECT_EQ(encoder.GetMaxBlocks(), uint32_t(w * h / 256) * 40 / 100);
    CZQImage picture;
    Fill(picture, w, h, [](int32_t, int32_t) { return uint8_t(90); });
    for (int frame = 0; frame < 3; ++frame) {
      // The grey level moves by 60 per frame (90, 150, 210), so the empty lists below come from
      // having no whole block and not from a still picture.
      Fill(picture, w, h, [&](int32_t, int32_t) { return uint8_t(90 + 60 * frame); });
      CMemBlob out;
      VideoEncodeOptions options;
      encoder.Encode(out, picture, options);
      EXPECT_EQ(encoder.GetDiffMode(), frame == 0 ? 0 : 3);
      if (frame > 0) {
        EXPECT_TRUE(BlocksOf(out).empty());
      }
    }
  }
}

// With AdvancedProfile the blocks travel as residuals (DiffMode 4) against
// the full reference; our decoder shows the picture either way.
TEST_F(MjpegDiffEncoderTest, FrameSequenceOfAStillSceneAndChangedBlocks) {
  for (bool advanced : {false, true}) {
    CVideoEncoderMJPEGDIFF encoder;
    CData settings = Settings({{"Width", 320}, {"Height", 240}});
    settings.AddBool(TokenTable::Lookup("AdvancedProfile"), advanced);
    encoder.Configure(settings);
    CZQImage still, middle, corner;
    Fill(still, 320, 240, [](int32_t, int32_t) { return uint8_t(60); });
    Fill(middle, 320, 240, [](int32_t bx, int32_t by) { return uint8_t(bx == 10 && by == 7 ? 200 : 60); });
    Fill(corner, 320, 240, [](int32_t bx, int32_t by) { return uint8_t(bx == 0 && by == 0 ? 200 : 60); });
    // The steps share one encoder, so their order matters. The fifth frame is the reference
    // update, mode 5. The changed block (10, 7) is index 7 * 20 + 10 = 150 and is listed with its
    // neighbours above, left, right and below; the corner block 0 has just 1 and 20. The corner
    // step does not list 150 again, because the mode 3 frame before it left the reference at the
    // still picture.
    struct Step {
      const CZQImage* picture;
      bool force;
      int32_t mode;
      std::vector<uint16_t> blocks;
    } steps[] = {
        {&still, false, 0, {}},          {&still, false, 3, {}},
        {&still, false, 3, {}},          {&still, false, 3, {}},
        {&still, false, 5, {}},          {&middle, false, 3, {7 * 20 + 10 - 20, 149, 150, 151, 170}},
        {&corner, false, 3, {0, 1, 20}}, {&still, true, 0, {}},
    };
    // The decoder must see the frames in the order they were encoded, as its own reference has to
    // follow the encoder's.
    CVideoDecoderMJPEGDIFF decoder;
    decoder.Configure(Settings({{"PixelFormat", 1}}));
    for (const Step& step : steps) {
      VideoEncodeOptions options;
      options.force = step.force;
      options.tag = 77;
      CMemBlob frame;
      encoder.Encode(frame, *step.picture, options);
      const VideoFrameHeader h = HeaderOf(frame);
      // AdvancedProfile turns mode 3 into mode 4; key frames and the mode 5 update keep their
      // numbers.
      const int32_t mode = advanced && step.mode == 3 ? 4 : step.mode;
      const std::string what = "mode " + std::to_string(mode) + (advanced ? " advanced" : "");
      EXPECT_EQ(h.diffMode, mode) << what;
      EXPECT_EQ(h.diffFrame, step.mode != 0 ? 1 : 0) << what;
      // Modes 0 and 5 are the frames that replace the reference, and refFrame marks both.
      EXPECT_EQ(h.refFrame, step.mode == 0 || step.mode == 5 ? 1 : 0) << what;
      EXPECT_EQ(std::vector<int32_t>({h.version, h.headerSize, h.frameSize, h.videoFormat, h.width, h.height,
                                      h.quality, h.blockSize}),
                std::vector<int32_t>({3, 112, int32_t(frame.GetSize()), 7, 320, 240, 75, 16}))
          << what;
      EXPECT_EQ(h.frameTag, 77) << what;
      if (step.mode != 0) {
        EXPECT_EQ(BlocksOf(frame), step.blocks) << what;
        EXPECT_EQ(h.blockCount, int32_t(step.blocks.size())) << what;
        EXPECT_EQ(h.pictureOffset, 112 + h.diffDataSize) << what;
        if (step.blocks.empty()) {
          // With no changed block the table is its 12-byte head alone and no JPEG follows, so the
          // frame is 112 + 12 = 124 bytes.
          EXPECT_EQ(h.diffDataSize, 12) << what;
          EXPECT_EQ(h.pictureSize, 0) << what;
          EXPECT_EQ(frame.GetSize(), 124) << what;
        } else {
          // The listed blocks stand side by side in one row of the mosaic, so five blocks make it
          // 80 pixels wide.
          const Bytes mosaic(frame.GetPtr(h.pictureOffset), frame.GetPtr(frame.GetSize()));
          EXPECT_EQ(zqtest::PlainDecode(mosaic, 1, 1).width, 16 * int(step.blocks.size())) << what;
        }
      }
      // Our decoder shows the picture.
      CZQImage out;
      decoder.Decode(out, frame);
      EXPECT_EQ(FarPixels(out, *step.picture), 0) << what;
    }
  }
}

TEST_F(MjpegDiffEncoderTest, OutOfOrderKeyFramesAndIntervals) {
  // Changed rows 2 and 6 list rows 1 to 3 and 5 to 7: 120 blocks, MaxBlocks
  // at 320 x 240; one more changed block at (0, 10) lists 124. Changed rows
  // 1 and 4 list rows 0 to 5, and a changed (0, 5) adds (0, 6) alone: 121.
  CZQImage flat, atMost, above, oneAbove;
  Fill(oneAbove, 320, 240,
       [](int32_t bx, int32_t by) { return uint8_t(by == 1 || by == 4 || (bx == 0 && by == 5) ? 200 : 60); });
  Fill(flat, 320, 240, [](int32_t, int32_t) { return uint8_t(60); });
  Fill(atMost, 320, 240, [](int32_t, int32_t by) { return uint8_t(by == 2 || by == 6 ? 200 : 60); });
  Fill(above, 320, 240, [](int32_t bx, int32_t by) {
    return uint8_t(by == 2 || by == 6 || (bx == 0 && by == 10) ? 200 : 60);
  });
  // The limit is inclusive: 120 blocks still go out as a difference frame and 121 turn into a key
  // frame, but just when GenerateOutOfOrderIFrames is on. Each case has its own encoder, so the
  // second frame is compared with the flat first one.
  struct Case {
    bool outOfOrder;
    const CZQImage* picture;
    int32_t mode, blocks;
  } cases[] = {{true, &atMost, 3, 120},
               {true, &oneAbove, 0, 0},
               {false, &oneAbove, 3, 121},
               {true, &above, 0, 0},
               {false, &above, 3, 124}};
  for (const Case& c : cases) {
    CVideoEncoderMJPEGDIFF encoder;
    CData settings = Settings({{"Width", 320}, {"Height", 240}});
    settings.AddBool(TokenTable::Lookup("GenerateOutOfOrderIFrames"), c.outOfOrder);
    encoder.Configure(settings);
    VideoEncodeOptions options;
    CMemBlob frame;
    encoder.Encode(frame, flat, options);
    encoder.Encode(frame, *c.picture, options);
    const VideoFrameHeader h = HeaderOf(frame);
    EXPECT_EQ(h.diffMode, c.mode) << c.blocks;
    EXPECT_EQ(h.blockCount, c.blocks);
    if (c.blocks > 0) {
      const Bytes mosaic(frame.GetPtr(h.pictureOffset), frame.GetPtr(frame.GetSize()));
      EXPECT_EQ(zqtest::PlainDecode(mosaic, 1, 1).width, 16 * c.blocks);
    }
  }
  // More blocks than one JPEG row of 65500 pixels holds go out as a key frame.
  {
    // 1280 x 832 is 80 x 52 = 4160 blocks, and 4160 * 16 = 66560 pixels is over 65500. The
    // out-of-order setting is off here, so the row length alone forces the key frame.
    CZQImage dark, light;
    Fill(dark, 1280, 832, [](int32_t, int32_t) { return uint8_t(30); });
    Fill(light, 1280, 832, [](int32_t, int32_t) { return uint8_t(220); });
    CVideoEncoderMJPEGDIFF encoder;
    CData settings = Settings({{"Width", 1280}, {"Height", 832}});
    settings.AddBool(TokenTable::Lookup("GenerateOutOfOrderIFrames"), false);
    encoder.Configure(settings);
    VideoEncodeOptions options;
    CMemBlob frame;
    encoder.Encode(frame, dark, options);
    encoder.Encode(frame, light, options);
    EXPECT_EQ(HeaderOf(frame).diffMode, 0);
  }
  // IFrameInterval 0: every frame a key frame; RPFrameInterval 1: every
  // difference frame updates the reference.
  for (auto [key, rp, modes] :
       {std::tuple{0, 4, std::vector<int32_t>{0, 0, 0}}, {60, 1, {0, 5, 5}}, {-1, 4, {0, 3, 3}}}) {
    CVideoEncoderMJPEGDIFF encoder;
    encoder.Configure(
        Settings({{"Width", 64}, {"Height", 32}, {"IFrameInterval", key}, {"RPFrameInterval", rp}}));
    CZQImage small;
    Fill(small, 64, 32, [](int32_t, int32_t) { return uint8_t(60); });
    // An IFrameInterval of -1 brings no further key frame within these three frames, and with an
    // interval of 4 the reference update is not reached either.
    std::vector<int32_t> got;
    for (int i = 0; i < 3; ++i) {
      VideoEncodeOptions options;
      CMemBlob frame;
      encoder.Encode(frame, small, options);
      got.push_back(HeaderOf(frame).diffMode);
    }
    EXPECT_EQ(got, modes) << key << "/" << rp;
  }
}

TEST_F(MjpegDiffEncoderTest, WrongSizesAreRefusedWithTheCounterKept) {
  CVideoEncoderMJPEGDIFF encoder;
  CZQImage right, wrong;
  Fill(right, 320, 240, [](int32_t, int32_t) { return uint8_t(60); });
  Fill(wrong, 640, 480, [](int32_t, int32_t) { return uint8_t(60); });
  VideoEncodeOptions options;
  CMemBlob frame;
  // Before Configure there is no JPEG encoder: Encode throws, while SetQuality reports a failed
  // assertion on stderr and returns. Both texts are compared whole, including path and number.
  EXPECT_EQ(zqtest::CExceptionText([&] { encoder.Encode(frame, right, options); }),
            "Exception [main/target/windll/codec/videoencoder_mjpeg_diff:200] - Using null-pointer");
  ::testing::internal::CaptureStderr();
  encoder.SetQuality(50);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "------------> ASSERTION FAILED at main/target/windll/codec/videoencoder_mjpeg_diff:161 : "
            "encoder_ is false!\n");
  encoder.Configure(Settings({{"Width", 320}, {"Height", 240}}));
  encoder.Encode(frame, right, options);
  // The log is emptied after the good frame, so the single entry expected below must come from the
  // refused one.
  auto& log = zqtest::FreshLog();
  EXPECT_THROW(encoder.Encode(frame, wrong, options), CException);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            (zqtest::LogEntry{1, "main/target/windll/codec/videoencoder_mjpeg_diff", 56,
                              "Image dimensions differ! encoder setting: (320x240, 40x30), input: (640x480, "
                              "80x60)\n"}));
  // The refused picture did not count as a frame. The next good one therefore continues as the
  // second frame, in mode 3, and no new key frame is needed.
  EXPECT_EQ(encoder.GetFrameCounter(), 1u);
  encoder.Encode(frame, right, options);
  EXPECT_EQ(HeaderOf(frame).diffMode, 3);
}

// An input of odd width is taken at its own size: UYVY cannot hold its last
// column, so its key frames are made from the input itself.
TEST_F(MjpegDiffEncoderTest, AnOddWidthInputIsEncodedWhole) {
  // The picture is built as GRAY, which can hold an odd width, and then converted to RGB; Fill
  // would lose the last column.
  const auto greyBlocks = [](CZQImage& rgb, int32_t w, int32_t h,
                             const std::function<uint8_t(int32_t, int32_t)>& value) {
    CZQImage grey;
    grey.CreateBySizeInPixels(PixelFormat::GRAY, w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        grey.GetPtrAs<uint8_t>()[y * grey.GetScanlineSize() + x] = value(x / 16, y / 16);
    rgb.ConvertOrCopy(PixelFormat::RGB, grey);
  };
  CZQImage still, middle, wide;
  // Width 321 is 20 whole blocks and one more column, so bx == 20 is that column alone. Its 180
  // stands far from the 60 beside it, and a lost or repeated column would show up in FarPixels.
  greyBlocks(still, 321, 240, [](int32_t bx, int32_t) { return uint8_t(bx == 20 ? 180 : 60); });
  greyBlocks(middle, 321, 240, [](int32_t bx, int32_t by) {
    return uint8_t(bx == 20 ? 180 : bx == 10 && by == 7 ? 200 : 60);
  });
  greyBlocks(wide, 322, 240, [](int32_t, int32_t) { return uint8_t(60); });
  CVideoEncoderMJPEGDIFF encoder;
  encoder.Configure(Settings({{"Width", 321}, {"Height", 240}}));
  CVideoDecoderMJPEGDIFF decoder;
  decoder.Configure(Settings({{"PixelFormat", 1}}));
  // Both pictures pass through the same encoder and decoder: the second changes block (10, 7)
  // alone, so its last column has to come from the reference the key frame left.
  for (const auto& [picture, mode] : {std::pair{&still, 0}, {&middle, 3}}) {
    VideoEncodeOptions options;
    CMemBlob frame;
    ASSERT_NO_THROW(encoder.Encode(frame, *picture, options));
    EXPECT_EQ(HeaderOf(frame).width, 321);
    EXPECT_EQ(HeaderOf(frame).diffMode, mode);
    CZQImage out;
    decoder.Decode(out, frame);
    ASSERT_EQ(out.GetDxInPixels(), 321);
    EXPECT_EQ(FarPixels(out, *picture), 0) << mode;  // the last column included
  }
  // A wrong input is named at its own size.
  auto& log = zqtest::FreshLog();
  VideoEncodeOptions options;
  CMemBlob frame;
  // Both widths give a thumbnail of 40 x 30, so the refusal has to rest on the full size, 321
  // against 322.
  EXPECT_THROW(encoder.Encode(frame, wide, options), CException);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].text,
            "Image dimensions differ! encoder setting: (321x240, 40x30), input: (322x240, 40x30)\n");
}

TEST_F(MjpegDiffEncoderTest, FramesKeepTheConfiguredQuality) {
  // The quality set afterwards reaches the JPEG encoder, but every frame sets
  // the configured one again.
  CZQImage picture;
  Fill(picture, 64, 32, [](int32_t bx, int32_t by) { return uint8_t(40 + 50 * bx + 30 * by); });
  CZQImage moved;
  Fill(moved, 64, 32, [](int32_t bx, int32_t) { return uint8_t(bx == 1 ? 230 : 40); });
  // One list of frames per run: run 0 encodes with the configured quality alone, run 1 after
  // SetQuality(5). This local hides the fixture's member of the same name inside the test.
  std::vector<Bytes> frames[2];
  for (int set = 0; set < 2; ++set) {
    CVideoEncoderMJPEGDIFF encoder;
    encoder.Configure(Settings({{"Width", 64}, {"Height", 32}, {"JPEGQuality", 80}}));
    if (set == 1) encoder.SetQuality(5);
    for (const CZQImage* p : {&picture, &moved}) {
      VideoEncodeOptions options;
      CMemBlob frame;
      encoder.Encode(frame, *p, options);
      EXPECT_EQ(HeaderOf(frame).quality, 80);
      frames[set].emplace_back(frame.GetPtr(0), frame.GetPtr(frame.GetSize()));
    }
  }
  // Whole frames are compared byte by byte, so a change of quality in the JPEG data would show
  // even where the header still says 80.
  EXPECT_EQ(frames[1], frames[0]);
}

TEST_F(MjpegDiffEncoderTest, AFailedFrameIsFollowedByAKeyFrame) {
  // The mode 5 frame brings the reference thumbnail up to date before its
  // mosaic is compressed; when that fails, no frame went out, and a
  // difference frame against the new reference would leave the decoder's
  // picture stale.
  for (bool advanced : {false, true}) {
    CVideoEncoderMJPEGDIFF encoder;
    CData settings = Settings({{"Width", 320}, {"Height", 240}});
    settings.AddBool(TokenTable::Lookup("AdvancedProfile"), advanced);
    encoder.Configure(settings);
    CZQImage still, moved;
    Fill(still, 320, 240, [](int32_t, int32_t) { return uint8_t(60); });
    Fill(moved, 320, 240, [](int32_t bx, int32_t by) { return uint8_t(bx == 10 && by == 7 ? 200 : 60); });
    CVideoDecoderMJPEGDIFF decoder;
    decoder.Configure(Settings({{"PixelFormat", 1}}));
    CMemBlob frame;
    // Four still frames bring the counter to 4, which makes the next frame a mode 5 one. The
    // decoder takes each of them so that its reference matches the encoder's.
    for (int i = 0; i < 4; ++i) {
      VideoEncodeOptions options;
      encoder.Encode(frame, still, options);
      CZQImage out;
      decoder.Decode(out, frame);
    }
    ASSERT_EQ(encoder.GetFrameCounter(), 4u);
    // The mosaic of five blocks is 80 x 16; its YUV copy is refused.
    frames.SetMaxBytes(zqtest::TestFrameManager::FrameBytes(80, 16, uint32_t(PixelFormat::YUV)) - 1);
    {
      VideoEncodeOptions options;
      CMemBlob failed;
      EXPECT_THROW(encoder.Encode(failed, moved, options), CException);
      EXPECT_EQ(failed.GetSize(), 0) << advanced;
      // Mode 5 proves that the failure came in a frame that updates the reference, the case where
      // going on with differences would do harm. The output blob stays empty.
      EXPECT_EQ(encoder.GetDiffMode(), 5) << advanced;
    }
    frames.SetMaxBytes(INT64_MAX);
    VideoEncodeOptions options;
    // The same picture is sent again. The key frame restarts the counter at 1 and carries all
    // blocks, so the decoder ends up with the moved block although the failed frame never reached
    // it.
    encoder.Encode(frame, moved, options);
    EXPECT_EQ(HeaderOf(frame).diffMode, 0) << advanced;
    EXPECT_EQ(encoder.GetFrameCounter(), 1u) << advanced;
    CZQImage out;
    decoder.Decode(out, frame);
    EXPECT_EQ(FarPixels(out, moved), 0) << advanced;
  }
}

}  // namespace
}  // namespace zqlib
