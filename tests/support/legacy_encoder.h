#pragma once
// A test-side encoder of the legacy block codec (video formats 0 and 4),
// built from the library's own toolkit: the forward DCT, the quantiser with
// reciprocal tables, the value coders and the Huffman packer. It is the
// reference the frame decoders are judged against; the library itself has no
// encoder for these formats.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "main/target/windll/codec/codec.h"
#include "main/target/windll/codec/dct8x8.h"
#include "main/target/windll/codec/legacy_huffman.h"
#include "main/target/windll/codec/legacy_layers.h"
#include "main/target/windll/codec/legacy_quant.h"
#include "main/target/windll/codec/legacy_value_coders.h"
#include "main/target/windll/codec/mjpeg_diff.h"

namespace zqtest {

// Three full-resolution planes.
struct YuvPicture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> y, u, v;

  uint8_t Y(int32_t x, int32_t yy) const { return y[size_t(yy) * size_t(width) + size_t(x)]; }
};

// A picture whose pixel (x, y) has the components component(x, y, c), c = 0
// for Y, 1 for U, 2 for V, each rounded and clamped to a byte.
template <class F>
YuvPicture MakePicture(int32_t width, int32_t height, F component) {
  YuvPicture p{width, height, {}, {}, {}};
  std::vector<uint8_t>* planes[3] = {&p.y, &p.u, &p.v};
  for (std::vector<uint8_t>* plane : planes) plane->resize(size_t(width) * size_t(height));
  for (int32_t yy = 0; yy < height; ++yy)
    for (int32_t x = 0; x < width; ++x)
      for (int c = 0; c < 3; ++c)
        (*planes[c])[size_t(yy) * size_t(width) + size_t(x)] =
            uint8_t(std::clamp(std::lround(component(x, yy, c)), 0L, 255L));
  return p;
}

// A smooth picture with some texture; seed varies it.
inline YuvPicture SyntheticPicture(int32_t width, int32_t height, int seed = 0) {
  return MakePicture(width, height, [seed](int32_t x, int32_t yy, int c) {
    const double fx = x + 7.0 * seed, fy = yy + 3.0 * seed;
    if (c == 1) return 128 + 40 * std::sin(fx * 0.02 - fy * 0.011);
    if (c == 2) return 128 + 40 * std::cos(fx * 0.013 + fy * 0.023);
    return 128 + 70 * std::sin(fx * 0.031 + fy * 0.017) + 30 * std::cos(fx * 0.09 - fy * 0.05);
  });
}

struct LegacyEncodeOptions {
  int16_t quantMode = 0;  // 0 curve, 1 blend of stored tables
  int16_t quality = 75;
  int32_t version = 0;    // quantiser table generation for quantMode 1
  int32_t groupSize = 1;  // macroblocks per step; values above the row width are taken as they are
  // Streams 4, 5, 6 left out (their values coded as 0): bit 0 stream 4, ...
  uint32_t absentStreams = 0;
  // Streams 4, 5, 6 whose values are coded as 0 but which are present.
  uint32_t zeroedStreams = 0;
  // Written as the coded size when not 0; the picture's size otherwise.
  int32_t codedWidth = 0, codedHeight = 0;
};

