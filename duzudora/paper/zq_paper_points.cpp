// Vertices and the paper-object base: bounds, hit tests, drags, rotation,
// rescaling and the vertex handles.
#include <algorithm>
#include <cmath>
#include <vector>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/platform/d3d9/d3dx9_math.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

// A corner beyond this many radians (160 degrees) makes a shape concave.
constexpr double kConcaveAngle = 2.7925267;
constexpr uint32_t kHandleColor = 0xFF0000FFu;
constexpr uint32_t kRotationHandleColor = 0xFFFF0000u;

// Shrinks the rectangle by D on each side; a negative D grows it, which CanMoveBy uses.
TRect Inset(const TRect& R, int32_t D) { return {R.Left + D, R.Top + D, R.Right - D, R.Bottom - D}; }

}  // namespace

// ---- TZQPaperPoint -----------------------------------------------------------------

TZQPaperPoint::TZQPaperPoint(TZQVirtualPaper* APaper, TWinControl* AOwner, int32_t AX, int32_t AY,
                             bool AIsVirtual)
    : FOwner(AOwner), FPaper(APaper) {
  // Virtual coordinates need a paper to become pixels. Without one the numbers are taken as they
  // are.
  const TPoint p = AIsVirtual && FPaper ? FPaper->GetPixelPoint(AX, AY) : TPoint{AX, AY};
  SetPoint(p.X, p.Y);
}

TPoint TZQPaperPoint::VirtualPoint() const { return GetOffsettedVirtualPoint({0, 0}); }

void TZQPaperPoint::SetPoint(int32_t AX, int32_t AY) {
  SetX(AX);
  SetY(AY);
}

void TZQPaperPoint::OffsetPoint(int32_t AX, int32_t AY) {
  SetX(FX + AX);
  SetY(FY + AY);
}

// The FOrig pair is the reference position for rotation: Transform reads it, a cancelled rotation
// returns to it, and releasing the mouse renews it through this method.
void TZQPaperPoint::SetCurrentAsOriginal() {
  FOrigX = FX;
  FOrigY = FY;
}

void TZQPaperPoint::SetOriginalAsCurrent() {
  FX = FOrigX;
  FY = FOrigY;
}

// Starts from the original position, not the current one, so repeated calls during a drag do not
// pile up rounding errors. FOrigX and FOrigY stay as they are, which is what makes the rotation
// cancellable.
void TZQPaperPoint::Transform(const D3DMATRIX& AMatrix) {
  const TPoint p = VectorToPoint(TransformVector({float(FOrigX), float(FOrigY)}, AMatrix));
  FX = p.X;
  FY = p.Y;
}

// Square handle with a half-size of 3 divided by the zoom. GetSelectedPoint passes half the zoom
// to get a target twice as large as the drawn handle.
TZQDXRect TZQPaperPoint::GetDrawRect(float AZoom) const {
  const float h = 3.0f / AZoom;
  return TZQDXRect(float(FX) - h, float(FY) - h, float(FX) + h, float(FY) + h);
}

// The offset is in pixels and is added before the conversion to virtual coordinates.
TPoint TZQPaperPoint::GetOffsettedVirtualPoint(const TPoint& AOfs) const {
  const TPoint p{FX + AOfs.X, FY + AOfs.Y};
  return FPaper ? FPaper->GetVirtualPoint(p.X, p.Y) : p;
}

// Only Y is corrected. The result becomes the new original, so a later rotation starts from the
// corrected place.
void TZQPaperPoint::DoImageAspectChange() {
  if (FPaper) FY = Round(FPaper->GetCorrectedPointY(float(FY)));
  SetCurrentAsOriginal();
}

