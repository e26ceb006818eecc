/*
 * Collects statistics from 256-bin histograms, filters their bins, and builds 256-entry tone
 * curves either from a histogram or from user parameters. Histogram and curve share one array
 * type, so a curve can be smoothed like bins, and a histogram can be pushed through a curve. A
 * histogram also stores its pixel total, which direct writes to the bins do not update. Code that
 * fills bins through the entry accessors must therefore call CountPixels before asking for a mean,
 * median, range or curve. Integer sums are widened, wrapped or saturated so that bins which
 * disagree with the total cannot cause signed overflow.
 */
#include "main/lib/imgproc/histogram.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "main/lib/base/exception.h"
#include "main/lib/base/geometry/geometry.h"
#include "main/lib/base/osd/draw_script_layer.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/imgproc/histogram";

// 32-bit wrapping arithmetic without signed overflow.
int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }
int32_t WrapSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
int32_t WrapMul(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// Takes 64 bits so that callers can add an offset to a level first and clamp the exact sum.
int32_t ClampLevel(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); }

// trunc, then limited to 0 ... 255 (NaN gives 0).
int32_t ClampTrunc(float v) { return ClampLevel(SaturatingTrunc<int32_t>(static_cast<double>(v))); }

// entry[i] = clamp(i + d (E(i) - i) / 1024) with E(i) = C(i) x 256 / n and C
// the running bin sum (d = 1024: E itself). Wide enough for any bins; a bin
// is read before its entry is written, so curve may be the histogram.
void WriteEqualization(const int32_t* bins, int32_t n, int64_t d, int32_t* curve) {
  // n must not be 0. With n = 1000 and 500 pixels counted up to level 100, e is 128; d = 512 then
  // gives 100 + 512 x 28 / 1024 = 114. When the bins sum to n, the last e is 256, which the clamp
  // brings to 255.
  int64_t c = 0;
  for (int i = 0; i < CHistogramData::kSize; ++i) {
    c += bins[i];
    const int64_t e = c * 256 / n;
    curve[i] = ClampLevel(SaturateTo64(i + static_cast<__int128>(d) * (e - i) / 1024));
  }
}

}  // namespace

void CHistogramData::Clear() { entries_.fill(0); }

// Equal neighbours keep the current direction. Because the walk starts rising, an initial fall
// already counts: entries starting 5, 3, 4 have made two turns by the third.
int32_t CHistogramData::CountTurns() const {
  bool rising = true;
  int32_t turns = 0;
  for (int i = 1; i < kSize; ++i) {
    const int64_t d = int64_t(entries_[i]) - entries_[i - 1];
    if ((rising && d < 0) || (!rising && d > 0)) {
      ++turns;
      rising = !rising;
    }
  }
  return turns;
}

void CHistogramData::Smooth(int32_t w) {
  if (w < 4 || w > 255) return;
  const std::array<int32_t, kSize> src = entries_;
  // The ring holds the w samples of the current window and sum their total, so each step costs one
  // subtraction and one addition. Positions before bin 0 repeat bin 0: for w = 5 the ring starts
  // as bins 0, 0, 0, 1, 2.
  const int32_t h = w / 2;
  std::array<int32_t, 256> ring{};
  int64_t sum = 0;
  for (int32_t k = 0; k < w; ++k) {
    ring[size_t(k)] = src[size_t(std::max(k - h, 0))];
    sum += ring[size_t(k)];
  }
  entries_[0] = static_cast<int32_t>(sum / w);
  for (int32_t p = 1; p < kSize; ++p) {
    // Slots are refilled in turn, so this one holds the oldest sample; it has to leave the sum
    // before it is overwritten.
    int32_t& slot = ring[size_t((p - 1) % w)];
    sum -= slot;
    slot = src[size_t(std::min(p + h, 255))];
    sum += slot;
    entries_[size_t(p)] = static_cast<int32_t>(sum / w);
  }
}

// Differences up to 46340 either way square exactly; beyond that the 32-bit square wraps and may
// even be negative.
int64_t CHistogramData::SumSquaredDifferences(const CHistogramData& other) const {
  int64_t sum = 0;
  for (int i = 0; i < kSize; ++i) {
    const int32_t d = WrapSub(entries_[i], other.entries_[i]);
    sum += WrapMul(d, d);
  }
  return sum;
}

