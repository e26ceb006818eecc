/*
 * Exercises pixel format mappings, frame allocation and the image class, both inside the program
 * and across the C boundary of the zqlib library. The fixture registers an allocator pair that
 * records the frames the library holds, next to a log collector, so a test can assert on leaks, on
 * frames handed over and on refusals by name. SetUp empties that shared state after registering,
 * and TearDown checks for leaks before it puts the program's own functions back. Saved pictures
 * are compared as raw blocks: a 32-byte header of 32-bit integers, then the pixel bytes.
 */
#include "duzudora/video/zq_image.h"

extern "C" {
#include <libavutil/frame.h>
}

#include <elf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "tests/duzudora/video/mem_of.h"
#include "tests/support/file_bytes.h"

namespace duzudora {
namespace {

// ---- the library's log and a counting frame manager ----------------------------

std::mutex gLibraryLogLock;
// Read and changed only under the lock above, so a log call on another thread cannot collide with
// a test that takes the lines.
std::vector<std::string> gLibraryLog;

// Null text is kept as an empty line, so a message without text still counts where a test compares
// the number of lines.
void CollectLibraryLog(int32_t, const char* text) {
  std::lock_guard guard(gLibraryLogLock);
  gLibraryLog.emplace_back(text ? text : "");
}

// Reading and emptying happen in one locked step, so no line is lost or seen twice. Calling it
// without using the result discards what was logged so far.
std::vector<std::string> TakeLibraryLog() {
  std::lock_guard guard(gLibraryLogLock);
  return std::exchange(gLibraryLog, {});
}

// Wraps the program's frame manager, counting the frames the library holds.
std::set<AVFrame*> gLibraryFrames;
// Rises when the library frees a frame that CountingAlloc did not make, which is how a test sees
// that the library took over a frame of the program.
int gForeignFrees = 0;

// A failed allocation passes on as null and never enters the set, so the leak check deals with
// real frames only.
AVFrame* CountingAlloc(uint32_t dx, uint32_t dy, uint32_t format) {
  AVFrame* frame = AllocAVFrame(dx, dy, format);
  if (frame) gLibraryFrames.insert(frame);
  return frame;
}

// Both kinds of frame end in FreeAVFrame, and only the counting differs. A null frame would count
// as foreign too, because the set never holds null.
void CountingFree(AVFrame* frame) {
  if (gLibraryFrames.erase(frame) == 0) ++gForeignFrees;  // a frame the program handed over
  FreeAVFrame(frame);
}

class ZQImageTest : public ::testing::Test {
 protected:
  // The local static runs its initialiser on the first call only, and the comma expression gives
  // it a value to store whatever the registration returns.
  static void SetUpTestSuite() {
    // Once per process: the library keeps a log function for good, and one
    // added again at a repeated run would get every line twice.
    static const bool registered = (zqlib_registerLogger(&CollectLibraryLog), true);
    (void)registered;
  }
  void SetUp() override {
    // Registering comes before the clearing below, so anything logged or freed while the functions
    // are swapped does not count against the test.
    zqlib_registerAVFrameMgr(&CountingAlloc, &CountingFree, &DebugOutput, false);
    gLibraryFrames.clear();
    gForeignFrees = 0;
    TakeLibraryLog();
  }
  void TearDown() override {
    // The locals of the test body are already destroyed here, so images made there have had their
    // chance to release their frames, and whatever is left in the set leaked.
    EXPECT_TRUE(gLibraryFrames.empty()) << gLibraryFrames.size() << " library frames not freed";
    // Without this, tests outside the fixture would run with the counting functions, and
    // StartUpRegisteredTheFrameManager would depend on the test order.
    zqlib_registerAVFrameMgr(&AllocAVFrame, &FreeAVFrame, &DebugOutput, false);
  }
};

// Copies the content, so the result stays valid after a temporary block, such as the one from
// SaveToZQMem, is gone. A size of 0 gives an empty vector.
std::vector<uint8_t> Bytes(const IZQMemPtr& mem) {
  const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
  return std::vector<uint8_t>(p, p + mem->GetSize());
}

// The copy avoids an unaligned read. It takes the bytes in host order, so the value is
// little-endian on a little-endian host, and the caller must make sure that four bytes exist at
// the offset.
int32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  int32_t v = 0;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Seven integers fill 28 of the 32 bytes and the rest stays 0. The second one is the total length,
// so a body of 768 gives 800. The body itself is not appended: callers add it, or leave it short
// on purpose.
std::vector<uint8_t> Header(int32_t format, int32_t dx, int32_t dy, int32_t bodySize) {
  std::vector<uint8_t> b(32, 0);
  const int32_t fields[] = {1, 32 + bodySize, 32, 0, format, dx, dy};
  std::memcpy(b.data(), fields, sizeof(fields));
  return b;
}

// Fills every row's bytes with a pattern of (x, y); BOOL8 gets 0 and 1.
void Fill(IZQImage& image, int32_t rowBytes) {
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    auto* row = static_cast<uint8_t*>(image.GetScanLine(y));
    for (int32_t x = 0; x < rowBytes; ++x) {
      // The cast wraps at 256, so neighbouring rows and columns differ: x = 2, y = 1 gives 14 + 31
      // + 1 = 46. For code 0, x = 1, y = 2 gives 1 because the sum 3 divides by 3.
      row[x] = image.GetPixelFormat() == 0 ? uint8_t((x + y) % 3 == 0) : uint8_t(x * 7 + y * 31 + 1);
    }
  }
}

// Collects just the first rowBytes of each row, so two images with different row padding still
// compare equal when their pixels match.
std::vector<uint8_t> Rows(IZQImage& image, int32_t rowBytes) {
  std::vector<uint8_t> out;
  for (int32_t y = 0; y < image.GetHeight(); ++y) {
    const auto* row = static_cast<const uint8_t*>(image.GetScanLine(y));
    out.insert(out.end(), row, row + rowBytes);
  }
  return out;
}

// ---- mappings --------------------------------------------------------------------

TEST(ZQPixelFormatMapping, FFmpegToProgram) {
  // Several formats share a code, such as YUV420P and YUVJ420P on 8, so the mapping cannot be
  // reversed exactly. AV_PIX_FMT_NONE gives -1 even with the raising form, so "no format" is not
  // an error.
  const struct {
    AVPixelFormat av;
    TZQPixelFormat zq;
  } cases[] = {
      {AV_PIX_FMT_YUV420P, 8}, {AV_PIX_FMT_YUVJ420P, 8},  {AV_PIX_FMT_YUYV422, 4}, {AV_PIX_FMT_RGB24, 3},
      {AV_PIX_FMT_GRAY8, 0},   {AV_PIX_FMT_UYVY422, 5},   {AV_PIX_FMT_NV12, 9},    {AV_PIX_FMT_DXVA2_VLD, 9},
      {AV_PIX_FMT_BGRA, 2},    {AV_PIX_FMT_RGB565LE, 10}, {AV_PIX_FMT_NONE, -1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AVPixelFormatToZQPixelFormat(c.av, true), c.zq) << c.av;
    EXPECT_EQ(AVPixelFormatToZQPixelFormat(c.av, false), c.zq) << c.av;
  }
  // Without raising, an unmapped format gives the same -1 as AV_PIX_FMT_NONE. Only the raising
  // form tells the two apart.
  for (AVPixelFormat unmapped : {AV_PIX_FMT_RGBA, AV_PIX_FMT_YUV444P, AV_PIX_FMT_RGB565BE}) {
    EXPECT_EQ(AVPixelFormatToZQPixelFormat(unmapped, false), -1);
    try {
      AVPixelFormatToZQPixelFormat(unmapped, true);
      ADD_FAILURE() << "no exception for " << unmapped;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "AVPixelFormatToZQPixelFormat: Unsupported pixel format.");
    }
  }
}

