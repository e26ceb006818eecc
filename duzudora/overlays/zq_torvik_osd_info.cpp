/*
 * Builds the device's display from a result tree and draws it over the video. The node constructor
 * walks the tree and creates one layer per node; TZQTorvikOSDData owns the layer list and the root
 * node, which are tied together by ID alone. Draw parses the visible layers, then has their shapes
 * add lines, triangles, direct drawing and texts in that order, with the joined layer texts in a
 * box last. The overlay is also the shapes' host: fonts by size, the texture pool and, during one
 * step of a draw, the polygon paper come from it.
 */
#include "duzudora/overlays/zq_torvik_osd_info.h"

#include <utility>
#include <vector>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"

namespace duzudora {

namespace {

const TGUID kTorvikOSDInterfaceID = {
    0xF87FEBB7u, 0x44B0u, 0x4AA6u, {0x9B, 0x4F, 0x4B, 0xEE, 0xD7, 0xBC, 0xC0, 0x34}};

// Runs its action when it leaves scope, also by an exception.
template <class F>
class TFinally {
 public:
  explicit TFinally(F AAction) : FAction(std::move(AAction)) {}
  ~TFinally() { FAction(); }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FAction;
};

// One visible layer for the length of a draw. The layer belongs to the list in FData; the context
// is kept per layer because each has its own frame size and so its own scale.
struct TDrawnLayer {
  TZQTorvikOSDLayer* Layer;
  TZQOSDDrawContext Context;
};

}  // namespace

// ---- nodes ------------------------------------------------------------------------

TZQTorvikOSDNode::TZQTorvikOSDNode(const IZQDataPtr& AData, const std::string& AParentID,
                                   TZQOSDLayerList& ALayerList) {
  FName = AData->ReadString("Name", "");
  // A root "A" gets "A*" and its child "B" gets "A*B*", so equal names under different parents
  // stay apart.
  FID = AParentID + FName + "*";
  const IZQDataPtr d = AData->ReadZQData("D");
  FPublic = d->ReadBoolean("Public", true);
  auto layer = std::make_unique<TZQTorvikOSDLayer>(FName, FID, FPublic, d->ReadInteger("Dx", 0),
                                                   d->ReadZQMem("Buf"), d->ReadZQData("Pics"));
  layer->SetTextData(d->ReadString("Str", ""));
  ALayerList.AddObject(FID, layer.get());
  // Released only after AddObject, so that the layer is still freed if adding throws; from here on
  // the owning list frees it.
  layer.release();
  const IZQDataPtr children = AData->ReadZQData("Cdn");
  for (int32_t i = 0, n = children->GetCount(); i < n; ++i) {
    auto child = std::make_unique<TZQTorvikOSDNode>(children->ReadZQData(i), FID, ALayerList);
    FChildren->Add(child.get());
    child.release();
  }
}

TZQTorvikOSDNode::TZQTorvikOSDNode(std::string AID, std::string AName, bool APublic)
    : FID(std::move(AID)), FName(std::move(AName)), FPublic(APublic) {}

TZQTorvikOSDNode::TZQTorvikOSDNode(const IZQDataPtr& AData) { LoadFromZQData(AData); }

// Writes the node's own four values but no children or layer, so loading them gives a childless
// node that still matches its layer by ID.
IZQDataPtr TZQTorvikOSDNode::SaveToZQData() const {
  IZQDataPtr data = CreateZQData();
  data->WriteString("ID", FID);
  data->WriteString("Name", FName);
  data->WriteBoolean("Public", FPublic);
  data->WriteBoolean("Visible", FVisible);
  return data;
}

void TZQTorvikOSDNode::LoadFromZQData(const IZQDataPtr& AData) {
  FID = AData->ReadString("ID", "");
  FName = AData->ReadString("Name", "");
  // Missing flags read as false here, while the tree constructor above takes a missing Public as
  // true.
  FPublic = AData->ReadBoolean("Public", false);
  FVisible = AData->ReadBoolean("Visible", false);
}

TZQTorvikOSDNode* TZQTorvikOSDNode::GetChildByIndex(int32_t AIndex) const {
  return static_cast<TZQTorvikOSDNode*>(FChildren->GetItem(AIndex));
}

// ---- data -------------------------------------------------------------------------

TZQTorvikOSDData::TZQTorvikOSDData(const IZQDataPtr& Data) {
  if (!Data) return;
  FNodes =
      std::make_unique<TZQTorvikOSDNode>(Data->ReadZQData("FrameInfo")->ReadZQData("Osd"), "", *FLayerList);
}

TZQTorvikOSDLayer* TZQTorvikOSDData::GetLayerByIndex(int32_t AIndex) const {
  return static_cast<TZQTorvikOSDLayer*>(FLayerList->GetObject(AIndex));
}

// ---- overlay ----------------------------------------------------------------------

TZQTorvikOSDInfo::TZQTorvikOSDInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQTorvikOSDData>(Data ? Data->ReadZQData("Data") : nullptr)),
      FTexturePool(DirectXResources().GetTexturePool("TorvikOSD")) {}

