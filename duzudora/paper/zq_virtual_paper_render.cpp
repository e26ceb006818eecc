// How a paper draws itself: its objects by layer, the polygon mask and the
// zoomable mode.
#include <algorithm>
#include <memory>
#include <vector>

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/paper/zq_paper_tripwire.h"
#include "duzudora/platform/d3d9/d3dx9_math.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

// Position, diffuse colour and one texture coordinate set.
constexpr uint32_t kPaperTransformFVF = 0x142;

}  // namespace

// The size becomes a divisor in RenderPolysWithStencil when the current texture is tiled, so it
// must not be 0. It is shared by all papers, not held per paper.
void SetStencilTextureTileSize(int32_t ASize) { StencilTextureTileSize = ASize; }
void ResetStencilTextureTileSize() { StencilTextureTileSize = 8; }

// The paper and its renderer must hold the same device object, so both are set together. Both
// Paint overloads call this first.
void TZQVirtualPaper::SetDirectX(TZQDirectX* ADirectX, bool /*ACreateFont*/) {
  FDirectX = ADirectX;
  FDirectXRenderer->SetDirectX(ADirectX);
}

// Switching the mode replaces the renderer with one that has no device yet. SetDirectX or
// SetPaperTransform has to run before the new renderer draws anything.
void TZQVirtualPaper::SetZoomableMode(bool AEnable) {
  FTransformMode = AEnable;
  if (AEnable)
    FDirectXRenderer = std::make_unique<TZQDirectXTransformedRenderer>(nullptr);
  else
    FDirectXRenderer = std::make_unique<TZQDirectXObjectRenderer>(nullptr);
}

void TZQVirtualPaper::SetZoomFactor(float AZoom) {
  // Outside the zoomable mode the factor is ignored, and a factor set earlier stays stored when
  // the mode is switched off.
  if (FTransformMode) FZoomFactor = AZoom;
}

void TZQVirtualPaper::SetPaperTransform(TZQDirectX* ADirectX, const D3DVIEWPORT9& AViewPort,
                                        const D3DMATRIX& APorjection, const D3DMATRIX& AView,
                                        const D3DMATRIX& AWorld) {
  if (!FTransformMode) return;
  SetDirectX(ADirectX, true);
  if (ADirectX && ADirectX->D3DDevice()) {
    IDirect3DDevice9* device = ADirectX->D3DDevice();
    device->SetTexture(0, nullptr);
    device->SetViewport(&AViewPort);
    device->SetFVF(kPaperTransformFVF);
    device->SetTransform(D3DTS_VIEW, &AView);
    device->SetTransform(D3DTS_WORLD, &AWorld);
    device->SetTransform(D3DTS_PROJECTION, &APorjection);
  }
  // The matrices and the viewport are kept even when there is no device, because
  // GetTransformedTextRect projects with these copies and not with the device's state.
  FView = AView;
  FWorld = AWorld;
  FViewPort = AViewPort;
  FPorjection = APorjection;
}

// LOfsRect is four distances outward from the point, not a rectangle in its own right. With no
// transform, the point (100, 50) and offsets of 5 on each side give (95, 45, 105, 55). In the
// zoomable mode the point is projected to the screen first, so the offsets stay in screen pixels
// whatever the zoom.
TZQDXRect TZQVirtualPaper::GetTransformedTextRect(const D3DXVECTOR2& APos, const TRect& LOfsRect) const {
  D3DXVECTOR3 p{APos.x, APos.y, 0};
  if (FTransformMode) {
    const D3DXVECTOR3 in = p;
    D3DXVec3Project(&p, &in, &FViewPort, &FPorjection, &FView, &FWorld);
  }
  return TZQDXRect(p.x - LOfsRect.Left, p.y - LOfsRect.Top, p.x + LOfsRect.Right, p.y + LOfsRect.Bottom);
}

void TZQVirtualPaper::RenderLabelForPoint(TZQDirectX* ADirectX, const std::string& ALabel,
                                          const TPoint& APoint, uint32_t AFormat, int32_t ABound) {
  if (!ADirectX) return;
  const TRect rect = GetTransformedTextRect(PointToVector(APoint), {ABound, ABound, ABound, ABound});
  ADirectX->RenderText(Utf8ToUtf16(ALabel), rect, AFormat, true, false);
}

void TZQVirtualPaper::SetStencilTextureCoors(std::span<const D3DXVECTOR2> ATextCoors) {
  // A span of any other size than the stored array switches the custom coordinates off, and
  // drawing goes back to the renderer's default ones.
  if (ATextCoors.size() != FStencilTextCoors.size()) {
    FUseStencilTextCoors = false;
    return;
  }
  std::copy(ATextCoors.begin(), ATextCoors.end(), FStencilTextCoors.begin());
  FUseStencilTextCoors = true;
}