TEST(ZQPixelFormatMapping, ProgramToFFmpegAndSampleData) {
  // A sample is the smallest whole unit of a row: codes 4 and 5 pack two pixels into 4 bytes, so 6
  // pixels take 3 samples or 12 bytes. Code 3 counts 3 bytes here although it maps to the 4-byte
  // BGRA, so its sample size must not be derived from the FFmpeg format.
  const struct {
    TZQPixelFormat zq;
    AVPixelFormat av;
    int32_t sampleSize, sampleWidth;
  } cases[] = {
      {0, AV_PIX_FMT_GRAY8, 1, 1},   {1, AV_PIX_FMT_GRAY8, 1, 1},   {2, AV_PIX_FMT_BGRA, 4, 1},
      {3, AV_PIX_FMT_BGRA, 3, 1},    {4, AV_PIX_FMT_YUYV422, 4, 2}, {5, AV_PIX_FMT_UYVY422, 4, 2},
      {8, AV_PIX_FMT_YUV420P, 1, 1}, {9, AV_PIX_FMT_NV12, 1, 1},    {10, AV_PIX_FMT_RGB565LE, 2, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ZQPixelFormatToAVPixelFormat(c.zq, true), c.av) << c.zq;
    int32_t size = 0, width = 0;
    GetPixelFormatData(c.zq, size, width);
    EXPECT_EQ(size, c.sampleSize) << c.zq;
    EXPECT_EQ(width, c.sampleWidth) << c.zq;
  }
  EXPECT_EQ(ZQPixelFormatToAVPixelFormat(-1, true), AV_PIX_FMT_NONE);
  for (TZQPixelFormat unmapped : {6, 7, 11}) {
    EXPECT_EQ(ZQPixelFormatToAVPixelFormat(unmapped, false), AV_PIX_FMT_NONE);
    try {
      ZQPixelFormatToAVPixelFormat(unmapped, true);
      ADD_FAILURE() << "no exception for " << unmapped;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "AVPixelFormatToZQPixelFormat: Unsupported pixel format.");
    }
    int32_t size = 0, width = 0;
    try {
      GetPixelFormatData(unmapped, size, width);
      ADD_FAILURE() << "no exception for " << unmapped;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "GetPixelFormatData: Unsupported pixel format.");
    }
  }
}

