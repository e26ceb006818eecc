/*
 * Draws, hit-tests and drags a dot, a line, an arrow and an arrow with two threshold arms, all
 * built on the point list of TZQPaperPoints. The line-based figures pass through BeginDraw, which
 * either prepares the device or tells the caller to draw nothing. For the threshold arrow, a mouse
 * press runs the hit test, which records the part that was hit; moves then turn that recorded
 * part, and the release returns to idle. Its arms are kept as vectors relative to the start point
 * and are derived from the main direction, so the main direction has to be up to date before they
 * are computed.
 */
#include "duzudora/paper/zq_paper_line.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/vcl/forms.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

// Single-precision colour channels to an ARGB byte: clamped, then rounded.
uint32_t ColorByte(float AValue) {
  if (AValue > 1.0f) return 255;
  if (AValue < 0.0f) return 0;
  return uint32_t(Trunc(AValue * 255.0 + 0.5));
}

// Packs alpha into the top byte, then red, green and blue. The fill of an unselected dot has alpha
// 0.3, which becomes 77, and full green, which gives 0x4D00FF00.
uint32_t ColorValue(float R, float G, float B, float A) {
  return ColorByte(A) << 24 | ColorByte(R) << 16 | ColorByte(G) << 8 | ColorByte(B);
}

constexpr float kDotFill = 0.3f;
constexpr float kDotBorder = 0.5f;
constexpr double kDotHitRadius = 5.0;
constexpr double kLineHalfWidth = 3.0;
constexpr double kMinDirectionLength = 20.0;

}  // namespace

// ---- TZQPaperDot -------------------------------------------------------------------

TZQPaperDot::TZQPaperDot(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false), FPoint(AddPoint(AX, AY, AVirtual)) {}

bool TZQPaperDot::IsSelected(int32_t AX, int32_t AY) {
  if (!FEnabled) return false;
  return PointDistance(FPoint->Point(), {AX, AY}) <= kDotHitRadius;
}

void TZQPaperDot::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  if (!FEnabled || !ADirectX || !renderer) return;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  TZQBlendOffGuard blendOff{ADirectX};
  const float red = Selected ? 1.0f : 0.0f, green = Selected ? 0.0f : 1.0f;
  const uint32_t fill = ColorValue(red, green, 0, kDotFill);
  const uint32_t border = ColorValue(red * 0.75f, green * 0.75f, 0, kDotBorder);
  const int32_t r = Round(red * 255.0), g = Round(green * 255.0);
  renderer->RenderHoriztalAlphaLine(FPoint->Point(), 6, 0, r, g, 0, 64, 255);
  renderer->RenderVerticalAlphaLine(FPoint->Point(), 6, 0, r, g, 0, 64, 255);
  // The radius is divided by the zoom factor: 4 at zoom 1, 2 at zoom 2.
  renderer->RenderCircle(FPoint->Point(), 4.0f / ZoomFactor(), fill, 1.0f, true, border);
}

// ---- TZQPaperLine ------------------------------------------------------------------

TZQPaperLine::TZQPaperLine(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, int32_t AX1,
                           int32_t AY1, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false) {
  FStart = AddPoint(AX, AY, AVirtual);
  FEnd = AddPoint(AX1, AY1, AVirtual);
}

TZQPaperLine::TZQPaperLine(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData,
                           bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false) {
  // Both end pointers are still null here and stay null when the list is too short, which is why
  // drawing, hit testing and Length() ask HasEnds() first.
  LoadFromZQData(AData, AVirtual);
}

bool TZQPaperLine::IsSelected(int32_t AX, int32_t AY) {
  if (!FEnabled || !HasEnds()) return false;
  return IsPointNearLine(FStart->Vector(), FEnd->Vector(), kLineHalfWidth, float(AX), float(AY));
}

// Returns null when the figure is disabled, has no paper, device or renderer, or lacks its ends.
// Device state is changed only after all these checks, and a non-null result also tells the caller
// that FPaper, FStart and FEnd are set.
TZQDirectXObjectRenderer* TZQPaperLine::BeginDraw(TZQDirectX* ADirectX) const {
  TZQDirectXObjectRenderer* renderer = FPaper ? FPaper->DirectXRenderer() : nullptr;
  if (!FEnabled || !ADirectX || !renderer || !HasEnds()) return nullptr;
  ADirectX->SetTexture(-1);
  ADirectX->SetAlphaTest(false);
  ADirectX->SetAlphaBlend(true);
  return renderer;
}

