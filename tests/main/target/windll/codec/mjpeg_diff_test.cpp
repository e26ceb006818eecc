/*
 * Tests the changed-block table, the row helpers of the decoder and the decoder itself. The table
 * tests write block indices, read them back and damage the bytes in between. The decoder tests
 * build frames by hand from a header, a table and a JPEG mosaic, then send them through one
 * decoder whose reference image lives on from frame to frame. What a difference frame shows
 * therefore depends on the key frames and mode 5 frames decoded before it.
 */
#include "main/target/windll/codec/mjpeg_diff.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "main/lib/base/cdata/token_table.h"
#include "tests/main/target/windll/codec/codec_test_util.h"
#include "tests/main/target/windll/codec/recording_logger.h"
#include "tests/support/plain_jpeg.h"
#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::Bytes;
using zqtest::Settings;
using zqtest::View;

TEST(ChangedBlockTable, WorkedExampleBothWays) {
  // With 6 bits the low parts of 5, 70 and 200 are 5, 6 and 8, and the high parts are 0, 1 and 3.
  // The pairs record where the high part rises and by how much: 1 at position 1, then 2 at
  // position 2. Packed from the lowest bit up, 5 + 6 * 64 + 8 * 4096 = 0x8185, stored as 85 81.
  const Bytes table = WriteChangedBlockTable({5, 70, 200}, 6);
  ASSERT_EQ(table.size(), 28u);
  Bytes head(12, 0);
  // The head is three little-endian 32-bit values: the number of blocks, the number of pairs and
  // the bits per index. With two pairs of 4 bytes and 8 packed bytes the table comes to 12 + 8 + 8
  // = 28.
  head[0] = 3, head[4] = 2, head[8] = 6;
  EXPECT_EQ(Bytes(table.begin(), table.begin() + 12), head);
  EXPECT_EQ(Bytes(table.begin() + 12, table.begin() + 20), (Bytes{1, 0, 1, 0, 2, 0, 2, 0}));
  EXPECT_EQ(Bytes(table.begin() + 20, table.begin() + 24), (Bytes{0x85, 0x81, 0, 0}));
  std::vector<uint16_t> list;
  ReadChangedBlockList(list, table.data(), int64_t(table.size()));
  EXPECT_EQ(list, (std::vector<uint16_t>{5, 70, 200}));
}

TEST(ChangedBlockTable, PackingFillsExactlyItsByteCount) {
  struct Case {
    // The packed sizes are whole 4-byte words with one zero word past the data: 15 and 18 bits
    // take 8 bytes, 48 bits take 12, and no data takes 4. The 5-bit case needs no pair because its
    // indices are all below 32.
    uint8_t bits;
    std::vector<uint16_t> indices;
    Bytes packed;
    std::vector<uint16_t> pairs;  // position, increment
  } cases[] = {
      {0, {}, {0, 0, 0, 0}, {}},
      {5, {3, 7, 30}, {0xE3, 0x78, 0, 0, 0, 0, 0, 0}, {}},
      {6, {5, 70, 200}, {0x85, 0x81, 0, 0, 0, 0, 0, 0}, {1, 1, 2, 2}},
      {16, {1, 2, 65535}, {1, 0, 2, 0, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0}, {}},
  };
  for (const Case& c : cases) {
    // The filler 0xEE shows where writing stops: the bytes past the returned size must still hold
    // it.
    Bytes buffer(32, 0xEE);
    std::vector<EscapePair> pairs;
    const int64_t size =
        PackBlockIndices(buffer.data(), pairs, c.indices.data(), uint32_t(c.indices.size()), c.bits);
    ASSERT_EQ(size, int64_t(c.packed.size())) << int(c.bits);
    EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + size), c.packed) << int(c.bits);
    EXPECT_EQ(Bytes(buffer.begin() + size, buffer.end()), Bytes(32 - size_t(size), 0xEE)) << int(c.bits);
    std::vector<uint16_t> flat;
    for (const EscapePair& pair : pairs) flat.insert(flat.end(), {pair.position, pair.increment});
    EXPECT_EQ(flat, c.pairs) << int(c.bits);
  }
}

