#pragma once
// Conversions between CData nodes and the library's value types: polygon
// lists as nested point nodes or as int16 arrays (pixel or virtual
// coordinates), a line as four virtual-coordinate keys, and hexadecimal text
// as bytes. Every entry is appended without key, in list order.
#include <cstdint>
#include <list>
#include <string>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/polygon.h"

namespace zqlib {

// Pairs of hexadecimal digits, either case; an odd length or any other
// character gives the empty vector.
std::vector<uint8_t> HexToBytes(const std::string& text);

// The virtual variants throw CException ("Invalid size") for a size of 0.
void AddPolygonNode(CData& node, const CPolygon& polygon);
void AddPolygonNodeVirtual(CData& node, const CPolygon& polygon, int32_t size);
void AddPolygonNodes(CData& node, const std::list<CPolygon>& polygons);
void AddPolygonNodesVirtual(CData& node, const std::list<CPolygon>& polygons, int32_t size);
// Replace the list; a bad element throws CDataException "Unknown index: <i>"
// and the list keeps the polygons read before it.
void ReadPolygonNodes(std::list<CPolygon>& polygons, const CData& node);
void ReadPolygonNodesVirtual(std::list<CPolygon>& polygons, const CData& node, int32_t size);

void AddPolygonArrays(CData& node, const std::list<CPolygon>& polygons);
void AddPolygonArraysVirtual(CData& node, const std::list<CPolygon>& polygons, int32_t size);
// An odd-length array keeps its whole x, y pairs only.
void ReadPolygonArrays(std::list<CPolygon>& polygons, const CData& node);
void ReadPolygonArraysVirtual(std::list<CPolygon>& polygons, const CData& node, int32_t size);

// "X0Virtual", "Y0Virtual", "X1Virtual", "Y1Virtual" in a child under key 0.
void AddLineNode(CData& node, const CPoint& first, const CPoint& second);

}  // namespace zqlib