// The six transformed blocks (Y TL, TR, BL, BR, Cb, Cr) of the macroblock
// at (mx, my); chroma averages 2 x 2 pixels. Pixels beyond the edge repeat.
inline std::array<int16_t, 384> TransformMacroblock(const YuvPicture& p, int32_t mx, int32_t my) {
  std::array<int16_t, 384> blocks{};
  const auto at = [&](int32_t x, int32_t yy) {
    return size_t(std::min(yy, p.height - 1)) * size_t(p.width) + size_t(std::min(x, p.width - 1));
  };
  for (int k = 0; k < 4; ++k)
    for (int i = 0; i < 64; ++i)
      blocks[size_t(64 * k + i)] =
          int16_t(p.y[at(mx * 16 + (k & 1) * 8 + i % 8, my * 16 + (k >> 1) * 8 + i / 8)] - 128);
  for (int c = 0; c < 2; ++c) {
    const std::vector<uint8_t>& plane = c == 0 ? p.u : p.v;
    for (int i = 0; i < 64; ++i) {
      const int32_t x = mx * 16 + 2 * (i % 8), yy = my * 16 + 2 * (i / 8);
      const int sum =
          plane[at(x, yy)] + plane[at(x + 1, yy)] + plane[at(x, yy + 1)] + plane[at(x + 1, yy + 1)];
      blocks[size_t(256 + 64 * c + i)] = int16_t((sum + 2) / 4 - 128);
    }
  }
  for (int k = 0; k < 6; ++k) zqlib::fdct8x8(blocks.data() + 64 * k);
  return blocks;
}

// The four layer arrays of a run of macroblocks, in coding order.
struct LegacyLayers {
  std::vector<int16_t> v[4];
};

inline LegacyLayers QuantizeMacroblocks(const std::vector<std::array<int16_t, 384>>& macroblocks,
                                        const LegacyEncodeOptions& o) {
  zqlib::QuantTable luma, chroma;
  if (o.quantMode == 1) {
    zqlib::BuildQuantBlendReciprocals(luma, o.quality, o.version, zqlib::QuantComponent::kLuma);
    zqlib::BuildQuantBlendReciprocals(chroma, o.quality, o.version, zqlib::QuantComponent::kChroma);
  } else {
    zqlib::BuildQuantCurveReciprocalsLuma(luma, o.quality);
    zqlib::BuildQuantCurveReciprocalsChroma(chroma, o.quality);
  }
  LegacyLayers layers;
  constexpr size_t kPer[4] = {6, 18, 72, 288};
  for (int k = 0; k < 4; ++k) layers.v[k].resize(kPer[k] * macroblocks.size());
  int16_t* out[4] = {layers.v[0].data(), layers.v[1].data(), layers.v[2].data(), layers.v[3].data()};
  for (const auto& mb : macroblocks)
    zqlib::QuantizeMacroblock(out[0], out[1], out[2], out[3], mb.data(), luma, chroma);
  for (int s = 0; s < 3; ++s)
    if ((o.absentStreams | o.zeroedStreams) & (1u << s))
      std::fill(layers.v[s + 1].begin(), layers.v[s + 1].end(), int16_t(0));
  return layers;
}

// One Huffman-coded layer payload: its count table, then its streams.
struct CodedLayer {
  std::vector<uint8_t> bytes;
  std::vector<int32_t> streamAt;  // offsets of the streams in bytes
};

inline CodedLayer CodeLayer(const std::vector<std::vector<uint8_t>>& streams,
                            const int32_t (&histogram)[256]) {
  uint16_t counts[256];
  int64_t top = 1;
  for (int s = 0; s < 256; ++s) top = std::max<int64_t>(top, histogram[s]);
  zqlib::HuffmanCodes codes;
  zqlib::HuffmanHeap heap;
  zqlib::HuffmanParents parents;
  // Weights into 16 bits; flatter while a code would pass 16 bits.
  for (int64_t limit = 65535;; limit /= 2) {
    for (int s = 0; s < 256; ++s)
      counts[s] =
          histogram[s] == 0 ? 0 : uint16_t(std::max<int64_t>(1, histogram[s] * limit / std::max(top, limit)));
    if (zqlib::MakeHuffmanCodes(codes, counts, heap, parents) == 1) break;
  }
  uint8_t table[zqlib::kMaxSymbolCountTable];
  CodedLayer layer;
  layer.bytes.assign(table, table + zqlib::PackSymbolCounts(table, counts));
  for (const std::vector<uint8_t>& stream : streams) {
    layer.bytes.resize((layer.bytes.size() + 3) & ~size_t{3}, 0);
    std::vector<uint16_t> words(stream.size() + 4, 0);
    const int32_t size = zqlib::PackHuffmanBits(words.data(), stream.data(), int32_t(stream.size()), codes);
    layer.streamAt.push_back(int32_t(layer.bytes.size()));
    const auto* w = reinterpret_cast<const uint8_t*>(words.data());
    layer.bytes.insert(layer.bytes.end(), w, w + size);
  }
  return layer;
}

