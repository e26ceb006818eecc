#pragma once
// Custom render layers: named OSD texts and named layers of drawing
// commands in text ("frame_size_x 720;line 255 0 0 255 1 0 0 720 0"), each
// in its own frame units, with optional pictures; the caller shows or hides
// each by name.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/utc_time.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/d3d9/d3dx9.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQDirectX;
class TZQVirtualPaper;
class TZQArguments;

using TZQRenderStates = TZQList<std::string, int32_t>;

class TZQCustomRenderLayer : public TObject {
 public:
  // ACommand is split into commands at ";" (LFs dropped); APicturesData is
  // a list of items with "Compressed" and "ImageData" (may be null).
  TZQCustomRenderLayer(std::string AName, const std::string& ACommand, const IZQDataPtr& APicturesData);
  // Releases the layer's fonts.
  ~TZQCustomRenderLayer() override;

  // Runs the commands. A command that reads past its last argument raises
  // the list's index error; the layer's paper is painted first.
  void Render(TZQDirectX& ADirectX, const TZQDXRect& Panel, double AImageAspect, bool ARenderTexts);
  // The "str" texts.
  void RenderTexts(TZQDirectX& ADirectX, ID3DXSprite* ASprite, const TZQDXRect& Panel);

  const std::string& Name() const { return FName; }
  int32_t LineCount() const { return FLineCount; }
  int32_t FrameSizeX() const { return FFrameSizeX; }
  int32_t FrameSizeY() const { return FFrameSizeY; }
  // Name and argument text of each command, in order.
  TZQList<std::string, std::string>& Commands() { return *FLayerObjects; }
  // Null entries stand for pictures without "ImageData".
  const std::vector<IZQImagePtr>& Pictures() const { return FPictures; }

 private:
  struct TTextCommand;
  // False when a command met a frame of no size and drawing ended.
  bool RunCommands(TZQDirectX& ADirectX, const TZQDXRect& Panel, double AImageAspect, bool ARenderTexts,
                   TZQVirtualPaper& APaper, TZQScreenVertexList& ABatch);
  TTextCommand ReadText(const TZQArguments& AArgs, const TZQDXRect& Panel) const;
  // ABox: the text's background box, else the text itself.
  int32_t CachedFont(TZQDirectX& ADirectX, int32_t AHeight, bool ABox);
  void DrawText(TZQDirectX& ADirectX, const TTextCommand& AText, bool ABox, ID3DXSprite* ASprite);
  void DrawPicture(TZQDirectX& ADirectX, const IZQImagePtr& APicture, const TZQDXRect& ARect,
                   uint32_t AColor);
  bool HasFrame() const { return FFrameSizeX > 0 && FFrameSizeY > 0; }

  std::string FName;
  std::shared_ptr<TZQList<int32_t, int32_t>> FFonts = std::make_shared<TZQList<int32_t, int32_t>>();
  std::vector<IZQImagePtr> FPictures;
  int32_t FLineCount = 0;
  int32_t FFrameSizeX = -1;
  int32_t FFrameSizeY = -1;
  std::shared_ptr<TZQList<std::string, std::string>> FLayerObjects =
      std::make_shared<TZQList<std::string, std::string>>();
};

class TZQCustomRenderInfoData : public TZQMotionInfoData {
 public:
  // Data: the overlay's "Data"; may be null.
  explicit TZQCustomRenderInfoData(const IZQDataPtr& Data);
  static std::string GetMotionDetectorClassName() { return "FrameInfo"; }

  int32_t OSDCount() const { return FOSDs->GetCount(); }
  int32_t LayerCount() const { return FLayers->GetCount(); }
  // Name and text.
  TZQListItem<std::string, std::string> GetOSDByIndex(int32_t AIndex) const;
  TZQCustomRenderLayer* GetLayerByIndex(int32_t AIndex) const;
  TUTCTime TimeStamp() const { return FTimeStamp; }

 private:
  std::shared_ptr<TZQList<std::string, std::string>> FOSDs =
      std::make_shared<TZQList<std::string, std::string>>();
  std::shared_ptr<TZQObjectList<std::string, TObject*>> FLayers =
      std::make_shared<TZQObjectList<std::string, TObject*>>(otOwner);
  TUTCTime FTimeStamp = 0;
};

// {ED73555A-6281-424B-85CD-E2E6AA73B52B}
class IZQCustomRenderInfo : public virtual IZQMotionInfo {
 public:
  virtual std::vector<std::string> GetOSDNames() = 0;
  virtual std::vector<std::string> GetLayerNames() = 0;
  // Name to state: 1 shows, any other value hides; a name without an entry
  // is shown. Each call replaces the previous states.
  virtual void SetOSDStates(TZQRenderStates& AStates) = 0;
  virtual void SetLayerStates(TZQRenderStates& AStates) = 0;
  virtual void SetRenderingText(bool AEnable) = 0;
};

class TZQCustomRenderInfo : public TZQMotionInfo, public IZQCustomRenderInfo {
 public:
  using TInterface = IZQCustomRenderInfo;

  TZQCustomRenderInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame);

  static std::string GetMotionInfoClassName() { return "FrameInfo"; }
  static TGUID GetInterfaceID();
  std::string GetClassName() override { return GetMotionInfoClassName(); }

  // Every shown layer, then the shown layers' texts, then the shown OSD
  // texts in a box at the panel's top-left corner.
  void Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) override;

  std::vector<std::string> GetOSDNames() override;
  std::vector<std::string> GetLayerNames() override;
  void SetOSDStates(TZQRenderStates& AStates) override;
  void SetLayerStates(TZQRenderStates& AStates) override;
  void SetRenderingText(bool AEnable) override { FEnableRenderTexts = AEnable; }

  TZQCustomRenderInfoData& Data() { return *FData; }
  // The shown OSD texts as the box shows them.
  std::string OSDText() const;

 private:
  std::unique_ptr<TZQCustomRenderInfoData> FData;
  std::shared_ptr<TZQRenderStates> FOSDStates = std::make_shared<TZQRenderStates>();
  std::shared_ptr<TZQRenderStates> FLayerStates = std::make_shared<TZQRenderStates>();
  bool FEnableRenderTexts = true;
};

}  // namespace duzudora
