/*
 * Turns a layer's command buffer into shapes and draws them. TZQTorvikOSDLayer::Parse runs once,
 * reading a type word and letting the shape's constructor take its fields from the shared
 * TZQByteInputStream in stream order. A draw calls AddLines, AddPolygons, AdditionalDraw and
 * RenderTexts in turn over the shapes; the first two append to a common vertex batch, the others
 * draw directly or by way of the polygon paper. Some shapes carry state between these steps: the
 * histogram's screen rect is set in AddLines, the text's rect and font size in AdditionalDraw.
 */
#include "duzudora/overlays/zq_torvik_osd_stream.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_rounding.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_device_colors.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/paper/zq_paper_polygon.h"
#include "duzudora/platform/rtl/exception.h"
#include "duzudora/video/zq_directx.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

namespace {

constexpr TZQPixelFormat kStreamPictureFormat = 4;  // YUYV

// A coded colour takes one byte and goes through the colour table, a plain one takes four: bytes
// 00 00 FF FF give 0xFFFF0000. Reading the wrong kind shifts the later fields by three bytes.
uint32_t ReadColor(TZQByteInputStream& AInput, bool AColorCoded) {
  return AColorCoded ? GetColorCodeColor(AInput.ReadByte()) : AInput.ReadCardinal();
}

std::string ReadText(TZQByteInputStream& AInput) {
  std::string text(AInput.ReadWord(), '\0');
  AInput.ReadBytes(text.data(), int32_t(text.size()));
  return text;
}

// Left X, top Y, width, height: the right edge is X + width.
TZQDXRect ReadRect(TZQByteInputStream& AInput) {
  // Read into separate variables because the order in which call arguments are evaluated is not
  // fixed. The words 10, 20, 30, 40 give right 40 and bottom 60.
  const float x = AInput.ReadWord();
  const float y = AInput.ReadWord();
  const float w = AInput.ReadWord();
  const float h = AInput.ReadWord();
  return TZQDXRect(x, y, x + w, y + h);
}

// Pool textures of the bars and pictures.
constexpr D3DFORMAT kPoolFormat = D3DFMT_X8R8G8B8;
constexpr uint32_t kBarsColor = 0x80FFFFFFu;
// Below the caption line of a histogram.
constexpr int32_t kCaptionHeight = 14;

// The eight rim points of a circle, k x 45 degrees from the right.
std::array<D3DXVECTOR2, 8> RimPoints(const D3DXVECTOR2& ACentre, float ARadius) {
  static const std::array<D3DXVECTOR2, 8> unit = [] {
    std::array<D3DXVECTOR2, 8> u;
    for (int k = 0; k < 8; ++k) u[size_t(k)] = {float(std::cos(k * M_PI / 4)), float(std::sin(k * M_PI / 4))};
    return u;
  }();
  std::array<D3DXVECTOR2, 8> rim;
  for (size_t k = 0; k < 8; ++k) rim[k] = {ACentre.x + ARadius * unit[k].x, ACentre.y + ARadius * unit[k].y};
  return rim;
}

// A pool texture drawn over ARect with the diffuse colour's alpha; stage 0
// and its alpha argument are put back afterwards.
void DrawPoolTexture(TZQDirectX& ADirectX, int32_t ATexture, const TZQDXRect& ARect, uint32_t AColor,
                     const std::array<D3DXVECTOR2, 4>& ATex) {
  IDirect3DDevice9* device = ADirectX.D3DDevice();
  ADirectX.SetTexture(ATexture);
  // The pool's X8R8G8B8 textures have no alpha channel, so the alpha comes from AColor. Afterwards
  // the argument becomes D3DTA_TEXTURE, whatever it was before.
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
  ADirectX.RenderTexturedRect(ARect, AColor, ATex[0], ATex[1], ATex[2], ATex[3]);
  device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  ADirectX.SetTexture(-1);
}

// Gives -1 without a host, without a pool or for an empty size, and callers then draw nothing. The
// texture is a render target because its contents are made by drawing or StretchRect.
int32_t PoolTexture(TZQOSDDrawContext& AContext, int32_t AWidth, int32_t AHeight) {
  TZQTexturePool* pool = AContext.Host ? AContext.Host->GetTexturePool() : nullptr;
  if (!pool || AWidth <= 0 || AHeight <= 0) return -1;
  return pool->GetTexture(AContext.DirectX, AWidth, AHeight, kPoolFormat, 0, D3DPOOL_DEFAULT,
                          D3DUSAGE_RENDERTARGET);
}

}  // namespace

