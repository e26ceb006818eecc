// Huffman byte streams of the legacy block codec: count tables, the tree with
// its tie-breaks, bit packing and the bounded decode of a frame's streams.
#include "main/target/windll/codec/legacy_huffman.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/legacy_layers.h"

namespace {

using zqlib::CException;
using Bytes = std::vector<uint8_t>;
using Counts = std::array<uint16_t, 256>;

// The codec takes its counts as a plain array of 256. This views the same storage without copying,
// so what UnpackSymbolCounts writes lands in the std::array.
uint16_t (&Raw(Counts& c))[256] { return *reinterpret_cast<uint16_t(*)[256]>(c.data()); }

Counts CountsOf(const Bytes& bytes) {
  std::array<uint32_t, 256> h{};
  for (uint8_t b : bytes) ++h[b];
  // The divisor never drops below 65535, so counts that fit in 16 bits stay as they are. With a
  // top count of 131070 all are halved, and a count of 1, which would become 0, is raised to 1 so
  // that its symbol still gets a code. Empty input gives all zeros.
  uint32_t top = *std::max_element(h.begin(), h.end());
  Counts c{};
  // Scaled into 16 bits, keeping every present value present.
  for (int s = 0; s < 256; ++s)
    c[s] = h[s] == 0 ? 0 : uint16_t(std::max<uint64_t>(1, uint64_t(h[s]) * 65535 / std::max(top, 65535u)));
  return c;
}

Bytes PackCounts(Counts counts) {
  uint8_t table[zqlib::kMaxSymbolCountTable];
  // The return value is the number of bytes used, which varies with the zero runs, so only that
  // part of the buffer is kept.
  const int32_t n = zqlib::PackSymbolCounts(table, Raw(counts));
  return Bytes(table, table + n);
}

Counts UnpackCounts(const Bytes& table) {
  Counts c{};
  zqlib::UnpackSymbolCounts(Raw(c), table.data(), int64_t(table.size()));
  return c;
}

struct Coded {
  Bytes table;
  Bytes stream;  // exactly the words written
};

Coded Encode(const Bytes& bytes, Counts counts) {
  zqlib::HuffmanCodes codes;
  zqlib::HuffmanHeap heap;
  zqlib::HuffmanParents parents;
  // A result of 1 means every code fits in 16 bits; 0 reports that some code would be longer.
  EXPECT_EQ(zqlib::MakeHuffmanCodes(codes, Raw(counts), heap, parents), 1);
  // With codes of at most 16 bits, one word per input byte is enough, and two more leave room for
  // the end of the stream, which is written even for empty input.
  std::vector<uint16_t> words(bytes.size() + 2);
  const int32_t size = zqlib::PackHuffmanBits(words.data(), bytes.data(), int32_t(bytes.size()), codes);
  Coded c{PackCounts(counts), {}};
  // The returned size is 4 bytes more than the stream kept here: two 2-bit codes give 8, so 4
  // bytes stay.
  c.stream.assign(reinterpret_cast<uint8_t*>(words.data()),
                  reinterpret_cast<uint8_t*>(words.data()) + size - 4);
  return c;
}

Bytes Decode(const Coded& c, int32_t count) {
  // The tree is rebuilt from the packed table, as a decoder has to do, so a round trip checks the
  // table as well as the bits.
  Counts counts = UnpackCounts(c.table);
  zqlib::HuffmanTree tree;
  zqlib::HuffmanHeap heap;
  zqlib::BuildHuffmanTree(tree, heap, Raw(counts));
  Bytes out(size_t(std::max(count, 0)));
  zqlib::DecodeHuffmanBytes(out.data(), c.stream.data(), int64_t(c.stream.size()), count, tree);
  return out;
}

TEST(LegacyHuffman, TreesAndCodesOfSmallCounts) {
  zqlib::HuffmanTree tree;
  zqlib::HuffmanHeap heap;
  zqlib::HuffmanParents parents;
  zqlib::HuffmanCodes codes;

  Counts none{};
  zqlib::BuildHuffmanTree(tree, heap, Raw(none));
  // A branch below 256 is the index of another node; from 256 up it is a leaf for the symbol
  // branch - 256. Without any counts both sides of the root lead to symbol 0.
  EXPECT_EQ(tree[0].branch[0], 256);
  EXPECT_EQ(tree[0].branch[1], 256);
  EXPECT_EQ(zqlib::MakeHuffmanCodes(codes, Raw(none), heap, parents), 1);
  EXPECT_TRUE(std::all_of(codes, codes + 256, [](auto c) { return c.length == 0; }));
  // Every symbol decodes as 0 and takes one bit: 8 per byte, not 9.
  const Bytes oneByte = {0xA5};
  Bytes out(8, 1);
  zqlib::DecodeHuffmanBytes(out.data(), oneByte.data(), 1, 8, tree);
  EXPECT_EQ(out, Bytes(8, 0));
  out.resize(9);
  EXPECT_THROW(zqlib::DecodeHuffmanBytes(out.data(), oneByte.data(), 1, 9, tree), CException);

  Counts one{};
  one[77] = 5;
  zqlib::BuildHuffmanTree(tree, heap, Raw(one));
  // A lone symbol sits on both sides of the root, so either bit decodes to it, and its code still
  // takes one bit. A length of 0 would leave nothing to count symbols by.
  EXPECT_EQ(tree[0].branch[0], 256 + 77);
  EXPECT_EQ(tree[0].branch[1], 256 + 77);
  ASSERT_EQ(zqlib::MakeHuffmanCodes(codes, Raw(one), heap, parents), 1);
  EXPECT_EQ(codes[77].length, 1);
  EXPECT_EQ(codes[77].code, 0);

  Counts equal{};
  for (int s = 0; s < 4; ++s) equal[s] = 1;
  zqlib::BuildHuffmanTree(tree, heap, Raw(equal));
  // Fixes the tie-break between equal counts. Bit 0 at the root leads to node 2 with symbols 0 and
  // 2, bit 1 to node 1 with symbols 3 and 1.
  const uint16_t nodes[3][2] = {{2, 1}, {259, 257}, {256, 258}};
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(tree[k].branch[0], nodes[k][0]) << k;
    EXPECT_EQ(tree[k].branch[1], nodes[k][1]) << k;
  }
  ASSERT_EQ(zqlib::MakeHuffmanCodes(codes, Raw(equal), heap, parents), 1);
  // Codes are read from the lowest bit up. Symbol 2 is reached by 0 and then 1, which gives the
  // value 2; symbol 3 by 1 and then 0, which gives 1.
  const uint16_t expected[4] = {0, 3, 2, 1};
  for (int s = 0; s < 4; ++s) {
    EXPECT_EQ(codes[s].length, 2) << s;
    EXPECT_EQ(codes[s].code, expected[s]) << s;
  }
  uint16_t words[4] = {};
  const uint8_t bytes[2] = {0, 1};
  EXPECT_EQ(zqlib::PackHuffmanBits(words, bytes, 2, codes), 8);
  // Symbol 0 puts code 0 into bits 0 and 1, and symbol 1 puts code 3 into the two bits above: 3 <<
  // 2 = 12.
  EXPECT_EQ(words[0], 12);
  EXPECT_EQ(zqlib::PackHuffmanBits(words, bytes, 0, codes), 8);
  // The word held 12 from the call before, so this shows that packing no bytes still writes the
  // word.
  EXPECT_EQ(words[0], 0);
}

