/*
 * Handles grids of blocks with one byte per block, in two independent halves. For display,
 * TZQBlockMotionInfoData keeps the map from the detector's result, and TZQBlockMotionInfo forwards
 * its size, ratio and texture calls to it. For settings, ConvertBlockMotionSettings checks the
 * grid size, copies the items it knows into a new container and has ConvertMask rasterise each
 * mask's polygons on an 8-bit bitmap with one pixel per block.
 */
#include "duzudora/overlays/zq_block_motion_info.h"

#include <algorithm>
#include <vector>

#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_motion_detector_common.h"
#include "duzudora/platform/d3d9/d3d9_format.h"
#include "duzudora/platform/vcl/graphics.h"
#include "duzudora/platform/win/win_gdi.h"
#include "duzudora/video/zq_video_features.h"

namespace duzudora {

// ---- data -----------------------------------------------------------------------

TZQBlockMotionInfoData::TZQBlockMotionInfoData(const IZQDataPtr& Data) {
  // A result without the item leaves FData null, which the size getters turn into 0.
  if (Data && Data->IndexOf("Image") != -1) FData = CreateImageFromZQMem(Data->ReadZQMem("Image"));
}

int32_t TZQBlockMotionInfoData::GetWidth() const { return FData ? FData->GetWidth() : 0; }

int32_t TZQBlockMotionInfoData::GetHeight() const { return FData ? FData->GetHeight() : 0; }

// Dereferences FData, so callers must first make sure there is a map: GetDetectRatio does so
// through the size, DrawToTexture by its own test. A null pixel pointer counts as not moved.
bool TZQBlockMotionInfoData::Moved(int32_t X, int32_t Y) const {
  const auto* block = static_cast<const uint8_t*>(FData->GetPixelPtr(X, Y));
  return block && *block != 0;
}

float TZQBlockMotionInfoData::GetDetectRatio() const {
  const int32_t w = GetWidth(), h = GetHeight();
  // Covers the missing map as well as the division by zero below.
  if (w <= 0 || h <= 0) return 0;
  int64_t count = 0;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) count += Moved(x, y);
  // A 4 x 3 map with 3 moving blocks gives 3 / 12 = 0.25. The product is taken in double, so it
  // cannot overflow int32_t.
  return float(double(count) / (double(h) * w));
}

void TZQBlockMotionInfoData::DrawToTexture(IDirect3DTexture9* Target, uint32_t MotionInfoColor) const {
  if (!FData || !Target) return;
  D3DSURFACE_DESC desc;
  if (Target->GetLevelDesc(0, &desc) < 0) return;
  // Four bytes a texel are written: other formats would be overrun.
  const D3D9FormatInfo format = D3D9FormatOf(desc.Format);
  if (format.Planes != D3D9Planes::Packed || format.BytesPerPixel != 4) return;
  D3DLOCKED_RECT locked;
  if (Target->LockRect(0, &locked, nullptr, 0) < 0) return;
  // The smaller size wins on each axis: an 80 x 60 map on a 64 x 64 level fills 64 x 60 texels,
  // and the last 4 rows keep what they held. Comparing as int64_t avoids mixing signed and
  // unsigned sizes.
  const int32_t w = std::min<int64_t>(GetWidth(), desc.Width),
                h = std::min<int64_t>(GetHeight(), desc.Height);
  for (int32_t y = 0; y < h; ++y) {
    // Pitch counts bytes and may exceed four times the width, so the row offset is added before
    // the cast to texels.
    auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(locked.pBits) + int64_t(y) * locked.Pitch);
    for (int32_t x = 0; x < w; ++x) row[x] = Moved(x, y) ? MotionInfoColor : 0;
  }
  Target->UnlockRect(0);
}

// ---- overlay ----------------------------------------------------------------------

TZQBlockMotionInfo::TZQBlockMotionInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQBlockMotionInfoData>(Data ? Data->ReadZQData("Data") : nullptr)) {}

bool TZQBlockMotionInfo::CanShow() { return (DisplayFeatures & (1u << 5)) != 0; }

// ---- settings converter -----------------------------------------------------------