TEST(ChangedBlockTable, EscapesAndRoundTripsForEveryWidth) {
  // Both ends of the 16-bit range are in the list, and at 0 bits the gaps themselves become the
  // increments, such as 40000 - 901 = 39099. The leading 0 has nothing to add and gets no pair,
  // which leaves 7 pairs for 8 indices.
  const std::vector<uint16_t> some = {0, 1, 3, 4, 900, 901, 40000, 65535};
  // Bits 0: the increments alone carry the indices, one pair per block but
  // a leading index 0.
  const Bytes zero = WriteChangedBlockTable(some, 0);
  EXPECT_EQ(zero.size(), 12 + 4 * (some.size() - 1) + 4);  // P = 7 rounded down to 4
  // The fixed seed gives the same lists on every run, so a failing width can be repeated.
  std::mt19937 random(5);
  for (uint8_t bits = 0; bits <= 16; ++bits) {
    for (int round = 0; round < 5; ++round) {
      std::vector<uint16_t> indices;
      // Indices start below 50 and rise by 1 to 700, so each list is strictly increasing, has at
      // least one entry and stays within 16 bits.
      for (uint32_t v = random() % 50; v < 65536 && indices.size() < 300; v += 1 + random() % 700)
        indices.push_back(uint16_t(v));
      const Bytes table = WriteChangedBlockTable(indices, bits);
      uint32_t escapes;
      std::memcpy(&escapes, &table[4], 4);
      if (bits == 16) {
        // Sixteen bits hold a whole index, so no high part is left to escape.
        EXPECT_EQ(escapes, 0u);
      }
      if (bits == 0) {
        EXPECT_EQ(escapes, indices.size() - (indices[0] == 0 ? 1 : 0));
      }
      std::vector<uint16_t> list;
      ReadChangedBlockList(list, table.data(), int64_t(table.size()));
      EXPECT_EQ(list, indices) << int(bits);
    }
  }
}

TEST(ChangedBlockTable, MalformedTablesAreRefusedBeforeReading) {
  const Bytes good = WriteChangedBlockTable({5, 70, 200}, 6);
  // Overwrites bytes of the good table at an offset. Its head is bytes 0 to 11, the two pairs are
  // 12 to 19 and the packed area is 20 to 27.
  auto with = [&](size_t at, std::initializer_list<uint8_t> bytes) {
    Bytes t = good;
    std::copy(bytes.begin(), bytes.end(), t.begin() + long(at));
    return t;
  };
  // Some cases aim at the arithmetic of the size check. A pair count of 0x7FFFFFFF times 4 wraps
  // in 32 bits. 65537 blocks of 0 bits need no packed data, so the length alone cannot refuse
  // them, yet only 65536 different 16-bit indices exist.
  const Bytes cases[] = {
      Bytes(good.begin(), good.begin() + 11),  // shorter than its head
      Bytes(good.begin(), good.begin() + 27),  // shorter than its packed area
      Bytes(good.begin(), good.begin() + 18),  // shorter than its pairs
      with(8, {17}),                           // Bits 17
      with(4, {0xFF, 0xFF, 0xFF, 0x7F}),       // escape count past the table
      with(12, {2, 0, 1, 0, 1, 0}),            // positions not increasing
      with(16, {3, 0}),                        // position beyond Count
      with(0, {0xFF, 0xFF, 0xFF, 0xFF}),       // Count far beyond the packed area
      with(0, {1, 0, 1, 0, 0, 0, 0, 0, 0}),    // Count 65537 of no bits
  };
  for (const Bytes& table : cases) {
    std::vector<uint16_t> list;
    EXPECT_THROW(ReadChangedBlockList(list, table.data(), int64_t(table.size())), CException);
    // A refused table must not leave part of a list behind, or a caller could draw blocks from it.
    EXPECT_TRUE(list.empty());
  }
}

