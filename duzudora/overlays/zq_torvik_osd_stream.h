#pragma once
// The device's on-screen-display command buffer: a bounded little-endian
// reader, the shapes it describes (kept in the buffer's own units, unscaled)
// and the layer that parses its buffer into them once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_mem.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_types.h"
#include "duzudora/video/zq_directx_types.h"
#include "duzudora/video/zq_image.h"
#include "duzudora/video/zq_rect.h"

namespace duzudora {

class TZQDirectX;
class TZQTexturePool;
class TZQVirtualPaper;

// What the shapes of a layer draw with, served by the overlay that draws them.
class IZQOSDDrawHost {
 public:
  virtual ~IZQOSDDrawHost() = default;
  // A cached font of that pixel height; -1 when it cannot be made.
  virtual int32_t GetFontBySize(TZQDirectX& ADirectX, int32_t ASize) = 0;
  // May be null.
  virtual TZQTexturePool* GetTexturePool() = 0;
  // Null outside the additional pass.
  virtual TZQVirtualPaper* GetPolygonPaper() = 0;
};

// One layer's drawing: where its frame units land on the screen and the
// batch the lines and triangles passes append to.
struct TZQOSDDrawContext {
  TZQDirectX* DirectX = nullptr;
  IZQOSDDrawHost* Host = nullptr;
  TZQDXRect Panel;
  D3DXVECTOR2 Scale{1.0f, 1.0f};
  TZQScreenVertexList* Vertices = nullptr;

  D3DXVECTOR2 Point(float AX, float AY) const {
    return {Panel.FLeft + AX * Scale.x, Panel.FTop + AY * Scale.y};
  }
  void Add(const D3DXVECTOR2& APosition, uint32_t AColor) const {
    Vertices->push_back(TZQScreenVertex{{APosition.x, APosition.y, 0.0f, 1.0f}, AColor, {0.0f, 0.0f}});
  }
  void AddSegment(const D3DXVECTOR2& AStart, const D3DXVECTOR2& AEnd, uint32_t AColor) const {
    Add(AStart, AColor);
    Add(AEnd, AColor);
  }
};

// A read cursor over bytes it does not own. Every read and skip first checks
// that enough bytes remain and raises Exception("Read out of bound") if not.
class TZQByteInputStream : public TObject {
 public:
  // A negative size is taken as an empty buffer.
  TZQByteInputStream(const void* APtr, int32_t ASize);

  // `EOF` itself is the C library's macro.
  bool Eof() const { return FPos >= FSize; }
  int32_t GetSize() const { return int32_t(FSize); }

  uint8_t ReadByte();
  uint16_t ReadWord();
  int32_t ReadInteger();
  uint32_t ReadCardinal();
  // A negative count is out of bound too.
  void ReadBytes(void* ATarget, int32_t ACount);
  void SkipBytes(int32_t ACount);

 private:
  // The next ACount bytes, after the bound check; the cursor moves past them.
  const uint8_t* Take(int64_t ACount);

  const uint8_t* FPtr;
  uint32_t FSize;
  uint32_t FPos = 0;
};

// One parsed drawing command.
class TZQLayerObject : public TObject {
 public:
  int32_t CommandType() const { return FCommandType; }
  void SetCommandType(int32_t AType) { FCommandType = AType; }
  // Line segments the shape adds to the layer's line list.
  virtual int32_t GetLineCount() const { return 0; }
  // Triangles it adds to the layer's triangle list.
  virtual int32_t GetPolygonCount() const { return 0; }

  // The four drawing passes: segments (2 vertices each) and triangles (3
  // each) appended to the context's batch, then what is drawn one by one,
  // then the texts.
  virtual void AddLines(TZQOSDDrawContext&) {}
  virtual void AddPolygons(TZQOSDDrawContext&) {}
  virtual void AdditionalDraw(TZQOSDDrawContext&) {}
  virtual void RenderTexts(TZQOSDDrawContext&) {}

 private:
  int32_t FCommandType = 0;
};

class TOSDCircle : public TZQLayerObject {
 public:
  // AColorCoded: the colour is a one-byte device colour code, else 32-bit ARGB.
  TOSDCircle(TZQByteInputStream& AInput, bool AColorCoded);
  int32_t GetLineCount() const override { return 8; }
  void AddLines(TZQOSDDrawContext& AContext) override;

  uint16_t X() const { return FX; }
  uint16_t Y() const { return FY; }
  uint16_t Radius() const { return FRadius; }
  uint16_t Reserved() const { return FReserved; }
  uint32_t Color() const { return FColor; }

 protected:
  TOSDCircle() = default;