// The mark falls on the first entry after an extreme, not on the extreme itself. Entries starting
// 1, 4, 2, 2, 5 put 2 at index 2 and 5 at index 4; the flat step at index 3 gets 0 and keeps the
// direction.
int32_t CHistogramData::MarkSlopeChanges(CHistogramData& out) const {
  bool rising = true;
  int32_t count = 0;
  for (int i = 1; i < kSize; ++i) {
    const int32_t d = WrapSub(entries_[i], entries_[i - 1]);
    // Read before out is written: out may be this histogram.
    const int32_t value = entries_[i];
    if ((d > 0 && !rising) || (d < 0 && rising)) {
      out.entries_[i] = value;
      ++count;
      rising = d > 0;
    } else {
      out.entries_[i] = 0;
    }
  }
  return count;
}

// The total is copied as it stands, not recounted, so a stale total stays stale in the copy.
CHistogram& CHistogram::operator=(const CHistogram& other) {
  if (this != &other) {
    entries_ = other.entries_;
    img_pixel_num_ = other.img_pixel_num_;
  }
  return *this;
}

// Adding the totals equals a recount only if both histograms had totals matching their bins.
CHistogram& CHistogram::operator+=(const CHistogram& other) {
  for (int i = 0; i < kSize; ++i) entries_[i] = Wrap(int64_t(entries_[i]) + other.entries_[i]);
  img_pixel_num_ = Wrap(int64_t(img_pixel_num_) + other.img_pixel_num_);
  return *this;
}

void CHistogram::Clear() {
  CHistogramData::Clear();
  img_pixel_num_ = 0;
}

// Brings the total back in line with the bins. The const statistics cannot do this themselves and
// rely on the stored value.
int32_t CHistogram::CountPixels() {
  int64_t n = 0;
  for (int32_t b : entries_) n += b;
  img_pixel_num_ = Wrap(n);
  return img_pixel_num_;
}

int64_t CHistogram::LevelSum() const {
  int64_t sum = 0;
  for (int i = 0; i < kSize; ++i) sum += int64_t(i) * entries_[i];
  return sum;
}

// Truncates, and gives 0 for a total that is zero or negative, which also keeps the division
// valid.
int32_t CHistogram::GetMean() const {
  if (img_pixel_num_ <= 0) return 0;
  return Wrap(LevelSum() / img_pixel_num_);
}

// Agrees with GetMean when the bins are non-negative and add up to the stored total; larger totals
// are handed over to it.
int32_t CHistogram::GetMeanFast() const {
  if (img_pixel_num_ <= 0) return 0;
  if (img_pixel_num_ > 8388606) return GetMean();
  // 255 x 8388606 fits int32; summed unsigned so foreign bins only wrap.
  uint32_t sum = 0;
  for (int i = 0; i < kSize; ++i) sum += uint32_t(i) * static_cast<uint32_t>(entries_[i]);
  return static_cast<int32_t>(sum) / img_pixel_num_;
}

// Returns the highest count, not the level where it occurs.
int32_t CHistogram::GetMaxBin() const { return *std::max_element(entries_.begin(), entries_.end()); }

// Finds the first level whose running count reaches n / 2. Four pixels at 10, 20, 30 and 40 give
// half = 2 and so level 20. If the bins fall short of the stored total, the walk may end without a
// hit and gives 255.
int32_t CHistogram::GetMedian() const {
  const int32_t n = img_pixel_num_;
  if (n == 0) return 0;
  if (n <= 1) return 255;
  const int32_t half = n / 2;
  int64_t cumulative = 0;
  for (int i = 0; i < kSize; ++i) {
    cumulative += entries_[i];
    if (cumulative >= half) return i;
  }
  return 255;
}