TEST(BlockRows, CopyAndResidual) {
  const Bytes source = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  Bytes target(12, 0);
  // The width is given in 4-byte units: 1 copies 4 bytes of each 6-byte row and leaves the last
  // two of the target alone.
  CopyBlockRows32(source.data(), target.data(), 6, 6, 1, 2);
  EXPECT_EQ(target, (Bytes{1, 2, 3, 4, 0, 0, 7, 8, 9, 10, 0, 0}));
  CopyBlockRows32(source.data(), target.data(), 6, 6, 0, 2);
  const Bytes base = {10, 10, 10, 200};
  const Bytes mosaic = {128, 0, 255, 100};
  Bytes out(4, 0);
  // This undoes the encoder's residual: base plus twice 128 minus the mosaic byte, clamped to 0 to
  // 255. 128 keeps the 10, 0 gives 10 + 256 and is held at 255, 255 gives 10 - 254 and is held at
  // 0, and 200 with 100 gives 256, held at 255.
  ApplyBlockResidualRows(base.data(), mosaic.data(), out.data(), 4, 4, 4, 1);
  EXPECT_EQ(out, (Bytes{10, 255, 0, 255}));
}

// ---- frames

// A JPEG of a flat grey picture (exact through JPEG at any quality).
Bytes FlatJpeg(int w, int h, uint8_t y) {
  Bytes pixels(size_t(w) * h * 4);
  // Four bytes per pixel: luma, two neutral chroma bytes and one that stays 0.
  for (size_t i = 0; i < pixels.size(); i += 4) pixels[i] = y, pixels[i + 1] = 128, pixels[i + 2] = 128;
  CJPEGEncoder encoder;
  encoder.SetFormat(w, h, 75);
  CMemBlob out(4096);
  int32_t written = 0;
  encoder.Compress(pixels.data(), w * 4, out, written);
  // The blob may be larger than the JPEG, so the returned bytes stop at the written count.
  return Bytes(out.GetPtr(0), out.GetPtr(written));
}

Bytes Frame(int32_t w, int32_t h, int16_t diffFrame, int32_t mode, int32_t blocks, const Bytes& table,
            const Bytes& jpeg) {
  // Fields not set here stay 0, among them pictureOffset and pictureSize; key and difference
  // frames built this way still decode, with the JPEG placed right after the table.
  VideoFrameHeader header{};
  header.version = 3;
  header.headerSize = 112;
  header.videoFormat = 7;
  header.diffFrame = diffFrame;
  header.width = w;
  header.height = h;
  header.diffMode = mode;
  header.blockCount = blocks;
  header.diffDataSize = int32_t(table.size());
  Bytes frame(112);
  std::memcpy(frame.data(), &header, 112);
  frame.insert(frame.end(), table.begin(), table.end());
  frame.insert(frame.end(), jpeg.begin(), jpeg.end());
  // The total size is known only once the table and the JPEG are appended, so it is written into
  // the copied header afterwards, at byte 4.
  header.frameSize = int32_t(frame.size());
  std::memcpy(frame.data() + 4, &header.frameSize, 4);
  return frame;
}

Bytes KeyFrame(int w, int h, uint8_t y) { return Frame(w, h, 0, 0, 0, {}, FlatJpeg(w, h, y)); }

// Blocks of one flat value each side by side in the mosaic.
Bytes DiffFrame(int w, int h, int32_t mode, const std::vector<uint16_t>& blocks, uint8_t y,
                int16_t diffFrame = 1) {
  // A frame without blocks carries no JPEG bytes at all, and the value y is then unused.
  if (blocks.empty()) return Frame(w, h, diffFrame, mode, 0, WriteChangedBlockTable({}, 6), {});
  return Frame(w, h, diffFrame, mode, int32_t(blocks.size()), WriteChangedBlockTable(blocks, 6),
               FlatJpeg(16 * int(blocks.size()), 16, y));
}

// The grey image as rows of text digits per 16 x 16 block: the value of the
// block's first pixel, after checking the block is flat.
std::vector<int> BlockValues(const CZQImage& img, int edge) {
  std::vector<int> values;
  const auto* p = img.GetPtrAs<uint8_t>();
  const int64_t step = img.GetScanlineSize();
  for (int by = 0; by < img.GetDyInPixels() / edge; ++by)
    for (int bx = 0; bx < img.GetDxInPixels() / edge; ++bx) {
      // The block's first pixel stands for the whole block; one differing pixel makes the result a
      // single -1, which matches no expected list. The image must be GRAY, and the edge is 16
      // divided by the scale.
      const uint8_t v = p[by * edge * step + bx * edge];
      for (int y = 0; y < edge; ++y)
        for (int x = 0; x < edge; ++x)
          if (p[(by * edge + y) * step + bx * edge + x] != v) return {-1};
      values.push_back(v);
    }
  return values;
}