TEST(LegacyHuffman, CountTables) {
  Counts ends{};
  // Counts 0 to 7, 128 and 249 to 255 are the 16 stored in the first 32 bytes, which are not
  // run-coded. The other 240 are zero and take 480 bytes, written as runs of 255 and 225 because a
  // run length is a single byte.
  for (int s = 0; s < 8; ++s) ends[s] = uint16_t(1000 + s);
  ends[128] = 7;
  for (int s = 249; s < 256; ++s) ends[s] = uint16_t(s);
  const Bytes table = PackCounts(ends);
  ASSERT_EQ(table.size(), 36u);  // the middle rows as two zero runs
  EXPECT_EQ(Bytes(table.begin() + 32, table.end()), (Bytes{0x80, 255, 0x80, 225}));
  EXPECT_EQ(UnpackCounts(table), ends);

  Counts escape{};
  escape[15] = 1;  // value 7: bit 7 of row 0's first byte
  // The byte 0x80 opens a zero run, so a 0x80 that is data is written as 0x80 followed by 0.
  const Bytes escaped = PackCounts(escape);
  EXPECT_EQ(Bytes(escaped.begin() + 32, escaped.begin() + 34), (Bytes{0x80, 0}));
  EXPECT_EQ(UnpackCounts(escaped), escape);

  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    Counts c{};
    // Out of five values, this many are nonzero on average. Every fifth round therefore packs a
    // table without any counts.
    const int density = round % 5;
    for (uint16_t& v : c) v = rng() % 5 < unsigned(density) ? uint16_t(rng() >> (rng() % 16)) : 0;
    EXPECT_EQ(UnpackCounts(PackCounts(c)), c) << round;
  }
}

