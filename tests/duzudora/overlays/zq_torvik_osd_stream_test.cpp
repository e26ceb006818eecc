/*
 * Feeds byte streams written as hex text to a layer and checks the shapes, counts and log text
 * that parsing leaves behind. LayerOf turns the text into a layer, Parse fills its object list,
 * and Shape fetches one entry as the class a case expects. The numbers are little-endian, and a
 * record starts with a 16-bit type word that decides which fields follow. A stream that ends
 * inside a record logs one line and keeps the shapes already read. The last test drives the byte
 * reader directly, without a layer.
 */
#include "duzudora/overlays/zq_torvik_osd_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/overlays/zq_device_colors.h"
#include "duzudora/platform/rtl/exception.h"
#include "tests/duzudora/overlays/osd_fixtures.h"
#include "tests/support/debug_output_capture.h"

namespace duzudora {
namespace {

using test::Hex;
using test::Mem;

// With no pictures given, a picture record still parses but its image stays null. Parse is left to
// the caller, so a test can start capturing the log first.
std::unique_ptr<TZQTorvikOSDLayer> LayerOf(const std::string& AHex, const IZQDataPtr& APictures = nullptr) {
  return std::make_unique<TZQTorvikOSDLayer>("L", "L*", true, 640, Mem(Hex(AHex)), APictures);
}

template <class T>
T& Shape(TZQTorvikOSDLayer& ALayer, int32_t AIndex) {
  // A failed pointer cast gives null, and the throw then ends the test with the index in its
  // message instead of dereferencing null. Asking for the base TZQLayerObject accepts any shape.
  auto* shape = dynamic_cast<T*>(ALayer.LayerObjects().GetObject(AIndex));
  if (!shape) throw std::runtime_error("shape of another class at " + std::to_string(AIndex));
  return *shape;
}

std::string Repeat(const std::string& AText, int ACount) {
  std::string text;
  for (int i = 0; i < ACount; ++i) text += AText;
  return text;
}

// Records used by several cases.
const std::string kLine = "0a00 0100 0200 0300 0400 ff00ff00";  // type 10, 16 bytes
// Type 2, then the words 10, 20, 5 and 7, then four colour bytes. Read little-endian, 44 33 22 11
// is 0x11223344.
const std::string kCircleArgb = "0200 0a00 1400 0500 0700 44332211";
// Same layout as the ARGB circle, but type 3 ends in a single byte, an index into the colour
// table, so the record is three bytes shorter.
const std::string kCircleCoded = "0300 0a00 1400 0500 0700 05";
const std::string kFilledRect = "1400 0100 0200 0300 0400 11223344";

TEST(TorvikOSDStreamTest, CommandStreamsGiveTheirShapesCountsAndErrors) {
  // The line and polygon totals cover the whole stream, so a case with several records expects
  // their sum.
  struct Case {
    const char* name;
    std::string hex;
    std::vector<int32_t> types;
    int32_t lines;
    int32_t polygons;
    bool fails;  // logs "Read out of bound"
  };
  // The totals can be worked out per shape. Ten filled rectangles give 20 polygons and no lines,
  // so one gives 2 and 0; twenty circles give 160 lines, so one gives 8. In the histogram case the
  // length word says 1 although far more bytes follow, and the line after it is still found: type
  // 25 is read by its fields. Type 30 does rely on its length, 5, to reach the next record.
  const std::vector<Case> cases = {
      {"empty", "", {}, 0, 0, false},
      {"one byte", "02", {}, 0, 0, true},
      {"circle with ARGB colour", kCircleArgb, {2}, 8, 0, false},
      {"circle with colour code", kCircleCoded, {3}, 8, 0, false},
      {"filled circle, point and cross",
       "0400 0100 0200 0300 0000 01020304  0700 0100 0200 05  0800 0100 0200 0300 0000 ffffffff",
       {4, 7, 8},
       2,
       16,
       false},
      {"text with coded colours", "0d00 0100 0200 05 06 0c00 0200 6869", {13}, 0, 0, false},
      {"text of length 0", "0c00 0100 0200 11111111 22222222 0c00 0000", {12}, 0, 0, false},
      {"polygon of 0 points", "0e00 ffffffff 0000", {14}, 0, 0, false},
      {"polygon and filled polygon of 3 points",
       "0f00 05 0300 0100 0200 0300 0400 0500 0600  1000 ffffffff 0300 0100 0200 0300 0400 0500 0600",
       {15, 16},
       3,
       0,
       false},
      {"rectangle, filled rectangle and arrow",
       "1300 0100 0200 0300 0400 05 " + kFilledRect + " 1600 0100 0200 0300 0400 ffffffff",
       {19, 20, 22},
       5,
       2,
       false},
      {"opcode 30 with length 5 skipped before a line", "1e00 0500 0102030405 " + kLine, {10}, 1, 0, false},
      {"opcode 24 has no length", "1800 " + kLine, {10}, 1, 0, false},
      {"types 0 and 1 consume only their type word", "0000 0100 " + kLine, {10}, 1, 0, false},
      {"histogram with a wrong length",
       "1900 0100 0a00 1400 6400 3200 0200 6869 0300 01000000 02000000 04000000 " + kLine,
       {25, 10},
       2,
       0,
       false},
      {"picture of an unknown identifier",
       "1a00 0000 0100 0200 0300 0400 80 07000000 " + kLine,
       {26, 10},
       1,
       0,
       false},
      {"twenty circles", Repeat(kCircleCoded, 20), std::vector<int32_t>(20, 3), 160, 0, false},
      {"ten filled rectangles", Repeat(kFilledRect, 10), std::vector<int32_t>(10, 20), 0, 20, false},
      {"record cut short keeps the shapes before it",
       kLine + kCircleArgb.substr(0, kCircleArgb.size() - 3),
       {10},
       1,
       0,
       true},
      {"text longer than the buffer",
       kLine + " 0c00 0100 0200 11111111 22222222 0c00 ff00 6869",
       {10},
       1,
       0,
       true},
      {"polygon count beyond the buffer", "0e00 ffffffff ffff 0100 0200", {}, 0, 0, true},
      {"histogram values beyond the buffer",
       "1900 0000 0a00 1400 6400 3200 0000 ffff 01000000",
       {},
       0,
       0,
       true},
      {"unknown type skipping past the end", "1e00 0a00 0102", {}, 0, 0, true},
      {"length word missing", "1e00 05", {}, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The capture has to exist before Parse runs, because the error text is written during
    // parsing.
    TDebugOutputCapture log;
    auto layer = LayerOf(c.hex);
    layer->Parse();
    std::vector<int32_t> types;
    for (int32_t i = 0; i < layer->LayerObjects().GetCount(); ++i) {
      // The list keeps a type number beside each object. Comparing it with the object's own
      // CommandType catches a record that was built as one type and filed under another.
      types.push_back(layer->LayerObjects().GetItem(i));
      EXPECT_EQ(Shape<TZQLayerObject>(*layer, i).CommandType(), types.back());
    }
    EXPECT_EQ(types, c.types);
    EXPECT_EQ(layer->LineCount(), c.lines);
    EXPECT_EQ(layer->PolygonCount(), c.polygons);
    // Holds for the failing cases too: a layer counts as parsed once Parse has run, whatever the
    // outcome.
    EXPECT_TRUE(layer->Parsed());
    const std::string text = log.Take();
    if (c.fails) {
      EXPECT_NE(text.find("Error parsing OSD. Msg: Read out of bound"), std::string::npos) << text;
      // A single newline means that parsing stops at the first bad read rather than trying to pick
      // up again further on.
      EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
    } else {
      // Skipped opcodes and unknown picture identifiers pass silently; they are not treated as
      // errors.
      EXPECT_EQ(text, "");
    }
  }
}

TEST(TorvikOSDStreamTest, RecordsKeepTheirFieldsUnscaled) {
  LoadDeviceColorTable();
  // Nine records joined into one stream, so a field read with the wrong width would shift
  // everything after it. The shape indexes below follow this order, starting with the two shared
  // circles at 0 and 1.
  auto layer = LayerOf(kCircleArgb + kCircleCoded +
                       "0300 0100 0200 0300 0400 27"            // colour code 39
                       "0700 0900 0800 05"                      // point
                       "0900 0100 0200 0600 0900 05"            // cross
                       "0d00 0300 0400 05 06 0c00 0300 41e962"  // text of 8-bit bytes
                       "0e00 ffffffff 0200 0100 0200 ffff 0400"
                       "1300 0a00 1400 6400 3200 05"
                       "1900 0100 0a00 1400 6400 3200 0200 6869 0300 01000000 feffffff 04000000");
  layer->Parse();
  ASSERT_EQ(layer->LayerObjects().GetCount(), 9);

  const auto& argb = Shape<TOSDCircle>(*layer, 0);
  EXPECT_EQ(std::vector<int>({argb.X(), argb.Y(), argb.Radius(), argb.Reserved()}),
            std::vector<int>({10, 20, 5, 7}));
  EXPECT_EQ(argb.Color(), 0x11223344u);
  EXPECT_EQ(Shape<TOSDCircle>(*layer, 1).Color(), GetColorCodeColor(5));
  // Shows that code 5 has a real colour, so the comparison above is not merely zero against zero.
  EXPECT_NE(GetColorCodeColor(5), 0u);
  // Code 39 has no colour in the table and gives 0 instead of failing.
  EXPECT_EQ(Shape<TOSDCircle>(*layer, 2).Color(), 0u);

  const auto& point = Shape<TOSDPoint>(*layer, 3);
  // The record holds only 9, 8 and a colour code. The radius of 3 is not in the stream; the point
  // supplies it itself.
  EXPECT_EQ(std::vector<int>({point.X(), point.Y(), point.Radius()}), std::vector<int>({9, 8, 3}));
  EXPECT_EQ(point.GetPolygonCount(), 8);

  const auto& cross = Shape<TOSDX>(*layer, 4);
  EXPECT_EQ(std::vector<int>({cross.X(), cross.Y(), cross.Size(), cross.Reserved()}),
            std::vector<int>({1, 2, 6, 9}));

  const auto& text = Shape<TOSDText>(*layer, 5);
  EXPECT_EQ(std::vector<int>({text.X(), text.Y(), text.FontSize()}), std::vector<int>({3, 4, 12}));
  // The literal is split because a hex escape takes in as many hex digits as follow, and "b" is
  // one. The byte 0xE9 arrives unchanged, with no conversion to UTF-8.
  EXPECT_EQ(text.Text(),
            "A\xe9"
            "b");
  EXPECT_EQ(text.Color(), GetColorCodeColor(5));
  EXPECT_EQ(text.BackColor(), GetColorCodeColor(6));

  const auto& polygon = Shape<TOSDPolygon>(*layer, 6);
  // Coordinates are unsigned words, so ffff is 65535 and not -1.
  EXPECT_EQ(polygon.Points(), (std::vector<TPoint>{{1, 2}, {65535, 4}}));
  // Two points give two lines, because the outline also runs from the last point back to the
  // first.
  EXPECT_EQ(polygon.GetLineCount(), 2);

  const auto& rect = Shape<TOSDRect>(*layer, 7).Rect();
  // The record stores a corner and a size, while the shape keeps edges: 10 + 100 = 110 on the
  // right and 20 + 50 = 70 at the bottom.
  EXPECT_EQ(std::vector<float>({rect.FLeft, rect.FTop, rect.FRight, rect.FBottom}),
            std::vector<float>({10, 20, 110, 70}));

  const auto& histogram = Shape<TOSDHistogramEx>(*layer, 8);
  // Unlike the coordinates, the values are signed 32-bit numbers: fe ff ff ff is -2.
  EXPECT_EQ(histogram.Values(), (std::vector<int32_t>{1, -2, 4}));
  EXPECT_EQ(histogram.Caption(), "hi");
  EXPECT_EQ(histogram.Rect().FRight, 110.0f);
  EXPECT_EQ(histogram.Rect().FBottom, 70.0f);
}

TEST(TorvikOSDStreamTest, PictureTakesTheLayersImageAsYuyv) {
  IZQDataPtr pictures = CreateZQData();
  // The first picture of an identifier is the one taken.
  for (const auto& [id, width] : {std::pair{3, 6}, std::pair{7, 4}, std::pair{7, 8}}) {
    // Identifier 7 is added twice, with widths 4 and 8, so the width of the image found tells
    // which entry was taken. Identifier 3 comes first to show that the lookup goes by identifier
    // and not by position.
    IZQDataPtr item = pictures->AddZQData();
    item->WriteInteger("Id", id);
    IZQImagePtr picture = CreateImageBySize(2, width, 2);
    // Gives the rows known bytes before the picture is saved.
    for (int32_t y = 0; y < 2; ++y)
      std::memset(picture->GetScanLine(y), 0x40, size_t(picture->GetScanLineSize()));
    item->WriteZQMem("RawData", picture->SaveToZQMem());
  }
  auto layer = LayerOf("1a00 0000 0100 0200 0300 0400 80 07000000  1a00 0000 0100 0200 0300 0400 ff 08000000",
                       pictures);
  TDebugOutputCapture log;
  layer->Parse();
  EXPECT_EQ(log.Take(), "");
  ASSERT_EQ(layer->LayerObjects().GetCount(), 2);
  const auto& found = Shape<TOSDPicture>(*layer, 0);
  EXPECT_EQ(found.ID(), 7);
  EXPECT_EQ(found.Alpha(), 0x80);
  ASSERT_NE(found.Image(), nullptr);
  // The source was created in format 2, so the layer converts the picture and does not hand it
  // over as stored.
  EXPECT_EQ(found.Image()->GetPixelFormat(), 4);
  EXPECT_EQ(found.Image()->GetWidth(), 4);
  EXPECT_EQ(found.Image(), layer->GetImageItemByID(7));  // decoded once, kept
  // Identifier 8 is not among the pictures. The shape stays in the list with a null image and
  // nothing is logged, so users of Image must check for null.
  EXPECT_EQ(Shape<TOSDPicture>(*layer, 1).Image(), nullptr);
}

TEST(TorvikOSDStreamTest, LayerParsesOnceEvenAfterAFailure) {
  TDebugOutputCapture log;
  // The stray byte 02 is half a type word, so the first Parse adds the line and then fails. A
  // second real pass would give two lines and two log entries.
  auto layer = LayerOf(kLine + "02");
  layer->Parse();
  layer->Parse();
  EXPECT_EQ(layer->LayerObjects().GetCount(), 1);
  EXPECT_EQ(layer->LineCount(), 1);
  const std::string text = log.Take();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
}

TEST(TorvikOSDStreamTest, LayerTextTakesCrLfAndIsDecodedOnParse) {
  auto layer = std::make_unique<TZQTorvikOSDLayer>("L", "L*", true, 640, nullptr, nullptr);
  // The text holds a bare line feed and a byte that is not valid UTF-8. The first is changed as
  // soon as it is set; the second stays in TextData and becomes U+FFFD only when Parse decodes it.
  layer->SetTextData("a\nb\xff");
  EXPECT_EQ(layer->TextData(), "a\r\nb\xff");
  EXPECT_EQ(layer->Text(), u"");
  layer->Parse();
  EXPECT_EQ(layer->Text(), u"a\r\nb\uFFFD");
  EXPECT_EQ(layer->LayerObjects().GetCount(), 0);
  EXPECT_EQ(layer->FrameSizeY(), -1);
}

TEST(TorvikOSDStreamTest, ByteReaderChecksEveryReadBeforeMoving) {
  const std::vector<uint8_t> bytes = Hex("0102 0304 0506 0708 09");
  // Nine bytes: the word takes 2 and the cardinal 4, which leaves 3. The three refused calls must
  // not move the position, or the two bytes read next would not be 07 and 08.
  TZQByteInputStream input(bytes.data(), int32_t(bytes.size()));
  EXPECT_EQ(input.GetSize(), 9);
  EXPECT_EQ(input.ReadWord(), 0x0201);
  EXPECT_EQ(input.ReadCardinal(), 0x06050403u);
  EXPECT_THROW(input.ReadInteger(), Exception);  // 3 left
  EXPECT_THROW(input.SkipBytes(-1), Exception);
  EXPECT_THROW(input.SkipBytes(4), Exception);
  uint8_t two[2] = {};
  input.ReadBytes(two, 2);
  EXPECT_EQ(two[1], 0x08);
  EXPECT_FALSE(input.Eof());
  EXPECT_EQ(input.ReadByte(), 0x09);
  EXPECT_TRUE(input.Eof());
  // A try block is used because the message is checked as well as the type. FAIL returns from the
  // test rather than throwing, so the handler cannot swallow it.
  try {
    input.ReadByte();
    FAIL() << "read past the end";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Read out of bound");
  }
  const std::vector<uint8_t> negative = Hex("ffffff ff");
  TZQByteInputStream signedInput(negative.data(), 4);
  EXPECT_EQ(signedInput.ReadInteger(), -1);
  // A negative size is taken as an empty stream, even though the pointer leads to real bytes.
  TZQByteInputStream none(bytes.data(), -5);
  EXPECT_TRUE(none.Eof());
  EXPECT_THROW(none.ReadByte(), Exception);
}

}  // namespace
}  // namespace duzudora
