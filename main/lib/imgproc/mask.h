#pragma once
// Run-length image mask: for every row, the half-open column runs that belong
// to the mask. Built from zone shapes (pixel polygons, virtual-coordinate
// shape lists) or from a one-byte image; combined, painted into images and
// read row by row by the detectors.
#include <cstdint>
#include <list>
#include <vector>

#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/image_rw.h"
#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

class CData;
class CMaskArray;
class CPolygon;

// Columns start ... end - 1; start == end is an empty run.
struct TMaskRun {
  int32_t start = 0;
  int32_t end = 0;
  bool operator==(const TMaskRun&) const = default;
};

using TMaskRow = std::vector<TMaskRun>;

// A shape vertex in pixels, as the scan conversion takes it.
struct TMaskVertex {
  int32_t x = 0;
  int32_t y = 0;
};

// Per-row crossing columns of the scan conversion.
using TMaskCrossings = std::vector<std::vector<int32_t>>;

// Width and height of the frame a zone's mask is built for.
struct TMaskSize {
  int64_t width = 0;
  int64_t height = 0;
};

class CMask {
 public:
  CMask() = default;
  // Empty, then FromCData.
  CMask(int32_t width, int32_t height, const CData& shapes);
  // The runs of the image's non-zero pixels; one-byte pixel types.
  template <class P>
  explicit CMask(const TZQImageData<P>& image);

  CMask(const CMask&) = default;
  CMask& operator=(const CMask&) = default;
  // The source is left an empty mask.
  CMask(CMask&& other) noexcept;
  CMask& operator=(CMask&& other) noexcept;

  // Building; each replaces size and content. Sizes below 0 throw CException.
  void FromPolygons(int32_t width, int32_t height, const std::list<CPolygon>& polygons);
  void FromPolygon(int32_t width, int32_t height, const CPolygon& polygon);
  // An empty node is the full frame. Its elements are all int16 arrays
  // (x0, y0, x1, y1, ...) or all nodes of point nodes with "X" and "Y";
  // anything else throws CDataException with the element's index, leaving the
  // new size with empty rows.
  void FromCData(int32_t width, int32_t height, const CData& shapes);
  void FromMaskArray(int32_t width, int32_t height, const CMaskArray& shapes);
  // Non-zero pixels enlarged by factor (>= 1, else CException, mask kept).
  template <class P>
  void FromScaledImage(const TZQImageData<P>& image, int32_t factor);
  // rows must hold height lists (else CException, mask kept); every run is
  // kept in its order, its ends clamped into [0, width].
  void SetRows(int32_t width, int32_t height, const std::vector<TMaskRow>& rows);
  // Empties every row; size kept, bounds not recomputed.
  void Clear();

  // Combining; the output takes the inputs' size, an input may be this mask.
  void Invert(const CMask& source);
  void Intersect(const CMask& a, const CMask& b);
  void Unite(const CMask& a, const CMask& b);
  void Unite(const CMask& other);

  // Painting; the image must be width x height (else CException, image kept).
  // One-byte pixels: the value (0 without one); four-byte samples: c0, c1, c2, 0.
  template <class P>
  void Overlay(TZQImageData<P>& image, uint8_t value) const;
  template <class P>
  void Overlay(TZQImageData<P>& image) const;
  template <class P>
  void Overlay(TZQImageData<P>& image, uint8_t c0, uint8_t c1, uint8_t c2) const;
  // The same values at every pixel no run covers.
  template <class P>
  void OverlayInverse(TZQImageData<P>& image, uint8_t value) const;
  template <class P>
  void OverlayInverse(TZQImageData<P>& image) const;
  template <class P>
  void OverlayInverse(TZQImageData<P>& image, uint8_t c0, uint8_t c1, uint8_t c2) const;
  // 255 where the mask, scaled to the image's size, covers it.
  void DrawScaled(TCImageX<unsigned char, long long>& image) const;

  int32_t GetRowCount() const { return height_; }
  int32_t GetWidth() const { return width_; }
  // Throws CException outside [0, height).
  const TMaskRow& GetRow(int32_t i) const;
  // The row array, null for a mask without rows.
  const TMaskRow* GetRows() const { return rows_.empty() ? nullptr : rows_.data(); }
  // Covered pixels; a backwards run (end before start) covers none.
  uint32_t CountPixels() const;
  // {left, top, right, bottom}, right and bottom exclusive; 0 without runs.
  CIntRect GetBounds() const { return bounds_; }
  // {left, top, right - left, bottom - top}.
  TImageRect GetRect() const;

  // Row steps over count rows; the output rows may be input rows. The
  // union and intersection leave maximal, sorted, non-empty runs inside
  // [0, width).
  static void UniteRows(TMaskRow* out, const TMaskRow* a, const TMaskRow* b, int32_t count, int32_t width);
  static void IntersectRows(TMaskRow* out, const TMaskRow* a, const TMaskRow* b, int32_t count,
                            int32_t width);
  static void ComplementRows(TMaskRow* out, const TMaskRow* source, int32_t count, int32_t width);

  // Even-odd fill of the polygon by a fan of triangles from vertex 0: adds
  // each crossing pair of a row as a run. Rows outside crossings are skipped.
  static void RasterizePolygon(const std::vector<TMaskVertex>& vertices, TMaskCrossings& crossings,
                               TMaskRow* rows);
  static void AddTriangleCrossings(TMaskCrossings& crossings, TMaskVertex p0, TMaskVertex p1, TMaskVertex p2);

 private:
  using RowStep = void (*)(TMaskRow*, const TMaskRow*, const TMaskRow*, int32_t, int32_t);
  // Sizes the output to a and b (which must agree) and runs step over the rows.
  void Combine(const CMask& a, const CMask& b, const char* function, int widthLine, RowStep step);
  template <class Shapes>
  void BuildFromShapes(int32_t width, int32_t height, const Shapes& forEachShape);
  void Reset(int32_t width, int32_t height);
  void UpdateBounds();
  template <class P>
  void CheckOverlay(const TZQImageData<P>& image, const char* function, int line) const;

  std::vector<TMaskRow> rows_;
  int32_t height_ = 0;
  int32_t width_ = 0;
  CIntRect bounds_;
};

// Clears the mask and builds it from the polygons of a "Masks" node in
// virtual coordinates; no polygon is the full-frame rectangle.
void MaskFromCData(CMask& mask, const CData& node, const TMaskSize& size);
// The node's int16 arrays as pixel polygons (width scales both axes), or the
// frame rectangle (0, 0), (w - 1, 0), (w - 1, h - 1), (0, h - 1) when none.
void ReadMaskPolygons(std::list<CPolygon>& polygons, const CData& node, int32_t width, int32_t height);

}  // namespace zqlib
