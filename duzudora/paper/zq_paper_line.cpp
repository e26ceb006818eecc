#include "duzudora/paper/zq_paper_line.h"

#include <cmath>

#include "duzudora/core/zq_rounding.h"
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
  struct BlendOff {
    TZQDirectX* D;
    ~BlendOff() { D->SetAlphaBlend(false); }
  } blendOff{ADirectX};
  const float red = Selected ? 1.0f : 0.0f, green = Selected ? 0.0f : 1.0f;
  const uint32_t fill = ColorValue(red, green, 0, kDotFill);
  const uint32_t border = ColorValue(red * 0.75f, green * 0.75f, 0, kDotBorder);
  const int32_t r = Round(red * 255.0), g = Round(green * 255.0);
  renderer->RenderHoriztalAlphaLine(FPoint->Point(), 6, 0, r, g, 0, 64, 255);
  renderer->RenderVerticalAlphaLine(FPoint->Point(), 6, 0, r, g, 0, 64, 255);
  renderer->RenderCircle(FPoint->Point(), 4.0f / ZoomFactor(), fill, 1.0f, true, border);
}

// ---- TZQPaperLine ------------------------------------------------------------------

TZQPaperLine::TZQPaperLine(TWinControl* AOwner, TZQVirtualPaper* APaper, int32_t AX, int32_t AY, int32_t AX1,
                           int32_t AY1, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false) {
  FStart = AddPoint(AX, AY, AVirtual);
  FEnd = AddPoint(AX1, AY1, AVirtual);
}

TZQPaperLine::TZQPaperLine(TWinControl* AOwner, TZQVirtualPaper* APaper, const IZQDataPtr& AData, bool AVirtual)
    : TZQPaperPoints(AOwner, APaper, true, true, false, false) {
  LoadFromZQData(AData, AVirtual);
}

bool TZQPaperLine::IsSelected(int32_t AX, int32_t AY) {
  if (!FEnabled || !HasEnds()) return false;
  return IsPointNearLine(FStart->Vector(), FEnd->Vector(), kLineHalfWidth, float(AX), float(AY));
}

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
  renderer->RenderDirection(FStart->Vector(), FEnd->Vector(), FColor, FBorderColor, FPaper->DefaultDirectionSize());
  if (Selected) DrawPoints(ADirectX);
}

void TZQPaperDirection::OnMouseMove(TObject* Sender, TShiftState Shift, int32_t X, int32_t Y) {
  if (!HasEnds()) return TZQPaperPoints::OnMouseMove(Sender, Shift, X, Y);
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
      if (std::sqrt(double(v.x) * v.x + double(v.y) * v.y) < 0.001) break;
      FDir = v;
      FEnd->SetPoint(Round(FStart->X() + double(v.x)), Round(FStart->Y() + double(v.y)));
      break;
    }
    default:
      break;
  }
  if (PointDistance(FStart->Point(), FEnd->Point()) < kMinDirectionLength) {
    FEnd->SetPoint(end.X, end.Y);
    FStart->SetPoint(start.X, start.Y);
  }
  CalculateBound();
}

}  // namespace duzudora