// The layer header and the four layer payloads of a coded picture of
// mbx x mby macroblocks, laid out from H (format 0: later layers start at
// frame offsets that are multiples of 8; format 4: packed). h is the frame
// offset of the layer header.
inline std::vector<uint8_t> CodeLayers(const std::vector<std::array<int16_t, 384>>& macroblocks, int32_t mbx,
                                       int32_t mby, int32_t codedWidth, int32_t codedHeight,
                                       const LegacyEncodeOptions& o, bool aligned, size_t h) {
  const LegacyLayers layers = QuantizeMacroblocks(macroblocks, o);
  std::vector<std::vector<uint8_t>> streams(6);
  int32_t histograms[4][256] = {};
  int16_t predictors[3] = {};
  // The decoder loads group by group and cuts runs at each group's end, so
  // every group is coded on its own.
  const int32_t n = std::max(1, std::min(o.groupSize, mbx));
  std::vector<uint8_t> buffer(6 * 288 * size_t(n) + 64);  // the coders' bound
  const auto put = [&](int stream, int layer, auto&& encode) {
    const int32_t written = encode(buffer.data(), histograms[layer]);
    streams[size_t(stream)].insert(streams[size_t(stream)].end(), buffer.begin(), buffer.begin() + written);
  };
  std::vector<int16_t> yDc, uDc, vDc;
  for (int32_t row = 0; row < mby; ++row) {
    for (int32_t start = 0; start < mbx; start += n) {
      const int32_t count = std::min(n, mbx - start);
      const size_t first = size_t(row) * size_t(mbx) + size_t(start);
      yDc.clear();
      uDc.clear();
      vDc.clear();
      for (int32_t m = 0; m < count; ++m) {
        const int16_t* dc = layers.v[0].data() + 6 * (first + size_t(m));
        yDc.insert(yDc.end(), dc, dc + 4);
        uDc.push_back(dc[4]);
        vDc.push_back(dc[5]);
      }
      put(0, 0, [&](uint8_t* out, int32_t* hist) {
        return zqlib::EncodeDeltas(out, yDc.data(), hist, predictors[0], 4 * count);
      });
      put(1, 0, [&](uint8_t* out, int32_t* hist) {
        return zqlib::EncodeDeltas(out, uDc.data(), hist, predictors[1], count);
      });
      put(2, 0, [&](uint8_t* out, int32_t* hist) {
        return zqlib::EncodeDeltas(out, vDc.data(), hist, predictors[2], count);
      });
      put(3, 1, [&](uint8_t* out, int32_t* hist) {
        return zqlib::EncodeValueRuns(out, layers.v[1].data() + 18 * first, 18 * count, hist);
      });
      put(4, 2, [&](uint8_t* out, int32_t* hist) {
        return zqlib::EncodeValueRuns(out, layers.v[2].data() + 72 * first, 72 * count, hist);
      });
      put(5, 3, [&](uint8_t* out, int32_t* hist) {
        return zqlib::EncodeRunValuePairs(out, layers.v[3].data() + 288 * first, 288 * count, hist);
      });
    }
  }
  zqlib::LegacyLayerHeader header{};
  header.version = o.version;
  header.groupSize = o.groupSize;
  header.codedWidth = codedWidth;
  header.codedHeight = codedHeight;
  header.quantMode = o.quantMode;
  header.quality = o.quality;
  std::vector<uint8_t> out(sizeof header, 0);
  for (int layer = 0; layer < 4; ++layer) {
    const bool absent = layer > 0 && (o.absentStreams & (1u << (layer - 1)));
    std::vector<std::vector<uint8_t>> own;
    if (layer == 0)
      own = {streams[0], streams[1], streams[2]};
    else if (!absent)
      own = {streams[size_t(layer + 2)]};
    const CodedLayer coded = CodeLayer(own, histograms[layer]);
    size_t start = out.size();
    if (layer > 0 && aligned) start = ((h + start + 7) & ~size_t{7}) - h;
    out.resize(start, 0);
    header.layerOffset[layer] = int32_t(start);
    header.layerSize[layer] = int32_t(coded.bytes.size());
    for (size_t k = 0; k < coded.streamAt.size(); ++k) {
      const int stream = layer == 0 ? int(k) : layer + 2;
      header.streamOffset[stream] = int32_t(start) + coded.streamAt[k];
      header.streamSize[stream] = int32_t(streams[size_t(stream)].size());
    }
    out.insert(out.end(), coded.bytes.begin(), coded.bytes.end());
  }
  std::memcpy(out.data(), &header, sizeof header);
  return out;
}