// ---- painting --------------------------------------------------------------------------

void TZQVirtualPaper::PaintObjects(TZQDirectX* ADirectX, const TRect& ACreatingArea, const TRect& AArea,
                                   const TRect& AOwnerRect, bool AEditorPaint) {
  // The object being created is drawn before the stored ones, so they can cover it. A trip wire
  // outside the editor falls through to the last branch and is drawn by the ordinary Draw as if
  // selected.
  if (FCreatingObject) {
    if (auto* polygon = dynamic_cast<TZQPaperPolygon*>(FCreatingObject.get()))
      polygon->DrawCreating(ADirectX, ACreatingArea);
    else if (auto* tripWire = dynamic_cast<TZQPaperTripWire*>(FCreatingObject.get());
             tripWire && AEditorPaint)
      tripWire->DrawCreating(ADirectX, ACreatingArea);  // only the editor shows the rubber band
    else
      FCreatingObject->Draw(ADirectX, AOwnerRect, true);
  }
  // Two passes over the same list: first the objects of other layers, then those of the current
  // layer, which therefore end up on top. With current layer 2, an object on layer 0 is drawn by
  // the first pass and skipped by the second.
  const auto draw = [&](bool ACurrent) {
    for (TZQPaperPoints* o : Objects()) {
      if ((o->Layer() == FCurrentLayer) != ACurrent) continue;
      // With this flag set, only objects whose type matches the paper's mode are drawn.
      if (FJustSameRender && o->ObjectType() != FMode) continue;
      o->Draw(ADirectX, AArea, o == FSelected);
    }
  };
  draw(false);
  draw(true);
}

void TZQVirtualPaper::Paint(TZQDirectX* ADirectX) {
  SetDirectX(ADirectX, true);
  const TRect ownerRect = FOwner ? FOwner->ClientRect() : TRect{};
  // The polygon fills below read FClientArea, so the fallback to the owner's rectangle has to come
  // before them.
  if (!FHasClientArea) SetClientArea(ownerRect);
  // The fills go down before PaintObjects, so that outlines and other objects lie over them.
  if (FMode == TZQVirtualPaperMode::pmPolygon || FForceRenderPolys) RenderPolysDependOnHardware(FClientArea);
  PaintObjects(ADirectX, FClientArea, FClientArea, ownerRect, true);
}

// Unlike the other overload, this one records the panel as FOwnerArea, the area whose stencil is
// cleared, ignores FForceRenderPolys and paints as a non-editor.
void TZQVirtualPaper::Paint(TZQDirectX* ADirectX, const TZQDXRect& APanel) {
  SetDirectX(ADirectX, true);
  FOwnerArea = TRect(APanel);
  if (FMode == TZQVirtualPaperMode::pmPolygon) RenderPolysDependOnHardware(APanel);
  PaintObjects(ADirectX, TRect(APanel), FClientArea, FOwner ? FOwner->ClientRect() : TRect{}, false);
}

void TZQVirtualPaper::RenderPolysDependOnHardware(const TZQDXRect& /*ATargetRect*/) {
  switch (VideoFeatures.PolygonDrawType) {
    case TZQPolygonDrawType::pdtStencil:
      RenderPolysWithStencil();
      break;
    case TZQPolygonDrawType::pdtBitmap:
      RenderPolysWithBitmap();
      break;
    // Nothing is filled in this mode; the polygons show only through what PaintObjects draws.
    case TZQPolygonDrawType::pdtBorder:
      break;
  }
}

// The polygon being created comes first in the list. CreateBitmapTextureFromBitmap relies on that
// place to tell it from the stored ones, so the order must stay.
std::vector<TZQPaperPolygon*> TZQVirtualPaper::MaskPolygons() const {
  std::vector<TZQPaperPolygon*> out;
  if (FMouseMode == TZQVirtualPaperMouseMode::mmCreate) {
    if (auto* creating = dynamic_cast<TZQPaperPolygon*>(FCreatingObject.get())) out.push_back(creating);
  }
  for (TZQPaperPoints* o : Objects()) {
    if (auto* polygon = dynamic_cast<TZQPaperPolygon*>(o)) out.push_back(polygon);
  }
  return out;
}

