// The layer exports as a host uses them, through libZQLib-6.so: keep or
// forward some layers of a legacy frame and join them back.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "tests/main/target/windll/codec/legacy_frame.h"
#include "tests/main/target/windll/exports/export_capture.h"
#include "zqlib.h"

namespace {

using zqtest::g_reported;
using zqtest::GetI32;
using zqtest::LayerBytes;
using zqtest::LegacyFrame;
using zqtest::PutI32;
using zqtest::Reported;
using zqtest::WriteFn;
using zqtest::Written;

// The result only points into b, so b must outlive it and must not be resized while it is in use.
zqlib_buffer Buffer(const LayerBytes& b) { return zqlib_buffer{b.data(), int64_t(b.size())}; }

class LayerExportsTest : public ::testing::Test {
 protected:
  // Runs once per suite and does not reset the logger first. A log function registered twice would
  // repeat its lines, but these tests check only the handler's record.
  static void SetUpTestSuite() {
    zqlib_registerLogger(&zqtest::LogFn);
    zqlib_registerExceptionHandler(&zqtest::HandlerFn);
  }
  void SetUp() override { g_reported = &reported; }
  void TearDown() override { g_reported = nullptr; }

  // The four blobs of the frame through the export, with its answer.
  int32_t Decompose(const LayerBytes& frame, std::array<Written, 4>& out) {
    // Each layer gets its own record as context, so out[i] shows what was written for layer i.
    void* ctxs[4] = {&out[0], &out[1], &out[2], &out[3]};
    const zqlib_buffer buffer = Buffer(frame);
    return zqlib_decomposeToLayers(&buffer, ctxs, &WriteFn);
  }
  Written Compose(const std::vector<LayerBytes>& blobs, int32_t count) {
    std::vector<zqlib_buffer> buffers;
    for (const LayerBytes& b : blobs) buffers.push_back(Buffer(b));
    // Pointers are taken only after buffers is complete, since a growing vector could move its
    // elements and leave earlier pointers dangling.
    std::vector<const zqlib_buffer*> pointers;
    for (const zqlib_buffer& b : buffers) pointers.push_back(&b);
    Written w;
    // The count is passed separately from the blobs, so a test can give one that does not match
    // them.
    zqlib_composeFromLayers(&w, &WriteFn, pointers.data(), count);
    return w;
  }

  Reported reported;
};

TEST_F(LayerExportsTest, CountAndSizesOfAFrameBuffer) {
  struct Case {
    int16_t format, diffFrame;
    size_t cut;  // bytes kept; 0 keeps all
    int32_t count;
    std::array<int32_t, 4> sizes;
  };
  // A size of -1 means the export left the array untouched. Format 4 counts its 40-byte table in
  // the first layer, hence 1040. The cuts at 223 and 263 each end one byte before the layer header
  // does, at 224 or, behind the table, 264.
  const Case cases[] = {
      {0, 0, 0, 4, {1000, 301, 52, 7}}, {4, 1, 0, 4, {1040, 301, 52, 7}}, {3, 0, 0, 0, {-1, -1, -1, -1}},
      {7, 0, 0, 0, {-1, -1, -1, -1}},   {0, 0, 223, 4, {-1, -1, -1, -1}},  // the layer header is cut
      {4, 1, 263, 4, {-1, -1, -1, -1}},  // the layer header behind the table is cut
      {0, 0, 100, 0, {-1, -1, -1, -1}},  // the frame header is cut
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.format) + " cut " + std::to_string(c.cut));
    LegacyFrame frame({c.format == 4 ? int16_t(4) : int16_t(0), c.diffFrame, 40, {1000, 301, 52, 7}});
    // Overwrites just the format field, so formats 3 and 7 are tested on a frame that is otherwise
    // well formed.
    zqtest::PutI16(frame.bytes, 24, c.format);
    if (c.cut) frame.bytes.resize(c.cut);
    const zqlib_buffer buffer = Buffer(frame.bytes);
    // The count needs only the frame header, so it is still 4 when the layer header is cut and the
    // sizes cannot be read.
    EXPECT_EQ(zqlib_getLayerCount(&buffer), c.count);
    std::array<int32_t, 4> sizes{-1, -1, -1, -1};
    zqlib_getLayerSizes(&buffer, sizes.data());
    EXPECT_EQ(sizes, c.sizes);
  }
  EXPECT_EQ(zqlib_getLayerCount(nullptr), 0);
  EXPECT_TRUE(reported.handled.empty());
}