inline zqlib::VideoFrameHeader LegacyFrameHeader(int16_t format, const YuvPicture& p, int16_t quality) {
  zqlib::VideoFrameHeader head{};
  head.version = 2;
  head.headerSize = 112;
  head.videoFormat = format;
  head.width = p.width;
  head.height = p.height;
  head.quality = quality;
  return head;
}

inline std::vector<uint8_t> AssembleFrame(zqlib::VideoFrameHeader head, const std::vector<uint8_t>& table,
                                          const std::vector<uint8_t>& layers) {
  std::vector<uint8_t> frame(sizeof head);
  frame.insert(frame.end(), table.begin(), table.end());
  frame.insert(frame.end(), layers.begin(), layers.end());
  head.frameSize = int32_t(frame.size());
  std::memcpy(frame.data(), &head, sizeof head);
  return frame;
}

// A whole picture as a format 0 frame or a format 4 key frame.
inline std::vector<uint8_t> EncodeLegacyPicture(const YuvPicture& p, int16_t format,
                                                const LegacyEncodeOptions& o = {}) {
  const int32_t mbx = p.width / 16, mby = p.height / 16;
  std::vector<std::array<int16_t, 384>> macroblocks;
  for (int32_t my = 0; my < mby; ++my)
    for (int32_t mx = 0; mx < mbx; ++mx) macroblocks.push_back(TransformMacroblock(p, mx, my));
  const int32_t cw = o.codedWidth ? o.codedWidth : p.width, ch = o.codedHeight ? o.codedHeight : p.height;
  return AssembleFrame(LegacyFrameHeader(format, p, o.quality), {},
                       CodeLayers(macroblocks, mbx, mby, cw, ch, o, format == 0, 112));
}

// A format 4 difference frame carrying the listed 16 x 16 blocks (increasing
// indices in the picture's block grid) of p.
inline std::vector<uint8_t> EncodeLegacyDifference(const YuvPicture& p, const std::vector<uint16_t>& indices,
                                                   const LegacyEncodeOptions& o = {}) {
  const int32_t mbx = p.width / 16;
  std::vector<std::array<int16_t, 384>> macroblocks;
  for (uint16_t i : indices) macroblocks.push_back(TransformMacroblock(p, i % mbx, i / mbx));
  const std::vector<uint8_t> table = zqlib::WriteChangedBlockTable(indices, 6);
  zqlib::VideoFrameHeader head = LegacyFrameHeader(4, p, o.quality);
  head.diffFrame = 1;
  head.blockSize = 16;
  head.blockCount = int32_t(indices.size());
  head.diffDataSize = int32_t(table.size());
  const int32_t n = int32_t(indices.size());
  const int32_t cw = o.codedWidth ? o.codedWidth : 16 * n, ch = o.codedHeight ? o.codedHeight : 16;
  return AssembleFrame(head, table, CodeLayers(macroblocks, n, 1, cw, ch, o, false, 112 + table.size()));
}

}  // namespace zqtest