void TZQPaperLine::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = BeginDraw(ADirectX);
  if (!renderer) return;
  renderer->RenderLine(FStart->Vector(), FEnd->Vector(), FColor, FBorderColor, 2.0f / ZoomFactor());
  if (Selected) DrawPoints(ADirectX);
}

void TZQPaperLine::SetStartPoint(int32_t AX, int32_t AY) {
  if (FStart) FStart->SetPoint(AX, AY);
  CalculateBound();
}

void TZQPaperLine::SetEndPoint(int32_t AX, int32_t AY) {
  if (FEnd) FEnd->SetPoint(AX, AY);
  CalculateBound();
}

void TZQPaperLine::SetColors(uint32_t AColor, uint32_t ABorderColor) {
  FColor = AColor;
  FBorderColor = ABorderColor;
}

float TZQPaperLine::Length() const {
  return HasEnds() ? float(VectorDistance(FStart->Vector(), FEnd->Vector())) : 0.0f;
}

IZQDataPtr TZQPaperLine::SaveToZQData(bool AVirtual) const { return SavePointListToZQData(AVirtual); }

void TZQPaperLine::LoadFromZQData(const IZQDataPtr& AData, bool AVirtual) {
  // Two items are needed before any point is added, so a short list never leaves a line with one
  // end. Items after the second are ignored.
  if (!AData || AData->GetCount() < 2) return;
  for (int32_t i = 0; i < 2; ++i) {
    const IZQDataPtr item = AData->ReadZQData(i);
    (i == 0 ? FStart : FEnd) = AddPoint(item->ReadInteger("X", 0), item->ReadInteger("Y", 0), AVirtual);
  }
}

// ---- TZQPaperDirection -------------------------------------------------------------

D3DXVECTOR2 TZQPaperDirection::Direction() const {
  if (!HasEnds()) return {0, 0};
  return {float(FEnd->X() - FStart->X()), float(FEnd->Y() - FStart->Y())};
}

void TZQPaperDirection::Draw(TZQDirectX* ADirectX, const TRect& /*ATargetRect*/, bool Selected) {
  TZQDirectXObjectRenderer* renderer = BeginDraw(ADirectX);
  if (!renderer) return;
  renderer->RenderDirection(FStart->Vector(), FEnd->Vector(), FColor, FBorderColor,
                            FPaper->DefaultDirectionSize());
  if (Selected) DrawPoints(ADirectX);
}

void TZQPaperDirection::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  if (!HasEnds()) return TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
  // The positions are copied before the base class handles the move, because it may shift the
  // points and the length check at the end needs the old ones.
  const TPoint start = FStart->Point(), end = FEnd->Point();
  TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
  switch (FMouseMode) {
    case kPaperModeIdle:
      if (IsSelected(X, Y)) Screen().SetCursor(crSizeAll);
      break;
    case kPaperModeDragObject:
      TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
      break;
    case kPaperModeDragDirection: {
      const D3DXVECTOR2 v{float(X - FStart->X()), float(Y - FStart->Y())};
      // The coordinates are whole numbers, so this is true only with the mouse exactly on the
      // start point, where there is no direction to follow.
      if (std::sqrt(double(v.x) * v.x + double(v.y) * v.y) < 0.001) break;
      FDir = v;
      FEnd->SetPoint(Round(FStart->X() + double(v.x)), Round(FStart->Y() + double(v.y)));
      break;
    }
    default:
      break;
  }
  // Both ends go back together, whichever of them moved. With the start at (0,0) and the end at
  // (30,0), dragging the end to (10,0) leaves 10 pixels, less than 20, so the end returns to
  // (30,0).
  if (PointDistance(FStart->Point(), FEnd->Point()) < kMinDirectionLength) {
    FEnd->SetPoint(end.X, end.Y);
    FStart->SetPoint(start.X, start.Y);
  }
  CalculateBound();
}

}  // namespace duzudora