// The log is cleared before each test, and afterwards no frame memory may be held. Decoders and
// images have to be gone by then, so they live inside the test bodies.
class MjpegDiffTest : public ::testing::Test {
 protected:
  void SetUp() override { zqtest::FreshLog(); }
  void TearDown() override { EXPECT_EQ(frames.Outstanding(), 0); }
  zqtest::TestFrameManager frames;
};

// A 64 x 32 grey picture of 4 x 2 blocks through one decoder: each step is a
// frame and the blocks it shows.
TEST_F(MjpegDiffTest, FrameSequences) {
  // The steps build on each other. Modes 3 and 4 draw on a copy of the reference, and mode 5
  // writes into it too, so the 60s stay visible from there on. A residual of 0 lifts 10 to 255 and
  // one of 255 drops it to 0. DiffMode 0 with diffFrame 1 is drawn like mode 3. Mode 7 yields an
  // image of the right size whose pixels nobody wrote: 165 is 0xA5.
  struct Step {
    const char* what;
    Bytes frame;
    std::vector<int> shows;
  } steps[] = {
      // New images hold the frame manager's sentinel 0xA5.
      {"difference before any key frame",
       DiffFrame(64, 32, 3, {1}, 90),
       {165, 90, 165, 165, 165, 165, 165, 165}},
      {"key frame", KeyFrame(64, 32, 10), {10, 10, 10, 10, 10, 10, 10, 10}},
      {"no block, no JPEG", DiffFrame(64, 32, 3, {}, 0), {10, 10, 10, 10, 10, 10, 10, 10}},
      {"mode 3", DiffFrame(64, 32, 3, {1, 6}, 200), {10, 200, 10, 10, 10, 10, 200, 10}},
      {"mode 3 left the reference", DiffFrame(64, 32, 3, {}, 0), {10, 10, 10, 10, 10, 10, 10, 10}},
      {"mode 5", DiffFrame(64, 32, 5, {0, 7}, 60), {60, 10, 10, 10, 10, 10, 10, 60}},
      {"mode 5 wrote the reference", DiffFrame(64, 32, 3, {}, 0), {60, 10, 10, 10, 10, 10, 10, 60}},
      {"residual 128", DiffFrame(64, 32, 4, {1}, 128), {60, 10, 10, 10, 10, 10, 10, 60}},
      {"residual 0", DiffFrame(64, 32, 4, {1}, 0), {60, 255, 10, 10, 10, 10, 10, 60}},
      {"residual 255", DiffFrame(64, 32, 4, {2}, 255), {60, 10, 0, 10, 10, 10, 10, 60}},
      {"old difference frame", DiffFrame(64, 32, 0, {3}, 30, 1), {60, 10, 10, 30, 10, 10, 10, 60}},
      {"mode 7", DiffFrame(64, 32, 7, {3}, 30), {165, 165, 165, 165, 165, 165, 165, 165}},
  };
  CVideoDecoderMJPEGDIFF decoder;
  decoder.Configure(Settings({{"PixelFormat", 1}}));
  for (const Step& step : steps) {
    // The input is compared with this copy after decoding, since a decoder must not write into the
    // caller's frame.
    const Bytes copy = step.frame;
    CZQImage out;
    ::testing::internal::CaptureStdout();
    decoder.Decode(out, View(step.frame));
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "") << step.what;
    EXPECT_EQ(out.GetDxInPixels(), 64) << step.what;
    EXPECT_EQ(out.GetDyInPixels(), 32) << step.what;
    EXPECT_EQ(BlockValues(out, 16), step.shows) << step.what;
    EXPECT_EQ(step.frame, copy) << step.what;
  }
}

