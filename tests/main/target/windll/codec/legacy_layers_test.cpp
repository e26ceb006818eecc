// Splitting legacy layered frames into layer blobs and joining them again.
#include "main/target/windll/codec/legacy_layers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "main/lib/base/exception.h"
#include "tests/main/target/windll/codec/codec_test_util.h"
#include "tests/main/target/windll/codec/legacy_frame.h"

namespace {

using zqlib::CException;
using zqlib::CMemBlob;
using zqtest::GetI32;
using zqtest::LayerBytes;
using zqtest::LegacyFrame;
using zqtest::LegacyFrameParams;
using zqtest::PutI32;
using zqtest::View;

using Blobs = std::array<CMemBlob, 4>;

// Copies the blob's bytes into a vector, so a test can patch, cut or lengthen them without
// touching the blob they came from.
LayerBytes BytesOf(const CMemBlob& blob) {
  return LayerBytes(blob.GetPtr(0), blob.GetPtr(0) + blob.GetSize());
}

// Meant for frames that split into four layers. EXPECT_EQ only records a mismatch and lets the
// test go on, and a refused frame leaves here as an exception, which is why the refusal tests call
// DecomposeToLayers directly.
Blobs Split(const LayerBytes& frame) {
  Blobs blobs;
  EXPECT_EQ(zqlib::DecomposeToLayers(blobs, View(frame)), 4);
  return blobs;
}

// Hands over only the first n of the four blobs. The result starts empty, so a join that wrote
// nothing comes back as an empty vector and fails the size checks of the callers.
LayerBytes Join(const Blobs& blobs, size_t n) {
  CMemBlob out;
  zqlib::ComposeFromLayers(out, std::span<const CMemBlob>(blobs.data(), n));
  return BytesOf(out);
}

// Puts the same four payload sizes under several formats. Only 0 and 4 count as layered here. In a
// format 4 difference frame the table of 40 bytes belongs to layer 0, giving 1000 + 40 = 1040; the
// key frame and format 0 stay at 1000.
TEST(LegacyLayers, CountsAndSizesByFormat) {
  struct Case {
    const char* name;
    int16_t format, diffFrame;
    int32_t prefix;
    int32_t count;
    std::array<int32_t, 4> sizes;  // -1: left as the caller had it
  };
  const Case cases[] = {
      {"format 0 ignores the int32 at 88", 0, 1, 40, 4, {1000, 301, 52, 7}},
      {"format 4 key frame", 4, 0, 40, 4, {1000, 301, 52, 7}},
      {"format 4 difference frame adds the table to layer 0", 4, 1, 40, 4, {1040, 301, 52, 7}},
      {"format 3", 3, 0, 0, 0, {-1, -1, -1, -1}},
      {"format 7", 7, 1, 0, 0, {-1, -1, -1, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The builder is only asked for layouts 0 and 4. Formats 3 and 7 are built as format 0 and
    // then get their number written over the int16 at offset 24, so nothing but the format differs
    // from a splittable frame.
    LegacyFrame frame({c.format == 4 ? int16_t(4) : int16_t(0), c.diffFrame, c.prefix, {1000, 301, 52, 7}});
    zqtest::PutI16(frame.bytes, 24, c.format);
    EXPECT_EQ(zqlib::GetLayerCount(View(frame.bytes)), c.count);
    // -1 marks an untouched slot. A 0 could not do that, because 0 is a legal layer size.
    std::array<int32_t, 4> sizes{-1, -1, -1, -1};
    zqlib::GetLayerSizes(sizes, View(frame.bytes));
    EXPECT_EQ(sizes, c.sizes);
    Blobs blobs;
    EXPECT_EQ(zqlib::DecomposeToLayers(blobs, View(frame.bytes)), c.count);
    // An unknown format is no error: the count is 0, nothing is thrown and the blobs stay empty.
    // Malformed frames of a known format throw instead.
    if (c.count == 0) {
      for (const CMemBlob& b : blobs) EXPECT_EQ(b.GetSize(), 0);
    }
  }
}

TEST(LegacyLayers, FormatZeroSplitAndJoinPlaceEveryLayer) {
  // Two headers of 112 bytes put payload 0 at 224. Format 0 starts each later payload at a
  // multiple of 8: 224 + 1000 = 1224 fits as it is, 1224 + 301 = 1525 moves up to 1528, and 1528 +
  // 52 = 1580 moves up to 1584.
  const LegacyFrame frame({0, 0, 0, {1000, 301, 52, 7}});
  EXPECT_EQ(frame.payloadAt, (std::array<size_t, 4>{224, 1224, 1528, 1584}));
  // Payload offsets in the layer header count from that header, not from the start of the frame:
  // 112 + 112 = 224 for layer 0 and 112 + 1472 = 1584 for layer 3.
  EXPECT_EQ(GetI32(frame.bytes, 112 + 64), 112);
  EXPECT_EQ(GetI32(frame.bytes, 112 + 76), 1472);

  const Blobs blobs = Split(frame.bytes);
  // Each blob is a 32 byte header plus its payload, and blob 0 also carries the 224 header bytes
  // of the frame: 32 + 224 + 1000 = 1256, but 32 + 301 = 333.
  const int32_t sizes[4] = {1256, 333, 84, 39};
  for (int i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    const LayerBytes b = BytesOf(blobs[i]);
    ASSERT_EQ(b.size(), size_t(sizes[i]));
    // The blob header holds the total size including itself at 4, the layer count at 16, the layer
    // index at 20 and the format at 24. Comparing all 32 bytes also catches a stray value in the
    // words between.
    const LayerBytes words(b.begin(), b.begin() + 32);
    LayerBytes expected(32, 0);
    PutI32(expected, 0, 1);
    PutI32(expected, 4, sizes[i]);
    PutI32(expected, 16, 4);
    PutI32(expected, 20, i);
    PutI32(expected, 24, 0);
    EXPECT_EQ(words, expected) << "reserved bytes are zero";
    // Only blob 0 begins with the front of the frame; the others go straight from the blob header
    // to their payload.
    const size_t front = i == 0 ? 224 : 0;
    EXPECT_TRUE(std::equal(b.begin() + 32, b.begin() + 32 + long(front), frame.bytes.begin()));
    EXPECT_TRUE(
        std::equal(b.begin() + 32 + long(front), b.end(), frame.bytes.begin() + long(frame.payloadAt[i])));
  }

  const LayerBytes joined = Join(blobs, 4);
  // The joined size is the blob contents without their headers plus 128: 1224 + 301 + 52 + 7 + 128
  // = 1712. The 7 padding bytes between layers are not added, they use up part of the 128.
  ASSERT_EQ(joined.size(), 1712u);
  LayerBytes expected = frame.bytes;  // ends at 1591, gaps zero
  ASSERT_EQ(expected.size(), 1591u);
  expected.resize(1712, 0);
  EXPECT_EQ(joined, expected);
}

// A table of 40 bytes sits between the two headers, so the layer header moves from 112 to 152 and
// blob 0 grows to 32 + 224 + 40 + 1000 = 1296. An empty layer still yields a blob, made of its 32
// byte header alone.
TEST(LegacyLayers, SplitBlobsCarryFormatAndPrefix) {
  struct Case {
    const char* name;
    LegacyFrameParams params;
    std::array<size_t, 4> blobSizes;
    size_t layerHeaderAt;
  };
  const Case cases[] = {
      {"format 0, empty layers 2 and 3", {0, 0, 0, {1000, 500, 0, 0}}, {1256, 532, 32, 32}, 112},
      {"format 4 with the table", {4, 1, 40, {1000, 500, 0, 0}}, {1296, 532, 32, 32}, 152},
      {"format 4 key frame ignores 88", {4, 0, 40, {1000, 500, 0, 0}}, {1256, 532, 32, 32}, 112},
      {"format 4 difference frame without a table", {4, 1, 0, {3, 5, 7, 9}}, {259, 37, 39, 41}, 112},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyFrame frame(c.params);
    ASSERT_EQ(frame.h, c.layerHeaderAt);
    const Blobs blobs = Split(frame.bytes);
    for (int i = 0; i < 4; ++i) {
      const LayerBytes b = BytesOf(blobs[i]);
      ASSERT_EQ(b.size(), c.blobSizes[i]);
      EXPECT_EQ(GetI32(b, 4), int32_t(b.size()));
      EXPECT_EQ(GetI32(b, 16), 4);
      EXPECT_EQ(GetI32(b, 20), i);
      EXPECT_EQ(GetI32(b, 24), c.params.format);
    }
    const LayerBytes b0 = BytesOf(blobs[0]);
    // The front ends with the layer header, which is 112 bytes long: 224 bytes without a table,
    // 264 with one of 40.
    EXPECT_TRUE(
        std::equal(b0.begin() + 32, b0.begin() + 32 + long(c.layerHeaderAt + 112), frame.bytes.begin()));
  }
}

TEST(LegacyLayers, SignOfTheFormatIsWidened) {
  // DecomposeToLayers goes by the int16 at offset 24 and does not split -4, while the direct call
  // skips that choice. The blob stores the format as an int32, which must read -4 and not 65532.
  LegacyFrame frame({4, 0, 0, {3, 5, 7, 9}});
  Blobs blobs;
  zqtest::PutI16(frame.bytes, 24, -4);  // not a layered format: nothing is split
  EXPECT_EQ(zqlib::DecomposeToLayers(blobs, View(frame.bytes)), 0);
  EXPECT_EQ(zqlib::DecomposeLayersMJPEGDIFF_OLD(blobs, View(frame.bytes)), 4);
  EXPECT_EQ(GetI32(BytesOf(blobs[2]), 24), -4);
}

// With 1001 bytes in layer 0 the front ends at 1225. Format 0 moves layer 1 up to 1232, format 4
// puts it at 1225 exactly. Both results have 1225 + 500 + 128 = 1853 bytes, since padding does not
// count towards the size.
TEST(LegacyLayers, PartialJoinsAlignAndMarkAbsentLayers) {
  struct Case {
    const char* name;
    LegacyFrameParams params;
    size_t n;
    size_t size;
    size_t layer1At;  // 0: not joined
  };
  const Case cases[] = {
      {"format 0, two layers", {0, 0, 0, {1000, 500, 0, 0}}, 2, 1852, 1224},
      {"format 0, unaligned end moves layer 1 up", {0, 0, 0, {1001, 500, 0, 0}}, 2, 1853, 1232},
      {"format 4 packs layer 1", {4, 0, 0, {1001, 500, 0, 0}}, 2, 1853, 1225},
      {"format 4 with table", {4, 1, 40, {1001, 500, 0, 0}}, 2, 1893, 1265},
      {"one layer", {0, 0, 0, {1000, 500, 20, 20}}, 1, 1352, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyFrame frame(c.params);
    const LayerBytes joined = Join(Split(frame.bytes), c.n);
    ASSERT_EQ(joined.size(), c.size);
    const size_t h = frame.h;
    // The int32 at 24 + 4 * layer of the layer header tells whether a layer is there: the join
    // keeps it for the layers it was given and sets it to 0 for the rest. Layer 0 is left out, as
    // every case here joins it.
    for (size_t layer = 1; layer < 4; ++layer) {
      const int32_t streamOffset = GetI32(joined, h + 24 + 4 * layer);
      if (layer < c.n)
        EXPECT_EQ(streamOffset, GetI32(frame.bytes, h + 24 + 4 * layer));
      else
        EXPECT_EQ(streamOffset, 0) << "layer " << layer;
    }
    if (c.layer1At) {
      EXPECT_TRUE(std::equal(joined.begin() + long(c.layer1At),
                             joined.begin() + long(c.layer1At) + c.params.sizes[1],
                             frame.bytes.begin() + long(frame.payloadAt[1])));
    }
  }
}

// Every join of the first n layers gives the frame up to the end of layer
// n - 1 (absent streams marked) and zeros after it: gaps and slack included.
TEST(LegacyLayers, SplitThenJoinGivesTheFrameBack) {
  // The specs cover padding (224 + 13 = 237 moves up to 240), an empty layer between others, a
  // format 4 key frame built with a prefix of 64, difference frames with and without a table, and
  // a frame without any payload.
  const LegacyFrameParams specs[] = {
      {0, 0, 0, {1000, 301, 52, 7}}, {0, 0, 0, {13, 0, 29, 1}}, {4, 0, 64, {17, 300, 51, 9}},
      {4, 1, 96, {17, 300, 51, 9}},  {4, 1, 0, {0, 0, 0, 0}},
  };
  for (const LegacyFrameParams& params : specs) {
    const LegacyFrame frame(params);
    const Blobs blobs = Split(frame.bytes);
    for (size_t n = 1; n <= 4; ++n) {
      SCOPED_TRACE("format " + std::to_string(params.format) + " diff " + std::to_string(params.diffFrame) +
                   " n " + std::to_string(n));
      // The end of the last joined layer excludes padding after it, so those bytes fall into the
      // part expected to be zero.
      const size_t end = frame.payloadAt[n - 1] + size_t(params.sizes[n - 1]);
      LayerBytes expected(frame.bytes.begin(), frame.bytes.begin() + long(end));
      for (size_t layer = n; layer < 4; ++layer) PutI32(expected, frame.h + 24 + 4 * layer, 0);
      const LayerBytes joined = Join(blobs, n);
      // For the first spec and n = 4 the total is 1712 while the frame ends at 1591, which leaves
      // 121 zero bytes to compare.
      size_t total = 128;
      for (size_t i = 0; i < n; ++i) total += size_t(blobs[i].GetSize()) - 32;
      ASSERT_EQ(joined.size(), total);
      expected.resize(total, 0);
      EXPECT_EQ(joined, expected);
    }
  }
}

// Format 0 copies blob 0 by its size field and never reads the layer
// header's payload size; format 4 copies the front and the payload that size
// states and packs layer 1 right behind it.
TEST(LegacyLayers, BlobZeroLengthByFormat) {
  // The true payload is 9 bytes. A join that believed one of these values would cut it short, step
  // backwards or read far outside the blob.
  for (const int32_t stated : {3, -1, 1 << 30}) {
    SCOPED_TRACE(stated);
    const LegacyFrame frame({0, 0, 0, {9, 4, 4, 4}});
    const Blobs blobs = Split(frame.bytes);
    LayerBytes b0 = BytesOf(blobs[0]);
    PutI32(b0, 32 + 112 + 80, stated);
    const Blobs changed{View(b0), blobs[1], blobs[2], blobs[3]};
    const LayerBytes joined = Join(changed, 2);
    // Blob 0 has 32 + 224 + 9 = 265 bytes. Its content ends at 233 in the result, so layer 1
    // starts at 240, the next multiple of 8.
    ASSERT_EQ(joined.size(), (256 + 9 - 32) + 4 + 128u);
    LayerBytes expected(b0.begin() + 32, b0.end());
    for (size_t layer = 2; layer < 4; ++layer) PutI32(expected, frame.h + 24 + 4 * layer, 0);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), joined.begin()));
    EXPECT_TRUE(std::equal(joined.begin() + 240, joined.begin() + 244, frame.bytes.begin() + 240));
  }

  // A format 4 blob 0 that carries 5 bytes more than its payload: they stay
  // out, and layer 1 follows the stated payload.
  const LegacyFrame frame({4, 1, 40, {9, 4, 4, 4}});
  const Blobs blobs = Split(frame.bytes);
  LayerBytes b0 = BytesOf(blobs[0]);
  b0.insert(b0.end(), {0xE1, 0xE2, 0xE3, 0xE4, 0xE5});
  // Raising the size field from 305 to 310 makes the extra bytes an official part of the blob.
  // They count in the joined size, but the copy still stops after 264 + 9 = 273 bytes.
  PutI32(b0, 4, int32_t(b0.size()));
  const Blobs changed{View(b0), blobs[1], blobs[2], blobs[3]};
  const LayerBytes joined = Join(changed, 2);
  ASSERT_EQ(joined.size(), (b0.size() - 32) + 4 + 128);
  const size_t layer1 = frame.payloadAt[1];
  ASSERT_EQ(layer1, frame.payloadAt[0] + 9);
  LayerBytes expected(frame.bytes.begin(), frame.bytes.begin() + long(layer1) + 4);
  for (size_t layer = 2; layer < 4; ++layer) PutI32(expected, frame.h + 24 + 4 * layer, 0);
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), joined.begin()));
  // Had the five extra bytes been copied, some would show up here as 0xE1 to 0xE5 after layer 1.
  EXPECT_TRUE(std::all_of(joined.begin() + long(layer1) + 4, joined.end(), [](uint8_t v) { return v == 0; }));
}

