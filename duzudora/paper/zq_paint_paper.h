#pragma once
// The detector geometry editor's surface. A paper object (TZQPaperPoints)
// is an ordered list of vertices in pixels of the owner control; the virtual
// paper owns the objects in numbered layers, keeps the selection and
// converts between those pixels and virtual coordinates (0..16384, with
// virtual Y measured in units of the width). Papers and their objects take
// no locks: one thread uses a paper at a time.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "duzudora/core/zq_async.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/vcl/controls.h"
#include "duzudora/platform/vcl/mouse_types.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_object_renderer.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

// The kind of a paper object, and the kind the mouse creates on a paper.
enum class TZQVirtualPaperMode : uint8_t {
  pmDot,
  pmLine,
  pmTripWire,
  pmRectangle,
  pmPolygon,
  pmDirection,
  pmThresholdedDirection,
  pmPersDirection,
  pmCalibrator,
  pmArrow
};
inline constexpr int32_t kZQVirtualPaperModeCount = 10;

class TZQVirtualPaper;
class TZQPaperPoints;
class TZQPaperPolygon;
class TZQPaperArrow;
class TZQPaperDot;
class TZQPaperLine;
class TZQPaperDirection;
class TZQPaperThresholdDirection;
class TZQPaperTripWire;
class TZQPaperRectangle;
class TZQPaperPerspctivedDirection;
class TZQPaperPerspctiveCalibrator;

// ---- colours of the unit (ARGB) ------------------------------------------------

extern uint32_t DefaultPolygonColor;
extern uint32_t DefaultPolygonBorderColor;
extern uint32_t DefaultPolygonInactiveColor;
extern uint32_t DefaultPolygonInactiveBorderColor;
// Pixels per repetition of the stencil fill's pattern texture; global to
// all papers: a caller that changes it resets it.
extern int32_t StencilTextureTileSize;
void SetStencilTextureTileSize(int32_t ASize);
void ResetStencilTextureTileSize();

// ---- 2-D geometry (Single vectors, Double arithmetic) ---------------------------

double VectorDistance(const D3DXVECTOR2& A, const D3DXVECTOR2& B);
double PointDistance(const TPoint& A, const TPoint& B);
TPoint VectorToPoint(const D3DXVECTOR2& V);
D3DXVECTOR2 PointToVector(const TPoint& P);
D3DXVECTOR2 MidPoint(const D3DXVECTOR2& A, const D3DXVECTOR2& B);
// P's signed position along A->B as a fraction of the segment; 0 for a
// segment of length 0.
double PositionOnSegment(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P);
// A for a segment of length 0.
D3DXVECTOR2 ClosestPointOnSegment(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P);
// P projected on the infinite line through A and B; A when they coincide.
D3DXVECTOR2 ProjectPointOnLine(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P);
// The projection's distance from A over |AB|; 0 for a segment of length 0.
double ProjectionRatio(const D3DXVECTOR2& A, const D3DXVECTOR2& B, const D3DXVECTOR2& P);
// V as a row vector through M with the perspective divide; (0, 0) when w = 0.
D3DXVECTOR2 TransformVector(const D3DXVECTOR2& V, const D3DMATRIX& M);
bool IsPointInRadius(const TPoint& C, double R, int32_t X, int32_t Y);

// Switches ADirectX's alpha blending off when it leaves scope, also when
// drawing throws.
struct TZQBlendOffGuard {
  TZQDirectX* D;
  ~TZQBlendOffGuard() {
    if (D) D->SetAlphaBlend(false);
  }
};

// ---- one vertex ------------------------------------------------------------------

class TZQPaperPoint : public TObject {
 public:
  // With AIsVirtual the position is converted from virtual coordinates.
  TZQPaperPoint(TZQVirtualPaper* APaper, TWinControl* AOwner, int32_t AX, int32_t AY, bool AIsVirtual);