void TZQVirtualPaper::RenderPolysWithStencil() {
  if (!FDirectX || !FDirectX->D3DDevice()) return;
  TZQDirectX* dx = FDirectX;
  IDirect3DDevice9* device = dx->D3DDevice();
  const RECT area{FOwnerArea.Left, FOwnerArea.Top, FOwnerArea.Right, FOwnerArea.Bottom};
  // The inversion below counts from 0, so old stencil values must go first. Only the stencil is
  // cleared; colour and depth keep their contents.
  device->Clear(1, &area, D3DCLEAR_STENCIL, 0, 0.0f, 0);
  if (OnAfterStencilClear) OnAfterStencilClear(this);
  // The destructor puts the device states back on every way out of the function, so drawing that
  // follows does not inherit the masked colour writes or the stencil test.
  struct Restore {
    TZQDirectX* D;
    ~Restore() {
      D->SetFilter(true);
      D->SetAlphaBlend(false);
      IDirect3DDevice9* d = D->D3DDevice();
      d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
      d->SetRenderState(D3DRS_STENCILENABLE, 0);
      d->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
    }
  } restore{dx};
  device->SetRenderState(D3DRS_ZWRITEENABLE, 0);
  device->SetRenderState(D3DRS_STENCILENABLE, 1);
  device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  // Each triangle that covers a pixel flips its stencil value, so an 8-bit value goes 0, 255, 0.
  // Pixels covered an odd number of times end non-zero, which gives even-odd filling and lets
  // concave outlines come out right.
  device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INVERT);
  device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
  if (FUseCurrentTexture) {
    dx->SetFilter(true);
  } else {
    dx->SetTexture(-1);
    dx->SetFilter(false);
  }
  dx->SetBlendOp(D3DBLENDOP_ADD);
  dx->SetAlphaTest(false);
  dx->SetAlphaBlend(true);
  // Screen pixels divided by the tile size become texture coordinates. With a tile of 8, a
  // rectangle from 16 to 48 gets 2 to 6, four repeats. Since they count from the screen origin,
  // the pattern lines up between neighbouring polygons.
  const float tile = float(StencilTextureTileSize);
  for (TZQPaperPolygon* polygon : MaskPolygons()) {
    // A hidden polygon has no area: filling it would cover the whole
    // client area in the inverted mode.
    if (!polygon->Visible() || !polygon->Enabled()) continue;
    // First step for each polygon: its shape goes into the stencil only, as colour writes are off
    // at this point.
    polygon->DrawToTexture(dx, true);
    // Direct3D compares the reference value with the stencil, in that order. With a reference of
    // 0, LESS passes where the stencil is non-zero, inside the shape, and EQUAL passes where it is
    // 0, outside it.
    device->SetRenderState(D3DRS_STENCILFUNC, FInvertPolygonMode ? D3DCMP_EQUAL : D3DCMP_LESS);
    // In the normal mode the marks are wiped as they are painted, so the next polygon starts again
    // from 0.
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0x0F);
    // The inverted mode paints outside the shape and so needs the whole client area. The stencil
    // texture mode uses it too, which stretches one picture over the area and not over each
    // polygon. Otherwise the polygon's own bounds are enough.
    const TRect r = FStencilTextureMode || FInvertPolygonMode ? FClientArea
                                                              : IntersectRects(polygon->Bound(), FClientArea);
    const TZQDXRect rect(r);
    const uint32_t color = polygon->OnCurrentLayer() ? polygon->Color() : polygon->InactiveColor();
    if (!FUseCurrentTexture || FStencilTextureMode) {
      if (FUseStencilTextCoors)
        FDirectXRenderer->RenderTexturedRect(rect, color, FStencilTextCoors[0], FStencilTextCoors[1],
                                             FStencilTextCoors[2], FStencilTextCoors[3]);
      else
        FDirectXRenderer->RenderTexturedRect(rect, color);
    } else {
      // The current texture repeats every tile of the screen.
      FDirectXRenderer->RenderTexturedRect(
          rect, color,
          TZQDXRect(rect.FLeft / tile, rect.FTop / tile, rect.FRight / tile, rect.FBottom / tile));
    }
    // Back to the marking states, or the next polygon's shape would be painted straight to the
    // screen.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_INVERT);
  }
}

