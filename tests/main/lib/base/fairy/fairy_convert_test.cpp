/*
 * Checks the helpers that turn hex text into bytes and polygons or lines into CData trees and
 * back. Polygons take two forms, nested nodes with X and Y elements or flat arrays of 16-bit
 * values, and each form has a plain variant and a virtual one that scales by a given size. The
 * round trips build polygons with Poly, write them into a CData, read them into a list and compare
 * through PointsOf. The readers replace the list's contents, so the tests can reuse one list.
 */
#include "main/lib/base/fairy/fairy_convert.h"

#include <gtest/gtest.h>

#include "tests/main/lib/base/fairy/fairy_test_support.h"

namespace zqlib {
namespace {

using fairy_test::Keys;

CPolygon Poly(std::vector<CPoint> pts) {
  CPolygon p;
  p.SetPoints(pts);
  return p;
}

std::vector<std::vector<CPoint>> PointsOf(const std::list<CPolygon>& list) {
  std::vector<std::vector<CPoint>> out;
  for (const auto& p : list) out.push_back(p.Points());
  return out;
}

// Malformed text gives an empty result, not an exception: an odd digit count or a non-hex
// character drops everything, even the good pair in front of it, as in "0a0". The result alone
// therefore can't tell bad text from an empty string.
TEST(HexToBytesTest, Table) {
  const struct {
    const char* text;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"0aFf", {0x0A, 0xFF}},         {"", {}},    {"abc", {}},  {"0g", {}}, {"PQ", {}},
      {"00ff10", {0x00, 0xFF, 0x10}}, {"0a0", {}}, {"0a g", {}},
  };
  for (const auto& tc : cases) EXPECT_EQ(HexToBytes(tc.text), tc.bytes) << tc.text;
}

TEST(PolygonNodesTest, PointNodeRoundTrip) {
  CData node;
  AddPolygonNode(node, Poly({{3, 4}, {5, 6}}));
  ASSERT_EQ(node.GetCount(), 1u);
  EXPECT_EQ(node.GetElement(0).key, 0);
  const CData& poly = node.GetNodeAt(0);
  ASSERT_EQ(poly.GetCount(), 2u);
  EXPECT_EQ(Keys(poly.GetNodeAt(1)), (std::vector<std::string>{"X", "Y"}));
  EXPECT_EQ(poly.GetNodeAt(1).GetInt(TokenId("X"), 0), 5);
  EXPECT_EQ(poly.GetNodeAt(1).GetInt(TokenId("Y"), 0), 6);

  // The list starts with a polygon of its own, so the comparison also shows that reading clears it
  // first.
  std::list<CPolygon> list{Poly({{9, 9}})};
  ReadPolygonNodes(list, node);
  EXPECT_EQ(PointsOf(list), (std::vector<std::vector<CPoint>>{{{3, 4}, {5, 6}}}));
}

TEST(PolygonNodesTest, VirtualExamplesAndOneSizeForBothAxes) {
  CData node;
  // The size 1000 maps to 16384 on both axes, so 500 gives 8192 and 250 gives 4096. The expected
  // values are multiples of 16: 999 scales to 16367.6 but is written as 16368 (1023 * 16), and -3
  // scales to -49.2 but is written as -48. Negative coordinates are not clamped.
  AddPolygonNodesVirtual(node, {Poly({{500, 250}, {999, -3}, {1000, 1000}})}, 1000);
  const CData& poly = node.GetNodeAt(0);
  EXPECT_EQ(poly.GetNodeAt(0).GetInt(TokenId("X"), 0), 8192);
  EXPECT_EQ(poly.GetNodeAt(0).GetInt(TokenId("Y"), 0), 4096);
  EXPECT_EQ(poly.GetNodeAt(1).GetInt(TokenId("X"), 0), 16368);
  EXPECT_EQ(poly.GetNodeAt(1).GetInt(TokenId("Y"), 0), -48);
  EXPECT_EQ(poly.GetNodeAt(2).GetInt(TokenId("Y"), 0), 16384);

  CData in;
  CData& p = in.AddNode(0);
  CData& a = p.AddNode(0);
  a.AddInt(TokenId("X"), 8192);
  a.AddInt(TokenId("Y"), 16384);
  p.AddNode(0).AddInt(TokenId("X"), -20000);
  std::list<CPolygon> list;
  // Scaling back drops the fraction towards zero: -20000 * 1000 / 16384 is -1220.7 and reads as
  // -1220. The second point has no Y and gets 0.
  ReadPolygonNodesVirtual(list, in, 1000);
  EXPECT_EQ(PointsOf(list), (std::vector<std::vector<CPoint>>{{{500, 1000}, {-1220, 0}}}));
}

TEST(PolygonNodesTest, MissingCoordinatesEmptyPolygonsAndFailures) {
  CData in;
  CData& first = in.AddNode(0);
  CData& pt = first.AddNode(0);
  pt.AddInt(TokenId("X"), 7);
  pt.AddDouble(TokenId("Y"), 3.0);  // not an int32: reads 0
  in.AddNode(0);                    // no points: no polygon
  CData& third = in.AddNode(0);
  CData& dup = third.AddNode(0);
  dup.AddInt(TokenId("X"), 1);
  dup.AddInt(TokenId("Y"), 2);
  dup.AddInt(TokenId("Y"), 3);  // a second "Y": the first is found
  std::list<CPolygon> list;
  ReadPolygonNodes(list, in);
  EXPECT_EQ(PointsOf(list), (std::vector<std::vector<CPoint>>{{{7, 0}}, {{1, 2}}}));

  // The fourth element is no node, so reading fails at index 3, after both good polygons were
  // added.
  in.AddInt(0, 5);
  try {
    ReadPolygonNodes(list, in);
    FAIL();
  } catch (const CDataException& e) {
    EXPECT_STREQ(e.what(), "Exception - Unknown index: 3");
  }
  EXPECT_EQ(list.size(), 2u);  // the polygons before the failure stay

  // Here the failure lies inside the first polygon: the old contents are already gone and the
  // unfinished polygon is not added, so the list ends empty.
  CData badPoint;
  badPoint.AddNode(0).AddInt(0, 1);
  EXPECT_THROW(ReadPolygonNodes(list, badPoint), CDataException);
  EXPECT_TRUE(list.empty());
}

TEST(PolygonArraysTest, RoundTripsAndFailures) {
  const std::list<CPolygon> polys{Poly({{1, 2}, {3, 4}}), Poly({{-5, 6}})};
  CData node;
  AddPolygonArrays(node, polys);
  ASSERT_EQ(node.GetCount(), 2u);
  EXPECT_EQ(*node.GetElement(1).value.GetShortArray(), (std::vector<int16_t>{-5, 6}));
  std::list<CPolygon> back;
  ReadPolygonArrays(back, node);
  EXPECT_EQ(PointsOf(back), PointsOf(polys));

  CData virt;
  AddPolygonArraysVirtual(virt, {Poly({{320, 640}})}, 640);
  // 320 * 16384 / 640 is 8192, and the full size 640 gives 16384.
  EXPECT_EQ(*virt.GetElement(0).value.GetShortArray(), (std::vector<int16_t>{8192, 16384}));
  ReadPolygonArraysVirtual(back, virt, 640);
  EXPECT_EQ(PointsOf(back), (std::vector<std::vector<CPoint>>{{{320, 640}}}));

  // Empty and odd-length arrays: the empty one adds nothing, the odd one keeps whole pairs.
  CData mixed;
  mixed.AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{1, 2, 3}));
  mixed.AddShortArray(0, std::make_unique<CData::ShortArray>());
  mixed.AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{7}));
  mixed.AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{8, 9}));
  ReadPolygonArrays(back, mixed);
  EXPECT_EQ(PointsOf(back), (std::vector<std::vector<CPoint>>{{{1, 2}}, {{8, 9}}}));
  // With size 16384 the scaling is one to one, so the result must equal that of the plain read.
  ReadPolygonArraysVirtual(back, mixed, 16384);
  EXPECT_EQ(PointsOf(back), (std::vector<std::vector<CPoint>>{{{1, 2}}, {{8, 9}}}));

  CData bad;
  bad.AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{1, 1}));
  bad.AddInt(0, 3);
  try {
    ReadPolygonArrays(back, bad);
    FAIL();
  } catch (const CDataException& e) {
    EXPECT_STREQ(e.what(), "Exception - Unknown index: 1");
  }
  EXPECT_EQ(PointsOf(back), (std::vector<std::vector<CPoint>>{{{1, 1}}}));
}

