// The six image exports as a host uses them, through libZQLib-6.so.
#include <gtest/gtest.h>

extern "C" {
#include <libavutil/frame.h>
}

#include <cstring>
#include <string>
#include <vector>

#include "tests/main/target/windll/exports/export_capture.h"
#include "tests/support/test_frame_manager.h"
#include "zqlib.h"

namespace {

using zqtest::TestFrameManager;

using zqtest::g_reported;
using zqtest::HandlerFn;
using zqtest::LogFn;
using zqtest::RegisterThroughExport;
using zqtest::Reported;
using zqtest::WriteFn;
using zqtest::Written;

class ImageExportsTest : public zqtest::ExportTest {};

// Builds the 32-byte block header: total size at 4, header size at 8, format at 16, width at 20
// and height at 24, with the rest zero apart from the 1 at offset 0. The total must include these
// 32 bytes.
std::vector<uint8_t> Header(int32_t total, int32_t fmt, int32_t dx, int32_t dy) {
  std::vector<uint8_t> h(32, 0);
  auto put = [&](size_t at, int32_t v) { memcpy(h.data() + at, &v, 4); };
  put(0, 1), put(4, total), put(8, 32), put(16, fmt), put(20, dx), put(24, dy);
  return h;
}

TEST_F(ImageExportsTest, EmptyImageHasNoFrameAndCannotBeSaved) {
  zqlib_image* img = zqlib_zqimage_create();
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(zqlib_zqimage_get_avframe(img), nullptr);
  Written w;
  // Saving without a frame fails before the write callback is reached, so the host sees no partial
  // block, just one level 1 log line.
  zqlib_zqimage_saveToZQMem(img, &w, &WriteFn);
  EXPECT_EQ(w.calls, 0);
  ASSERT_EQ(reported.log.size(), 1u);
  EXPECT_EQ(reported.log[0],
            (std::pair<int, std::string>{1,
                                         "CException (zqlib_zqimage_saveToZQMem): 'Exception "
                                         "[main/target/windll/image/zqimage:449] - Using null-pointer'!"}));
  zqlib_zqimage_destroy(img);
  zqlib_zqimage_destroy(nullptr);
}

TEST_F(ImageExportsTest, FramesGoInAndComeBack) {
  AVFrame* frame = TestFrameManager::MakeFrame(4, 2, 9);
  // Format 9 is refused and the frame is not taken over, so the same frame can be used for the
  // valid call below.
  EXPECT_EQ(zqlib_zqimage_create_avframe(frame, 9), nullptr);
  ASSERT_EQ(reported.handled.size(), 1u);
  EXPECT_EQ(reported.handled[0], "Exception [main/target/windll/image/zqimage:147] - Wrong format");
  EXPECT_TRUE(frames.Frees().empty()) << "the frame stays the host's";

  zqlib_image* img = zqlib_zqimage_create_avframe(frame, 1);
  ASSERT_NE(img, nullptr);
  EXPECT_EQ(zqlib_zqimage_get_avframe(img), frame);
  // A successful create passes ownership to the image, so destroying it hands the frame to the
  // registered free function.
  zqlib_zqimage_destroy(img);
  ASSERT_EQ(frames.Frees().size(), 1u);
  EXPECT_EQ(frames.Frees()[0], frame);
  // TearDown expects no frames outstanding, so this free without a matching allocation is taken
  // out of the record.
  const_cast<std::vector<AVFrame*>&>(frames.Frees()).clear();  // made by the test, not by Allocs
}

TEST_F(ImageExportsTest, SaveAndLoadThroughMemoryBlocks) {
  // 36 is the 32-byte header plus 2 x 2 pixels of one byte each.
  std::vector<uint8_t> golden = Header(36, 1, 2, 2);
  golden.insert(golden.end(), {1, 2, 3, 4});
  zqlib_buffer in{golden.data(), int64_t(golden.size())};
  zqlib_image* img = zqlib_zqimage_create();
  zqlib_zqimage_loadFromZQMem(img, &in);
  AVFrame* f = zqlib_zqimage_get_avframe(img);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->width, 2);
  // Reading four bytes in one run also requires that the two rows lie next to each other without
  // padding.
  EXPECT_EQ(std::vector<uint8_t>(f->data[0], f->data[0] + 4), (std::vector<uint8_t>{1, 2, 3, 4}));
  Written w;
  zqlib_zqimage_saveToZQMem(img, &w, &WriteFn);
  EXPECT_EQ(w.calls, 1);
  EXPECT_EQ(w.bytes, golden) << "reserved bytes zero";

