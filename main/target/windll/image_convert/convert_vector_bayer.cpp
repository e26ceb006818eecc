// The RGBBAYER row step: a row's interior pixels to RGB.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "main/target/windll/image_convert/convert_vector_bayer.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/highway.h>

#include "main/target/windll/image_convert/convert_vector.h"

HWY_BEFORE_NAMESPACE();
namespace zqlib::vec {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

#if HWY_TARGET == HWY_SCALAR
// One lane is no vector: the scalar forms do the work.
bool BayerRowToRgb(const uint8_t*, const uint8_t*, const uint8_t*, bool, uint8_t*, int32_t) { return false; }
#else
#include "main/target/windll/image_convert/convert_vector-inl.h"

// The interior pixels 1..w-2 of one RGBBAYER row (rows above and below
// given), 16 at a time; false when the row is too short.
bool BayerRowToRgb(const uint8_t* above, const uint8_t* cur, const uint8_t* below, bool grRow, uint8_t* rgb,
                   int32_t w) {
  if (w - 2 < 16) return false;
  const hn::CappedTag<uint16_t, 16> d16;
  const hn::RebindToSigned<decltype(d16)> di16;
  const hn::Rebind<uint8_t, decltype(d16)> d8n;
  using V = hn::VFromD<decltype(d16)>;
  const int32_t K = int32_t(hn::Lanes(d16));
  const hn::Repartition<uint32_t, decltype(d16)> d32;
  const V evenLanes = hn::BitCast(d16, hn::Set(d32, 0x0000FFFFu));
  auto at = [&](const uint8_t* row, int32_t x) { return hn::PromoteTo(d16, hn::LoadU(d8n, row + x)); };
  auto pick = [&](V mask, V yes, V no) { return hn::Or(hn::And(mask, yes), hn::AndNot(mask, no)); };
  auto step = [&](int32_t x0) {
    alignas(16) uint8_t bb[16], gg[16], rr[16];
    for (int32_t h = 0; h < 16; h += K) {
      const int32_t x = x0 + h;
      const V here = at(cur, x), hsum = hn::Add(at(cur, x - 1), at(cur, x + 1)),
              vsum = hn::Add(at(above, x), at(below, x));
      const V horiz2 = hn::ShiftRight<1>(hsum), vert2 = hn::ShiftRight<1>(vsum);
      const V cross4 = hn::ShiftRight<2>(hn::Add(hsum, vsum));
      const V diag4 = hn::ShiftRight<2>(
          hn::Add(hn::Add(at(above, x - 1), at(above, x + 1)), hn::Add(at(below, x - 1), at(below, x + 1))));
      // Lanes at even x: the first lane's parity is x's.
      const V evenX = (x & 1) == 0 ? evenLanes : hn::Not(evenLanes);
      V r, g, b;
      if (grRow) {
        r = pick(evenX, horiz2, here), g = pick(evenX, here, cross4), b = pick(evenX, vert2, diag4);
      } else {
        r = pick(evenX, diag4, vert2), g = pick(evenX, cross4, here), b = pick(evenX, here, horiz2);
      }
      hn::StoreU(hn::DemoteTo(d8n, hn::BitCast(di16, b)), d8n, bb + h);
      hn::StoreU(hn::DemoteTo(d8n, hn::BitCast(di16, g)), d8n, gg + h);
      hn::StoreU(hn::DemoteTo(d8n, hn::BitCast(di16, r)), d8n, rr + h);
    }
    const D8 d8;
    StorePixels(hn::Load(d8, bb), hn::Load(d8, gg), hn::Load(d8, rr), rgb + 4 * x0);
  };
  int32_t x = 1;
  for (; x + 16 <= w - 1; x += 16) step(x);
  if (x < w - 1) step(w - 1 - 16);
  return true;
}
#endif  // HWY_TARGET == HWY_SCALAR

}  // namespace HWY_NAMESPACE
}  // namespace zqlib::vec
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace zqlib::vec {

HWY_EXPORT(BayerRowToRgb);

bool BayerRowToRgb(const uint8_t* above, const uint8_t* cur, const uint8_t* below, bool grRow, uint8_t* rgb,
                   int32_t w) {
  return Enabled() && HWY_DYNAMIC_DISPATCH(BayerRowToRgb)(above, cur, below, grRow, rgb, w);
}

}  // namespace zqlib::vec
#endif  // HWY_ONCE
