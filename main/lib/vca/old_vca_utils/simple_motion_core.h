#pragma once
// Per-pixel background model of a motion zone: a running mean and variance of
// the grey value, learned from the first 32 frames, then a variance-scaled
// change test per pixel while learning goes on at a rate taken from the time
// between frames.
#include <cstdint>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/image_rw.h"
#include "main/lib/imgproc/image_cache.h"

namespace zqlib {

using TGreyPlane = CImageDataCache::PlaneInfo;
using TFloatView = TCImageX<float, long long>;
using TByteView = TCImageX<unsigned char, long long>;

// Classifies every pixel of the mean view's size: background pixels learn the
// variance at rate, changed ones at rate x meanFactor; the mean always learns
// at rate x meanFactor. The mask gets 0 for background and 255 (binary) or
// the changed pixel's excess over the threshold. In binary mode isolated
// pixels are removed afterwards.
void ComputeMotionMask(float rate, float meanFactor, float threshold, float noiseFloor, float maxVariance,
                       bool binaryOutputMode, const TGreyPlane& frame, TFloatView& mean, TFloatView& variance,
                       TByteView& motionMask, int64_t& highVarianceCount, int64_t& changed);

// Clears set inner pixels whose eight neighbours are all 0, lowering changed
// once for each; the outer rows and columns stay.
void RemoveIsolatedPixels(TByteView& mask, int64_t& changed);

// The learning parameters of one frame.
struct TMotionSchedule {
  float rate = 0;
  float meanFactor = 0;
  float threshold = 0;
  float maxVariance = 0;
};

class CSimpleMotionCore {
 public:
  static constexpr int64_t kLearningFrames = 32;
  static constexpr int64_t kDetecting = 33;

  CSimpleMotionCore();

  // Reads "Sensitivity" and the five option flags, then resets for the size.
  void Configure(const CData& config, int64_t width, int64_t height);
  void SetParameters(int64_t width, int64_t height, float sensitivity, bool meltinReduction,
                     bool highVarianceReduction, bool alternativeVarianceHandling,
                     bool forbidHighSensitivityStart, bool binaryOutputMode);
  // Zeroed views of width x height; learning starts again. Times survive.
  void Reset(int64_t width, int64_t height);
  // "Sensitivity", "HighVarianceReduction", "MeltinReduction".
  CData ToCData() const;
  // Changed pixels of this frame; 0 while learning.
  int64_t Process(const TGreyPlane& frame, int64_t now);

  const TByteView& GetMotionMask() const { return motionMask_; }
  const TFloatView& GetMean() const { return mean_; }
  const TFloatView& GetVariance() const { return variance_; }
  int64_t GetWidth() const { return width_; }
  int64_t GetHeight() const { return height_; }
  float GetSensitivity() const { return sensitivity_; }
  float GetThreshold() const { return threshold_; }
  float GetMaxVariance() const { return maxVariance_; }
  float GetNoiseFloor() const { return noiseFloor_; }
  int64_t GetLearnedFrames() const { return learnedFrames_; }
  int64_t GetHighVarianceCount() const { return highVarianceCount_; }
  int64_t GetLastTime() const { return lastTime_; }
  int64_t GetFastLearningUntil() const { return fastLearningUntil_; }
  int64_t GetStartPhaseUntil() const { return startPhaseUntil_; }
  bool IsLowActivity() const { return lowActivity_; }
  bool IsConfigured() const { return configured_; }
  // The parameters the last Process used.
  const TMotionSchedule& GetLastSchedule() const { return schedule_; }

 private:
  TMotionSchedule Schedule(int64_t now);
  void Learn(const TGreyPlane& frame);

  TFloatView mean_;
  TFloatView variance_;
  TByteView motionMask_;
  int64_t width_ = 0;
  int64_t height_ = 0;
  int64_t lastTime_ = 0;
  int64_t fastLearningUntil_ = 0;
  int64_t startPhaseUntil_ = 0;
  float noiseFloor_ = 100.0f;
  float maxVariance_ = 0;
  float threshold_ = 0;
  float sensitivity_ = 0;
  int64_t highVarianceCount_ = 0;
  int64_t learnedFrames_ = 0;
  bool meltinReduction_ = false;
  bool highVarianceReduction_ = false;
  bool alternativeVarianceHandling_ = false;
  bool forbidHighSensitivityStart_ = true;
  bool binaryOutputMode_ = true;
  bool lowActivity_ = true;
  bool configured_ = false;
  TMotionSchedule schedule_;
};

}  // namespace zqlib