// Keeps the vertex at the same relative place when the client area changes. With an old area from
// 0 to 200, x = 50 is the fraction 0.25; in a new area starting at 10 and 400 wide it becomes 10 +
// 0.25 * 400 = 110.
void TZQPaperPoint::UpDateFromVirtual(const TZQDXRect& AClientRect) {
  if (!FPaper) return;
  // This has to be the old area still, since FX and FY are measured against it.
  const TRect c = FPaper->GetClientArea();
  const float fx = float((double(FX) - c.Left) / (double(c.Right) - c.Left));
  const float fy = float((double(FY) - c.Top) / (double(c.Bottom) - c.Top));
  SetX(Round(AClientRect.FLeft + double(fx) * AClientRect.GetWidth()));
  SetY(Round(AClientRect.FTop + double(fy) * AClientRect.GetHeight()));
}

// ---- TZQPaperPoints: construction and the vertex list ---------------------------

TZQPaperPoints::TZQPaperPoints(TWinControl* AOwner, TZQVirtualPaper* APaper, bool AEnableMove,
                               bool AEnableMovePoint, bool AEnableMoveEdge, bool AEnableRotate)
    : FLayer(APaper ? APaper->CurrentLayer() : 0),
      FOwner(AOwner),
      FPaper(APaper),
      FPoints(std::make_shared<TZQObjectList<TZQPaperPoint*>>(otOwner)),
      FEnableMove(AEnableMove),
      FEnableRotate(AEnableRotate),
      FEnableMoveEdge(AEnableMoveEdge),
      FEnableMovePoint(AEnableMovePoint),
      FTresholdedClientRect(Inset(AOwner ? AOwner->ClientRect() : TRect{}, 20)) {}

// The two shared members are released in a fixed order, FInfData ahead of the vertices.
TZQPaperPoints::~TZQPaperPoints() {
  FInfData.reset();
  FPoints.reset();
}

// Appends a vertex and refreshes the bounds. The returned pointer stays the list's property and
// must not be used after the vertex is removed.
TZQPaperPoint* TZQPaperPoints::AddPoint(int32_t AX, int32_t AY, bool AVirtual) {
  if (AVirtual && FPaper && FPaper->CorrectDestWidth() > 0) {
    // Moves the point horizontally from a picture of the source width to
    // one of the destination width, both centred.
    const int32_t s = FPaper->CorrectSourceWidth();
    const int32_t d = FPaper->CorrectDestWidth();
    TPoint p = VirtualToPixel({AX, AY}, s);
    // Scales the distance from the centre and re-centres it. With a source width of 640 and a
    // destination width of 320, x = 480 becomes (480 - 320) * 0.5 + 160 = 240, and the old centre
    // 320 lands on the new centre 160.
    p.X = Round((p.X - s / 2.0) * (double(d) / s) + d / 2.0);
    // Back to virtual form, because the vertex constructor converts to pixels itself when AVirtual
    // is set.
    p = PixelToVirtual(p, d);
    AX = p.X;
    AY = p.Y;
  }
  auto* vertex = new TZQPaperPoint(FPaper, FPaper ? FPaper->Owner() : FOwner, AX, AY, AVirtual);
  FPoints->Add(vertex);
  CalculateBound();
  return vertex;
}

// Leaves the bounds alone; a caller that moves vertices this way calls CalculateBound afterwards,
// as the arrow's SetEndPoint does after its four moves.
void TZQPaperPoints::SetPoint(int32_t AIndex, int32_t AX, int32_t AY) {
  if (TZQPaperPoint* p = Vertex(AIndex)) p->SetPoint(AX, AY);
}

// Removes the first vertex lying exactly on the given pixel; there is no tolerance as in
// GetSelectedPoint.
void TZQPaperPoints::RemovePoint(int32_t AX, int32_t AY) {
  int32_t index = -1;
  TZQPaperPoint* vertex = GetPointByCoord(AX, AY, index);
  if (!vertex) return;
  // Drops the hover and selection pointers first, since they would dangle once the vertex is
  // deleted.
  ForgetVertex(vertex);
  FPoints->Delete(index);
  CalculateBound();
}

// The old bounds survive, because CalculateBound would do nothing for an empty list either.
void TZQPaperPoints::Clear() {
  ForgetVertex(nullptr);
  FPoints->Clear();
}

