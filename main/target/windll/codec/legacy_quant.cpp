/*
 * Builds 64-entry quantiser tables, scaled by 64, from a quality value in two ways. The curve
 * builders multiply a base table by a float factor, while the blend builders interpolate between
 * two neighbouring tables of a set computed at compile time. The reciprocal variants first build
 * the forward table in out and then invert it in place.
 */
#include "main/target/windll/codec/legacy_quant.h"

namespace zqlib {

namespace {

// Tables K.1 and K.2 of the JPEG standard, row-major.
constexpr int16_t kBaseLuma[64] = {16, 11, 10, 16, 24,  40,  51,  61,  12, 12, 14, 19, 26,  58,  60,  55,
                                   14, 13, 16, 24, 40,  57,  69,  56,  14, 17, 22, 29, 51,  87,  80,  62,
                                   18, 22, 37, 56, 68,  109, 103, 77,  24, 35, 55, 64, 81,  104, 113, 92,
                                   49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99};
constexpr int16_t kBaseChroma[64] = {17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                                     24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
                                     99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99};

// Row-major position of each zigzag index.
constexpr int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,
                             12, 19, 26, 33, 40, 48, 41, 34, 27, 20, 13, 6,  7,  14, 21, 28,
                             35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23, 30, 37, 44, 51,
                             58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// The IJG scaling with the baseline limit, in integers.
constexpr int16_t ScaledEntry(int16_t base, int32_t point) {
  // Needs point >= 1. For base 16, point 25 gives s = 200 and an entry of 32, and point 75 gives s
  // = 50 and an entry of 8.
  const int32_t s = point < 50 ? 5000 / point : 200 - 2 * point;
  const int32_t v = (base * s + 50) / 100;
  // The lower limit matters at high points: point 100 gives s = 0, and a zero entry could not be
  // inverted later.
  return int16_t(v < 1 ? 1 : v > 255 ? 255 : v);
}

constexpr QuantPointTableSet MakePointTables() {
  QuantPointTableSet set{};
  // Indexed by generation, component, quality point and coefficient.
  auto& t = set.v;
  for (int c = 0; c < 2; ++c) {
    const int16_t* base = c == 0 ? kBaseLuma : kBaseChroma;
    for (int p = 0; p < kQuantPoints; ++p) {
      for (int i = 0; i < 64; ++i) {
        // Generation 0 is stored in zigzag order and generation 1 row-major. Before scaling, luma
        // index 2 is base[8] = 12 in the first and base[2] = 10 in the second.
        t[0][c][p][i] = ScaledEntry(base[kZigzag[i]], kQuantPointQualities[p]);
        t[1][c][p][i] = ScaledEntry(base[i], kQuantPointQualities[p]);
      }
    }
  }
  return set;
}

void BuildCurve(QuantTable& out, const int16_t* base, int32_t quality) {
  float s;
  if (quality <= 1)
    s = 50.0f;
  else if (quality > 98)
    s = 0.02f;
  else if (quality <= 50)
    s = 50.0f / float(quality);
  else
    s = float(100 - quality) / 50.0f;
  for (int i = 0; i < 64; ++i) {
    const float scaled = float(base[i]) * 64.0f;
    const float rounded = scaled * s + 0.5f;
    const int32_t v = int32_t(rounded);
    // The wrap comes before the clamp, and the order shows in the result. At quality 1, base 10
    // gives 32000 and is limited to 16320, but base 16 gives 51200, wraps to -14336 and ends as
    // 64.
    int16_t w = int16_t(uint16_t(uint32_t(v)));  // entries past 32767 wrap, as stored frames expect
    if (w <= 64)
      w = 64;
    else if (w > 16320)
      w = 16320;
    out[i] = w;
  }
}

void Reciprocals(QuantTable& table) {
  // 2097088 is 32767 * 64, so the smallest curve entry, 64, becomes 32767, the int16 maximum, and
  // 16320 becomes 128. Entries below 64 would not fit.
  for (int16_t& v : table) v = int16_t(int32_t(2097088.0f / float(v) + 0.5f));
}

}  // namespace

constexpr QuantPointTableSet QuantPointTables = MakePointTables();

void BuildQuantCurveLuma(QuantTable& out, int32_t quality) { BuildCurve(out, kBaseLuma, quality); }
void BuildQuantCurveChroma(QuantTable& out, int32_t quality) { BuildCurve(out, kBaseChroma, quality); }

float SelectQuantPoints(const int16_t*& lower, const int16_t*& upper, int32_t quality, int generation,
                        QuantComponent component) {
  const auto& tables = QuantPointTables.v[generation][int(component)];
  if (quality <= 1) {
    lower = upper = tables[0];
    return 9.0f / 9.0f;
  }
  if (quality > 99) quality = 99;
  // Starts at 1 so that hi - 1 is a valid point. The search has no bound of its own: it relies on
  // the last point being at least the capped quality of 99.
  int hi = 1;
  while (kQuantPointQualities[hi] < quality) ++hi;
  const int32_t qHi = kQuantPointQualities[hi], qLo = kQuantPointQualities[hi - 1];
  lower = tables[hi - 1];
  upper = tables[hi];
  // This is the weight of the lower table. Between points 50 and 75, quality 60 would give 15 / 25
  // = 0.6; a quality equal to the upper point gives 0.
  return float(qHi - quality) / float(qHi - qLo);
}

void BuildQuantBlend(QuantTable& out, int32_t quality, int32_t version, QuantComponent component) {
  const int16_t* lower;
  const int16_t* upper;
  const float x = SelectQuantPoints(lower, upper, quality, version >= 2 ? 1 : 0, component);
  const float y = 1.0f - x;
  for (int i = 0; i < 64; ++i) {
    const float a = float(lower[i]) * x;
    const float c = float(upper[i]) * y;
    const float b = a + c;
    // From version 2 the value is rounded after scaling, before that the half is added first,
    // which raises entries by about 32. A blend of 10.3 gives 659 in the newer form and 691 in the
    // older.
    out[i] = int16_t(version >= 2 ? int32_t(b * 64.0f + 0.5f) : int32_t((b + 0.5f) * 64.0f));
  }
}

void BuildQuantCurveReciprocalsLuma(QuantTable& out, int32_t quality) {
  BuildQuantCurveLuma(out, quality);
  Reciprocals(out);
}
void BuildQuantCurveReciprocalsChroma(QuantTable& out, int32_t quality) {
  BuildQuantCurveChroma(out, quality);
  Reciprocals(out);
}
// Entries keep the order of the chosen generation: zigzag below version 2, row-major from 2 on.
void BuildQuantBlendReciprocals(QuantTable& out, int32_t quality, int32_t version, QuantComponent component) {
  BuildQuantBlend(out, quality, version, component);
  Reciprocals(out);
}

}  // namespace zqlib
