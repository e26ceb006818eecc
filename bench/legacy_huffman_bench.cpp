// Huffman decode of legacy byte streams beside zlib's inflate of the same
// bytes deflated with Z_HUFFMAN_ONLY (a pure Huffman decode), in MB of
// output; and the unpacking of one count table. Flat streams use 64 values
// (6-bit codes; zlib would store 256 equal values uncompressed); counts are
// scaled to at most 2000 so that no code passes 16 bits.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "main/target/windll/codec/legacy_huffman.h"

namespace {

// Both decoders restore the same megabyte of bytes, once flat and once skewed. A Stream prepares
// everything outside the timed loops: the bytes, symbol counts scaled to 16 bits, our coded form,
// a packed count table and a zlib stream. The decode benchmarks then compare their last output
// with the original bytes and report an error if it differs.
constexpr size_t kBytes = 1 << 20;

std::vector<uint8_t> Input(bool skewed) {
  std::mt19937 rng(5);
  std::geometric_distribution<int> skew(0.25);
  std::vector<uint8_t> bytes(kBytes);
  // The fixed seed gives the same bytes on every run. Skewed values are geometric, so 0 has
  // probability 1/4 and 1 has 3/16; the rare large ones are capped at 255.
  for (uint8_t& b : bytes) b = skewed ? uint8_t(std::min(skew(rng), 255)) : uint8_t(rng() % 64);
  return bytes;
}

struct Stream {
  explicit Stream(bool skewed) : bytes(Input(skewed)) {
    std::array<uint32_t, 256> h{};
    for (uint8_t b : bytes) ++h[b];
    const uint32_t top = *std::max_element(h.begin(), h.end());
    for (int s = 0; s < 256; ++s)
      counts[s] = h[s] == 0 ? 0 : uint16_t(std::max<uint64_t>(1, uint64_t(h[s]) * 2000 / top));
    zqlib::HuffmanCodes codes;
    zqlib::HuffmanHeap heap;
    zqlib::HuffmanParents parents;
    if (!zqlib::MakeHuffmanCodes(codes, counts, heap, parents)) bytes.clear();
    // With codes of at most 16 bits, one word per symbol is enough, plus two spare words.
    std::vector<uint16_t> words(bytes.size() + 2);
    const int32_t size = zqlib::PackHuffmanBits(words.data(), bytes.data(), int32_t(bytes.size()), codes);
    coded.assign(reinterpret_cast<uint8_t*>(words.data()),
                 reinterpret_cast<uint8_t*>(words.data()) + size - 4);
    table.resize(zqlib::kMaxSymbolCountTable);
    table.resize(size_t(zqlib::PackSymbolCounts(
        *reinterpret_cast<uint8_t(*)[zqlib::kMaxSymbolCountTable]>(table.data()), counts)));

    z_stream z{};
    deflateInit2(&z, 6, Z_DEFLATED, 15, 8, Z_HUFFMAN_ONLY);
    // deflateBound makes the buffer large enough for a single Z_FINISH call to complete; total_out
    // then gives the real size.
    deflated.resize(deflateBound(&z, uLong(bytes.size())));
    z.next_in = bytes.data();
    z.avail_in = uInt(bytes.size());
    z.next_out = deflated.data();
    z.avail_out = uInt(deflated.size());
    deflate(&z, Z_FINISH);
    deflated.resize(z.total_out);
    deflateEnd(&z);
  }
  std::vector<uint8_t> bytes, coded, deflated, table;
  uint16_t counts[256] = {};
};

const Stream& Of(bool skewed) {
  static const Stream flat(false), skew(true);
  return skewed ? skew : flat;
}

void Ours(benchmark::State& state, bool skewed) {
  const Stream& s = Of(skewed);
  zqlib::HuffmanTree tree;
  zqlib::HuffmanHeap heap;
  std::vector<uint8_t> out(s.bytes.size());
  for (auto _ : state) {
    // The tree is rebuilt on each pass because inflate also has to set up its tables from the
    // stream each time.
    zqlib::BuildHuffmanTree(tree, heap, s.counts);
    zqlib::DecodeHuffmanBytes(out.data(), s.coded.data(), int64_t(s.coded.size()), int32_t(out.size()), tree);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != s.bytes) state.SkipWithError("decode differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void Zlib(benchmark::State& state, bool skewed) {
  const Stream& s = Of(skewed);
  std::vector<uint8_t> out(s.bytes.size());
  for (auto _ : state) {
    z_stream z{};
    inflateInit(&z);
    // zlib declares next_in without const by default; inflate only reads the input.
    z.next_in = const_cast<uint8_t*>(s.deflated.data());
    z.avail_in = uInt(s.deflated.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    inflate(&z, Z_FINISH);
    inflateEnd(&z);
    benchmark::DoNotOptimize(out.data());
  }
  if (out != s.bytes) state.SkipWithError("inflate differs");
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
}

void Ours_Flat(benchmark::State& state) { Ours(state, false); }
void zlib_Flat(benchmark::State& state) { Zlib(state, false); }
void Ours_Skewed(benchmark::State& state) { Ours(state, true); }
void zlib_Skewed(benchmark::State& state) { Zlib(state, true); }
BENCHMARK(Ours_Flat);
BENCHMARK(zlib_Flat);
BENCHMARK(Ours_Skewed);
BENCHMARK(zlib_Skewed);

void Ours_UnpackSymbolCounts(benchmark::State& state) {
  const Stream& s = Of(true);
  uint16_t counts[256];
  for (auto _ : state) {
    zqlib::UnpackSymbolCounts(counts, s.table.data(), int64_t(s.table.size()));
    benchmark::DoNotOptimize(counts);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(Ours_UnpackSymbolCounts);

}  // namespace
