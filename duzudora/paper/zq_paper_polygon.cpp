/*
 * Draws, hit-tests, loads and saves filled polygons, and builds an arrow from a four-corner area
 * on top of them. The vertices live in the TZQPaperPoints base, which also runs the mouse drags;
 * the code here turns them into outlines, fills and bitmap masks. The arrow keeps a derived
 * outline and direction that go stale when its corners move, until CalcArrow runs again from a hit
 * test or from drawing in configure mode.
 */
#include "duzudora/paper/zq_paper_polygon.h"

#include <cmath>
#include <vector>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/video/zq_display_paths.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

constexpr uint32_t kArrowBorder = 0xFFC8C8C8u;

// Copies the current pixel positions, so callers may shift or extend the result without touching
// the vertices.
std::vector<TPoint> IntPoints(const TZQPaperPoints& AObject) {
  std::vector<TPoint> out;
  for (const TZQPaperPoint* p : AObject.Vertices()) out.push_back(p->Point());
  return out;
}

}  // namespace

// ---- TZQPaperPolygon -------------------------------------------------------------

TZQPaperPolygon::TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper)
    : TZQPaperPoints(AOwner, APaper, true, true, true, true) {}

// The polygon's data-taking constructors call this; the arrow's do not, as its drawing brings its
// own colours.
void TZQPaperPolygon::SetDefaultColors() {
  FColor = DefaultPolygonColor;
  FBorderColor = DefaultPolygonBorderColor;
  FInactiveColor = DefaultPolygonInactiveColor;
  FInactiveBorderColor = DefaultPolygonInactiveBorderColor;
}

TZQPaperPolygon::TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY,
                                 bool AVirtual)
    : TZQPaperPolygon(AOwner, APaper) {
  SetDefaultColors();
  AddPoint(AX, AY, AVirtual);
  SetNewPoint(AX, AY);
}

TZQPaperPolygon::TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                 std::span<const TPoint> APoints, bool AVirtual)
    : TZQPaperPolygon(AOwner, APaper) {
  SetDefaultColors();
  for (const TPoint& p : APoints) AddPoint(p.X, p.Y, AVirtual);
  if (!APoints.empty()) SetNewPoint(APoints[0].X, APoints[0].Y);
}

TZQPaperPolygon::TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                 std::span<const int16_t> APoints, bool AVirtual)
    : TZQPaperPolygon(AOwner, APaper) {
  SetDefaultColors();
  // Reads X, Y pairs. The bound i + 1 drops a trailing odd number, so five values give two
  // vertices.
  for (size_t i = 0; i + 1 < APoints.size(); i += 2) AddPoint(APoints[i], APoints[i + 1], AVirtual);
  if (APoints.size() >= 2) SetNewPoint(APoints[0], APoints[1]);
}

TZQPaperPolygon::TZQPaperPolygon(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData,
                                 bool AVirtual)
    : TZQPaperPolygon(AOwner, APaper) {
  SetDefaultColors();
  LoadFromZQData(AData, AVirtual);
  // Taken from the stored vertex, so it is in pixels even when the data was virtual. An empty load
  // has no vertex 0 to read.
  if (PointCount() > 0) FNewPoint = GetPointByIndex(0);
}

// A polygon without a paper counts as being on the current layer and gets the active colours.
bool TZQPaperPolygon::OnCurrentLayer() const { return !FPaper || FLayer == FPaper->CurrentLayer(); }

TZQDirectXObjectRenderer* TZQPaperPolygon::Renderer() const {
  return FPaper ? FPaper->DirectXRenderer() : nullptr;
}

// Tests the real outline, so the notch of a concave polygon is not a hit, unlike with the base's
// convex test.
bool TZQPaperPolygon::IsSelected(int32_t AX, int32_t AY) {
  if (!FVisible || !FEnabled) return false;
  const std::vector<TPoint> points = IntPoints(*this);
  return IsPointInPolygon(points, int32_t(points.size()) - 1, AX, AY);
}

void TZQPaperPolygon::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  if (!FVisible || !FEnabled) return;
  // With the bitmap mask the outline comes with the mask.
  if (VideoFeatures.PolygonDrawType != TZQPolygonDrawType::pdtBitmap) DrawWire(ADirectX, false);
  // DrawWire was called without the selection, so the handles are drawn once, here, and on top of
  // the outline.
  if (Selected) DrawPoints(ADirectX);
}

void TZQPaperPolygon::DrawWire(TZQDirectX* ADirectX, bool Selected) {
  TZQDirectXObjectRenderer* renderer = Renderer();
  if (!FVisible || !FEnabled || !ADirectX || !renderer) return;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{ADirectX};
  renderer->RenderPolygon(std::span<const TPoint>(IntPoints(*this)),
                          OnCurrentLayer() ? FBorderColor : FInactiveBorderColor);
  if (Selected) DrawPoints(ADirectX);
}

