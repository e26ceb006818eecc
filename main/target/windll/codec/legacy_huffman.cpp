/*
 * Packs and unpacks the byte streams of a frame with Huffman codes built from symbol counts. Both
 * directions rebuild the tree from the same counts through one shared heap merge, so ties must be
 * settled identically or the codes no longer match. The count table itself is stored as bit planes
 * with zero runs squeezed out. For decoding, a table is unpacked, a tree built from it, and the
 * bytes are then read through a lookup of several bits at a time, with a bit-by-bit walk as
 * fallback.
 */
#include "main/target/windll/codec/legacy_huffman.h"

#include <cstring>

#include "main/lib/base/exception.h"
#include "main/target/windll/codec/legacy_layers.h"

namespace zqlib {

namespace {

constexpr const char* kSrcHuffman = "main/target/windll/codec/legacy_huffman";

// The small numbers passed as line tell the failing checks apart.
[[noreturn]] void Refuse(const char* operation, int line) {
  throw ConstructException("Invalid range", operation, kSrcHuffman, line);
}

// Counts other than 0..7, 128 and 249..255, in their row order.
constexpr int SymbolOfValue(int v) { return v < 120 ? v + 8 : v + 9; }

// The heap is 1-based with the lightest entry at index 1 and the parent of p at p / 2. Changing
// how equal weights are ordered would change the tree shape, and with it the codes.
void SiftUp(HuffmanHeap& heap, int p) {
  const HuffmanHeapEntry e = heap[p];
  while (p > 1 && heap[p / 2].weight > e.weight) {  // equal weights never move up
    heap[p] = heap[p / 2];
    p /= 2;
  }
  heap[p] = e;
}

// Moves the hole down to a leaf along the lighter children, then drops the last entry into it and
// sifts that up. When the hole ends up at the last place itself, there is nothing left to sift.
HuffmanHeapEntry RemoveRoot(HuffmanHeap& heap, int& n) {
  const HuffmanHeapEntry root = heap[1];
  int hole = 1;
  for (int c = 2; c <= n; c = 2 * hole) {
    if (c != n && !(heap[c].weight < heap[c + 1].weight)) ++c;  // ties take the right child
    heap[hole] = heap[c];
    hole = c;
  }
  heap[hole] = heap[n];
  --n;
  if (hole <= n) SiftUp(heap, hole);
  return root;
}

// Leaves get ids 256 + byte value, which keeps them apart from inner nodes, whose ids stay below
// 256. Bytes that never occur get no leaf.
int FillHeap(HuffmanHeap& heap, const uint16_t (&counts)[256]) {
  int n = 0;
  for (int s = 0; s < 256; ++s) {
    if (counts[s] == 0) continue;
    heap[++n] = {256 + s, counts[s]};
    SiftUp(heap, n);
  }
  return n;
}

// The shared merge loop: made(k, first, second) for k = m - 2 down to 0.
template <class Made>
int Merge(HuffmanHeap& heap, const uint16_t (&counts)[256], Made&& made) {
  int n = FillHeap(heap, counts);
  // m leaves need m - 1 merges, numbered downwards so that the root is always node 0. With weights
  // A = 1, B = 2 and C = 4, node 1 joins A and B with weight 3, then node 0 joins node 1 and C.
  // With fewer than two leaves no merge runs and heap[1] keeps the only leaf.
  const int m = n;
  for (int k = m - 2; k >= 0; --k) {
    const HuffmanHeapEntry first = RemoveRoot(heap, n);
    const HuffmanHeapEntry second = RemoveRoot(heap, n);
    made(k, first, second);
    if (k == 0) break;
    heap[++n] = {k, first.weight + second.weight};
    SiftUp(heap, n);
  }
  return m;
}

}  // namespace

// An escape byte followed by 0 stands for the escape byte itself, and followed by n for n zeros:
// 5, escape, 0, escape, 4 expands to 5, escape and four zeros. Returns the number of input bytes
// used, and throws if the input ends early or a run overshoots the output.
int64_t ExpandZeroRuns(uint8_t* out, const uint8_t* in, int64_t inLength, int32_t outLength, uint8_t escape) {
  int64_t at = 0;
  int32_t done = 0;
  while (done < outLength) {
    if (at >= inLength) Refuse("ExpandZeroRuns", 1);
    const uint8_t b = in[at++];
    if (b != escape) {
      out[done++] = b;
      continue;
    }
    if (at >= inLength) Refuse("ExpandZeroRuns", 2);
    const uint8_t n = in[at++];
    if (n == 0) {
      out[done++] = escape;
      continue;
    }
    if (n > outLength - done) Refuse("ExpandZeroRuns", 3);  // a run past the end
    std::memset(out + done, 0, n);
    done += n;
  }
  return at;
}

void CompressZeroRuns(uint8_t* out, const uint8_t* in, int32_t& outLength, int32_t inLength, uint8_t escape) {
  int32_t o = 0;
  for (int32_t i = 0; i < inLength;) {
    if (in[i] != 0) {
      out[o++] = in[i];
      if (in[i] == escape) out[o++] = 0;
      ++i;
      continue;
    }
    int32_t n = 0;
    while (i + n < inLength && in[i + n] == 0) ++n;
    i += n;
    // One or two zeros are written plainly, since an escape pair takes two bytes itself.
    if (n < 3) {
      while (n-- > 0) out[o++] = 0;
      continue;
    }
    // Cuts long runs so that the remainder is 1 to 255 and never 0, which would read as a literal
    // escape: 600 zeros become runs of 255, 255 and 90.
    for (; n >= 256; n -= 255) {
      out[o++] = escape;
      out[o++] = 255;
    }
    out[o++] = escape;
    out[o++] = uint8_t(n);
  }
  outLength = o;
}

void UnpackSymbolCounts(uint16_t (&counts)[256], const uint8_t* table, int64_t available) {
  if (available < 32) Refuse("UnpackSymbolCounts", 10);
  uint8_t rows[kSymbolRowBytes];
  ExpandZeroRuns(rows, table + 32, available - 32, kSymbolRowBytes, kZeroRunEscape);
  uint16_t raw[16];
  // The 16 counts stored whole are those of bytes 0..7, 128 and 249..255. The other 240 come from
  // the bit planes.
  std::memcpy(raw, table, sizeof raw);
  for (int s = 0; s < 8; ++s) counts[s] = raw[s];
  counts[128] = raw[8];
  for (int s = 249; s < 256; ++s) counts[s] = raw[9 + s - 249];
  // Plane i holds bit i of all 240 counts in 30 bytes. The count at v = 10 is gathered from bit 2
  // of byte 1 of each plane and belongs to byte value 18.
  uint16_t values[240] = {};
  for (int i = 0; i < 16; ++i) {
    for (int j = 0; j < 30; ++j) {
      const uint8_t byte = rows[30 * i + j];
      for (int b = 0; b < 8; ++b) values[8 * j + b] |= uint16_t(((byte >> b) & 1u) << i);
    }
  }
  for (int v = 0; v < 240; ++v) counts[SymbolOfValue(v)] = values[v];
}

// The exact inverse of UnpackSymbolCounts; the two layouts must change together. Returns the
// table's size in bytes, including the 32 bytes of whole counts.
int32_t PackSymbolCounts(uint8_t (&table)[kMaxSymbolCountTable], const uint16_t (&counts)[256]) {
  uint16_t raw[16];
  for (int s = 0; s < 8; ++s) raw[s] = counts[s];
  raw[8] = counts[128];
  for (int s = 249; s < 256; ++s) raw[9 + s - 249] = counts[s];
  std::memcpy(table, raw, sizeof raw);
  uint8_t rows[kSymbolRowBytes] = {};
  for (int v = 0; v < 240; ++v) {
    const uint16_t value = counts[SymbolOfValue(v)];
    for (int i = 0; i < 16; ++i) rows[30 * i + v / 8] |= uint8_t(((value >> i) & 1u) << (v % 8));
  }
  int32_t coded = 0;
  CompressZeroRuns(table + 32, rows, coded, kSymbolRowBytes, kZeroRunEscape);
  return 32 + coded;
}

void BuildHuffmanTree(HuffmanTree& tree, HuffmanHeap& heap, const uint16_t (&counts)[256]) {
  // Covers the case of no counts at all: either branch then leads to the leaf of byte 0.
  tree[0] = {{256, 256}};
  const int m =
      Merge(heap, counts, [&](int k, const HuffmanHeapEntry& first, const HuffmanHeapEntry& second) {
        tree[k] = {{uint16_t(first.id), uint16_t(second.id)}};
      });
  // A lone symbol has no merge to give it a code, so both branches of the root lead to it and it
  // takes one bit.
  if (m == 1) tree[0] = {{uint16_t(heap[1].id), uint16_t(heap[1].id)}};
}

// The encoder's view of the same tree: the first entry removed gets bit 0 and the second bit 1,
// matching the branch order in BuildHuffmanTree. Bit 2 marks a byte without a code.
void BuildHuffmanParents(HuffmanParents& parents, HuffmanHeap& heap, const uint16_t (&counts)[256]) {
  for (HuffmanParent& p : parents) p = {0, 0};
  for (int s = 0; s < 256; ++s) parents[256 + s] = {0, 2};
  const int m =
      Merge(heap, counts, [&](int k, const HuffmanHeapEntry& first, const HuffmanHeapEntry& second) {
        parents[first.id] = {uint8_t(k), 0};
        parents[second.id] = {uint8_t(k), 1};
      });
  if (m == 1) parents[heap[1].id] = {0, 0};
}

int32_t MakeHuffmanCodes(HuffmanCodes& codes, const uint16_t (&counts)[256], HuffmanHeap& heap,
                         HuffmanParents& parents) {
  BuildHuffmanParents(parents, heap, counts);
  for (int s = 0; s < 256; ++s) {
    int node = 256 + s;
    if (parents[node].bit == 2) {
      codes[s] = {0, 0};
      continue;
    }
    // The walk goes from leaf to root, so bits are collected from bit 15 downwards and then
    // shifted so that the root's branch lands in bit 0, the one the decoder reads first. A root
    // branch of 0 followed by 1 becomes length 2, code 2.
    uint32_t collector = 0;
    int length = 0;
    for (;;) {
      collector |= uint32_t(parents[node].bit) << (15 - length);
      ++length;
      if (parents[node].parent == 0) break;
      // Codes longer than 16 bits are not representable here; the result 0 tells the caller, and
      // codes is then only partly filled.
      if (length == 16) return 0;
      node = parents[node].parent;
    }
    codes[s] = {uint16_t(length), uint16_t(collector >> (16 - length))};
  }
  return 1;
}

int32_t PackHuffmanBits(uint16_t* out, const uint8_t* bytes, int32_t count, const HuffmanCodes& codes) {
  uint32_t acc = 0;
  int fill = 0;
  int32_t words = 0;
  for (int32_t i = 0; i < count; ++i) {
    // Flushing first keeps fill below 16, so a code of up to 16 bits always fits into the 32-bit
    // accumulator.
    if (fill >= 16) {
      out[words++] = uint16_t(acc);
      acc >>= 16;
      fill -= 16;
    }
    acc |= uint32_t(codes[bytes[i]].code) << fill;
    fill += codes[bytes[i]].length;
  }
  out[words++] = uint16_t(acc);
  if (fill > 15) out[words++] = uint16_t(acc >> 16);
  // The size in bytes is rounded up to a multiple of 4, plus 4 more: 3 words give 8 + 4 = 12. The
  // padding is counted but not written here.
  return (words * 2 + 3) / 4 * 4 + 4;
}

namespace {

// The tree walk of kPeekBits bits at a time: each entry is the byte reached
// and the bits it took, or the node reached after all kPeekBits bits.
constexpr int kPeekBits = 11;
struct PeekEntry {
  uint16_t node;  // 256 + byte value when a leaf was reached
  uint8_t bits;
};

// The lowest bit of the index is the first bit of the stream. A code of 3 bits fills the 256
// entries that share those low bits; a code longer than kPeekBits leaves an inner node to continue
// from.
void BuildPeekTable(PeekEntry (&table)[1 << kPeekBits], const HuffmanTree& tree) {
  for (uint32_t index = 0; index < (1u << kPeekBits); ++index) {
    uint32_t node = 0;
    int bits = 0;
    while (node < 256 && bits < kPeekBits) node = tree[node].branch[(index >> bits++) & 1u];
    table[index] = {uint16_t(node), uint8_t(bits)};
  }
}

}  // namespace

void DecodeHuffmanBytes(uint8_t* out, const uint8_t* stream, int64_t streamBytes, int32_t count,
                        const HuffmanTree& tree) {
  if (count <= 0) return;
  PeekEntry table[1 << kPeekBits];
  BuildPeekTable(table, tree);
  // Bit k is bit k mod 8 of byte k / 8: the same bits as the little-endian
  // words, with no fetch past the frame's end.
  int64_t at = 0;
  uint64_t bits = 0;
  int held = 0;
  // The fast path loads 8 bytes but counts only whole bytes that fit: with held = 5 it advances 7
  // bytes and held becomes 61. Bits loaded beyond held are read again by the next refill and merge
  // unchanged, being the same bits.
  const auto refill = [&] {
    if (at + 8 <= streamBytes) {
      uint64_t word;
      std::memcpy(&word, stream + at, 8);
      bits |= word << held;
      at += (63 - held) >> 3;
      held |= 56;
    } else {
      while (held <= 56 && at < streamBytes) {
        bits |= uint64_t(stream[at++]) << held;
        held += 8;
      }
    }
  };
  for (int32_t i = 0; i < count; ++i) {
    if (held < kPeekBits) refill();
    uint32_t node;
    // Near the end of the stream fewer than kPeekBits bits may be left, and an entry could then
    // use bits that do not exist. The walk starts at the root instead and takes one bit at a time.
    if (held >= kPeekBits) {
      const PeekEntry e = table[bits & ((1u << kPeekBits) - 1)];
      bits >>= e.bits;
      held -= e.bits;
      node = e.node;
    } else {
      node = 0;
    }
    while (node < 256) {  // deeper codes, and the last bits of the stream
      if (held == 0) {
        refill();
        if (held == 0) Refuse("DecodeHuffmanBytes", 20);
      }
      node = tree[node].branch[bits & 1u];
      bits >>= 1;
      --held;
    }
    out[i] = uint8_t(node);
  }
}

void DecodeLayerStreams(std::vector<uint8_t>* const* outputs, int streams, const uint8_t* header,
                        int64_t available) {
  if (streams < 3 || streams > 6 || available < int64_t(sizeof(LegacyLayerHeader)))
    Refuse("DecodeLayerStreams", 30);
  LegacyLayerHeader fields;
  std::memcpy(&fields, header, sizeof fields);
  uint16_t counts[256];
  HuffmanTree tree;
  HuffmanHeap heap;
  // Fills the shared tree that stream reads, so each table call must come before the streams coded
  // with it.
  const auto table = [&](int layer) {
    const int64_t offset = fields.layerOffset[layer];
    if (offset < 0 || offset >= available) Refuse("DecodeLayerStreams", 31);
    UnpackSymbolCounts(counts, header + offset, available - offset);
    BuildHuffmanTree(tree, heap, counts);
  };
  const auto stream = [&](int n) {
    const int32_t count = fields.streamSize[n];
    std::vector<uint8_t>& out = *outputs[n];
    if (count <= 0) {
      out.clear();
      return;
    }
    const int64_t offset = fields.streamOffset[n];
    if (offset < 0 || offset >= available) Refuse("DecodeLayerStreams", 32);
    const int64_t bytes = available - offset;
    // Also bounds the allocation below: 100 bytes left in the frame allow at most 800 symbols.
    if (count > 8 * bytes) Refuse("DecodeLayerStreams", 33);  // every symbol takes a bit
    out.resize(size_t(count));
    DecodeHuffmanBytes(out.data(), header + offset, bytes, count, tree);
  };
  // The three DC streams share table 0, and their outputs must not be null. Each later stream n
  // has its own table n - 2, and a null output skips both.
  table(0);
  for (int n = 0; n < 3; ++n) stream(n);
  for (int n = 3; n < streams; ++n) {
    if (!outputs[n]) continue;
    table(n - 2);
    stream(n);
  }
}

}  // namespace zqlib
