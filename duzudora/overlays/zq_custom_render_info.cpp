/*
 * Turns a text of drawing commands into drawing on the panel. A layer's constructor cuts the text
 * into command names and argument strings, and the arguments are parsed again at each Render. The
 * frame_size_x command sets the scale for the commands after it, and the size stays in the layer,
 * so RenderTexts, which goes through the str commands a second time, has to run after Render. The
 * overlay's Draw keeps that order: the shown layers with their text boxes, then their texts, then
 * the OSD text.
 */
#include "duzudora/overlays/zq_custom_render_info.h"

#include <algorithm>
#include <utility>

#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_directx_resources.h"
#include "duzudora/video/zq_display_utils.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

const TGUID kCustomRenderInterfaceID = {
    0xED73555Au, 0x6281u, 0x424Bu, {0x85, 0xCD, 0xE2, 0xE6, 0xAA, 0x73, 0xB5, 0x2B}};
constexpr TZQPixelFormat kPicturePixelFormat = 4;  // YUYV
constexpr uint32_t kPictureFrameColor = 0xFF808080u;

}  // namespace

// A command's arguments, cut at blanks. Reading past the last raises the
// list's index error.
class TZQArguments {
 public:
  explicit TZQArguments(const std::string& AText) { SplitText(AText, ' ', FList); }
  int32_t Count() const { return FList.GetCount(); }
  const std::string& Text(int32_t AIndex) const {
    if (AIndex < 0 || AIndex >= int32_t(FList.GetAsArray().size())) RaiseListIndexError(AIndex);
    return FList.GetAsArray()[size_t(AIndex)];
  }
  // The default stands in for text that is not a number; a missing argument still raises the index
  // error.
  int32_t Number(int32_t AIndex, int32_t ADefault) const { return AnsiStrToIntDef(Text(AIndex), ADefault); }
  // R, G, B, A from AIndex on, not masked: a number above 255 spills into
  // the next byte up.
  uint32_t Color(int32_t AIndex) const {
    const uint32_t r = uint32_t(Number(AIndex, 0)), g = uint32_t(Number(AIndex + 1, 0));
    const uint32_t b = uint32_t(Number(AIndex + 2, 0)), a = uint32_t(Number(AIndex + 3, 0));
    // The command gives R, G, B, A, the packed value holds A, R, G, B: "255 0 0 128" becomes
    // 0x80FF0000.
    return (a << 24) | (r << 16) | (g << 8) | b;
  }

 private:
  mutable TZQList<std::string> FList;
};

// One str command resolved to screen pixels. ReadText builds it anew for the box pass and for the
// text pass.
struct TZQCustomRenderLayer::TTextCommand {
  uint32_t Color = 0;
  uint32_t BackColor = 0;
  TRect Rect{};
  // In screen pixels, already scaled by the panel; also the key of the layer's font cache.
  int32_t Height = 0;
  std::u16string Text;
};

// ---- layer ------------------------------------------------------------------------

TZQCustomRenderLayer::TZQCustomRenderLayer(std::string AName, const std::string& ACommand,
                                           const IZQDataPtr& APicturesData)
    : FName(std::move(AName)) {
  std::string text = ACommand;
  // Line feeds go before the split, so that a command written on a new line does not carry one in
  // its name.
  std::erase(text, '\n');
  TZQList<std::string> pieces;
  SplitText(text, ';', pieces);
  for (const std::string& piece : pieces.GetAsArray()) {
    const size_t start = piece.find_first_not_of(' ');
    // A piece of blanks only, such as one after a closing "; ", adds no command.
    if (start == std::string::npos) continue;
    const size_t blank = piece.find(' ', start);
    std::string name = piece.substr(start, blank == std::string::npos ? std::string::npos : blank - start);
    std::string args = blank == std::string::npos ? std::string() : piece.substr(blank + 1);
    // Must come before the name is moved away below. Lines of every width are counted.
    if (name == "line") ++FLineCount;
    FLayerObjects->AddObject(std::move(name), std::move(args));
  }
  if (!APicturesData) return;
  for (int32_t i = 0, n = APicturesData->GetCount(); i < n; ++i) {
    const IZQDataPtr item = APicturesData->ReadZQData(i);
    // Compressed pictures are not shown: the ones after them move up.
    if (item->ReadBoolean("Compressed", false)) continue;
    // A picture without data keeps its place as null, so the indexes that pic commands use for the
    // later ones do not shift.
    FPictures.push_back(item->Exists("ImageData") ? CreateImageFromZQMem(item->ReadZQMem("ImageData"))
                                                  : nullptr);
  }
}

