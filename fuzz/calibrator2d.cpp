// Outside bytes as a calibrator configuration and the points asked of it: a
// 4-byte big-endian length, that many bytes of a tagged CData list (the
// configuration, with or without a stored grid), then query material. The
// calibrator is configured from the list; each 16 bytes after it are an image
// point and a ground point put to every query. A slice of the grid is computed
// in between. The calibration component is calibrated from the same list
// and its forwarders get the same points. A perspective model is read from the
// same list at two sizes (one taken from the list's length), its vanishing
// points set from what it read, and built, guided and written back.
// Nothing may crash, hang or read outside a buffer.
#include <cstdint>
#include <vector>

#include "fuzz/byte_reader.h"
#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/calib/calibration.h"
#include "main/lib/calib/calibrator2d.h"
#include "main/lib/calib/geometry/perspective_model.h"

namespace {

using namespace zqlib;

// Each query point runs a dozen mappings: a bound keeps one input quick.
constexpr int kMaxQueries = 256;

void RunPerspectiveModel(const CData& config, int32_t size) {
  CPerspectiveModel model(size, size / 2);
  try {
    model.FromCData(config, size);
  } catch (const CDataException&) {
    // A malformed "Highs" list: the model keeps what was read before it.
  }
  const CQuad& g = model.ground;
  model.vpFirst = CVanishingPoint(CLine::ThroughPoints(g[0], g[3]), CLine::ThroughPoints(g[1], g[2]));
  model.vpSecond = CVanishingPoint(CLine::ThroughPoints(g[0], g[1]), CLine::ThroughPoints(g[3], g[2]));
  model.vpVertical = CVanishingPoint(CLine::ThroughPoints(model.bars[0].base, model.bars[0].top),
                                     CLine::ThroughPoints(model.bars[1].base, model.bars[1].top));
  std::vector<CIntSegment> segments;
  CPointF top;
  model.BuildWireframe(top, segments);
  model.AreBarsValid();
  model.GetGuides(segments);
  CData out;
  model.ToCData(out, 1.5f, 2.5f, 1.8f);
  model.FromCData(out, size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterLibraryComponents(), true);  // the logger
  (void)registered;
  duzfuzz::ByteReader in(data, size);
  size_t length = static_cast<uint32_t>(in.Int());
  const uint8_t* tagged = in.Take(length);
  CData config;
  if (!config.ReadTagged(tagged, length)) return 0;
  RunPerspectiveModel(config, 640);
  RunPerspectiveModel(config, static_cast<int32_t>(static_cast<uint32_t>(length) * 2654435761u));

  CCalibrator2D cal;
  CCalibration component;
  try {
    cal.Configure(config, 88.7f);
    component.Calibrate(config);
  } catch (const CException&) {
    return 0;
  }
  {
    CData info;
    component.GetCalibrationInfo(info);
    component.GetConfig();
  }
  {
    CAutoLock lock(cal);
    cal.FixPointHelper().ComputeFor(1);
  }
  for (int n = 0; n < kMaxQueries && in.Left() >= 16; ++n) {
    const CPoint p{in.Int(), in.Int()};
    const CPointF w{in.Float(), in.Float()};
    CPointF f;
    CPoint i, r1, r2;
    float sq = 0;
    int32_t sqFixed = 0;
    CLine line;
    cal.ImageToWorld(f, p);
    cal.ImageToWorldFixed(i, p);
    cal.ImageToWorldPixels(f, p, static_cast<int32_t>(p.x ^ p.y));
    cal.WorldToImage(f, w);
    cal.WorldToImage(i, w);
    cal.SquaredDistance(sq, p, CPoint{p.y, p.x});
    cal.SquaredDistanceFixed(sqFixed, p, CPoint{-p.y, p.x});
    cal.SquaredDistancePixels(sq, p, CPoint{p.y, p.x}, static_cast<int32_t>(p.y));
    cal.HorizonParallelThrough(line, p);
    cal.GroundParallelThrough(line, CIntSegment(w.x, w.y, w.y, w.x), p);
    cal.RotateAround(r1, r2, CPoint{p.y, p.x}, p, w.x);
    const CIntRect box{p.x, p.y, p.y, p.x};
    const auto pixelSize = static_cast<int32_t>(p.x ^ p.y);
    component.IsConfigured();
    component.GetWorldPoint(f, p, pixelSize);
    component.GetImagePoint(i, w);
    component.GetObjectWidth(box, pixelSize);
    component.GetObjectHeight(box, pixelSize);
    CAutoLock lock(cal);
    const auto& grid = cal.FixPointHelper();
    grid.Map(i, p);
    grid.IsComputedAt(p);
  }
  return 0;
}
