/*
 * Keeps a stack of equally sized cell layers, sums other maps into them and converts them to and
 * from zlib-compressed data. SetSize and LoadFromZQData both check the shape with one function,
 * set the size fields and only then create layers, because the byte count of a layer is computed
 * from those fields. Rows have no padding, which lets the adding code treat a layer as one flat
 * run of cells. The add methods silently ignore a map of unsuitable shape, and those that work on
 * whole maps add missing layers as zeros first. FIsBinary is not saved, loaded or reset by this
 * code.
 */
#include "duzudora/video/zq_mem_image.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "duzudora/core/zq_debug_log.h"

namespace duzudora {

namespace {

// `size` goes in as the buffer's capacity and comes back as the compressed length, hence the final
// resize. An empty layer still yields a short valid stream.
TBytes Compress(const std::vector<uint8_t>& layer) {
  uLongf size = compressBound(uLong(layer.size()));
  TBytes out(size);
  if (compress2(out.data(), &size, layer.data(), uLong(layer.size()), Z_BEST_COMPRESSION) != Z_OK) {
    throw std::runtime_error("TZQMemImage: compression failed");
  }
  out.resize(size);
  return out;
}

// True when `packed` inflates to exactly layer.size() bytes.
bool Decompress(const TBytes& packed, std::vector<uint8_t>& layer) {
  // zlib cannot expand more than about 1032:1; refuse before allocating.
  if (int64_t(layer.size()) > int64_t(packed.size()) * 1032 + 64) return false;
  // The data pointer of an empty vector may be null, so a zero-byte layer lends uncompress this
  // byte as a valid address.
  uint8_t spare = 0;
  uLongf size = uLongf(layer.size());
  const int rc =
      uncompress(layer.empty() ? &spare : layer.data(), &size, packed.data(), uLong(packed.size()));
  // Both tests are needed: a stream that is too long fails with an error code, while one that is
  // too short returns Z_OK with a smaller `size`.
  return rc == Z_OK && size == layer.size();
}

// The cap is 2^26 bytes per layer. With 4-byte cells and 4096 rows, 67108864 / 4 / 4096 allows a
// width of 4096, and 4097 is refused. Zero sides are valid and give empty layers.
bool IsValidShape(int64_t width, int64_t height, int64_t cell, int64_t layers) {
  return (cell == 1 || cell == 4) && width >= 0 && height >= 0 && layers >= 1 &&
         layers <= kMaxMemImageLayers &&
         // Divided, not multiplied: two 31-bit sides and a cell overflow 64 bits.
         (height == 0 || width <= kMaxMemImageLayerBytes / cell / height);
}

}  // namespace

void TZQMemImage::Reset() {
  FBits.clear();
  FWidth = FHeight = FScanLine = FPixelSizeInByte = 0;
}

// The old contents are dropped before the check, so a refused shape leaves an empty map and not
// the previous one.
bool TZQMemImage::SetSize(int32_t AWidth, int32_t AHeight, int32_t APixelSizeInByte, int32_t ALayerCount) {
  Reset();
  if (!IsValidShape(AWidth, AHeight, APixelSizeInByte, ALayerCount)) return false;
  FWidth = AWidth;
  FHeight = AHeight;
  FPixelSizeInByte = APixelSizeInByte;
  FScanLine = AWidth * APixelSizeInByte;
  GrowLayers(ALayerCount);
  return true;
}

// Only ever adds layers; existing ones keep their counts. FScanLine and FHeight must already be
// set, since LayerBytes multiplies them.
void TZQMemImage::GrowLayers(int32_t ACount) {
  while (LayerCount() < ACount) FBits.emplace_back(size_t(LayerBytes()), uint8_t(0));
}

uint32_t TZQMemImage::GetValue(int32_t AX, int32_t AY, int32_t ALayer) const {
  if (ALayer < 0 || ALayer >= LayerCount() || AX < 0 || AY < 0 || AX >= FWidth || AY >= FHeight) return 1;
  // With 4-byte cells and a width of 10, cell (3, 2) starts at 2 * 40 + 3 * 4 = byte 92.
  const uint8_t* cell =
      FBits[size_t(ALayer)].data() + int64_t(AY) * FScanLine + int64_t(AX) * FPixelSizeInByte;
  if (FPixelSizeInByte == 1) return *cell;
  uint32_t value = 0;
  // memcpy reads the counter without an aligned uint32_t pointer into the byte vector. Counters
  // are in the machine's byte order, and the saved form keeps that order.
  std::memcpy(&value, cell, 4);
  return value;
}

// Scans the whole layer on each call, as no maximum is cached. A layer without cells gives 0.
uint32_t TZQMemImage::GetMaxValue(int32_t ALayer) const {
  if (ALayer < 0 || ALayer >= LayerCount()) return 0;
  uint32_t best = 0;
  for (int32_t y = 0; y < FHeight; ++y) {
    for (int32_t x = 0; x < FWidth; ++x) best = std::max(best, GetValue(x, y, ALayer));
  }
  return best;
}

// Layer 0 goes to "Map" and the others, in order, to "Layers", so three layers make one map and
// two entries. A map without layers writes LayerCount 0, which LoadFromZQData turns down, ending
// with an empty map again.
IZQDataPtr TZQMemImage::SaveToZQData() const {
  IZQDataPtr data = CreateZQData();
  const TBytes map = LayerCount() > 0 ? Compress(FBits[0]) : TBytes{};
  data->WriteRawData("Map", map);
  data->WriteInteger("Width", FWidth);
  data->WriteInteger("Height", FHeight);
  data->WriteInteger("ScanLine", FScanLine);
  data->WriteInteger("PixelSizeInByte", FPixelSizeInByte);
  data->WriteInteger("LayerCount", LayerCount());
  if (LayerCount() > 1) {
    IZQDataPtr layers = data->WriteZQData("Layers");
    for (size_t i = 1; i < FBits.size(); ++i) {
      const TBytes packed = Compress(FBits[i]);
      layers->AddRawData(packed.data(), int32_t(packed.size()));
    }
  }
  return data;
}

// Replaces the map completely or leaves it empty. Null data empties it without a log entry;
// exceptions derived from std::exception are logged and not passed on.
void TZQMemImage::LoadFromZQData(const IZQDataPtr& AData) {
  Reset();
  if (!AData) return;
  try {
    const int32_t width = AData->ReadInteger("Width", 0);
    const int32_t height = AData->ReadInteger("Height", 0);
    const int32_t scanLine = AData->ReadInteger("ScanLine", 0);
    // Data without this field is read as a single layer.
    const int32_t layerCount = AData->ReadInteger("LayerCount", 1);
    const int32_t cell = AData->ReadInteger("PixelSizeInByte", 0);
    // The stored row length must equal width times cell size, since the adding code relies on rows
    // without gaps. The product is taken in 64 bits so that large stored values cannot wrap into a
    // match.
    if (!IsValidShape(width, height, cell, layerCount) || int64_t(scanLine) != int64_t(width) * cell) {
      throw std::runtime_error("unsupported size");
    }
    std::vector<TBytes> packed{AData->ReadRawData("Map")};
    if (layerCount > 1) {
      if (!AData->Exists("Layers")) throw std::runtime_error("no layers");
      IZQDataPtr layers = AData->GetZQData("Layers");
      if (layers->GetCount() != layerCount - 1) throw std::runtime_error("wrong layer count");
      for (int32_t i = 0; i < layers->GetCount(); ++i) {
        if (layers->GetDataType(i) != TZQDataType::dtRawData) throw std::runtime_error("layer not raw data");
        packed.push_back(layers->ReadRawData(i));
      }
    }
    // LayerBytes needs these fields in the loop below. If a later layer fails, the Reset in the
    // handler removes both them and the layers already loaded.
    FWidth = width;
    FHeight = height;
    FPixelSizeInByte = cell;
    FScanLine = scanLine;
    for (const TBytes& p : packed) {
      std::vector<uint8_t> layer(static_cast<size_t>(LayerBytes()));
      if (!Decompress(p, layer)) throw std::runtime_error("layer does not decompress to its size");
      FBits.push_back(std::move(layer));
    }
  } catch (const std::exception& E) {
    Reset();
    LogExceptionMsg("TZQMemImage.LoadFromZQData: ", E);
  }
}

// Zeroes the cells but keeps shape and layer count, unlike Reset, so the map can be counted into
// again at once.
void TZQMemImage::Clear() {
  for (auto& layer : FBits) std::fill(layer.begin(), layer.end(), uint8_t(0));
}

namespace {

// Blocks of a fixed count so that the compiler vectorises them at -O2.
constexpr size_t kBlock = 16;

// Eight cells at a time (GCC and Clang vector types), in AVX2 where the
// processor has it. ThreadSanitizer instruments the clones' resolver, which
// runs while the program is relocated, before the sanitizer is set up: its
// builds keep the one default form.
#if defined(__SANITIZE_THREAD__)
#define DUZ_ADD_CELLS_CLONES
#else
#define DUZ_ADD_CELLS_CLONES __attribute__((target_clones("avx2", "default")))
#endif
// Counters wrap modulo 2^32 in both loops. With 19 cells the vector loop handles 16 and the scalar
// loop the last 3. Going through memcpy means neither pointer has to be aligned.
DUZ_ADD_CELLS_CLONES void AddCells(uint8_t* t, const uint8_t* s, size_t cells) {
  using TCells8 = uint32_t __attribute__((vector_size(32)));
  size_t i = 0;
  for (; i + 8 <= cells; i += 8) {
    TCells8 a, b;
    std::memcpy(&a, t + 4 * i, sizeof(a));
    std::memcpy(&b, s + 4 * i, sizeof(b));
    a += b;
    std::memcpy(t + 4 * i, &a, sizeof(a));
  }
  for (; i < cells; ++i) {
    uint32_t a, b;
    std::memcpy(&a, t + 4 * i, 4);
    std::memcpy(&b, s + 4 * i, 4);
    a += b;
    std::memcpy(t + 4 * i, &a, 4);
  }
}

// The shorter vector sets the limit, so unequal lengths cannot run past either end.
void AddCounters(std::vector<uint8_t>& target, const std::vector<uint8_t>& source) {
  AddCells(target.data(), source.data(), std::min(target.size(), source.size()) / 4);
}

// Widens one source byte per cell into a 4-byte counter. There is no size check here: the caller
// guarantees `cells` bytes in the source and four times as many in the target.
void AddBytesToCounters(std::vector<uint8_t>& target, const std::vector<uint8_t>& source, size_t cells) {
  uint8_t* t = target.data();
  const uint8_t* s = source.data();
  size_t i = 0;
  for (; i + kBlock <= cells; i += kBlock) {
    uint32_t a[kBlock];
    std::memcpy(a, t + 4 * i, sizeof(a));
    for (size_t k = 0; k < kBlock; ++k) a[k] += s[i + k];
    std::memcpy(t + 4 * i, a, sizeof(a));
  }
  for (; i < cells; ++i) {
    uint32_t a;
    std::memcpy(&a, t + 4 * i, 4);
    a += s[i];
    std::memcpy(t + 4 * i, &a, 4);
  }
}

}  // namespace

// Adds layer by layer and needs the same shape and cell size on both sides. Layers that only this
// map has remain unchanged.
void TZQMemImage::Add(const TZQMemImage& AImage) {
  if (AImage.FWidth != FWidth || AImage.FHeight != FHeight || AImage.FScanLine != FScanLine ||
      AImage.FPixelSizeInByte != FPixelSizeInByte) {
    return;
  }
  GrowLayers(AImage.LayerCount());
  for (size_t l = 0; l < AImage.FBits.size(); ++l) {
    if (FPixelSizeInByte == 4) {
      AddCounters(FBits[l], AImage.FBits[l]);
    } else {
      // Byte cells wrap modulo 256, so 200 + 100 is stored as 44.
      for (size_t i = 0; i < FBits[l].size(); ++i) FBits[l][i] = uint8_t(FBits[l][i] + AImage.FBits[l][i]);
    }
  }
}

// Counts a map of byte cells into a map of counters, each layer into the one with the same index.
// A cell's value is added as it is, so a mask cell of 1 raises its counter by one. Row lengths are
// not compared because they differ by the cell size.
void TZQMemImage::AddBinary(const TZQMemImage& AImage) {
  if (AImage.FWidth != FWidth || AImage.FHeight != FHeight || FPixelSizeInByte != 4 ||
      AImage.FPixelSizeInByte != 1) {
    return;
  }
  GrowLayers(AImage.LayerCount());
  const size_t cells = size_t(FWidth) * size_t(FHeight);
  for (size_t l = 0; l < AImage.FBits.size(); ++l) AddBytesToCounters(FBits[l], AImage.FBits[l], cells);
}

// Uses only layer 0 of the source. Unlike AddBinary it does not grow the map, so the target layer
// has to exist already.
void TZQMemImage::AddBinaryToLayer(const TZQMemImage& AImage, int32_t ATargetLayer) {
  if (AImage.FWidth != FWidth || AImage.FHeight != FHeight || FPixelSizeInByte != 4 ||
      AImage.FPixelSizeInByte != 1 || AImage.FBits.empty() || ATargetLayer < 0 ||
      ATargetLayer >= LayerCount()) {
    return;
  }
  AddBytesToCounters(FBits[size_t(ATargetLayer)], AImage.FBits[0], size_t(FWidth) * size_t(FHeight));
}

// Unsigned division drops the remainder: with factor 2, a count of 7 becomes 3 and a count of 1
// disappears. Factor 0 is refused because it would divide by zero.
void TZQMemImage::DownScale(uint32_t AFactor, int32_t ATargetLayer) {
  if (FPixelSizeInByte != 4 || AFactor == 0 || ATargetLayer < 0 || ATargetLayer >= LayerCount()) return;
  std::vector<uint8_t>& layer = FBits[size_t(ATargetLayer)];
  for (size_t i = 0; i + 4 <= layer.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, layer.data() + i, 4);
    v /= AFactor;
    std::memcpy(layer.data() + i, &v, 4);
  }
}

}  // namespace duzudora