// Clears the references to one vertex, or the four of them when AVertex is null. Whoever takes a
// vertex out of the list must call this beforehand.
void TZQPaperPoints::ForgetVertex(const TZQPaperPoint* AVertex) {
  for (TZQPaperPoint** ref : {&FPointedEdge, &FPointedPoint, &FSelectedEdge, &FSelectedPoint}) {
    if (!AVertex || *ref == AVertex) *ref = nullptr;
  }
}

std::vector<TPoint> TZQPaperPoints::GetPointList(bool AVirtual) const {
  std::vector<TPoint> out;
  for (TZQPaperPoint* p : Vertices()) out.push_back(AVirtual ? p->VirtualPoint() : p->Point());
  return out;
}

// Appends to the vertices already present; a caller that wants to replace them clears first. A
// null source changes nothing.
void TZQPaperPoints::LoadCoordsFromZQData(const IZQDataPtr& AData, bool AVirtual) {
  if (!AData) return;
  const int32_t count = AData->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = AData->ReadZQData(i);
    AddPoint(item->ReadInteger("X", 0), item->ReadInteger("Y", 0), AVirtual);
  }
}

// Reads a chain of segments, the form SaveSegmentListToZQData writes. Two segments (0,0)-(10,0)
// and (10,0)-(10,5) give three vertices, and the start of the second one is not read.
void TZQPaperPoints::LoadCoordsFromArrayZQData(const IZQDataPtr& AData, bool AVirtual) {
  if (!AData) return;
  const int32_t count = AData->GetCount();
  for (int32_t i = 0; i < count; ++i) {
    const IZQDataPtr item = AData->ReadZQData(i);
    // Segments join: a later start repeats the previous end.
    if (i == 0) AddPoint(item->ReadInteger("X0", 0), item->ReadInteger("Y0", 0), AVirtual);
    AddPoint(item->ReadInteger("X1", 0), item->ReadInteger("Y1", 0), AVirtual);
  }
}

IZQDataPtr TZQPaperPoints::SavePointListToZQData(bool AVirtual) const {
  IZQDataPtr data = CreateZQData();
  for (const TPoint& v : GetPointList(AVirtual)) {
    IZQDataPtr item = data->AddZQData();
    item->WriteInteger("X", v.X);
    item->WriteInteger("Y", v.Y);
  }
  return data;
}

// Writes an open chain: n vertices give n - 1 segments, with none from the last back to the first.
// A single vertex gives an empty result.
IZQDataPtr TZQPaperPoints::SaveSegmentListToZQData(bool AVirtual) const {
  IZQDataPtr data = CreateZQData();
  const std::vector<TPoint> points = GetPointList(AVirtual);
  for (size_t i = 1; i < points.size(); ++i) {
    IZQDataPtr item = data->AddZQData();
    item->WriteInteger("X0", points[i - 1].X);
    item->WriteInteger("Y0", points[i - 1].Y);
    item->WriteInteger("X1", points[i].X);
    item->WriteInteger("Y1", points[i].Y);
  }
  return data;
}

// Replaces the whole list, dropping the hover and selection pointers through Clear.
void TZQPaperPoints::SetPointList(std::span<const TPoint> APoints, bool AVirtual) {
  Clear();
  for (const TPoint& p : APoints) AddPoint(p.X, p.Y, AVirtual);
}

