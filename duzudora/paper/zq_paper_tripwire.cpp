/*
 * Keeps an open path of points that can be hit-tested section by section, and draws it with
 * optional colours, icons, direction arrows, a tag and counter names. Draw does the rendering and
 * calls the arrow, tag and name helpers, which use the paper and renderer it has checked.
 * DrawCreating runs the same Draw with FCreating set, which adds the rubber band's end FNewPoint
 * to the path. Line widths, arrows and text offsets are divided by the zoom factor.
 */
#include "duzudora/paper/zq_paper_tripwire.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

constexpr uint32_t kColoredBorder = 0xFF008000u;
constexpr uint32_t kGranted = 0xC800FF00u, kGrantedBorder = 0xFF008000u;
constexpr uint32_t kForbidden = 0xC8FF0000u, kForbiddenBorder = 0xFF800000u;
constexpr uint32_t kCentred = 5;
constexpr int32_t kTextExtent = 100;
// Not divided by the zoom, unlike the drawn line width, so the reach of a hit is in the
// coordinates of the points.
constexpr double kSectionHalfWidth = 3.0;
// Also not divided by the zoom: an icon is 20 units square in the coordinates of the path.
constexpr float kIconHalfSize = 10.0f;

double Magnitude(const D3DXVECTOR2& V) { return std::sqrt(double(V.x) * V.x + double(V.y) * V.y); }

// V at length ALength; V itself when it has none.
D3DXVECTOR2 Scaled(const D3DXVECTOR2& V, double ALength) {
  // The length is the divisor, so a zero vector must leave before the division.
  const double l = Magnitude(V);
  if (l == 0) return V;
  return {float(V.x * ALength / l), float(V.y * ALength / l)};
}

}  // namespace

TZQPaperTripWire::TZQPaperTripWire(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                   std::span<const TPoint> APoints, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false) {
  for (const TPoint& p : APoints) AddPoint(p.X, p.Y, AVirtual);
  // Must follow the adding of the points, as it reads the last of them.
  InitNewPoint();
}

TZQPaperTripWire::TZQPaperTripWire(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                   const IZQDataPtr& ACoordsData, bool AVirtual, bool AArraySource)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false) {
  if (AArraySource)
    LoadCoordsFromArrayZQData(ACoordsData, AVirtual);
  else
    LoadCoordsFromZQData(ACoordsData, AVirtual);
  InitNewPoint();
}

// Starting the rubber band on the last vertex gives it no length, so DrawCreating adds no extra
// segment until FNewPoint is changed.
void TZQPaperTripWire::InitNewPoint() {
  FNewPoint = PointCount() > 0 ? GetPointByIndex(PointCount() - 1) : D3DXVECTOR2{0, 0};
}

// Sections are tried from the start of the path, so where two meet the earlier one wins. A
// disabled wire or one with fewer than two points gives -1.
int32_t TZQPaperTripWire::GetSelectedSectionIndex(int32_t AX, int32_t AY) const {
  if (!FEnabled) return -1;
  const int32_t count = PointCount();
  for (int32_t i = 0; i + 1 < count; ++i)
    if (IsPointNearLine(GetPointByIndex(i), GetPointByIndex(i + 1), kSectionHalfWidth, float(AX), float(AY)))
      return i;
  return -1;
}

bool TZQPaperTripWire::IsSelected(int32_t AX, int32_t AY) {
  // A miss is stored too, so FLastSelectedSection is -1 after it and not the section of an earlier
  // hit.
  FLastSelectedSection = GetSelectedSectionIndex(AX, AY);
  return FLastSelectedSection != -1;
}

// An empty name keeps the one already set, so the names can be shown or hidden without passing
// them again.
void TZQPaperTripWire::SetCounterNames(bool AShow, const std::string& ARTLName, const std::string& ALTRName) {
  if (!ARTLName.empty()) FRTLName = ARTLName;
  if (!ALTRName.empty()) FLTRName = ALTRName;
  FShowCounterNames = AShow;
}

// The two tests are independent: if both counters have the same name, both change, and an unknown
// name changes neither.
void TZQPaperTripWire::SetCounterVisible(const std::string& AName, bool AVisible) {
  if (AName == FRTLName) FRTLVisible = AVisible;
  if (AName == FLTRName) FLTRVisible = AVisible;
}

// Used while no colours per vertex are set; a path drawn with those takes kColoredBorder instead.
void TZQPaperTripWire::SetColors(uint32_t AColor, uint32_t ABorderColor) {
  FColor = AColor;
  FBorderColor = ABorderColor;
}

IZQDataPtr TZQPaperTripWire::SaveCoordsToZQData(int32_t& ANumCoords) const {
  ANumCoords = PointCount();
  return SavePointListToZQData(true);
}