  TPoint Point() const { return {FX, FY}; }
  D3DXVECTOR2 Vector() const { return {float(FX), float(FY)}; }
  int32_t X() const { return FX; }
  int32_t Y() const { return FY; }
  // Writing moves the stored position too.
  void SetX(int32_t AValue) { FX = FOrigX = AValue; }
  void SetY(int32_t AValue) { FY = FOrigY = AValue; }
  TRect BoundRect() const { return {FX - 10, FY - 10, FX + 10, FY + 10}; }
  TPoint VirtualPoint() const;
  // The base of a rotation in progress.
  TPoint OriginalPoint() const { return {FOrigX, FOrigY}; }
  TZQVirtualPaper* Paper() const { return FPaper; }
  TWinControl* Owner() const { return FOwner; }

  void SetPoint(int32_t AX, int32_t AY);
  void OffsetPoint(int32_t AX, int32_t AY);
  void SetCurrentAsOriginal();
  void SetOriginalAsCurrent();
  // The stored position through AMatrix becomes the current one.
  void Transform(const D3DMATRIX& AMatrix);
  // The handle square of half size 3 / AZoom.
  TZQDXRect GetDrawRect(float AZoom) const;
  TPoint GetOffsettedVirtualPoint(const TPoint& AOfs) const;
  void DoImageAspectChange();
  // Keeps the vertex's place relative to the paper's client area when the
  // area becomes AClientRect.
  void UpDateFromVirtual(const TZQDXRect& AClientRect);

 private:
  int32_t FX = 0;
  int32_t FY = 0;
  TWinControl* FOwner;
  TZQVirtualPaper* FPaper;
  int32_t FOrigX = 0;
  int32_t FOrigY = 0;
};

// ---- the base of every paper object ----------------------------------------------

// The mouse modes of an object: idle, one vertex, one edge, the whole
// object, a direction (its own kinds) and rotation.
inline constexpr int32_t kPaperModeIdle = 0;
inline constexpr int32_t kPaperModeDragPoint = 1;
inline constexpr int32_t kPaperModeDragEdge = 2;
inline constexpr int32_t kPaperModeDragObject = 3;
inline constexpr int32_t kPaperModeDragDirection = 4;
inline constexpr int32_t kPaperModeRotate = 5;

class TZQPaperPoints : public TObject {
 public:
  TZQPaperPoints(TWinControl* AOwner, TZQVirtualPaper* APaper, bool AEnableMove, bool AEnableMovePoint,
                 bool AEnableMoveEdge, bool AEnableRotate);
  ~TZQPaperPoints() override;