// Shows the shape while it is being drawn, with lines from the first and last vertex to FNewPoint.
void TZQPaperPolygon::DrawCreating(TZQDirectX* ADirectX, const TRect& ATargetRect) {
  TZQDirectXObjectRenderer* renderer = Renderer();
  if (!FVisible || !FEnabled || !ADirectX || !renderer) return;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(false);
  const float width = 1.0f / ZoomFactor();
  const int32_t count = PointCount();
  if (count >= 1) renderer->RenderLine(GetPointByIndex(0), FNewPoint, FBorderColor, width);
  // Two vertices enclose nothing yet, so their joining line is drawn directly.
  if (count == 2) renderer->RenderLine(GetPointByIndex(0), GetPointByIndex(1), FBorderColor, width);
  // Needs two vertices: with one, first and last are the same and the line was drawn above.
  if (count >= 2) renderer->RenderLine(GetPointByIndex(count - 1), FNewPoint, FBorderColor, width);
  Draw(ADirectX, ATargetRect, false);
  DrawPoints(ADirectX);
}

// Sets no texture or blend state, so the fill uses whatever the caller has set on the device.
void TZQPaperPolygon::DrawToTexture(TZQDirectX* ADirectX, bool /*Selected*/) {
  TZQDirectXObjectRenderer* renderer = Renderer();
  if (!FVisible || !FEnabled || !ADirectX || !renderer) return;
  renderer->RenderFilledPolygon(std::span<const TPoint>(IntPoints(*this)),
                                OnCurrentLayer() ? FColor : FInactiveColor);
}

void TZQPaperPolygon::DrawToBitmap(TZQDirectX* /*ADirectX*/, TBitmap* ABitmap, bool /*Selected*/,
                                   const TPoint& ATopLeft) {
  if (!FVisible || !FEnabled || !ABitmap) return;
  std::vector<TPoint> points = IntPoints(*this);
  // The bitmap covers part of the paper, so its corner becomes the origin: with ATopLeft (100,50),
  // the vertex (120,80) is drawn at (20,30).
  for (TPoint& p : points) p = {p.X - ATopLeft.X, p.Y - ATopLeft.Y};
  TCanvas& canvas = *ABitmap->Canvas();
  canvas.Pen.Width = 1;
  // The ARGB values serve as canvas colours as they are.
  canvas.Pen.Color = OnCurrentLayer() ? FBorderColor : clGray;
  canvas.Brush.Color = OnCurrentLayer() ? FColor : clSilver;
  canvas.Polygon(points);
}

// Flat X, Y pairs, the layout the 16-bit constructor reads back. Coordinates must fit 16 bits.
TInt16Array TZQPaperPolygon::SaveToArray(bool AVirtual) const {
  TInt16Array out;
  for (const TZQPaperPoint* p : Vertices()) {
    const TPoint v = AVirtual ? p->VirtualPoint() : p->Point();
    out.push_back(int16_t(v.X));
    out.push_back(int16_t(v.Y));
  }
  return out;
}

IZQDataPtr TZQPaperPolygon::SaveToZQData(bool AVirtual) const { return SavePointListToZQData(AVirtual); }

// Appends, so loading into a polygon that has vertices extends it.
void TZQPaperPolygon::LoadFromZQData(const IZQDataPtr& AData, bool AVirtual) {
  LoadCoordsFromZQData(AData, AVirtual);
}

// ---- TZQPaperArrow ------------------------------------------------------------------

TZQPaperArrow::TZQPaperArrow(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY,
                             int32_t AX1, int32_t AY1, bool AVirtual)
    : TZQPaperPolygon(AOwner, APaper) {
  // The corner order matters: side 0-1 carries the head and side 2-3 the tail. For (0,0) and
  // (100,50) the arrow runs from (50,50) to (50,0).
  AddPoint(AX, AY, AVirtual);
  AddPoint(AX1, AY, AVirtual);
  AddPoint(AX1, AY1, AVirtual);
  AddPoint(AX, AY1, AVirtual);
}

TZQPaperArrow::TZQPaperArrow(TWinControl* AOwner, TZQVirtualPaper* APaper, std::span<const TPoint> AMask,
                             bool AVirtual)
    : TZQPaperPolygon(AOwner, APaper) {
  for (const TPoint& p : AMask) AddPoint(p.X, p.Y, AVirtual);
  if (PointCount() > 0) FNewPoint = GetPointByIndex(0);
}