TZQPaperPoint* TZQPaperPoints::Vertex(int32_t Index) const { return FPoints->GetItem(Index); }
// A view of the list, not a copy: do not add or remove vertices while walking it.
std::span<TZQPaperPoint* const> TZQPaperPoints::Vertices() const {
  return {FPoints->GetList().data(), size_t(FPoints->GetCount())};
}
// The index getters do not check for a missing vertex, so the caller must pass a valid index.
D3DXVECTOR2 TZQPaperPoints::GetPointByIndex(int32_t Index) const { return Vertex(Index)->Vector(); }
TPoint TZQPaperPoints::GetIntPointByIndex(int32_t Index) const { return Vertex(Index)->Point(); }
TPoint TZQPaperPoints::GetVirtualPointByIndex(int32_t Index) const { return Vertex(Index)->VirtualPoint(); }
TPoint TZQPaperPoints::GetOffsettedVirtualPointByIndex(int32_t Index, const TPoint& AOfs) const {
  return Vertex(Index)->GetOffsettedVirtualPoint(AOfs);
}
int32_t TZQPaperPoints::GetPointCount() const { return FPoints->GetCount(); }

// With several vertices on the same pixel the lowest index wins. A miss sets AIndex to -1 as well
// as returning null.
TZQPaperPoint* TZQPaperPoints::GetPointByCoord(int32_t X, int32_t Y, int32_t& AIndex) const {
  const auto list = Vertices();
  for (int32_t i = 0; i < GetPointCount(); ++i) {
    if (list[size_t(i)]->X() == X && list[size_t(i)]->Y() == Y) {
      AIndex = i;
      return list[size_t(i)];
    }
  }
  AIndex = -1;
  return nullptr;
}

// The vertices form a ring, so the last is followed by the first, and a lone vertex is its own
// neighbour. A vertex that is not in the list gives null.
TZQPaperPoint* TZQPaperPoints::GetNextPoint(const TZQPaperPoint* APoint) const {
  const int32_t i = FPoints->IndexOf(const_cast<TZQPaperPoint*>(APoint));
  if (i < 0) return nullptr;
  return Vertex(i + 1 == GetPointCount() ? 0 : i + 1);
}

TZQPaperPoint* TZQPaperPoints::GetPrevPoint(const TZQPaperPoint* APoint) const {
  const int32_t i = FPoints->IndexOf(const_cast<TZQPaperPoint*>(APoint));
  if (i < 0) return nullptr;
  return Vertex(i == 0 ? GetPointCount() - 1 : i - 1);
}

// An object the paper does not hold yet reports the object count, the index just past the last
// one.
int32_t TZQPaperPoints::Index() const {
  if (!FPaper) return 0;
  const int32_t i = FPaper->IndexOfObject(this);
  return i < 0 ? FPaper->GetObjectCount() : i;
}

float TZQPaperPoints::ZoomFactor() const { return FPaper ? FPaper->ZoomFactor() : 1.0f; }

// A maximum of 0 means no limit.
bool TZQPaperPoints::IsReachMaxPointCount() const {
  return FMaxPointCount != 0 && GetPointCount() >= FMaxPointCount;
}

// A minimum of 0 counts as reached, even with no vertices.
bool TZQPaperPoints::IsReachMinPointCount() const {
  return FMinPointCount == 0 || GetPointCount() >= FMinPointCount;
}

// ---- bounds and hit tests -------------------------------------------------------

void TZQPaperPoints::CalculateBound() {
  const int32_t count = GetPointCount();
  // Nothing to measure, so the last bounds and centres stay.
  if (count == 0) return;
  // Starts inside out, so the first vertex replaces all four sides.
  FBound = {2147483647, 2147483647, -2147483647, -2147483647};
  int32_t outside = 0;
  // Sums in 64 bits, so adding up many large coordinates cannot overflow before the division.
  int64_t sumX = 0, sumY = 0;
  for (TZQPaperPoint* p : Vertices()) {
    FBound.Left = std::min(FBound.Left, p->X());
    FBound.Top = std::min(FBound.Top, p->Y());
    FBound.Right = std::max(FBound.Right, p->X());
    FBound.Bottom = std::max(FBound.Bottom, p->Y());
    if (!IsPointInRect(FTresholdedClientRect, p->X(), p->Y())) ++outside;
    sumX += p->X();
    sumY += p->Y();
  }
  FBoundCenter = {(FBound.Right - FBound.Left) / 2 + FBound.Left,
                  (FBound.Bottom - FBound.Top) / 2 + FBound.Top};
  FPointsOutSide = outside == count - 1;
  // The mean of the vertices, not the middle of the bounds: for (0,0), (10,0) and (2,9) it is
  // (4,3) while the bounds centre is (5,4). It is held still during a rotation because the drag
  // angle is measured from it.
  if (FMouseMode != kPaperModeRotate) FRotationCenter = {int32_t(sumX / count), int32_t(sumY / count)};
}