// The stream reads in place, so the buffer has to outlive it. A null pointer or a size of 0 or
// less makes an empty stream.
TZQByteInputStream::TZQByteInputStream(const void* APtr, int32_t ASize)
    : FPtr(static_cast<const uint8_t*>(APtr)), FSize(APtr && ASize > 0 ? uint32_t(ASize) : 0) {}

// The one bounds check for all reads, done in 64 bits so that it cannot wrap. With size 10 and
// position 8, a count of 4 exceeds the 2 left and throws, and the position stays put.
const uint8_t* TZQByteInputStream::Take(int64_t ACount) {
  if (ACount < 0 || ACount > int64_t(FSize) - int64_t(FPos)) throw Exception("Read out of bound");
  const uint8_t* p = FPtr + FPos;
  FPos += uint32_t(ACount);
  return p;
}

uint8_t TZQByteInputStream::ReadByte() { return *Take(1); }

uint16_t TZQByteInputStream::ReadWord() {
  const uint8_t* p = Take(2);
  // Low byte first: 34 12 gives 0x1234.
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t TZQByteInputStream::ReadCardinal() {
  const uint8_t* p = Take(4);
  // Widened before shifting, since a top byte of 0x80 or more shifted by 24 would overflow a
  // signed int.
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

int32_t TZQByteInputStream::ReadInteger() { return int32_t(ReadCardinal()); }

void TZQByteInputStream::ReadBytes(void* ATarget, int32_t ACount) {
  const uint8_t* p = Take(ACount);
  if (ACount > 0) std::memcpy(ATarget, p, size_t(ACount));
}

void TZQByteInputStream::SkipBytes(int32_t ACount) { Take(ACount); }

TOSDCircle::TOSDCircle(TZQByteInputStream& AInput, bool AColorCoded) {
  FX = AInput.ReadWord();
  FY = AInput.ReadWord();
  FRadius = AInput.ReadWord();
  FReserved = AInput.ReadWord();
  FColor = ReadColor(AInput, AColorCoded);
}

TOSDPoint::TOSDPoint(TZQByteInputStream& AInput, bool AColorCoded) {
  FX = AInput.ReadWord();
  FY = AInput.ReadWord();
  FRadius = 3;
  FColor = ReadColor(AInput, AColorCoded);
}

TOSDX::TOSDX(TZQByteInputStream& AInput, bool AColorCoded) {
  FX = AInput.ReadWord();
  FY = AInput.ReadWord();
  FSize = AInput.ReadWord();
  FReserved = AInput.ReadWord();
  FColor = ReadColor(AInput, AColorCoded);
}

TOSDLine::TOSDLine(TZQByteInputStream& AInput, bool AColorCoded) {
  FX0 = AInput.ReadWord();
  FY0 = AInput.ReadWord();
  FX1 = AInput.ReadWord();
  FY1 = AInput.ReadWord();
  FColor = ReadColor(AInput, AColorCoded);
}

TOSDText::TOSDText(TZQByteInputStream& AInput, bool AColorCoded) {
  FX = AInput.ReadWord();
  FY = AInput.ReadWord();
  FColor = ReadColor(AInput, AColorCoded);
  FBackColor = ReadColor(AInput, AColorCoded);
  FFontSize = AInput.ReadWord();
  FText = ReadText(AInput);
}

TOSDPolygon::TOSDPolygon(TZQByteInputStream& AInput, bool AColorCoded) {
  // Here the colour comes first, ahead of the count and the points.
  FColor = ReadColor(AInput, AColorCoded);
  const uint16_t count = AInput.ReadWord();
  FPoints.reserve(count);
  for (uint16_t i = 0; i < count; ++i) {
    TPoint point;
    point.X = AInput.ReadWord();
    point.Y = AInput.ReadWord();
    FPoints.push_back(point);
  }
}

TOSDRect::TOSDRect(TZQByteInputStream& AInput, bool AColorCoded) {
  FRect = ReadRect(AInput);
  FColor = ReadColor(AInput, AColorCoded);
}

TOSDHistogramEx::TOSDHistogramEx(TZQByteInputStream& AInput) {
  FRect = ReadRect(AInput);
  FCaption = ReadText(AInput);
  const uint16_t count = AInput.ReadWord();
  FValues.reserve(count);
  for (uint16_t i = 0; i < count; ++i) FValues.push_back(AInput.ReadInteger());
}

TOSDPicture::TOSDPicture(TZQByteInputStream& AInput, TZQTorvikOSDLayer& ASourceLayer) {
  FRect = ReadRect(AInput);
  FAlpha = AInput.ReadByte();
  FID = AInput.ReadInteger();
  // Looked up while parsing, so the layer's pictures have to be listed by then; an unknown ID
  // leaves FImage null and nothing is drawn.
  FImage = ASourceLayer.GetImageItemByID(FID);
  if (FImage) FImage->SetPixelFormat(kStreamPictureFormat);
  // A picture without a YUYV conversion is drawn as an unknown one.
  if (FImage && FImage->GetPixelFormat() != kStreamPictureFormat) FImage = nullptr;
}

// ---- drawing --------------------------------------------------------------------

void TOSDCircle::AddLines(TZQOSDDrawContext& AContext) {
  // The radius follows the X scale alone, so the outline stays regular where the two scales
  // differ.
  const auto rim = RimPoints(AContext.Point(FX, FY), FRadius * AContext.Scale.x);
  // The remainder closes the ring: k = 7 joins point 7 to point 0.
  for (size_t k = 0; k < 8; ++k) AContext.AddSegment(rim[k], rim[(k + 1) % 8], FColor);
}

void TOSDFilledCircle::AddPolygons(TZQOSDDrawContext& AContext) {
  const D3DXVECTOR2 centre = AContext.Point(FX, FY);
  const auto rim = RimPoints(centre, FRadius * AContext.Scale.x);
  for (size_t k = 1; k <= 8; ++k) {
    AContext.Add(rim[k - 1], FColor);
    AContext.Add(rim[k % 8], FColor);
    AContext.Add(centre, FColor);
  }
}

void TOSDX::AddLines(TZQOSDDrawContext& AContext) {
  const D3DXVECTOR2 c = AContext.Point(FX, FY);
  // FSize is half the extent: size 5 at scale 2 reaches 10 pixels each way from the centre.
  const float d = FSize * AContext.Scale.x;
  AContext.AddSegment({c.x - d, c.y - d}, {c.x + d, c.y + d}, FColor);
  AContext.AddSegment({c.x + d, c.y - d}, {c.x - d, c.y + d}, FColor);
}

void TOSDLine::AddLines(TZQOSDDrawContext& AContext) {
  AContext.AddSegment(AContext.Point(FX0, FY0), AContext.Point(FX1, FY1), FColor);
}

void TOSDArrow::AdditionalDraw(TZQOSDDrawContext& AContext) {
  AContext.DirectX->RenderDirection(AContext.Point(X0(), Y0()), AContext.Point(X1(), Y1()), Color(), Color(),
                                    3.0f);
}

// Measures the text and draws its background and frame; the glyphs wait for RenderTexts, which
// uses the size and rect stored here. The size is rounded after scaling, so 12 at 1.5 asks the
// host for font 18.
void TOSDText::AdditionalDraw(TZQOSDDrawContext& AContext) {
  TZQDirectX& dx = *AContext.DirectX;
  FRealFontSize = uint16_t(Round(FFontSize * AContext.Scale.y));
  const D3DXVECTOR2 at = AContext.Point(FX, FY);
  const TZQDXRect area(at.x, at.y, AContext.Panel.FRight, AContext.Panel.FBottom);
  dx.SetWriteFont(AContext.Host->GetFontBySize(dx, FRealFontSize));
  FTextRect = TZQDXRect(TRect(dx.GetTextRect(Utf8ToUtf16(FText), area, 0)));
  dx.RenderTexturedRect(FTextRect, FBackColor);
  dx.RenderRect(FTextRect, FColor, false);
}

void TOSDText::RenderTexts(TZQOSDDrawContext& AContext) {
  TZQDirectX& dx = *AContext.DirectX;
  TRect box = FTextRect;
  box.Left += 1;
  box.Top += 1;
  dx.SetWriteFont(AContext.Host->GetFontBySize(dx, FRealFontSize));
  dx.RenderTextColor(Utf8ToUtf16(FText), box, DT_CENTER | DT_VCENTER, false, FColor, 0, 0, true, nullptr,
                     false);
}

void TOSDPolygon::AddLines(TZQOSDDrawContext& AContext) {
  const size_t n = FPoints.size();
  // The last point joins the first: with 3 points, i = 2 draws from point 2 to point 0. Without
  // points the loop does not run, so the remainder by 0 is never taken.
  for (size_t i = 0; i < n; ++i) {
    const TPoint& a = FPoints[i];
    const TPoint& b = FPoints[(i + 1) % n];
    AContext.AddSegment(AContext.Point(float(a.X), float(a.Y)), AContext.Point(float(b.X), float(b.Y)),
                        Color());
  }
}

void TOSDFilledPolygon::AdditionalDraw(TZQOSDDrawContext& AContext) {
  // DrawLayers provides the paper only during its AdditionalDraw pass. Polygons go on it in whole
  // screen pixels and appear when DrawLayers paints it, after the shapes have had their turn.
  TZQVirtualPaper* paper = AContext.Host ? AContext.Host->GetPolygonPaper() : nullptr;
  // The paper's polygon would be left without colours, and fills nothing.
  if (!paper || Points().size() < 3) return;
  std::vector<TPoint> screen;
  screen.reserve(Points().size());
  for (const TPoint& p : Points()) {
    const D3DXVECTOR2 s = AContext.Point(float(p.X), float(p.Y));
    screen.push_back({Round(s.x), Round(s.y)});
  }
  if (TZQPaperPolygon* polygon = paper->AddPolygon(screen, false)) {
    polygon->SetColor(Color());
    polygon->SetBorderColor(Color());
  }
  paper->SetSelected(nullptr);
}

void TOSDRect::AddLines(TZQOSDDrawContext& AContext) {
  const D3DXVECTOR2 lt = AContext.Point(FRect.FLeft, FRect.FTop);
  const D3DXVECTOR2 rb = AContext.Point(FRect.FRight, FRect.FBottom);
  const D3DXVECTOR2 rt{rb.x, lt.y}, lb{lt.x, rb.y};
  AContext.AddSegment(lt, rt, FColor);
  AContext.AddSegment(rt, rb, FColor);
  AContext.AddSegment(rb, lb, FColor);
  AContext.AddSegment(lb, lt, FColor);
}

void TOSDFilledRect::AddPolygons(TZQOSDDrawContext& AContext) {
  const D3DXVECTOR2 lt = AContext.Point(Rect().FLeft, Rect().FTop);
  const D3DXVECTOR2 rb = AContext.Point(Rect().FRight, Rect().FBottom);
  const D3DXVECTOR2 rt{rb.x, lt.y}, lb{lt.x, rb.y};
  // Two triangles sharing the diagonal from rt to lb, both in the same turning direction, so
  // culling treats them alike.
  for (const D3DXVECTOR2& p : {lt, rt, lb, rt, rb, lb}) AContext.Add(p, Color());
}

// Besides the line under the caption this sets FDisplayRect, on which the two later steps depend.
// DrawLayers calls it only if the layers' line counts add up to more than 0, so the histogram has
// to count this line.
void TOSDHistogramEx::AddLines(TZQOSDDrawContext& AContext) {
  const D3DXVECTOR2 lt = AContext.Point(FRect.FLeft, FRect.FTop);
  const D3DXVECTOR2 rb = AContext.Point(FRect.FRight, FRect.FBottom);
  FDisplayRect = {Round(lt.x), Round(lt.y), Round(rb.x), Round(rb.y)};
  const float y = float(FDisplayRect.Top + kCaptionHeight);
  AContext.AddSegment({float(FDisplayRect.Left), y}, {float(FDisplayRect.Right), y}, DXColorWhite);
}

void TOSDHistogramEx::AdditionalDraw(TZQOSDDrawContext& AContext) {
  TZQDirectX& dx = *AContext.DirectX;
  const int32_t h = FDisplayRect.Bottom - FDisplayRect.Top;
  const int32_t n = int32_t(FValues.size());
  // One texel column per value, stretched over the rect when drawn. No values give width 0 and so
  // -1, which also keeps max_element below from being read on an empty range.
  const int32_t texture = PoolTexture(AContext, n, h);
  if (texture == -1) return;
  // With no value above 0 nothing is drawn, and the division by top below stays valid.
  const int32_t top = std::max(0, *std::max_element(FValues.begin(), FValues.end()));
  if (top == 0) return;
  TZQScreenVertexList bars;
  bars.reserve(size_t(n) * 2);
  for (int32_t i = 0; i < n; ++i) {
    // Kept scaled: a later draw at the same height gives the same bars.
    int32_t& v = FValues[size_t(i)];
    // With h = 114 and values 50 and 200, top is 200 and the bars become 25 and 100; the next draw
    // finds top = 100 and gets 25 and 100 again. The tallest bar ends at y = 14, level with the
    // caption line.
    v = Round(double(v) * (h - kCaptionHeight) / top);
    // In 64 bits: a negative value's bar end lies past the int32 range.
    bars.push_back({{float(i), float(h), 0.0f, 1.0f}, DXColorWhite, {0.0f, 0.0f}});
    bars.push_back({{float(i), float(int64_t(h) - v), 0.0f, 1.0f}, DXColorWhite, {0.0f, 0.0f}});
  }
  IDirect3DDevice9* device = dx.D3DDevice();
  dx.ActivateRenderTargetTexture(texture);
  dx.ClearTarget(0);
  device->SetFVF(kZQScreenVertexFVF);
  device->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(n), bars.data(), sizeof(TZQScreenVertex));
  dx.DeActivateRenderTargetTexture(texture);
  DrawPoolTexture(dx, texture, TZQDXRect(FDisplayRect), kBarsColor,
                  {D3DXVECTOR2{0, 0}, D3DXVECTOR2{1, 0}, D3DXVECTOR2{1, 1}, D3DXVECTOR2{0, 1}});
}

void TOSDHistogramEx::RenderTexts(TZQOSDDrawContext& AContext) {
  TZQDirectX& dx = *AContext.DirectX;
  // The caption font keeps this height at any scale, to fit the strip above the line.
  dx.SetWriteFont(AContext.Host->GetFontBySize(dx, kCaptionHeight));
  dx.RenderTextColor(Utf8ToUtf16(FCaption), FDisplayRect, DT_CENTER | DT_WORDBREAK, false, DXColorWhite, 0, 0,
                     true, nullptr, false);
}

void TOSDPicture::AdditionalDraw(TZQOSDDrawContext& AContext) {
  if (!FImage) return;
  TZQDirectX& dx = *AContext.DirectX;
  const D3DXVECTOR2 lt = AContext.Point(FRect.FLeft, FRect.FTop);
  const D3DXVECTOR2 rb = AContext.Point(FRect.FRight, FRect.FBottom);
  const TZQDXRect rect(lt.x, lt.y, rb.x, rb.y);
  const int32_t texture = PoolTexture(AContext, Round(rect.GetWidth()), Round(rect.GetHeight()));
  if (texture == -1) return;
  int32_t surface = dx.CreateSurfaceFromZQImage(FImage);
  if (surface == -1) return;
  try {
    dx.StretchRectToTexture(surface, nullptr, texture, nullptr,
                            D3DTEXTUREFILTERTYPE(VideoFeatures.StrechRectFilter));
    // White with the stream's alpha: 128 gives 0x80FFFFFF. Across, the texture is used from 0.01
    // to 0.99, leaving out its outermost hundredths.
    DrawPoolTexture(
        dx, texture, rect, (uint32_t(FAlpha) << 24) | 0xFFFFFFu,
        {D3DXVECTOR2{0.01f, 0}, D3DXVECTOR2{0.99f, 0}, D3DXVECTOR2{0.99f, 1}, D3DXVECTOR2{0.01f, 1}});
  } catch (...) {
    DirectXResources().ReleaseSurface(surface);
    throw;
  }
  DirectXResources().ReleaseSurface(surface);
}

IZQImagePtr TZQTorvikOSDLayer::TPictureItem::GetImage() {
  // Decoded on the first request and kept; a null result is not remembered as a failure, so the
  // next request tries again.
  if (!FImage && FImageData) FImage = CreateImageFromZQMem(FImageData->ReadZQMem("RawData"));
  return FImage;
}

TZQTorvikOSDLayer::TZQTorvikOSDLayer(std::string AName, std::string AID, bool APublic, int32_t AFrameSizeX,
                                     IZQMemPtr ACommands, const IZQDataPtr& APictures)
    : FID(std::move(AID)),
      FName(std::move(AName)),
      FPublic(APublic),
      FPictures(std::make_shared<TZQObjectList<int32_t, TObject*>>(otOwner)),
      FFrameSizeX(AFrameSizeX),
      FLayerObjects(std::make_shared<TZQLayerObjectList>(otOwner)),
      FCommandBuffer(std::move(ACommands)) {
  if (!APictures) return;
  for (int32_t i = 0, n = APictures->GetCount(); i < n; ++i) {
    IZQDataPtr item = APictures->ReadZQData(i);
    const int32_t id = item->ReadInteger("Id", 0);
    auto picture = std::make_unique<TPictureItem>(id, std::move(item));
    FPictures->AddObject(id, picture.get());
    picture.release();
  }
}

void TZQTorvikOSDLayer::SetTextData(const std::string& AText) {
  FTextData.clear();
  FTextData.reserve(AText.size());
  for (const char c : AText) {
    // Each line feed gets a CR before it. Going byte by byte works for UTF-8, where this byte
    // never occurs inside a longer sequence.
    if (c == '\n') FTextData.push_back('\r');
    FTextData.push_back(c);
  }
}

IZQImagePtr TZQTorvikOSDLayer::GetImageItemByID(int32_t AID) {
  TObject* found = nullptr;
  if (!FPictures->TryGetObject(AID, found)) return nullptr;
  return static_cast<TPictureItem*>(found)->GetImage();
}

void TZQTorvikOSDLayer::Parse() {
  if (FParsed) return;
  // Set before parsing, so a broken buffer is reported once and not on each draw. Shapes read
  // before the error stay in the list and are drawn.
  FParsed = true;
  try {
    ParseCommands();
  } catch (const Exception& e) {
    LogDebugMessage("Error parsing OSD. Msg: " + e.Message());
  }
}

void TZQTorvikOSDLayer::ParseCommands() {
  // Converted before any command is read, so the text survives an error in the commands.
  FText = Utf8ToUtf16(FTextData);
  const void* data = FCommandBuffer ? FCommandBuffer->GetData() : nullptr;
  TZQByteInputStream input(data, FCommandBuffer ? FCommandBuffer->GetSize() : 0);
  while (!input.Eof()) {
    const uint16_t type = input.ReadWord();
    // Types up to 24 carry no length word.
    const uint16_t length = type > 24 ? input.ReadWord() : 0;
    // From 2 to 23 types come in pairs: the even one has plain colours, the odd one coded, as 2
    // and 3 for the circle.
    const bool coded = (type & 1) != 0;
    std::unique_ptr<TZQLayerObject> shape;
    switch (type) {
      case 2:
      case 3:
        shape = std::make_unique<TOSDCircle>(input, coded);
        break;
      case 4:
      case 5:
        shape = std::make_unique<TOSDFilledCircle>(input, coded);
        break;
      case 6:
      case 7:
        shape = std::make_unique<TOSDPoint>(input, coded);
        break;
      case 8:
      case 9:
        shape = std::make_unique<TOSDX>(input, coded);
        break;
      case 10:
      case 11:
        shape = std::make_unique<TOSDLine>(input, coded);
        break;
      case 12:
      case 13:
        shape = std::make_unique<TOSDText>(input, coded);
        break;
      case 14:
      case 15:
        shape = std::make_unique<TOSDPolygon>(input, coded);
        break;
      case 16:
      case 17:
        shape = std::make_unique<TOSDFilledPolygon>(input, coded);
        break;
      case 18:
      case 19:
        shape = std::make_unique<TOSDRect>(input, coded);
        break;
      case 20:
      case 21:
        shape = std::make_unique<TOSDFilledRect>(input, coded);
        break;
      case 22:
      case 23:
        shape = std::make_unique<TOSDArrow>(input, coded);
        break;
      // The histogram and the picture are read by their fields whatever
      // their length word says.
      case 25:
        shape = std::make_unique<TOSDHistogramEx>(input);
        break;
      case 26:
        shape = std::make_unique<TOSDPicture>(input, *this);
        break;
      default:
        // Steps over an unknown command by its length word. For 0, 1 and 24 the length is 0, so
        // reading goes on at the very next word.
        input.SkipBytes(length);
        continue;
    }
    // DrawLayers sizes its batches by these sums and leaves out a pass whose total is 0, so a
    // shape's counts have to agree with what it adds.
    FLineCount += shape->GetLineCount();
    FPolygonCount += shape->GetPolygonCount();
    shape->SetCommandType(type);
    FLayerObjects->AddObject(type, shape.get());
    shape.release();
  }
}

}  // namespace duzudora
