/*
 * Finds changed pixels by comparing each grey value with a learned mean and variance for its
 * position. The first 32 frames only accumulate sums; the last of them turns the sums into
 * averages and is already classified itself. From then on each frame takes its learning parameters
 * from the elapsed time and the current phase, updates the model and the mask in one pass, and
 * uses the count of high-variance pixels to steer later frames. Configuring or a new frame size
 * starts the learning again, and the caller's clock, in milliseconds, drives all phases.
 */
#include "main/lib/vca/old_vca_utils/simple_motion_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zqlib {

namespace {

constexpr Token kTokenAlternativeVarianceHandling = TokenId("AlternativeVarianceHandling");
constexpr Token kTokenBinaryOutputMode = TokenId("BinaryOutputMode");
constexpr Token kTokenForbidHighSensitivityStart = TokenId("ForbidHighSensitivityStart");
constexpr Token kTokenHighVarianceReduction = TokenId("HighVarianceReduction");
constexpr Token kTokenMeltinReduction = TokenId("MeltinReduction");
constexpr Token kTokenSensitivity = TokenId("Sensitivity");

constexpr float kDefaultSensitivity = 70.0f;

// A value of another type is treated like a missing one and gives the default.
bool ReadBool(const CData& config, Token token, bool def) {
  const int32_t pos = config.Find(token);
  if (pos < 0) return def;
  const CData::Value& v = config.GetElement(static_cast<size_t>(pos)).value;
  return v.GetType() == CData::kBool ? v.GetBool() : def;
}

// Row y of a view whose first pixel is base.
template <class T>
T* Row(T* base, const TCImageX<T>& view, int64_t y) {
  // The stride counts elements, not bytes, since the pointer is typed.
  return base + y * view.Stride();
}

}  // namespace

void RemoveIsolatedPixels(TByteView& mask, int64_t& changed) {
  const int64_t w = mask.Dx();
  const int64_t h = mask.Dy();
  // Without three rows and three columns there is no inner pixel to test.
  if (h < 3 || w < 3) return;
  for (int64_t y = 1; y + 1 < h; ++y) {
    // One fetch per row: a copy-on-write copy moves the whole buffer.
    unsigned char* base = mask.GetWritePtr();
    const unsigned char* up = Row(base, mask, y - 1);
    unsigned char* row = Row(base, mask, y);
    const unsigned char* down = Row(base, mask, y + 1);
    for (int64_t x = 1; x + 1 < w; ++x) {
      if (row[x] == 0) continue;
      const unsigned neighbours =
          up[x - 1] | up[x] | up[x + 1] | row[x - 1] | row[x + 1] | down[x - 1] | down[x] | down[x + 1];
      // Clearing in place gives the same result as working from a copy: a pixel is cleared only if
      // all its neighbours are 0, so no neighbour's own test depends on it.
      if (neighbours == 0) {
        row[x] = 0;
        --changed;
      }
    }
  }
}

// The mean view sets the size; the frame, the variance and the mask must cover at least as much.
// Example with threshold 16, noise floor 100, mean 100 and variance 50: a grey value of 130 gives
// a squared difference of 900, above both 100 and 800, so the pixel has changed. The mask gets 255
// in binary mode, otherwise the root of 900 - 800, which is 10.
void ComputeMotionMask(float rate, float meanFactor, float threshold, float noiseFloor, float maxVariance,
                       bool binaryOutputMode, const TGreyPlane& frame, TFloatView& mean, TFloatView& variance,
                       TByteView& motionMask, int64_t& highVarianceCount, int64_t& changed) {
  const float a = rate * meanFactor;
  const float keepA = 1.0f - a;
  const float keepRate = 1.0f - rate;
  const int64_t w = mean.Dx();
  const int64_t h = mean.Dy();
  highVarianceCount = 0;
  changed = 0;
  int64_t high = 0;
  int64_t count = 0;
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* src = frame.data + y * frame.stride;
    float* mp = Row(mean.GetWritePtr(), mean, y);
    float* vp = Row(variance.GetWritePtr(), variance, y);
    unsigned char* mk = Row(motionMask.GetWritePtr(), motionMask, y);
    if (binaryOutputMode) {
      // Branch-free so that the compiler can vectorise the row.
      for (int64_t x = 0; x < w; ++x) {
        const float v = static_cast<float>(src[x]);
        const float m = mp[x];
        const float s = vp[x];
        const float diff = v - m;
        const float d2 = diff * diff;
        // The noise floor protects pixels with almost no variance: at a floor of 100 a difference
        // of 10 is still background, 11 is not.
        const bool background = (d2 <= noiseFloor) | (d2 <= threshold * s);
        mp[x] = v * a + keepA * m;
        const float learned = background ? keepRate * s + rate * d2 : keepA * s + a * d2;
        // Counted before the cap is applied. With a cap of 100 and a floor of 100 the stored
        // variance could never exceed the floor.
        high += learned > noiseFloor;
        vp[x] = learned > maxVariance ? maxVariance : learned;
        mk[x] = background ? 0 : 255;
        count += !background;
      }
    } else {
      for (int64_t x = 0; x < w; ++x) {
        const float v = static_cast<float>(src[x]);
        const float m = mp[x];
        const float s = vp[x];
        const float diff = v - m;
        const float d2 = diff * diff;
        const float ts = threshold * s;
        float learned;
        if (d2 <= noiseFloor || d2 <= ts) {
          mk[x] = 0;
          learned = keepRate * s + rate * d2;
        } else {
          const float excess = std::sqrt(d2 - std::max(noiseFloor, ts));
          // The fraction is cut off, so an excess below 1 leaves 0 in the mask although the pixel
          // is counted as changed.
          mk[x] = static_cast<unsigned char>(static_cast<int64_t>(excess) & 0xFF);
          learned = keepA * s + a * d2;
          ++count;
        }
        mp[x] = v * a + keepA * m;
        high += learned > noiseFloor;
        vp[x] = learned > maxVariance ? maxVariance : learned;
      }
    }
  }
  highVarianceCount = high;
  changed = count;
  if (binaryOutputMode) RemoveIsolatedPixels(motionMask, changed);
}