std::unique_ptr<TBitmap> TZQVirtualPaper::CreateBitmapFromPolygons(const TPoint& TargetSize) {
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetPixelFormat(TPixelFormat::pf32bit);
  bitmap->SetSize(TargetSize.X, TargetSize.Y);
  // The background is black so that, added over the picture, it adds
  // nothing: only the polygons' fills show.
  TCanvas& canvas = *bitmap->Canvas();
  canvas.Brush.Color = clBlack;
  canvas.Pen.Color = clBlack;
  canvas.Pen.Width = 1;
  canvas.Rectangle(0, 0, TargetSize.X, TargetSize.Y);
  // The bitmap's pixel (0, 0) stands for this corner of the client area, so DrawToBitmap is given
  // it as the origin.
  const TPoint topLeft{FClientArea.Left, FClientArea.Top};
  for (TZQPaperPolygon* polygon : MaskPolygons())
    polygon->DrawToBitmap(FDirectX, bitmap.get(), true, topLeft);
  return bitmap;
}

void TZQVirtualPaper::CreateBitmapTextureFromBitmap() {
  if (!FDirectX || !FDirectX->D3DDevice()) return;
  TZQDirectXResources& store = DirectXResources();
  const TZQDirectXTexture* texture = store.GetTexture(FMaskTextureID);
  // A mask of another size than the client area would stretch the
  // polygons away from their outlines: it is made anew.
  if (texture && texture->Texture) {
    D3DSURFACE_DESC desc;
    texture->Texture->GetLevelDesc(0, &desc);
    if (int32_t(desc.Width) != FClientArea.Width() || int32_t(desc.Height) != FClientArea.Height()) {
      store.ReleaseTexture(FMaskTextureID);
      // The pointer came from the texture just released, so it is dropped here, and that also
      // leads into the creation below.
      texture = nullptr;
    }
  }
  if (!texture || !texture->Texture) {
    store.CreateTexture(FDirectX, FClientArea.Width(), FClientArea.Height(), 1, 0,
                        VideoFeatures.BackBufferFormat, D3DPOOL_MANAGED, FMaskTextureID);
    texture = store.GetTexture(FMaskTextureID);
  }
  if (texture && texture->Texture) {
    IDirect3DSurface9* surface = nullptr;
    if (texture->Texture->GetSurfaceLevel(0, &surface) < 0 || !surface) return;
    // The bitmap takes its size from the surface itself, so the copy below covers all of it even
    // if the texture was created with another size than requested.
    const D3DSURFACE_DESC& desc = surface->Desc();
    const std::unique_ptr<TBitmap> bitmap =
        CreateBitmapFromPolygons({int32_t(desc.Width), int32_t(desc.Height)});
    HDC dc = nullptr;
    if (surface->GetDC(&dc) >= 0) {
      BitBlt(dc, 0, 0, bitmap->Width(), bitmap->Height(), bitmap->Canvas()->Handle, 0, 0, SRCCOPY);
      surface->ReleaseDC(dc);
    }
    // GetSurfaceLevel added a reference, which has to be given back here. The device context must
    // already be released by then.
    surface->Release();
    return;
  }
  // No mask: the outlines at least.
  std::vector<TZQPaperPolygon*> polygons = MaskPolygons();
  // True only if the unfinished polygon really heads the list, so that a stored polygon is never
  // drawn as the one being created.
  const bool creating = FMouseMode == TZQVirtualPaperMouseMode::mmCreate && !polygons.empty() &&
                        polygons.front() == FCreatingObject.get();
  for (size_t i = 0; i < polygons.size(); ++i) polygons[i]->DrawWire(FDirectX, creating && i == 0);
}

void TZQVirtualPaper::RenderPolysWithBitmap() {
  // The mask is redrawn on each call, before the texture is bound, so it follows polygons that
  // moved or changed colour.
  CreateBitmapTextureFromBitmap();
  if (!FDirectX || !FDirectX->D3DDevice()) return;
  TZQDirectX* dx = FDirectX;
  struct Restore {
    TZQDirectX* D;
    ~Restore() {
      D->SetFilter(true);
      D->SetTextureAddressMode(D3DTADDRESS_WRAP);
    }
  } restore{dx};
  dx->SetFilter(false);
  dx->SetBlendOp(D3DBLENDOP_ADD);
  dx->SetTexture(FMaskTextureID);
  dx->SetAlphaFunc(D3DCMP_GREATER);
  dx->SetAlphaTest(true);
  dx->SetAlphaBlend(true);
  // Source and destination are both taken in full and summed, with a ceiling of 255: a fill of 100
  // over a picture value of 200 gives 255.
  dx->SetDestBlend(D3DBLEND_ONE);
  dx->D3DDevice()->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
  // Clamping keeps the mask's opposite edge from showing along the border, which wrapping could
  // cause. The guard above sets wrapping again afterwards.
  dx->SetTextureAddressMode(D3DTADDRESS_CLAMP);
  dx->RenderTexturedRect(TZQDXRect(FClientArea), 0xFFFFFFFFu);
}

}  // namespace duzudora