IZQDataPtr TZQPaperTripWire::SaveCoordsToArrayZQData(int32_t& ANumCoords) const {
  // Counts points, not segments: a path of three points reports 3 although it has two segments.
  ANumCoords = PointCount();
  return SaveSegmentListToZQData(true);
}

void TZQPaperTripWire::DrawCreating(TZQDirectX* ADirectX, const TRect& ATargetRect) {
  if (!FEnabled) return;
  const int32_t count = PointCount();
  // A rubber band without length would only repeat the last vertex in the path.
  FCreating = count > 0 && VectorDistance(GetPointByIndex(count - 1), FNewPoint) != 0;
  // Clears the flag however Draw ends, by an early return or an exception, so that a later plain
  // Draw does not add FNewPoint.
  struct CreatingOff {
    bool& F;
    ~CreatingOff() { F = false; }
  } creatingOff{FCreating};
  Draw(ADirectX, ATargetRect, true);
}

void TZQPaperTripWire::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool /*Selected*/) {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  // Counts the placed vertices only. The path below may hold one more, so icons and arrows, which
  // go by this count, leave the rubber band's segment bare.
  const int32_t count = PointCount();
  if (!FEnabled || count == 0 || !ADirectX || !renderer) return;
  const float zoom = ZoomFactor();
  std::vector<D3DXVECTOR2> path;
  for (const TZQPaperPoint* p : Vertices()) path.push_back(p->Vector());
  if (FCreating) path.push_back(FNewPoint);
  {
    ADirectX->SetAlphaBlend(true);
    // The enclosing block ends the life of this object before the vertices and counter names are
    // drawn.
    TZQBlendOffGuard blendOff{ADirectX};
    if (FLineColors && !FLineColors->empty()) {
      // The renderer reads a colour per vertex: a short array goes on in
      // its last colour, a long one is cut.
      std::vector<uint32_t> colors(FLineColors->begin(),
                                   FLineColors->begin() + std::min(FLineColors->size(), path.size()));
      // back() needs at least one colour: the test for an empty array and the early return on a
      // count of 0 ensure it. Two colours on four vertices give first, second, second, second.
      colors.resize(path.size(), colors.back());
      renderer->RenderPolygonPathColor(ADirectX, 3.0f / zoom, false, path, colors, nullptr, kColoredBorder);
    } else {
      renderer->RenderPolygonPath(ADirectX, 3.0f / zoom, false, path, FColor, nullptr, FBorderColor);
    }
    if (FLineIcons) {
      // Runs at the end of the icon block, so the arrows that follow do not start with the last
      // icon's texture.
      struct TextureOff {
        TZQDirectX* D;
        ~TextureOff() { D->SetTexture(-1); }
      } textureOff{ADirectX};
      // One icon per placed segment: surplus ids are ignored and segments beyond the array get
      // none.
      const size_t icons = std::min(FLineIcons->size(), size_t(count > 1 ? count - 1 : 0));
      for (size_t i = 0; i < icons; ++i) {
        const int32_t id = (*FLineIcons)[i];
        // An id of -1 skips its segment but still takes up an index, so later icons keep their
        // places.
        if (id == -1) continue;
        const D3DXVECTOR2 m = MidPoint(path[i], path[i + 1]);
        ADirectX->SetTexture(id);
        renderer->RenderTexturedRect(
            TZQDXRect(m.x - kIconHalfSize, m.y - kIconHalfSize, m.x + kIconHalfSize, m.y + kIconHalfSize),
            0xFFFFFFFFu, TZQDXRect(0, 0, 1, 1));
      }
    }
    if (FShowForbiddenDirections) {
      // Two arrows on a segment are moved apart by this much each way along it; a single arrow
      // takes 0 and sits on the middle.
      const float a = 7.0f / zoom;
      for (int32_t i = 0; i + 1 < count; ++i) {
        switch (FForbieddenDirection) {
          case TZQTripWireForbieddenDirection::twfBoth:
            DrawArrow(i, 1, false, a);
            DrawArrow(i, 0, false, -a);
            break;
          case TZQTripWireForbieddenDirection::twfLeftToRight:
            if (FHideGrantedDirection) {
              DrawArrow(i, 1, false, 0);
            } else {
              DrawArrow(i, 1, false, a);
              DrawArrow(i, 0, true, -a);
            }
            break;
          case TZQTripWireForbieddenDirection::twfRightToLeft:
            if (FHideGrantedDirection) {
              DrawArrow(i, 0, false, 0);
            } else {
              DrawArrow(i, 1, true, a);
              DrawArrow(i, 0, false, -a);
            }
            break;
        }
      }
    }
    if (FRenderTag) RenderTagNumber(ADirectX);
  }
  // The member decides, not the argument, so the true passed by DrawCreating has no effect here.
  if (FSelected) DrawPoints(ADirectX);
  if (FShowCounterNames) DrawCounterNames(ADirectX, FRTLName, FLTRName);
}

