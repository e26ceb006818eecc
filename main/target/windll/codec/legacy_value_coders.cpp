/*
 * Packs quantised coefficients into bytes and unpacks them with three codes: differences from a
 * running predictor, zero runs mixed with single values, and pairs of a run and the value after
 * it. A decoder checks the input left before it reads a code and returns the moved position, so
 * layers can be read one after another. An encoder writes through Writer, which also counts the
 * bytes. The predictor and the histogram belong to the caller and carry over from call to call.
 * The rest quantises a macroblock into the four layers and handles byte runs, bit planes and byte
 * counts.
 */
#include "main/target/windll/codec/legacy_value_coders.h"

#include <cstring>

#include "main/lib/base/exception.h"

namespace zqlib {

namespace {

constexpr const char* kSrcCoders = "main/target/windll/codec/legacy_value_coders";

[[noreturn]] void Refuse(const char* text, const char* operation, int line) {
  throw ConstructException(text, operation, kSrcCoders, line);
}

int16_t ReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }
int32_t ReadUint16(const uint8_t* p) { return p[0] | (p[1] << 8); }

void Need(const uint8_t* in, const uint8_t* end, ptrdiff_t bytes, const char* operation, int line) {
  if (end - in < bytes) Refuse("Layer values end inside a code", operation, line);
}

// Writes min(n, room) zeros and returns how many were written.
int32_t Zeros(int16_t* out, int32_t n, int32_t room) {
  const int32_t k = n < room ? n : room;
  std::memset(out, 0, size_t(k) * sizeof(int16_t));
  return k;
}

// Counts are added to and not cleared, so one histogram can sum several layers.
struct Writer {
  uint8_t* out;
  int32_t* histogram;
  int32_t n = 0;
  void Put(uint8_t byte) {
    out[n++] = byte;
    ++histogram[byte];
  }
  void Put16(uint32_t v) {
    Put(uint8_t(v));
    Put(uint8_t(v >> 8));
  }
};

// -128 is left out because its byte, 0x80, is the mark that opens the longer codes in deltas and
// value runs.
bool Small(int16_t v) { return v >= -127 && v <= 127; }

}  // namespace

const uint8_t* DecodeDeltas(int16_t* out, const uint8_t* in, const uint8_t* end, int16_t& predictor,
                            int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    Need(in, end, 1, "DecodeDeltas", __LINE__);
    int32_t d = int8_t(*in);
    if (d == -128) {
      Need(in, end, 3, "DecodeDeltas", __LINE__);
      d = ReadInt16(in + 1);
      in += 3;
    } else {
      in += 1;
    }
    // Unsigned arithmetic lets the sum wrap modulo 65536, matching the encoder's subtraction:
    // 32767 with a difference of 1 gives -32768.
    predictor = int16_t(uint16_t(uint32_t(predictor) + uint32_t(d)));
    out[i] = predictor;
  }
  return in;
}

const uint8_t* DecodeValueRuns(int16_t* out, const uint8_t* in, const uint8_t* end, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    Need(in, end, 1, "DecodeValueRuns", __LINE__);
    if (*in != 0x80) {
      out[i++] = int8_t(*in++);
      continue;
    }
    Need(in, end, 2, "DecodeValueRuns", __LINE__);
    const uint8_t n = in[1];
    // After 0x80, 0xFF announces a 16-bit value; a smaller number is a run length, so 80 05 stands
    // for five zeros.
    if (n == 0xFF) {
      Need(in, end, 4, "DecodeValueRuns", __LINE__);
      out[i++] = ReadInt16(in + 2);
      in += 4;
    } else {
      i += Zeros(out + i, n, count - i);
      in += 2;
    }
  }
  return in;
}

const uint8_t* DecodeRunValuePairs(int16_t* out, const uint8_t* in, const uint8_t* end, int32_t count) {
  int32_t i = 0;
  while (i < count) {
    Need(in, end, 1, "DecodeRunValuePairs", __LINE__);
    const uint8_t b = *in;
    int32_t zeros;
    int32_t value;
    bool hasValue = true;
    // Up to 252 the first byte is the run itself; 253 to 255 choose longer forms with a 16-bit
    // run.
    if (b <= 252) {
      Need(in, end, 2, "DecodeRunValuePairs", __LINE__);
      zeros = b;
      value = int8_t(in[1]);
      in += 2;
    } else if (b == 253) {
      Need(in, end, 4, "DecodeRunValuePairs", __LINE__);
      // The byte after the mark is skipped unread in this form and the next; the encoder repeats
      // the mark there.
      zeros = ReadUint16(in + 2);
      value = 0;
      hasValue = false;
      in += 4;
    } else if (b == 254) {
      Need(in, end, 6, "DecodeRunValuePairs", __LINE__);
      zeros = ReadUint16(in + 2);
      value = ReadInt16(in + 4);
      in += 6;
    } else {
      Need(in, end, 4, "DecodeRunValuePairs", __LINE__);
      zeros = ReadUint16(in + 2);
      value = int8_t(in[1]);
      in += 4;
    }
    i += Zeros(out + i, zeros, count - i);
    if (hasValue && i < count) out[i++] = int16_t(value);
  }
  return in;
}

