/*
 * Declares two interchangeable renderers that share one interface and hold a single borrowed
 * device pointer. A client sets the device, calls SetFVF and then draws; the virtual call picks
 * the kind of primitive. Arguments mean the same to both classes except for the space they are
 * measured in, so the same numbers can land elsewhere on the screen once the class is switched.
 */
#pragma once
// Drawing through a renderer lets a client switch between screen-space and
// untransformed primitives without knowing which: the base class forwards to
// the screen-space primitives of its device, the transformed one to the
// untransformed primitives, whose world transform the client sets.
#include <cstdint>
#include <span>

#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_mem_image.h"

namespace duzudora {

// Usable by itself and not just an interface. Its methods use FDirectX without checking it, so a
// device must be set before the first draw.
class TZQDirectXObjectRenderer {
 public:
  // A null pointer may be passed here and replaced with SetDirectX before drawing.
  explicit TZQDirectXObjectRenderer(TZQDirectX* ADirectX) { SetDirectX(ADirectX); }
  // Virtual so that a transformed renderer can be deleted through a base pointer.
  virtual ~TZQDirectXObjectRenderer() = default;
  // The device drawn on; never owned.
  void SetDirectX(TZQDirectX* ADirectX) { FDirectX = ADirectX; }
  TZQDirectX* DirectX() const { return FDirectX; }

  // Call it again after anything else has changed the device's vertex format.
  virtual void SetFVF();
  virtual void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color);
  // Width counts from the middle line to one side.
  virtual void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                          float Width);
  virtual void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                          uint32_t BorderColor, float Width);
  // Draws the outline; the filled shape comes from RenderFilledPolygon.
  virtual void RenderPolygon(std::span<const TPoint> APoints, uint32_t Color);
  // The vertices with their count; the transformed renderer takes their x,
  // y and z as world units.
  virtual void RenderPolygon(std::span<const TZQScreenVertex> APoints, uint32_t BorderColor,
                             bool ARenderBorder);
  virtual void RenderFilledPolygon(std::span<const TPoint> APoints, uint32_t Color);
  // Indices count from 0 and come in groups of three.
  virtual void RenderIndexedFilledPolygon(std::span<const TPoint> APoints, std::span<const uint16_t> AIndices,
                                          uint32_t Color);
  // This overload and the next differ only in the type of the last argument: pass a uint8_t or a
  // bool, as a plain int fits both equally and does not compile.
  virtual void RenderRect(const TZQDXRect& Rect, uint32_t Color, uint8_t Width);
  virtual void RenderRect(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha);
  virtual void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color);
  // One colour per corner, clockwise from the top left.
  virtual void RenderTexturedRect(const TZQDXRect& ScreenRect, std::span<const uint32_t> Colors);
  virtual void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const D3DXVECTOR2& Tex0,
                                  const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2, const D3DXVECTOR2& Tex3);
  // TexCoords gives the part of the texture shown: (0, 0) to (0.5, 0.5) stretches its top left
  // quarter over ScreenRect.
  virtual void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const TZQDXRect& TexCoords);
  virtual void RenderCircle(const TPoint& APos, float ARadius, uint32_t Color, float ADepthValue,
                            bool ANeedBorder, uint32_t ABorderColor);
  // ASegment must be at least 3.
  virtual void RenderCircle(const TPoint& APos, float ARadius, int32_t ASegment, uint32_t AColor,
                            float ADepthValue, bool ANeedBorder, uint32_t ABorderColor);
  // A is the alpha at both ends and A1 the alpha in the middle; AXOfs shifts the line sideways.
  virtual void RenderVerticalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AXOfs, int32_t R,
                                       int32_t G, int32_t B, int32_t A, int32_t A1);
  virtual void RenderHoriztalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AYOfs, int32_t R,
                                       int32_t G, int32_t B, int32_t A, int32_t A1);
  virtual void RenderDirection(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                               uint32_t BorderColor, float Width);
  // Needs seven points; further ones are ignored.
  virtual void RenderArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor, uint32_t ABorderColor);
  // The paths draw on ADirectX, not on the renderer's device.
  virtual void RenderPolygonPathColor(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                                      std::span<const D3DXVECTOR2> AScreenPath,
                                      std::span<const uint32_t> AColors, TZQMemImage* AImage,
                                      uint32_t ABorderColor);
  virtual void RenderPolygonPath(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                                 std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor,
                                 TZQMemImage* AImage, uint32_t ABorderColor);

 protected:
  // Shared with the transformed class, which adds no fields of its own.
  TZQDirectX* FDirectX = nullptr;
};