namespace duzudora {

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr float kHalfPi = 3.1415927f / 2;

// Clockwise from the X axis on the screen, 0 .. 2 pi.
float ScreenAngle(const D3DXVECTOR2& V) { return AngleBetweenVectors(V, {1, 0}, true); }

// Divides by the length of V, so V must not be zero; SetDirByCoord turns such vectors away before
// calling.
D3DXVECTOR2 ScaledTo(const D3DXVECTOR2& V, double ALength) {
  const double l = std::sqrt(double(V.x) * V.x + double(V.y) * V.y);
  return {float(V.x * ALength / l), float(V.y * ALength / l)};
}

// AEnd moved to where start -> end leaves ARect, if it does.
D3DXVECTOR2 Clipped(const TRect& ARect, const D3DXVECTOR2& AStart, const D3DXVECTOR2& AEnd) {
  D3DXVECTOR4 edgeStart, edgeEnd, hit;
  if (SegmentRectIntersection(TZQDXRect(ARect), {AStart.x, AStart.y, 0, 1}, {AEnd.x, AEnd.y, 0, 1}, edgeStart,
                              edgeEnd, hit))
    return {hit.x, hit.y};
  return AEnd;
}

}  // namespace

// An angle just below a full turn can read as 360: 359.6 is rounded up. The two bytes added are
// the degree sign in UTF-8, so the text has to be decoded as UTF-8 before it is drawn.
std::string DegreesLabel(double ADegrees) {
  // Halves away from zero, as the fixed-point text form rounds.
  return std::to_string(std::llround(ADegrees)) + "\xC2\xB0";
}

// The arrow widths grow with the length up to a cap. A length of 120 gives a main width of 10 and
// a threshold width of 8; the caps of 13 and 10 are reached at lengths 156 and 150.
TZQPaperThresholdDirection::TZQPaperThresholdDirection(TWinControl* AOwner, TZQVirtualPaper* APaper,
                                                       int32_t AX, int32_t AY, int32_t ALength,
                                                       double ADirInDigree, double ATresholdInDegree,
                                                       bool AShowTreshold)
    : TZQPaperLine(AOwner, APaper, AX, AY, AX, AY + ALength, false),
      FDir{0, float(ALength)},
      FLength(ALength),
      FMainWidth(std::min(float(ALength) / 12, 13.0f)),
      FShowTreshold(AShowTreshold),
      FTresholdWidth(std::min(float(ALength) / 15, 10.0f)) {
  // The direction must be set before the threshold, because the threshold arms are laid out around
  // FDir.
  SetDirectionInDegress(ADirInDigree);
  SetDirectionTresholdInDegress(ATresholdInDegree);
}

double TZQPaperThresholdDirection::DirectionInDegress() const {
  // The X axis comes first here, the reverse of ScreenAngle, so the angle runs counter-clockwise
  // on the screen.
  return float(AngleBetweenVectors({1, 0}, FDir, true) * kDegreesPerRadian);
}

void TZQPaperThresholdDirection::SetDirectionInDegress(double AValue) {
  const double r = AValue * kDegree;
  // Screen Y grows downwards, so the sine is negated to make 90 point up. With length 200, 30
  // degrees gives about (173.2, -100).
  FDir = {float(std::cos(r) * FLength), float(-std::sin(r) * FLength)};
  FEnd->SetPoint(Round(FStart->X() + double(FDir.x)), Round(FStart->Y() + double(FDir.y)));
  CalculateBound();
}

double TZQPaperThresholdDirection::DirectionTresholdInDegress() const {
  // The angle is unsigned, so it does not tell on which side of the main arrow threshold A lies.
  return float(AngleBetweenVectors(FDir, FTresholdDirA, false) * kDegreesPerRadian);
}

void TZQPaperThresholdDirection::SetDirectionTresholdInDegress(double AValue) {
  // ScreenAngle runs clockwise with Y down, so the sines below need no negation. The arms are 0.8
  // of the main length. With length 100, the main arrow pointing right and a threshold of 30, A
  // becomes about (69.3, 40) and B about (69.3, -40).
  const double a = ScreenAngle(FDir), t = AValue * kDegree, l = FLength * 0.8;
  FTresholdDirA = {float(std::cos(a + t) * l), float(std::sin(a + t) * l)};
  FTresholdDirB = {float(std::cos(a - t) * l), float(std::sin(a - t) * l)};
}