TZQCustomRenderLayer::~TZQCustomRenderLayer() {
  for (const auto& entry : FFonts->GetAsArray()) {
    int32_t id = entry.FObject;
    // -1 marks a height for which CreateFont gave no font, so there is nothing to release.
    if (id != -1) DirectXResources().ReleaseFont(id);
  }
}

// Makes a font the first time its height is asked for and keeps it until the layer is destroyed,
// so repeated draws at one panel size create no new fonts.
int32_t TZQCustomRenderLayer::CachedFont(TZQDirectX& ADirectX, int32_t AHeight, bool ABox) {
  int32_t id = -1;
  if (FFonts->TryGetObject(AHeight, id)) return id;
  // Set back in case the failed lookup wrote to it; -1 has to mean that no font was made.
  id = -1;
  if (ABox)
    DirectXResources().CreateFont(&ADirectX, AHeight, 0, 700, 1, 0, 1, 7, 3, 1, u"Arial", id);
  else
    DirectXResources().CreateFont(&ADirectX, AHeight, 0, 700, 0, 0, 1, 0, 0, 0, u"Arial", id);
  // The result is stored even when it is -1, so a font that could not be made is not tried again
  // at each draw.
  FFonts->AddObject(AHeight, id);
  return id;
}

// Arguments 0 to 3 are the text colour, 4 to 7 the background colour, 8 and 9 the position, 10 the
// height, and the words start at 11. It divides by the frame size, so callers check HasFrame
// first.
TZQCustomRenderLayer::TTextCommand TZQCustomRenderLayer::ReadText(const TZQArguments& AArgs,
                                                                  const TZQDXRect& Panel) const {
  const float mx = Panel.GetWidth() / float(FFrameSizeX);
  const float my = Panel.GetHeight() / float(FFrameSizeY);
  TTextCommand text;
  text.Color = AArgs.Color(0);
  text.BackColor = AArgs.Color(4);
  // The position is held at the panel's right and bottom edges, so the rectangle's width and
  // height cannot become negative. A position left of or above the panel is kept.
  const float left = std::min(Panel.FLeft + float(AArgs.Number(8, 0)) * mx, Panel.FRight);
  const float top = std::min(Panel.FTop + float(AArgs.Number(9, 0)) * my, Panel.FBottom);
  text.Rect = TZQDXRect(left, top, Panel.FRight, Panel.FBottom);
  // The height follows the horizontal scale: 10 in a frame 720 wide becomes 20 on a panel 1440
  // pixels wide.
  text.Height = Round(double(AArgs.Number(10, 8)) * mx);
  std::string words;
  // Puts back the blanks at which the arguments were cut. Each word gets one in front, so a text
  // that is not empty starts with a blank.
  for (int32_t k = 11; k < AArgs.Count(); ++k) words += " " + AArgs.Text(k);
  text.Text = Utf8ToUtf16(words);
  return text;
}

void TZQCustomRenderLayer::DrawText(TZQDirectX& ADirectX, const TTextCommand& AText, bool ABox,
                                    ID3DXSprite* ASprite) {
  // The write font belongs to the shared TZQDirectX, so the default is put back on both ways out;
  // otherwise later texts would be drawn in this layer's font.
  ADirectX.SetWriteFont(CachedFont(ADirectX, AText.Height, ABox));
  try {
    // The box measures the text and paints behind it; the text pass draws it.
    ADirectX.RenderTextColor(AText.Text, AText.Rect, 0, ABox, AText.Color, AText.BackColor, AText.BackColor,
                             !ABox, ASprite, false);
  } catch (...) {
    ADirectX.SetWriteFont(ADirectX.DefaultFont());
    throw;
  }
  ADirectX.SetWriteFont(ADirectX.DefaultFont());
}

// Most commands draw as soon as they are met, but lines of width 1 gather in the batch and filled
// polygons on the paper. The batch is drawn after the last command and the paper after that, so
// filled polygons lie over the layer's other shapes whatever their place in the command text.
void TZQCustomRenderLayer::Render(TZQDirectX& ADirectX, const TZQDXRect& Panel, double AImageAspect,
                                  bool ARenderTexts) {
  TZQScreenVertexList batch;
  // Two vertices for each line. Wide lines are counted too but do not use the batch, so this is an
  // upper bound.
  batch.reserve(size_t(FLineCount) * 2);
  TZQVirtualPaper paper(ADirectX.Owner(), TRect(Panel), TZQVirtualPaperMode::pmPolygon, false);
  bool finished = false;
  try {
    finished = RunCommands(ADirectX, Panel, AImageAspect, ARenderTexts, paper, batch);
    // A run that stopped early drops its gathered lines, while the paper is painted in either
    // case.
    if (finished && !batch.empty()) {
      ADirectX.SetTexture(-1);
      ADirectX.D3DDevice()->SetFVF(kZQScreenVertexFVF);
      // The count is in lines, not vertices, hence the half.
      ADirectX.D3DDevice()->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(batch.size() / 2), batch.data(),
                                            sizeof(TZQScreenVertex));
    }
  } catch (...) {
    paper.Paint(&ADirectX, Panel);
    throw;
  }
  paper.Paint(&ADirectX, Panel);
}