TEST_F(LayerExportsTest, DecomposeCallsBackOncePerLayerInOrder) {
  const LegacyFrame frame({0, 0, 0, {1000, 301, 52, 7}});
  std::array<Written, 4> out;
  ASSERT_EQ(Decompose(frame.bytes, out), 4);
  // Each blob has a 32-byte header of its own. The first also carries the 224 bytes of frame and
  // layer headers: 32 + 224 + 1000 = 1256. The others are 32 plus their layer, such as 32 + 301 =
  // 333.
  const size_t sizes[4] = {1256, 333, 84, 39};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(out[i].calls, 1);
    ASSERT_EQ(out[i].bytes.size(), sizes[i]);
    EXPECT_EQ(GetI32(out[i].bytes, 20), i);
  }

  // A host forwarding the first two layers and then all four.
  const Written two = Compose({out[0].bytes, out[1].bytes}, 2);
  EXPECT_EQ(two.calls, 1);
  // The joined frame is the 224 header bytes, the layers given and 128 trailing bytes. With the
  // last two layers left out, the fields at 144 and 148 must read 0.
  ASSERT_EQ(two.bytes.size(), 1224u + 301 + 128);
  EXPECT_EQ(GetI32(two.bytes, 144), 0);
  EXPECT_EQ(GetI32(two.bytes, 148), 0);
  const Written all = Compose({out[0].bytes, out[1].bytes, out[2].bytes, out[3].bytes}, 4);
  LayerBytes expected = frame.bytes;
  // The source frame is 224 + 1000 + 301 + 52 + 7 = 1584 bytes; 128 zero bytes bring it to 1712.
  expected.resize(1712, 0);
  EXPECT_EQ(all.bytes, expected);
  EXPECT_TRUE(reported.handled.empty());

  LegacyFrame other({0, 0, 0, {1, 2, 3, 4}});
  zqtest::PutI16(other.bytes, 24, 3);
  std::array<Written, 4> none;
  // A format without layers is a normal answer of 0, with no callback and no report to the
  // handler.
  EXPECT_EQ(Decompose(other.bytes, none), 0);
  for (const Written& w : none) EXPECT_EQ(w.calls, 0);
  EXPECT_TRUE(reported.handled.empty());
}

TEST_F(LayerExportsTest, ComposeOfAnotherKindWritesOneEmptyBlock) {
  std::array<Written, 4> out;
  ASSERT_EQ(Decompose(LegacyFrame({0, 0, 0, {5, 6, 7, 8}}).bytes, out), 4);
  // Changes the format field in the first blob's header to 7, which has no layers.
  PutI32(out[0].bytes, 24, 7);
  const Written w = Compose({out[0].bytes, out[1].bytes, out[2].bytes, out[3].bytes}, 4);
  // One call with no bytes tells the host that nothing was joined, unlike a failure, which makes
  // no call.
  EXPECT_EQ(w.calls, 1);
  EXPECT_TRUE(w.bytes.empty());
}

// Refused inputs fail through the barrier: no write, 0 layers, a report.
TEST_F(LayerExportsTest, MalformedInputsFailWithoutWriting) {
  std::array<Written, 4> out;
  ASSERT_EQ(Decompose(LegacyFrame({4, 1, 16, {5, 6, 7, 8}}).bytes, out), 4);
  const std::vector<LayerBytes> blobs = {out[0].bytes, out[1].bytes, out[2].bytes, out[3].bytes};
  struct Case {
    const char* name;
    std::vector<LayerBytes> blobs;
    int32_t count;
  };
  std::vector<LayerBytes> shortBlob = blobs;
  // The buffer is now one byte shorter than the size its own header states.
  shortBlob[2].pop_back();
  std::vector<LayerBytes> smallField = blobs;
  // A blob size of 16 is less than the blob's own 32-byte header. The damaged blob is the second,
  // so a count of 2 is enough to reach it.
  PutI32(smallField[1], 4, 16);
  // Count 5 comes with five real blobs, so the refusal is for the count itself and not for a
  // missing pointer.
  const Case cases[] = {
      {"count 0", blobs, 0},
      {"count 5", {blobs[0], blobs[1], blobs[2], blobs[3], blobs[3]}, 5},
      {"count -1", blobs, -1},
      {"blob shorter than its size field", shortBlob, 4},
      {"size field below 32", smallField, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    reported.handled.clear();
    const Written w = Compose(c.blobs, c.count);
    EXPECT_EQ(w.calls, 0);
    EXPECT_EQ(reported.handled.size(), 1u);
  }

  LegacyFrame bad({0, 0, 0, {5, 6, 7, 8}});
  // The last layer now ends one byte past the buffer. The answer is 0 as for a format without
  // layers, but here the handler gets a report, and no layer is written, not even the intact ones.
  bad.bytes.pop_back();
  std::array<Written, 4> none;
  reported.handled.clear();
  EXPECT_EQ(Decompose(bad.bytes, none), 0);
  for (const Written& w : none) EXPECT_EQ(w.calls, 0);
  EXPECT_EQ(reported.handled.size(), 1u);
}

}  // namespace