// Rebuilds the arrow outline and FDir from the corners. Call it after moving a corner, before
// relying on either.
void TZQPaperArrow::CalcArrow() {
  // The outline needs the four corners; with fewer the old one stays.
  if (PointCount() < 4) return;
  const TPoint p0 = GetIntPointByIndex(0), p1 = GetIntPointByIndex(1);
  const TPoint p2 = GetIntPointByIndex(2), p3 = GetIntPointByIndex(3);
  // Halved in whole numbers before the conversion, dropping the fraction: for p0.X = 0 and p1.X =
  // 5 this is 5 + (-5 / 2) = 3.
  const D3DXVECTOR2 head{float(p1.X + (p0.X - p1.X) / 2), float(p1.Y + (p0.Y - p1.Y) / 2)};
  const D3DXVECTOR2 tail{float(p2.X + (p3.X - p2.X) / 2), float(p2.Y + (p3.Y - p2.Y) / 2)};
  FDir = {head.x - tail.x, head.y - tail.y};
  FArrowPoints.resize(8);
  if (CalcArrowPoints(tail, head, 100.0f, FArrowPoints)) {
    const D3DXVECTOR2 area[4] = {PointToVector(p0), PointToVector(p1), PointToVector(p2), PointToVector(p3)};
    CalcAreaArrowPoints(area, tail, head, FArrowPoints);
    // Closes the outline. It comes last, so that it repeats the first point as finally placed.
    FArrowPoints[7] = FArrowPoints[0];
  }
}

// In configure mode the whole four-corner area can be hit, otherwise just the arrow. The second
// case also refreshes the stored outline.
bool TZQPaperArrow::IsSelected(int32_t AX, int32_t AY) {
  if (!FVisible || !FEnabled) return false;
  std::vector<TPoint> points;
  if (FRenderMode.Contains(TZQArrowRenderMode::rmConfigure)) {
    points = IntPoints(*this);
  } else {
    CalcArrow();
    for (const D3DXVECTOR2& v : FArrowPoints) points.push_back(VectorToPoint(v));
  }
  return IsPointInPolygon(points, int32_t(points.size()) - 1, AX, AY);
}

void TZQPaperArrow::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = Renderer();
  if (!FEnabled || !ADirectX || !renderer) return;
  // Configure mode rebuilds the outline because the corners may be dragged there; other modes
  // reuse the stored one.
  if (FArrowPoints.empty() || FRenderMode.Contains(TZQArrowRenderMode::rmConfigure)) CalcArrow();
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  const bool source = FRenderMode.Contains(TZQArrowRenderMode::rmSource);
  // Live mode wins if both flags are set, and with neither nothing is drawn. Selecting a live
  // arrow doubles the fill's alpha from 0x40 to 0x80.
  if (FRenderMode.Contains(TZQArrowRenderMode::rmLive)) {
    const uint32_t fill =
        Selected ? (source ? 0x801369C0u : 0x80008000u) : (source ? 0x401369C0u : 0x40008000u);
    renderer->RenderArrow(FArrowPoints, fill, Selected ? kArrowBorder : 0x80C8C8C8u);
  } else if (FRenderMode.Contains(TZQArrowRenderMode::rmConfigure)) {
    // The area goes down first, so the arrow and then the handles lie on top of it.
    renderer->RenderFilledPolygon(std::span<const TPoint>(IntPoints(*this)),
                                  source ? 0x4013699Au : 0x4000A000u);
    renderer->RenderArrow(FArrowPoints, source ? 0xC01369C0u : 0xC0008000u, kArrowBorder);
    if (Selected) DrawPoints(ADirectX);
  }
}

void TZQPaperArrow::DrawCreating(TZQDirectX* ADirectX, const TRect& ATargetRect) {
  Draw(ADirectX, ATargetRect, true);
}

// Moves the head to the given point, keeps the middle of the tail side, and rebuilds the corners
// as a rectangle 100 wide along the new axis.
void TZQPaperArrow::SetEndPoint(int32_t AX, int32_t AY) {
  if (PointCount() < 4) return;
  // Copied before the corners are overwritten, since the tail middle is derived from them.
  const D3DXVECTOR2 c2 = GetPointByIndex(2), c3 = GetPointByIndex(3);
  const double tx = c2.x + (double(c3.x) - c2.x) / 2, ty = c2.y + (double(c3.y) - c2.y) / 2;
  const double vx = AX - tx, vy = AY - ty;
  const double length = std::sqrt(vx * vx + vy * vy);
  // Too short to give a direction, and zero would break the division below.
  if (length < 1) return;
  // The axis turned by a right angle and scaled to 50. With the tail at (100,200) and the end at
  // (100,100), the offset is (-50,0), so corners 0 and 3 are (50,100) and (50,200), and corners 1
  // and 2 are (150,100) and (150,200).
  const double rx = vy * (50 / length), ry = -vx * (50 / length);
  SetPoint(0, Round(AX + rx), Round(AY + ry));
  SetPoint(3, Round(tx + rx), Round(ty + ry));
  SetPoint(1, Round(AX - rx), Round(AY - ry));
  SetPoint(2, Round(tx - rx), Round(ty - ry));
  CalculateBound();
}

// Comes from FDir, so it reflects the last CalcArrow, not corners moved since.
float TZQPaperArrow::GetLength() const { return std::sqrt(FDir.x * FDir.x + FDir.y * FDir.y); }

}  // namespace duzudora
