/*
 * Turns polygons and lines into CData entries and back, and hex text into bytes. Two pairs of
 * templates do the work: WritePointNodes and ReadPointNodes walk nested nodes, WriteArrays and
 * ReadArrays walk int16 arrays, and the public functions pass in a lambda that either keeps
 * coordinates or scales them between pixel and virtual form. The virtual variants check the size
 * before anything else, so a refused size leaves both node and list as they were. The readers
 * replace the target list and drop polygons without points.
 */
#include "main/lib/base/fairy/fairy_convert.h"

#include "main/lib/base/exception.h"

namespace zqlib {

namespace {

constexpr Token kTokenX = TokenId("X");
constexpr Token kTokenY = TokenId("Y");
constexpr Token kTokenX0Virtual = TokenId("X0Virtual");
constexpr Token kTokenY0Virtual = TokenId("Y0Virtual");
constexpr Token kTokenX1Virtual = TokenId("X1Virtual");
constexpr Token kTokenY1Virtual = TokenId("Y1Virtual");

// Gives -1 for a character that is no hex digit, which HexToBytes tests before it combines two
// digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void CheckSize(int32_t size) {
  // A size of 0 would divide by zero.
  if (size == 0)
    throw ConstructException("Invalid size", __func__, "main/lib/base/fairy/fairy_convert", __LINE__);
}

// Writes one polygon as point nodes; conv maps a coordinate to what is stored.
template <typename Conv>
void WritePointNodes(CData& node, const CPolygon& polygon, Conv conv) {
  // The child is added before its points are known, so a polygon without points still leaves an
  // empty node behind.
  CData& poly = node.AddNode(0);
  for (const CPoint& p : polygon.Points()) {
    CData& point = poly.AddNode(0);
    point.AddInt(kTokenX, static_cast<int32_t>(conv(p.x)));
    point.AddInt(kTokenY, static_cast<int32_t>(conv(p.y)));
  }
}

// Reads the point-node form; conv maps a found value to pixels.
template <typename Conv>
void ReadPointNodes(std::list<CPolygon>& polygons, const CData& node, Conv conv) {
  // Cleared before the first element is read, so an exception part way leaves the new polygons
  // read so far and none of the old ones.
  polygons.clear();
  for (size_t i = 0; i < node.GetCount(); ++i) {
    const CData& poly = node.GetNodeAt(i);
    std::vector<CPoint> points;
    for (size_t j = 0; j < poly.GetCount(); ++j) {
      const CData& point = poly.GetNodeAt(j);
      // A missing or non-int32 coordinate reads 0, which converts to 0 at any size.
      points.push_back(CPoint{conv(point.GetInt(kTokenX, 0)), conv(point.GetInt(kTokenY, 0))});
    }
    // Empty polygons written by WritePointNodes vanish here, so the list can be shorter than the
    // node and indexes need not match.
    if (points.empty()) continue;
    CPolygon polygon;
    polygon.SetPoints(points);
    polygons.push_back(std::move(polygon));
  }
}

template <typename Fill>
void WriteArrays(CData& node, const std::list<CPolygon>& polygons, Fill fill) {
  for (const CPolygon& p : polygons) {
    // One array per polygon, filled first and then handed over to the node, which owns it from
    // then on.
    auto xy = std::make_unique<CData::ShortArray>();
    fill(p, *xy);
    node.AddShortArray(0, std::move(xy));
  }
}

template <typename Fill>
void ReadArrays(std::list<CPolygon>& polygons, const CData& node, Fill fill) {
  polygons.clear();
  for (size_t i = 0; i < node.GetCount(); ++i) {
    const CData::Value& v = node.GetElement(i).value;
    // Both the type and the pointer are tested before the dereference below; the exception carries
    // the index of the offending element.
    if (v.GetType() != CData::kShortArray || v.GetShortArray() == nullptr) throw CDataException(uint64_t{i});
    // The polygon is built in place at the end of the list and taken off again if the array gave
    // no point, for instance an array of length 0 or 1.
    polygons.emplace_back();
    fill(polygons.back(), *v.GetShortArray());
    if (polygons.back().Count() == 0) polygons.pop_back();
  }
}

}  // namespace