bool TZQPaperPoints::IsSelected(int32_t AX, int32_t AY) { return IsBaseSelected(AX, AY); }

bool TZQPaperPoints::IsBaseSelected(int32_t AX, int32_t AY) const {
  // Fewer than three vertices enclose nothing; the convex test would take
  // the whole plane (or a whole line) for them.
  if (!FVisible || !FEnabled || GetPointCount() < 3) return false;
  // The base treats the outline as convex; TZQPaperPolygon replaces this with a general polygon
  // test.
  std::vector<D3DXVECTOR2> points;
  for (TZQPaperPoint* p : Vertices()) points.push_back(p->Vector());
  return IsPointInConvexPolygon(points, int32_t(points.size()) - 1, float(AX), float(AY));
}

// Hits a vertex within 6 divided by the zoom, twice the half-size DrawPoints uses. Where targets
// overlap, the earlier vertex wins. It does not look at FEnableMovePoint; OnMouseDown does that.
TZQPaperPoint* TZQPaperPoints::GetSelectedPoint(int32_t X, int32_t Y) const {
  if (!FEnabled) return nullptr;
  const float zoom = ZoomFactor() / 2;
  for (TZQPaperPoint* p : Vertices()) {
    if (IsPointInRect(TRect(p->GetDrawRect(zoom)), X, Y)) return p;
  }
  return nullptr;
}

// An edge is named by its starting vertex, and GetNextPoint gives the other end. The closing edge
// from last to first is included.
TZQPaperPoint* TZQPaperPoints::GetSelectedEdge(int32_t X, int32_t Y) const {
  if (!FEnableMoveEdge || !FEnabled) return nullptr;
  const auto list = Vertices();
  const int32_t count = GetPointCount();
  const double halfWidth = 3.0 / ZoomFactor();
  for (int32_t i = 0; i < count; ++i) {
    TZQPaperPoint* a = list[size_t(i)];
    TZQPaperPoint* b = list[size_t(i + 1 == count ? 0 : i + 1)];
    if (IsPointNearLine(a->Vector(), b->Vector(), halfWidth, float(X), float(Y))) return a;
  }
  return nullptr;
}

// The grip is a ring: at zoom 1 a distance of 3 hits, but 2 and 6 do not. Leaving out the middle
// also keeps the start direction of a rotation away from zero length.
bool TZQPaperPoints::IsRotationCenterSelected(int32_t X, int32_t Y) const {
  const double d = PointDistance(FRotationCenter, TPoint{X, Y});
  if (d <= 2.0 / ZoomFactor() || !FEnabled) return false;
  return d <= 5.0 / ZoomFactor();
}

// Looks at the angle between the edges to both neighbours, wrapping round at the list ends, and
// stops at the first vertex beyond the limit.
bool TZQPaperPoints::IsConcave() const {
  const int32_t count = GetPointCount();
  for (int32_t i = 0; i < count; ++i) {
    const D3DXVECTOR2 p = GetPointByIndex(i);
    const D3DXVECTOR2 prev = GetPointByIndex(i == 0 ? count - 1 : i - 1);
    const D3DXVECTOR2 next = GetPointByIndex(i + 1 == count ? 0 : i + 1);
    const float angle = AngleBetweenVectors({prev.x - p.x, prev.y - p.y}, {next.x - p.x, next.y - p.y}, true);
    if (angle > kConcaveAngle) return true;
  }
  return false;
}

// ---- moving, rotating and rescaling -------------------------------------------------

