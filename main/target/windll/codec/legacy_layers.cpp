/*
 * Splits a layered frame into four blobs, each behind its own 32-byte header, and joins one to
 * four such blobs back into a frame. Split and Join serve both formats through a flag, and both
 * find the layer header with ReadLegacyLayout, which checks that the headers fit but leaves the
 * payload ranges to its callers. Split stamps the frame's video format into the blob headers, and
 * ComposeFromLayers picks the join from the stamp of blob 0. Blob 0 holds the front of the frame,
 * so a join needs it first, with the later layers following in order.
 */
#include "main/target/windll/codec/legacy_layers.h"

#include <climits>
#include <cstring>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/codec.h"

namespace zqlib {

namespace {

constexpr const char* kSrcLayers = "main/target/windll/codec/legacy_layers";
constexpr int64_t kBlobHeader = sizeof(LegacyLayerBlob);
constexpr int64_t kLayerHeader = sizeof(LegacyLayerHeader);
constexpr int64_t kFront = kVideoFrameHeaderSize + kLayerHeader;  // 224: both headers

// The line argument is a fixed number for the check that failed: 1 to 3 in Split, 10 to 15 in
// Join, 20 and 21 in KindOf. Keep the numbers distinct, or two failures can no longer be told
// apart.
[[noreturn]] void Refuse(const char* operation, int line) {
  throw ConstructException("Invalid range", operation, kSrcLayers, line);
}

// Copies instead of casting because p may be unaligned: Split lays its blobs end to end without
// padding, so a blob header can start at an odd address.
int32_t Int32At(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

// Takes blobSize from the blob itself, so the blob must have its final range before this runs. The
// zeroed struct also clears the reserved bytes, which would otherwise keep whatever the block
// held.
void WriteBlobHeader(CMemBlob& blob, int32_t index, int32_t videoFormat) {
  LegacyLayerBlob head{};
  head.version = 1;
  head.blobSize = static_cast<int32_t>(blob.GetSize());
  head.layerCount = kLegacyLayers;
  head.layerIndex = index;
  head.videoFormat = videoFormat;
  std::memcpy(blob.GetPtr(0), &head, sizeof head);
}

// One split for both formats: they differ only in whether a prefix exists.
int32_t Split(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame, bool prefixed,
              const char* operation) {
  const uint8_t* f = frame.GetPtr(0);
  const int64_t size = frame.GetSize();
  const std::optional<LegacyLayout> layout = ReadLegacyLayout(f, size, prefixed);
  if (!layout) Refuse(operation, 1);
  const int64_t h = kVideoFrameHeaderSize + layout->prefix;
  const int32_t videoFormat = ReadFrameHeader(frame).videoFormat;  // widened with its sign

  int64_t blobSizes[kLegacyLayers];
  int64_t total = 0;
  for (int i = 0; i < kLegacyLayers; ++i) {
    const int64_t offset = layout->header.layerOffset[i];
    const int64_t length = layout->header.layerSize[i];
    // The operands are 32-bit fields widened to 64 bits, so the sum can't wrap past the test. An
    // empty layer must still have its offset inside the frame.
    if (offset < 0 || length < 0 || h + offset + length > size) Refuse(operation, 2);
    // A format 0 frame with 1000 bytes in layer 0 and 300 in layer 1 gives blobs of 32 + 224 +
    // 1000 = 1256 and 32 + 300 = 332 bytes.
    blobSizes[i] = kBlobHeader + (i == 0 ? kFront + layout->prefix : 0) + length;
    // The size has to fit the int32 field blobSize in the blob header.
    if (blobSizes[i] > INT32_MAX) Refuse(operation, 3);
    total += blobSizes[i];
  }
  // The four blobs are views of one block: one allocation per split.
  const CMemBlob block(static_cast<size_t>(total));
  // Filled locally and moved to out last, so a throw leaves out as it was and frame stays readable
  // until its bytes are copied.
  std::array<CMemBlob, kLegacyLayers> blobs;
  int64_t at = 0;
  for (int i = 0; i < kLegacyLayers; ++i) {
    const int64_t front = i == 0 ? kFront + layout->prefix : 0;
    const int64_t length = blobSizes[i] - kBlobHeader - front;
    blobs[i].Assign(block, at, blobSizes[i]);
    at += blobSizes[i];
    WriteBlobHeader(blobs[i], i, videoFormat);
    // Frame header, prefix and layer header are contiguous from the start of the frame, so one
    // copy takes all three.
    if (front > 0) std::memcpy(blobs[i].GetPtr(kBlobHeader), f, static_cast<size_t>(front));
    if (length > 0)
      std::memcpy(blobs[i].GetPtr(kBlobHeader + front), f + h + layout->header.layerOffset[i],
                  static_cast<size_t>(length));
  }
  out = std::move(blobs);
  return kLegacyLayers;
}

// One join for both formats: format 0 starts every later layer at a multiple
// of 8, format 4 packs them behind layer 0's stated payload. The blobs' size
// fields, each checked against the blob's bytes first, give the allocation
// and every length copied but format 4's first: a later blob longer than its
// field would otherwise be written past the joined frame.
void Join(CMemBlob& result, std::span<const CMemBlob> layers, bool prefixed, const char* operation) {
  const size_t n = layers.size();
  if (n < 1 || n > kLegacyLayers) Refuse(operation, 10);
  int64_t lengths[kLegacyLayers];  // the bytes behind each blob header
  // Aligning the three later layers costs at most 3 x 7 = 21 bytes, which the slack covers. What
  // remains of it stays in the joined frame as zeros.
  int64_t total = kLegacyJoinSlack;
  for (size_t i = 0; i < n; ++i) {
    const int64_t real = layers[i].GetSize();
    // The blob must hold a whole header before its size field can be read. A field smaller than
    // the blob is accepted, and the bytes beyond it are ignored.
    if (real < kBlobHeader) Refuse(operation, 11);
    const int64_t field = Int32At(layers[i].GetPtr(offsetof(LegacyLayerBlob, blobSize)));
    if (field < kBlobHeader || field > real) Refuse(operation, 12);
    lengths[i] = field - kBlobHeader;
    total += lengths[i];
  }
  if (total > INT32_MAX) Refuse(operation, 13);

  // Blob 0 carries the front of the frame and layer 0's payload inside it.
  // Format 4 copies the front and the payload its layer header states.
  const uint8_t* a = layers[0].GetPtr(kBlobHeader);
  const std::optional<LegacyLayout> layout = ReadLegacyLayout(a, lengths[0], prefixed);
  if (!layout) Refuse(operation, 14);
  int64_t first = lengths[0];
  if (prefixed) {
    const int64_t payload = layout->header.layerSize[0];
    // Bytes of blob 0 beyond the stated payload are dropped here, so layer 1 starts directly
    // behind that payload.
    first = kFront + layout->prefix + payload;
    if (payload < 0 || first > lengths[0]) Refuse(operation, 15);
  }

  CMemBlob joined(static_cast<size_t>(total));
  uint8_t* r = joined.GetPtr(0);
  std::memcpy(r, a, static_cast<size_t>(first));
  int64_t end = first;
  for (size_t i = 1; i < n; ++i) {
    // In format 0 an end of 1229 moves the next start to 1232, and the three bytes between are
    // zeroed below. In format 4 start equals end and nothing is cleared.
    const int64_t start = prefixed ? end : (end + 7) & ~int64_t{7};
    std::memset(r + end, 0, static_cast<size_t>(start - end));
    if (lengths[i] > 0)
      std::memcpy(r + start, layers[i].GetPtr(kBlobHeader), static_cast<size_t>(lengths[i]));
    end = start + lengths[i];
  }
  // Clears the unused slack so that no uninitialised memory ends up in the result.
  std::memset(r + end, 0, static_cast<size_t>(total - end));

  // Streams 4..6 carry layers 1..3: mark the layers not joined absent.
  uint8_t* header = r + kVideoFrameHeaderSize + layout->prefix;
  // With n = 2, layers 2 and 3 clear streamOffset[4] and streamOffset[5], at bytes 32 and 36 of
  // the layer header. This edits the joined copy, so the input blobs keep their offsets.
  for (size_t layer = n; layer < kLegacyLayers; ++layer) {
    std::memset(header + offsetof(LegacyLayerHeader, streamOffset) + 4 * (2 + layer), 0, 4);
  }
  result = joined;
}

// Looks at blob 0 alone; the formats stamped in later blobs are not compared with it.
int32_t KindOf(std::span<const CMemBlob> layers) {
  if (layers.empty() || layers.size() > kLegacyLayers) Refuse("ComposeFromLayers", 20);
  if (layers[0].GetSize() < kBlobHeader) Refuse("ComposeFromLayers", 21);
  return Int32At(layers[0].GetPtr(offsetof(LegacyLayerBlob, videoFormat)));
}

}  // namespace

// Checks in two steps, since the prefix length comes from the frame header: that header must fit
// before it is read, then prefix and layer header must fit behind it. A prefix of 40 puts the
// layer header at 152 and needs at least 264 bytes.
std::optional<LegacyLayout> ReadLegacyLayout(const uint8_t* frame, int64_t size, bool prefixed) {
  if (size < kVideoFrameHeaderSize) return std::nullopt;
  VideoFrameHeader head;
  std::memcpy(&head, frame, sizeof head);
  LegacyLayout layout;
  if (prefixed && head.diffFrame != 0) layout.prefix = head.diffDataSize;
  if (layout.prefix < 0 || kFront + layout.prefix > size) return std::nullopt;
  std::memcpy(&layout.header, frame + kVideoFrameHeaderSize + layout.prefix, sizeof layout.header);
  return layout;
}

int32_t DecomposeLayersMJPEG_OLD(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame) {
  return Split(out, frame, false, "DecomposeLayersMJPEG_OLD");
}

int32_t DecomposeLayersMJPEGDIFF_OLD(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame) {
  return Split(out, frame, true, "DecomposeLayersMJPEGDIFF_OLD");
}

void ComposeLayersMJPEG_OLD(CMemBlob& result, std::span<const CMemBlob> layers) {
  Join(result, layers, false, "ComposeLayersMJPEG_OLD");
}

void ComposeLayersMJPEGDIFF_OLD(CMemBlob& result, std::span<const CMemBlob> layers) {
  Join(result, layers, true, "ComposeLayersMJPEGDIFF_OLD");
}

int32_t GetLayerCount(const CMemBlob& frame) {
  const int16_t format = GetVideoFormat(frame);
  return format == kVideoMJPEG_OLD || format == kVideoMJPEGDIFF_OLD ? kLegacyLayers : 0;
}

// Reports the sizes as the header states them, without checking them against the frame; Split does
// that check.
void GetLayerSizes(std::span<int32_t, kLegacyLayers> sizes, const CMemBlob& frame) {
  const int16_t format = GetVideoFormat(frame);
  if (format != kVideoMJPEG_OLD && format != kVideoMJPEGDIFF_OLD) return;
  const std::optional<LegacyLayout> layout =
      ReadLegacyLayout(frame.GetPtr(0), frame.GetSize(), format == kVideoMJPEGDIFF_OLD);
  if (!layout) return;
  for (int i = 0; i < kLegacyLayers; ++i) sizes[i] = layout->header.layerSize[i];
  // The changed-block table travels in layer 0; the sum wraps as an int32 would.
  sizes[0] = static_cast<int32_t>(static_cast<uint32_t>(sizes[0]) + static_cast<uint32_t>(layout->prefix));
}

int32_t DecomposeToLayers(std::array<CMemBlob, kLegacyLayers>& out, const CMemBlob& frame) {
  switch (GetVideoFormat(frame)) {
    case kVideoMJPEG_OLD:
      return DecomposeLayersMJPEG_OLD(out, frame);
    case kVideoMJPEGDIFF_OLD:
      return DecomposeLayersMJPEGDIFF_OLD(out, frame);
    default:
      return 0;
  }
}

void ComposeFromLayers(CMemBlob& frame, std::span<const CMemBlob> layers) {
  switch (KindOf(layers)) {
    case kVideoMJPEG_OLD:
      ComposeLayersMJPEG_OLD(frame, layers);
      break;
    case kVideoMJPEGDIFF_OLD:
      ComposeLayersMJPEGDIFF_OLD(frame, layers);
      break;
    default:
      break;
  }
}

}  // namespace zqlib