bool TZQCustomRenderLayer::RunCommands(TZQDirectX& ADirectX, const TZQDXRect& Panel, double AImageAspect,
                                       bool ARenderTexts, TZQVirtualPaper& APaper,
                                       TZQScreenVertexList& ABatch) {
  float mx = 0, my = 0;
  const auto at = [&](int32_t X, int32_t Y) {
    return D3DXVECTOR2{Panel.FLeft + float(X) * mx, Panel.FTop + float(Y) * my};
  };
  const auto pixel = [&](int32_t X, int32_t Y) {
    const D3DXVECTOR2 p = at(X, Y);
    return TPoint{Round(p.x), Round(p.y)};
  };
  for (const auto& command : FLayerObjects->GetAsArray()) {
    const std::string& name = command.FItem;
    const TZQArguments args(command.FObject);
    if (name == "frame_size_x") {
      FFrameSizeX = args.Number(0, -1);
      // The command gives only the width; the height follows from the picture's aspect. 720 at 4/3
      // gives 540.
      FFrameSizeY = Round(FFrameSizeX / AImageAspect);
      if (HasFrame()) mx = Panel.GetWidth() / float(FFrameSizeX), my = Panel.GetHeight() / float(FFrameSizeY);
      continue;
    }
    // Nothing can be placed before the frame has a size.
    if (!HasFrame()) return false;
    if (name == "circle" || name == "circlef") {
      const uint32_t color = args.Color(0);
      const int32_t radius = args.Number(4, 0);
      const TPoint centre = pixel(args.Number(5, 0), args.Number(6, 0));
      ADirectX.SetAlphaBlend(true);
      // The radius is scaled by the horizontal factor alone, so a circle stays round. A plain
      // circle passes 0 as its fill colour and keeps only the border.
      ADirectX.RenderCircle(centre, float(Round(double(radius) * mx)), name == "circlef" ? color : 0, 1.0f,
                            true, color);
      ADirectX.SetAlphaBlend(false);
    } else if (name == "line") {
      const uint32_t color = args.Color(0);
      const int32_t width = args.Number(4, 1);
      const D3DXVECTOR2 start = at(args.Number(5, 0), args.Number(6, 0));
      const D3DXVECTOR2 end = at(args.Number(7, 0), args.Number(8, 0));
      // Thin lines are the cheap case: they wait in the batch and go out in one draw call. Any
      // other width is drawn at once, with the width less one handed on, so 3 passes 2.
      if (width == 1) {
        ABatch.push_back({{start.x, start.y, 1.0f, 1.0f}, color, {0.0f, 0.0f}});
        ABatch.push_back({{end.x, end.y, 1.0f, 1.0f}, color, {0.0f, 0.0f}});
      } else {
        ADirectX.SetAlphaBlend(true);
        ADirectX.RenderLine(start, end, color, float(width - 1));
        ADirectX.SetAlphaBlend(false);
      }
    } else if (name == "str") {
      // Only the background box is drawn here; RenderTexts adds the letters later.
      if (!ARenderTexts) continue;
      DrawText(ADirectX, ReadText(args, Panel), true, nullptr);
    } else if (name == "poly" || name == "polyf") {
      ADirectX.D3DDevice()->SetFVF(kZQScreenVertexFVF);
      const uint32_t color = args.Color(0);
      const int32_t count = args.Number(4, 0);
      std::vector<TPoint> points;
      // The points follow their count as x, y pairs: three points take arguments 5 to 10. A count
      // larger than the pairs given raises the index error, and a count of 0 or less leaves the
      // list empty.
      for (int32_t i = 0; i < count; ++i)
        points.push_back(pixel(args.Number(5 + 2 * i, 0), args.Number(6 + 2 * i, 0)));
      if (name == "poly") {
        ADirectX.RenderPolygon(points, color);
      } else if (points.size() >= 3) {
        // Fewer points fill nothing, and the paper would keep no polygon to
        // colour.
        if (TZQPaperPolygon* polygon = APaper.AddPolygon(points, false)) {
          polygon->SetColor(color);
          polygon->SetBorderColor(color);
        }
        // Drops the selection, so that no polygon is painted as a selected one.
        APaper.SetSelected(nullptr);
      }
    } else if (name == "pic") {
      const int32_t index = args.Number(0, -1);
      // An unknown index or a picture without data skips the command before its other arguments
      // are read.
      if (index < 0 || index >= int32_t(FPictures.size()) || !FPictures[size_t(index)]) continue;
      const uint32_t alpha = uint32_t(args.Number(1, 255));
      const D3DXVECTOR2 lt = at(args.Number(2, 0), args.Number(3, 0));
      const D3DXVECTOR2 rb = at(args.Number(4, 0), args.Number(5, 0));
      // White with the command's alpha: 128 gives 0x80FFFFFF, so only the opacity varies.
      DrawPicture(ADirectX, FPictures[size_t(index)], TZQDXRect(lt.x, lt.y, rb.x, rb.y),
                  (alpha << 24) | 0xFFFFFFu);
    }
  }
  return true;
}