bool TZQPaperPoints::CanMoveBy(const TPoint& ADelta) const {
  if (!FPaper || !FPaper->HoldObjectsInsideClientArea()) return true;
  // An object may hang over the client area by 20 on each side. With an area from 0 to 100, a
  // right bound of 95 may move by 25 to 120 but not by 26. A move that goes too far is refused
  // whole, not shortened, and the test relies on FBound being current.
  const TRect area = Inset(FPaper->GetClientArea(), -20);
  const TRect moved{FBound.Left + ADelta.X, FBound.Top + ADelta.Y, FBound.Right + ADelta.X,
                    FBound.Bottom + ADelta.Y};
  return moved.Left >= area.Left && moved.Top >= area.Top && moved.Right <= area.Right &&
         moved.Bottom <= area.Bottom;
}

void TZQPaperPoints::OffsetObject(const TPoint& AOffset) {
  if (!CanMoveBy(AOffset)) return;
  for (TZQPaperPoint* p : Vertices()) p->OffsetPoint(AOffset.X, AOffset.Y);
  CalculateBound();
}

void TZQPaperPoints::DoImageAspectChange() {
  for (TZQPaperPoint* p : Vertices()) p->DoImageAspectChange();
  CalculateBound();
}

// Call this while the paper still reports its old client area; the vertices take their relative
// places from it.
void TZQPaperPoints::ReScaleObject(const TZQDXRect& ANewClientArea) {
  for (TZQPaperPoint* p : Vertices()) p->UpDateFromVirtual(ANewClientArea);
  CalculateBound();
}

// ---- the mouse -------------------------------------------------------------------

bool TZQPaperPoints::RightClickEdit(int32_t X, int32_t Y) {
  // Zero or less switches the editing off. A false result lets OnMouseDown treat the click as a
  // normal press.
  const int32_t minimum = RightClickEditMinPoints();
  if (minimum <= 0) return false;
  if (TZQPaperPoint* vertex = GetSelectedPoint(X, Y)) {
    // With a minimum of 3, a fourth vertex can go but not a third.
    if (GetPointCount() <= minimum || FPointsOutSide) return false;
    ForgetVertex(vertex);
    FPoints->Remove(vertex);
    CalculateBound();
    return true;
  }
  if (TZQPaperPoint* edge = GetSelectedEdge(X, Y)) {
    // The new vertex goes right after the edge's start, so the outline keeps its order. On the
    // closing edge this is the end of the list.
    const int32_t at = FPoints->IndexOf(edge) + 1;
    FPoints->Insert(at, new TZQPaperPoint(FPaper, FPaper ? FPaper->Owner() : FOwner, X, Y, false));
    return true;
  }
  return false;
}

