// Outside bytes as a figure item: loaded as ZQData, made into a figure (and
// one made over it from a base), read as point lists, lines and masks, then
// the figures drawn selected and with every label, and the mask drawn, on a
// small software device.
#include <cstdint>
#include <cstdlib>

#include "duzudora/overlays/zq_detector_info_common.h"
#include "duzudora/overlays/zq_figure.h"
#include "fuzz/overlay_input.h"

using namespace duzudora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IZQDataPtr input = duzfuzz::LoadOverlayInput(data, size);
  if (!input) return 0;
  test::TOverlayTestDevice& device = duzfuzz::OverlayDevice();

  const auto figure = TZQFigure::Create(input->Clone(), "ID");
  const auto derived = TZQFigure::Create(*figure, input->Clone(), "Figure_Id");
  if (figure->HistoryLength() < 0 || figure->HistoryLength() > kFigurePathLength) std::abort();

  const std::vector<TPoint> points = ReadPointList(input, true, 64);
  if (points.size() != size_t(input->GetCount())) std::abort();
  if (ReadLinePoints(input, true, 64).size() != points.size() + 1) std::abort();
  const TZQMask mask = ReadMask(input);
  const TZQMask arrays = ReadMaskFromInt16Arrays(input);
  MaskBoundRect(mask);
  MaskBoundRect(arrays);
  PointsBoundRect(points);

  device.Clear(0xFF000000u);
  TZQMotionInfoRenderingData render = device.RenderData();
  render.FCurrentTime = UTCNow();
  // The mouse over each figure's box selects the stopped ones.
  for (TZQFigure* f : {figure.get(), derived.get()}) {
    const TRect box = VirtualRectToScreen(f->Rect(), render);
    render.FMousePos = {box.Left / 2 + box.Right / 2, box.Top / 2 + box.Bottom / 2};
    f->OnMouseMove(render);
  }
  TObject* list[] = {figure.get(), derived.get()};
  const TZQRenderFigureOptions all = {TZQRenderFigureOption::rfoObjectType,
                                      TZQRenderFigureOption::rfoConfidence, TZQRenderFigureOption::rfoColors};
  RenderFigureList(list, device.DirectX(), render, all, true);
  if (DrawVirtualMask(mask, render, device.DirectX()).size() != mask.size()) std::abort();
  DrawVirtualMask(arrays, render, device.DirectX());
  return 0;
}