std::vector<uint8_t> HexToBytes(const std::string& text) {
  std::vector<uint8_t> bytes;
  // An empty vector stands for both bad text and empty text, so a caller cannot tell the two apart
  // by the result.
  if (text.size() % 2 != 0) return bytes;
  bytes.reserve(text.size() / 2);
  for (size_t i = 0; i < text.size(); i += 2) {
    const int hi = HexDigit(text[i]);
    const int lo = HexDigit(text[i + 1]);
    // Drops the bytes already converted: "1f" gives 1 * 16 + 15 = 31, but "1fzz" gives nothing at
    // all.
    if (hi < 0 || lo < 0) return {};
    bytes.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return bytes;
}

void AddPolygonNode(CData& node, const CPolygon& polygon) {
  WritePointNodes(node, polygon, [](int64_t v) { return v; });
}

void AddPolygonNodeVirtual(CData& node, const CPolygon& polygon, int32_t size) {
  CheckSize(size);
  WritePointNodes(node, polygon, [size](int64_t v) { return VirtualFromPixel(v, size); });
}

void AddPolygonNodes(CData& node, const std::list<CPolygon>& polygons) {
  for (const CPolygon& p : polygons) AddPolygonNode(node, p);
}

void AddPolygonNodesVirtual(CData& node, const std::list<CPolygon>& polygons, int32_t size) {
  // AddPolygonNodeVirtual checks again for each polygon; this check makes a size of 0 throw for an
  // empty list too.
  CheckSize(size);
  for (const CPolygon& p : polygons) AddPolygonNodeVirtual(node, p, size);
}

void ReadPolygonNodes(std::list<CPolygon>& polygons, const CData& node) {
  ReadPointNodes(polygons, node, [](int32_t v) { return static_cast<int64_t>(v); });
}

void ReadPolygonNodesVirtual(std::list<CPolygon>& polygons, const CData& node, int32_t size) {
  // Must stay ahead of ReadPointNodes, which clears the list; a size of 0 then throws with the old
  // polygons intact.
  CheckSize(size);
  ReadPointNodes(polygons, node, [size](int32_t v) { return PixelFromVirtual(v, size); });
}

void AddPolygonArrays(CData& node, const std::list<CPolygon>& polygons) {
  WriteArrays(node, polygons, [](const CPolygon& p, CData::ShortArray& xy) { p.GetPoints(xy); });
}

void AddPolygonArraysVirtual(CData& node, const std::list<CPolygon>& polygons, int32_t size) {
  CheckSize(size);
  WriteArrays(node, polygons, [size](const CPolygon& p, CData::ShortArray& xy) { p.ToVirtual(xy, size); });
}

void ReadPolygonArrays(std::list<CPolygon>& polygons, const CData& node) {
  ReadArrays(polygons, node, [](CPolygon& p, const CData::ShortArray& xy) { p.SetPoints(xy); });
}

void ReadPolygonArraysVirtual(std::list<CPolygon>& polygons, const CData& node, int32_t size) {
  CheckSize(size);
  ReadArrays(polygons, node, [size](CPolygon& p, const CData::ShortArray& xy) { p.FromVirtual(xy, size); });
}

void AddLineNode(CData& node, const CPoint& first, const CPoint& second) {
  // The points are stored as they come, without a size or a conversion, so the caller must pass
  // coordinates that are already virtual.
  CData& line = node.AddNode(0);
  line.AddInt(kTokenX0Virtual, static_cast<int32_t>(first.x));
  line.AddInt(kTokenY0Virtual, static_cast<int32_t>(first.y));
  line.AddInt(kTokenX1Virtual, static_cast<int32_t>(second.x));
  line.AddInt(kTokenY1Virtual, static_cast<int32_t>(second.y));
}

}  // namespace zqlib