TZQTorvikOSDInfo::~TZQTorvikOSDInfo() {
  TZQDirectXResources& store = DirectXResources();
  // -1 means there is no font to give back: not made yet, or creation failed.
  if (FDefaultFontID != -1) store.ReleaseFont(FDefaultFontID);
  for (const auto& entry : FFonts->GetAsArray()) {
    int32_t id = entry.FObject;
    if (id != -1) store.ReleaseFont(id);
  }
}

TGUID TZQTorvikOSDInfo::GetInterfaceID() { return kTorvikOSDInterfaceID; }

// Matches by node ID, so ANodes may hold just some of the nodes. Its objects are cast unchecked
// and have to be TZQTorvikOSDNode.
void TZQTorvikOSDInfo::SetLayerStates(TZQOSDLayerList& ANodes) {
  for (const auto& entry : FData->LayerList().GetAsArray()) {
    TObject* node = nullptr;
    if (ANodes.TryGetObject(entry.FItem, node) && node)
      static_cast<TZQTorvikOSDLayer*>(entry.FObject)
          ->SetVisible(static_cast<TZQTorvikOSDNode*>(node)->Visible());
  }
}

int32_t TZQTorvikOSDInfo::GetFontBySize(TZQDirectX& ADirectX, int32_t ASize) {
  int32_t id = -1;
  if (FFonts->TryGetObject(ASize, id)) return id;
  id = -1;
  DirectXResources().CreateFont(&ADirectX, ASize, 0, 400, 1, 0, 1, 7, 3, 1, u"Arial", id);
  // A failed creation is cached too: it is not tried again every frame.
  FFonts->AddObject(ASize, id);
  return id;
}

std::u16string TZQTorvikOSDInfo::LayerText() const {
  std::u16string text;
  for (const auto& entry : FData->LayerList().GetAsArray()) {
    const auto* layer = static_cast<const TZQTorvikOSDLayer*>(entry.FObject);
    if (!layer->Visible() || layer->Text().empty()) continue;
    text += layer->Text();
    text += u"\r\n";
  }
  // Drops the last line break: "a" and "b" build 6 characters and leave 4, "a", CR, LF, "b".
  if (!text.empty()) text.resize(text.size() - 2);
  return text;
}

void TZQTorvikOSDInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  DrawLayers(DirectX, ARenderData);
}