TEST(ZQPixelFormatMapping, Direct3D) {
  const struct {
    D3DFORMAT d3d;
    AVPixelFormat av;
  } toFFmpeg[] = {{D3DFMT_X8R8G8B8, AV_PIX_FMT_BGRA}, {D3DFMT_R5G6B5, AV_PIX_FMT_RGB565LE},
                  {D3DFMT_L8, AV_PIX_FMT_GRAY8},      {D3DFMT_NV12, AV_PIX_FMT_NV12},
                  {D3DFMT_YV12, AV_PIX_FMT_YUV420P},  {D3DFMT_YUY2, AV_PIX_FMT_YUYV422}};
  for (const auto& c : toFFmpeg) EXPECT_EQ(D3DFormatToAVPixelFormat(c.d3d), c.av) << c.d3d;
  // The four characters are packed with the first in the lowest byte: Y is 0x59, U is 0x55, Y
  // again, and 2 is 0x32.
  EXPECT_EQ(uint32_t(D3DFMT_YUY2), 0x32595559u);
  // Only the X8 form of 32-bit colour is mapped, and the form with alpha raises although its
  // pixels are just as wide.
  EXPECT_THROW(D3DFormatToAVPixelFormat(D3DFMT_A8R8G8B8), Exception);

  const struct {
    TZQPixelFormat zq;
    D3DFORMAT d3d;
  } fromImage[] = {{1, D3DFMT_L8},   {2, D3DFMT_X8R8G8B8}, {4, D3DFMT_YUY2},
                   {8, D3DFMT_YV12}, {9, D3DFMT_NV12},     {10, D3DFMT_R5G6B5}};
  for (const auto& c : fromImage) {
    EXPECT_EQ(ZQPixelFormatToD3DFormat(CreateImageBySize(c.zq, 4, 2)), c.d3d) << c.zq;
  }
  // Code 0 raises while code 1 gives D3DFMT_L8, although both are GRAY8 frames. The choice
  // therefore follows the image's code and not its FFmpeg format.
  for (TZQPixelFormat none : {0, 3, 5}) {
    try {
      ZQPixelFormatToD3DFormat(CreateImageBySize(none, 4, 2));
      ADD_FAILURE() << "no exception for " << none;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message(), "IZQImage. Cannot match pixelformat.");
    }
  }
}

// ---- frame manager ---------------------------------------------------------------