// Uploads the picture to a YUYV surface, lets the device convert it to RGB by stretching it into a
// texture, and draws that texture as a rectangle. Surface and texture are made for each draw and
// released at its end.
void TZQCustomRenderLayer::DrawPicture(TZQDirectX& ADirectX, const IZQImagePtr& APicture,
                                       const TZQDXRect& ARect, uint32_t AColor) {
  // Converts the layer's own picture in place, so later draws find it in this format already.
  APicture->SetPixelFormat(kPicturePixelFormat);
  // A picture in a format that has no YUYV conversion is not drawn, as an
  // empty one.
  if (APicture->GetPixelFormat() != kPicturePixelFormat) return;
  TZQDirectXResources& store = DirectXResources();
  int32_t surface = ADirectX.CreateSurfaceFromZQImage(APicture);
  int32_t texture = -1;
  // The texture has to be a render target, as StretchRect cannot write to an ordinary one.
  store.CreateTexture(&ADirectX, APicture->GetWidth(), APicture->GetHeight(), 1, D3DUSAGE_RENDERTARGET,
                      D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT, texture);
  IDirect3DDevice9* device = ADirectX.D3DDevice();
  // Runs after success and failure alike: it restores the alpha source and blending for whatever
  // is drawn next, draws the grey frame and releases both resources. The frame therefore appears
  // even when drawing the picture failed.
  const auto finish = [&] {
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    ADirectX.SetAlphaBlend(false);
    ADirectX.RenderRect(ARect, kPictureFrameColor, true);
    store.ReleaseTexture(texture);
    store.ReleaseSurface(surface);
  };
  try {
    ADirectX.StretchRectToTexture(surface, nullptr, texture, nullptr,
                                  D3DTEXTUREFILTERTYPE(VideoFeatures.StrechRectFilter));
    ADirectX.SetAlphaBlend(true);
    // The X8R8G8B8 texture has no alpha of its own, so the opacity is taken from the vertex
    // colour.
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    ADirectX.SetTexture(texture);
    ADirectX.RenderTexturedRect(ARect, AColor);
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TZQCustomRenderLayer::RenderTexts(TZQDirectX& ADirectX, ID3DXSprite* ASprite, const TZQDXRect& Panel) {
  // Without a frame there is no place for the texts.
  if (!HasFrame()) return;
  for (const auto& command : FLayerObjects->GetAsArray()) {
    if (command.FItem != "str") continue;
    // Reads the command again with the frame size that Render left in the layer, and draws through
    // the caller's sprite.
    DrawText(ADirectX, ReadText(TZQArguments(command.FObject), Panel), false, ASprite);
  }
}

// ---- data -------------------------------------------------------------------------

TZQCustomRenderInfoData::TZQCustomRenderInfoData(const IZQDataPtr& Data) {
  // Null data leaves both lists empty, so the counts are 0 and nothing is drawn.
  if (!Data) return;
  FTimeStamp = Data->ReadUTCTime("FTimeStamp", 0);
  const IZQDataPtr osd = Data->ReadZQData("OSD");
  for (int32_t i = 0, n = osd->GetCount(); i < n; ++i) FOSDs->AddObject(osd->GetName(i), osd->ReadString(i));
  const IZQDataPtr layers = Data->ReadZQData("Layers");
  const IZQDataPtr pictures = Data->ReadZQData("Pictures");
  for (int32_t i = 0, n = layers->GetCount(); i < n; ++i) {
    const std::string name = layers->GetName(i);
    auto layer =
        std::make_unique<TZQCustomRenderLayer>(name, layers->ReadString(i), pictures->ReadZQData(name));
    // The list owns its layers. The pointer is released only after it has been added, so a layer
    // is still freed if AddObject throws.
    FLayers->AddObject(name, layer.get());
    layer.release();
  }
}

TZQListItem<std::string, std::string> TZQCustomRenderInfoData::GetOSDByIndex(int32_t AIndex) const {
  return {FOSDs->GetItem(AIndex), FOSDs->GetObject(AIndex)};
}

TZQCustomRenderLayer* TZQCustomRenderInfoData::GetLayerByIndex(int32_t AIndex) const {
  // The cast holds because only the constructor fills FLayers, and only with layers of this type.
  return static_cast<TZQCustomRenderLayer*>(FLayers->GetObject(AIndex));
}

// ---- overlay ----------------------------------------------------------------------

namespace {

bool Shown(TZQRenderStates& AStates, const std::string& AName) {
  int32_t state = 1;
  return !AStates.TryGetObject(AName, state) || state == 1;
}

// Copies the entries, so the caller may change or free its list afterwards.
void CopyStates(TZQRenderStates& ATarget, TZQRenderStates& ASource) {
  ATarget.Clear();
  for (const auto& entry : ASource.GetAsArray()) ATarget.AddObject(entry.FItem, entry.FObject);
}

}  // namespace

TZQCustomRenderInfo::TZQCustomRenderInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQCustomRenderInfoData>(Data ? Data->ReadZQData("Data") : nullptr)) {}

TGUID TZQCustomRenderInfo::GetInterfaceID() { return kCustomRenderInterfaceID; }

// Lists every OSD text in the order of the data, hidden ones included, so a caller can offer them
// for showing again.
std::vector<std::string> TZQCustomRenderInfo::GetOSDNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < FData->OSDCount(); ++i) names.push_back(FData->GetOSDByIndex(i).FItem);
  return names;
}

