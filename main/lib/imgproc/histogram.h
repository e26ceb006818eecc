#pragma once
// 256-bin histograms of 8-bit planes with their statistics and bin filters,
// and the tone curve (intensity diagram) that shares their 256-entry array.
#include <array>
#include <cstdint>

#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

class CMask;
class IDrawScriptLayer;
struct CDrawRect;

// 256 int32 entries: bins of a histogram or output levels of a curve.
class CHistogramData {
 public:
  static constexpr int kSize = 256;

  CHistogramData() = default;
  CHistogramData(const CHistogramData&) = default;
  CHistogramData& operator=(const CHistogramData&) = default;
  virtual ~CHistogramData() = default;

  virtual void Clear();

  int32_t& operator[](int i) { return entries_[static_cast<size_t>(i)]; }
  int32_t operator[](int i) const { return entries_[static_cast<size_t>(i)]; }
  int32_t* Entries() { return entries_.data(); }
  const int32_t* Entries() const { return entries_.data(); }

  // Changes of direction along the entries; the walk starts rising.
  int32_t CountTurns() const;
  // Box smoothing over w entries (4 <= w <= 255, else nothing), clamped ends.
  void Smooth(int32_t w);
  void Smooth16() { Smooth(16); }
  // Sum of the squared entry differences; each square wraps in 32 bits.
  int64_t SumSquaredDifferences(const CHistogramData& other) const;
  // out[i] = entry i where the slope turns (rising at first), else 0; out[0]
  // is not written. Returns the number of turns.
  int32_t MarkSlopeChanges(CHistogramData& out) const;

 protected:
  std::array<int32_t, kSize> entries_{};
};

class CHistogram : public CHistogramData {
 public:
  CHistogram() = default;
  CHistogram(const CHistogram&) = default;
  virtual CHistogram& operator=(const CHistogram& other);
  virtual CHistogram& operator+=(const CHistogram& other);
  void Clear() override;

  // The histogram of a one-byte view. An unassigned view is reported and
  // counts nothing.
  template <class P>
  void Make(const TZQImageData<P>& view);
  // Only the pixels inside the mask's runs, clipped to the view.
  template <class P>
  void MakeMasked(const TZQImageData<P>& view, const CMask& mask);

  // Recounts the total from the bins.
  int32_t CountPixels();
  int32_t GetPixelCount() const { return img_pixel_num_; }

  int32_t GetMean() const;
  int32_t GetMeanFast() const;
  int32_t GetMaxBin() const;
  int32_t GetMedian() const;
  // Sum of bin x (mean - level)^2, saturated to int32.
  int32_t SquaredDeviation() const;
  // Moment of order k about level 128; recounts the total first.
  float CentralMoment(int32_t k);
  // Sum of p ln(p / q); an empty bin of this histogram adds 0, one of the
  // other's (with p > 0) gives +infinity.
  float RelativeEntropy(const CHistogram& other) const;
  float GaussianLikelihood(float mean, float variance);
  // Walks from start by step, accumulating bins, until threshold is reached.
  int32_t FindLevelForCount(int32_t start, int32_t step, int32_t threshold) const;
  // Levels around the mean that leave about percent / 2 % of the pixels on
  // either side.
  void GetRange(int32_t& low, int32_t& high, int32_t& mean, int32_t percent) const;
  // Sliding-window filters of the bins; w in 1 ... 255.
  void BlurMean(int32_t w);
  void BlurMedian(int32_t w);

  // Tone curves from the bins, written into curve. The equalisation builders
  // recount the total when it is not positive (with strength: when it is 0)
  // and clear the histogram, leaving the curve alone, when that gives 0.
  void MakeEqualizationCurve(CHistogramData& curve);
  // Strength in percent: 0 the identity, 100 plain equalisation.
  void MakeEqualizationCurve(CHistogramData& curve, int32_t strength);
  // Ramps up to 128 below the mean and on to 255 above it, over GetRange.
  void MakeContrastCurve(CHistogramData& curve, int32_t percent) const;
  // Stretches the levels that hold all but about percent / 2 % of the pixels
  // on either side of the middle level, keeping the middle's share.
  void MakeAutoLevelsCurve(CHistogramData& curve, float percent, int32_t middle) const;

  // Bars scaled to the view, standing on its bottom row; one column per level.
  template <class P>
  void DrawBars(TZQImageData<P>& view, int32_t value) const;
  // A 255 x 255 plot: background, a grid every 16 pixels, bars and the mean
  // level's column in 255. A negative value skips its layer; every layer is
  // clipped to the view.
  template <class P>
  void Draw(TZQImageData<P>& view, int32_t background, int32_t grid, int32_t bars) const;
  // One graph command of the bins on the layer.
  void DrawToLayer(IDrawScriptLayer& layer, const CDrawRect& rect) const;

 private:
  template <bool Median>
  void TBlur(int32_t w);
  int64_t LevelSum() const;

  int32_t img_pixel_num_ = 0;
};

// Tone curve: entry i is the output level of input level i.
class CIntensityDiagram : public CHistogramData {
 public:
  CIntensityDiagram();  // identity

  void SetNegative();
  // Only when 0 <= low < high <= 255.
  void SetStretch(int32_t low, int32_t high);
  void SetContrast(int32_t percent);
  void SetStrength(int32_t percent);
  void SetKnee(int32_t knee, int32_t percent);
  void SetClip(int32_t low, int32_t high);
  void SetGamma(float gamma);
  void SetBrightness(int32_t offset);

  // result[i] = outer[clamp(inner[i])]; any of the three may be the same.
  static void Compose(CIntensityDiagram& result, const CIntensityDiagram& outer,
                      const CIntensityDiagram& inner);
  // This curve applied after inner (which may be this one).
  CIntensityDiagram& ComposeWith(const CIntensityDiagram& inner);

  // Plot into a one-byte image (256 x 256 is the whole plot; smaller images
  // get the part that fits). A negative level skips its layer.
  template <class P>
  void Draw(TZQImageData<P>& image, int32_t background, int32_t grid, int32_t curve) const;
  // out.bin[entry i] += in[i], then out's total is recounted.
  void ApplyToHistogram(CHistogram& out, const CHistogramData& in) const;

  // Luma bytes through the curve: layout A (TTYUVBayerBlock: luma in bytes
  // 0, 1) or layout B (TTYUYV: luma in bytes 0, 2).
  template <class P>
  void Apply(TZQImageData<P>& image) const;
  // Luma b becomes this[second[b]].
  template <class P>
  void Apply(TZQImageData<P>& image, const CIntensityDiagram& second) const;
  // Luma through the curve, chroma distance from 128 scaled by 10 s / 1024.
  template <class P>
  void ApplyAndSaturation(TZQImageData<P>& image, int32_t saturation) const;

 private:
  // The per-sample passes: luma bytes through luma, chroma bytes through
  // chroma when given. An unassigned image is reported at guardLine.
  template <class P>
  static void TApply(TZQImageData<P>& image, const uint8_t* luma, int guardLine);
  template <class P>
  static void TApplyAndSaturation(TZQImageData<P>& image, const uint8_t* luma, const uint8_t* chroma);
  // Low bytes of the entries.
  void LumaTable(uint8_t* table) const;
};

// Tables of n entries (nothing for n <= 0).
void BuildGammaTable(float gamma, int32_t* table, int32_t n);
void BuildContrastTable(int32_t percent, int32_t* table, int32_t n);
void BuildBrightnessTable(int32_t offset, int32_t* table, int32_t n);

}  // namespace zqlib
