/*
 * Checks how images are turned into saved blocks, a 32-byte header followed by tightly packed
 * rows, and how they are read back. Expected blocks are put together by hand from a header and a
 * body, so an error made alike by saving and loading still shows. Log lines reach the running test
 * through a global pointer that is set and cleared around it, because the capturing stream lives
 * in the library's logger and outlasts single tests. Every test also ends with a check that all
 * frames were returned. Error texts are compared whole, so the source positions inside them are
 * part of what is tested.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"
#include "main/target/windll/image/zqimage.h"
#include "main/target/windll/image/zqimage_format.h"
#include "main/target/windll/image/zqimagex.h"
#include "tests/support/test_frame_manager.h"
#include "tests/support/zq_expect.h"

namespace zqlib {
namespace {

using zqtest::CExceptionText;
using zqtest::TestFrameManager;
using Block = std::vector<uint8_t>;

// Points at the running test's lines and is null between tests, when the stream drops what it
// gets.
std::vector<std::pair<int, std::string>>* g_lines = nullptr;
class CaptureStream : public ILogStream {
 public:
  void Write(int32_t level, const char* text) override {
    if (g_lines) g_lines->emplace_back(level, text);
  }
};

// Whether the current logger has the capture stream: tearing the components
// down drops the logger with its streams, and a stream added twice would
// record every line twice.
bool g_captureAdded = false;

// Attaches the library once, adds the capture stream when the current logger lacks it, and gives
// each test its own frame manager and list of lines.
class ZQImageFormatTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // A static initialiser runs once per process, so repeating the suite does not add the reset
    // hook a second time.
    static const bool attached = [] {
      zqtest::AttachLibraryOnce();
      // The hook only clears the flag; the next SetUp then adds a new stream to the new logger.
      CComponentRepository::Instance().AddResetHook([] { g_captureAdded = false; });
      return true;
    }();
    (void)attached;
  }
  void SetUp() override {
    if (!g_captureAdded) {
      // The logger keeps the stream, which goes away with it, so nothing here deletes it.
      GetLogger()->AddLogStream(new CaptureStream);
      g_captureAdded = true;
    }
    g_lines = &lines;
  }
  void TearDown() override {
    // Cleared because lines dies with this fixture while the stream lives on.
    g_lines = nullptr;
    // Images are locals of the test bodies and are already destroyed here, so a frame still out is
    // a leak.
    EXPECT_EQ(frames.Outstanding(), 0) << "every frame goes back";
  }
  // Level and text of each line, in the order logged.
  std::vector<std::pair<int, std::string>> lines;
  TestFrameManager frames;
};

// Also checks that the announced size and the end pointer returned by the save agree, for each
// block a test saves.
Block Save(const CZQImage& img) {
  Block b(size_t(img.GetSizeOfSaved()), 0);
  EXPECT_EQ(img.SaveToBuff(b.data()), b.data() + b.size());
  return b;
}

// The total is passed in, not computed, so a test can declare a size that its bytes do not have.
// Offsets 12 and 28 stay zero.
Block Header(int32_t total, int32_t fmt, int32_t dx, int32_t dy, int32_t headerSize = 32) {
  Block h(32, 0);
  auto put = [&](size_t at, int32_t v) { memcpy(h.data() + at, &v, 4); };
  put(0, 1), put(4, total), put(8, headerSize), put(16, fmt), put(20, dx), put(24, dy);
  return h;
}

Block Concat(Block a, const Block& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Fills the image in row order and finds each row through GetPtrAs, so it does not depend on the
// stride. In a 5-pixel RGB image a row is 20 bytes, and byte 24 lands in row 1 at offset 4.
void SetBytes(CZQImage& img, const std::vector<int>& bytes) {
  const size_t row = size_t(img.GetDx() * img.GetSampleSize());
  for (size_t i = 0; i < bytes.size(); ++i)
    img.GetPtrAs<uint8_t>(0, int32_t(i / row))[i % row] = uint8_t(bytes[i]);
}

// Fixes the exact bytes for plain samples, for a view and for packed BOOL8 images.
TEST_F(ZQImageFormatTest, GoldenBlocks) {
  CZQImage gray;
  gray.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  SetBytes(gray, {1, 2, 3, 4});
  EXPECT_EQ(Save(gray), Concat(Header(36, 1, 2, 2), {1, 2, 3, 4}));

  CZQImage wide;
  wide.CreateBySizeInPixels(PixelFormat::RGB, 5, 2);
  std::vector<int> px(40);
  for (int i = 0; i < 40; ++i) px[size_t(i)] = i;
  SetBytes(wide, px);
  CZQImage view;
  // The view skips one 4-byte pixel and takes three from each 20-byte row: bytes 4 to 15 and 24 to
  // 35. Its block is 32 + 24 = 56 bytes, with no trace of the wider source rows.
  view.Install(wide.Impl()->CreateMap(TImageRect{1, 0, 3, 2}));
  Block body;
  for (int i = 4; i < 16; ++i) body.push_back(uint8_t(i));
  for (int i = 24; i < 36; ++i) body.push_back(uint8_t(i));
  EXPECT_EQ(Save(view), Concat(Header(56, 2, 3, 2), body));

  CZQImage b5;
  b5.CreateBySizeInPixels(PixelFormat::BOOL8, 5, 4);
  std::vector<int> bits(20, 0);
  // Bits run on across rows, lowest bit first. Samples 0 and 5 give 0x21, sample 15 gives 0x80,
  // and samples 16 and 19 give 0x09, although a row has only 5 samples.
  bits[0] = bits[5] = bits[15] = bits[16] = bits[19] = 1;
  SetBytes(b5, bits);
  // A BOOL8 body takes samples / 8 + 16 bytes, rounded down: 20 samples give 2 + 16 = 18. What the
  // bits do not use is zero.
  Block expect5 = Concat(Header(32 + 18, 0, 5, 4), {0x21, 0x80, 0x09, 0x00});
  expect5.resize(32 + 18, 0);
  EXPECT_EQ(Save(b5), expect5);

  CZQImage b16;
  b16.CreateBySizeInPixels(PixelFormat::BOOL8, 16, 1);
  SetBytes(b16, std::vector<int>(16, 1));
  // Sixteen samples fill two bytes exactly, and the 16 further bytes are still there.
  Block expect16 = Concat(Header(32 + 18, 0, 16, 1), {0xFF, 0xFF, 0, 0});
  expect16.resize(50, 0);
  EXPECT_EQ(Save(b16), expect16);

  CZQImage b0;
  b0.CreateBySizeInPixels(PixelFormat::BOOL8, 0, 0);
  // Even without samples the 16 bytes remain, hence 48 in total.
  Block expect0 = Header(48, 0, 0, 0);
  expect0.resize(48, 0);
  EXPECT_EQ(Save(b0), expect0);
}

// Any nonzero sample is one set bit: the 2 at index 1 is saved as 0x02 and comes back as 1.
TEST_F(ZQImageFormatTest, StrayBoolValueSavesAsOneBit) {
  CZQImage b;
  b.CreateBySizeInPixels(PixelFormat::BOOL8, 3, 1);
  SetBytes(b, {0, 2, 0});
  const Block saved = Save(b);
  EXPECT_EQ(saved[32], 0x02);
  CZQImage back;
  back.LoadFromBuff(saved.data(), int32_t(saved.size()));
  EXPECT_EQ((std::vector<int>(back.GetPtrAs<uint8_t>(), back.GetPtrAs<uint8_t>() + 3)),
            (std::vector<int>{0, 1, 0}));
}

TEST_F(ZQImageFormatTest, RoundTripOfEveryFormatFromImagesAndViews) {
  // A fixed seed keeps the pixels the same on every run.
  std::mt19937 rng(3);
  for (uint32_t f = 0; f < kPixelFormatCount; ++f) {
    const auto fmt = PixelFormat(f);
    CZQImage img;
    // The size is in pixels. It is a multiple of 16 both ways, so even 16 by 16 blocks fit, as 4
    // by 2 samples.
    img.CreateBySizeInPixels(fmt, 64, 32);
    const int32_t rowBytes = img.GetDx() * img.GetSampleSize();
    for (int32_t y = 0; y < img.GetDy(); ++y) {
      for (int32_t i = 0; i < rowBytes; ++i) {
        // BOOL8 gets only 0 and 1, because other values come back as 1 and would fail the byte
        // comparison.
        img.GetPtrAs<uint8_t>(0, y)[i] = uint8_t(fmt == PixelFormat::BOOL8 ? rng() % 2 : rng());
      }
    }
    CZQImage view;
    // The view is the right half of the upper rows, so its start and its stride both differ from a
    // packed image. For 4 by 2 samples it is 2 by 1.
    const int32_t vdx = std::max(1, img.GetDx() / 2), vdy = std::max(1, img.GetDy() / 2);
    view.Install(img.Impl()->CreateMap(TImageRect{img.GetDx() - vdx, 0, vdx, vdy}));
    for (const CZQImage* src : {&img, &view}) {
      const Block saved = Save(*src);
      CZQImage back;
      back.LoadFromBuff(saved.data(), int32_t(saved.size()));
      ASSERT_EQ(back.GetPixelFormat(), fmt);
      ASSERT_EQ(back.GetDx(), src->GetDx());
      ASSERT_EQ(back.GetDy(), src->GetDy());
      const size_t row = size_t(src->GetDx() * src->GetSampleSize());
      for (int32_t y = 0; y < src->GetDy(); ++y) {
        // Compared row by row, since the view's rows lie further apart than those of the loaded
        // image.
        ASSERT_EQ(
            memcmp(back.GetPtrAs<uint8_t>(0, y), const_cast<CZQImage*>(src)->GetPtrAs<uint8_t>(0, y), row), 0)
            << "format " << f << " row " << y;
      }
    }
  }
}

// A refused block must throw before a frame is requested and must leave the old pixels where they
// were.
TEST_F(ZQImageFormatTest, LoadFailuresLeaveTheImage) {
  CZQImage img;
  img.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  const void* before = img.GetPtrAs<void>();
  const Block good = Concat(Header(36, 1, 2, 2), {1, 2, 3, 4});
  Block badFormat = good;
  badFormat[16] = 9;
  Block negative = Header(32, 1, 2, -1);
  // Format 8 has 384 bytes per sample, so one row would need 0x1800000180 bytes, more than 32 bits
  // hold and far more than the 32 given.
  Block huge = Header(32, 8, 0x10000001, 1);
  struct Case {
    const char* name;
    Block bytes;
    // The size told to the loader, which may be less than the bytes really there: the good 36-byte
    // block is offered as 31 and as 35.
    int32_t size;
    std::string text;
  } cases[] = {
      {"31 bytes", good, 31, "Exception [main/target/windll/image/zqimage:351] - Invalid or nullptr memory!"},
      {"one byte short", good, 35,
       "Exception [main/target/windll/image/zqimage:351] - Invalid or nullptr memory!"},
      {"format 9", badFormat, 36, "Exception [main/target/windll/image/zqimage:109] - Wrong format"},
      {"negative dy", negative, 32, "Exception [main/target/windll/image/zqimage_impl:297] - Invalid range"},
      {"huge dx", huge, 32, "Exception [main/target/windll/image/zqimage:351] - Invalid or nullptr memory!"},
  };
  // Taken after the image got its own frame, so any growth comes from a refused load.
  const size_t allocs = frames.Allocs().size();
  for (const Case& c : cases) {
    EXPECT_EQ(CExceptionText([&] { img.LoadFromBuff(c.bytes.data(), c.size); }), c.text) << c.name;
  }
  EXPECT_EQ(CExceptionText([&] { img.LoadFromBuff(nullptr, 64); }),
            "Exception [main/target/windll/image/zqimage:351] - Invalid or nullptr memory!");
  EXPECT_EQ(frames.Allocs().size(), allocs) << "no frame for a refused block";
  EXPECT_EQ(img.GetPtrAs<void>(), before);
}

// A row without samples costs nothing: a 32-byte block may declare two
// billion of them, and loading or saving it must not walk them.
TEST_F(ZQImageFormatTest, RowsWithoutSamplesAreNotWalked) {
  struct Case {
    int32_t fmt, dy;
    // 16 for BOOL8, whose trailing bytes are saved even without samples, and 0 for the other
    // formats. The last case divides by 16 because each of its rows is 16 pixels high and the
    // pixel height must fit in an int32.
    int32_t body;  // the declared body of the block saved back
  } cases[] = {
      {0, INT32_MAX, 16}, {0, 1 << 20, 16},  {0, 1, 16},
      {1, INT32_MAX, 0},  {2, INT32_MAX, 0}, {8, INT32_MAX / 16, 0},
  };
  for (const Case& c : cases) {
    CZQImage img;
    // The counter keeps running across images, so only differences mean anything.
    const uint64_t before = ImageRowsWalked();
    img.LoadFromBuff(Header(32, c.fmt, 0, c.dy).data(), 32);
    ASSERT_EQ(img.GetDx(), 0) << c.fmt << " x " << c.dy;
    ASSERT_EQ(img.GetDy(), c.dy);
    ASSERT_EQ(int32_t(img.GetPixelFormat()), c.fmt);
    Block expect = Header(32 + c.body, c.fmt, 0, c.dy);
    expect.resize(size_t(32 + c.body), 0);
    EXPECT_EQ(Save(img), expect) << c.fmt << " x " << c.dy;
    EXPECT_EQ(ImageRowsWalked() - before, 0u) << c.fmt << " x " << c.dy;
  }

  // The packers on their own.
  uint8_t word[2] = {0xAA, 0xAA};
  const uint64_t before = ImageRowsWalked();
  // With no samples per row the null pixel pointer must not be touched, however many rows are
  // declared.
  PackBool8Bits(word, nullptr, 0, INT32_MAX, 0);
  UnpackBool8Bits(nullptr, 0, word, 0, INT32_MAX);
  EXPECT_EQ(ImageRowsWalked() - before, 0u);
  // Both bytes started as 0xAA, so zero proves that the packer wrote them.
  EXPECT_EQ(word[0] | word[1], 0) << "one zero word for no samples";
}

// One sample a row over a million rows still packs and unpacks bit for bit,
// walking each row once each way.
TEST_F(ZQImageFormatTest, TallOneColumnBoolImageRoundTrips) {
  constexpr int32_t kRows = 1 << 20;
  CZQImage img;
  img.CreateBySizeInPixels(PixelFormat::BOOL8, 1, kRows);
  std::mt19937 rng(7);
  std::vector<uint8_t> bits(kRows);
  for (int32_t y = 0; y < kRows; ++y) *img.GetPtrAs<uint8_t>(0, y) = bits[size_t(y)] = uint8_t(rng() & 1);
  const uint64_t before = ImageRowsWalked();
  const Block saved = Save(img);
  // One bit per row: 32 + 131072 + 16 = 131120 bytes.
  ASSERT_EQ(saved.size(), size_t(32 + kRows / 8 + 16));
  // With one sample per row, bit i of the body is simply row i; nothing pads a row to a full byte.
  for (int32_t i = 0; i < kRows; ++i) {
    ASSERT_EQ((saved[32 + size_t(i / 8)] >> (i % 8)) & 1, bits[size_t(i)]) << "sample " << i;
  }
  CZQImage back;
  back.LoadFromBuff(saved.data(), int32_t(saved.size()));
  EXPECT_EQ(ImageRowsWalked() - before, 2u * kRows);
  ASSERT_EQ(back.GetDy(), kRows);
  for (int32_t y = 0; y < kRows; ++y)
    ASSERT_EQ(*back.GetPtrAs<uint8_t>(0, y), bits[size_t(y)]) << "row " << y;
}

// The low-level loader only logs an unexpected version and carries on, returning the end of the
// block as usual.
TEST_F(ZQImageFormatTest, VersionTwoIsLoggedAndLoaded) {
  Block v2 = Concat(Header(36, 1, 2, 2), {9, 8, 7, 6});
  v2[0] = 2;
  CZQImage img;
  EXPECT_EQ(img.LoadFromBuff(v2.data(), 36), v2.data() + 36);
  EXPECT_EQ(img.GetPtrAs<uint8_t>()[3], 6);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, 1);
  EXPECT_EQ(lines[0].second, "EXCEPTION! main/target/windll/image/zqimage:356: ver != 1should be false!");
}

TEST_F(ZQImageFormatTest, BinDataCarriers) {
  CZQImage gray;
  gray.CreateBySizeInPixels(PixelFormat::GRAY, 2, 2);
  SetBytes(gray, {1, 2, 3, 4});
  // Longer than the block and with a nonzero start, so the save has to reset the start and shrink
  // the buffer from 100 to 36 bytes.
  auto bin = std::make_shared<CBinData>(Block(100, 0xEE));
  bin->start = 10;
  gray.SaveToBindata(bin);
  EXPECT_EQ(bin->start, 0u);
  EXPECT_EQ(*bin->buffer, Concat(Header(36, 1, 2, 2), {1, 2, 3, 4})) << "cut to the block";
  auto fresh = gray.ToBindata();
  EXPECT_EQ(*fresh->buffer, *bin->buffer);

  CZQImage empty;
  EXPECT_EQ(CExceptionText([&] { empty.ToBindata(); }),
            "Exception [main/target/windll/image/zqimage:449] - Using null-pointer");

  CZQImage loaded;
  auto shifted = std::make_shared<CBinData>(Concat({0xAA, 0xBB}, *fresh->buffer));
  // Loading begins at start, so the two bytes in front are skipped.
  shifted->start = 2;
  loaded.FromBindata(shifted);
  EXPECT_EQ(loaded.GetPtrAs<uint8_t>()[2], 3);

  auto v2 = std::make_shared<CBinData>(*fresh->buffer);
  (*v2->buffer)[0] = 2;
  // FromBindata refuses version 2, while LoadFromBindata below takes the same block. The pixel
  // checked next shows that the refusal changed nothing.
  EXPECT_EQ(CExceptionText([&] { loaded.FromBindata(v2); }),
            "Exception [main/target/windll/image/zqimage:291] - Wrong format");
  EXPECT_EQ(loaded.GetPtrAs<uint8_t>()[2], 3);
  loaded.LoadFromBindata(v2);  // no version test here; only the guard line
  EXPECT_EQ(lines.size(), 1u);

  // Null data does not throw: the image becomes GRAY, 16 by 1.
  loaded.FromBindata(nullptr);
  EXPECT_EQ(loaded.GetPixelFormat(), PixelFormat::GRAY);
  EXPECT_EQ(loaded.GetDx(), 16);
  EXPECT_EQ(loaded.GetDy(), 1);
}

// An image source with its own copy of the pixels and a freely chosen row distance, so rows can be
// padded.
class Source : public ImageSource {
 public:
  Source(PixelFormat f, int32_t dx, int32_t dy, int32_t bpr, std::vector<uint8_t> px)
      : f_(f), dx_(dx), dy_(dy), bpr_(bpr), px_(std::move(px)) {}
  int32_t GetDx() const override { return dx_; }
  int32_t GetDy() const override { return dy_; }
  int32_t GetBytesPerRow() const override { return bpr_; }
  PixelFormat GetPixelFormat() const override { return f_; }
  const void* GetData() const override { return px_.data(); }

 private:
  PixelFormat f_;
  int32_t dx_, dy_, bpr_;
  std::vector<uint8_t> px_;
};

TEST_F(ZQImageFormatTest, ToCDataPacksAndCopies) {
  CData node;
  Source packedGray(PixelFormat::GRAY, 3, 1, 3, {0, 7, 0});
  // The last argument asks for packing. Three GRAY samples 0, 7, 0 become BOOL8 bits, with only
  // bit 1 set, so the first body byte is 2.
  ToCData(&packedGray, 779, node, true);
  ASSERT_EQ(node.GetCount(), 1u);
  // May refer into the node's own storage, so it is used up before the next element is added.
  const auto& bin = node.GetElement(0).value.GetBinData();
  ASSERT_TRUE(bin);
  EXPECT_EQ(node.GetElement(0).value.GetType(), CData::kBinData);
  const Block& b = *bin->buffer;
  EXPECT_EQ(int(b[16]), 0) << "BOOL8";
  EXPECT_EQ(b[32], 2);
  EXPECT_EQ(b[33], 0);
  CZQImage back;
  back.LoadFromBindata(bin);
  EXPECT_EQ((std::vector<int>(back.GetPtrAs<uint8_t>(), back.GetPtrAs<uint8_t>() + 3)),
            (std::vector<int>{0, 1, 0}));

  // A padded RGB source: rows of 2 pixels stored 12 bytes apart.
  std::vector<uint8_t> px(24);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i);
  // Each row has 8 bytes of pixels and 4 of padding. The block keeps 2 x 8 = 16, and row 1 starts
  // with source byte 12; its second pixel ends with 12 + 4 + 3 = 19.
  Source padded(PixelFormat::RGB, 2, 2, 12, px);
  ToCData(&padded, 780, node, false);
  const auto& pb = node.GetElement(1).value.GetBinData();
  EXPECT_EQ(pb->buffer->size(), 32u + 16u);
  CZQImage rgb;
  rgb.LoadFromBindata(pb);
  EXPECT_EQ(rgb.GetDx(), 2);
  EXPECT_EQ(rgb.GetPtrAs<uint8_t>(0, 1)[0], 12);
  EXPECT_EQ(rgb.GetPtrAs<uint8_t>(1, 1)[3], 19);

  // Packing accepts GRAY only; another format is logged first and then thrown.
  Source yuv(PixelFormat::YUV, 1, 1, 4, {1, 2, 3, 4});
  EXPECT_EQ(CExceptionText([&] { ToCData(&yuv, 1, node, true); }),
            "Exception [main/target/windll/image/zqimagex:14] - Wrong format");
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), (std::pair<int, std::string>{
                              1, "Invalid format for packed image! Can only pack PixelFormat::GRAY!"}));
  EXPECT_EQ(CExceptionText([&] { ToCData(nullptr, 1, node, false); }),
            "Exception [main/target/windll/image/zqimagex:8] - Using null-pointer");
  // Neither failed call added an element beside the two good ones.
  EXPECT_EQ(node.GetCount(), 2u);
}

}  // namespace
}  // namespace zqlib