void TZQTorvikOSDInfo::DrawLayers(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  const TZQDXRect& panel = ARenderData.FPanel;
  // 4/3 while the picture's size is unknown.
  const double aspect = ARenderData.GetImageAspect();
  std::vector<TDrawnLayer> drawn;
  int32_t lines = 0, triangles = 0;
  for (const auto& entry : FData->LayerList().GetAsArray()) {
    auto* layer = static_cast<TZQTorvikOSDLayer*>(entry.FObject);
    if (!layer->Visible()) continue;
    layer->Parse();
    // The layer brings a width only; the height follows the picture: 704 at 4/3 gives 528. On a
    // panel of 1056 x 792 both scales are then 1.5.
    layer->SetFrameSizeY(Round(layer->FrameSizeX() / aspect));
    // A frame of no size cannot be scaled to the panel.
    if (layer->FrameSizeX() <= 0 || layer->FrameSizeY() <= 0) continue;
    lines += layer->LineCount();
    triangles += layer->PolygonCount();
    TZQOSDDrawContext context;
    context.DirectX = &DirectX;
    context.Host = this;
    context.Panel = panel;
    context.Scale = {panel.GetWidth() / float(layer->FrameSizeX()),
                     panel.GetHeight() / float(layer->FrameSizeY())};
    drawn.push_back({layer, context});
  }
  if (drawn.empty()) return;

  IDirect3DDevice9* device = DirectX.D3DDevice();
  DirectX.SetTexture(-1);
  device->SetFVF(kZQScreenVertexFVF);
  uint32_t zEnable = 0;
  device->GetRenderState(D3DRS_ZENABLE, &zEnable);
  device->SetRenderState(D3DRS_ZENABLE, 0);
  // Runs on every way out, so the caller gets its depth state back even when a shape throws.
  TFinally restore([&] {
    device->SetRenderState(D3DRS_ZENABLE, zEnable);
    DirectX.SetWriteFont(DirectX.DefaultFont());
  });
  DirectX.SetAlphaBlend(true);

  const auto forEachShape = [&](auto&& AAction) {
    for (TDrawnLayer& d : drawn)
      for (const auto& shape : d.Layer->LayerObjects().GetAsArray())
        AAction(*static_cast<TZQLayerObject*>(shape.FObject), d.Context);
  };
  TZQScreenVertexList batch;
  // All layers append to one vector, so each of the two batch passes needs a single draw call. The
  // contexts hold a pointer to it, so it is cleared and refilled between passes, not replaced.
  for (TDrawnLayer& d : drawn) d.Context.Vertices = &batch;
  if (lines > 0) {
    batch.reserve(size_t(lines) * 2);
    forEachShape([](TZQLayerObject& AShape, TZQOSDDrawContext& AContext) { AShape.AddLines(AContext); });
    // The counts only size the reservation; the number of primitives comes from the vertices
    // really added.
    if (batch.size() >= 2)
      device->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(batch.size() / 2), batch.data(),
                              sizeof(TZQScreenVertex));
  }
  if (triangles > 0) {
    batch.clear();
    batch.reserve(size_t(triangles) * 3);
    forEachShape([](TZQLayerObject& AShape, TZQOSDDrawContext& AContext) { AShape.AddPolygons(AContext); });
    if (batch.size() >= 3)
      device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(batch.size() / 3), batch.data(),
                              sizeof(TZQScreenVertex));
  }

  // Exists just for the AdditionalDraw pass, where filled polygons collect on it through
  // GetPolygonPaper.
  FPolygonPaper =
      std::make_unique<TZQVirtualPaper>(DirectX.Owner(), TRect(panel), TZQVirtualPaperMode::pmPolygon, false);
  const auto paintPaper = [&] {
    // Moving it out first leaves the member null even if Paint throws, and frees the paper on
    // return.
    std::unique_ptr<TZQVirtualPaper> paper = std::move(FPolygonPaper);
    paper->Paint(&DirectX, panel);
  };
  try {
    forEachShape(
        [](TZQLayerObject& AShape, TZQOSDDrawContext& AContext) { AShape.AdditionalDraw(AContext); });
  } catch (...) {
    // Polygons collected before the failure are still painted.
    paintPaper();
    throw;
  }
  paintPaper();

  DirectX.SetAlphaBlend(false);
  TZQTextSpriteBatch sprite(DirectX);
  forEachShape([](TZQLayerObject& AShape, TZQOSDDrawContext& AContext) { AShape.RenderTexts(AContext); });
  RenderLayerText(DirectX, panel);
}

void TZQTorvikOSDInfo::RenderLayerText(TZQDirectX& DirectX, const TZQDXRect& APanel) {
  const std::u16string text = LayerText();
  if (text.empty()) return;
  // Made on first use and kept for later draws; while the ID stays -1, each draw with text tries
  // again.
  if (FDefaultFontID == -1)
    DirectXResources().CreateFontEx(&DirectX, 15, 0, 700, 0, 0, 1, 5, 2, 1, u"Arial",
                                    TZQInitialFontCacheSize::ifc512, FDefaultFontID);
  TRect box = APanel;
  box.Left += 4;
  box.Top += 4;
  DirectX.SetWriteFont(FDefaultFontID);
  // The box shrinks to the measured text, then grows by 2 at the right and bottom as a margin.
  box = DirectX.GetTextRect(text, box, DT_WORDBREAK);
  box.Right += 2;
  box.Bottom += 2;
  DirectX.SetTexture(-1);
  DirectX.RenderTexturedRect(box, 0xA0202020u);
  DirectX.RenderRect(box, 0xFF606060u, false);
  DirectX.RenderTextColor(text, box, DT_WORDBREAK, false, DXColorWhite, 0, 0, true, nullptr, false);
}

}  // namespace duzudora