  virtual void CalculateBound();
  virtual bool IsSelected(int32_t AX, int32_t AY);
  virtual void Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool Selected) = 0;
  virtual void OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  virtual void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  virtual void DoImageAspectChange();
  virtual void OffsetObject(const TPoint& AOffset);
  virtual TZQVirtualPaperMode ObjectType() const = 0;

  TZQPaperPoint* AddPoint(int32_t AX, int32_t AY, bool AVirtual);
  void SetPoint(int32_t AIndex, int32_t AX, int32_t AY);
  // The vertex exactly at (AX, AY); nothing when there is none.
  void RemovePoint(int32_t AX, int32_t AY);
  // Leaves the bound as it was.
  void Clear();
  std::vector<TPoint> GetPointList(bool AVirtual) const;
  // Appends one vertex per point item ("X", "Y"); a missing coordinate
  // reads 0, an empty or null list adds nothing.
  void LoadCoordsFromZQData(const IZQDataPtr& AData, bool AVirtual);
  // Segment items ("X0", "Y0", "X1", "Y1"): the first gives both ends,
  // every later one only its "X1"/"Y1" end.
  void LoadCoordsFromArrayZQData(const IZQDataPtr& AData, bool AVirtual);
  // One unnamed item per vertex with the integers "X" and "Y".
  IZQDataPtr SavePointListToZQData(bool AVirtual) const;
  // One item per segment between consecutive vertices.
  IZQDataPtr SaveSegmentListToZQData(bool AVirtual) const;
  void SetPointList(std::span<const TPoint> APoints, bool AVirtual);

  // Indices outside 0 .. PointCount - 1 raise the list's range error.
  D3DXVECTOR2 GetPointByIndex(int32_t Index) const;
  TPoint GetIntPointByIndex(int32_t Index) const;
  TPoint GetVirtualPointByIndex(int32_t Index) const;
  TPoint GetOffsettedVirtualPointByIndex(int32_t Index, const TPoint& AOfs) const;
  int32_t GetPointCount() const;
  int32_t PointCount() const { return GetPointCount(); }
  TZQPaperPoint* Vertex(int32_t Index) const;
  // The vertices in order, valid until the list changes.
  std::span<TZQPaperPoint* const> Vertices() const;

  // The first vertex at exactly (X, Y) and its index; null and -1 when none.
  TZQPaperPoint* GetPointByCoord(int32_t X, int32_t Y, int32_t& AIndex) const;
  // Cyclic; null when APoint is not a vertex of this object.
  TZQPaperPoint* GetNextPoint(const TZQPaperPoint* APoint) const;
  TZQPaperPoint* GetPrevPoint(const TZQPaperPoint* APoint) const;

  // Hit tests in owner pixels; tolerances shrink with the paper's zoom.
  TZQPaperPoint* GetSelectedPoint(int32_t X, int32_t Y) const;
  // The start vertex of the first edge near (X, Y), the closing edge included.
  TZQPaperPoint* GetSelectedEdge(int32_t X, int32_t Y) const;
  // The ring 2/zoom < d <= 5/zoom around the rotation centre.
  bool IsRotationCenterSelected(int32_t X, int32_t Y) const;
  bool IsBaseSelected(int32_t AX, int32_t AY) const;

  bool IsReachMaxPointCount() const;
  bool IsReachMinPointCount() const;
  // True when a corner, in the order the vertices run, measures more than
  // 160 degrees on the full circle.
  bool IsConcave() const;
  void ReScaleObject(const TZQDXRect& ANewClientArea);
  // The screen cursor for the drag mode.
  void SetCursor();
  // Blue handle squares at the vertices and, with rotation, the red disc at
  // the rotation centre, through the paper's renderer.
  void DrawPoints(TZQDirectX* ADirectX);

  // The position in the paper's object list; the list's count when absent.
  int32_t Index() const;

  int32_t Tag() const { return FTag; }
  void SetTag(int32_t AValue) { FTag = AValue; }
  void* Data() const { return FData; }
  void SetData(void* AValue) { FData = AValue; }
  const IInterfacePtr& InfData() const { return FInfData; }
  void SetInfData(IInterfacePtr AValue) { FInfData = std::move(AValue); }
  const TRect& Bound() const { return FBound; }
  const TPoint& BoundCenter() const { return FBoundCenter; }
  int32_t Layer() const { return FLayer; }
  void SetLayer(int32_t AValue) { FLayer = AValue; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AValue) { FVisible = AValue; }
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool AValue) { FEnabled = AValue; }
  bool Selected() const { return FSelected; }
  void SetSelected(bool AValue) { FSelected = AValue; }
  int32_t Mode() const { return FMouseMode; }
  void SetMode(int32_t AValue) { FMouseMode = AValue; }
  const std::string& DisplayName() const { return FDisplayName; }
  void SetDisplayName(const std::string& AValue) { FDisplayName = AValue; }
  TZQPaperPoint* PointedEdge() const { return FPointedEdge; }
  TZQPaperPoint* PointedPoint() const { return FPointedPoint; }
  int32_t MaxPointCount() const { return FMaxPointCount; }
  void SetMaxPointCount(int32_t AValue) { FMaxPointCount = AValue; }
  int32_t MinPointCount() const { return FMinPointCount; }
  void SetMinPointCount(int32_t AValue) { FMinPointCount = AValue; }
  const TPoint& RotationCenter() const { return FRotationCenter; }
  float Rotate() const { return FRotate; }
  bool PointsOutSide() const { return FPointsOutSide; }
  const TRect& TresholdedClientRect() const { return FTresholdedClientRect; }
  TWinControl* Owner() const { return FOwner; }
  TZQVirtualPaper* Paper() const { return FPaper; }

 protected:
  // The fewest vertices a right click may leave when it removes one; 0 (the
  // base) means right clicks do not edit the vertices of this kind.
  virtual int32_t RightClickEditMinPoints() const { return 0; }
  // Whether the bound moved by ADelta may go where the paper allows.
  bool CanMoveBy(const TPoint& ADelta) const;
  float ZoomFactor() const;

  int32_t FTag = 0;
  void* FData = nullptr;
  TRect FBound;
  int32_t FLayer = 0;
  TWinControl* FOwner;
  TZQVirtualPaper* FPaper;
  float FRotate = 0;
  std::shared_ptr<TZQObjectList<TZQPaperPoint*>> FPoints;
  TPoint FDragPos;
  bool FVisible = true;
  bool FEnabled = true;
  IInterfacePtr FInfData;
  bool FSelected = true;
  int32_t FMouseMode = kPaperModeIdle;
  bool FEnableMove;
  TPoint FBoundCenter;
  std::string FDisplayName;
  TZQPaperPoint* FPointedEdge = nullptr;
  bool FEnableRotate;
  TPoint FStartDragPos;
  TZQPaperPoint* FPointedPoint = nullptr;
  TZQPaperPoint* FSelectedEdge = nullptr;
  TPoint FStartDragPos1;
  bool FPointsOutSide = false;
  int32_t FMaxPointCount = 0;
  int32_t FMinPointCount = 0;
  TZQPaperPoint* FSelectedPoint = nullptr;
  TPoint FRotationCenter;
  bool FEnableMoveEdge;
  D3DXVECTOR2 FStartRotateDir;
  bool FEnableMovePoint;
  TRect FTresholdedClientRect;

 private:
  // A right press without a drag on a kind that edits its vertices: removes
  // the vertex under the mouse or inserts one on the edge; true when it did.
  bool RightClickEdit(int32_t X, int32_t Y);
  // Drops the handles' references to a vertex that goes (null: to all).
  void ForgetVertex(const TZQPaperPoint* AVertex);
};

