// Coefficient byte coders and byte helpers of the legacy block codec: fixed
// byte forms, exact round trips, bounded decoding of hostile input.
#include "main/target/windll/codec/legacy_value_coders.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <array>
#include <cstring>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "main/lib/base/exception.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Values = std::vector<int16_t>;

// Selects the encoder and decoder pair in Encode and Decode, so that one case table can hold forms
// of all three.
enum class Coder { kDeltas, kValueRuns, kRunValuePairs };

struct Encoded {
  Bytes bytes;
  std::array<int32_t, 256> histogram{};
};

// Sizes the output for the worst case before encoding, as the encoders get no end pointer. The
// longest form takes 6 bytes for one value, and each full run of 65535 zeros adds 4. The returned
// length then trims the buffer.
Encoded Encode(Coder coder, const Values& v, int16_t predictor = 0) {
  Encoded e;
  e.bytes.resize(v.size() * 6 + 4 * (v.size() / 65535 + 1) + 8);
  int32_t n = 0;
  const auto count = int32_t(v.size());
  switch (coder) {
    case Coder::kDeltas:
      n = zqlib::EncodeDeltas(e.bytes.data(), v.data(), e.histogram.data(), predictor, count);
      break;
    case Coder::kValueRuns:
      n = zqlib::EncodeValueRuns(e.bytes.data(), v.data(), count, e.histogram.data());
      break;
    case Coder::kRunValuePairs:
      n = zqlib::EncodeRunValuePairs(e.bytes.data(), v.data(), count, e.histogram.data());
      break;
  }
  e.bytes.resize(size_t(n));
  return e;
}

// Decodes exactly from a buffer of the input's size, so over-reads show.
Values Decode(Coder coder, const Bytes& in, int32_t count, size_t* consumed = nullptr,
              int16_t predictor = 0) {
  // The guard shows a write past the count even without a sanitizer. If the decoder throws,
  // nothing after the call runs and consumed keeps its old value.
  Values out(size_t(count) + 1, int16_t(0x5A5A));  // one guard value past the count
  const uint8_t* end = in.data() + in.size();
  const uint8_t* at = nullptr;
  switch (coder) {
    case Coder::kDeltas:
      at = zqlib::DecodeDeltas(out.data(), in.data(), end, predictor, count);
      break;
    case Coder::kValueRuns:
      at = zqlib::DecodeValueRuns(out.data(), in.data(), end, count);
      break;
    case Coder::kRunValuePairs:
      at = zqlib::DecodeRunValuePairs(out.data(), in.data(), end, count);
      break;
  }
  EXPECT_EQ(out.back(), int16_t(0x5A5A)) << "wrote past the count";
  out.pop_back();
  // The decoder returns the position after the last code it read, so callers can check that it
  // stops at the count and not at the end of the input.
  if (consumed) *consumed = size_t(at - in.data());
  return out;
}