  // BOOL8 blocks: 5 x 4 (18-byte body, 14 of it zero), 16 x 1 and 0 x 0.
  struct {
    int32_t dx, dy;
    std::vector<uint8_t> bits;
  } bools[] = {{5, 4, {0x21, 0x80, 0x09, 0x00}}, {16, 1, {0xFF, 0xFF, 0, 0}}, {0, 0, {0, 0}}};
  // The same image is loaded again for each block, so every load has to replace the previous
  // frame; TearDown notices one that was not given back.
  for (const auto& b : bools) {
    // The body is the whole bytes of the bits plus 16. For 5 x 4 that is 20 / 8 + 16 = 18, and the
    // last 4 bits fall into the third byte, within the extra 16. An empty image still has 16.
    const int32_t body = b.dx * b.dy / 8 + 16;
    std::vector<uint8_t> block = Header(32 + body, 0, b.dx, b.dy);
    block.insert(block.end(), b.bits.begin(), b.bits.end());
    block.resize(size_t(32 + body), 0);
    zqlib_buffer bin{block.data(), int64_t(block.size())};
    zqlib_zqimage_loadFromZQMem(img, &bin);
    Written out;
    zqlib_zqimage_saveToZQMem(img, &out, &WriteFn);
    EXPECT_EQ(out.calls, 1);
    EXPECT_EQ(out.bytes, block) << b.dx << " x " << b.dy;
  }
  zqlib_zqimage_destroy(img);
  EXPECT_TRUE(reported.log.empty());
}

TEST_F(ImageExportsTest, BadBlocksAndNullsAreLoggedFailures) {
  zqlib_image* img = zqlib_zqimage_create();
  std::vector<uint8_t> shortBlock(20, 0);
  // 20 bytes cannot hold the 32-byte header.
  zqlib_buffer b{shortBlock.data(), 20};
  zqlib_zqimage_loadFromZQMem(img, &b);
  zqlib_buffer negative{shortBlock.data(), -1};
  zqlib_zqimage_loadFromZQMem(img, &negative);
  // A size of 2^32 would become 0 if it were cut to 32 bits, so it must be refused at full width.
  zqlib_buffer huge{shortBlock.data(), int64_t(1) << 32};
  zqlib_zqimage_loadFromZQMem(img, &huge);
  zqlib_zqimage_loadFromZQMem(img, nullptr);
  zqlib_zqimage_loadFromZQMem(nullptr, &b);
  Written w;
  zqlib_zqimage_saveToZQMem(nullptr, &w, &WriteFn);
  zqlib_zqimage_saveToZQMem(img, &w, nullptr);
  EXPECT_EQ(zqlib_zqimage_get_avframe(nullptr), nullptr);
  EXPECT_EQ(w.calls, 0);
  // Five loads, two saves and one frame query fail, and each is reported once to the logger and
  // once to the handler.
  EXPECT_EQ(reported.log.size(), 8u);
  EXPECT_EQ(reported.handled.size(), 8u);
  for (const auto& [level, text] : reported.log) EXPECT_EQ(level, 1) << text;
  EXPECT_EQ(zqlib_zqimage_get_avframe(img), nullptr) << "nothing was loaded";
  zqlib_zqimage_destroy(img);
}

}  // namespace
