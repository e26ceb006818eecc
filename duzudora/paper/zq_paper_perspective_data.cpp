// Saving and loading the perspective direction and its calibration lines as ZQData.
#include "duzudora/paper/zq_paper_perspective.h"

#include "duzudora/paper/zq_paper_perspective_internal.h"
#include "duzudora/video/zq_display_utils.h"

namespace duzudora {

// Converts calibration bands and the direction's corners between owner pixels and stored virtual
// coordinates. A band is written as separate lines, each with its side A end first, and read back
// from either its centre line or its two edges, which become fractions along the sides. Loading a
// band therefore needs a direction that already has both its start and end line. Both conversions
// take the owner's width, or 0 without an owner.
IZQDataPtr TZQCalibrationObject::SaveLine(const D3DXVECTOR2& AStart, const D3DXVECTOR2& AEnd) const {
  IZQDataPtr data = CreateZQData();
  const TWinControl* owner = FDirection->Owner();
  const int32_t width = owner ? owner->Width() : 0;
  const TPoint s = PixelToVirtual(VectorToPoint(AStart), width);
  const TPoint e = PixelToVirtual(VectorToPoint(AEnd), width);
  data->WriteInteger("X0Virtual", s.X);
  data->WriteInteger("Y0Virtual", s.Y);
  data->WriteInteger("X1Virtual", e.X);
  data->WriteInteger("Y1Virtual", e.Y);
  return data;
}

// Missing keys read as 0. The outputs are set in the saved order, so AStart is the end on side A
// and AEnd the one on side B.
void TZQCalibrationObject::LoadLine(const IZQDataPtr& AData, D3DXVECTOR2& AStart, D3DXVECTOR2& AEnd) const {
  const TWinControl* owner = FDirection->Owner();
  const int32_t width = owner ? owner->Width() : 0;
  AStart = PointToVector(
      VirtualToPixel({AData->ReadInteger("X0Virtual", 0), AData->ReadInteger("Y0Virtual", 0)}, width));
  AEnd = PointToVector(
      VirtualToPixel({AData->ReadInteger("X1Virtual", 0), AData->ReadInteger("Y1Virtual", 0)}, width));
}

IZQDataPtr TZQCalibrationObject::SaveTopLine() const {
  const TCounterPolygonDouble band = GetPolygon();
  return band.empty() ? SaveLine({0, 0}, {0, 0}) : SaveLine(band[0], band[3]);
}

IZQDataPtr TZQCalibrationObject::SaveCenterLine() const {
  // The zeros are what gets saved if CenterLine leaves the ends unset.
  D3DXVECTOR2 ca{0, 0}, cb{0, 0};
  CenterLine(ca, cb);
  return SaveLine(ca, cb);
}

IZQDataPtr TZQCalibrationObject::SaveBottomLine() const {
  const TCounterPolygonDouble band = GetPolygon();
  return band.empty() ? SaveLine({0, 0}, {0, 0}) : SaveLine(band[1], band[2]);
}

void TZQCalibrationObject::LoadAsCenterLine(const IZQDataPtr& AData) {
  if (!AData || !FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  D3DXVECTOR2 s, e;
  LoadLine(AData, s, e);
  // Only the two fractions are taken from the line; the half width in FDistanceTop stays as it
  // was.
  FPercentA = PositionOnSegment(FDirection->StartA(), FDirection->EndA(), s);
  FPercentB = PositionOnSegment(FDirection->StartB(), FDirection->EndB(), e);
}

void TZQCalibrationObject::LoadAsPoly(const IZQDataPtr& ATopLine, const IZQDataPtr& ABottomLine) {
  if (!ATopLine || !ABottomLine || !FDirection->HasStartLine() || !FDirection->HasEndLine()) return;
  D3DXVECTOR2 ts, te, bs, be;
  LoadLine(ATopLine, ts, te);
  LoadLine(ABottomLine, bs, be);
  // The centre line runs between the midpoints of the two edges' ends, one on each side.
  const D3DXVECTOR2 c0 = MidPoint(ts, bs), c1 = MidPoint(te, be);
  FPercentA = PositionOnSegment(FDirection->StartA(), FDirection->EndA(), c0);
  FPercentB = PositionOnSegment(FDirection->StartB(), FDirection->EndB(), c1);
  const D3DXVECTOR2 m = MidPoint(c0, c1);
  const D3DXVECTOR2 c = Sub(c1, c0);
  D3DXVECTOR2 x;
  // The half width is measured from the centre line's midpoint, square to that line, up to the top
  // edge. With a top edge (0,0)-(100,0) and a bottom edge (0,20)-(100,20), m is (50,10), the
  // perpendicular meets the top at (50,0), and FDistanceTop becomes 10. Without an intersection
  // the old value stays.
  if (LineIntersection(ts, te, m, Add(m, D3DXVECTOR2{-c.y, c.x}), x)) FDistanceTop = VectorDistance(x, m);
}

// ---- layout ------------------------------------------------------------------------

IZQDataPtr TZQPaperPerspctivedDirection::SaveToZQData() const { return SavePointListToZQData(true); }

void TZQPaperPerspctivedDirection::LoadFromZQData(const IZQDataPtr& AData) {
  if (!AData || AData->GetCount() < 4) return;
  TZQPaperPoint* corners[4] = {};
  for (int32_t i = 0; i < 4; ++i) {
    const IZQDataPtr item = AData->ReadZQData(i);
    corners[i] = AddPoint(item->ReadInteger("X", 0), item->ReadInteger("Y", 0), true);
  }
  FStartLineA = corners[0];
  FStartLineB = corners[1];
  // The saved order runs round the quadrilateral, so the end line comes back B first, then A.
  FEndLineB = corners[2];
  FEndLineA = corners[3];
}

}  // namespace duzudora