std::vector<std::string> TZQCustomRenderInfo::GetLayerNames() {
  std::vector<std::string> names;
  for (int32_t i = 0; i < FData->LayerCount(); ++i) names.push_back(FData->GetLayerByIndex(i)->Name());
  return names;
}

void TZQCustomRenderInfo::SetOSDStates(TZQRenderStates& AStates) { CopyStates(*FOSDStates, AStates); }

void TZQCustomRenderInfo::SetLayerStates(TZQRenderStates& AStates) { CopyStates(*FLayerStates, AStates); }

std::string TZQCustomRenderInfo::OSDText() const {
  std::string text;
  for (int32_t i = 0; i < FData->OSDCount(); ++i) {
    const auto osd = FData->GetOSDByIndex(i);
    // Name and text go on lines of their own: "Speed" with "40" gives "Speed:", a line break, "40"
    // and a line break.
    if (Shown(*FOSDStates, osd.FItem)) text += osd.FItem + ":\r\n" + osd.FObject + "\r\n";
  }
  return text;
}

void TZQCustomRenderInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!CanShow()) return;
  const std::string text = OSDText();
  const TZQDXRect& panel = ARenderData.FPanel;
  // Chosen once, so that the shapes and the texts cover the same layers.
  std::vector<TZQCustomRenderLayer*> shown;
  for (int32_t i = 0; i < FData->LayerCount(); ++i) {
    TZQCustomRenderLayer* layer = FData->GetLayerByIndex(i);
    if (Shown(*FLayerStates, layer->Name())) shown.push_back(layer);
  }
  // 4/3 while the picture's size is unknown.
  const double aspect = ARenderData.GetImageAspect();
  // All layers render before any text, both to set their frame sizes and to keep one layer's
  // shapes from covering another's texts.
  for (TZQCustomRenderLayer* layer : shown) layer->Render(DirectX, panel, aspect, FEnableRenderTexts);
  if (FEnableRenderTexts) {
    // One sprite batch serves the texts of all layers; it ends with this block, before the OSD
    // text is drawn.
    TZQTextSpriteBatch batch(DirectX);
    for (TZQCustomRenderLayer* layer : shown) layer->RenderTexts(DirectX, DirectX.TextSprite(), panel);
  }
  if (!text.empty()) DirectX.RenderText(Utf8ToUtf16(text), TRect(panel), DT_WORDBREAK, true, false);
}

}  // namespace duzudora