TEST_F(MjpegDiffTest, ScaleDownTakesEffectAtKeyFrames) {
  CVideoDecoderMJPEGDIFF decoder;
  decoder.Configure(Settings({{"PixelFormat", 1}, {"ScaleDown", 2}}));
  CZQImage out;
  ::testing::internal::CaptureStdout();
  decoder.Decode(out, View(KeyFrame(64, 32, 10)));
  EXPECT_EQ(out.GetDxInPixels(), 32);
  EXPECT_EQ(decoder.GetBaseImage().GetDxInPixels(), 32);
  // The new scale waits for the next key frame, because the reference still has the old size. The
  // difference frame is therefore shown at half size, with blocks of 8 x 8, and the key frame
  // after it comes out 64 wide.
  decoder.Configure(Settings({{"ScaleDown", 1}}));
  decoder.Decode(out, View(DiffFrame(64, 32, 3, {5}, 200)));
  EXPECT_EQ(BlockValues(out, 8), (std::vector<int>{10, 10, 10, 10, 10, 200, 10, 10}));
  decoder.Decode(out, View(KeyFrame(64, 32, 20)));
  EXPECT_EQ(out.GetDxInPixels(), 64);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");

  // A reference of another size is replaced by a blank one, with a message.
  CZQImage small;
  small.CreateBySizeInPixels(PixelFormat::GRAY, 16, 16);
  // The reference is now 16 x 16 while the frame says 64 x 32. The frame lists no blocks, so the
  // message and the new size come from the check of the reference alone.
  decoder.SetBaseImage(small);
  ::testing::internal::CaptureStdout();
  decoder.Decode(out, View(DiffFrame(64, 32, 3, {}, 0)));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[MJPEGDIFF] the frame and decoder dimensions differ: 64x32 <-> 16x16\n");
  EXPECT_EQ(decoder.GetBaseImage().GetDxInPixels(), 64);

  // Scales libjpeg cannot make, or that do not divide, are refused at the key frame.
  for (int32_t scale : {0, 3, 16}) {
    // Configure takes these values without complaint; the key frame is what throws. 3 does not
    // divide 64, and 16 does but is beyond libjpeg's smallest scale of 1/8. The scale in use stays
    // 1.
    decoder.Configure(Settings({{"ScaleDown", scale}}));
    EXPECT_THROW(decoder.Decode(out, View(KeyFrame(64, 32, 10))), CException) << scale;
    EXPECT_EQ(decoder.GetCurrentScale(), 1);
  }
}

TEST_F(MjpegDiffTest, MalformedFramesThrowAndKeepTheReference) {
  CVideoDecoderMJPEGDIFF decoder;
  decoder.Configure(Settings({{"PixelFormat", 3}}));
  CZQImage out;
  decoder.Decode(out, View(KeyFrame(64, 32, 10)));
  // The reference is read as one run of 64 * 32 four-byte pixels, without gaps between rows.
  const Bytes base(decoder.GetBaseImage().GetPtrAs<uint8_t>(),
                   decoder.GetBaseImage().GetPtrAs<uint8_t>() + 64 * 32 * 4);
  // The good frame is mode 5, the mode that writes the reference, so a decoder that drew before
  // checking everything would be caught by the comparison below.
  const Bytes good = DiffFrame(64, 32, 5, {1, 6}, 200);
  // Overwrites one 32-bit header field: byte 88 is diffDataSize, 32 the width and 36 the height.
  auto patched = [&](size_t at, int32_t v) {
    Bytes f = good;
    std::memcpy(&f[at], &v, 4);
    return f;
  };
  // The limits follow from the sizes: a 32-pixel mosaic holds two blocks, not three; a 4 x 2 grid
  // has indices 0 to 7, so 8 is outside; and a cut at byte 120 leaves 8 of the table's 12 head
  // bytes. With width 0 the area is 0 whatever the height, so a check of the area alone would let
  // the huge height pass.
  struct Case {
    const char* what;
    Bytes frame;
  } cases[] = {
      {"table past the end", patched(88, int32_t(good.size()))},
      {"negative table", patched(88, -4)},
      {"table shorter than its head", patched(88, 8)},
      {"count above the mosaic",
       Frame(64, 32, 1, 5, 3, WriteChangedBlockTable({1, 2, 6}, 6), FlatJpeg(32, 16, 9))},
      {"index outside the grid", DiffFrame(64, 32, 5, {1, 8}, 9)},
      {"mosaic cut in its headers", Bytes(good.begin(), good.begin() + 112 + 28 + 100)},
      {"cut inside the table", Bytes(good.begin(), good.begin() + 120)},
      {"no pixel wide", patched(32, 0)},
      {"a huge height without width",
       [&] {
         Bytes f = patched(32, 0);
         const int32_t h = 1 << 29;
         std::memcpy(&f[36], &h, 4);
         return f;
       }()},
  };
  for (const Case& c : cases) {
    EXPECT_ANY_THROW(decoder.Decode(out, View(c.frame))) << c.what;
    const uint8_t* now = decoder.GetBaseImage().GetPtrAs<uint8_t>();
    EXPECT_EQ(Bytes(now, now + base.size()), base) << c.what;
    // An empty difference frame must go through without throwing, which shows that the failure
    // left the decoder usable.
    decoder.Decode(out, View(DiffFrame(64, 32, 3, {}, 0)));  // the next frame decodes
  }
}

