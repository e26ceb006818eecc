#pragma once
// TZQDXRect: a rectangle of single-precision edges that keeps its width,
// height, centre and area cached beside them. Edges are not ordered.
#include <cstdint>

#include "duzudora/core/zq_data.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/vcl/sets.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

enum class TZQRectAlign : uint8_t { raLeft, raTop, raRight, raBottom };
using TZQRectAligns = TSet<TZQRectAlign>;

struct TZQDXRect {
  float FArea = 0;
  D3DXVECTOR2 FDims;
  D3DXVECTOR2 FCenter;
  float FLeft = 0;
  float FTop = 0;
  float FRight = 0;
  float FBottom = 0;

  TZQDXRect() = default;
  TZQDXRect(float ALeft, float ATop, float ARight, float ABottom) { Init(ALeft, ATop, ARight, ABottom); }
  TZQDXRect(float ALeft, float ATop, const D3DXVECTOR2& ASize) { Init(ALeft, ATop, ASize); }
  // From integer edges.
  TZQDXRect(const TRect& ARect);  // NOLINT: implicit by design

  void Init(float ALeft, float ATop, float ARight, float ABottom);
  void Init(float ALeft, float ATop, const D3DXVECTOR2& ASize);
  void Clear() { Init(0, 0, 0, 0); }
  void UpdateCache();

  D3DXVECTOR2 GetTopLeft() const { return {FLeft, FTop}; }
  D3DXVECTOR2 GetTopRight() const { return {FRight, FTop}; }
  D3DXVECTOR2 GetBottomLeft() const { return {FLeft, FBottom}; }
  D3DXVECTOR2 GetBottomRight() const { return {FRight, FBottom}; }
  float GetWidth() const { return FDims.x; }
  float GetHeight() const { return FDims.y; }
  void SetLeft(float AValue);
  void SetTop(float AValue);
  void SetRight(float AValue);
  void SetBottom(float AValue);
  void SetWidth(float W);
  void SetHeight(float H);

  // Left and top rounded down, right and bottom up.
  operator TRect() const;  // NOLINT: implicit by design

  void Crop(const TZQDXRect& ABoundRect);
  TZQDXRect GetCropped(const TZQDXRect& ABoundRect) const;
  // Smaller by 2W on each axis for a positive W.
  void ChangeSize(float W);
  // Larger by 2W and 2H for positive W and H.
  void ChangeSize(float W, float H);
  void Melt(const TZQDXRect& ARect);
  void Scale(double AScale, TZQRectAligns AAlign);
  bool IsBoundRect(const TZQDXRect& ARect) const;
  bool IsCollide(const TZQDXRect& ARect) const;
  bool IsCollideRigid(const TZQDXRect& ARect) const;
  bool IsPointInside(const TPoint& APoint) const;
  bool IsPointInside(const D3DXVECTOR2& APoint) const;
  bool CompareRect(const TZQDXRect& ARect) const;
  IZQDataPtr SaveToZQData() const;
  void LoadFromZQData(const IZQDataPtr& AData);
};

// The bounding rectangle of both.
TZQDXRect operator+(const TZQDXRect& ARect, const TZQDXRect& ARectA);
TZQDXRect operator+(const TZQDXRect& ARect, const D3DXVECTOR2& AVector);
TZQDXRect operator-(const TZQDXRect& ARect, const D3DXVECTOR2& AVector);
TZQDXRect operator*(const TZQDXRect& ARect, const D3DXVECTOR2& AVector);
TZQDXRect operator*(const TZQDXRect& ARect, const TSize& ASize);
TZQDXRect operator*(const TZQDXRect& ARect, float s);
// Each pair of edges within 1e-30.
bool operator==(const TZQDXRect& A, const TZQDXRect& B);

}  // namespace duzudora