namespace {

// Entry 0 black, entry 1 the mask's colour RGB(1, 0, 0).
struct TMaskPalette {
  HPALETTE Handle;
  TMaskPalette() {
    LOGPALETTE log;
    log.palVersion = 0x300;
    log.palPalEntry = {PALETTEENTRY{0, 0, 0, 0}, PALETTEENTRY{1, 0, 0, 0}};
    Handle = CreatePalette(&log);
  }
  ~TMaskPalette() { DeleteObject(Handle); }
  TMaskPalette(const TMaskPalette&) = delete;
  TMaskPalette& operator=(const TMaskPalette&) = delete;
};

// GDI shapes are outlined with the pen and filled with the brush. Setting both gives border cells
// the same value as the inside.
void SetCanvasColor(TCanvas& ACanvas, TColor AColor) {
  ACanvas.Pen.Color = AColor;
  ACanvas.Brush.Color = AColor;
}

void ConvertMask(const IZQDataPtr& AMask, const IZQDataPtr& AResult, HPALETTE APalette, int32_t W,
                 int32_t H) {
  AResult->WriteInteger("BlockDeltaThreshold", AMask->ReadInteger("BlockDeltaThreshold", 0));
  AResult->WriteDouble("BlockPercentThreshold", AMask->ReadDouble("BlockPercentThreshold", 0.0));
  TBitmap bitmap;
  bitmap.SetPixelFormat(TPixelFormat::pf8bit);
  // The palette has to be in place before drawing, since it decides which index a colour is stored
  // as. RGB(1, 0, 0) matches entry 1, so the pixel bytes themselves become the 0 and 1 of the
  // mask.
  bitmap.SetPalette(APalette);
  bitmap.SetSize(W, H);
  TCanvas& canvas = *bitmap.Canvas();
  SetCanvasColor(canvas, RGBColor(0, 0, 0));
  // GDI leaves out the right and bottom edges, so these bounds cover exactly W x H cells. This
  // clears the grid to 0 before any area is drawn.
  canvas.Rectangle(0, 0, W, H);
  SetCanvasColor(canvas, RGBColor(1, 0, 0));
  const IZQDataPtr areas = AMask->ReadZQData("Areas");
  if (areas->GetCount() == 0) {
    canvas.Rectangle(0, 0, W, H);
  } else {
    for (int32_t i = 0; i < areas->GetCount(); ++i) {
      // Both axes at the grid's width, as the detector reads its grid.
      const std::vector<TPoint> points = ReadPointList(areas->ReadZQData(i), true, W);
      // The polygon is closed from its last point to its first. Overlapping areas simply write 1
      // again.
      canvas.Polygon(points);
    }
  }
  const IZQImagePtr image = CreateImageBySize(0, W, H);
  for (int32_t r = 0; r < H; ++r) {
    const uint8_t* from = bitmap.ScanLine(r);
    auto* to = static_cast<uint8_t*>(image->GetScanLine(r));
    // W bytes: the bitmap's rows are padded, the image's may be too.
    if (from && to) std::copy_n(from, W, to);
  }
  AResult->WriteZQMem("Mask", image->SaveToZQMem());
}

}  // namespace

IZQDataPtr ConvertBlockMotionSettings(const IZQDataPtr& AData) {
  // Null settings are read as an empty container, so the defaults given below apply.
  const IZQDataPtr config = AData ? AData->ReadZQData("Config") : CreateZQData();
  const int32_t scaleDown = config->ReadInteger("ImageScaledown", 3);
  const bool shutdown = config->ReadBoolean("ShutdownAtLowBrightness", false);
  const IZQDataPtr data = config->ReadZQData("InnerCFG")->ReadZQData("Data");
  const int32_t w = data->ReadInteger("Width", 0), h = data->ReadInteger("Height", 0);
  const IZQDataPtr masks = data->ReadZQData("Masks");
  // Checked before any mask is converted, because each one needs a bitmap and an image of this
  // size: at 4096 x 4096 that is 16777216 cells apiece.
  if (w < 0 || w > kMaxBlockGridSize || h < 0 || h > kMaxBlockGridSize)
    throw EZQSettingsConverterError("Block grid of " + std::to_string(w) + " x " + std::to_string(h) +
                                    " blocks refused");

  // The result starts empty, so a settings item that is not written here or in ConvertMask is
  // dropped.
  IZQDataPtr result = CreateZQData();
  const IZQDataPtr outConfig = result->WriteZQData("Config");
  outConfig->WriteInteger("ImageScaledown", scaleDown);
  outConfig->WriteBoolean("ShutdownAtLowBrightness", shutdown);
  const IZQDataPtr outData = outConfig->WriteZQData("InnerCFG")->WriteZQData("Data");
  outData->WriteInteger("Width", w);
  outData->WriteInteger("Height", h);
  const IZQDataPtr outMasks = outData->WriteZQData("Masks");
  // One palette serves every mask; it must outlive the loop, and its destructor also runs when a
  // conversion throws.
  const TMaskPalette palette;
  for (int32_t i = 0; i < masks->GetCount(); ++i)
    ConvertMask(masks->ReadZQData(i), outMasks->AddZQData(), palette.Handle, w, h);
  return result;
}

}  // namespace duzudora