TEST(LegacyHuffman, StreamsRoundTrip) {
  std::mt19937 rng(11);
  struct Case {
    const char* name;
    std::function<uint8_t()> next;
    size_t size;
  };
  std::geometric_distribution<int> skew(0.3);
  const Case cases[] = {
      {"flat", [&] { return uint8_t(rng()); }, 5000},
      {"skewed", [&] { return uint8_t(std::min(skew(rng), 255)); }, 7000},
      {"one value", [] { return uint8_t(42); }, 33},
      {"16 two-bit codes end on a word", [&] { return uint8_t(rng() % 4); }, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes bytes(c.size);
    for (uint8_t& b : bytes) b = c.next();
    Counts counts = CountsOf(bytes);
    // Counts taken from random bytes could give codes of other lengths. Four equal counts make
    // each code 2 bits, so 16 symbols fill exactly 32 bits.
    if (std::string(c.name).starts_with("16")) {
      counts.fill(0);
      for (int s = 0; s < 4; ++s) counts[s] = 1;
    }
    const Coded coded = Encode(bytes, counts);
    EXPECT_EQ(Decode(coded, int32_t(bytes.size())), bytes);
  }
  // All 256 values: internal nodes 254..0, every value decodes.
  Bytes all(256);
  for (int s = 0; s < 256; ++s) all[s] = uint8_t(s);
  Counts flat{};
  flat.fill(3);
  EXPECT_EQ(Decode(Encode(all, flat), 256), all);
  // Fibonacci weights need codes longer than 16 bits.
  Counts fib{};
  uint32_t a = 1, b = 1;
  // 22 such weights, the largest being 17711, merge into a chain in which the rarest symbols lie
  // 21 levels deep, so no code set within 16 bits comes out of it.
  for (int s = 0; s < 22; ++s) {
    fib[s] = uint16_t(a);
    const uint32_t next = a + b;
    a = b;
    b = std::min<uint32_t>(next, 65535);
  }
  zqlib::HuffmanCodes codes;
  zqlib::HuffmanHeap heap;
  zqlib::HuffmanParents parents;
  EXPECT_EQ(zqlib::MakeHuffmanCodes(codes, Raw(fib), heap, parents), 0);
}

// A layer header with its tables and streams behind it; stream n's bytes are
// n + 1 repeated patterns, coded with the table of its layer.
struct StreamFrame {
  explicit StreamFrame(std::array<int32_t, 6> sizes) {
    bytes.assign(112, 0);
    for (int n = 0; n < 6; ++n) {
      // Stream n uses values below 7 + 5 * n: below 7 for stream 0 and below 32 for stream 5.
      // Decoding one stream in place of another would therefore be noticed.
      for (int32_t i = 0; i < sizes[n]; ++i) expected[n].push_back(uint8_t((i * (n + 3)) % (7 + 5 * n)));
    }
    const auto put = [&](size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); };
    for (int layer = 0; layer < 4; ++layer) {
      Bytes joined;
      // Layer 0 holds streams 0 to 2 under one table; each later layer holds the single stream
      // layer + 2, so layer 3 holds stream 5.
      const int first = layer == 0 ? 0 : layer + 2, last = layer == 0 ? 3 : layer + 3;
      for (int n = first; n < last; ++n) joined.insert(joined.end(), expected[n].begin(), expected[n].end());
      Counts counts = CountsOf(joined);
      // Offsets count from the start of the layer header and are taken before the data is
      // appended, when the current size is where it will begin.
      put(64 + 4 * layer, int32_t(bytes.size()));
      const Bytes table = PackCounts(counts);
      bytes.insert(bytes.end(), table.begin(), table.end());
      for (int n = first; n < last; ++n) {
        const Coded coded = Encode(expected[n], counts);
        // An offset of 0 marks a stream as absent, since no stream can start inside the header.
        put(16 + 4 * n, sizes[n] > 0 ? int32_t(bytes.size()) : 0);
        put(40 + 4 * n, sizes[n]);
        bytes.insert(bytes.end(), coded.stream.begin(), coded.stream.end());
      }
    }
  }
  void Put(size_t at, int32_t v) { std::memcpy(bytes.data() + at, &v, 4); }
  Bytes bytes;
  std::array<Bytes, 6> expected;
};

