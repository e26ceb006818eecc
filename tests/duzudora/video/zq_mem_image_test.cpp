/*
 * Checks a map of cells in one or more layers, where a cell is either a 32-bit counter or a
 * one-byte flag. The helpers size a map and write cells straight into FBits, and the tests read
 * them back through GetValue, so layout and bounds handling are checked apart. Counters are
 * summed, raised by flag maps and divided, and maps travel through their stored form, where each
 * layer is zlib-compressed. A form that does not describe whole layers must leave the map empty.
 */
#include "duzudora/video/zq_mem_image.h"

#include <zlib.h>

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

// Does no bounds check, so the cell has to exist. In a 3 x 2 counter map, cell (2, 1) starts at
// byte 1 * 12 + 2 * 4 = 20. One-byte cells keep the low 8 bits of the value.
void SetCell(TZQMemImage& m, int32_t layer, int32_t x, int32_t y, uint32_t v) {
  uint8_t* p = m.FBits[size_t(layer)].data() + y * m.FScanLine + x * m.FPixelSizeInByte;
  if (m.FPixelSizeInByte == 1) {
    *p = uint8_t(v);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// Uses EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns
// a value.
TZQMemImage Counters(int32_t w, int32_t h, int32_t layers) {
  TZQMemImage m;
  EXPECT_TRUE(m.SetSize(w, h, 4, layers));
  return m;
}

TZQMemImage Mask(int32_t w, int32_t h, int32_t layers) {
  TZQMemImage m;
  EXPECT_TRUE(m.SetSize(w, h, 1, layers));
  // SetSize receives only dimensions, cell size and layer count, so the binary flag is set
  // separately.
  m.FIsBinary = true;
  return m;
}

TEST(ZQMemImage, ZQDataRoundTripWithOneAndThreeLayers) {
  for (int32_t layers : {1, 3}) {
    TZQMemImage m = Counters(7, 5, layers);
    for (int32_t l = 0; l < layers; ++l) {
      // Covers all 7 * 5 = 35 cells, and adding the layer number makes the layers differ, so
      // swapped layers would be noticed.
      for (int32_t i = 0; i < 35; ++i) SetCell(m, l, i % 7, i / 7, uint32_t(i * 1000 + l));
    }
    IZQDataPtr data = m.SaveToZQData();
    EXPECT_EQ(data->ReadInteger("ScanLine", 0), 28);
    // The first layer is stored as "Map", and "Layers" holds those after it, so a single layer has
    // no such entry.
    EXPECT_EQ(data->Exists("Layers"), layers > 1);
    TZQMemImage loaded;
    loaded.LoadFromZQData(data);
    ASSERT_EQ(loaded.LayerCount(), layers);
    EXPECT_EQ(loaded.FWidth, 7);
    EXPECT_EQ(loaded.FHeight, 5);
    EXPECT_EQ(loaded.FPixelSizeInByte, 4);
    EXPECT_EQ(loaded.FBits, m.FBits);
  }
}

TEST(ZQMemImage, ValuesAndArithmetic) {
  TZQMemImage m = Counters(3, 2, 1);
  // This value would be negative as a signed integer, and the maximum would then wrongly be 7.
  SetCell(m, 0, 2, 1, 0xFFFFFFF0u);
  SetCell(m, 0, 0, 0, 7);
  EXPECT_EQ(m.GetValue(2, 1, 0), 0xFFFFFFF0u);
  EXPECT_EQ(m.GetMaxValue(0), 0xFFFFFFF0u);
  // A missing layer has maximum 0, although GetValue reads 1 for its cells.
  EXPECT_EQ(m.GetMaxValue(1), 0u);
  // A missing layer or a cell outside reads 1.
  for (auto [x, y, l] : {std::tuple{0, 0, 1}, {0, 0, -1}, {3, 0, 0}, {0, 2, 0}, {-1, 0, 0}}) {
    EXPECT_EQ(m.GetValue(x, y, l), 1u) << x << "," << y << "," << l;
  }

  TZQMemImage other = Counters(3, 2, 2);
  SetCell(other, 0, 0, 0, 5);
  SetCell(other, 1, 1, 1, 9);
  // Adding a map with more layers extends the target: cell (0, 0) becomes 7 + 5 = 12, and the
  // second layer arrives with its 9.
  m.Add(other);
  EXPECT_EQ(m.LayerCount(), 2);
  EXPECT_EQ(m.GetValue(0, 0, 0), 12u);
  EXPECT_EQ(m.GetValue(1, 1, 1), 9u);
  m.Add(Counters(4, 2, 3));  // another shape: nothing
  EXPECT_EQ(m.LayerCount(), 2);

  TZQMemImage mask = Mask(3, 2, 3);
  SetCell(mask, 0, 0, 0, 1);
  SetCell(mask, 2, 2, 1, 1);
  m.AddBinary(mask);
  EXPECT_EQ(m.LayerCount(), 3);
  EXPECT_EQ(m.GetValue(0, 0, 0), 13u);
  EXPECT_EQ(m.GetValue(2, 1, 2), 1u);
  // The flag at (0, 0) comes from layer 0 of the mask, since SetCell put nothing in its layer 1.
  // The target layer is the argument.
  m.AddBinaryToLayer(mask, 1);
  EXPECT_EQ(m.GetValue(0, 0, 1), 1u);
  EXPECT_EQ(m.GetValue(1, 1, 1), 9u);

  // Division drops the remainder, 13 / 3 = 4, and is unsigned, as the large value shows.
  m.DownScale(3, 0);
  EXPECT_EQ(m.GetValue(0, 0, 0), 4u);
  EXPECT_EQ(m.GetValue(2, 1, 0), 0xFFFFFFF0u / 3);

  // Binary maps hold one byte per cell.
  EXPECT_EQ(mask.GetValue(2, 1, 2), 1u);
  EXPECT_EQ(mask.GetValue(1, 1, 2), 0u);
  EXPECT_EQ(mask.GetMaxValue(2), 1u);
  // Clearing zeroes the counters but keeps the layers.
  m.Clear();
  EXPECT_EQ(m.GetMaxValue(0), 0u);
  EXPECT_EQ(m.LayerCount(), 3);
}

TEST(ZQMemImage, OutOfRangeTargetsDoNothing) {
  TZQMemImage m = Counters(2, 2, 1);
  SetCell(m, 0, 0, 0, 8);
  TZQMemImage mask = Mask(2, 2, 1);
  SetCell(mask, 0, 0, 0, 1);
  const auto before = m.FBits;
  m.AddBinaryToLayer(mask, 1);
  m.AddBinaryToLayer(mask, -1);
  // A divisor of 0 must be ignored rather than divide by zero. The next call names a layer that
  // does not exist.
  m.DownScale(0, 0);
  m.DownScale(2, 1);
  EXPECT_EQ(m.FBits, before);
  mask.DownScale(2, 0);  // 1-byte cells are not divided
  EXPECT_EQ(mask.GetValue(0, 0, 0), 1u);
}

TBytes Packed(size_t bytes) {
  std::vector<uint8_t> raw(bytes, 3);
  // compressBound gives the worst case for the buffer. compress2 then writes the real length into
  // size, and the buffer is cut to it so that no stray bytes follow the stream.
  uLongf size = compressBound(uLong(bytes));
  TBytes out(size);
  compress2(out.data(), &size, raw.data(), uLong(bytes), 9);
  out.resize(size);
  return out;
}

TEST(ZQMemImage, RefusesFormsThatDoNotDescribeWholeLayers) {
  const auto make = [](int32_t w, int32_t h, int32_t scan, int32_t cell, int32_t layers, size_t mapBytes,
                       int32_t extraLayers, size_t extraBytes) {
    IZQDataPtr d = CreateZQData();
    d->WriteRawData("Map", Packed(mapBytes));
    d->WriteInteger("Width", w);
    d->WriteInteger("Height", h);
    d->WriteInteger("ScanLine", scan);
    d->WriteInteger("PixelSizeInByte", cell);
    d->WriteInteger("LayerCount", layers);
    if (extraLayers > 0) {
      IZQDataPtr l = d->WriteZQData("Layers");
      for (int32_t i = 0; i < extraLayers; ++i) {
        const TBytes p = Packed(extraBytes);
        l->AddRawData(p.data(), int32_t(p.size()));
      }
    }
    return d;
  };
  const struct {
    const char* what;
    IZQDataPtr data;
  } refused[] = {
      {"scan line above width x cell", make(4, 4, 32, 4, 1, 64, 0, 0)},
      {"cell size 2", make(4, 4, 8, 2, 1, 32, 0, 0)},
      {"cell size 0 (the default)", make(4, 4, 0, 0, 1, 0, 0, 0)},
      {"short map", make(4, 4, 16, 4, 1, 40, 0, 0)},
      {"long map", make(4, 4, 16, 4, 1, 80, 0, 0)},
      {"missing layers", make(4, 4, 16, 4, 3, 64, 1, 64)},
      {"short second layer", make(4, 4, 16, 4, 2, 64, 1, 60)},
      {"layer count 0", make(4, 4, 16, 4, 0, 64, 0, 0)},
      {"negative width", make(-4, 4, -16, 4, 1, 0, 0, 0)},
      {"huge size", make(1 << 20, 1 << 20, 1 << 22, 4, 1, 64, 0, 0)},
      {"size beyond 64 bits", make(INT32_MAX, INT32_MAX, 4, 4, 1, 64, 0, 0)},
      {"huge layer count", make(1, 1, 1, 1, 100000, 1, 0, 0)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.what);
    TDebugOutputCapture capture;
    // Begins with a valid map, so the checks show that a refused load empties it and does not keep
    // the old layers.
    TZQMemImage m = Counters(2, 2, 1);
    m.LoadFromZQData(c.data);
    EXPECT_EQ(m.LayerCount(), 0);
    EXPECT_EQ(m.FWidth, 0);
    EXPECT_EQ(m.GetValue(0, 0, 0), 1u);
    EXPECT_NE(capture.Take().find("TZQMemImage.LoadFromZQData"), std::string::npos);
  }
  TZQMemImage big;
  // INT32_MAX squared times 4 is just below 2^64, too large for a signed 64-bit size, so the limit
  // has to be tested without relying on the finished product.
  EXPECT_FALSE(big.SetSize(INT32_MAX, INT32_MAX, 4, 1));
  EXPECT_EQ(big.LayerCount(), 0);
  TZQMemImage ok;
  // The counterpart to the refused forms: two layers of exactly 64 bytes load, and a cell made of
  // four bytes of 3 reads 0x03030303.
  ok.LoadFromZQData(make(4, 4, 16, 4, 2, 64, 1, 64));
  EXPECT_EQ(ok.LayerCount(), 2);
  EXPECT_EQ(ok.GetValue(3, 3, 1), 0x03030303u);
}

}  // namespace
}  // namespace duzudora