void TZQPaperTripWire::DrawArrow(int32_t ASegment, int32_t ASide, bool AGranted, float AOffset) {
  const D3DXVECTOR2 a = GetPointByIndex(ASegment), b = GetPointByIndex(ASegment + 1);
  // Points from the segment's end back to its start, so a positive AOffset moves the arrow towards
  // the start.
  const D3DXVECTOR2 v{a.x - b.x, a.y - b.y};
  const double length = Magnitude(v);
  if (length == 0) return;
  const float zoom = ZoomFactor();
  const D3DXVECTOR2 mid = MidPoint(a, b);
  const D3DXVECTOR2 m{float(mid.x + v.x * AOffset / length), float(mid.y + v.y * AOffset / length)};
  const float back = (FLargeArrows ? 8.0f : 5.0f) / zoom;
  const float size = (FLargeArrows ? 30.0f : 18.0f) / zoom;
  const float width = (FLargeArrows ? 6.0f : 4.0f) / zoom;
  // A unit normal; ASide picks which of the two. At zoom 1, from (0, 0) to (100, 0) with side 1
  // and offset 7, the normal is (0, 1) and m is (43, 0); a small arrow then runs from (43, -5) to
  // (43, 13), crossing the line.
  const D3DXVECTOR2 n = Scaled(ASide == 1 ? D3DXVECTOR2{v.y, -v.x} : D3DXVECTOR2{-v.y, v.x}, 1.0);
  const D3DXVECTOR2 s{m.x - n.x * back, m.y - n.y * back};
  FPaper->DirectXRenderer()->RenderDirection(s, {s.x + n.x * size, s.y + n.y * size},
                                             AGranted ? kGranted : kForbidden,
                                             AGranted ? kGrantedBorder : kForbiddenBorder, width);
}

void TZQPaperTripWire::DrawCounterNames(TZQDirectX* ADirectX, const std::string& ARTLName,
                                        const std::string& ALTRName) {
  if (!FEnabled || PointCount() == 0) return;
  const D3DXVECTOR2 a = GetPointByIndex(0);
  // With a single vertex placed the names follow the rubber band instead of a first segment.
  const D3DXVECTOR2 b = PointCount() > 1 ? GetPointByIndex(1)
                                         : D3DXVECTOR2{float(Round(FNewPoint.x)), float(Round(FNewPoint.y))};
  D3DXVECTOR2 d{b.x - a.x, b.y - a.y};
  if (Magnitude(d) < 0.0001) return;
  // Taken before d is rescaled, while d still spans the whole segment.
  const D3DXVECTOR2 m{a.x + d.x / 2, a.y + d.y / 2};
  // From here d is only the distance of the names from the line. At zoom 1, from (0, 0) to (100,
  // 0), d is (40, 0): the first name goes to (50, -40) and the second to (50, 40), the side to
  // which DrawArrow points for side 1.
  d = Scaled(d, 40.0 / ZoomFactor());
  const TRect extents{kTextExtent, kTextExtent, kTextExtent, kTextExtent};
  if (FRTLVisible)
    ADirectX->RenderText(Utf8ToUtf16(ARTLName),
                         FPaper->GetTransformedTextRect({m.x + d.y, m.y - d.x}, extents), kCentred, true,
                         false);
  if (FLTRVisible)
    ADirectX->RenderText(Utf8ToUtf16(ALTRName),
                         FPaper->GetTransformedTextRect({m.x - d.y, m.y + d.x}, extents), kCentred, true,
                         false);
  FPaper->DirectXRenderer()->SetFVF();
}

void TZQPaperTripWire::RenderTagNumber(TZQDirectX* ADirectX) {
  // One point has no segment to carry the tag.
  if (!FEnabled || PointCount() < 2) return;
  // The middle segment, or the later of the two middle ones: 2 points give 0, 3 give 1, 4 give 1.
  // With two points or more, k + 1 is still a valid index.
  const int32_t k = (PointCount() - 1) / 2;
  const D3DXVECTOR2 a = GetPointByIndex(k), b = GetPointByIndex(k + 1);
  const D3DXVECTOR2 d{b.x - a.x, b.y - a.y};
  if (Magnitude(d) < 0.0001) return;
  // Sets the tag beside the line, on the side of the first counter name: for a segment along (100,
  // 0) at zoom 1 the shift is (0, -5).
  const D3DXVECTOR2 side = Scaled({d.y, -d.x}, 5.0 / ZoomFactor());
  const D3DXVECTOR2 m = MidPoint(a, b);
  ADirectX->RenderText(Utf8ToUtf16(std::to_string(FTag)),
                       FPaper->GetTransformedTextRect({m.x + side.x, m.y + side.y},
                                                      {kTextExtent, kTextExtent, kTextExtent, kTextExtent}),
                       kCentred, false, false);
}

}  // namespace duzudora
