#pragma once
// Plain helpers the renderer, the overlays and the geometry editor share:
// virtual/pixel coordinates through the library, small integer and
// floating-point geometry, pixel rows between a picture and a locked surface,
// time and text helpers.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "duzudora/core/zq_list.h"
#include "duzudora/platform/d3d9/d3d9_types.h"
#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

// The colour the device and the display resources clear to; 0 from start-up.
extern TColor ClearColor;
// The colours of the default text bitmaps: background, shadow, text, outline.
extern TColor TextBitmapBackColor;
extern TColor TextBitmapShadowColor;
extern TColor TextBitmapTextColor;
extern TColor TextBitmapOutlineColor;

// ---- coordinates (computed by the library) ------------------------------------

TPoint VirtualToPixel(const TPoint& P, int32_t AResolution);
TPoint PixelToVirtual(const TPoint& P, int32_t AResolution);
TRect VirtualRectToPixel(const TRect& ARect, int32_t AResolution);

// ---- geometry ------------------------------------------------------------------

// Strictly inside: false on the border.
bool IsPointInRect(const TRect& ARect, int32_t X, int32_t Y);
float PointDistance(const D3DXVECTOR2& A, const D3DXVECTOR2& B);
D3DXVECTOR4 Vector2ToVector4(const D3DXVECTOR2& V);
D3DXVECTOR2 Vector4ToVector2(const D3DXVECTOR4& V);
TRect MakeRect(int32_t L, int32_t T, int32_t R, int32_t B);
TRect IntersectRects(const TRect& A, const TRect& B);
TRect MoveRectInside(const TRect& A, const TRect& B);
// Points 0..ALastIndex of APoints; false when ALastIndex lies beyond them.
bool IsPointInConvexPolygon(std::span<const D3DXVECTOR2> APoints, int32_t ALastIndex, float X, float Y);
bool IsPointInPolygon(std::span<const TPoint> APoints, int32_t ALastIndex, int32_t X, int32_t Y);
float AngleBetweenVectors(const D3DXVECTOR2& V1, const D3DXVECTOR2& V2, bool AFullCircle);
TRect GetPointsBound(std::span<const TPoint> APoints);
bool SegmentRectIntersection(const TZQDXRect& ARect, const D3DXVECTOR4& P1, const D3DXVECTOR4& P2,
                             D3DXVECTOR4& AEdgeStart, D3DXVECTOR4& AEdgeEnd, D3DXVECTOR4& APoint);
bool LineIntersection(const D3DXVECTOR2& P1, const D3DXVECTOR2& P2, const D3DXVECTOR2& P3,
                      const D3DXVECTOR2& P4, D3DXVECTOR2& P);
TRect EvenRect(const TRect& ARect);
bool IsPointNearLine(const D3DXVECTOR2& A, const D3DXVECTOR2& B, double AHalfWidth, float X, float Y);

// ---- pixel rows -----------------------------------------------------------------

// The picture's rows into ABits at APitch; YUV420P as Y, V, U (YV12) with the
// chroma planes at half pitch.
void CopyImageToBits(const IZQImagePtr& AImage, void* ABits, int32_t APitch);
// The reverse; NV12 takes its interleaved chroma rows at the full pitch.
// The chroma planes start after ASurfaceHeight rows (0: the image's height),
// as surfaces may be taller than their picture.
void CopyBitsToImage(const IZQImagePtr& AImage, const void* ABits, int32_t APitch,
                     int32_t ASurfaceHeight = 0);

// ---- text and time --------------------------------------------------------------

// hh:mm:ss.zzz, mm:ss.zzz, hh:mm:ss or mm:ss; the milliseconds cut to
// AMSecDigits characters.
std::string MSecToTimeText(int64_t AMSec, bool AShowHours, bool AShowMSec, int32_t AMSecDigits);
std::string MSecToTimeTextA(int64_t AMSec, bool AShowHours, bool AShowMSec, int32_t AMSecDigits);
// The pieces between separators, empty ones included; the first character is
// never a separator; a text of fewer than 2 characters is added whole.
void SplitText(const std::string& AText, char ASeparator, IZQList<std::string>& AList);
// Opaque ARGB of a GDI colour ($00BBGGRR).
uint32_t ColorToARGB(TColor AColor);

// The text's outlines in the rectangle (its right and bottom edges excluded),
// outlined with the pen when APenWidth > 0 and then filled; anti-aliased.
// AAlign and ALineAlign are StringAlignment values; AStyle a FontStyle.
void DrawOutlinedText(HDC ADC, const TRect& ARect, std::u16string_view AText, float AFontSize,
                      uint32_t AFillColor, float APenWidth, uint32_t APenColor, int32_t AAlign,
                      int32_t ALineAlign, bool AVertical, int32_t AStyle, const char16_t* AFontName,
                      bool AWrap);
// A 32-bit bitmap of ASize in ABackColor with the text in "Arial": first its
// shadow moved by AShadowOffset, then the text with its outline.
std::unique_ptr<TBitmap> CreateTextBitmap(std::u16string_view AText, TColor ABackColor, uint32_t AShadowColor,
                                          uint32_t ATextColor, uint32_t AOutlineColor, int32_t AOutlineWidth,
                                          int32_t AShadowOffset, const TSize& ASize, int32_t AFontSize,
                                          int32_t AAlign, int32_t ALineAlign);
// CreateTextBitmap in the text-bitmap colours, centred both ways.
std::unique_ptr<TBitmap> CreateDefaultTextBitmap(std::u16string_view AText, int32_t AOutlineWidth,
                                                 int32_t AShadowOffset, const TSize& ASize,
                                                 int32_t AFontSize);

}  // namespace duzudora