CSimpleMotionCore::CSimpleMotionCore() { Reset(0, 0); }

void CSimpleMotionCore::Configure(const CData& config, int64_t width, int64_t height) {
  const int32_t pos = config.Find(kTokenSensitivity);
  // Options missing from the config return to their defaults instead of keeping earlier values. A
  // sensitivity that is not stored as a double also falls back to 70.
  sensitivity_ = kDefaultSensitivity;
  if (pos >= 0) {
    const CData::Value& v = config.GetElement(static_cast<size_t>(pos)).value;
    if (v.GetType() == CData::kDouble) sensitivity_ = static_cast<float>(v.GetDouble());
  }
  highVarianceReduction_ = ReadBool(config, kTokenHighVarianceReduction, true);
  meltinReduction_ = ReadBool(config, kTokenMeltinReduction, false);
  alternativeVarianceHandling_ = ReadBool(config, kTokenAlternativeVarianceHandling, false);
  forbidHighSensitivityStart_ = ReadBool(config, kTokenForbidHighSensitivityStart, true);
  binaryOutputMode_ = ReadBool(config, kTokenBinaryOutputMode, true);
  configured_ = true;
  Reset(width, height);
}

void CSimpleMotionCore::SetParameters(int64_t width, int64_t height, float sensitivity, bool meltinReduction,
                                      bool highVarianceReduction, bool alternativeVarianceHandling,
                                      bool forbidHighSensitivityStart, bool binaryOutputMode) {
  sensitivity_ = sensitivity;
  meltinReduction_ = meltinReduction;
  highVarianceReduction_ = highVarianceReduction;
  alternativeVarianceHandling_ = alternativeVarianceHandling;
  forbidHighSensitivityStart_ = forbidHighSensitivityStart;
  binaryOutputMode_ = binaryOutputMode;
  configured_ = true;
  // Has to come last, because the reset derives the threshold and the variance cap from the fields
  // set above.
  Reset(width, height);
}

void CSimpleMotionCore::Reset(int64_t width, int64_t height) {
  // Higher sensitivity lowers the threshold: 70 gives a root of 4 and a threshold of 16, 100 gives
  // 6.25, and 0 gives 56.25.
  const float root = (10.0f - sensitivity_ / 10.0f) * 0.5f + 2.5f;
  threshold_ = root * root;
  maxVariance_ = meltinReduction_ ? 100.0f : 65000.0f;
  width_ = width;
  height_ = height;
  mean_.Allocate(width, height);
  variance_.Allocate(width, height);
  motionMask_.Allocate(width, height);
  if (width > 0) {
    for (int64_t y = 0; y < height; ++y) {
      std::memset(Row(mean_.GetWritePtr(), mean_, y), 0, size_t(width) * sizeof(float));
      std::memset(Row(variance_.GetWritePtr(), variance_, y), 0, size_t(width) * sizeof(float));
      std::memset(Row(motionMask_.GetWritePtr(), motionMask_, y), 0, size_t(width));
    }
  }
  learnedFrames_ = 0;
}

CData CSimpleMotionCore::ToCData() const {
  CData out(16);
  out.AddDouble(kTokenSensitivity, static_cast<double>(sensitivity_));
  out.AddBool(kTokenHighVarianceReduction, highVarianceReduction_);
  out.AddBool(kTokenMeltinReduction, meltinReduction_);
  return out;
}