TEST(PolygonArraysTest, SizeZeroIsRefused) {
  CData node;
  std::list<CPolygon> list{Poly({{1, 1}})};
  node.AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{1, 1}));
  EXPECT_THROW(AddPolygonNodeVirtual(node, list.front(), 0), CException);
  EXPECT_THROW(AddPolygonNodesVirtual(node, list, 0), CException);
  EXPECT_THROW(AddPolygonArraysVirtual(node, list, 0), CException);
  EXPECT_THROW(ReadPolygonArraysVirtual(list, node, 0), CException);
  EXPECT_THROW(ReadPolygonNodesVirtual(list, node, 0), CException);
  try {
    // The throw itself is checked above; this repeated call is there to look at the message.
    ReadPolygonArraysVirtual(list, node, 0);
  } catch (const CException& e) {
    EXPECT_NE(std::string(e.what()).find("Invalid size"), std::string::npos);
  }
}

// A line becomes one child node with its four coordinates in a fixed order. They are stored
// unscaled in spite of the key names, so -4 stays -4.
TEST(LineNodeTest, FourVirtualKeysUnderKeyZero) {
  CData node;
  AddLineNode(node, CPoint{1, 2}, CPoint{(1LL << 32) + 3, -4});
  ASSERT_EQ(node.GetCount(), 1u);
  EXPECT_EQ(node.GetElement(0).key, 0);
  const CData& line = node.GetNodeAt(0);
  EXPECT_EQ(Keys(line), (std::vector<std::string>{"X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual"}));
  EXPECT_EQ(line.GetInt(TokenId("X1Virtual"), 0), 3);  // the low 32 bits
  EXPECT_EQ(line.GetInt(TokenId("Y1Virtual"), 0), -4);
}

}  // namespace
}  // namespace zqlib