TEST(ZQImageFrameManager, AllocatesPackedRowsForEveryCode) {
  // 7 x 3 pixels: odd widths expose any row padding.
  const struct {
    // The row size is the number of whole samples times their bytes: code 2 gives 7 * 4 = 28, and
    // code 4 rounds 7 pixels up to 4 samples, so 4 * 4 = 16. For codes 8 and 9 it covers the first
    // plane alone, one byte per pixel.
    uint32_t code;
    AVPixelFormat format;
    int linesize0;
  } cases[] = {
      {0, AV_PIX_FMT_GRAY8, 7},      {1, AV_PIX_FMT_GRAY8, 7},
      {2, AV_PIX_FMT_BGRA, 28},      {3, AV_PIX_FMT_BGRA, 28},
      {4, AV_PIX_FMT_YUYV422, 16},   {5, AV_PIX_FMT_UYVY422, 16},  // four whole samples
      {8, AV_PIX_FMT_YUV420P, 7},    {9, AV_PIX_FMT_NV12, 7},
      {10, AV_PIX_FMT_RGB565LE, 14},
  };
  for (const auto& c : cases) {
    AVFrame* frame = AllocAVFrame(7, 3, c.code);
    ASSERT_NE(frame, nullptr) << c.code;
    EXPECT_EQ(frame->format, c.format) << c.code;
    EXPECT_EQ(frame->width, 7);
    EXPECT_EQ(frame->height, 3);
    EXPECT_EQ(frame->linesize[0], c.linesize0) << c.code;
    EXPECT_NE(frame->data[0], nullptr);
    FreeAVFrame(frame);
  }
  // An unknown code is answered with null, where ZQPixelFormatToAVPixelFormat in its raising form
  // would throw.
  for (uint32_t none : {6u, 7u, 11u, 0xFFFFFFFFu}) EXPECT_EQ(AllocAVFrame(7, 3, none), nullptr) << none;
  // This width is one more than INT32_MAX, so it does not fit the signed width field of a frame.
  EXPECT_EQ(AllocAVFrame(0x80000000u, 3, 2), nullptr);

  // One zero dimension is enough to get a frame without pixels, and 5 x 0 reports width 0 as well.
  // The frame itself exists and still has to be freed.
  for (auto [dx, dy] : {std::pair{0u, 0u}, std::pair{5u, 0u}, std::pair{0u, 5u}}) {
    AVFrame* empty = AllocAVFrame(dx, dy, 1);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->data[0], nullptr);
    EXPECT_EQ(empty->width, 0);
    FreeAVFrame(empty);
  }
  // An empty size keeps a frame object, unlike a refused load, after which GetFrame returns null.
  auto image = CreateImageBySize(1, 0, 0);
  EXPECT_NE(image->GetFrame(), nullptr);
  EXPECT_EQ(image->GetData(), nullptr);
  EXPECT_EQ(image->GetWidth(), 0);
  EXPECT_EQ(image->GetHeight(), 0);
}

// The dynamic symbols of an ELF file that it needs from elsewhere.
std::set<std::string> UndefinedDynamicSymbols(const char* path) {
  const std::vector<char> image = duztest::FileBytes(path);
  std::set<std::string> names;
  // A file too short for the header gives an empty set, so the caller's comparison fails instead
  // of the copy below reading past the buffer.
  if (image.size() < sizeof(Elf64_Ehdr)) return names;
  Elf64_Ehdr header;
  std::memcpy(&header, image.data(), sizeof(header));
  // Headers are copied out because the byte buffer need not be aligned for the ELF structures. The
  // file has to be a well-formed 64-bit ELF in the host's byte order.
  const auto section = [&](size_t index) {
    Elf64_Shdr s;
    std::memcpy(&s, image.data() + header.e_shoff + index * sizeof(Elf64_Shdr), sizeof(s));
    return s;
  };
  for (size_t i = 0; i < header.e_shnum; ++i) {
    const Elf64_Shdr symbols = section(i);
    if (symbols.sh_type != SHT_DYNSYM) continue;
    // For a symbol table, sh_link is the index of the section with its names.
    const Elf64_Shdr strings = section(symbols.sh_link);
    // Entry 0 is the reserved null symbol. It counts as undefined and has no name, so starting
    // there would add an empty string to the set.
    for (size_t at = sizeof(Elf64_Sym); at + sizeof(Elf64_Sym) <= symbols.sh_size; at += sizeof(Elf64_Sym)) {
      Elf64_Sym symbol;
      std::memcpy(&symbol, image.data() + symbols.sh_offset + at, sizeof(symbol));
      if (symbol.st_shndx == SHN_UNDEF) names.insert(image.data() + strings.sh_offset + symbol.st_name);
    }
  }
  return names;
}

TEST(ZQLibBinding, ProgramImportsExactlyTheElevenFunctions) {
  std::set<std::string> imports;
  for (const std::string& name : UndefinedDynamicSymbols(DUZ_PROGRAM_PATH)) {
    // A result of 0 from rfind with start 0 means the name begins with the prefix. idct8x8_mmx is
    // collected but not expected, so importing it makes the comparison fail, just as a missing or
    // additional zqlib_ function does.
    if (name.rfind("zqlib_", 0) == 0 || name == "idct8x8_mmx") imports.insert(name);
  }
  const std::set<std::string> expected = {
      "zqlib_registerAVFrameMgr",  "zqlib_zqimage_create",      "zqlib_zqimage_create_avframe",
      "zqlib_zqimage_get_avframe", "zqlib_zqimage_destroy",     "zqlib_zqimage_loadFromZQMem",
      "zqlib_zqimage_saveToZQMem", "zqlib_getVirtualXByPixelX", "zqlib_getVirtualYByPixelY",
      "zqlib_getPixelXByVirtualX", "zqlib_getPixelYByVirtualY"};
  EXPECT_EQ(imports, expected);
}