// Pictures from plain libjpeg-turbo: the key frame equals a plain decode, and
// each listed block equals its part of the plain-decoded mosaic.
TEST_F(MjpegDiffTest, PlainJpegPicturesDecodeExactly) {
  const zqtest::StreamKind k420 = {"baseline420", 3, 2, 2, false, 0, false};
  const Bytes key = zqtest::MakeStream(k420, 64, 32);
  const Bytes mosaic = zqtest::MakeStream(k420, 32, 16);
  const std::vector<uint16_t> blocks = {2, 5};
  // The frames are encoded by plain libjpeg-turbo and compared with its own decode, so the match
  // must be exact, with no margin for loss.
  for (int32_t format : {1, 2, 3}) {
    CVideoDecoderMJPEGDIFF decoder;
    decoder.Configure(Settings({{"PixelFormat", format}}));
    CZQImage out;
    decoder.Decode(out, View(Frame(64, 32, 0, 0, 0, {}, key)));
    const zqtest::Plain plainKey = zqtest::PlainDecode(key, format, 1);
    decoder.Decode(out, View(Frame(64, 32, 1, 3, 2, WriteChangedBlockTable(blocks, 6), mosaic)));
    const zqtest::Plain plainMosaic = zqtest::PlainDecode(mosaic, format, 1);
    const int bpp = out.GetSampleSize(), c = plainKey.components;
    int mismatches = 0;
    for (int y = 0; y < 32; ++y)
      for (int x = 0; x < 64; ++x) {
        const int block = (y / 16) * 4 + x / 16;
        const uint8_t* want = &plainKey.pixels[size_t(y * 64 + x) * c];
        // A listed block takes its pixels from its place in the mosaic, not in the picture. Pixel
        // (20, 17) lies in block 5, the second in the list, so it comes from mosaic column 16 + 4
        // = 20 of row 1.
        for (size_t k = 0; k < blocks.size(); ++k)
          if (blocks[k] == block) want = &plainMosaic.pixels[size_t((y % 16) * 32 + k * 16 + x % 16) * c];
        const uint8_t* got = out.GetPtrAs<uint8_t>() + int64_t(y) * out.GetScanlineSize() + x * bpp;
        // The components of the plain decode are compared; further bytes of a larger sample are
        // left out.
        for (int i = 0; i < c; ++i) mismatches += got[i] != want[i];
      }
    EXPECT_EQ(mismatches, 0) << format;
  }
}