// Both vectors are relative to the start point. The shortened tip p is reflected through q, its
// nearest point on the main segment, as 2q - p. With the start at (0,0), the end at (100,0) and a
// source of (60,80), the source becomes (48,64), q is (48,0) and the other arm is (48,-64). Past
// 90 degrees q would be the start itself and the result no longer a mirror image across the line.
// FEnd must already hold the new direction when this is called.
void TZQPaperThresholdDirection::Mirror(D3DXVECTOR2& ASource, D3DXVECTOR2& AOther) const {
  ASource = {ASource.x * 0.8f, ASource.y * 0.8f};
  const D3DXVECTOR2 start = FStart->Vector();
  const D3DXVECTOR2 p{start.x + ASource.x, start.y + ASource.y};
  const D3DXVECTOR2 q = ClosestPointOnSegment(start, FEnd->Vector(), p);
  AOther = {2 * q.x - p.x - start.x, 2 * q.y - p.y - start.y};
}

void TZQPaperThresholdDirection::SetDirByCoord(int32_t AX, int32_t AY) {
  D3DXVECTOR2 v{float(AX - FStart->X()), float(AY - FStart->Y())};
  if (std::sqrt(double(v.x) * v.x + double(v.y) * v.y) < 0.001) return;
  v = ScaledTo(v, FLength);
  switch (FSelectedDir) {
    case TZQSelectedDir::sdMain: {
      // The difference may be negative or pass through zero, but sine and cosine are periodic, so
      // it needs no wrapping. Turning from 350 to 10 degrees gives -340, and an arm at 20 goes to
      // -320, the same as 40.
      const float turn = ScreenAngle(v) - ScreenAngle(FDir);
      FDir = v;
      // The end has to move before Mirror below, which reads the main line from the points and not
      // from FDir.
      FEnd->SetPoint(Round(FStart->X() + double(v.x)), Round(FStart->Y() + double(v.y)));
      const double g = double(ScreenAngle(FTresholdDirA)) + turn;
      // Rebuilt at full length because Mirror shortens it to 0.8. Starting from the already
      // shortened arm would shrink it further with each move.
      FTresholdDirA = {float(std::cos(g) * FLength), float(std::sin(g) * FLength)};
      Mirror(FTresholdDirA, FTresholdDirB);
      break;
    }
    case TZQSelectedDir::sdTreshA:
      // An arm dragged more than 90 degrees away from the main arrow is held at 90, and both arms
      // are laid out afresh. This keeps Mirror within the range where its nearest point is a true
      // foot on the main line.
      if (AngleBetweenVectors(FDir, v, false) > kHalfPi) {
        SetDirectionTresholdInDegress(90);
        break;
      }
      FTresholdDirA = v;
      Mirror(FTresholdDirA, FTresholdDirB);
      break;
    case TZQSelectedDir::sdTreshB:
      if (AngleBetweenVectors(v, FDir, false) > kHalfPi) {
        SetDirectionTresholdInDegress(90);
        break;
      }
      FTresholdDirB = v;
      Mirror(FTresholdDirB, FTresholdDirA);
      break;
    case TZQSelectedDir::sdNone:
      break;
  }
  CalculateBound();
}

// Besides answering, this sets FSelectedDir, which SetDirByCoord later uses to choose what to
// turn. A disabled figure leaves the previous choice in place.
bool TZQPaperThresholdDirection::IsSelected(int32_t AX, int32_t AY) {
  if (!FEnabled) return false;
  const D3DXVECTOR2 start = FStart->Vector();
  if (FShowTreshold) {
    const std::pair<TZQSelectedDir, D3DXVECTOR2> arms[] = {{TZQSelectedDir::sdTreshA, FTresholdDirA},
                                                           {TZQSelectedDir::sdTreshB, FTresholdDirB}};
    // The arms come first because their band of 4 is narrower than the main arrow's 6. At small
    // thresholds they overlap, and the main arrow would otherwise take the hit.
    for (const auto& [part, arm] : arms) {
      if (IsPointNearLine(start, {start.x + arm.x, start.y + arm.y}, 4, float(AX), float(AY))) {
        FSelectedDir = part;
        return true;
      }
    }
  }
  const bool main = IsPointNearLine(start, FEnd->Vector(), 6, float(AX), float(AY));
  FSelectedDir = main ? TZQSelectedDir::sdMain : TZQSelectedDir::sdNone;
  return main;
}