// A class reference for the by-class look-ups: true for an object of the
// class or of a subclass.
struct TZQPaperClass {
  bool (*IsInstance)(const TZQPaperPoints* AObject) = nullptr;
};
template <class T>
constexpr TZQPaperClass PaperClassOf() {
  return {[](const TZQPaperPoints* AObject) { return dynamic_cast<const T*>(AObject) != nullptr; }};
}

using TZQPaperObjectEvent = std::function<void(TZQPaperPoints* AObject)>;
using TZQPaperLayerChangeEvent = std::function<void(int32_t ANewLayer)>;
using TZQPaperNotifyEvent = std::function<void(TObject* Sender)>;

// ---- the objects under the last pressed point ------------------------------------

class TZQSelectionList : public TObject {
 public:
  explicit TZQSelectionList(TZQVirtualPaper* AVirtualPaper);

  // The objects whose body holds (AX, AY), in the paper's order; false when
  // the point is the last one built or the objects are the same as before.
  bool Build(int32_t AX, int32_t AY);
  // The entry after the active one that is not the paper's selected object
  // (unless it is the only one); null when there is none.
  TZQPaperPoints* Next();
  // The entry before the active one.
  TZQPaperPoints* Prev();
  void Clear();
  // Drops AObject from the entries; the active index stays on its entry.
  void Remove(TZQPaperPoints* AObject);
  TZQPaperPoints* GetObjectByIndex(int32_t Index) const;
  int32_t Count() const;
  int32_t ActiveIndex() const { return FActiveIndex; }

 private:
  std::shared_ptr<TZQObjectList<TZQPaperPoints*>> FSelections;
  int32_t FActiveIndex = -1;
  TZQVirtualPaper* FVirtualPaper;
  TPoint FPrevBuildCoord{-1, -1};
};

// ---- the paper -------------------------------------------------------------------

class TZQVirtualPaper : public TObject {
 public:
  enum class TZQVirtualPaperMouseMode : uint8_t { mmNone, mmCreate, mmMove, mmModify };
  enum class TZQRoundMode : uint8_t { rmDown, rmUp };

  TZQVirtualPaper(TWinControl* AOwner, TZQVirtualPaperMode AMode, bool ATransformMode);
  // Always with the untransformed renderer; every caller passes false.
  TZQVirtualPaper(TWinControl* AOwner, const TRect& AClientArea, TZQVirtualPaperMode AMode,
                  bool ATransformMode);
  ~TZQVirtualPaper() override;

  // The common path of the Add operations: appends the object (made with
  // this paper), selects it without a layer switch and fires OnCreateObject
  // and OnSelectionChange. No creation limit applies. Returns the object.
  TZQPaperPoints* AddCreatedObject(std::unique_ptr<TZQPaperPoints> AObject);