// Chooses one drag mode per press, in the order vertex, edge, rotation ring, body. A right press
// during a drag undoes it instead, and when idle it first tries to edit the outline.
void TZQPaperPoints::OnMouseDown(TObject* /*Sender*/, TMouseButton Button, TShiftState /*Shift*/, int32_t X,
                                 int32_t Y) {
  if (!FEnabled) return;
  if (Button == TMouseButton::mbRight) {
    if (FMouseMode != kPaperModeIdle) {
      // Cancels the drag: everything goes back where the drag began.
      switch (FMouseMode) {
        // FStartDragPos differs by mode: here and for an edge it is the old vertex position, while
        // for an object drag it is the press point.
        case kPaperModeDragPoint:
          if (FSelectedPoint) FSelectedPoint->SetPoint(FStartDragPos.X, FStartDragPos.Y);
          break;
        case kPaperModeDragEdge:
          if (FSelectedEdge) {
            TZQPaperPoint* next = GetNextPoint(FSelectedEdge);
            FSelectedEdge->SetPoint(FStartDragPos.X, FStartDragPos.Y);
            if (next) next->SetPoint(FStartDragPos1.X, FStartDragPos1.Y);
          }
          break;
        case kPaperModeDragObject:
          // FDragPos follows only the moves that happened, so this undoes
          // exactly those, refused moves and a press elsewhere included.
          for (TZQPaperPoint* p : Vertices())
            p->OffsetPoint(FStartDragPos.X - FDragPos.X, FStartDragPos.Y - FDragPos.Y);
          break;
        case kPaperModeRotate:
          // The originals are renewed only on mouse up, so they still hold the outline from before
          // the rotation.
          for (TZQPaperPoint* p : Vertices()) p->SetOriginalAsCurrent();
          break;
        default:
          break;
      }
      // Set to idle before the bounds are computed, or CalculateBound would keep the rotation
      // centre frozen.
      FMouseMode = kPaperModeIdle;
      CalculateBound();
      return;
    }
    if (RightClickEdit(X, Y)) return;
  }
  FMouseMode = kPaperModeIdle;
  FSelectedPoint = GetSelectedPoint(X, Y);
  if (FEnableMovePoint && FSelectedPoint) {
    FMouseMode = kPaperModeDragPoint;
    FStartDragPos = FSelectedPoint->Point();
  } else if (FEnableMoveEdge) {
    FSelectedEdge = GetSelectedEdge(X, Y);
    if (FSelectedEdge) {
      FMouseMode = kPaperModeDragEdge;
      FStartDragPos = FSelectedEdge->Point();
      // The second end is saved too, because a cancel puts both ends back.
      FStartDragPos1 = GetNextPoint(FSelectedEdge)->Point();
    }
  }
  if (FMouseMode == kPaperModeIdle && FEnableRotate && IsRotationCenterSelected(X, Y)) {
    FMouseMode = kPaperModeRotate;
    FRotate = 0;
    FStartDragPos = {X, Y};
    // OnMouseMove measures the total angle against this direction.
    FStartRotateDir = {float(X - FRotationCenter.X), float(Y - FRotationCenter.Y)};
  }
  if (FMouseMode == kPaperModeIdle && FEnableMove && IsSelected(X, Y)) {
    FMouseMode = kPaperModeDragObject;
    FStartDragPos = {X, Y};
    FDragPos = {X, Y};
  }
  // A press that starts no drag also deselects the object.
  FSelected = FMouseMode != kPaperModeIdle;
}