// Runs first in its process only when selected alone; the registration ran
// at start-up either way, and the other tests put the manager back.
TEST(ZQLibBinding, StartUpRegisteredTheFrameManager) {
  // The answer is the free function already in force, not the CountingFree passed in this same
  // call.
  EXPECT_EQ(zqlib_registerAVFrameMgr(&CountingAlloc, &CountingFree, &DebugOutput, true), &FreeAVFrame);
  // Virtual coordinates span 16384 units over the full extent: 16384 of 16384 on 640 pixels is
  // 640, and pixel 240 of 480 is half, so 8192.
  EXPECT_EQ(ZQLibImports().getPixelXByVirtualX(16384, 640), 640);
  EXPECT_EQ(ZQLibImports().getVirtualYByPixelY(240, 480), 8192);
}

// ---- crossing the boundary ------------------------------------------------------

TEST_F(ZQImageTest, RoundTripKeepsCodeSizeAndPixels) {
  const struct {
    TZQPixelFormat code;
    int32_t width, height, rowBytes, sampleWidth;
  } cases[] = {
      {0, 7, 5, 7, 1}, {1, 7, 5, 7, 1}, {2, 5, 3, 20, 1}, {3, 5, 3, 20, 1}, {4, 6, 3, 12, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    auto made = CreateImageBySize(c.code, c.width, c.height);
    ASSERT_NE(made->GetData(), nullptr);
    Fill(*made, c.rowBytes);
    const std::vector<uint8_t> pixels = Rows(*made, c.rowBytes);

    const std::vector<uint8_t> block = Bytes(made->SaveToZQMem());
    ASSERT_GE(block.size(), 32u);
    EXPECT_EQ(Le32(block, 0), 1);
    EXPECT_EQ(Le32(block, 4), int32_t(block.size()));
    EXPECT_EQ(Le32(block, 8), 32);
    EXPECT_EQ(Le32(block, 16), c.code);
    // The header counts samples, not pixels, across: code 4 with 6 pixels stores 3.
    EXPECT_EQ(Le32(block, 20), c.width / c.sampleWidth);
    EXPECT_EQ(Le32(block, 24), c.height);
    // For code 0 the stored body is not compared with the rows. Its pixels are checked after
    // loading instead.
    if (c.code != 0) {
      EXPECT_EQ(std::vector<uint8_t>(block.begin() + 32, block.end()), pixels);
    }

    auto loaded = CreateImageFromZQMem(MemOf(block));
    EXPECT_EQ(loaded->GetPixelFormat(), c.code);
    EXPECT_EQ(loaded->GetWidth(), c.width);
    EXPECT_EQ(loaded->GetHeight(), c.height);
    EXPECT_EQ(loaded->GetSampleWidth(), c.sampleWidth);
    // For code 4 this is 4 * 6 / 2 = 12. For code 3 it holds only with 4-byte samples, 4 * 5 = 20,
    // so the loaded image must report 4 and not the 3 of GetPixelFormatData.
    EXPECT_EQ(loaded->GetSampleSize() * c.width / c.sampleWidth, c.rowBytes);
    EXPECT_EQ(Rows(*loaded, c.rowBytes), pixels);
    EXPECT_NE(loaded->GetZQImage(), nullptr);
    // Saving a loaded image must reproduce the block byte for byte, header included.
    EXPECT_EQ(Bytes(loaded->SaveToZQMem()), block);
  }
  EXPECT_TRUE(TakeLibraryLog().empty());
}

TEST_F(ZQImageTest, PaddedFrameCrossesPacked) {
  AVFrame* frame = av_frame_alloc();
  frame->width = 5;
  frame->height = 3;
  frame->format = AV_PIX_FMT_BGRA;
  ASSERT_EQ(av_frame_get_buffer(frame, 64), 0);
  // Guards the test itself: 5 pixels need 20 bytes, and without padding beyond them the packing
  // below would prove nothing.
  ASSERT_GT(frame->linesize[0], 20);
  auto image = CreateImageFromAVFrame(frame, -1);
  EXPECT_EQ(image->GetPixelFormat(), 2);
  Fill(*image, 20);
  const std::vector<uint8_t> pixels = Rows(*image, 20);
  const std::vector<uint8_t> block = Bytes(image->SaveToZQMem());
  // The body is 3 rows of 20 bytes, so no padding reached the block.
  ASSERT_EQ(block.size(), 32u + 60u);
  EXPECT_EQ(std::vector<uint8_t>(block.begin() + 32, block.end()), pixels);
  EXPECT_EQ(image->GetScanLineSize(), 20);  // the image now holds the packed copy
  EXPECT_EQ(Rows(*image, 20), pixels);
  // The image has to go while the counting functions are still registered, or the free would not
  // be counted.
  image.reset();
  EXPECT_EQ(gForeignFrees, 1);  // the copy, handed over and freed by the library
}

TEST_F(ZQImageTest, PicturesTheLibraryCannotHoldGiveAnEmptyBlock) {
  // A 24-bit RGB frame reads as code 3 but is not the library's 4-byte layout.
  AVFrame* rgb24 = av_frame_alloc();
  rgb24->width = 4;
  rgb24->height = 2;
  rgb24->format = AV_PIX_FMT_RGB24;
  ASSERT_EQ(av_frame_get_buffer(rgb24, 1), 0);
  // Codes above 8 go to the library, which refuses them by their number, and
  // the save of no handle is refused too. A planar YUV picture (code 8) and
  // the 24-bit frame are never handed over: the library would read them past
  // their planes and rows; only the save's refusal is logged.
  const struct {
    IZQImagePtr image;
    std::vector<std::string> refused;
  } cases[] = {
      {CreateImageBySize(8, 16, 16), {"zqlib_zqimage_saveToZQMem"}},
      {CreateImageFromAVFrame(rgb24, -1), {"zqlib_zqimage_saveToZQMem"}},
      {CreateImageBySize(9, 6, 4), {"zqlib_zqimage_create_avframe", "zqlib_zqimage_saveToZQMem"}},
      {CreateImageBySize(10, 5, 3), {"zqlib_zqimage_create_avframe", "zqlib_zqimage_saveToZQMem"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image->GetPixelFormat());
    // A refusal still gives a block object, of size 0, so callers can ask for its size without a
    // null check.
    EXPECT_EQ(c.image->SaveToZQMem()->GetSize(), 0);
    const std::vector<std::string> log = TakeLibraryLog();
    // The number and order of lines both matter: when the hand-over is refused, its line comes
    // before that of the save.
    ASSERT_EQ(log.size(), c.refused.size());
    for (size_t i = 0; i < log.size(); ++i) EXPECT_NE(log[i].find(c.refused[i]), std::string::npos) << log[i];
    if (c.refused.size() == 2) {
      EXPECT_NE(log[0].find("Wrong format"), std::string::npos) << log[0];
    }
    EXPECT_NE(c.image->GetData(), nullptr);  // the picture stays the program's
  }
  // The images are still alive here, so any foreign free would mean that the library released a
  // frame it had refused.
  EXPECT_EQ(gForeignFrees, 0);
}

TEST_F(ZQImageTest, RefusedBlocksLeaveTheImageEmpty) {
  // The header promises 48 bytes in total, but the block ends after 42.
  std::vector<uint8_t> truncated = Header(1, 4, 4, 16);
  truncated.resize(32 + 10);
  // This block and the next are exactly as long as their headers say, 40 bytes, so a wrong length
  // does not explain their refusal.
  std::vector<uint8_t> bayer = Header(6, 4, 2, 8);
  bayer.resize(32 + 8, 9);
  std::vector<uint8_t> nv12 = Header(9, 4, 2, 8);
  nv12.resize(32 + 8, 9);
  for (const auto& block : {truncated, bayer, nv12}) {
    // Starting from a real picture shows that a refused load drops the old content and does not
    // keep it.
    auto image = CreateImageBySize(2, 3, 3);
    image->LoadFromZQMem(MemOf(block));
    EXPECT_EQ(image->GetFrame(), nullptr);
    EXPECT_EQ(image->GetData(), nullptr);
    EXPECT_EQ(image->GetWidth(), 0);
    EXPECT_EQ(TakeLibraryLog().size(), 1u);
  }
}

TEST_F(ZQImageTest, NilOrEmptyBlockKeepsThePicture) {
  auto image = CreateImageBySize(2, 3, 3);
  // Comparing the address, not just the content, shows that the frame was not even reallocated.
  void* data = image->GetData();
  image->LoadFromZQMem(nullptr);
  image->LoadFromZQMem(GetDefaultZQMem());
  EXPECT_EQ(image->GetData(), data);
  EXPECT_EQ(image->GetWidth(), 3);
  EXPECT_TRUE(TakeLibraryLog().empty());
}

TEST_F(ZQImageTest, MacroblockPictureIsKeptAndSavedBackThroughItsHandle) {
  // The header counts macroblocks for code 8. One is 16 x 16 luma bytes plus two 8 x 8 chroma
  // blocks, 256 + 128 = 384, so 1 x 2 of them make a picture of 16 x 32 pixels and 768 bytes.
  std::vector<uint8_t> block = Header(8, 1, 2, 2 * 384);
  for (int i = 0; i < 2 * 384; ++i) block.push_back(uint8_t(i * 13));
  auto image = CreateImageFromZQMem(MemOf(block));
  EXPECT_EQ(image->GetPixelFormat(), 8);
  EXPECT_EQ(image->GetWidth(), 16);
  EXPECT_EQ(image->GetHeight(), 32);
  EXPECT_EQ(image->GetDataSize(), 2 * 384);
  EXPECT_EQ(Bytes(image->SaveToZQMem()), block);
}

TEST_F(ZQImageTest, EmptyImageSavesAndOwnsNothing) {
  auto image = CreateImage();
  EXPECT_EQ(image->GetPixelFormat(), -1);
  EXPECT_EQ(image->GetWidth(), 0);
  EXPECT_NE(image->GetZQImage(), nullptr);
  // Both calls must return the same handle, so the image keeps one and does not create another per
  // call.
  EXPECT_EQ(image->GetZQImage(), image->GetZQImage());
  image->SaveToZQMem();
}

TEST_F(ZQImageTest, LibraryHandleTakenOver) {
  auto made = CreateImageBySize(1, 3, 2);
  const std::vector<uint8_t> block = Bytes(made->SaveToZQMem());
  TCZQImage handle = zqlib_zqimage_create();
  // The buffer only points into block, which must therefore stay alive and unchanged during the
  // load.
  const zqlib_buffer buffer{block.data(), int64_t(block.size())};
  zqlib_zqimage_loadFromZQMem(handle, &buffer);
  // The image takes over the handle, so the test does not destroy it. The leak check in TearDown
  // passes only if the image releases the library's frame.
  TZQImage image(handle);
  // The frame's format alone tells GRAY8, which reads as code 0.
  EXPECT_EQ(image.GetPixelFormat(), 0);
  EXPECT_EQ(image.GetZQImage(), handle);
  EXPECT_EQ(image.GetWidth(), 3);
}

// ---- conversion ----------------------------------------------------------------

TEST_F(ZQImageTest, ConvertsBetweenCodes) {
  auto image = CreateImageBySize(2, 8, 4);
  // One colour everywhere, because YUYV shares chroma between two pixels and neighbours of
  // different colours would blend. What is left is the rounding of two conversions, covered by the
  // tolerance of 6 below.
  for (int32_t y = 0; y < 4; ++y) {
    auto* row = static_cast<uint8_t*>(image->GetScanLine(y));
    for (int32_t x = 0; x < 8; ++x) {
      const uint8_t bgra[4] = {40, 160, 200, 255};
      std::memcpy(row + 4 * x, bgra, 4);
    }
  }
  image->SetPixelFormat(4);
  EXPECT_EQ(image->GetPixelFormat(), 4);
  EXPECT_EQ(image->GetAVPixelFormat(), AV_PIX_FMT_YUYV422);
  EXPECT_EQ(image->GetSampleWidth(), 2);
  EXPECT_EQ(image->GetScanLineSize(), 16);
  image->SetPixelFormat(2);
  ASSERT_EQ(image->GetPixelFormat(), 2);
  const auto* px = static_cast<const uint8_t*>(image->GetPixelPtr(5, 2));
  EXPECT_NEAR(px[0], 40, 6);
  EXPECT_NEAR(px[1], 160, 6);
  EXPECT_NEAR(px[2], 200, 6);

  AVFrame* before = image->GetFrame();
  // Asking for the current code does nothing, so the frame and pointers into it stay valid. An
  // unsupported code raises before the frame is touched.
  image->SetPixelFormat(2);
  EXPECT_EQ(image->GetFrame(), before);
  EXPECT_THROW(image->SetPixelFormat(6), Exception);
  EXPECT_EQ(image->GetFrame(), before);

  TZQImage scaled(image, 3, 16, 8);
  EXPECT_EQ(scaled.GetWidth(), 16);
  EXPECT_EQ(scaled.GetSampleSize(), 4);  // code 3 made here is 32-bit BGRA
  TZQImage gray(image, 1);
  EXPECT_EQ(gray.GetWidth(), 8);
  EXPECT_EQ(gray.GetPixelFormat(), 1);
  // Two numbers after the image are a size and the code is kept, while a single number, as for
  // gray, is a code and the size is kept.
  TZQImage resized(image, 4, 2);
  EXPECT_EQ(resized.GetPixelFormat(), 2);
  EXPECT_EQ(resized.GetHeight(), 2);
}

TEST_F(ZQImageTest, FailedConversionLeavesTheImageUnchanged) {
  // A hardware frame: its data carries a surface, not pixels.
  static int surface;
  // No buffer is attached, and the surface is just an address that stands for hardware memory, so
  // there are no pixels a conversion could read.
  AVFrame* frame = av_frame_alloc();
  frame->format = AV_PIX_FMT_DXVA2_VLD;
  frame->width = 8;
  frame->height = 4;
  frame->data[0] = reinterpret_cast<uint8_t*>(&surface);
  frame->data[3] = reinterpret_cast<uint8_t*>(&surface);
  auto image = CreateImageFromAVFrame(frame, 2);
  EXPECT_EQ(image->GetPixelFormat(), 9);
  EXPECT_TRUE(image->IsNV12());
  EXPECT_EQ(image->GetHWAdapter(), 2);
  EXPECT_EQ(image->GetHWSurface(), reinterpret_cast<IDirect3DSurface9*>(&surface));
  // A conversion that fails on its data returns quietly, unlike an unsupported code, which raises.
  // Callers have to check the format afterwards.
  image->SetPixelFormat(2);
  EXPECT_EQ(image->GetFrame(), frame);
  EXPECT_EQ(image->GetPixelFormat(), 9);
  // The image still holds this same frame, so clearing the fields here takes effect before its
  // destructor runs.
  frame->data[0] = nullptr;  // not ours to free
  frame->data[3] = nullptr;
}

TEST_F(ZQImageTest, AdoptingAFrameWithoutCodeRaisesAndFreesIt) {
  AVFrame* frame = av_frame_alloc();
  frame->width = 2;
  frame->height = 2;
  frame->format = AV_PIX_FMT_RGBA;
  ASSERT_EQ(av_frame_get_buffer(frame, 1), 0);
  // Ownership passes with the call even when it raises, so freeing the frame here as well would
  // free it twice.
  EXPECT_THROW(CreateImageFromAVFrame(frame, -1), Exception);  // LeakSanitizer sees a kept frame
}

TEST_F(ZQImageTest, PixelAddressesAndSizes) {
  AVFrame* rgb24 = av_frame_alloc();
  rgb24->width = 5;
  rgb24->height = 4;
  rgb24->format = AV_PIX_FMT_RGB24;
  ASSERT_EQ(av_frame_get_buffer(rgb24, 1), 0);
  const struct {
    IZQImagePtr image;
    // For code 4, pixel 3 lies in sample 3 / 2 = 1, so its offset within the row is 4. For code 8,
    // the data size is 6 * 4 = 24 luma bytes plus two 3 x 2 chroma planes of 6 bytes, 36 in all.
    int32_t sampleSize, linesize, dataSize, pixelOffset;  // pixel (3, 2)
  } cases[] = {
      {CreateImageBySize(2, 5, 4), 4, 20, 80, 2 * 20 + 3 * 4},
      {CreateImageBySize(3, 5, 4), 4, 20, 80, 2 * 20 + 3 * 4},
      {CreateImageFromAVFrame(rgb24, -1), 3, 15, 60, 2 * 15 + 3 * 3},
      {CreateImageBySize(4, 6, 4), 4, 12, 48, 2 * 12 + 1 * 4},
      {CreateImageBySize(8, 6, 4), 1, 6, 24 + 2 * 6, 2 * 6 + 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.image->GetPixelFormat());
    auto* base = static_cast<uint8_t*>(c.image->GetData());
    EXPECT_EQ(c.image->GetSampleSize(), c.sampleSize);
    EXPECT_EQ(c.image->GetScanLineSize(), c.linesize);
    EXPECT_EQ(c.image->GetDataSize(), c.dataSize);
    EXPECT_EQ(c.image->GetPixelPtr(3, 2), base + c.pixelOffset);
    EXPECT_EQ(c.image->GetScanLine(3), base + 3 * c.linesize);
  }
  auto empty = CreateImage();
  // Without a frame, address queries return null and do not compute an offset from nothing.
  EXPECT_EQ(empty->GetPixelPtr(0, 0), nullptr);
  EXPECT_EQ(empty->GetScanLine(0), nullptr);
  EXPECT_EQ(empty->GetDataSize(), 0);
}

TEST(ZQMemWriteFn, ReplacesTheBlockContent) {
  IZQMemPtr mem = GetDefaultZQMem();
  const char first[] = "first block";
  // With its final zero byte this writes 12 bytes, so a size of 2 after the next call shows
  // replacement and not appending.
  ZQMemWriteFn(mem.get(), first, sizeof(first));
  ZQMemWriteFn(mem.get(), "xy", 2);
  EXPECT_EQ(mem->GetSize(), 2);
  EXPECT_EQ(std::memcmp(mem->GetMemory(), "xy", 2), 0);
  ZQMemWriteFn(nullptr, "xy", 2);
  // The assignment compiles only if the function's signature matches the library's callback type.
  zqlib_write_fn fn = &ZQMemWriteFn;
  fn(mem.get(), nullptr, 0);
  EXPECT_EQ(mem->GetSize(), 0);
}

}  // namespace
}  // namespace duzudora