// The sum is not divided by the pixel count. It needs 128 bits because a stale total can put the
// mean far outside 0 ... 255, making the squares huge.
int32_t CHistogram::SquaredDeviation() const {
  const int64_t m = GetMean();
  __int128 sum = 0;
  for (int i = 0; i < kSize; ++i) sum += static_cast<__int128>(entries_[i]) * ((m - i) * (m - i));
  return static_cast<int32_t>(
      std::clamp<__int128>(sum, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Not const, because it refreshes the total. For k = 1 the result is the mean minus 128; k <= 0
// leaves every power at 1.
float CHistogram::CentralMoment(int32_t k) {
  const int32_t n = CountPixels();
  if (n == 0) throw ConstructException("img_pixel_num_ must be non-zero", "CentralMoment", kSource, 878);
  float s = 0.0f;
  for (int i = 0; i < kSize; ++i) {
    float power = 1.0f;
    for (int32_t f = 0; f < k; ++f) power *= static_cast<float>(i - 128);
    s += power * static_cast<float>(entries_[i]);
  }
  return s / static_cast<float>(n);
}

float CHistogram::RelativeEntropy(const CHistogram& other) const {
  if (img_pixel_num_ == 0 || other.img_pixel_num_ == 0) {
    throw ConstructException("img_pix_num_ shouldn't be zero", "RelativeEntropy", kSource, 849);
  }
  const float n = static_cast<float>(img_pixel_num_), m = static_cast<float>(other.img_pixel_num_);
  float sum = 0.0f;
  for (int i = 0; i < kSize; ++i) {
    // This test must come before the one on the other histogram, so that a level empty in both
    // adds 0 instead of giving infinity.
    if (entries_[i] == 0) continue;
    if (other.entries_[i] == 0) return std::numeric_limits<float>::infinity();
    const float p = static_cast<float>(entries_[i]) / n;
    const float q = static_cast<float>(other.entries_[i]) / m;
    sum += p * std::log(p / q);
  }
  return sum;
}

// Averages the normal density with the given mean and variance over the pixels. The variance must
// be positive, since it is both divided by and under the root. Only a stored total of 0 triggers a
// recount.
float CHistogram::GaussianLikelihood(float mean, float variance) {
  if (img_pixel_num_ == 0) CountPixels();
  if (img_pixel_num_ == 0) return 0.0f;
  const float norm = std::sqrt(6.2831855f * variance);
  float sum = 0.0f;
  for (int i = 0; i < kSize; ++i) {
    const float d = static_cast<float>(i) - mean;
    sum += static_cast<float>(entries_[i]) * std::exp(-(d * d) / (2.0f * variance)) / norm;
  }
  return sum / static_cast<float>(img_pixel_num_);
}

// Returns the level one step past the one that reached the threshold. With 5 pixels in each of
// bins 0 and 1, start 0, step 1 and threshold 8, the count reaches 10 at level 1 and the result is
// 2. Running off either end gives 0 or 255.
int32_t CHistogram::FindLevelForCount(int32_t start, int32_t step, int32_t threshold) const {
  // A step of 0 would never leave the start level.
  if (start < 0 || start > 255 || threshold <= 0 || step == 0) return ClampLevel(start);
  int64_t count = 0;
  int64_t j = start;
  int64_t c = start;
  for (;;) {
    count += entries_[size_t(j)];
    c = j + step;
    // The range check on c comes before j takes it, so the bin index stays within the array.
    if (c < 0 || c > 255 || count >= threshold) break;
    j = c;
  }
  return ClampLevel(c);
}

void CHistogram::GetRange(int32_t& low, int32_t& high, int32_t& mean, int32_t percent) const {
  // 5 / 1024 approximates 1 / 200, avoiding a division: percent 10 of 1000 pixels gives 50000 >>
  // 10 = 48. The products wrap in 32 bits, so a large total can make t negative; the branches
  // below allow for that.
  const int32_t t = WrapMul(WrapMul(percent, img_pixel_num_), 5) >> 10;
  mean = GetMean();
  // Walks down from the mean, its own bin included, until t pixels are gathered or level 0 is
  // reached. low ends one level below that point.
  if (t > 0 && mean >= 0) {
    int64_t count = 0;
    int32_t i = std::min(mean, 255);
    for (;; --i) {
      count += entries_[size_t(i)];
      if (count >= t || i == 0) break;
    }
    low = std::max(i - 1, 0);
  } else {
    low = std::max(mean, 0);
  }
  // Starts above the mean, so the mean's bin counts for the lower side only. The test is strict:
  // with t = 0, high lands just past the first occupied level above the mean, while low equals the
  // mean.
  if (mean < 255 && t >= 0) {
    int64_t count = 0;
    int32_t i = std::max(mean + 1, 0);
    for (;; ++i) {
      count += entries_[size_t(i)];
      if (count > t || i + 1 > 255) break;
    }
    high = i + 1;
  } else {
    high = Wrap(int64_t(mean) + 1);
  }
  high = std::min(high, 255);
}

// Filters bins whose window lies inside the array, then extends the first and last results over
// the h entries at each end. The stored total is not recounted, so it can differ from the filtered
// bins afterwards.
template <bool Median>
void CHistogram::TBlur(int32_t w) {
  if (w < 1 || w > 255) throw ConstructException("Invalid range", "TBlur", kSource, 914);
  // Windows reach back to bins that are already overwritten, so they must be read from a copy.
  const std::array<int32_t, kSize> src = entries_;
  const int32_t h = w / 2;
  std::array<int32_t, 256> sorted{};
  const auto value = [&](int32_t first) {
    if constexpr (Median) {
      std::copy(src.begin() + first, src.begin() + first + w, sorted.begin());
      // nth_element reorders its input, hence the scratch array. For an even w this picks the
      // upper of the two middle values.
      std::nth_element(sorted.begin(), sorted.begin() + w / 2, sorted.begin() + w);
      return sorted[size_t(w / 2)];
    } else {
      uint32_t sum = 0;
      for (int32_t k = 0; k < w; ++k) sum += static_cast<uint32_t>(src[size_t(first + k)]);
      return static_cast<int32_t>(sum) / w;
    }
  };
  // The window of position p holds the unfiltered bins p - h ... p - h + w - 1.
  for (int32_t p = h; p <= 255 - h; ++p) entries_[size_t(p)] = value(p - h);
  // Must follow the main loop, because entries h and 255 - h have to hold filtered values before
  // they are spread.
  for (int32_t p = 0; p < h; ++p) entries_[size_t(p)] = entries_[size_t(h)];
  for (int32_t p = 256 - h; p < kSize; ++p) entries_[size_t(p)] = entries_[size_t(255 - h)];
}

void CHistogram::BlurMean(int32_t w) { TBlur<false>(w); }
void CHistogram::BlurMedian(int32_t w) { TBlur<true>(w); }

void CHistogram::MakeEqualizationCurve(CHistogramData& curve) {
  if (img_pixel_num_ <= 0) CountPixels();
  if (img_pixel_num_ == 0) {
    Clear();
    return;
  }
  WriteEqualization(entries_.data(), img_pixel_num_, 1024, curve.Entries());
}

void CHistogram::MakeEqualizationCurve(CHistogramData& curve, int32_t strength) {
  if (img_pixel_num_ == 0) CountPixels();
  if (img_pixel_num_ == 0) {
    Clear();
    return;
  }
  // Strength becomes a factor in 1/1024: 50 gives 512, a curve halfway between the identity and
  // full equalisation. Above 100 it overshoots before the clamp.
  WriteEqualization(entries_.data(), img_pixel_num_, int64_t(strength) * 1024 / 100, curve.Entries());
}

// Entries below low are not written and keep what the caller put there; the final smoothing blends
// them into the start of the ramp.
void CHistogram::MakeContrastCurve(CHistogramData& curve, int32_t percent) const {
  int32_t low, high, mean;
  GetRange(low, high, mean, percent);
  // Bins that disagree with the total can put the mean off the curve; the
  // ramps are kept to its 256 entries.
  const int64_t lo = low, hi = high, m = mean;
  // The slope puts 128 at the mean: with low 56 and mean 120, s1 is 2048, so entry 56 is 2 and
  // entry 119 is 128. Skipping equal ends avoids a division by zero.
  if (m != lo) {
    const int64_t s1 = 131072 / (m - lo);
    for (int64_t i = std::max<int64_t>(lo, 0); i < std::min<int64_t>(m, kSize); ++i) {
      curve[int(i)] = ClampLevel((i - lo + 1) * s1 / 1024);
    }
  }
  if (m != hi) {
    const int64_t s2 = 131072 / (hi - m);
    for (int64_t i = std::max<int64_t>(m, 0); i < std::min<int64_t>(hi, kSize); ++i) {
      curve[int(i)] = ClampLevel(((i - m + 1) * s2 + 131072) / 1024);
    }
  }
  for (int64_t i = std::max<int64_t>(hi, 0); i < kSize; ++i) curve[int(i)] = 255;
  curve.Smooth16();
}

void CHistogram::MakeAutoLevelsCurve(CHistogramData& curve, float percent, int32_t middle) const {
  // NaN stays NaN through the clamp and gives t = 0.
  const float share = std::clamp(percent, 0.0f, 100.0f);
  const int64_t t =
      SaturatingTrunc<int64_t>(static_cast<double>(static_cast<float>(img_pixel_num_) * share / 200.0f));
  int32_t firstSet = -1, lastSet = -1;
  for (int i = 0; i < kSize; ++i) {
    if (entries_[size_t(i)] == 0) continue;
    if (firstSet < 0) firstSet = i;
    lastSet = i;
  }
  // The limits lie one level outside the occupied range. An empty histogram gives first = 255 and
  // last = 0, so neither walk below starts.
  const int32_t first = firstSet < 0 ? 255 : std::max(firstSet - 1, 0);
  const int32_t last = lastSet < 0 ? 0 : std::min(lastSet + 1, 255);
  // Keeping the middle off 0 and 255 keeps both divisors, d and 255 - d, above zero.
  const int32_t d = std::clamp(middle, 1, 254);

  int32_t e = d, f = d;
  // Each end moves outward from the middle until its side has gathered t pixels or meets the
  // limit. Both walks count the middle's own bin.
  if (t > 0 && first < d) {
    int64_t count = 0;
    int32_t j = d;
    for (;;) {
      count += entries_[size_t(j)];
      if (count >= t || j - 1 <= first) break;
      --j;
    }
    e = j - 1;
  }
  if (t > 0 && d < last) {
    int64_t count = 0;
    int32_t j = d;
    for (;;) {
      count += entries_[size_t(j)];
      if (count >= t || j + 1 >= last) break;
      ++j;
    }
    f = j + 1;
  }

  // The wider side's share of its half, in 1/1024, is applied to the other.
  const int32_t ql = e * 1024 / d;
  const int32_t qh = ((255 - f) << 10) / (255 - d);
  // With d = 128, e = 32 and f = 200, ql is 256 and qh 443. The lower side is wider, so f moves
  // out to 255 - (127 x 256 >> 10) = 224.
  if (ql < qh) {
    f = std::max(255 - (((255 - d) * ql) >> 10), 0);
  } else if (qh < ql) {
    e = d * qh >= 261120 ? 255 : (d * qh) >> 10;
  }

  for (int32_t i = 0; i < e; ++i) curve[i] = 0;
  for (int32_t i = f; i < kSize; ++i) curve[i] = 255;
  const int32_t r = f - e;
  if (r == 0) {
    curve[f] = 127;
  } else if (r > 0) {
    // With e = 32 and f = 224, s is 1360: k = 96 gives 128 and k = 192 gives 255. The 512 rounds
    // to nearest. The ramp rewrites entry f, so it must come after the two fills.
    const int32_t s = 261120 / r;
    for (int32_t k = 0; k <= r; ++k) curve[std::min(e + k, 255)] = (512 + k * s) >> 10;
  }
  curve.Smooth16();
}

void CHistogram::DrawToLayer(IDrawScriptLayer& layer, const CDrawRect& rect) const {
  layer.AddHistogram(rect, entries_.data(), kSize, "pipeline");
}

CIntensityDiagram::CIntensityDiagram() {
  for (int i = 0; i < kSize; ++i) entries_[i] = i;
}

void CIntensityDiagram::SetNegative() {
  for (int i = 0; i < kSize; ++i) entries_[i] = 255 - i;
}

// Maps low to 0 and high to 255, rounding to nearest; the clamp flattens what lies outside. For 50
// ... 150, level 100 becomes 128. A refused range leaves the curve as it was.
void CIntensityDiagram::SetStretch(int32_t low, int32_t high) {
  if (low < 0 || low >= high || high > 255) return;
  for (int i = 0; i < kSize; ++i) {
    entries_[i] = ClampTrunc(static_cast<float>((i - low) * 255) / static_cast<float>(high - low) + 0.5f);
  }
}

void CIntensityDiagram::SetContrast(int32_t percent) { BuildContrastTable(percent, entries_.data(), kSize); }

// Scales the existing curve's distance from the identity, so repeated calls compound. At 50
// percent, an entry of 200 at level 100 becomes 150.
void CIntensityDiagram::SetStrength(int32_t percent) {
  const int32_t k = WrapMul(percent, 1024) / 100;
  for (int i = 0; i < kSize; ++i) {
    const int32_t d = WrapSub(entries_[i], i);
    entries_[i] = ClampLevel(int64_t(i) + WrapMul(d, k) / 1024);
  }
}

void CIntensityDiagram::SetKnee(int32_t knee, int32_t percent) {
  const int32_t x0 = std::clamp(knee, 0, 255);
  const int32_t y0 = percent < 0 ? 0 : percent > 100 ? 255 : std::min(percent * 256 / 100, 255);
  // knee > 0 guarantees x0 is not 0 for the division. With knee 100 and percent 75, y0 is 192, s1
  // is 1966 and entry 50 becomes 96.
  if (knee > 0) {
    const int32_t s1 = y0 * 1024 / x0;
    for (int32_t i = 0; i < x0; ++i) entries_[size_t(i)] = (i * s1 + 512) >> 10;
  }
  const int32_t s2 = x0 < 255 ? (254 - y0) * 1024 / (255 - x0) : 0;
  for (int32_t j = 0; j <= 255 - x0; ++j) entries_[size_t(x0 + j)] = y0 + ((j * s2 + 512) >> 10);
}

// If low exceeds high, the last loop wins from high upward: entries below high get low and the
// others get high.
void CIntensityDiagram::SetClip(int32_t low, int32_t high) {
  // Both ends limited to the curve, so no entry outside it is written.
  const int32_t lo = std::clamp(low, 0, 255);
  const int32_t hi = std::clamp(high, 0, 255);
  for (int32_t i = 0; i < lo; ++i) entries_[size_t(i)] = lo;
  for (int32_t i = lo; i < hi; ++i) entries_[size_t(i)] = i;
  for (int32_t i = hi; i < kSize; ++i) entries_[size_t(i)] = hi;
}

void CIntensityDiagram::SetGamma(float gamma) {
  // Limits gamma to 0.1 ... 10. Testing the lower bound first keeps zero and negative values out
  // of the division. Gamma 2 takes level 64 to sqrt(0.25) x 256 = 128.
  const float e = gamma < 0.1f ? 10.0f : 1.0f / std::min(gamma, 10.0f);
  for (int i = 0; i < kSize; ++i) {
    const float v = std::pow(static_cast<float>(i) * 0.00390625f, e) * 256.0f + 0.5f;
    entries_[i] = v >= 255.0f ? 255 : SaturatingTrunc<int32_t>(static_cast<double>(v));
  }
}

void CIntensityDiagram::SetBrightness(int32_t offset) {
  BuildBrightnessTable(offset, entries_.data(), kSize);
}

void CIntensityDiagram::Compose(CIntensityDiagram& result, const CIntensityDiagram& outer,
                                const CIntensityDiagram& inner) {
  // Built aside, because result may be outer or inner and both are read until the loop ends. The
  // inner entry is clamped since it serves as an index.
  std::array<int32_t, kSize> out;
  for (int i = 0; i < kSize; ++i)
    out[size_t(i)] = outer.entries_[size_t(ClampLevel(inner.entries_[size_t(i)]))];
  result.entries_ = out;
}

CIntensityDiagram& CIntensityDiagram::ComposeWith(const CIntensityDiagram& inner) {
  Compose(*this, *this, inner);
  return *this;
}

// Adds to the bins already in out, so clear it first for a plain remap. out and in must be
// different objects, as in is still read while bins are written.
void CIntensityDiagram::ApplyToHistogram(CHistogram& out, const CHistogramData& in) const {
  int32_t* bins = out.Entries();
  for (int i = 0; i < kSize; ++i) {
    int32_t& bin = bins[ClampLevel(entries_[size_t(i)])];
    bin = Wrap(int64_t(bin) + in[i]);
  }
  // The loop writes the bins directly, bypassing the stored total.
  out.CountPixels();
}

// Wraps instead of clamping: an entry of 256 would become 0, so entries should already lie in 0
// ... 255.
void CIntensityDiagram::LumaTable(uint8_t* table) const {
  for (int i = 0; i < kSize; ++i) table[i] = static_cast<uint8_t>(entries_[size_t(i)] & 0xff);
}

// Unlike SetGamma, uses gamma without limits. Levels scale with n, but outputs stop at 255 even
// for larger tables.
void BuildGammaTable(float gamma, int32_t* table, int32_t n) {
  for (int32_t i = 0; i < n; ++i) {
    const float v =
        std::pow(static_cast<float>(i) / static_cast<float>(n), 1.0f / gamma) * static_cast<float>(n) + 0.5f;
    table[i] = v >= 255.0f ? 255 : SaturatingTrunc<int32_t>(static_cast<double>(v));
  }
}

// Pivots on n / 2, and percent 0 gives the identity. For n = 256, percent 100 makes the slope 1.5,
// taking level 148 to 158; -200 flattens the table to 128.
void BuildContrastTable(int32_t percent, int32_t* table, int32_t n) {
  const float f = static_cast<float>(percent) / 200.0f;
  const float centre = static_cast<float>(n) * 0.5f;
  for (int32_t i = 0; i < n; ++i) {
    const float x = static_cast<float>(i);
    table[i] = ClampTrunc((x - centre) * f + x + 0.5f);
  }
}

void BuildBrightnessTable(int32_t offset, int32_t* table, int32_t n) {
  for (int32_t i = 0; i < n; ++i) table[i] = ClampLevel(int64_t(i) + offset);
}

}  // namespace zqlib