// Later blocks override earlier ones. With a base threshold of 16, fast learning and melt-in
// reduction each give 8, and alternative handling during high activity gives 36; a variance cap
// set by fast learning stays in force throughout.
TMotionSchedule CSimpleMotionCore::Schedule(int64_t now) {
  TMotionSchedule s;
  const int64_t dt = now - lastTime_;
  // Equals dt / 2000: 40 ms gives 0.02. The clamp at the end makes 0.125 of any gap from 250 ms
  // up, and also of a zero gap.
  s.rate = (dt == 0 || dt > 1000) ? 0.5f : 0.5f / (1000.0f / static_cast<float>(dt));
  s.threshold = threshold_;
  s.maxVariance = maxVariance_;
  if (now < startPhaseUntil_ && forbidHighSensitivityStart_) {
    s.meanFactor = 0.025f;
    s.threshold = 6.25f;
  } else if (now < fastLearningUntil_) {
    s.meanFactor = 0.05f;
    s.threshold = threshold_ * 0.5f;
    s.maxVariance = 100.0f;
  } else {
    s.meanFactor = 0.025f;
    s.threshold = threshold_;
  }
  if (meltinReduction_) {
    s.meanFactor = 0.05f;
    s.threshold = threshold_ * 0.5f;
  }
  if (alternativeVarianceHandling_ && !lowActivity_) {
    s.meanFactor = 0.05f;
    s.threshold = threshold_ * 2.25f;
    s.rate *= 2.0f;
  }
  // The clamp follows the doubling above, so the doubled rate obeys the same limits. A negative
  // rate from a clock that ran backwards becomes the minimum.
  s.rate = s.rate > 0.125f ? 0.125f : std::max(s.rate, 0.015625f);
  return s;
}

// During learning the mean view holds sums and the variance view sums of
// squared differences from the running average.
void CSimpleMotionCore::Learn(const TGreyPlane& frame) {
  const float n1 = static_cast<float>(learnedFrames_ + 1);
  for (int64_t y = 0; y < height_; ++y) {
    const uint8_t* src = frame.data + y * frame.stride;
    float* mp = Row(mean_.GetWritePtr(), mean_, y);
    float* vp = Row(variance_.GetWritePtr(), variance_, y);
    unsigned char* mk = Row(motionMask_.GetWritePtr(), motionMask_, y);
    for (int64_t x = 0; x < width_; ++x) {
      const float v = static_cast<float>(src[x]);
      mp[x] += v;
      // This is the value minus the running average, which already includes it. Greys 10 and 20
      // add 0 and then (40 - 30) / 2 = 5 squared, 25.
      const float d = (v * n1 - mp[x]) / n1;
      vp[x] += d * d;
      mk[x] = 0;
    }
  }
}

int64_t CSimpleMotionCore::Process(const TGreyPlane& frame, int64_t now) {
  if (!configured_) {
    SetParameters(frame.width, frame.height, kDefaultSensitivity, false, true, false, true, true);
  } else if (frame.width != width_ || frame.height != height_) {
    Reset(frame.width, frame.height);
  }
  // When the clock runs backwards, deadlines from the old time could lie far ahead, so both phases
  // are ended at once.
  if (now < lastTime_) fastLearningUntil_ = startPhaseUntil_ = now;
  // Must run before lastTime_ is updated, as the rate depends on the gap since the previous frame.
  schedule_ = Schedule(now);
  highVarianceCount_ = 0;

  if (learnedFrames_ < kLearningFrames) {
    Learn(frame);
    // Frames 1 to 31 leave here. The 32nd goes on to be averaged and classified.
    if (++learnedFrames_ < kLearningFrames) {
      lastTime_ = now;
      return 0;
    }
    for (int64_t y = 0; y < height_; ++y) {
      float* mp = Row(mean_.GetWritePtr(), mean_, y);
      float* vp = Row(variance_.GetWritePtr(), variance_, y);
      for (int64_t x = 0; x < width_; ++x) {
        // 0.03125 is 1/32, which turns the sums of the learning frames into averages.
        mp[x] *= 0.03125f;
        vp[x] *= 0.03125f;
      }
    }
    learnedFrames_ = kDetecting;
    // The schedule for this frame is already fixed, so the 60-second start phase takes effect with
    // the next one.
    startPhaseUntil_ = now + 60000;
    fastLearningUntil_ = now;
  }

  int64_t changed = 0;
  ComputeMotionMask(schedule_.rate, schedule_.meanFactor, schedule_.threshold, noiseFloor_,
                    schedule_.maxVariance, binaryOutputMode_, frame, mean_, variance_, motionMask_,
                    highVarianceCount_, changed);
  // Shares of w x h multiplied left to right, (share x w) x h: the rounding
  // decides counts that lie at the share exactly.
  const double w = static_cast<double>(width_), h = static_cast<double>(height_);
  // For 160 x 120 pixels more than 4800 must be high to start five seconds of fast learning. A
  // period still running is not extended.
  if (highVarianceReduction_ && static_cast<double>(highVarianceCount_) > 0.25 * w * h &&
      fastLearningUntil_ < now) {
    fastLearningUntil_ = now + 5000;
  }
  // Read by the next frame's schedule. At 160 x 120 a count of 959 is still low activity.
  if (alternativeVarianceHandling_) lowActivity_ = static_cast<double>(highVarianceCount_) < 0.05 * w * h;
  lastTime_ = now;
  return changed;
}

}  // namespace zqlib
