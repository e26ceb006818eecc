// Outside bytes as a calibrator configuration and the points asked of it: a
// 4-byte little-endian length, that many bytes of a tagged CData list (the
// configuration, with or without a stored grid), then query material. The
// calibrator is configured from the list; each 16 bytes after it are an image
// point and a ground point put to every query. A slice of the grid is computed
// in between. Nothing may crash, hang or read outside a buffer.
#include <cstdint>
#include <cstring>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/calib/calibrator2d.h"

namespace {

using namespace zqlib;

class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Left() const { return size_ - at_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(Byte()) << (8 * i);
    return v;
  }
  int32_t Int() { return static_cast<int32_t>(U32()); }
  float Float() {
    const uint32_t bits = U32();
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
  }
  const uint8_t* Take(size_t n) {
    const uint8_t* p = data_ + at_;
    at_ += n;
    return p;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// Each query point runs a dozen mappings: a bound keeps one input quick.
constexpr int kMaxQueries = 256;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool registered = (RegisterLibraryComponents(), true);  // the logger
  (void)registered;
  Reader in(data, size);
  size_t length = in.U32();
  if (length > in.Left()) length = in.Left();
  CData config;
  if (!config.ReadTagged(in.Take(length), length)) return 0;

  CCalibrator2D cal;
  try {
    cal.Configure(config, 88.7f);
  } catch (const CException&) {
    return 0;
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
    CAutoLock lock(cal);
    const auto& grid = cal.FixPointHelper();
    grid.Map(i, p);
    grid.IsComputedAt(p);
  }
  return 0;
}
