#pragma once
// The device's own on-screen display: a tree of named nodes, each with one
// layer of drawing commands, drawn over the video for the layers a caller
// makes visible, with the layers' texts in one box at the top-left corner.
#include <cstdint>
#include <memory>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/overlays/zq_torvik_osd_stream.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

class TZQTorvikOSDNode;
using TZQOSDLayerList = TZQObjectList<std::string, TObject*>;

// A node of the display tree. Its ID is its path: the parent's ID, the
// node's name and "*".
class TZQTorvikOSDNode : public TObject {
 public:
  // Reads the node and its children; each node's layer goes into
  // ALayerList under the node's ID, a node's before its children's.
  TZQTorvikOSDNode(const IZQDataPtr& AData, const std::string& AParentID, TZQOSDLayerList& ALayerList);
  // A node that only says whether a layer is to be visible.
  TZQTorvikOSDNode(std::string AID, std::string AName, bool APublic);
  explicit TZQTorvikOSDNode(const IZQDataPtr& AData);

  IZQDataPtr SaveToZQData() const;
  void LoadFromZQData(const IZQDataPtr& AData);

  const std::string& ID() const { return FID; }
  const std::string& Name() const { return FName; }
  bool Public() const { return FPublic; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AVisible) { FVisible = AVisible; }
  int32_t ChildCount() const { return FChildren->GetCount(); }
  TZQTorvikOSDNode* GetChildByIndex(int32_t AIndex) const;

 private:
  std::string FID;
  std::string FName;
  bool FPublic = false;
  bool FVisible = false;
  std::shared_ptr<TZQObjectList<TObject*>> FChildren = std::make_shared<TZQObjectList<TObject*>>(otOwner);
};

class TZQTorvikOSDData : public TZQMotionInfoData {
 public:
  // Data: the overlay's "Data"; may be null.
  explicit TZQTorvikOSDData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "TorvikOSD"; }

  // Null when made without data.
  TZQTorvikOSDNode* Nodes() const { return FNodes.get(); }
  TZQOSDLayerList& LayerList() { return *FLayerList; }
  int32_t LayerCount() const { return FLayerList->GetCount(); }
  TZQTorvikOSDLayer* GetLayerByIndex(int32_t AIndex) const;

 private:
  std::shared_ptr<TZQOSDLayerList> FLayerList = std::make_shared<TZQOSDLayerList>(otOwner);
  std::unique_ptr<TZQTorvikOSDNode> FNodes;
};

// {F87FEBB7-44B0-4AA6-9B4F-4BEED7BCC034}
class IZQTorvikOSD : public virtual IZQMotionInfo {
 public:
  // The root node; null without data.
  virtual TZQTorvikOSDNode* GetOSDNodes() = 0;
  // Layers by node ID, depth first.
  virtual TZQOSDLayerList& GetLayerList() = 0;
  // For each layer with a node of its ID in ANodes, the node's Visible;
  // the others keep theirs.
  virtual void SetLayerStates(TZQOSDLayerList& ANodes) = 0;
};

class TZQTorvikOSDInfo : public TZQMotionInfo, public IZQTorvikOSD, public IZQOSDDrawHost {
 public:
  using TInterface = IZQTorvikOSD;

  TZQTorvikOSDInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);
  // Releases the overlay's fonts; the texture pool stays.
  ~TZQTorvikOSDInfo() override;

  static std::string GetMotionInfoClassName() { return "TorvikOSD"; }
  static TGUID GetInterfaceID();
  static bool SupportRotation() { return true; }
  std::string GetClassName() override { return GetMotionInfoClassName(); }
  uint32_t GetIntelliFigureCount() override { return 0; }
  TZQFigure* GetIntelliFigureByIndex(int32_t) override { return nullptr; }

  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  TZQTorvikOSDNode* GetOSDNodes() override { return FData->Nodes(); }
  TZQOSDLayerList& GetLayerList() override { return FData->LayerList(); }
  void SetLayerStates(TZQOSDLayerList& ANodes) override;

  int32_t GetFontBySize(TZQDirectX& ADirectX, int32_t ASize) override;
  TZQTexturePool* GetTexturePool() override { return FTexturePool; }
  TZQVirtualPaper* GetPolygonPaper() override { return FPolygonPaper.get(); }

  TZQTorvikOSDData& Data() { return *FData; }
  // The visible layers' texts, one a line.
  std::u16string LayerText() const;

 private:
  void DrawLayers(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData);
  void RenderLayerText(TZQDirectX& DirectX, const TZQDXRect& APanel);

  std::unique_ptr<TZQTorvikOSDData> FData;
  std::shared_ptr<TZQList<int32_t, int32_t>> FFonts = std::make_shared<TZQList<int32_t, int32_t>>();
  TZQTexturePool* FTexturePool = nullptr;
  std::unique_ptr<TZQVirtualPaper> FPolygonPaper;
  int32_t FDefaultFontID = -1;
};

}  // namespace duzudora