Values Zeros(size_t n) { return Values(n, 0); }
Values Cat(std::initializer_list<Values> parts) {
  Values r;
  for (const Values& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// Every form is checked both ways: the encoder must give these bytes and the decoder must turn
// them back into the values.
TEST(LegacyValueCoders, EncodedFormsAreExact) {
  struct Case {
    std::string name;
    Coder coder;
    Values values;
    int16_t predictor;
    Bytes bytes;
  };
  // In delta form 0x80 announces a full 16 bit difference, so -128, whose byte is 0x80, needs the
  // long form, and 32767 to -32768 is a step of 1 after wrapping. Value runs cut trailing zeros at
  // 128, hence 130 = 128 + 2. Pairs cut zero runs at 65535: 70000 leaves 4465, which is 0x1171.
  const std::vector<Case> cases = {
      {"delta 105 then 10105", Coder::kDeltas, {105, 10105}, 100, {0x05, 0x80, 0x10, 0x27}},
      {"delta -128 long form", Coder::kDeltas, {-128}, 0, {0x80, 0x80, 0xFF}},
      {"delta -127 one byte", Coder::kDeltas, {-127}, 0, {0x81}},
      {"delta wraps in 16 bits", Coder::kDeltas, {-32768}, 32767, {0x01}},
      {"zeros before a value", Coder::kValueRuns, {0, 0, 0, 5}, 0, {0x80, 3, 5}},
      {"one zero is a zero byte", Coder::kValueRuns, {0, 5}, 0, {0, 5}},
      {"130 trailing zeros", Coder::kValueRuns, Cat({{5}, Zeros(130)}), 0, {5, 0x80, 0x80, 0x80, 2}},
      {"128 trailing zeros", Coder::kValueRuns, Cat({{5}, Zeros(128)}), 0, {5, 0x80, 0x80, 0x80, 0x00}},
      {"one trailing zero", Coder::kValueRuns, {5, 0}, 0, {5, 0x80, 0x01}},
      {"large value", Coder::kValueRuns, {200}, 0, {0x80, 0xFF, 0xC8, 0x00}},
      {"-32768 kept", Coder::kValueRuns, {-32768}, 0, {0x80, 0xFF, 0x00, 0x80}},
      {"no values", Coder::kValueRuns, {}, 0, {}},
      {"300 zeros then 7", Coder::kRunValuePairs, Cat({Zeros(300), {7}}), 0, {0xFF, 0x07, 0x2C, 0x01}},
      {"200 after a value", Coder::kRunValuePairs, {1, 200}, 0, {0, 1, 0xFE, 0xFE, 0, 0, 0xC8, 0}},
      {"pairs -32768 kept", Coder::kRunValuePairs, {-32768}, 0, {0xFE, 0xFE, 0, 0, 0x00, 0x80}},
      {"pair 252 zeros", Coder::kRunValuePairs, Cat({Zeros(252), {-1}}), 0, {252, 0xFF}},
      {"trailing zeros", Coder::kRunValuePairs, {3, 0, 0}, 0, {0, 3, 0xFD, 0xFD, 2, 0}},
      {"zero run above 65535",
       Coder::kRunValuePairs,
       Cat({Zeros(70000), {9}}),
       0,
       {0xFD, 0xFD, 0xFF, 0xFF, 0xFF, 0x09, 0x71, 0x11}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Encoded e = Encode(c.coder, c.values, c.predictor);
    EXPECT_EQ(e.bytes, c.bytes);
    EXPECT_EQ(Decode(c.coder, c.bytes, int32_t(c.values.size()), nullptr, c.predictor), c.values);
  }
}

// Inputs here include ones a decoder must accept although the encoder cases above do not produce
// them, such as an empty run or a run longer than the space left. Zeros beyond the count are
// dropped, and reading stops as soon as the count is filled.
TEST(LegacyValueCoders, DecodersReadTheDocumentedForms) {
  struct Case {
    std::string name;
    Coder coder;
    Bytes bytes;
    int32_t count;
    Values values;
    size_t consumed;
  };
  const std::vector<Case> cases = {
      {"(0x80, 0) is nothing", Coder::kValueRuns, {0x80, 0x00, 0x07}, 1, {7}, 3},
      {"stops before the next code", Coder::kValueRuns, {0x80, 0x80, 0x80, 0x00}, 128, Zeros(128), 2},
      {"run cut at the count", Coder::kValueRuns, {0x80, 254}, 18, Zeros(18), 2},
      {"253 reads no value", Coder::kRunValuePairs, {0xFD, 0xFD, 3, 0, 0x44}, 3, Zeros(3), 4},
      {"255 puts the value last", Coder::kRunValuePairs, {0xFF, 0xFE, 2, 0}, 3, {0, 0, -2}, 4},
      {"long run cut at the count", Coder::kRunValuePairs, {0xFD, 0xFD, 0xFF, 0xFF}, 288, Zeros(288), 4},
      {"value after a filled count dropped", Coder::kRunValuePairs, {2, 9}, 2, Zeros(2), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    size_t consumed = 0;
    EXPECT_EQ(Decode(c.coder, c.bytes, c.count, &consumed), c.values);
    EXPECT_EQ(consumed, c.consumed);
  }
}

// Each input stops where another byte is still needed to reach two values. Decode passes a buffer
// without slack, so a decoder that looked ahead before checking the end would also read outside
// it.
TEST(LegacyValueCoders, InputEndingInsideACodeIsRefused) {
  const std::vector<std::pair<Coder, Bytes>> cases = {
      {Coder::kDeltas, {}},
      {Coder::kDeltas, {0x80, 0x10}},
      {Coder::kValueRuns, {0x80}},
      {Coder::kValueRuns, {0x80, 0xFF, 1}},
      {Coder::kValueRuns, {0x80, 0x00}},
      {Coder::kRunValuePairs, {3}},
      {Coder::kRunValuePairs, {0xFE, 0xFE, 0, 0, 1}},
      {Coder::kRunValuePairs, {0xFD, 0xFD, 1}},
      {Coder::kRunValuePairs, {0xFF, 1, 0}},
  };
  for (const auto& [coder, bytes] : cases) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    EXPECT_THROW(Decode(coder, bytes, 2), zqlib::CException);
  }
}

TEST(LegacyValueCoders, RandomArraysRoundTripAndHistogramsCountTheBytes) {
  // A fixed seed keeps a failure repeatable.
  std::mt19937 rng(49);
  // The edges of the one byte and two byte forms: 127 and -127 still fit in one byte, 128 and -128
  // do not.
  const int16_t specials[] = {-32768, 32767, 127, -127, 128, -128, 1, -1};
  for (Coder coder : {Coder::kDeltas, Coder::kValueRuns, Coder::kRunValuePairs}) {
    for (int round = 0; round < 20; ++round) {
      Values v;
      while (v.size() < 2000) {
        switch (rng() % 4) {
          case 0:
            v.push_back(specials[rng() % 8]);
            break;
          case 1:
            v.push_back(int16_t(rng()));
            break;
          case 2:
            v.push_back(int16_t(int(rng() % 255) - 127));
            break;
          default: {
            // Run lengths on both sides of the places where the coding changes: 127 to 129 around
            // the split at 128, 253 just above the longest run that a pair holds in one byte, and
            // 70000 above the 16 bit limit.
            const size_t runs[] = {1, 2, 127, 128, 129, 253, 65535, 70000};
            // Only round 0 draws from all eight lengths. The two long ones would make every round
            // decode far more values without reaching any new form.
            v.resize(v.size() + runs[rng() % (round == 0 ? 8 : 6)], 0);
          }
        }
      }
      // Every second round ends in at least 129 zeros, which makes sure that the codes for
      // trailing zeros are used.
      if (round % 2) v.resize(v.size() + 129, 0);
      const int16_t predictor = int16_t(rng());
      const Encoded e = Encode(coder, v, predictor);
      EXPECT_EQ(Decode(coder, e.bytes, int32_t(v.size()), nullptr, predictor), v);
      // The histogram gathered while encoding must equal a count over the finished bytes, so
      // escape bytes, run lengths and both halves of 16 bit values all have to be counted.
      std::array<int32_t, 256> counted{};
      zqlib::ByteHistogram(counted.data(), e.bytes.data(), e.bytes.size());
      EXPECT_EQ(e.histogram, counted);
    }
  }
}

// The encoders add to the histogram and do not clear it. Each call writes the three bytes 5, 0, 5
// over the same output, so two calls leave 4, 2 and a sum of 6.
TEST(LegacyValueCoders, HistogramsAccumulateOverCalls) {
  std::array<int32_t, 256> histogram{};
  Bytes out(16);
  const Values v = {5, 0, 5};
  zqlib::EncodeValueRuns(out.data(), v.data(), 3, histogram.data());
  zqlib::EncodeValueRuns(out.data(), v.data(), 3, histogram.data());
  EXPECT_EQ(histogram[5], 4);
  EXPECT_EQ(histogram[0], 2);
  EXPECT_EQ(std::accumulate(histogram.begin(), histogram.end(), 0), 6);
}

TEST(LegacyValueCoders, QuantizerFillsEachLayerInScanOrder) {
  // Each block carries, at each position, a coefficient whose level names the
  // block and the position; a reciprocal of 32767 is a step of 1.
  std::array<int16_t, 64> ones;
  ones.fill(32767);
  std::array<int16_t, 384> blocks;
  for (int k = 0; k < 6; ++k)
    for (int p = 0; p < 64; ++p) blocks[size_t(64 * k + p)] = int16_t(100 * k + p);
  // A macroblock is six blocks of 64, and each block gives 1, 3, 12 and 48 values to the four
  // layers, which makes 6, 18, 72 and 288.
  std::vector<int16_t> dc(6), l2(18), l3(72), l4(288);
  int16_t *d = dc.data(), *a = l2.data(), *b = l3.data(), *c = l4.data();
  // The four pointers move forward by what was written, so calls for successive macroblocks can
  // append to the same arrays.
  zqlib::QuantizeMacroblock(d, a, b, c, blocks.data(), ones.data(), ones.data());
  EXPECT_EQ(d - dc.data(), 6);
  EXPECT_EQ(a - l2.data(), 18);
  EXPECT_EQ(b - l3.data(), 72);
  EXPECT_EQ(c - l4.data(), 288);
  EXPECT_EQ(dc, (std::vector<int16_t>{0, 100, 200, 300, 400, 500}));
  // The second layer takes scan entries 1 to 3 of each block, here positions 8, 9 and 1, and
  // finishes one block before the next.
  EXPECT_EQ(std::vector<int16_t>(l2.begin(), l2.begin() + 6), (std::vector<int16_t>{8, 9, 1, 108, 109, 101}));
  for (int k = 0; k < 6; ++k) {
    for (int s = 0; s < 12; ++s)
      EXPECT_EQ(l3[size_t(12 * k + s)], 100 * k + zqlib::LayerScanOrder[size_t(4 + s)]);
    for (int s = 0; s < 48; ++s)
      EXPECT_EQ(l4[size_t(48 * k + s)], 100 * k + zqlib::LayerScanOrder[size_t(16 + s)]);
  }
}

TEST(LegacyValueCoders, QuantizerRoundsAndSeparatesLumaFromChroma) {
  std::array<int16_t, 64> luma, chroma;
  // The reciprocals are cut, 3276 and 8191, so levels fall slightly below the true quotient: 30000
  // / 4 would be 7500, but (30000 * 8191 + 16384) >> 15 is 7499.
  luma.fill(int16_t(32767 / 10));
  chroma.fill(int16_t(32767 / 4));
  std::array<int16_t, 384> blocks{};
  blocks[0] = 26;     // luma: 26 / 10 rounds to 3 (reciprocal rounds down)
  blocks[256] = -14;  // Cb: -14 / 4 gives (-14 * 8191 + 16384) >> 15 = -3
  blocks[320] = 30000;
  std::vector<int16_t> dc(6), rest(400);
  // The other layers share one array; 18 and 90 leave room for the 18 and 72 values in front of
  // them, and the last 288 end at 378.
  int16_t *d = dc.data(), *a = rest.data(), *b = rest.data() + 18, *c = rest.data() + 90;
  zqlib::QuantizeMacroblock(d, a, b, c, blocks.data(), luma.data(), chroma.data());
  EXPECT_EQ(dc, (std::vector<int16_t>{3, 0, 0, 0, -3, 7499}));
}

TEST(LegacyByteRuns, FormsAndRoundTrips) {
  struct Case {
    Bytes plain;
    Bytes packed;
  };
  // A run is the escape byte, the value and a count up to 255. Three equal bytes stay literal
  // because a run would save nothing. The escape byte itself is written as a run even when it
  // stands alone, or the reader would take it for the start of one. 256 bytes split into 255 and
  // 1.
  const std::vector<Case> cases = {
      {{0x41, 0x41, 0x41}, {0x41, 0x41, 0x41}},
      {{0x41, 0x41, 0x41, 0x41}, {0x1B, 0x41, 0x04}},
      {{0x1B}, {0x1B, 0x1B, 0x01}},
      {{}, {}},
      {Bytes(256, 7), {0x1B, 7, 255, 0x1B, 7, 1}},
      {Bytes(510, 7), {0x1B, 7, 255, 0x1B, 7, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.plain));
    // Input made only of single escape bytes triples in size, which sets the capacity. The extra
    // byte keeps the buffer from being empty for empty input.
    Bytes packed(c.plain.size() * 3 + 1);
    int32_t n = -1;
    zqlib::CompressByteRuns(packed.data(), n, c.plain.data(), int32_t(c.plain.size()), 0x1B);
    packed.resize(size_t(n));
    EXPECT_EQ(packed, c.packed);
    Bytes plain(c.plain.size());
    EXPECT_EQ(zqlib::ExpandByteRuns(plain.data(), plain.size(), packed.data(), packed.size(), 0x1B),
              c.plain.size());
    EXPECT_EQ(plain, c.plain);
  }
  std::mt19937 rng(7);
  for (int round = 0; round < 50; ++round) {
    Bytes plain;
    while (plain.size() < 3000)
      plain.resize(plain.size() + rng() % 600 % (rng() % 3 ? 4 : 600) + 1, uint8_t(rng() % 4 + 26));
    Bytes packed(plain.size() * 3);
    int32_t n = 0;
    zqlib::CompressByteRuns(packed.data(), n, plain.data(), int32_t(plain.size()), 0x1B);
    Bytes back(plain.size());
    ASSERT_EQ(zqlib::ExpandByteRuns(back.data(), back.size(), packed.data(), size_t(n), 0x1B), plain.size());
    EXPECT_EQ(back, plain);
  }
}

TEST(LegacyByteRuns, ExpansionIsBounded) {
  Bytes out(4);
  // The output holds 4 bytes: a run of 5 and five literals both overflow it, while the third input
  // ends before its count byte. The run of 4 below fills it exactly and is accepted.
  const Bytes overflowRun = {0x1B, 1, 5};
  const Bytes overflowLiteral = {1, 2, 3, 4, 5};
  const Bytes cut = {1, 0x1B, 1};
  EXPECT_THROW(zqlib::ExpandByteRuns(out.data(), out.size(), overflowRun.data(), 3, 0x1B), zqlib::CException);
  EXPECT_THROW(zqlib::ExpandByteRuns(out.data(), out.size(), overflowLiteral.data(), 5, 0x1B),
               zqlib::CException);
  EXPECT_THROW(zqlib::ExpandByteRuns(out.data(), out.size(), cut.data(), 3, 0x1B), zqlib::CException);
  const Bytes fits = {0x1B, 1, 4};
  EXPECT_EQ(zqlib::ExpandByteRuns(out.data(), out.size(), fits.data(), 3, 0x1B), 4u);
}

TEST(LegacyBitPlanes, SplitAndJoinInvertForEveryWidth) {
  std::mt19937 rng(32);
  for (int32_t n = 0; n <= 32; ++n) {
    SCOPED_TRACE(n);
    Bytes rows(size_t(16 * n));
    for (uint8_t& b : rows) b = uint8_t(rng());
    uint16_t records[32][8];
    // The fill shows that planes from n up to 31 are really written as 0 and not just left alone.
    std::memset(records, 0xEE, sizeof records);
    zqlib::SplitBitPlanes(records, rows.data(), n);
    for (int k = n; k < 32; ++k)
      for (int b = 0; b < 8; ++b) ASSERT_EQ(records[k][b], 0);
    // Bit j of records[k][b] is bit b of byte k in row j: one 16 bit word gathers the same bit
    // from all sixteen rows.
    for (int j = 0; j < 16; ++j)
      for (int k = 0; k < n; ++k)
        for (int b = 0; b < 8; ++b) ASSERT_EQ((records[k][b] >> j) & 1, (rows[size_t(j * n + k)] >> b) & 1);
    Bytes back(rows.size());
    zqlib::JoinBitPlanes(back.data(), records, n);
    EXPECT_EQ(back, rows);
  }
  // 33 columns would need a record beyond the 32 available, so the call must refuse before
  // writing.
  uint16_t records[32][8];
  Bytes rows(16 * 33);
  EXPECT_THROW(zqlib::SplitBitPlanes(records, rows.data(), 33), zqlib::CException);
}

TEST(LegacyHelpers, Adler32MatchesZlib) {
  EXPECT_EQ(zqlib::Adler32Checksum(nullptr, 0), 1u);
  std::mt19937 rng(1950);
  // The lengths 5549 to 5551 and 11101 lie around 5550 and just past twice that, to catch errors
  // where long input is worked off in blocks. Mostly 255 bytes make the sums grow as fast as they
  // can, so a reduction done too late would show.
  std::vector<size_t> lengths = {1, 5549, 5550, 5551, 11101, 20000};
  for (int i = 0; i < 10; ++i) lengths.push_back(rng() % 20001);
  for (size_t length : lengths) {
    Bytes bytes(length);
    for (uint8_t& b : bytes) b = rng() % 3 ? 255 : uint8_t(rng());
    const uLong expected = adler32(1, bytes.data(), uInt(length));
    EXPECT_EQ(zqlib::Adler32Checksum(bytes.data(), length), expected) << length;
    // The running state gives the same over any split.
    const size_t cut = length / 3;
    const auto state =
        zqlib::Adler32Update(zqlib::Adler32Update({}, bytes.data(), cut), bytes.data() + cut, length - cut);
    EXPECT_EQ(state.Value(), expected) << length;
  }
}

TEST(LegacyHelpers, FibonacciNumbers) {
  // Indices of 0 and below give 1, not 0. 47 is the last index whose number fits in 32 unsigned
  // bits, and it is already too large for int32.
  const std::pair<int32_t, uint32_t> cases[] = {{-1, 1}, {0, 1}, {1, 1},   {2, 1},
                                                {3, 2},  {5, 5}, {10, 55}, {47, 2971215073u}};
  for (const auto& [n, f] : cases) EXPECT_EQ(zqlib::FibonacciNumber(n), f) << n;
}

}  // namespace