  uint16_t FX = 0;
  uint16_t FY = 0;
  uint16_t FRadius = 0;
  uint16_t FReserved = 0;
  uint32_t FColor = 0;
};

class TOSDFilledCircle : public TOSDCircle {
 public:
  using TOSDCircle::TOSDCircle;
  int32_t GetLineCount() const override { return 0; }
  int32_t GetPolygonCount() const override { return 8; }
  void AddLines(TZQOSDDrawContext&) override {}
  void AddPolygons(TZQOSDDrawContext& AContext) override;
};

// A filled circle of radius 3 from a record of X, Y and colour.
class TOSDPoint : public TOSDFilledCircle {
 public:
  TOSDPoint(TZQByteInputStream& AInput, bool AColorCoded);
};

class TOSDX : public TZQLayerObject {
 public:
  TOSDX(TZQByteInputStream& AInput, bool AColorCoded);
  int32_t GetLineCount() const override { return 2; }
  void AddLines(TZQOSDDrawContext& AContext) override;

  uint16_t X() const { return FX; }
  uint16_t Y() const { return FY; }
  uint16_t Size() const { return FSize; }
  uint16_t Reserved() const { return FReserved; }
  uint32_t Color() const { return FColor; }

 private:
  uint16_t FX = 0;
  uint16_t FY = 0;
  uint16_t FSize = 0;
  uint16_t FReserved = 0;
  uint32_t FColor = 0;
};

class TOSDLine : public TZQLayerObject {
 public:
  TOSDLine(TZQByteInputStream& AInput, bool AColorCoded);
  int32_t GetLineCount() const override { return 1; }
  void AddLines(TZQOSDDrawContext& AContext) override;

  uint16_t X0() const { return FX0; }
  uint16_t Y0() const { return FY0; }
  uint16_t X1() const { return FX1; }
  uint16_t Y1() const { return FY1; }
  uint32_t Color() const { return FColor; }

 private:
  uint16_t FX0 = 0;
  uint16_t FY0 = 0;
  uint16_t FX1 = 0;
  uint16_t FY1 = 0;
  uint32_t FColor = 0;
};

// From (X0, Y0) to (X1, Y1); its line counts as its base's.
class TOSDArrow : public TOSDLine {
 public:
  using TOSDLine::TOSDLine;
  void AdditionalDraw(TZQOSDDrawContext& AContext) override;
};

class TOSDText : public TZQLayerObject {
 public:
  TOSDText(TZQByteInputStream& AInput, bool AColorCoded);
  // Measures the text and draws its box.
  void AdditionalDraw(TZQOSDDrawContext& AContext) override;
  void RenderTexts(TZQOSDDrawContext& AContext) override;

  uint16_t X() const { return FX; }
  uint16_t Y() const { return FY; }
  // The device's 8-bit text, undecoded.
  const std::string& Text() const { return FText; }
  uint32_t Color() const { return FColor; }
  uint32_t BackColor() const { return FBackColor; }
  uint16_t FontSize() const { return FFontSize; }
  const TZQDXRect& TextRect() const { return FTextRect; }
  uint16_t RealFontSize() const { return FRealFontSize; }

 private:
  uint16_t FX = 0;
  uint16_t FY = 0;
  std::string FText;
  uint32_t FColor = 0;
  uint16_t FFontSize = 0;
  TZQDXRect FTextRect;  // measured when drawn
  uint32_t FBackColor = 0;
  uint16_t FRealFontSize = 0;  // scaled when drawn
};

class TOSDPolygon : public TZQLayerObject {
 public:
  TOSDPolygon(TZQByteInputStream& AInput, bool AColorCoded);
  int32_t GetLineCount() const override { return int32_t(FPoints.size()); }
  void AddLines(TZQOSDDrawContext& AContext) override;

  uint32_t Color() const { return FColor; }
  const std::vector<TPoint>& Points() const { return FPoints; }

 private:
  uint32_t FColor = 0;
  std::vector<TPoint> FPoints;
};

class TOSDFilledPolygon : public TOSDPolygon {
 public:
  using TOSDPolygon::TOSDPolygon;
  int32_t GetLineCount() const override { return 0; }
  void AddLines(TZQOSDDrawContext&) override {}
  // Onto the overlay's polygon paper; fewer than 3 points fill nothing.
  void AdditionalDraw(TZQOSDDrawContext& AContext) override;
};

class TOSDRect : public TZQLayerObject {
 public:
  TOSDRect(TZQByteInputStream& AInput, bool AColorCoded);
  int32_t GetLineCount() const override { return 4; }
  void AddLines(TZQOSDDrawContext& AContext) override;

  const TZQDXRect& Rect() const { return FRect; }
  uint32_t Color() const { return FColor; }

