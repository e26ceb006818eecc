// Fuzz target: legacy layered frames and layer blobs. The first byte picks
// the number of layers joined (bits 0-1, plus one) and whether the rest is a
// frame (bit 2 clear) or layer blobs (bit 2 set: three uint16 lengths, then
// the bytes cut into that many blobs, the last taking what is left).
// A frame that splits must join again from its own blobs; every refusal is a
// CException.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/legacy_layers.h"

namespace {

zqlib::CMemBlob Over(const std::vector<uint8_t>& bytes) {
  zqlib::CMemBlob blob;
  blob.Wrap(bytes.data(), 0, int64_t(bytes.size()));
  return blob;
}

int64_t Joined(std::span<const zqlib::CMemBlob> blobs) {
  int64_t total = zqlib::kLegacyJoinSlack;
  for (const zqlib::CMemBlob& b : blobs) total += b.GetSize() - 32;
  return total;
}

void Frame(const uint8_t* data, size_t size, size_t n) {
  const std::vector<uint8_t> bytes(data, data + size);  // exact size: over-reads show
  const zqlib::CMemBlob frame = Over(bytes);
  const int32_t count = zqlib::GetLayerCount(frame);
  if (count != 0 && count != 4) abort();
  std::array<int32_t, 4> sizes{-1, -1, -1, -1};
  zqlib::GetLayerSizes(sizes, frame);
  std::array<zqlib::CMemBlob, 4> blobs;
  try {
    if (zqlib::DecomposeToLayers(blobs, frame) != count) abort();
  } catch (const zqlib::CException&) {
    return;
  }
  if (count == 0) return;
  // The blobs carry what the layer sizes say, layer 0 with both headers.
  if (blobs[0].GetSize() != 256 + int64_t(sizes[0])) abort();
  for (int i = 1; i < 4; ++i)
    if (blobs[i].GetSize() != 32 + int64_t(sizes[i])) abort();
  zqlib::CMemBlob joined;
  const std::span<const zqlib::CMemBlob> first(blobs.data(), n);
  zqlib::ComposeFromLayers(joined, first);  // its own blobs never fail
  if (joined.GetSize() != Joined(first)) abort();
  if (std::memcmp(joined.GetPtr(0), bytes.data(), 112) != 0) abort();
}

void Blobs(const uint8_t* data, size_t size, size_t n) {
  if (size < 6) return;
  std::array<std::vector<uint8_t>, 4> pieces;
  size_t at = 6;
  for (size_t i = 0; i < n; ++i) {
    size_t length = size - at;
    if (i + 1 < n && i < 3) {
      uint16_t cut;
      std::memcpy(&cut, data + 2 * i, 2);
      length = std::min<size_t>(length, cut);
    }
    pieces[i].assign(data + at, data + at + length);
    at += length;
  }
  std::array<zqlib::CMemBlob, 4> blobs;
  for (size_t i = 0; i < n; ++i) blobs[i] = Over(pieces[i]);
  zqlib::CMemBlob joined;
  try {
    zqlib::ComposeFromLayers(joined, std::span<const zqlib::CMemBlob>(blobs.data(), n));
  } catch (const zqlib::CException&) {
    if (joined.GetSize() != 0) abort();
    return;
  }
  if (joined.GetSize() != 0 && joined.GetSize() < zqlib::kLegacyJoinSlack + 224) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const size_t n = (data[0] & 3u) + 1;
  if (data[0] & 4u)
    Blobs(data + 1, size - 1, n);
  else
    Frame(data + 1, size - 1, n);
  return 0;
}