  // ---- polygons and arrows from code; null when nothing was added
  TZQPaperPolygon* AddPolygon(std::span<const TPoint> APoints, bool AVirtual);
  // x, y pairs.
  TZQPaperPolygon* AddPolygon(std::span<const int16_t> APoints, bool AVirtual);
  TZQPaperPolygon* AddPolygon(std::span<const TPoint> APoints, bool AVirtual, uint32_t AColor,
                              uint32_t ABorderColor);
  // Needs more than 2 point items.
  TZQPaperPolygon* AddPolygon(const IZQDataPtr& AData, bool AVirtual);
  // Needs the four corners: head 0 and 1, tail 2 and 3.
  TZQPaperArrow* AddArrow(std::span<const TPoint> AMask, bool AVirtual);

  // ---- dots, lines and directions from code
  TZQPaperDot* AddDot(int32_t AX, int32_t AY, bool AVirtual);
  TZQPaperLine* AddLine(int32_t AStartX, int32_t AStartY, int32_t AEndX, int32_t AEndY, bool AVirtual);
  TZQPaperLine* AddLine(int32_t AStartX, int32_t AStartY, int32_t AEndX, int32_t AEndY, bool AVirtual,
                        uint32_t AColor, uint32_t ABorderColor);
  // Point items 0 and 1; a shorter list gives a line without points.
  TZQPaperLine* AddLine(const IZQDataPtr& AData, bool AVirtual);
  TZQPaperDirection* AddDirection(int32_t AStartX, int32_t AStartY, int32_t AEndX, int32_t AEndY,
                                  bool AVirtual);
  TZQPaperThresholdDirection* AddThresholdedDirection(int32_t APosX, int32_t APosY, int32_t ALength,
                                                      double ADirectionInDegree, double ATresholdInDegree,
                                                      bool AShowThreshold);
  // Pointing right, without thresholds.
  TZQPaperThresholdDirection* AddThresholdedDirection(int32_t APosX, int32_t APosY, int32_t ALength);
  // ---- tripwires from code: a point list, a segment list or the points
  TZQPaperTripWire* AddTripWire(const IZQDataPtr& ACoordsData, bool AVirtual);
  TZQPaperTripWire* AddTripWireFromArrayZQData(const IZQDataPtr& ACoordsData, bool AVirtual);
  TZQPaperTripWire* AddTripWire(std::span<const TPoint> APoints, bool AVirtual);
  // ---- rectangles from code: corners, the edges' items or the virtual
  // segment items
  TZQPaperRectangle* AddRectangle(int32_t AX, int32_t AY, int32_t AX1, int32_t AY1, bool AVirtual);
  TZQPaperRectangle* AddRectangle(const IZQDataPtr& AData, bool AVirtual);
  TZQPaperRectangle* AddRectangleWireFromArrayZQData(const IZQDataPtr& ACoordsData);
  // ---- perspective objects from code: the corners, or the virtual point
  // items of a saved direction
  TZQPaperPerspctivedDirection* AddPersDirection(int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                 int32_t AStartY1, int32_t AEndX, int32_t AEndY,
                                                 int32_t AEndX1, int32_t AEndY1, int32_t AStartThickness,
                                                 int32_t AEndThickness, bool AVirtual);
  TZQPaperPerspctivedDirection* AddPersDirection(const IZQDataPtr& AData);
  // AHeightA and AHeightB are the tips of the two height vectors.
  TZQPaperPerspctiveCalibrator* AddPersCalibrator(int32_t AStartX, int32_t AStartY, int32_t AStartX1,
                                                  int32_t AStartY1, int32_t AEndX, int32_t AEndY,
                                                  int32_t AEndX1, int32_t AEndY1, const TPoint& AHeightA,
                                                  const TPoint& AHeightB, bool AVirtual);
  // ---- polygon sets (polygons and arrows) of ALayer, -1: of every layer
  IZQDataPtr SavePolysToZQData(int32_t ALayer) const;
  IZQDataPtr SavePolysToArrayZQData(int32_t ALayer) const;
  // Each array turned as the picture is: from AFrameWidth to AFrameHeight.
  IZQDataPtr SavePolysToArrayZQData(int32_t ALayer, TZQRotationType ARotateType, int32_t AFrameWidth,
                                    int32_t AFrameHeight) const;
  // Add to what is there.
  void LoadPolysFromZQData(const IZQDataPtr& AData);
  void LoadPolysFromArrayZQData(const IZQDataPtr& AData);

