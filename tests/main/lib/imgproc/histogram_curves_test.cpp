// Tone curves built from histograms, and the histogram drawn into byte views
// and onto a draw-script layer.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "main/lib/base/osd/draw_script_layer.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/imgproc/histogram.h"
#include "tests/main/lib/imgproc/histogram_fixtures.h"

namespace zqlib {
namespace {

using Gray = TTGray<unsigned char>;
using imgproc_test::Bins;
using imgproc_test::Entries;
using imgproc_test::FromBins;
using imgproc_test::View;

// A curve whose entries are all v, to see which ones a builder leaves.
CIntensityDiagram Filled(int32_t v) {
  CIntensityDiagram d;
  std::fill(d.Entries(), d.Entries() + 256, v);
  return d;
}

TEST(HistogramCurveTest, Equalization) {
  // Two pixels at 0, four at 128, two at 255: C x 256 / 8 is 64, 192, 256.
  const CHistogram peaks = FromBins({{0, 2}, {128, 4}, {255, 2}});
  std::vector<int32_t> plain(256);
  for (int i = 0; i < 256; ++i) plain[size_t(i)] = i < 128 ? 64 : i < 255 ? 192 : 255;
  std::vector<int32_t> identity(256);
  for (int i = 0; i < 256; ++i) identity[size_t(i)] = i;
  // Half strength: i + (E - i) / 2, the quotient truncated toward zero.
  std::vector<int32_t> half(256);
  for (int i = 0; i < 256; ++i) half[size_t(i)] = i + (plain[size_t(i)] - i) / 2;
  EXPECT_EQ(half[0], 32);
  EXPECT_EQ(half[127], 96);  // 127 - 31.5
  EXPECT_EQ(half[200], 196);

  struct Case {
    const char* name;
    int32_t strength;  // < 0: the plain builder
    const std::vector<int32_t>& expected;
  } cases[] = {
      {"plain", -1, plain},
      {"strength 100 is plain", 100, plain},
      {"strength 0 is the identity", 0, identity},
      {"strength 50", 50, half},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CHistogram h = peaks;
    CIntensityDiagram curve = Filled(7);
    if (c.strength < 0) {
      h.MakeEqualizationCurve(curve);
    } else {
      h.MakeEqualizationCurve(curve, c.strength);
    }
    EXPECT_EQ(Entries(curve), c.expected);
    EXPECT_EQ(Entries(h), Entries(peaks));
  }
}

TEST(HistogramCurveTest, EqualizationRecountsAndClears) {
  for (const bool withStrength : {false, true}) {
    SCOPED_TRACE(withStrength ? "with strength" : "plain");
    const auto make = [&](CHistogram& h, CIntensityDiagram& curve) {
      if (withStrength) {
        h.MakeEqualizationCurve(curve, 100);
      } else {
        h.MakeEqualizationCurve(curve);
      }
    };
    // Bins filled without a count: recounted and stored.
    CHistogram uncounted;
    uncounted[10] = 3;
    uncounted[20] = 1;
    CIntensityDiagram curve = Filled(7);
    make(uncounted, curve);
    EXPECT_EQ(uncounted.GetPixelCount(), 4);
    EXPECT_EQ(curve[9], 0);
    EXPECT_EQ(curve[10], 192);
    EXPECT_EQ(curve[20], 255);

    // Nothing to count: the curve stays, the histogram is cleared.
    for (const Bins& bins : {Bins{}, Bins{{1, 5}, {2, -5}}}) {
      CHistogram h;
      for (auto [level, count] : bins) h[level] = count;
      CIntensityDiagram untouched = Filled(7);
      make(h, untouched);
      EXPECT_EQ(Entries(untouched), Entries(Filled(7)));
      EXPECT_EQ(Entries(h), Entries(CHistogram()));
      EXPECT_EQ(h.GetPixelCount(), 0);
    }
  }
}

TEST(HistogramCurveTest, Contrast) {
  // Ten pixels each at 100, 120, 140 and 160: mean 130; 20 % leaves t = 3,
  // so the range ends one level beyond the nearest occupied bins.
  const CHistogram h = FromBins({{100, 10}, {120, 10}, {140, 10}, {160, 10}});
  int32_t low, high, mean;
  h.GetRange(low, high, mean, 20);
  ASSERT_EQ(low, 119);
  ASSERT_EQ(mean, 130);
  ASSERT_EQ(high, 141);

  // s1 = s2 = 131072 / 11 = 11915; below the range the curve keeps its own
  // entries, from the range's top on it is 255.
  const int32_t up[] = {11, 23, 34, 46, 58, 69, 81, 93, 104, 116, 127};          // 119 ... 129
  const int32_t on[] = {139, 151, 162, 174, 186, 197, 209, 221, 232, 244, 255};  // 130 ... 140
  CIntensityDiagram expected;
  for (int i = 0; i < 11; ++i) {
    expected[119 + i] = up[i];
    expected[130 + i] = on[i];
  }
  for (int i = 141; i < 256; ++i) expected[i] = 255;
  expected.Smooth16();

  CIntensityDiagram curve;
  h.MakeContrastCurve(curve, 20);
  EXPECT_EQ(Entries(curve), Entries(expected));
}

TEST(HistogramCurveTest, ContrastStaysOnTheCurveForAForeignTotal) {
  // One counted pixel, then a bin of 100 put in by hand: the mean is 20000.
  std::vector<Gray> px = {{0}};
  CHistogram h;
  h.Make(View(px, 1, 1, 1));
  h[0] = 0;
  h[200] = 100;
  ASSERT_EQ(h.GetMean(), 20000);
  auto curve = std::make_unique<CIntensityDiagram>();  // on the heap, so a stray write shows
  h.MakeContrastCurve(*curve, 300);
  for (int i = 0; i < 256; ++i) {
    EXPECT_GE((*curve)[i], 0);
    EXPECT_LE((*curve)[i], 255);
  }
}

TEST(HistogramCurveTest, AutoLevels) {
  // e and f as worked out by hand; the curve is then 0 below e, 255 from f
  // and the ramp (512 + k s) >> 10 from e, s = 261120 / (f - e), smoothed.
  struct Case {
    const char* name;
    Bins bins;
    float percent;
    int32_t middle;
    int32_t e, f;
  } cases[] = {
      // t = 10: the walks stop at the peaks, e = 49 and f = 201; the lower
      // side's share 49 x 1024 / 128 = 392 is below 54 x 1024 / 127 = 435,
      // so f moves to 255 - (127 x 392 >> 10) = 207.
      {"two peaks, upper side follows", {{50, 100}, {200, 100}}, 10.0f, 128, 49, 207},
      // e = 99, f = 241: shares 792 and 112, so e = 128 x 112 >> 10 = 14.
      {"two peaks, lower side follows", {{100, 100}, {240, 100}}, 10.0f, 128, 14, 241},
      // 0 % finds no tail: both ends stay at the middle.
      {"no clipping", {{50, 100}, {200, 100}}, 0.0f, 128, 128, 128},
      {"empty", {}, 50.0f, 128, 128, 128},
      {"middle limited to 1", {}, 50.0f, -7, 1, 1},
      {"middle limited to 254", {}, 50.0f, 300, 254, 254},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CIntensityDiagram expected;
    for (int i = 0; i < c.e; ++i) expected[i] = 0;
    for (int i = c.f; i < 256; ++i) expected[i] = 255;
    if (c.f == c.e) {
      expected[c.f] = 127;
    } else {
      const int32_t s = 261120 / (c.f - c.e);
      for (int k = 0; k <= c.f - c.e; ++k) expected[c.e + k] = (512 + k * s) >> 10;
    }
    expected.Smooth16();

    const CHistogram h = FromBins(c.bins);
    CIntensityDiagram curve;
    h.MakeAutoLevelsCurve(curve, c.percent, c.middle);
    EXPECT_EQ(Entries(curve), Entries(expected));
  }
}

// Probes of a drawing: (x, y) must hold value.
struct Probe {
  int x, y;
  int value;
};

struct DrawCase {
  const char* name;
  Bins bins;
  int32_t dx, dy;
  // Layer values; bars < -1000 draws with DrawBars(view, background) instead.
  int32_t background, grid, bars;
  std::vector<Probe> probes;
};

constexpr int32_t kBarsOnly = -1001;
constexpr uint8_t kUntouched = 9;

TEST(HistogramDrawTest, LayersClippedToTheView) {
  // bins 32 (largest) and 100 (half of it): scale 255 / 4; the mean is 54.
  const Bins twoBars = {{32, 4}, {100, 2}};
  const DrawCase cases[] = {
      {"empty histogram: only the mean marker in column 0",
       {},
       256,
       256,
       -1,
       -1,
       200,
       {{0, 0, 255}, {0, 254, 255}, {0, 255, kUntouched}, {1, 100, kUntouched}, {128, 254, kUntouched}}},
      {"all layers negative leave the view",
       twoBars,
       256,
       256,
       -1,
       -1,
       -1,
       {{32, 100, kUntouched}, {54, 0, kUntouched}, {0, 0, kUntouched}}},
      {"every layer in a 256 x 256 view",
       twoBars,
       256,
       256,
       0,
       50,
       200,
       {{32, 0, 200},
        {32, 254, 200},
        {32, 255, 0},
        {100, 126, 0},
        {100, 127, 200},
        {54, 0, 255},
        {54, 254, 255},
        {48, 10, 50},
        {10, 48, 50},
        {254, 16, 50},
        {255, 16, 0},
        {240, 254, 50},
        {240, 255, 0},
        {255, 255, 0},
        {10, 10, 0}}},
      {"white picture in 255 x 255: the mean column lies outside",
       {{255, 255 * 255}},
       255,
       255,
       0,
       50,
       200,
       {{254, 1, 0}, {254, 254, 0}, {240, 10, 50}, {0, 254, 50}, {254, 0, 50}}},
      {"white picture in 100 x 100",
       {{255, 255 * 255}},
       100,
       100,
       0,
       50,
       200,
       {{99, 99, 0}, {96, 5, 50}, {5, 96, 50}}},
      {"two levels in 100 x 100: one bar fits",
       {{50, 10}, {200, 10}},
       100,
       100,
       3,
       -1,
       200,
       {{50, 0, 200}, {50, 99, 200}, {49, 50, 3}, {99, 0, 3}}},
      {"bars: the largest bin fills its column",
       {{10, 8}, {20, 4}, {30, 1}},
       256,
       100,
       77,
       -1,
       kBarsOnly,
       {{10, 0, 77},
        {10, 99, 77},
        {20, 49, kUntouched},
        {20, 50, 77},
        {30, 87, kUntouched},
        {30, 88, 77},
        {11, 99, kUntouched}}},
      {"bars: a wide view gets 256 columns",
       {{255, 3}},
       300,
       10,
       77,
       -1,
       kBarsOnly,
       {{255, 0, 77}, {256, 9, kUntouched}, {299, 9, kUntouched}}},
      {"bars: a narrow view gets its columns",
       {{99, 3}, {150, 3}},
       100,
       100,
       77,
       -1,
       kBarsOnly,
       {{99, 0, 77}, {98, 99, kUntouched}}},
      {"bars of an empty histogram: none", {}, 256, 10, 77, -1, kBarsOnly, {{0, 9, kUntouched}}},
  };
  for (const DrawCase& c : cases) {
    SCOPED_TRACE(c.name);
    const CHistogram h = FromBins(c.bins);
    // Exactly sized, so a write outside the view is caught; then again in
    // padded rows, whose spare bytes must stay.
    for (const int32_t pad : {0, 5}) {
      const int32_t stride = c.dx + pad;
      std::vector<Gray> px(size_t(stride) * size_t(c.dy), Gray{kUntouched});
      auto view = View(px, c.dx, c.dy, stride);
      if (c.bars == kBarsOnly) {
        h.DrawBars(view, c.background);
      } else {
        h.Draw(view, c.background, c.grid, c.bars);
      }
      for (const Probe& p : c.probes) {
        EXPECT_EQ(px[size_t(p.y) * size_t(stride) + size_t(p.x)].y, p.value) << p.x << ", " << p.y;
      }
      for (int32_t y = 0; y < c.dy; ++y) {
        for (int32_t x = c.dx; x < stride; ++x)
          ASSERT_EQ(px[size_t(y) * size_t(stride) + size_t(x)].y, kUntouched);
      }
    }
  }
}

TEST(HistogramDrawTest, EmptyViewsAreLeftAlone) {
  const CHistogram h = FromBins({{0, 1}});
  std::vector<Gray> px(4, Gray{kUntouched});
  for (const auto& [dx, dy] : {std::pair{0, 2}, std::pair{2, 0}, std::pair{-3, 2}}) {
    auto view = View(px, dx, dy, 2);
    h.Draw(view, 1, 2, 3);
    h.DrawBars(view, 4);
  }
  TZQImageData<Gray> unassigned;
  unassigned.dx = unassigned.dy = 256;
  h.Draw(unassigned, 1, 2, 3);
  h.DrawBars(unassigned, 4);
  for (const Gray& g : px) EXPECT_EQ(g.y, kUntouched);
}

int32_t Read32(const std::vector<uint8_t>& s, size_t at) {
  int32_t v;
  std::memcpy(&v, s.data() + at, 4);
  return v;
}
int32_t Read16(const std::vector<uint8_t>& s, size_t at) { return s[at] | s[at + 1] << 8; }

TEST(HistogramDrawTest, DrawToLayerAppendsOneGraphCommand) {
  CHistogram h;
  for (int i = 0; i < 256; ++i) h[i] = 1000 * i;
  h[255] = 7;  // a last bin apart, so a count of 255 would show
  h.CountPixels();
  CDrawScriptLayer layer(640);
  h.DrawToLayer(layer, CDrawRect{10, 20, 300, 200});
  const std::vector<uint8_t> s = layer.Script();
  // opcode, length, x, y, width, height, caption length, caption, value count,
  // 128 values: one command and nothing else.
  ASSERT_EQ(s.size(), 2u + 2 + 8 + 2 + 8 + 2 + 512);
  EXPECT_EQ(Read16(s, 0), 25);
  EXPECT_EQ(Read16(s, 2), 524 + 8);
  EXPECT_EQ(Read16(s, 4), 10);
  EXPECT_EQ(Read16(s, 6), 20);
  EXPECT_EQ(Read16(s, 8), 300);
  EXPECT_EQ(Read16(s, 10), 200);
  EXPECT_EQ(Read16(s, 12), 8);
  EXPECT_EQ(std::string(s.begin() + 14, s.begin() + 22), "pipeline");
  EXPECT_EQ(Read16(s, 22), 128);
  // The layer keeps the mean of each pair of the 256 bins.
  for (int k = 0; k < 127; ++k) EXPECT_EQ(Read32(s, 24 + 4 * size_t(k)), 2000 * k + 500) << k;
  EXPECT_EQ(Read32(s, 24 + 4 * 127), (254000 + 7) / 2);
}

}  // namespace
}  // namespace zqlib