void TZQPaperPoints::OnMouseMove(TObject* /*Sender*/, TShiftState /*Shift*/, int32_t X, int32_t Y) {
  if (!FEnabled) return;
  switch (FMouseMode) {
    case kPaperModeIdle: {
      const bool body = IsSelected(X, Y);
      FPointedEdge = GetSelectedEdge(X, Y);
      FPointedPoint = GetSelectedPoint(X, Y);
      const bool ring = FEnableRotate && IsRotationCenterSelected(X, Y);
      // The pointer is off the object, so its cursor is left for others to set.
      if (!body && !FPointedEdge && !FPointedPoint && !ring) return;
      // The general cursor comes first; on the paper's selected object a vertex, edge or ring
      // below replaces it.
      if (FEnableMove && body) Screen().SetCursor(crSizeAll);
      if (FPaper && FPaper->Selected() == this) {
        if (FPointedPoint)
          Screen().SetCursor(crSizeAll);
        else if (FPointedEdge)
          Screen().SetCursor(crDrag);
        else if (ring)
          Screen().SetCursor(crHelp);
      }
      FDragPos = {X, Y};
      break;
    }
    case kPaperModeDragPoint:
      if (FSelectedPoint) FSelectedPoint->SetPoint(X, Y);
      CalculateBound();
      break;
    case kPaperModeDragEdge: {
      // The edge moves parallel to itself, and only while it stays inside.
      TZQPaperPoint* a = FSelectedEdge;
      TZQPaperPoint* b = a ? GetNextPoint(a) : nullptr;
      if (!a || !b) break;
      const D3DXVECTOR2 q = ProjectPointOnLine(a->Vector(), b->Vector(), {float(X), float(Y)});
      // Just the part of the move at right angles to the edge. For an edge along y = 10 and a
      // mouse at (5,14), the projection is (5,10) and the edge moves by (0,4).
      const TPoint delta{X - Round(q.x), Y - Round(q.y)};
      const TRect client = FOwner ? FOwner->ClientRect() : TRect{};
      if (IsPointInRect(client, a->X() + delta.X, a->Y() + delta.Y) &&
          IsPointInRect(client, b->X() + delta.X, b->Y() + delta.Y)) {
        a->OffsetPoint(delta.X, delta.Y);
        b->OffsetPoint(delta.X, delta.Y);
        FDragPos = {FDragPos.X + delta.X, FDragPos.Y + delta.Y};
        CalculateBound();
      }
      break;
    }
    case kPaperModeDragObject: {
      // Measured from the last move that took place. After a refused move FDragPos stays put, so
      // the object catches up with the pointer once it is back in range.
      const TPoint delta{X - FDragPos.X, Y - FDragPos.Y};
      if (!CanMoveBy(delta)) break;
      for (TZQPaperPoint* p : Vertices()) p->OffsetPoint(delta.X, delta.Y);
      FDragPos = {FDragPos.X + delta.X, FDragPos.Y + delta.Y};
      CalculateBound();
      break;
    }
    case kPaperModeRotate: {
      // The whole angle since the press, not a step; it is applied to the original positions.
      FRotate = AngleBetweenVectors({float(X - FRotationCenter.X), float(Y - FRotationCenter.Y)},
                                    FStartRotateDir, true);
      const D3DXVECTOR2 centre = PointToVector(FStartDragPos);
      D3DXMATRIX m;
      // With no scaling and no translation passed, the matrix is a plain rotation about the
      // centre.
      D3DXMatrixTransformation2D(&m, nullptr, 0, nullptr, &centre, FRotate, nullptr);
      for (TZQPaperPoint* p : Vertices()) p->Transform(m);
      FDragPos = {X, Y};
      CalculateBound();
      break;
    }
    default:
      break;
  }
}

void TZQPaperPoints::OnMouseUp(TObject* /*Sender*/, TMouseButton /*Button*/, TShiftState /*Shift*/,
                               int32_t /*X*/, int32_t /*Y*/) {
  if (!FEnabled) return;
  // Makes the rotated positions the starting point for the next rotation.
  if (FMouseMode == kPaperModeRotate) {
    for (TZQPaperPoint* p : Vertices()) p->SetCurrentAsOriginal();
  }
  // Idle first, so that CalculateBound renews the rotation centre.
  FMouseMode = kPaperModeIdle;
  CalculateBound();
}

// Other modes, rotation among them, keep the cursor they have.
void TZQPaperPoints::SetCursor() {
  switch (FMouseMode) {
    case kPaperModeIdle:
      Screen().SetCursor(crDefault);
      break;
    case kPaperModeDragPoint:
    case kPaperModeDragObject:
      Screen().SetCursor(crSizeAll);
      break;
    case kPaperModeDragEdge:
      Screen().SetCursor(crDrag);
      break;
    default:
      break;
  }
}

// ---- drawing -----------------------------------------------------------------------

void TZQPaperPoints::DrawPoints(TZQDirectX* ADirectX) {
  // The renderer comes from the paper, so an object without one draws no handles.
  if (!FEnabled || !ADirectX || !FPaper) return;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(false);
  TZQDirectXObjectRenderer* renderer = FPaper->DirectXRenderer();
  const float zoom = ZoomFactor();
  for (TZQPaperPoint* p : Vertices()) renderer->RenderTexturedRect(p->GetDrawRect(zoom), kHandleColor);
  // The radius of 5 matches the outer limit that IsRotationCenterSelected accepts.
  if (FEnableRotate)
    renderer->RenderCircle(FRotationCenter, 5.0f / zoom, kRotationHandleColor, 1.0f, false, 0);
}

}  // namespace duzudora