int32_t EncodeDeltas(uint8_t* out, const int16_t* values, int32_t* histogram, int16_t& predictor,
                     int32_t count) {
  Writer w{out, histogram};
  for (int32_t i = 0; i < count; ++i) {
    // Taken modulo 65536, so a step from -32768 to 32767 codes as the single byte FF.
    const int16_t d = int16_t(uint16_t(uint32_t(uint16_t(values[i])) - uint32_t(uint16_t(predictor))));
    if (Small(d)) {
      w.Put(uint8_t(d));
    } else {
      w.Put(0x80);
      w.Put16(uint16_t(d));
    }
    predictor = values[i];
  }
  return w.n;
}

int32_t EncodeValueRuns(uint8_t* out, const int16_t* values, int32_t count, int32_t* histogram) {
  Writer w{out, histogram};
  int32_t previous = -1;
  for (int32_t i = 0; i < count; ++i) {
    const int16_t v = values[i];
    if (v == 0) continue;
    const int32_t z = i - previous - 1;
    // Pieces of 128 keep the length byte clear of 0xFF; 130 zeros before a value become 80 80 80
    // 02.
    for (int32_t k = 0; k < z / 128; ++k) {
      w.Put(0x80);
      w.Put(0x80);
    }
    const int32_t r = z % 128;
    if (r >= 2) {
      w.Put(0x80);
      w.Put(uint8_t(r));
    } else if (r == 1) {
      w.Put(0);
    }
    if (Small(v)) {
      w.Put(uint8_t(v));
    } else {
      // -32768 too: its 16-bit magnitude would look small and code as 0.
      w.Put(0x80);
      w.Put(0xFF);
      w.Put16(uint16_t(v));
    }
    previous = i;
  }
  const int32_t t = count > 0 ? count - previous - 1 : 0;
  if (t > 0) {
    for (int32_t k = 0; k < t / 128; ++k) {
      w.Put(0x80);
      w.Put(0x80);
    }
    w.Put(0x80);
    w.Put(uint8_t(t % 128));
  }
  return w.n;
}

int32_t EncodeRunValuePairs(uint8_t* out, const int16_t* values, int32_t count, int32_t* histogram) {
  Writer w{out, histogram};
  // Runs beyond the 16-bit length field go first as whole zero-run pieces.
  auto longRuns = [&w](int32_t& z) {
    while (z > 65535) {
      w.Put(0xFD);
      w.Put(0xFD);
      w.Put16(65535);
      z -= 65535;
    }
  };
  int32_t z = 0;
  for (int32_t i = 0; i < count; ++i) {
    const int16_t v = values[i];
    if (v == 0) {
      ++z;
      continue;
    }
    // Must run before a form is chosen, because the 16-bit fields below would lose the high part
    // of z. With z = 70000 one piece of 65535 goes out and 4465 stay.
    longRuns(z);
    // A large value takes the six-byte form whatever its run: z = 5 and v = 300 give FE FE 05 00
    // 2C 01.
    if (!Small(v)) {
      w.Put(0xFE);
      w.Put(0xFE);
      w.Put16(uint32_t(z));
      w.Put16(uint16_t(v));
    } else if (z <= 252) {
      w.Put(uint8_t(z));
      w.Put(uint8_t(v));
    } else {
      w.Put(0xFF);
      w.Put(uint8_t(v));
      w.Put16(uint32_t(z));
    }
    z = 0;
  }
  if (z > 0) {
    longRuns(z);
    w.Put(0xFD);
    w.Put(0xFD);
    w.Put16(uint32_t(z));
  }
  return w.n;
}