// The join picks its method by the format in blob 0 alone, as blobs 1 to 3 still say 0. An unknown
// format returns without an exception and without touching the result, hence the 5 bytes set
// beforehand.
TEST(LegacyLayers, OtherKindJoinsNothing) {
  const LegacyFrame frame({0, 0, 0, {10, 20, 30, 40}});
  Blobs blobs = Split(frame.bytes);
  LayerBytes b0 = BytesOf(blobs[0]);
  PutI32(b0, 24, 7);
  CMemBlob out(5);
  const Blobs changed{View(b0), blobs[1], blobs[2], blobs[3]};
  zqlib::ComposeFromLayers(out, changed);
  EXPECT_EQ(out.GetSize(), 5);
}

// Malformed frames: every split is refused and reads nothing outside.
TEST(LegacyLayers, MalformedFramesAreRefused) {
  struct Case {
    const char* name;
    LegacyFrameParams params;
    // Runs on a finished, valid frame, so each case has just the one fault it names.
    std::function<void(LegacyFrame&)> spoil;
    bool sizesRead;  // GetLayerSizes still answers (it reads the headers only)
  };
  // The lengths sit one byte below their limits: 223 against 224, and 263 against 224 + 40. An
  // offset of -200 from the header at 112 points to -88, before the frame. Adding the header
  // position to 0x7fffffff leaves the int32 range, so a check done in 32 bits could wrap and let
  // it pass.
  const Case cases[] = {
      {"shorter than both headers",
       {0, 0, 0, {0, 0, 0, 0}},
       [](LegacyFrame& f) { f.bytes.resize(223); },
       false},
      {"shorter than 224 + K", {4, 1, 40, {0, 0, 0, 0}}, [](LegacyFrame& f) { f.bytes.resize(263); }, false},
      {"negative K", {4, 1, 0, {4, 4, 4, 4}}, [](LegacyFrame& f) { PutI32(f.bytes, 88, -8); }, false},
      {"K beyond the frame",
       {4, 1, 0, {4, 4, 4, 4}},
       [](LegacyFrame& f) { PutI32(f.bytes, 88, 0x7fffff00); },
       false},
      {"payload past the end", {0, 0, 0, {4, 4, 4, 4}}, [](LegacyFrame& f) { f.bytes.pop_back(); }, true},
      {"negative offset",
       {0, 0, 0, {4, 4, 4, 4}},
       [](LegacyFrame& f) { PutI32(f.bytes, 112 + 68, -200); },
       true},
      {"negative size", {0, 0, 0, {4, 4, 4, 4}}, [](LegacyFrame& f) { PutI32(f.bytes, 112 + 88, -1); }, true},
      {"huge offset",
       {4, 0, 0, {4, 4, 4, 4}},
       [](LegacyFrame& f) { PutI32(f.bytes, 112 + 76, 0x7fffffff); },
       true},
      {"huge size",
       {4, 1, 8, {4, 4, 4, 4}},
       [](LegacyFrame& f) { PutI32(f.bytes, f.h + 80, 0x7fffffff); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LegacyFrame frame(c.params);
    c.spoil(frame);
    const LayerBytes exact = frame.bytes;  // no slack: ASan sees any over-read
    Blobs blobs;
    EXPECT_THROW(zqlib::DecomposeToLayers(blobs, View(exact)), CException);
    // Holds even if only the last layer is bad, as with the byte missing at the end: the caller
    // never sees some blobs filled and others not.
    for (const CMemBlob& b : blobs) EXPECT_EQ(b.GetSize(), 0);
    std::array<int32_t, 4> sizes{-1, -1, -1, -1};
    zqlib::GetLayerSizes(sizes, View(exact));
    // Slot 1 is the witness because no case spoils the size of layer 1. The negative size case
    // writes its -1 for layer 2, where it would look like an untouched slot.
    EXPECT_EQ(sizes[1] != -1, c.sizesRead);
  }
  std::array<int32_t, 4> sizes{-1, -1, -1, -1};
  // One byte less than the frame header. Here both queries answer quietly with no layers instead
  // of throwing.
  const LayerBytes tiny(111, 0);
  EXPECT_EQ(zqlib::GetLayerCount(View(tiny)), 0);
  zqlib::GetLayerSizes(sizes, View(tiny));
  EXPECT_EQ(sizes, (std::array<int32_t, 4>{-1, -1, -1, -1}));
}

// Malformed blobs: every join is refused and leaves the result as it was.
TEST(LegacyLayers, MalformedBlobsAreRefused) {
  struct Case {
    const char* name;
    LegacyFrameParams params;
    size_t n;
    std::function<void(std::array<LayerBytes, 4>&)> spoil;
  };
  // shorten cuts the buffer and leaves the size field as it was, while field changes the size
  // field and keeps the buffer. Together they cover both ways in which the two can disagree.
  const auto shorten = [](size_t i, size_t by) {
    return [=](std::array<LayerBytes, 4>& b) { b[i].resize(b[i].size() - by); };
  };
  const auto field = [](size_t i, int32_t value) {
    return [=](std::array<LayerBytes, 4>& b) { PutI32(b[i], 4, value); };
  };
  // Most numbers miss the limit by one. 295 is below 32 + 224 + 40 = 296; a K of 50 needs 306
  // bytes where the blob has 305; a payload size of 10 stands against 9 real bytes; and 27 bytes
  // end inside the format field at 24.
  const Case cases[] = {
      {"count 0", {0, 0, 0, {4, 4, 4, 4}}, 0, [](auto&) {}},
      {"blob 0 shorter than its size field", {0, 0, 0, {4, 4, 4, 4}}, 4, shorten(0, 1)},
      {"blob 3 shorter than its size field", {4, 0, 0, {4, 4, 4, 4}}, 4, shorten(3, 1)},
      {"blob 1 shorter than its header", {0, 0, 0, {4, 4, 4, 4}}, 2, [](auto& b) { b[1].resize(31); }},
      {"blob 0 shorter than its header", {0, 0, 0, {4, 4, 4, 4}}, 1, [](auto& b) { b[0].resize(27); }},
      {"size field below 32", {0, 0, 0, {4, 4, 4, 4}}, 2, field(1, 31)},
      {"negative size field", {4, 0, 0, {4, 4, 4, 4}}, 3, field(2, -64)},
      {"blob 0 below 256", {0, 0, 0, {0, 4, 4, 4}}, 1, field(0, 255)},
      {"blob 0 below 256 + K", {4, 1, 40, {0, 4, 4, 4}}, 1, field(0, 295)},
      {"format 4 blob 0 without its payload", {4, 0, 0, {9, 4, 4, 4}}, 1, field(0, 256 + 8)},
      {"blob 0 K negative", {4, 1, 40, {9, 4, 4, 4}}, 2, [](auto& b) { PutI32(b[0], 32 + 88, -40); }},
      {"blob 0 K beyond it", {4, 1, 40, {9, 4, 4, 4}}, 2, [](auto& b) { PutI32(b[0], 32 + 88, 50); }},
      {"blob 0 payload size beyond it",
       {4, 1, 40, {9, 4, 4, 4}},
       2,
       [](auto& b) { PutI32(b[0], 32 + 152 + 80, 10); }},
      {"format 4 blob 0 payload size negative",
       {4, 0, 0, {9, 4, 4, 4}},
       4,
       [](auto& b) { PutI32(b[0], 32 + 112 + 80, -1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LegacyFrame frame(c.params);
    const Blobs split = Split(frame.bytes);
    std::array<LayerBytes, 4> bytes;
    for (int i = 0; i < 4; ++i) bytes[i] = BytesOf(split[i]);
    c.spoil(bytes);
    Blobs views;
    for (int i = 0; i < 4; ++i) views[i] = View(bytes[i]);
    CMemBlob out(3);
    EXPECT_THROW(zqlib::ComposeFromLayers(out, std::span<const CMemBlob>(views.data(), c.n)), CException);
    EXPECT_EQ(out.GetSize(), 3);
  }
  // Each of the five is a valid blob 0, so only the count can be the reason for refusing them.
  std::array<CMemBlob, 5> five;
  for (CMemBlob& b : five) b = Split(LegacyFrame({0, 0, 0, {4, 4, 4, 4}}).bytes)[0];
  CMemBlob out;
  EXPECT_THROW(zqlib::ComposeFromLayers(out, five), CException);
}

}  // namespace
