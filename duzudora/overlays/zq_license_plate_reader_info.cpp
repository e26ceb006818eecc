/*
 * Parses a plate-reading result into plain records and serves them to the host by index. The
 * constructor reads all plates and the mask once; later calls work on that stored data only.
 * Surface cutting and zooming both use the bound worked out while parsing, and drawing touches
 * nothing but the mask.
 */
#include "duzudora/overlays/zq_license_plate_reader_info.h"

#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/overlays/zq_plate_recog_info.h"
#include "duzudora/paper/zq_paint_paper.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

namespace {

TZQPlateData ReadPlate(const IZQDataPtr& AItem) {
  TZQPlateData plate;
  plate.FPlate = Utf8ToString(AItem->ReadString("Text", ""));
  plate.FDirection = ReadResultEnum(AItem, "Direction", TZQPlateMovingDirection::lmdUndefined);
  // The flag records that the key was present, not that the frame has points; without the key the
  // points and the bound keep their empty defaults.
  plate.FValidFrameBound = AItem->Exists("PlateFrame");
  if (plate.FValidFrameBound) {
    plate.FPlateFrame = Int16ArrayToPoints(AItem->ReadZQData("PlateFrame")->ReadInt16Array(0), false, 0);
    plate.FPlateFrameBound = GetPointsBound(plate.FPlateFrame);
  }
  plate.FHasColorData = AItem->Exists("PlateColors");
  if (plate.FHasColorData) {
    const IZQDataPtr colors = AItem->ReadZQData("PlateColors");
    // A missing colour falls back to a white background and black text; FHasColorData stays true
    // then, as it only tells that "PlateColors" was there.
    plate.FPlateBackColor = colors->ReadZQData("BackColor")->ReadInteger("ColorNameRGB", 0x00FFFFFF);
    plate.FPlateTextColor = colors->ReadZQData("FontColor")->ReadInteger("ColorNameRGB", 0);
  }
  return plate;
}

}  // namespace

TZQLPReaderInfoData::TZQLPReaderInfoData(const IZQDataPtr& Data) {
  const IZQDataPtr data = Data ? Data : CreateZQData();
  // Validity is the presence of the key: an empty "PlateData" list gives a valid result with no
  // plates.
  FValid = data->Exists("PlateData");
  if (FValid) {
    const IZQDataPtr plates = data->ReadZQData("PlateData");
    const int32_t count = plates->GetCount();
    FPlates.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) FPlates.push_back(ReadPlate(plates->ReadZQData(i)));
  }
  // Read outside the validity test, so a result without plates can still carry a mask.
  FPlateMask = ReadMaskFromInt16Arrays(data->ReadZQData("Masks"));
}

TZQLPReaderInfo::TZQLPReaderInfo(const IZQDataPtr& Data, const IZQVideoFramePtr& ASourceVideoFrame)
    : TZQMotionInfo(Data, ASourceVideoFrame),
      FData(std::make_unique<TZQLPReaderInfoData>(Data ? Data->ReadZQData("Data") : nullptr)),
      FIntelliFigure(TZQFigure::Create(nullptr, "Figure_Id")) {}

TZQLPReaderInfo::~TZQLPReaderInfo() {
  FIntelliFigure.reset();
  FData.reset();
}

int32_t TZQLPReaderInfo::CreatePlateSurface(TZQDirectX& ADirectX, const TZQPlateData& APlate,
                                            double& AImageAspect) {
  // The namespace must be spelled out: inside the class the plain name finds this method, which
  // hides the free function.
  return duzudora::CreatePlateSurface(ADirectX, FSourceSurface, APlate.FPlateFrameBound, AImageAspect);
}

TZQFigure* TZQLPReaderInfo::GetIntelliFigureByIndex(int32_t Index) {
  if (Index < 0 || size_t(Index) >= FData->FPlates.size()) return nullptr;
  // The single figure is moved on each call, so an earlier pointer follows it: after asking for
  // index 0 and then 1, both pointers show plate 1's bound.
  FIntelliFigure->SetRect(FData->FPlates[size_t(Index)].FPlateFrameBound);
  return FIntelliFigure.get();
}

void TZQLPReaderInfo::Draw(TZQDirectX& DirectX, const TZQMotionInfoRenderingData& ARenderData) {
  if (!FDrawMasks) return;
  TZQVirtualPaper paper(DirectX.Owner(), TRect(ARenderData.FPanel), TZQVirtualPaperMode::pmPolygon, false);
  DrawVirtualMask(FData->FPlateMask, ARenderData, DirectX, &paper);
  paper.SetSelected(nullptr);
  paper.Paint(&DirectX, ARenderData.FPanel);
}

}  // namespace duzudora