void QuantizeMacroblock(int16_t*& dc, int16_t*& layer2, int16_t*& layer3, int16_t*& layer4,
                        const int16_t* blocks, const int16_t* lumaReciprocals,
                        const int16_t* chromaReciprocals) {
  int16_t levels[6][64];
  for (int k = 0; k < 6; ++k) {
    const int16_t* recip = k < 4 ? lumaReciprocals : chromaReciprocals;
    for (int p = 0; p < 64; ++p) {
      // Multiplies by the reciprocal in units of 1/32768 and rounds by adding one half before the
      // shift. With a reciprocal of 2048, a coefficient of 100 gives (204800 + 16384) >> 15 = 6,
      // while 24 and -24 give 2 and -1, so ties go upward.
      const int32_t product = int32_t(blocks[64 * k + p]) * recip[p] + 0x4000;
      levels[k][p] = int16_t(uint16_t(uint32_t(product >> 15)));
    }
  }
  struct Layer {
    int16_t*& out;
    int first, last;
  };
  const Layer layers[4] = {{dc, 0, 1}, {layer2, 1, 4}, {layer3, 4, 16}, {layer4, 16, 64}};
  for (const Layer& layer : layers) {
    // The six blocks go into one layer before the next begins, adding 6, 18, 72 and 288 values per
    // macroblock.
    for (int k = 0; k < 6; ++k) {
      for (int s = layer.first; s < layer.last; ++s) *layer.out++ = levels[k][LayerScanOrder[s]];
    }
  }
}

size_t ExpandByteRuns(uint8_t* out, size_t capacity, const uint8_t* in, size_t length, uint8_t escape) {
  size_t n = 0;
  size_t i = 0;
  while (i < length) {
    if (in[i] != escape) {
      if (n >= capacity) Refuse("Byte runs overflow their output", "ExpandByteRuns", __LINE__);
      out[n++] = in[i++];
      continue;
    }
    if (length - i < 3) Refuse("Byte runs end inside a run", "ExpandByteRuns", __LINE__);
    const size_t runs = in[i + 2];
    if (capacity - n < runs) Refuse("Byte runs overflow their output", "ExpandByteRuns", __LINE__);
    std::memset(out + n, in[i + 1], runs);
    n += runs;
    i += 3;
  }
  return n;
}

void CompressByteRuns(uint8_t* out, int32_t& outLength, const uint8_t* in, int32_t length, uint8_t escape) {
  int32_t n = 0;
  int32_t i = 0;
  while (i < length) {
    const uint8_t byte = in[i];
    int32_t d = 1;
    while (i + d < length && in[i + d] == byte) ++d;
    i += d;
    // The escape byte needs a triple even when it stands alone, since a bare one would be read as
    // the start of a triple. For other bytes a triple pays from four repeats on.
    if (byte == escape || d > 3) {
      // Leaves 1 to 255 for the last triple: 600 repeats become 255, 255 and 90.
      for (; d >= 256; d -= 255) {
        out[n++] = escape;
        out[n++] = byte;
        out[n++] = 255;
      }
      out[n++] = escape;
      out[n++] = byte;
      out[n++] = uint8_t(d);
    } else {
      for (int32_t k = 0; k < d; ++k) out[n++] = byte;
    }
  }
  outLength = n;
}

void SplitBitPlanes(uint16_t (*records)[8], const uint8_t* rows, int32_t n) {
  if (n > 32) Refuse("Too many bit-plane records", "SplitBitPlanes", __LINE__);
  std::memset(records, 0, 32 * sizeof(records[0]));
  for (int32_t j = 0; j < 16; ++j) {
    for (int32_t k = 0; k < n; ++k) {
      const uint32_t byte = rows[j * n + k];
      for (int b = 0; b < 8; ++b) records[k][b] = uint16_t(records[k][b] | (((byte >> b) & 1u) << j));
    }
  }
}

// Inverse of SplitBitPlanes: bit i of word b in record k returns to bit b of byte k in row i.
void JoinBitPlanes(uint8_t* rows, const uint16_t (*records)[8], int32_t n) {
  for (int32_t i = 0; i < 16; ++i) {
    for (int32_t k = 0; k < n; ++k) {
      uint32_t byte = 0;
      for (int b = 0; b < 8; ++b) byte |= ((uint32_t(records[k][b]) >> i) & 1u) << b;
      rows[i * n + k] = uint8_t(byte);
    }
  }
}

void ByteHistogram(int32_t* histogram, const uint8_t* bytes, size_t length) {
  std::memset(histogram, 0, 256 * sizeof(int32_t));
  for (size_t i = 0; i < length; ++i) ++histogram[bytes[i]];
}

// An n of 2 or less gives 1, and n = 6 gives 8. From n = 48 the sum exceeds 32 bits and wraps.
uint32_t FibonacciNumber(int32_t n) {
  uint32_t a = 1, b = 1;  // F(1), F(2)
  for (int32_t k = 2; k < n; ++k) {
    const uint32_t c = a + b;
    a = b;
    b = c;
  }
  return n < 2 ? 1u : b;
}

}  // namespace zqlib
