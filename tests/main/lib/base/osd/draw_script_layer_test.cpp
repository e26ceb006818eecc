/*
 * Checks the byte script that a drawing layer records, and how the layer copies itself, goes
 * through CData and behaves under threads. RecordAll issues the recording calls and Walk splits
 * the resulting bytes by the sizes of the format, so a test can tell a whole script from a torn
 * one without using the layer's own code. Golden bytes fix the exact encoding, while tables of
 * rows cover cuts, histogram buckets and missing or mistyped keys. A change to the format has to
 * be made in Walk, kRecordAllOps and the golden rows together.
 */
#include "main/lib/base/osd/draw_script_layer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "main/lib/base/osd/osd_tokens.h"

namespace zqlib {
namespace {

using Bytes = std::vector<uint8_t>;

std::string Hex(const Bytes& b) {
  std::string out;
  // Room for a space, two digits and the terminating NUL.
  char cell[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(cell, sizeof cell, i ? " %02X" : "%02X", b[i]);
    out += cell;
  }
  return out;
}

// Reads the low byte first, whatever the host's byte order. The caller must make sure that two
// bytes are there.
uint16_t U16(const Bytes& b, size_t at) { return static_cast<uint16_t>(b[at] | b[at + 1] << 8); }

int32_t I32(const Bytes& b, size_t at) {
  int32_t v;
  // Copied rather than read through a cast pointer, since a value can start at an odd offset, for
  // example after a caption of odd length.
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

// Splits a script into its commands by the format's own sizes; nullopt when
// an opcode is unknown or a command runs past the end.
std::optional<std::vector<uint16_t>> Walk(const Bytes& s) {
  std::vector<uint16_t> ops;
  size_t at = 0;
  while (at < s.size()) {
    if (s.size() - at < 2) return std::nullopt;
    const uint16_t op = U16(s, at);
    // Reads a length field at an offset from the command's start, or gives nullopt when the script
    // ends before it. The size then stays unset and the check after the switch rejects the script.
    const auto field = [&](size_t off) -> std::optional<size_t> {
      if (s.size() - at < off + 2) return std::nullopt;
      return U16(s, at + off);
    };
    std::optional<size_t> size;
    switch (op) {
      case 2:
      case 8:
        size = 12;
        break;
      case 3:
      case 9:
        size = 9;
        break;
      case 6:
        size = 10;
        break;
      case 7:
        size = 7;
        break;
      case 10:
      case 18:
      case 22:
        size = 14;
        break;
      case 11:
      case 19:
      case 23:
        size = 11;
        break;
      case 12:
        // The size is the fixed part plus what the length field announces: a text with two colour
        // values has 18 bytes before its characters, so "hi" makes 20.
        if (auto n = field(16)) size = 18 + *n;
        break;
      case 13:
        if (auto n = field(10)) size = 12 + *n;
        break;
      case 14:
        // A point takes four bytes, two for each coordinate, so two points after the 8 fixed bytes
        // make 16.
        if (auto n = field(6)) size = 8 + 4 * *n;
        break;
      case 15:
        if (auto n = field(3)) size = 5 + 4 * *n;
        break;
      case 25:
        // The field holds the number of bytes after itself, so the opcode and the field add 4: 526
        // in the field means a command of 530 bytes.
        if (auto n = field(2)) size = 4 + *n;
        break;
      default:
        return std::nullopt;
    }
    // Compares with what is left instead of adding to the position. Every accepted size is at
    // least 4, so the loop moves on and ends.
    if (!size || s.size() - at < *size) return std::nullopt;
    ops.push_back(op);
    at += *size;
  }
  return ops;
}

// One call of every recording operation.
void RecordAll(IDrawScriptLayer& l) {
  // The type of the colour argument picks the overload: uint8_t records the short form with a
  // one-byte code, uint32_t the form with a four-byte value.
  const uint32_t c = 0x01020304;
  const CPoint p{1, 2}, q{3, 4};
  const int32_t values[128] = {};
  l.AddPoint(p, uint8_t{1});
  l.AddCircle(p, 3, uint8_t{1});
  l.AddCross(p, 3, uint8_t{1});
  l.AddLine(p, q, uint8_t{1});
  l.AddArrow(p, q, uint8_t{1});
  l.AddText(p, std::string("s"), uint8_t{1}, uint8_t{2}, 10);
  l.AddText(p, "c", uint8_t{1}, uint8_t{2}, 10);
  l.AddPolygon({p, q}, uint8_t{1});
  l.AddRect(CDrawRect{1, 2, 3, 4}, uint8_t{1});
  l.AddPoint(p, c);
  l.AddCircle(p, 3, c);
  l.AddCross(p, 3, c);
  l.AddLine(p, q, c);
  l.AddArrow(p, q, c);
  l.AddText(p, std::string("s"), c, c, 10);
  l.AddText(p, "c", c, c, 10);
  l.AddPolygon({p, q}, c);
  l.AddRect(CDrawRect{1, 2, 3, 4}, c);
  l.AddHistogram(CDrawRect{1, 2, 3, 4}, values, 128, "h");
}

// The opcodes in the order of the calls in RecordAll. 13 and 12 stand twice in a row because each
// text is recorded once from a std::string and once from a C string.
const std::vector<uint16_t> kRecordAllOps = {7, 3, 9,  11, 23, 13, 13, 15, 19, 6,
                                             2, 8, 10, 22, 12, 12, 14, 18, 25};

// Gives the whole buffer stored under Buf and ignores its start offset. A missing key or a value
// of another type gives empty bytes, which Walk accepts as a script without commands.
Bytes BufOf(const CData& node) {
  const int32_t pos = node.Find(osd_tokens::kBuf);
  if (pos < 0) return {};
  const CData::Value& v = node.GetElement(static_cast<size_t>(pos)).value;
  if (v.GetType() != CData::kBinData) return {};
  const CBinData& bin = *v.GetBinData();
  return Bytes(bin.Data(), bin.Data() + bin.Size());
}

TEST(DrawScriptTokens, MatchTheTokenTable) {
  const std::pair<Token, const char*> table[] = {
      {osd_tokens::kActive, "Active"},
      {osd_tokens::kBuf, "Buf"},
      {osd_tokens::kCdn, "Cdn"},
      {osd_tokens::kClearOnNewFrame, "ClearOnNewFrame"},
      {osd_tokens::kD, "D"},
      {osd_tokens::kDx, "Dx"},
      {osd_tokens::kFrameInfo, "FrameInfo"},
      {osd_tokens::kFrameSizeX, "FrameSizeX"},
      {osd_tokens::kName, "Name"},
      {osd_tokens::kOsd, "Osd"},
      {osd_tokens::kStr, "Str"},
      {osd_tokens::kTimestamp, "Timestamp"},
      {osd_tokens::kVersion, "Version"},
  };
  // Looks each text up in the table at run time, so a constant that no longer matches its name
  // fails here with the name shown.
  for (const auto& [token, text] : table) EXPECT_EQ(TokenTable::Lookup(text), token) << text;
}

TEST(CDrawScriptLayer, GoldenBytesOfEveryCommand) {
  const uint32_t c = 0xAABBCCDD;
  const uint32_t b = 0x11223344;
  struct Row {
    const char* what;
    std::function<void(IDrawScriptLayer&)> record;
    const char* hex;
  };
  const Row rows[] = {
      {"point code",
       [](auto& l) {
         l.AddPoint({10, 20}, uint8_t{5});
       },
       "07 00 0A 00 14 00 05"},
      {"point value, -1 and 70000",
       [&](auto& l) {
         // Coordinates keep their low 16 bits, low byte first: -1 becomes FF FF, and 70000 =
         // 0x11170 becomes 70 11.
         l.AddPoint({-1, 70000}, c);
       },
       "06 00 FF FF 70 11 DD CC BB AA"},
      {"circle code",
       [](auto& l) {
         l.AddCircle({1, 2}, 3, uint8_t{4});
       },
       "03 00 01 00 02 00 03 00 04"},
      {"circle value",
       [&](auto& l) {
         l.AddCircle({1, 2}, -1, c);
       },
       "02 00 01 00 02 00 FF FF DD CC BB AA"},
      {"cross code",
       [](auto& l) {
         l.AddCross({0x1234, 5}, 6, uint8_t{7});
       },
       "09 00 34 12 05 00 06 00 07"},
      {"cross value",
       [&](auto& l) {
         // The size is cut to 16 bits as well: 65536 + 6 is recorded as 6.
         l.AddCross({0x1234, 5}, 65536 + 6, c);
       },
       "08 00 34 12 05 00 06 00 DD CC BB AA"},
      {"line code",
       [](auto& l) {
         l.AddLine({1, 2}, {3, 4}, uint8_t{9});
       },
       "0B 00 01 00 02 00 03 00 04 00 09"},
      {"line value",
       [&](auto& l) {
         l.AddLine({1, 2}, {3, -2}, c);
       },
       "0A 00 01 00 02 00 03 00 FE FF DD CC BB AA"},
      {"arrow code",
       [](auto& l) {
         l.AddArrow({1, 2}, {3, 4}, uint8_t{9});
       },
       "17 00 01 00 02 00 03 00 04 00 09"},
      {"arrow value",
       [&](auto& l) {
         l.AddArrow({1, 2}, {3, 4}, c);
       },
       "16 00 01 00 02 00 03 00 04 00 DD CC BB AA"},
      {"rect code",
       [](auto& l) {
         l.AddRect(CDrawRect{1, 2, 3, 4}, uint8_t{5});
       },
       "13 00 01 00 02 00 03 00 04 00 05"},
      {"rect value",
       [&](auto& l) {
         // 300 is 0x012C, hence 2C 01.
         l.AddRect(CDrawRect{1, 2, 300, 4}, c);
       },
       "12 00 01 00 02 00 2C 01 04 00 DD CC BB AA"},
      {"text code",
       [](auto& l) {
         l.AddText({1, 2}, "hi", uint8_t{3}, uint8_t{4}, 12);
       },
       "0D 00 01 00 02 00 03 04 0C 00 02 00 68 69"},
      {"text value",
       [&](auto& l) {
         // The two colours follow the position in argument order, then come the size 12 and the
         // text length, each in two bytes.
         l.AddText({1, 2}, "hi", c, b, 12);
       },
       "0C 00 01 00 02 00 DD CC BB AA 44 33 22 11 0C 00 02 00 68 69"},
      {"polygon code",
       [](auto& l) {
         // In the code form the colour byte stands before the point count; the points follow as x
         // and y pairs.
         l.AddPolygon({{1, 2}, {3, 4}}, uint8_t{5});
       },
       "0F 00 05 02 00 01 00 02 00 03 00 04 00"},
      {"polygon value",
       [&](auto& l) {
         l.AddPolygon({{1, 2}}, c);
       },
       "0E 00 DD CC BB AA 01 00 01 00 02 00"},
      {"empty polygon code", [](auto& l) { l.AddPolygon({}, uint8_t{5}); }, "0F 00 05 00 00"},
      {"empty polygon value", [&](auto& l) { l.AddPolygon({}, c); }, "0E 00 DD CC BB AA 00 00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    // A fresh layer for each row, so the script holds just that one command and can be compared as
    // a whole.
    CDrawScriptLayer layer(640);
    row.record(layer);
    EXPECT_EQ(Hex(layer.Script()), row.hex);
    EXPECT_TRUE(Walk(layer.Script()).has_value());
  }
}

TEST(CDrawScriptLayer, HistogramHeaderAndSize) {
  CDrawScriptLayer layer(640);
  const int32_t values[128] = {};
  layer.AddHistogram(CDrawRect{1, 2, 3, -1}, values, 128, "ab");
  const Bytes s = layer.Script();
  // 18 bytes of header with the caption "ab", then 128 buckets of 4 bytes: 18 + 512 = 530. The
  // length field 0E 02 is 526, which leaves out the opcode and the field itself.
  ASSERT_EQ(s.size(), 530u);
  EXPECT_EQ(Hex(Bytes(s.begin(), s.begin() + 18)), "19 00 0E 02 01 00 02 00 03 00 FF FF 02 00 61 62 80 00");
}

// A histogram always stores 128 buckets. With 256 or more values each bucket is the mean of a pair
// from the first 256, with 128 the values are taken as they are, and with 100 or a null pointer
// all buckets are zero.
TEST(CDrawScriptLayer, HistogramBuckets) {
  std::vector<int32_t> ramp(300);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<int32_t>(i * 7) - 900;
  ramp[0] = -3;  // the mean of -3 and 0 is -1 toward zero, -2 when floored
  ramp[1] = 0;
  for (size_t i = 256; i < 300; ++i) ramp[i] = INT32_MAX;  // never read with 300 values
  const std::vector<int32_t> big(256, INT32_MAX);

  struct Row {
    const char* what;
    const int32_t* values;
    uint16_t count;
    std::function<int32_t(size_t)> bucket;
  };
  const auto meanOfPair = [&](size_t k) {
    // Adds in 64 bits, so the expected mean cannot overflow; the division rounds toward zero as
    // the layer's must.
    return static_cast<int32_t>((int64_t{ramp[2 * k]} + ramp[2 * k + 1]) / 2);
  };
  const Row rows[] = {
      {"256 values", ramp.data(), 256, meanOfPair},
      {"300 values", ramp.data(), 300, meanOfPair},
      {"100 values", ramp.data(), 100, [](size_t) { return 0; }},
      {"128 values", ramp.data(), 128, [&](size_t k) { return ramp[k]; }},
      {"null values", nullptr, 256, [](size_t) { return 0; }},
      // 2 * INT32_MAX wraps to -2 in 32 bits
      {"sums wrap", big.data(), 256, [](size_t) { return -1; }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CDrawScriptLayer layer(640);
    // An exactly sized copy lets ASan see any read past the count.
    std::vector<int32_t> exact;
    if (row.values) exact.assign(row.values, row.values + row.count);
    layer.AddHistogram(CDrawRect{}, row.values ? exact.data() : nullptr, row.count, "");
    const Bytes s = layer.Script();
    ASSERT_EQ(s.size(), 528u);
    // With an empty caption the bytes after the length field are 8 for the rectangle, 2 for the
    // caption length, 2 for the bucket count and 512 for the buckets, 524 in all.
    EXPECT_EQ(U16(s, 2), 524);
    EXPECT_EQ(U16(s, 14), 128);
    for (size_t k = 0; k < 128; ++k) ASSERT_EQ(I32(s, 16 + 4 * k), row.bucket(k)) << "bucket " << k;
  }
}

TEST(CDrawScriptLayer, TextsStopAtTheFirstNulAndBothFormsAgree) {
  struct Row {
    std::string text;
    size_t recorded;
  };
  // The explicit length 4 keeps the inner NUL and the c in the string; without it the constructor
  // would stop at the NUL and the case would test nothing.
  const Row rows[] = {{std::string("ab\0c", 4), 2}, {"", 0}, {"hello", 5}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text.size());
    CDrawScriptLayer fromString(640), fromCString(640);
    fromString.AddText({1, 2}, row.text, uint8_t{1}, uint8_t{2}, 3);
    fromCString.AddText({1, 2}, row.text.c_str(), uint8_t{1}, uint8_t{2}, 3);
    fromString.AddText({1, 2}, row.text, uint32_t{1}, uint32_t{2}, 3);
    fromCString.AddText({1, 2}, row.text.c_str(), uint32_t{1}, uint32_t{2}, 3);
    const Bytes s = fromString.Script();
    EXPECT_EQ(s, fromCString.Script());
    // The first command has 12 fixed bytes and the second 18, each followed by the recorded
    // characters; "hello" gives 17 + 23 = 40.
    ASSERT_EQ(s.size(), 12 + row.recorded + 18 + row.recorded);
    EXPECT_EQ(U16(s, 10), row.recorded);
    EXPECT_EQ(std::string(s.begin() + 12, s.begin() + 12 + static_cast<ptrdiff_t>(row.recorded)),
              row.text.substr(0, row.recorded));
    EXPECT_EQ(Walk(s), (std::vector<uint16_t>{13, 12}));
  }
  CDrawScriptLayer layer(640);
  // A null text is recorded as an empty one. The cast selects the C string overload.
  layer.AddText({0, 0}, static_cast<const char*>(nullptr), uint8_t{1}, uint8_t{2}, 3);
  EXPECT_EQ(Hex(layer.Script()), "0D 00 00 00 00 00 01 02 03 00 00 00");
}

TEST(CDrawScriptLayer, OverLongInputIsCutToWhatTheFieldsCarry) {
  const std::string longText(70000, 'x');
  const std::vector<CPoint> manyPoints(70000, CPoint{1, 2});
  const std::string longCaption(66000, 'c');
  const int32_t values[128] = {};
  CDrawScriptLayer layer(640);
  layer.AddText({0, 0}, longText, uint8_t{1}, uint8_t{2}, 3);
  layer.AddText({0, 0}, longText, uint32_t{1}, uint32_t{2}, 3);
  layer.AddPolygon(manyPoints, uint8_t{1});
  layer.AddPolygon(manyPoints, uint32_t{1});
  layer.AddHistogram(CDrawRect{}, values, 128, longCaption);
  layer.AddPoint({10, 20}, uint8_t{5});
  const Bytes s = layer.Script();
  // The opcodes come out in order only if each length field agrees with the bytes really written
  // after the cut; a field that wrapped around would throw the walk off.
  EXPECT_EQ(Walk(s), (std::vector<uint16_t>{13, 12, 15, 14, 25, 7}));

  // Steps from command to command by the expected sizes, so each offset below is relative to the
  // start of its own command.
  size_t at = 0;
  EXPECT_EQ(U16(s, at + 10), 65535);
  at += 12 + 65535;
  EXPECT_EQ(U16(s, at + 16), 65535);
  at += 18 + 65535;
  EXPECT_EQ(U16(s, at + 3), 65535);
  at += 5 + 4 * 65535;
  EXPECT_EQ(U16(s, at + 6), 65535);
  at += 8 + 4 * 65535;
  EXPECT_EQ(U16(s, at + 2), 65535);  // 524 + 65011
  // The caption gets less than the other texts because the command's length field also covers the
  // 524 other bytes: 65535 - 524 = 65011.
  EXPECT_EQ(U16(s, at + 12), 65011);
  at += 528 + 65011;
  // The short command at the end shows that recording goes on correctly after the cut ones.
  EXPECT_EQ(Hex(Bytes(s.begin() + static_cast<ptrdiff_t>(at), s.end())), "07 00 0A 00 14 00 05");
}

// A layer whose script holds two bytes and that no longer records: read from
// a node with "Version" and "Active" false.
void MakeInactive(CDrawScriptLayer& layer) {
  CData node;
  node.AddBinData(osd_tokens::kBuf, std::make_shared<CBinData>(Bytes{0xAB, 0xCD}));
  node.AddInt(osd_tokens::kFrameSizeX, 500);
  // The presence of this key makes the layer read FrameSizeX and Active; a row further down has a
  // string here and works the same way.
  node.AddBool(osd_tokens::kVersion, true);
  node.AddBool(osd_tokens::kActive, false);
  layer.FromCData(node);
}

TEST(CDrawScriptLayer, InactiveLayerRecordsNothingButStillClears) {
  CDrawScriptLayer layer(640);
  MakeInactive(layer);
  ASSERT_FALSE(layer.IsActive());
  RecordAll(layer);
  layer.SetFrameSizeX(800);
  EXPECT_EQ(layer.Script(), (Bytes{0xAB, 0xCD}));
  // The new size 800 was ignored, so an inactive layer refuses this setter as well as the
  // recording calls.
  EXPECT_EQ(layer.FrameSizeX(), 500);

  layer.OnNewFrame();
  EXPECT_TRUE(layer.Script().empty());
  // Fills the script again, since the new frame has just emptied it and Clear would otherwise have
  // nothing to remove. It also shows that an inactive layer can still be read into.
  MakeInactive(layer);
  layer.Clear();
  EXPECT_TRUE(layer.Script().empty());
}

TEST(CDrawScriptLayer, NewFrameKeepsOrEmptiesTheScript) {
  CDrawScriptLayer layer(640);
  EXPECT_TRUE(layer.IsActive());
  EXPECT_TRUE(layer.ClearsOnNewFrame());
  EXPECT_GE(layer.ScriptCapacity(), CDrawScriptLayer::kReservedBytes);
  RecordAll(layer);
  const Bytes recorded = layer.Script();
  layer.SetClearOnNewFrame(false);
  layer.OnNewFrame();
  // With the flag off a new frame keeps the script, and later commands are appended to it.
  EXPECT_EQ(layer.Script(), recorded);

  RecordAll(layer);  // past the reserve, so the kept capacity shows
  const size_t capacity = layer.ScriptCapacity();
  layer.SetClearOnNewFrame(true);
  layer.OnNewFrame();
  EXPECT_TRUE(layer.Script().empty());
  // Emptying keeps the memory, so a layer that is refilled each frame does not have to allocate
  // again.
  EXPECT_EQ(layer.ScriptCapacity(), capacity);
}

TEST(CDrawScriptLayer, CopiesCarryStateAndRecordOnTheirOwn) {
  CDrawScriptLayer source(640);
  source.AddPoint({1, 2}, uint8_t{3});
  source.SetFrameSizeX(720);
  source.SetClearOnNewFrame(false);

  CDrawScriptLayer copy(source);
  CDrawScriptLayer assigned(100);
  // Gives the target a script of its own, which the assignment must replace and not extend.
  assigned.AddPoint({9, 9}, uint8_t{9});
  assigned = source;
  for (CDrawScriptLayer* l : {&copy, &assigned}) {
    EXPECT_EQ(l->Script(), source.Script());
    EXPECT_EQ(l->FrameSizeX(), 720);
    EXPECT_FALSE(l->ClearsOnNewFrame());
    EXPECT_TRUE(l->IsActive());
    l->AddPoint({5, 6}, uint8_t{7});
  }
  // Each copy has grown to 14 bytes by its own point while the source still has its 7, so the
  // scripts share no buffer.
  EXPECT_EQ(source.Script().size(), 7u);
  EXPECT_EQ(copy.Script().size(), 14u);

  CDrawScriptLayer inactive(640);
  MakeInactive(inactive);
  CDrawScriptLayer inactiveCopy(inactive);
  EXPECT_FALSE(inactiveCopy.IsActive());
  assigned = inactive;
  EXPECT_FALSE(assigned.IsActive());
  EXPECT_EQ(assigned.FrameSizeX(), 500);

  // Assigning a layer to itself must keep the script, which an assignment that clears the target
  // before copying would lose.
  CDrawScriptLayer& self = assigned;
  assigned = self;
  EXPECT_EQ(assigned.Script(), (Bytes{0xAB, 0xCD}));
}

TEST(CEmptyDrawScriptLayer, SharedAndRecordsNothing) {
  CEmptyDrawScriptLayer& shared = CEmptyDrawScriptLayer::Shared();
  EXPECT_EQ(&shared, &CEmptyDrawScriptLayer::Shared());
  IDrawScriptLayer& l = shared;
  RecordAll(l);
  CData node;
  node.AddInt(osd_tokens::kDx, 1);
  l.ToCData(node);
  // The node still holds just the Dx added above: the empty layer writes neither a buffer nor a
  // size.
  EXPECT_EQ(node.GetCount(), 1u);
  CDrawScriptLayer full(640);
  RecordAll(full);
  full.ToCData(node);
  l.FromCData(node);
  l.ToCData(node);
  // The full layer added Buf and replaced Dx, which makes two keys; the empty layer leaves them as
  // they are.
  EXPECT_EQ(node.GetCount(), 2u);
}

TEST(CDrawScriptLayer, RecordAllWalksAsEveryCommand) {
  CDrawScriptLayer layer(640);
  RecordAll(layer);
  EXPECT_EQ(Walk(layer.Script()), kRecordAllOps);
}

// ---- CData form

TEST(CDrawScriptLayerCData, WritesAndReads) {
  // The bytes that AddPoint({10, 20}, uint8_t{5}) records, so a recorded and a read script can be
  // compared with the same value.
  const Bytes script = {7, 0, 10, 0, 20, 0, 5};
  // The start offset tells FromCData how many leading bytes of the buffer to skip.
  const auto bin = [](Bytes bytes, uint64_t start) {
    auto b = std::make_shared<CBinData>(std::move(bytes));
    b->start = start;
    return b;
  };
  struct Row {
    const char* what;
    std::function<void(CData&)> fill;  // the node before
    bool recordFirst;                  // the layer has a script before ToCData / FromCData
    bool write;                        // ToCData (true) or FromCData (false)
    // expectations
    std::vector<std::pair<int64_t, uint16_t>> keysAfter;  // for ToCData: keys and types in order
    Bytes scriptAfter;
    int32_t frameSizeAfter;
    bool clearAfter;
    bool activeAfter;
  };
  const Row rows[] = {
      {"empty script leaves the node",
       [](CData& n) { n.AddString(osd_tokens::kBuf, "x"); },
       false,
       true,
       {{osd_tokens::kBuf, CData::kString}},
       {},
       640,
       true,
       true},
      {"replaced in place",
       [](CData& n) {
         // Neighbours before, between and after the two written keys show that ToCData changes
         // values where they stand, even when the old type differs, and does not append
         // duplicates.
         n.AddInt(TokenId("AbandonedObjects"), 1);
         n.AddString(osd_tokens::kBuf, "x");
         n.AddDouble(osd_tokens::kDx, 2.5);
         n.AddInt(TokenId("AccessCode"), 2);
       },
       true,
       true,
       {{1, CData::kInt},
        {osd_tokens::kBuf, CData::kBinData},
        {osd_tokens::kDx, CData::kInt},
        {2, CData::kInt}},
       script,
       640,
       true,
       true},
      {"empty node gets Buf then Dx",
       [](CData&) {},
       true,
       true,
       {{osd_tokens::kBuf, CData::kBinData}, {osd_tokens::kDx, CData::kInt}},
       script,
       640,
       true,
       true},
      {"Dx 640",
       [&](CData& n) {
         n.AddBinData(osd_tokens::kBuf, bin(script, 0));
         n.AddInt(osd_tokens::kDx, 640);
       },
       false,
       false,
       {},
       script,
       640,
       true,
       true},
      {"Version with Active false",
       [&](CData& n) {
         n.AddBinData(osd_tokens::kBuf, bin(script, 0));
         n.AddInt(osd_tokens::kDx, 640);
         // With Version present Dx is not used for the size: 640 is ignored, and as FrameSizeX is
         // missing the size becomes 0.
         n.AddString(osd_tokens::kVersion, "2");
         n.AddBool(osd_tokens::kActive, false);
       },
       false,
       false,
       {},
       script,
       0,
       true,
       false},
      {"Version with every key",
       [&](CData& n) {
         n.AddBinData(osd_tokens::kBuf, bin(script, 0));
         n.AddInt(osd_tokens::kVersion, 2);
         n.AddInt(osd_tokens::kFrameSizeX, 1024);
         n.AddBool(osd_tokens::kClearOnNewFrame, false);
         // An integer is not taken for a bool, so the layer falls back to active instead of
         // reading 0 as false.
         n.AddInt(osd_tokens::kActive, 0);  // no bool: default
       },
       false,
       false,
       {},
       script,
       1024,
       false,
       true},
      {"start offset, Dx as int64",
       [&](CData& n) {
         // Skipping 3 of the 10 bytes leaves the 7 of the point command. Dx is stored as int64 and
         // not as int, so it is not accepted and the size becomes the default 320.
         n.AddBinData(osd_tokens::kBuf, bin({1, 2, 3, 7, 0, 10, 0, 20, 0, 5}, 3));
         n.AddInt64(osd_tokens::kDx, 640);
       },
       true,
       false,
       {},
       script,
       320,
       true,
       true},
      {"offset past the end",
       [&](CData& n) {
         // An offset of 5 in a buffer of 2 bytes gives an empty script instead of a read past the
         // end; the point recorded before is dropped as well.
         n.AddBinData(osd_tokens::kBuf, bin({1, 2}, 5));
       },
       true,
       false,
       {},
       {},
       320,
       true,
       true},
      {"no Buf of binary data: keys still read",
       [](CData& n) {
         // A Buf of the wrong type empties the script but does not stop the reading, so Dx still
         // sets the size to 800.
         n.AddString(osd_tokens::kBuf, "not bytes");
         n.AddInt(osd_tokens::kDx, 800);
       },
       true,
       false,
       {},
       {},
       800,
       true,
       true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CData node;
    row.fill(node);
    CDrawScriptLayer layer(640);
    // Starts from false, the opposite of the default, so a row that reads no flag and expects true
    // shows that FromCData resets it. The write rows switch it back to true below.
    layer.SetClearOnNewFrame(false);
    if (row.recordFirst) layer.AddPoint({10, 20}, uint8_t{5});
    if (row.write) {
      layer.SetClearOnNewFrame(true);
      layer.ToCData(node);
      ASSERT_EQ(node.GetCount(), row.keysAfter.size());
      for (size_t i = 0; i < node.GetCount(); ++i) {
        EXPECT_EQ(node.GetElement(i).key, row.keysAfter[i].first) << i;
        EXPECT_EQ(node.GetElement(i).value.GetType(), row.keysAfter[i].second) << i;
      }
      // Skipped for the empty script, which writes no keys and leaves the string under Buf alone.
      if (node.Find(osd_tokens::kDx) >= 0) {
        EXPECT_EQ(node.GetInt(osd_tokens::kDx, 0), 640);
        EXPECT_EQ(BufOf(node), script);
      }
    } else {
      layer.FromCData(node);
    }
    // For the write rows these checks show that ToCData leaves the layer itself unchanged.
    EXPECT_EQ(layer.Script(), row.scriptAfter);
    EXPECT_EQ(layer.FrameSizeX(), row.frameSizeAfter);
    EXPECT_EQ(layer.ClearsOnNewFrame(), row.clearAfter);
    EXPECT_EQ(layer.IsActive(), row.activeAfter);
  }
}

TEST(CDrawScriptLayerCData, RoundTrip) {
  CDrawScriptLayer source(1920);
  RecordAll(source);
  // The flag does not travel with the node: the layer read back has the default true.
  source.SetClearOnNewFrame(false);
  CData node;
  source.ToCData(node);
  // The written buffer is a copy: later recording does not reach it.
  source.AddPoint({1, 1}, uint8_t{1});
  CDrawScriptLayer back(640);
  back.AddPoint({2, 2}, uint8_t{2});
  back.FromCData(node);
  EXPECT_EQ(Walk(back.Script()), kRecordAllOps);
  EXPECT_EQ(back.FrameSizeX(), 1920);
  EXPECT_TRUE(back.ClearsOnNewFrame());
  EXPECT_TRUE(back.IsActive());
  const Bytes sourceScript = source.Script();
  // Drops the 7 bytes of the point that was added to the source after writing.
  EXPECT_EQ(back.Script(), Bytes(sourceScript.begin(), sourceScript.end() - 7));
}

// Writers append whole commands while another thread takes the script and empties it. Commands
// recorded between ToCData and OnNewFrame are lost, so the test does not count commands but checks
// that no script is ever torn.
TEST(CDrawScriptLayer, ThreadsRecordWhileOthersTakeAndClear) {
  CDrawScriptLayer layer(640);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::atomic<int> taken{0};
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    writers.emplace_back([&] {
      for (int i = 0; i < 300; ++i) RecordAll(layer);
    });
  }
  std::thread reader([&] {
    while (!stop.load()) {
      CData node;
      layer.ToCData(node);
      const Bytes buf = BufOf(node);
      // An empty buffer walks to an empty list and is not counted as bad; only a broken command
      // is. The counters are atomic because the main thread checks them.
      if (!Walk(buf)) bad.fetch_add(1);
      if (!buf.empty()) taken.fetch_add(1);
      layer.OnNewFrame();
    }
  });
  // The writers are joined before the stop flag is set, so the reader keeps taking scripts for as
  // long as they record. It is joined before the final checks, when nothing touches the layer any
  // more.
  for (auto& w : writers) w.join();
  stop.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
  EXPECT_GT(taken.load(), 0);
  EXPECT_TRUE(Walk(layer.Script()).has_value());
}

}  // namespace
}  // namespace zqlib
