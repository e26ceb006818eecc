#pragma once
// Static Huffman byte streams of the legacy block codec. The code is not sent
// as lengths: a frame carries 256 symbol counts and both sides rebuild the
// same tree with one heap procedure, tie-breaks included. Decoding is bounded
// by the frame; the encoder twin writes streams the decoder reads.
#include <cstdint>
#include <vector>

namespace zqlib {

struct HuffmanHeapEntry {
  int32_t id;  // 256 + byte value for a leaf, else the internal node index
  uint32_t weight;
};
// 1-based, up to 256 entries: slot 0 is unused.
using HuffmanHeap = HuffmanHeapEntry[257];

struct HuffmanNode {
  uint16_t branch[2];  // below 256: internal node; else leaf of byte (child - 256)
};
using HuffmanTree = HuffmanNode[255];

struct HuffmanParent {
  uint8_t parent;
  uint8_t bit;  // 2: the value is absent
};
using HuffmanParents = HuffmanParent[512];

struct HuffmanCode {
  uint16_t length;  // 0: absent
  uint16_t code;    // bit 0 is the branch taken at the root
};
using HuffmanCodes = HuffmanCode[256];

inline constexpr int32_t kSymbolRowBytes = 480;  // 16 bit rows of 30 bytes
inline constexpr uint8_t kZeroRunEscape = 0x80;
// The largest packed count table: 32 raw bytes and every row byte escaped.
inline constexpr int32_t kMaxSymbolCountTable = 32 + 2 * kSymbolRowBytes;

// Expands zero runs from in (inLength bytes) into exactly outLength bytes;
// returns the bytes of in used. CException when in runs out first or a run
// crosses outLength.
int64_t ExpandZeroRuns(uint8_t* out, const uint8_t* in, int64_t inLength, int32_t outLength, uint8_t escape);
// Writes the zero-run form of in (at most 2 x inLength bytes) to out.
void CompressZeroRuns(uint8_t* out, const uint8_t* in, int32_t& outLength, int32_t inLength, uint8_t escape);

// Reads the count table at table, which has `available` bytes before the end
// of its frame; CException when it does not fit.
void UnpackSymbolCounts(uint16_t (&counts)[256], const uint8_t* table, int64_t available);
// Writes the count table; returns its size in bytes.
int32_t PackSymbolCounts(uint8_t (&table)[kMaxSymbolCountTable], const uint16_t (&counts)[256]);

void BuildHuffmanTree(HuffmanTree& tree, HuffmanHeap& heap, const uint16_t (&counts)[256]);
void BuildHuffmanParents(HuffmanParents& parents, HuffmanHeap& heap, const uint16_t (&counts)[256]);
// 1, or 0 when a code would be longer than 16 bits.
int32_t MakeHuffmanCodes(HuffmanCodes& codes, const uint16_t (&counts)[256], HuffmanHeap& heap,
                         HuffmanParents& parents);
// Writes the stream as 16-bit words; returns its size in bytes (the last word
// rounded up to 4, plus 4). out needs room for count + 2 words.
int32_t PackHuffmanBits(uint16_t* out, const uint8_t* bytes, int32_t count, const HuffmanCodes& codes);

// Decodes count bytes (none for count <= 0) from the stream, which has
// streamBytes bytes before the end of its frame. CException when the stream
// runs out.
void DecodeHuffmanBytes(uint8_t* out, const uint8_t* stream, int64_t streamBytes, int32_t count,
                        const HuffmanTree& tree);

// Decodes a frame's streams: header is its layer header, with `available`
// bytes up to the end of the frame. outputs[0..2] are required; outputs[3..]
// up to streams - 1 are optional (null skips the stream and its table).
// streams is 3 to 6. Each output is resized to its stream's symbol count.
// CException when a table or stream lies outside the frame or is cut short.
void DecodeLayerStreams(std::vector<uint8_t>* const* outputs, int streams, const uint8_t* header,
                        int64_t available);

}  // namespace zqlib