 private:
  TZQDXRect FRect;
  uint32_t FColor = 0;
};

class TOSDFilledRect : public TOSDRect {
 public:
  using TOSDRect::TOSDRect;
  int32_t GetLineCount() const override { return 0; }
  int32_t GetPolygonCount() const override { return 2; }
  void AddLines(TZQOSDDrawContext&) override {}
  void AddPolygons(TZQOSDDrawContext& AContext) override;
};

class TOSDHistogramEx : public TZQLayerObject {
 public:
  explicit TOSDHistogramEx(TZQByteInputStream& AInput);
  int32_t GetLineCount() const override { return 1; }
  // Places the box and its caption line.
  void AddLines(TZQOSDDrawContext& AContext) override;
  // The bars, scaled at each draw from the values kept as parsed; a box of
  // 14 pixels or less has no room for them.
  void AdditionalDraw(TZQOSDDrawContext& AContext) override;
  void RenderTexts(TZQOSDDrawContext& AContext) override;

  const TZQDXRect& Rect() const { return FRect; }
  const std::vector<int32_t>& Values() const { return FValues; }
  const std::string& Caption() const { return FCaption; }
  const TRect& DisplayRect() const { return FDisplayRect; }

 private:
  TZQDXRect FRect;
  std::vector<int32_t> FValues;
  std::string FCaption;
  TRect FDisplayRect{};  // screen rectangle, filled when drawn
};

class TZQTorvikOSDLayer;

class TOSDPicture : public TZQLayerObject {
 public:
  // The image is the layer's picture of the record's identifier, converted
  // to YUYV; null when the layer has none.
  TOSDPicture(TZQByteInputStream& AInput, TZQTorvikOSDLayer& ASourceLayer);
  void AdditionalDraw(TZQOSDDrawContext& AContext) override;

  int32_t ID() const { return FID; }
  const TZQDXRect& Rect() const { return FRect; }
  uint8_t Alpha() const { return FAlpha; }
  const IZQImagePtr& Image() const { return FImage; }

 private:
  int32_t FID = 0;
  TZQDXRect FRect;
  uint8_t FAlpha = 0;
  IZQImagePtr FImage;
};

using TZQLayerObjectList = TZQObjectList<int32_t, TObject*>;

// One layer of the device's display: its command buffer, parsed at most once
// into shapes in buffer order keyed by command type, its pictures and text.
class TZQTorvikOSDLayer : public TObject {
 public:
  class TPictureItem : public TObject {
   public:
    TPictureItem(int32_t AID, IZQDataPtr AImageData) : FID(AID), FImageData(std::move(AImageData)) {}
    int32_t ID() const { return FID; }
    // Decoded from the item's "RawData" on first use and kept.
    IZQImagePtr GetImage();

   private:
    int32_t FID;
    IZQImagePtr FImage;
    IZQDataPtr FImageData;
  };

  // APictures: a list of items with "Id" and "RawData"; may be null.
  TZQTorvikOSDLayer(std::string AName, std::string AID, bool APublic, int32_t AFrameSizeX,
                    IZQMemPtr ACommands, const IZQDataPtr& APictures);

  // Every LF becomes CR LF.
  void SetTextData(const std::string& AText);
  // The image of the first picture with that identifier, or null.
  IZQImagePtr GetImageItemByID(int32_t AID);
  // Parses the command buffer into the shapes, once in the layer's life even
  // when it fails; a failure is logged and keeps the shapes read before it.
  void Parse();

  const std::string& ID() const { return FID; }
  const std::string& Name() const { return FName; }
  const std::u16string& Text() const { return FText; }
  const std::string& TextData() const { return FTextData; }
  bool Parsed() const { return FParsed; }
  bool Public() const { return FPublic; }
  bool Visible() const { return FVisible; }
  void SetVisible(bool AVisible) { FVisible = AVisible; }
  int32_t LineCount() const { return FLineCount; }
  int32_t PolygonCount() const { return FPolygonCount; }
  int32_t FrameSizeX() const { return FFrameSizeX; }
  int32_t FrameSizeY() const { return FFrameSizeY; }
  void SetFrameSizeY(int32_t AValue) { FFrameSizeY = AValue; }
  TZQLayerObjectList& LayerObjects() { return *FLayerObjects; }

 private:
  void ParseCommands();

  std::string FID;
  std::string FName;
  std::u16string FText;
  bool FParsed = false;
  bool FPublic;
  bool FVisible = false;
  std::string FTextData;
  std::shared_ptr<TZQObjectList<int32_t, TObject*>> FPictures;
  int32_t FLineCount = 0;
  int32_t FFrameSizeX;
  int32_t FFrameSizeY = -1;
  int32_t FPolygonCount = 0;
  std::shared_ptr<TZQLayerObjectList> FLayerObjects;
  IZQMemPtr FCommandBuffer;
};

}  // namespace duzudora