// A block changes exactly its own samples: 16 / s bytes on 16 / s rows in
// GRAY, 8 / s four-byte samples per row in UYVY.
TEST_F(MjpegDiffTest, BlocksCoverTheirOwnSamplesOnly) {
  for (int32_t format : {1, 5}) {
    for (int32_t scale : {1, 2, 4}) {
      CVideoDecoderMJPEGDIFF decoder;
      decoder.Configure(Settings({{"PixelFormat", format}, {"ScaleDown", scale}}));
      CZQImage key, out;
      decoder.Decode(key, View(KeyFrame(64, 32, 10)));
      decoder.Decode(out, View(DiffFrame(64, 32, 3, {5}, 200)));
      // Block 5 is the second block of the second row, so it starts one block width in and one
      // block height down. At scale 4 the edge is 4, which makes 4 bytes per row in GRAY and 4 / 2
      // * 4 = 8 in UYVY.
      const int32_t edge = 16 / scale, rowBytes = format == 1 ? edge : edge / 2 * 4;
      int changedOutside = 0, unchangedInside = 0;
      for (int32_t y = 0; y < out.GetDy(); ++y)
        for (int32_t i = 0; i < out.GetDx() * out.GetSampleSize(); ++i) {
          const bool inside = y >= edge && y < 2 * edge && i >= rowBytes && i < 2 * rowBytes;
          const bool changed = out.GetPtrAs<uint8_t>()[y * out.GetScanlineSize() + i] !=
                               key.GetPtrAs<uint8_t>()[y * key.GetScanlineSize() + i];
          changedOutside += changed && !inside;
          // Both frames are flat grey, so the chroma bytes are equal in them and a change can be
          // asked of the luma bytes alone.
          unchangedInside += !changed && inside && (format == 1 || i % 2 == 1);  // UYVY luma bytes
        }
      EXPECT_EQ(changedOutside, 0) << format << "/" << scale;
      EXPECT_EQ(unchangedInside, 0) << format << "/" << scale;
    }
  }
}

TEST_F(MjpegDiffTest, BaseImagesAreCopiedAndBroughtToTheFormat) {
  CVideoDecoderMJPEGDIFF decoder;
  decoder.Configure(Settings({{"PixelFormat", 1}}));
  CZQImage given;
  given.CreateBySizeInPixels(PixelFormat::YUV, 64, 32);
  for (int32_t y = 0; y < 32; ++y)
    for (int32_t x = 0; x < 64; ++x) {
      uint8_t* p = given.GetPtrAs<uint8_t>() + y * given.GetScanlineSize() + x * 4;
      p[0] = 77, p[1] = 128, p[2] = 128, p[3] = 0;
    }
  // The reference is handed over as YUV while the decoder works in GRAY; the 77 in the blocks the
  // frame does not list shows that the luma came through the conversion.
  decoder.SetBaseImage(given);
  given.GetPtrAs<uint8_t>()[0] = 1;  // later changes do not reach the copy
  CZQImage out;
  decoder.Decode(out, View(DiffFrame(64, 32, 3, {0}, 200)));
  EXPECT_EQ(out.GetPixelFormat(), PixelFormat::GRAY);
  EXPECT_EQ(BlockValues(out, 16), (std::vector<int>{200, 77, 77, 77, 77, 77, 77, 77}));
  // A key frame picture larger than the header says is cut to the image.
  ::testing::internal::CaptureStdout();
  // The header, not the JPEG, decides the picture size: 32 x 16 leaves two blocks. The message
  // names the frame's size first and then that of the old reference.
  decoder.Decode(out, View(Frame(32, 16, 0, 0, 0, {}, FlatJpeg(64, 48, 50))));
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "[MJPEGDIFF] the frame and decoder dimensions differ: 32x16 <-> 64x32\n");
  EXPECT_EQ(BlockValues(out, 16), (std::vector<int>{50, 50}));
}

TEST_F(MjpegDiffTest, DecodeFrameSwitchesFormatsWithFreshSettings) {
  CVideoDecoderBase* decoder = CreateDecoder(3);
  decoder->Configure(Settings({{"ScaleDown", 2}}));
  CZQImage out;
  // The decoder was made for format 3 and the frame says 7, so the pointer afterwards names a
  // decoder for 7. The ScaleDown of 2 is not carried over, and the picture comes out at its full
  // 64 pixels.
  EXPECT_TRUE(DecodeFrame(decoder, out, View(KeyFrame(64, 32, 10))));
  EXPECT_EQ(decoder->GetVideoFormat(), 7);
  EXPECT_EQ(decoder->GetScaleDown(), 1);
  EXPECT_EQ(out.GetDxInPixels(), 64);
  // The test owns whichever decoder the pointer names after the call, and has to delete it before
  // TearDown counts the frame memory.
  delete decoder;
}

}  // namespace
}  // namespace zqlib