// Overrides each virtual method of the base. A method added to the base needs its override here
// too, or this renderer would draw it in screen space; and since the names are redeclared here, a
// new overload of one of them would be hidden from callers using this type.
class TZQDirectXTransformedRenderer : public TZQDirectXObjectRenderer {
 public:
  using TZQDirectXObjectRenderer::TZQDirectXObjectRenderer;

  // Its format has no reciprocal w, so it does not suit the vertices the base class draws.
  void SetFVF() override;
  void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color) override;
  void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                  float Width) override;
  void RenderLine(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                  uint32_t BorderColor, float Width) override;
  void RenderPolygon(std::span<const TPoint> APoints, uint32_t Color) override;
  // The w of the vertices is dropped.
  void RenderPolygon(std::span<const TZQScreenVertex> APoints, uint32_t BorderColor,
                     bool ARenderBorder) override;
  void RenderFilledPolygon(std::span<const TPoint> APoints, uint32_t Color) override;
  void RenderIndexedFilledPolygon(std::span<const TPoint> APoints, std::span<const uint16_t> AIndices,
                                  uint32_t Color) override;
  void RenderRect(const TZQDXRect& Rect, uint32_t Color, uint8_t Width) override;
  void RenderRect(const TZQDXRect& Rect, uint32_t Color, bool ADisableAlpha) override;
  void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color) override;
  void RenderTexturedRect(const TZQDXRect& ScreenRect, std::span<const uint32_t> Colors) override;
  void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const D3DXVECTOR2& Tex0,
                          const D3DXVECTOR2& Tex1, const D3DXVECTOR2& Tex2, const D3DXVECTOR2& Tex3) override;
  void RenderTexturedRect(const TZQDXRect& ScreenRect, uint32_t Color, const TZQDXRect& TexCoords) override;
  void RenderCircle(const TPoint& APos, float ARadius, uint32_t Color, float ADepthValue, bool ANeedBorder,
                    uint32_t ABorderColor) override;
  void RenderCircle(const TPoint& APos, float ARadius, int32_t ASegment, uint32_t AColor, float ADepthValue,
                    bool ANeedBorder, uint32_t ABorderColor) override;
  void RenderVerticalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AXOfs, int32_t R, int32_t G,
                               int32_t B, int32_t A, int32_t A1) override;
  void RenderHoriztalAlphaLine(const TPoint& ACenter, int32_t ASize, int32_t AYOfs, int32_t R, int32_t G,
                               int32_t B, int32_t A, int32_t A1) override;
  void RenderDirection(const D3DXVECTOR2& StartPoint, const D3DXVECTOR2& EndPoint, uint32_t Color,
                       uint32_t BorderColor, float Width) override;
  void RenderArrow(std::span<const D3DXVECTOR2> AArrowPoints, uint32_t AColor,
                   uint32_t ABorderColor) override;
  void RenderPolygonPathColor(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                              std::span<const D3DXVECTOR2> AScreenPath, std::span<const uint32_t> AColors,
                              TZQMemImage* AImage, uint32_t ABorderColor) override;
  void RenderPolygonPath(TZQDirectX* ADirectX, float AWidth, bool AConvertToSpline,
                         std::span<const D3DXVECTOR2> AScreenPath, uint32_t AColor, TZQMemImage* AImage,
                         uint32_t ABorderColor) override;
};

}  // namespace duzudora