TEST(LegacyHuffman, LayerStreamsOfEachVariant) {
  const StreamFrame frame({300, 90, 91, 500, 800, 1200});
  for (int streams = 3; streams <= 6; ++streams) {
    for (int present = 0; present < 8; ++present) {
      SCOPED_TRACE(std::to_string(streams) + " streams, present " + std::to_string(present));
      std::array<Bytes, 6> out;
      // A null output tells the decoder to skip that stream. Streams 0 to 2 are requested in every
      // variant.
      std::array<Bytes*, 6> outputs{&out[0], &out[1], &out[2], nullptr, nullptr, nullptr};
      for (int n = 3; n < streams; ++n)
        if (present & (1 << (n - 3))) outputs[n] = &out[n];
      zqlib::DecodeLayerStreams(outputs.data(), streams, frame.bytes.data(), int64_t(frame.bytes.size()));
      // Skipped streams must leave their buffers empty, and the requested ones must be unaffected
      // by which others were skipped.
      for (int n = 0; n < 6; ++n) EXPECT_EQ(out[n], outputs[n] ? frame.expected[n] : Bytes()) << n;
    }
  }
}

TEST(LegacyHuffman, MalformedStreamsAreRefused) {
  struct Case {
    const char* name;
    std::function<void(StreamFrame&)> spoil;
  };
  // Each case spoils one thing in an otherwise valid frame: offsets 64 to 76 are the four tables,
  // 16 to 36 the stream offsets and 40 to 60 the symbol counts. A table starting 20 bytes before
  // the end is cut within its 32 raw bytes.
  const Case cases[] = {
      {"table offset past the end", [](StreamFrame& f) { f.Put(64, int32_t(f.bytes.size())); }},
      {"negative table offset", [](StreamFrame& f) { f.Put(72, -4); }},
      {"stream offset past the end", [](StreamFrame& f) { f.Put(16 + 4 * 5, int32_t(f.bytes.size()) + 9); }},
      {"stream cut short", [](StreamFrame& f) { f.bytes.erase(f.bytes.end() - 3, f.bytes.end()); }},
      {"more symbols than 8 x its bytes",
       [](StreamFrame& f) { f.Put(40 + 4 * 5, int32_t(f.bytes.size()) * 8); }},
      {"huge symbol count", [](StreamFrame& f) { f.Put(40, 0x7fffffff); }},
      {"table cut inside its raw counts", [](StreamFrame& f) { f.Put(64, int32_t(f.bytes.size()) - 20); }},
      {"zero run past 480",
       [](StreamFrame& f) {
         const int32_t at = int32_t(f.bytes.size());
         Bytes table(32, 0);
         // The runs add up to 255 + 224 + 3 = 482 zero bytes, two more than the 480 that follow
         // the raw part of a table.
         for (uint8_t b : {0x80, 255, 0x80, 224, 0x80, 3}) table.push_back(b);
         f.bytes.insert(f.bytes.end(), table.begin(), table.end());
         f.Put(68, at);
       }},
      {"header cut", [](StreamFrame& f) { f.bytes.erase(f.bytes.begin() + 111, f.bytes.end()); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StreamFrame frame({40, 9, 9, 50, 60, 70});
    c.spoil(frame);
    const Bytes exact = frame.bytes;  // ASan sees any read past it
    std::array<Bytes, 6> out;
    // All six streams are requested, so the spoiled field is needed whichever layer it belongs to.
    std::array<Bytes*, 6> outputs{&out[0], &out[1], &out[2], &out[3], &out[4], &out[5]};
    EXPECT_THROW(zqlib::DecodeLayerStreams(outputs.data(), 6, exact.data(), int64_t(exact.size())),
                 CException);
  }
}

}  // namespace
