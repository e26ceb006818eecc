/*
 * Holds a ground quadrilateral and two height bars in pixels, carries the first bar's height to
 * other ground points, and turns the outcome into wireframe and guide segments. The constructor
 * sets default bars, FromCData loads bars and corners from virtual units, and ToCData writes them
 * back. The three vanishing points must be set before heights are transferred, bars checked or
 * guides built. BuildWireframe also changes the model, since it moves the second bar's top.
 */
#include "main/lib/calib/geometry/perspective_model.h"

#include <algorithm>
#include <limits>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/geometry/perspective_construction.h"

namespace zqlib {

namespace {

constexpr Token kX[4] = {784, 786, 788, 789};  // "X0Virtual" .. "X3Virtual"
constexpr Token kY[4] = {794, 796, 798, 799};  // "Y0Virtual" .. "Y3Virtual"
constexpr Token kDistance01 = 139, kDistance03 = 140, kHighInMeter = 286, kHighs = 287;
constexpr float kEps = 1e-6f;

// Defaults in virtual units: bar i {base x, base y, top y}; the top's x
// defaults to the base's.
constexpr int32_t kBarDefaults[2][3] = {{3072, 3072, 4096}, {4096, 3072, 5120}};
constexpr int32_t kCornerDefaults[4][2] = {{5120, 5120}, {7680, 5120}, {7680, 7680}, {5120, 7680}};

float ToPixel(int32_t v, int32_t size) { return static_cast<float>(PixelFromVirtual(v, size)); }

CPoint Round(const CPointF& p) {
  // The sum is formed in double because a large float cannot hold the half: 8388609 + 0.5 would
  // become 8388610 in float and round wrongly.
  return CPoint{SaturatingTrunc<int64_t>(static_cast<double>(p.x) + 0.5),
                SaturatingTrunc<int64_t>(static_cast<double>(p.y) + 0.5)};
}

CIntSegment RoundedSegment(const CPointF& p1, const CPointF& p2) { return CIntSegment(Round(p1), Round(p2)); }

float SquaredDistance(const CPointF& p, const CPointF& q) {
  const float dx = p.x - q.x, dy = p.y - q.y;
  return dx * dx + dy * dy;
}

// A model width of 0 has no virtual form: 0.
int32_t ToVirtual(float coordinate, int32_t size) {
  if (size == 0) return 0;  // the conversion divides by the size
  // The fraction of a pixel is dropped before the conversion, so only whole pixel positions are
  // written.
  const int64_t v = VirtualFromPixel(SaturatingTrunc<int32_t>(coordinate), size);
  // A narrow model can push a distant point past 32 bits, so the value is clamped before the cast.
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// One pass of the guides: the line through p toward `along` meets the lines
// toward `across` through s1 and s2 at a and b (each kept on a failed
// intersection); near and far pick the corners joined to a and b.
void GuidePass(std::vector<CIntSegment>& out, const CPointF& p, const CVanishingPoint& along,
               const CVanishingPoint& across, const CPointF& s1, const CPointF& s2, CPointF& a, CPointF& b,
               const CPointF (&near)[2], const CPointF (&far)[2]) {
  const CLine g = along.LineThrough(p);
  const bool hitA = IntersectLines(a, g, across.LineThrough(s1), kEps);
  const bool hitB = IntersectLines(b, g, across.LineThrough(s2), kEps);
  if (hitA && hitB) {
    out.push_back(RoundedSegment(a, b));
    // Links p to the nearer of the two hits, with a tie going to b, so p stays connected when it
    // lies outside the stretch from a to b.
    if (SquaredDistance(b, p) <= SquaredDistance(a, p)) {
      out.push_back(RoundedSegment(b, p));
    } else {
      out.push_back(RoundedSegment(a, p));
    }
  }
  // The distances from a alone choose the side for both joins, so a and b are tied to corners of
  // the same pair. These two segments are added even when an intersection failed.
  if (SquaredDistance(a, near[0]) <= SquaredDistance(a, far[0])) {
    out.push_back(RoundedSegment(a, near[0]));
    out.push_back(RoundedSegment(b, near[1]));
  } else {
    out.push_back(RoundedSegment(a, far[0]));
    out.push_back(RoundedSegment(b, far[1]));
  }
}

}  // namespace

CPerspectiveModel::CPerspectiveModel(int32_t w, int32_t h) : width(w), height(h) {
  // 64-bit arithmetic keeps 2 * w from overflowing. An image of 1920 x 1080 puts the bars at x =
  // 640 and x = 1280, each from y = 360 to y = 630.
  const int64_t w64 = w, h64 = h;
  const float third = static_cast<float>(w64 / 3), twoThirds = static_cast<float>((2 * w64) / 3);
  const float baseY = static_cast<float>(h64 / 3), topY = static_cast<float>(h64 / 3 + h64 / 4);
  bars[0] = CHeightBar{CPointF{third, baseY}, CPointF{third, topY}};
  bars[1] = CHeightBar{CPointF{twoThirds, baseY}, CPointF{twoThirds, topY}};
}

void CPerspectiveModel::FromCData(const CData& node, int32_t size) {
  // Without a list of bars the current ones stay, whereas missing corner keys below fall back to
  // the defaults.
  const int32_t highsAt = node.FindNode(kHighs);
  if (highsAt >= 0) {
    const CData& highs = node.GetNodeAt(static_cast<uint64_t>(highsAt));
    // Bars past the second are ignored, and a list with one bar leaves the second unchanged.
    const size_t count = std::min<size_t>(highs.GetCount(), 2);
    for (size_t i = 0; i < count; ++i) {
      const CData& bar = highs.GetNodeAt(i);
      const int32_t x0 = bar.GetInt(kX[0], kBarDefaults[i][0]);
      const int32_t y0 = bar.GetInt(kY[0], kBarDefaults[i][1]);
      const int32_t x1 = bar.GetInt(kX[1], x0);
      const int32_t y1 = bar.GetInt(kY[1], kBarDefaults[i][2]);
      bars[i].base = CPointF{ToPixel(x0, size), ToPixel(y0, size)};
      bars[i].top = CPointF{ToPixel(x1, size), ToPixel(y1, size)};
    }
  }
  for (int i = 0; i < 4; ++i) {
    ground[i] = CPointF{ToPixel(node.GetInt(kX[i], kCornerDefaults[i][0]), size),
                        ToPixel(node.GetInt(kY[i], kCornerDefaults[i][1]), size)};
  }
}

bool CPerspectiveModel::TransferHeight(CPointF& out, const CPointF& groundPoint) const {
  // The first bar is the sole height reference, so moving its base or top changes every
  // transferred height.
  return ConstructPerspectivePoint(out, groundPoint, bars[0].base, bars[0].top, vpSecond, vpFirst,
                                   vpVertical);
}

bool CPerspectiveModel::BuildWireframe(CPointF& secondTop, std::vector<CIntSegment>& segments) {
  CPointF top[4];
  for (int i = 0; i < 4; ++i) {
    // On failure the segments already appended stay in the list, while the second bar and
    // secondTop keep their values.
    if (!TransferHeight(top[i], ground[i])) return false;
    segments.push_back(RoundedSegment(top[i], ground[i]));
  }
  CPointF t;
  if (!TransferHeight(t, bars[1].base)) return false;
  segments.push_back(RoundedSegment(t, bars[1].base));
  // The second bar takes the transferred top, so both bars stand for the same height; whatever top
  // it had is overwritten.
  bars[1].top = t;
  secondTop = t;
  segments.push_back(RoundedSegment(top[0], top[1]));
  segments.push_back(RoundedSegment(top[1], top[2]));
  segments.push_back(RoundedSegment(top[2], top[3]));
  segments.push_back(RoundedSegment(top[0], top[3]));
  return true;
}

bool CPerspectiveModel::AreBarsValid() const {
  // One 64th of the width, rounded to a whole number before it becomes a float: 1920 gives 499712
  // / 16384 = 30.
  const float r = static_cast<float>((static_cast<int64_t>(width) * 256 + 8192) / 16384);
  const CHeightBar& b0 = bars[0];
  const CHeightBar& b1 = bars[1];
  if (SquaredDistance(b0.base, b1.base) < r || SquaredDistance(b0.top, b1.top) < r) return false;
  if (vpVertical.atInfinity) {
    // With parallel verticals the second base must also keep a distance of r from the first bar's
    // line, or both bars could lie on one line. For a width of 1920 that is 30 pixels, compared as
    // 900.
    const CLine l = CLine::ThroughPoints(b0.base, b0.top, kEps);
    if (l.SquaredDistance(b1.base.x, b1.base.y) < r * r) return false;
  }
  const CPointF v{vpVertical.x, vpVertical.y};
  // Each base must be strictly nearer the vertical vanishing point than its top; equal distances,
  // as for a bar of no length, are refused.
  if (SquaredDistance(b0.base, v) >= SquaredDistance(b0.top, v)) return false;
  return SquaredDistance(b1.base, v) < SquaredDistance(b1.top, v);
}

void CPerspectiveModel::GuidesThrough(std::vector<CIntSegment>& out, const CPointF& p) const {
  CPointF a, b;
  // The two passes swap the roles of the vanishing points, and each adds four segments when both
  // intersections succeed, otherwise two.
  GuidePass(out, p, vpSecond, vpFirst, ground[3], ground[2], a, b, {ground[0], ground[1]},
            {ground[3], ground[2]});
  // Reuses a and b, so an intersection that fails here keeps the point from the first pass.
  GuidePass(out, p, vpFirst, vpSecond, ground[0], ground[3], a, b, {ground[1], ground[2]},
            {ground[0], ground[3]});
}

void CPerspectiveModel::GetGuides(std::vector<CIntSegment>& out) const {
  std::vector<CIntSegment> through;
  GuidesThrough(through, bars[0].base);
  GuidesThrough(through, bars[1].base);
  out.clear();
  const CIntRect image{0, 0, width, height};
  for (const CIntSegment& s : through) {
    CIntSegment clipped;
    // Each segment serves only to define a line, which is extended across the image and clipped;
    // lines that miss the image are dropped.
    if (ClipLineToRect(clipped, CLine::ThroughPoints(s, kEps), image)) out.push_back(clipped);
  }
}

void CPerspectiveModel::ToCData(CData& out, float distance01, float distance03, float highInMeter) const {
  for (int i = 0; i < 4; ++i) {
    out.AddInt(kX[i], ToVirtual(ground[i].x, width));
    // The width scales y as well as x, so one virtual unit has the same length on both axes.
    out.AddInt(kY[i], ToVirtual(ground[i].y, width));
  }
  CData& highs = out.AddNode(kHighs);
  for (const CHeightBar& bar : bars) {
    // Bars are written in order, base before top, because FromCData picks them by position.
    CData& element = highs.AddNode(0);
    element.AddInt(kX[0], ToVirtual(bar.base.x, width));
    element.AddInt(kY[0], ToVirtual(bar.base.y, width));
    element.AddInt(kX[1], ToVirtual(bar.top.x, width));
    element.AddInt(kY[1], ToVirtual(bar.top.y, width));
  }
  out.AddDouble(kDistance01, distance01);
  out.AddDouble(kDistance03, distance03);
  out.AddDouble(kHighInMeter, highInMeter);
}

}  // namespace zqlib
