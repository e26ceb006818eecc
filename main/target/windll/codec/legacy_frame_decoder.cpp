/*
 * Decodes one frame by checking the header against the destination, building the two quantiser
 * tables, expanding the Huffman streams in full and then walking the macroblock rows. Each row is
 * cut into groups: the values of a group are first loaded from the streams into per-layer arrays,
 * then handed to the block loop, which draws them. Stream cursors and DC predictors are set up
 * once and carried through the whole frame, so groups must be loaded in picture order and none may
 * be skipped. A separate entry point picks the template instance from the image's pixel format.
 */
#include "main/target/windll/codec/legacy_frame_decoder.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/legacy_huffman.h"
#include "main/target/windll/codec/legacy_layers.h"
#include "main/target/windll/codec/legacy_quant.h"
#include "main/target/windll/codec/legacy_value_coders.h"

namespace zqlib {

namespace {

constexpr const char* kSrcFrameDecoder = "main/target/windll/codec/legacy_frame_decoder";

[[noreturn]] void Refuse(int line) {
  throw ConstructException("Invalid range", "DecodeLegacyFrame", kSrcFrameDecoder, line);
}

// Layers decoded at a scale; 0 for a scale the codec does not have.
int32_t LayersOfScale(int32_t scale) {
  switch (scale) {
    case 1:
      return 4;
    case 2:
      return 3;
    case 4:
      return 2;
    case 8:
      return 1;
    default:
      return 0;
  }
}

}  // namespace

// DC values arrive as three separate delta streams, one per component, and are decoded into yuv
// first, laid out as 4 x count luma, count Cb and count Cr values. The predictors belong to the
// caller and are not reset between groups.
void LoadLayerCoefficients(int32_t layers, int16_t* dc, int16_t* layer2, int16_t* layer3, int16_t* layer4,
                           LegacyStreamCursor& cursor, int16_t (&predictors)[3], int32_t count,
                           int16_t* yuv) {
  int16_t* y = yuv;
  int16_t* u = yuv + 4 * count;
  int16_t* v = yuv + 5 * count;
  cursor.at[0] = DecodeDeltas(y, cursor.at[0], cursor.end[0], predictors[0], 4 * count);
  cursor.at[1] = DecodeDeltas(u, cursor.at[1], cursor.end[1], predictors[1], count);
  cursor.at[2] = DecodeDeltas(v, cursor.at[2], cursor.end[2], predictors[2], count);
  // Regroups the planes into six values per macroblock, the order the block loop reads. With count
  // = 2, macroblock 1 takes y[4..7], u[1] and v[1].
  for (int32_t m = 0; m < count; ++m) {
    int16_t* out = dc + 6 * m;
    std::memcpy(out, y + 4 * m, 4 * sizeof(int16_t));
    out[4] = u[m];
    out[5] = v[m];
  }
  // The counts are six blocks times the values a layer has per block: 6 * 3 = 18, 6 * 12 = 72 and
  // 6 * 48 = 288. A layer without a stream is skipped, and its array keeps the zeros it was
  // created with.
  if (layers >= 2 && cursor.present[3])
    cursor.at[3] = DecodeValueRuns(layer2, cursor.at[3], cursor.end[3], 18 * count);
  if (layers >= 3 && cursor.present[4])
    cursor.at[4] = DecodeValueRuns(layer3, cursor.at[4], cursor.end[4], 72 * count);
  if (layers >= 4 && cursor.present[5])
    cursor.at[5] = DecodeRunValuePairs(layer4, cursor.at[5], cursor.end[5], 288 * count);
}

template <class P>
bool DecodeLegacyFrame(TZQImageData<P>& destination, int32_t scale, const uint8_t* header, int64_t available,
                       DequantPath path) {
  const int32_t layers = LayersOfScale(scale);
  if (layers == 0) Refuse(__LINE__);
  // Checked before the copy so that reading the header stays within the frame. The copy also
  // avoids any alignment demand on the input pointer.
  if (available < int64_t(sizeof(LegacyLayerHeader))) Refuse(__LINE__);
  LegacyLayerHeader h;
  std::memcpy(&h, header, sizeof h);

  QuantTable luma, chroma;
  if (h.quantMode == 0) {
    BuildQuantCurveLuma(luma, h.quality);
    BuildQuantCurveChroma(chroma, h.quality);
  } else if (h.quantMode == 1) {
    BuildQuantBlend(luma, h.quality, h.version, QuantComponent::kLuma);
    BuildQuantBlend(chroma, h.quality, h.version, QuantComponent::kChroma);
  } else {
    return false;
  }

  // Everything that could write outside the destination or size a buffer
  // from a wild value is refused here, before the first pixel.
  if (h.groupSize < 1) Refuse(__LINE__);
  // The coded size is in full-scale pixels, while dx counts elements. With kSampleDx 2, a dx of 80
  // at scale 2 admits a coded width of up to 80 * 2 * 2 = 320. The products are 64-bit so that
  // they cannot wrap.
  constexpr int32_t kSampleDx = PixelTraits<P>::kSampleDx;
  if (int64_t(h.codedWidth) > int64_t(destination.dx) * kSampleDx * scale ||
      int64_t(h.codedHeight) > int64_t(destination.dy) * scale)
    Refuse(__LINE__);
  // Only whole macroblocks are decoded: a coded width of 100 gives 6 macroblocks, or 96 pixels. A
  // picture smaller than one macroblock counts as decoded with nothing drawn.
  const int32_t mbx = h.codedWidth / 16;
  const int32_t mby = h.codedHeight / 16;
  if (mbx < 1 || mby < 1) return true;
  // Limits the buffers below to one macroblock row, however large the header's group size is.
  const int32_t n = std::min(h.groupSize, mbx);

  std::vector<uint8_t> streams[6];
  std::vector<uint8_t>* outputs[6] = {&streams[0], &streams[1], &streams[2], nullptr, nullptr, nullptr};
  // The three DC streams are always requested. Streams 3 to 5 are added as the scale needs them,
  // and an offset of 0 marks one that the frame does not carry.
  for (int s = 3; s < 2 + layers; ++s)
    if (h.streamOffset[s] != 0) outputs[s] = &streams[s];
  DecodeLayerStreams(outputs, 2 + layers, header, available);
  LegacyStreamCursor cursor;
  // The cursors point into the vectors, so streams must not be resized or destroyed until the walk
  // is over.
  for (int s = 0; s < 6; ++s) {
    cursor.present[s] = outputs[s] != nullptr;
    cursor.at[s] = streams[s].data();
    cursor.end[s] = streams[s].data() + streams[s].size();
  }

  // Values of layers without a stream stay 0 for the whole frame.
  std::vector<int16_t> values(size_t(384 + 6) * size_t(n), 0);
  int16_t* dc = values.data();
  int16_t* layer2 = dc + 6 * n;
  int16_t* layer3 = layer2 + 18 * n;
  int16_t* layer4 = layer3 + 72 * n;
  int16_t* yuv = layer4 + 288 * n;
  alignas(16) int16_t scratch[512];
  int16_t predictors[3] = {0, 0, 0};

  const int32_t tileHeight = 16 / scale;
  const int32_t tileElements = tileHeight / kSampleDx;
  // With 45 macroblocks per row and n = 20 there are two full groups and a rest of 5. The rest is
  // loaded with its own count, so the cursors stop exactly at the end of the row.
  const int32_t groups = mbx / n;
  const int32_t rest = mbx % n;
  TZQImageData<P> view = destination;
  view.dx = tileElements;
  view.dy = tileHeight;
  for (int32_t row = 0; row < mby; ++row) {
    // DecodeMacroblockRow moves the view to the right, so position and origin are set afresh from
    // the destination for every row.
    view.data = destination.Row(row * tileHeight);
    view.originX = destination.originX;
    view.originY = destination.originY + int64_t(row) * tileHeight;
    for (int32_t g = 0; g < groups; ++g) {
      LoadLayerCoefficients(layers, dc, layer2, layer3, layer4, cursor, predictors, n, yuv);
      DecodeMacroblockRow(view, layers, dc, layer2, layer3, layer4, n, luma, chroma, scratch, path);
    }
    if (rest > 0) {
      LoadLayerCoefficients(layers, dc, layer2, layer3, layer4, cursor, predictors, rest, yuv);
      DecodeMacroblockRow(view, layers, dc, layer2, layer3, layer4, rest, luma, chroma, scratch, path);
    }
  }
  return true;
}

template bool DecodeLegacyFrame<PxRGB>(TZQImageData<PxRGB>&, int32_t, const uint8_t*, int64_t, DequantPath);
template bool DecodeLegacyFrame<PxYUV>(TZQImageData<PxYUV>&, int32_t, const uint8_t*, int64_t, DequantPath);
template bool DecodeLegacyFrame<PxUYVY>(TZQImageData<PxUYVY>&, int32_t, const uint8_t*, int64_t, DequantPath);
template bool DecodeLegacyFrame<PxYUYV>(TZQImageData<PxYUYV>&, int32_t, const uint8_t*, int64_t, DequantPath);

LegacyDecodeResult DecodeLegacyFrameInto(CZQImage& target, int32_t scale, const uint8_t* header,
                                         int64_t available) {
  // Both template results are turned into the enum here; exceptions pass through to the caller.
  // The default vector path is used.
  const auto run = [&](auto& data) {
    return DecodeLegacyFrame(data, scale, header, available) ? LegacyDecodeResult::kDecoded
                                                             : LegacyDecodeResult::kUndecodableQuantMode;
  };
  CZQImageImplBase* impl = target.Impl();
  switch (target.GetPixelFormat()) {
    case PixelFormat::RGB:
      return run(ImageDataOf<PxRGB>(*impl));
    case PixelFormat::YUV:
      return run(ImageDataOf<PxYUV>(*impl));
    case PixelFormat::UYVY:
      return run(ImageDataOf<PxUYVY>(*impl));
    case PixelFormat::YUYV:
      return run(ImageDataOf<PxYUYV>(*impl));
    default:
      return LegacyDecodeResult::kUnsupportedPixelFormat;
  }
}

}  // namespace zqlib
