#include "duzudora/overlays/zq_torvik_osd_stream.h"

#include <cstring>
#include <utility>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_device_colors.h"
#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

namespace {

constexpr TZQPixelFormat kPicturePixelFormat = 4;  // YUYV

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
  const float x = AInput.ReadWord();
  const float y = AInput.ReadWord();
  const float w = AInput.ReadWord();
  const float h = AInput.ReadWord();
  return TZQDXRect(x, y, x + w, y + h);
}

}  // namespace

TZQByteInputStream::TZQByteInputStream(const void* APtr, int32_t ASize)
    : FPtr(static_cast<const uint8_t*>(APtr)), FSize(APtr && ASize > 0 ? uint32_t(ASize) : 0) {}

const uint8_t* TZQByteInputStream::Take(int64_t ACount) {
  if (ACount < 0 || ACount > int64_t(FSize) - int64_t(FPos)) throw Exception("Read out of bound");
  const uint8_t* p = FPtr + FPos;
  FPos += uint32_t(ACount);
  return p;
}

uint8_t TZQByteInputStream::ReadByte() { return *Take(1); }

uint16_t TZQByteInputStream::ReadWord() {
  const uint8_t* p = Take(2);
  return uint16_t(p[0] | (p[1] << 8));
}

uint32_t TZQByteInputStream::ReadCardinal() {
  const uint8_t* p = Take(4);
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
  FImage = ASourceLayer.GetImageItemByID(FID);
  if (FImage) FImage->SetPixelFormat(kPicturePixelFormat);
}

IZQImagePtr TZQTorvikOSDLayer::TPictureItem::GetImage() {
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
  FParsed = true;
  try {
    ParseCommands();
  } catch (const Exception& e) {
    LogDebugMessage("Error parsing OSD. Msg: " + e.Message());
  }
}

void TZQTorvikOSDLayer::ParseCommands() {
  FText = Utf8ToUtf16(FTextData);
  const void* data = FCommandBuffer ? FCommandBuffer->GetData() : nullptr;
  TZQByteInputStream input(data, FCommandBuffer ? FCommandBuffer->GetSize() : 0);
  while (!input.Eof()) {
    const uint16_t type = input.ReadWord();
    // Types up to 24 carry no length word.
    const uint16_t length = type > 24 ? input.ReadWord() : 0;
    const bool coded = (type & 1) != 0;
    std::unique_ptr<TZQLayerObject> shape;
    switch (type) {
      case 2: case 3: shape = std::make_unique<TOSDCircle>(input, coded); break;
      case 4: case 5: shape = std::make_unique<TOSDFilledCircle>(input, coded); break;
      case 6: case 7: shape = std::make_unique<TOSDPoint>(input, coded); break;
      case 8: case 9: shape = std::make_unique<TOSDX>(input, coded); break;
      case 10: case 11: shape = std::make_unique<TOSDLine>(input, coded); break;
      case 12: case 13: shape = std::make_unique<TOSDText>(input, coded); break;
      case 14: case 15: shape = std::make_unique<TOSDPolygon>(input, coded); break;
      case 16: case 17: shape = std::make_unique<TOSDFilledPolygon>(input, coded); break;
      case 18: case 19: shape = std::make_unique<TOSDRect>(input, coded); break;
      case 20: case 21: shape = std::make_unique<TOSDFilledRect>(input, coded); break;
      case 22: case 23: shape = std::make_unique<TOSDArrow>(input, coded); break;
      // The histogram and the picture are read by their fields whatever
      // their length word says.
      case 25: shape = std::make_unique<TOSDHistogramEx>(input); break;
      case 26: shape = std::make_unique<TOSDPicture>(input, *this); break;
      default: input.SkipBytes(length); continue;
    }
    FLineCount += shape->GetLineCount();
    FPolygonCount += shape->GetPolygonCount();
    shape->SetCommandType(type);
    FLayerObjects->AddObject(type, shape.get());
    shape.release();
  }
}

}  // namespace duzudora