  // ---- editing with the mouse: a host routes its control's events here,
  // in the control's client pixels
  void OnMouseDown(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  bool InModify() const { return FInModify; }

  // ---- drawing
  // The editor's paint into its owner control; the first one without a
  // client area takes the control's client rect as the area.
  void Paint(TZQDirectX* ADirectX);
  // The overlays' paint into a video panel.
  void Paint(TZQDirectX* ADirectX, const TZQDXRect& APanel);
  void SetDirectX(TZQDirectX* ADirectX, bool ACreateFont);
  void SetZoomableMode(bool AEnable);
  // Only in the zoomable mode.
  void SetZoomFactor(float AZoom);
  void SetPaperTransform(TZQDirectX* ADirectX, const D3DVIEWPORT9& AViewPort, const D3DMATRIX& APorjection,
                         const D3DMATRIX& AView, const D3DMATRIX& AWorld);
  // APos on the screen (projected in the zoomable mode) with ALOfsRect's
  // edges as distances from it.
  TZQDXRect GetTransformedTextRect(const D3DXVECTOR2& APos, const TRect& LOfsRect) const;
  // ALabel on its box in the rect ABound pixels round the (projected) point.
  void RenderLabelForPoint(TZQDirectX* ADirectX, const std::string& ALabel, const TPoint& APoint,
                           uint32_t AFormat, int32_t ABound);
  void RenderPolysDependOnHardware(const TZQDXRect& ATargetRect);
  // The exact even-odd fill of every polygon through the stencil buffer.
  void RenderPolysWithStencil();
  // The polygons drawn into a bitmap, copied into the mask texture and
  // added over the picture; outlines when the texture cannot be made.
  void RenderPolysWithBitmap();
  // A new 32-bit bitmap of TargetSize, black, with every polygon drawn in.
  std::unique_ptr<TBitmap> CreateBitmapFromPolygons(const TPoint& TargetSize);
  void CreateBitmapTextureFromBitmap();
  // Exactly 4 coordinates turn the explicit ones on; any other count off.
  void SetStencilTextureCoors(std::span<const D3DXVECTOR2> ATextCoors);
  bool UseStencilTextCoors() const { return FUseStencilTextCoors; }

  // ---- look-ups; null outside the range
  TZQPaperPoints* GetObject(int32_t Index) const;
  int32_t GetObjectCount() const;
  int32_t ObjectCount() const { return GetObjectCount(); }
  TZQPaperPoints* GetObjectByClass(int32_t Index, TZQPaperClass AClass) const;
  // Line kinds, directions included.
  TZQPaperLine* GetLine(int32_t Index) const;
  // Polygon kinds, arrows included.
  TZQPaperPolygon* GetPolygon(int32_t Index) const;
  TZQPaperThresholdDirection* GetDirection(int32_t Index) const;
  TZQPaperRectangle* GetRectangle(int32_t Index) const;
  // The first line kind whose vertices 0 and 1 are exactly AStart and AEnd,
  // both taken to pixels at the owner control's width.
  TZQPaperLine* GetLineByVirtualCoords(const TPoint& AStart, const TPoint& AEnd) const;
  int32_t GetObjectCountByClass(TZQPaperClass AClass) const;
  int32_t GetObjectCountByLayer(int32_t ALayer) const;
  // The object's position in the list; -1 when absent.
  int32_t IndexOfObject(const TZQPaperPoints* AObject) const;
  // The objects in list order, valid until the list changes.
  std::span<TZQPaperPoints* const> Objects() const;

  // ---- layers, selection, deletion
  void AddLayer();
  void SetCurrentLayer(int32_t ACurrentLayer, bool ASelectFirst);
  void DeleteCurrentLayer();
  void DeleteObjectsInCurrentLayer();
  void SetSelected(TZQPaperPoints* ASelected);
  TZQPaperPoints* Selected() const { return FSelected; }
  void Delete(TZQPaperPoints* AObject, bool ARepaint);
  void DeleteSelected();
  void Clear();
  void ClearSelectionList();
  TZQSelectionList& SelectionList() { return *FSelectionList; }

  // ---- limits of mouse creation
  void SetMaxObjectCount(TZQVirtualPaperMode AType, int32_t AMax);
  int32_t MaxObjectCount(TZQVirtualPaperMode AType) const;
  int32_t MaxObject() const { return FMaxObject; }
  void SetMaxObject(int32_t AValue) { FMaxObject = AValue; }

  // ---- coordinates: W and H are the client area's size when there is one,
  // else the owner control's
  int32_t GetOwnerWidth() const;
  int32_t GetOwnerHeight() const;
  int32_t OwnerWidth() const { return GetOwnerWidth(); }
  int32_t OwnerHeight() const { return GetOwnerHeight(); }
  TRect GetClientArea() const { return FClientArea; }
  bool HasClientArea() const { return FHasClientArea; }
  TPoint GetVirtualPoint(int32_t AScreenX, int32_t AScreenY) const;
  // Virtual (AX, AY) as owner pixels: Y is in units of the width.
  TPoint GetPixelPoint(int32_t AX, int32_t AY) const;
  float GetCorrectedPointY(float AY) const;
  void SetClientArea(const TRect& AClientArea);
  double ImageAspect() const { return FImageAspect; }
  void SetImageAspect(double AAspect);
  void ChangeImageAspectWithoutReScale(double AAspect);
  void SetPointCorrection(int32_t ASourceWidth, int32_t ADestWidth);
  int32_t CorrectSourceWidth() const { return FCorrectSourceWidth; }
  int32_t CorrectDestWidth() const { return FCorrectDestWidth; }
  std::vector<TPoint> PointsFromNormalizedRange(std::span<const D3DXVECTOR2> APoints) const;
  TZQVectorArray PointsToNormalizedRange(std::span<const TPoint> APoints) const;
  TZQDXRect RectFromNormalizedRange(const TZQDXRect& ARect) const;
  TZQDXRect RectToNormalizedRange(const TZQDXRect& ARect) const;

  // ---- properties
  TZQVirtualPaperMode Mode() const { return FMode; }
  void SetMode(TZQVirtualPaperMode AValue) { FMode = AValue; }
  TWinControl* Owner() const { return FOwner; }
  TZQDirectX* DirectX() const { return FDirectX; }
  TZQDirectXObjectRenderer* DirectXRenderer() const { return FDirectXRenderer.get(); }
  int32_t LayerCount() const { return FLayerCount; }
  int32_t CurrentLayer() const { return FCurrentLayer; }
  float ZoomFactor() const { return FZoomFactor; }
  bool ZoomView() const { return FTransformMode; }
  const TPoint& DefaultPos() const { return FDefaultPos; }
  void SetDefaultPos(const TPoint& AValue) { FDefaultPos = AValue; }
  bool UseDefaultPos() const { return FUseDefaultPos; }
  void SetUseDefaultPos(bool AValue) { FUseDefaultPos = AValue; }
  TZQPaperPoints* CreatingObject() const { return FCreatingObject.get(); }
  bool IsObjectCreating() const { return FCreatingObject != nullptr; }
  TZQVirtualPaperMouseMode MouseMode() const { return FMouseMode; }
  bool StencilTextureMode() const { return FStencilTextureMode; }
  void SetStencilTextureMode(bool AValue) { FStencilTextureMode = AValue; }
  bool UseCurrentTexture() const { return FUseCurrentTexture; }
  void SetUseCurrentTexture(bool AValue) { FUseCurrentTexture = AValue; }
  bool InvertPolygonMode() const { return FInvertPolygonMode; }
  void SetInvertPolygonMode(bool AValue) { FInvertPolygonMode = AValue; }
  bool ForceRenderPolys() const { return FForceRenderPolys; }
  void SetForceRenderPolys(bool AValue) { FForceRenderPolys = AValue; }
  bool JustSameRender() const { return FJustSameRender; }
  void SetJustSameRender(bool AValue) { FJustSameRender = AValue; }
  bool JustSameSelection() const { return FJustSameSelection; }
  void SetJustSameSelection(bool AValue) { FJustSameSelection = AValue; }
  bool HoldObjectsInsideClientArea() const { return FHoldObjectsInsideClientArea; }
  void SetHoldObjectsInsideClientArea(bool AValue) { FHoldObjectsInsideClientArea = AValue; }
  float DefaultDirectionSize() const { return FDefaultDirectionSize; }
  void SetDefaultDirectionSize(float AValue) { FDefaultDirectionSize = AValue; }
  int32_t MaskTextureID() const { return FMaskTextureID; }
  const TRect& OwnerArea() const { return FOwnerArea; }

  TZQPaperLayerChangeEvent OnLayerChange;
  TZQPaperObjectEvent OnCreateObject;
  TZQPaperObjectEvent OnSelectionChange;
  TZQPaperNotifyEvent OnAfterStencilClear;
  TZQPaperObjectEvent OnAfterCreateObject;
  TZQPaperObjectEvent OnBeforeDeleteObject;

 private:
  // Removes and frees the objects of ALayer, last first, and with
  // AShiftHigher moves the objects above it one layer down; true when the
  // selected object was among those removed.
  bool RemoveObjectsOfLayer(int32_t ALayer, bool AShiftHigher);
  template <class T>
  T* AddKind(std::unique_ptr<T> AObject) {
    return static_cast<T*>(AddCreatedObject(std::move(AObject)));
  }
  // The creating object (a polygon in ACreatingArea, another kind in
  // AOwnerRect), then the objects in AArea, other layers first.
  void PaintObjects(TZQDirectX* ADirectX, const TRect& ACreatingArea, const TRect& AArea,
                    const TRect& AOwnerRect, bool AEditorPaint);
  // The polygon kinds in mask order: the one being drawn, then the list.
  std::vector<TZQPaperPolygon*> MaskPolygons() const;
  // ---- the mouse
  void RepaintOwner();
  // The selected object's own press; true when it started a drag.
  bool TryDrag(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  // Which object a press belongs to; true when the press is used up.
  bool SelectionStep(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y);
  void CreateWithMouse(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y);
  void FinishWithMouse();
  // The object drawn becomes a paper object, selected.
  void KeepCreating();
  void DiscardCreating();
  void StopCreating();

  TZQVirtualPaperMode FMode;
  TWinControl* FOwner;
  TZQDirectX* FDirectX = nullptr;
  std::shared_ptr<TZQObjectList<TZQPaperPoints*>> FObjects;
  bool FInModify = false;
  TZQPaperPoints* FSelected = nullptr;
  TRect FOwnerArea;  // the rect of the stencil clear
  int32_t FMaxObject = 2147483647;
  TZQVirtualPaperMouseMode FMouseMode = TZQVirtualPaperMouseMode::mmNone;
  TRect FClientArea;
  TPoint FDefaultPos;
  int32_t FLayerCount = 1;
  float FZoomFactor = 1.0f;
  std::array<int32_t, kZQVirtualPaperModeCount> FMaxObjects;
  double FImageAspect = 0.75;
  int32_t FCurrentLayer = 0;
  bool FHasClientArea = false;
  bool FUseDefaultPos = false;
  std::unique_ptr<TZQSelectionList> FSelectionList;
  int32_t FMaskTextureID = -1;
  std::unique_ptr<TZQPaperPoints> FCreatingObject;
  bool FJustSameRender = false;
  std::unique_ptr<TZQDirectXObjectRenderer> FDirectXRenderer;
  bool FForceRenderPolys = false;
  int32_t FCorrectDestWidth = -1;
  bool FInvertPolygonMode = false;
  bool FJustSameSelection = false;
  bool FUseCurrentTexture = false;
  bool FStencilTextureMode = false;
  int32_t FCorrectSourceWidth = -1;
  std::array<D3DXVECTOR2, 4> FStencilTextCoors{};
  bool FUseStencilTextCoors = false;
  float FDefaultDirectionSize = 2.0f;
  bool FHoldObjectsInsideClientArea = false;
  // Which edges of a rectangle (or arrow) being drawn follow the mouse.
  TZQRoundMode FXSide = TZQRoundMode::rmUp;
  TZQRoundMode FYSide = TZQRoundMode::rmUp;
  D3DMATRIX FView, FWorld;
  D3DVIEWPORT9 FViewPort{};
  D3DMATRIX FPorjection;
  bool FTransformMode;
};

}  // namespace duzudora