void TZQPaperThresholdDirection::OnMouseDown(TObject* /*Sender*/, TMouseButton Button, TShiftState /*Shift*/,
                                             int32_t X, int32_t Y) {
  if (!IsSelected(X, Y)) {
    FMouseMode = kPaperModeIdle;
    return;
  }
  FSelected = true;
  const TRect box = FStart->BoundRect();
  // The comparisons are strict, so a press on the edge of the start point's box does not count as
  // inside it. Inside the box, any button starts moving the whole figure.
  if (X > box.Left && X < box.Right && Y > box.Top && Y < box.Bottom) {
    FMouseMode = kPaperModeDragObject;
    FDragPos = FStartDragPos = {X, Y};
  } else if (Button == TMouseButton::mbLeft) {
    FMouseMode = kPaperModeDragDirection;
  }
}

void TZQPaperThresholdDirection::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  switch (FMouseMode) {
    case kPaperModeDragObject:
      TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
      break;
    // The hit test is not repeated during a turn, so the part chosen at the press stays chosen
    // even when the mouse passes over another arrow.
    case kPaperModeDragDirection:
      SetDirByCoord(X, Y);
      break;
    case kPaperModeIdle:
      if (IsSelected(X, Y)) Screen().SetCursor(crSizeAll);
      break;
    default:
      break;
  }
}

void TZQPaperThresholdDirection::OnMouseUp(TObject* Sender, TMouseButton Button, TShiftState Shift, int32_t X,
                                           int32_t Y) {
  TZQPaperPoints::OnMouseUp(Sender, Button, Shift, X, Y);
  FMouseMode = kPaperModeIdle;
}

void TZQPaperThresholdDirection::Draw(TZQDirectX* ADirectX, const TRect& ATargetRect, bool /*Selected*/) {
  TZQDirectXObjectRenderer* renderer = BeginDraw(ADirectX);
  if (!renderer) return;
  const float zoom = ZoomFactor();
  const D3DXVECTOR2 start = FStart->Vector();
  // The arms are drawn before the main arrow, so the main arrow lies on top where they meet near
  // the start. Clipping the ends to the target rectangle puts an arrow's head at the border when
  // its tip would fall outside.
  if (FShowTreshold) {
    for (const D3DXVECTOR2& arm : {FTresholdDirA, FTresholdDirB})
      renderer->RenderDirection(start, Clipped(ATargetRect, start, {start.x + arm.x, start.y + arm.y}),
                                0x800000C8u, 0xFF0000FFu, FTresholdWidth / zoom);
  }
  renderer->RenderDirection(start, Clipped(ATargetRect, start, FEnd->Vector()), 0x80C80000u, 0xFFFF0000u,
                            FMainWidth / zoom);
  ADirectX->SetAlphaBlend(false);
  renderer->RenderTexturedRect(FStart->GetDrawRect(zoom), 0xFF0000FFu);
  // FDir has the length of the arrow, so this places the direction label a fifth of that length
  // beyond the tip: 20 pixels for length 100 at zoom 1, 10 at zoom 2. The threshold label goes the
  // same distance behind the start, away from the first one.
  const float reach = 0.2f / zoom;
  const D3DXVECTOR2 end = FEnd->Vector();
  ADirectX->RenderText(
      Utf8ToUtf16(DegreesLabel(DirectionInDegress())),
      FPaper->GetTransformedTextRect({end.x + FDir.x * reach, end.y + FDir.y * reach}, {25, 10, 25, 10}), 5,
      true, false);
  if (FShowTreshold)
    ADirectX->RenderText(Utf8ToUtf16(DegreesLabel(DirectionTresholdInDegress())),
                         FPaper->GetTransformedTextRect({start.x - FDir.x * reach, start.y - FDir.y * reach},
                                                        {25, 10, 25, 10}),
                         5, true, false);
  renderer->SetFVF();
}

}  // namespace duzudora
