/*
 * Measures how much of a frame, or of a packed motion image, has changed inside a mask and turns
 * that percentage into an alarm. Configure comes first: it loads mask and thresholds and starts a
 * warm-up. Detect then goes through Process, VirtualDetect through VirtualProcess, and both end in
 * RunTimer, which needs the results in time order. The two paths share state_, mask_, fullArea_
 * and the timers, so a call on one affects the next call on the other.
 */
#include "main/lib/vca/old_vca_utils/single_simple_motion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "main/lib/base/image_error.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/vca/old_vca_utils/single_simple_motion";

constexpr Token kTokenAlarmPercent = TokenId("AlarmPercent");
constexpr Token kTokenDetectPercent = TokenId("DetectPercent");
constexpr Token kTokenGenerateMetadata = TokenId("GenerateMetadata");
constexpr Token kTokenMasks = TokenId("Masks");
constexpr Token kTokenMotion = TokenId("Motion");
constexpr Token kTokenMotionPercent = TokenId("MotionPercent");
constexpr Token kTokenSensitivity = TokenId("Sensitivity");
constexpr Token kTokenViolationTimeMs = TokenId("ViolationTimeMs");

constexpr size_t kMotionHeaderBytes = 32;
constexpr size_t kMotionTailBytes = 16;

// A key stored with another type counts as missing, so Configure uses its default: an int64
// MotionPercent gives 0.2.
const CData::Value* FindTyped(const CData& node, Token token, uint16_t type) {
  const int32_t pos = node.Find(token);
  if (pos < 0) return nullptr;
  const CData::Value& v = node.GetElement(static_cast<size_t>(pos)).value;
  return v.GetType() == type ? &v : nullptr;
}

int32_t ReadWord(const uint8_t* p, size_t index) {
  int32_t v;
  std::memcpy(&v, p + 4 * index, 4);
  return v;
}

void WriteWord(uint8_t* p, size_t index, int32_t v) { std::memcpy(p + 4 * index, &v, 4); }

// (w - 1) x (h - 1) on the low 32 bits, wrapping like the stored int32.
int32_t FullAreaOf(int64_t w, int64_t h) {
  // Unsigned operands keep the wrap defined. 640 x 480 gives 639 * 479 = 306081, a side of 1 gives
  // 0, and 0 x 0 gives 1.
  const uint32_t a = static_cast<uint32_t>(w) - 1u;
  const uint32_t b = static_cast<uint32_t>(h) - 1u;
  return static_cast<int32_t>(a * b);
}

}  // namespace

std::shared_ptr<CBinData> PackMotionImage(const TByteView& view) {
  const int64_t w = view.Dx();
  const int64_t h = view.Dy();
  const int64_t stride = view.Stride();
  const size_t length = kMotionHeaderBytes + kMotionTailBytes + static_cast<size_t>(h * stride / 8);
  std::vector<uint8_t> bytes(length, 0);
  uint8_t* p = bytes.data();
  // VirtualProcess accepts a block only with 1 in word 0 and 0 in word 4, which stays as the
  // vector was filled.
  WriteWord(p, 0, 1);
  WriteWord(p, 1, static_cast<int32_t>(length));
  WriteWord(p, 5, static_cast<int32_t>(w));
  WriteWord(p, 6, static_cast<int32_t>(h));
  uint8_t* body = p + kMotionHeaderBytes;
  const unsigned char* pixels = view.GetData();
  // Runs on across rows: with width 10, pixel x = 3 of row 1 is bit 13, so byte 1, bit 5.
  uint64_t k = 0;
  for (int64_t y = 0; y < h && pixels; ++y) {
    const unsigned char* row = pixels + y * stride;
    for (int64_t x = 0; x < w; ++x, ++k) {
      if (row[x] != 0) body[k >> 3] |= static_cast<uint8_t>(1u << (k & 7));
    }
  }
  return std::make_shared<CBinData>(std::move(bytes));
}

CSingleSimpleMotion::CSingleSimpleMotion() : config_(16) {}

// The reference points into config_ and lasts until Configure replaces it; the static node gives
// callers something to refer to when there are no masks.
const CData& CSingleSimpleMotion::MasksNode() const {
  static const CData empty;
  const int32_t pos = config_.FindNode(kTokenMasks);
  return pos >= 0 ? *config_.GetElement(static_cast<size_t>(pos)).value.GetNode() : empty;
}

bool CSingleSimpleMotion::Configure(const CData& config, int64_t width, int64_t height) {
  // Stored before the mask is built, because MasksNode reads config_ and not the parameter.
  config_ = config;
  state_ = WarmingUp;
  firstFrameTimes_ = CFrameTimes{};
  core_.Configure(config, width, height);

  if (width != 0 && height != 0) {
    MaskFromCData(mask_, MasksNode(), TMaskSize{width, height});
  } else {
    // No pixels to convert shapes to: a mask without pixels.
    mask_ = CMask();
  }
  fullArea_ = FullAreaOf(width, height);

  // Restoring needs a level of two thirds of the alarm level, so a value hovering around the alarm
  // threshold does not toggle the signal: 3.0 restores at about 2.0.
  if (const CData::Value* v = FindTyped(config, kTokenMotionPercent, CData::kDouble)) {
    const float percent = static_cast<float>(v->GetDouble());
    // Against the double 0.001: the float nearest 0.001 lies above it.
    if (percent > 0.001) {
      alarmPercent_ = percent;
      restorePercent_ = percent * 0.66667f;
    } else {
      alarmPercent_ = 0.001f;
      restorePercent_ = 0.00066667f;
    }
  } else {
    alarmPercent_ = 0.2f;
    restorePercent_ = 0.2f * 0.66667f;
  }
  const CData::Value* metadata = FindTyped(config, kTokenGenerateMetadata, CData::kBool);
  generateMetadata_ = metadata ? metadata->GetBool() : true;
  const CData::Value* violation = FindTyped(config, kTokenViolationTimeMs, CData::kInt64);
  // Missing or negative becomes 0, and RunTimer then raises the alarm on the first frame that
  // reaches the threshold.
  violationTimeMs_ = violation && violation->GetInt64() >= 0 ? violation->GetInt64() : 0;
  activeViolationTimeMs_ = violationTimeMs_;

  violationStart_ = restoreStart_ = -1;
  alarm_ = false;
  restoreDelayMs_ = activeRestoreDelayMs_ = kRestoreDelayMs;
  warmupUnitMs_ = 1000;
  // RunTimer reads the active copies; ConfigToCData and ToCData write the configured values.
  activeAlarmPercent_ = alarmPercent_;
  activeRestorePercent_ = restorePercent_;
  direction_ = 1;

  // A frame without pixels reaches nothing.
  const int64_t pixels = width * height;
  // 640 x 480 reaches 306081 * 100 / 307200, about 99.64. Falling short only logs; the
  // configuration still takes effect.
  const float reachable =
      pixels != 0 ? static_cast<float>(fullArea_) * 100.0f / static_cast<float>(pixels) : 0.0f;
  if (reachable < alarmPercent_) {
    LogImageMessage(2, kSource, 60, "Alarm signal is not possible in this configuration!");
  }
  if (restorePercent_ > reachable) {
    LogImageMessage(2, kSource, 65, "VCA stay in restore forever in this configuration!");
  }
  return true;
}

int32_t CSingleSimpleMotion::CountChangedPixels(const TGreyPlane& plane, const CFrameTimes& times) {
  const auto count = static_cast<int32_t>(core_.Process(plane, times.third));
  // A mask with as many pixels as fullArea_ is taken as the whole frame, so the core's own count
  // stands.
  if (!useMask_ || mask_.CountPixels() == static_cast<uint32_t>(fullArea_)) return count;

  // The mask has fewer rows than the frame when the frame is larger than
  // the configured size.
  const TByteView& motion = core_.GetMotionMask();
  int64_t rows = std::min<int64_t>(motion.Dy(), plane.height);
  rows = std::min<int64_t>(rows, mask_.GetRowCount());
  const int64_t width = std::min<int64_t>(plane.width, motion.Dx());
  const unsigned char* pixels = motion.GetData();
  int32_t inside = 0;
  for (int64_t y = 0; y < rows && pixels; ++y) {
    const unsigned char* row = pixels + y * motion.Stride();
    for (const TMaskRun& run : mask_.GetRow(static_cast<int32_t>(y))) {
      if (run.start >= run.end || run.start >= width) continue;
      const int64_t end = std::min<int64_t>(run.end, width);
      for (int64_t x = std::max<int32_t>(run.start, 0); x < end; ++x) inside += row[x] != 0;
    }
  }
  return inside;
}

float CSingleSimpleMotion::Process(CData& output, const TGreyPlane& plane, const CFrameTimes& times) {
  const int64_t now = times.third;
  if (state_ == NotConfigured) {
    ReportImageGuard(kSource, 244, "! IsConfigured()");
  } else if (state_ == WarmingUp) {
    if (firstFrameTimes_.third == 0) firstFrameTimes_ = times;
    // The warm-up lasts 1000 * 3 + 100 = 3100 ms: with a first frame at 5000, one at 8100 still
    // warms up and one at 8101 runs and is measured in this same call.
    if (now - firstFrameTimes_.third > warmupUnitMs_ * 3 + 100) state_ = Running;
  }

  const int32_t changed = CountChangedPixels(plane, times);
  float percentage = 0;
  if (state_ == Running) {
    // A working width or height of 1 leaves no area to measure against.
    if (fullArea_ > 0) {
      const auto scaled = static_cast<int32_t>(static_cast<int64_t>(changed) * 100);
      percentage = static_cast<float>(scaled) / static_cast<float>(fullArea_);
    }
  } else if (emptyMotionImage_.Dx() != plane.width || emptyMotionImage_.Dy() != plane.height ||
             !emptyMotionImage_.GetData()) {
    // Until Running, this zeroed image is reported as the motion; it is kept and made again only
    // when the frame size changes.
    emptyMotionImage_.Allocate(plane.width, plane.height);
    if (unsigned char* p = emptyMotionImage_.GetWritePtr()) {
      std::memset(p, 0, static_cast<size_t>(emptyMotionImage_.Stride() * emptyMotionImage_.Dy()));
    }
  }

  if (generateMetadata_) {
    // Drops what output held, so Detect adds AlarmPercent only after this call.
    output.Clear();
    output.AddBinData(kTokenMotion,
                      PackMotionImage(state_ == Running ? core_.GetMotionMask() : emptyMotionImage_));
    const int32_t masks = config_.FindNode(kTokenMasks);
    if (masks >= 0 && useMask_) {
      output.AddNode(kTokenMasks, CData(*config_.GetElement(static_cast<size_t>(masks)).value.GetNode()));
    } else {
      output.AddNode(kTokenMasks);
    }
    output.AddDouble(kTokenDetectPercent, static_cast<double>(percentage));
  }
  return percentage;
}

float CSingleSimpleMotion::VirtualProcess(CData& output, const CData& input) {
  if (state_ == NotConfigured) ReportImageGuard(kSource, 136, "! IsConfigured()");
  // A supplied image needs no warm-up, so it is skipped, for later Process calls too.
  state_ = Running;

  float percentage = 0;
  const CData::Value* motion = FindTyped(input, kTokenMotion, CData::kBinData);
  if (motion && motion->GetBinData()) {
    const uint8_t* p = motion->GetBinData()->Data();
    const size_t n = motion->GetBinData()->Size();
    // The header is trusted only as far as the value's own bytes reach.
    bool valid = n >= kMotionHeaderBytes && ReadWord(p, 0) == 1 && ReadWord(p, 4) == 0;
    const int64_t w = valid ? ReadWord(p, 5) : 0;
    const int64_t h = valid ? ReadWord(p, 6) : 0;
    // Testing valid first keeps the subtraction from going below zero. Bits round up to bytes: 10
    // x 3 needs (30 + 7) / 8 = 4.
    valid = valid && w > 0 && h > 0 &&
            (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) + 7) / 8 <= n - kMotionHeaderBytes;
    if (!valid) {
      LogImageMessage(1, kSource, 148, "Unknown motion image!");
    } else {
      const uint8_t* body = p + kMotionHeaderBytes;
      uint64_t count = 0;
      if (mask_.CountPixels() != 0) {
        if (mask_.GetWidth() != w || mask_.GetRowCount() != h) {
          // The shapes are converted again for the image's size; Process uses the new mask and
          // area from then on.
          MaskFromCData(mask_, MasksNode(), TMaskSize{w, h});
          fullArea_ = FullAreaOf(w, h);
        }
        const int64_t rows = std::min<int64_t>(h, mask_.GetRowCount());
        for (int64_t y = 0; y < rows; ++y) {
          for (const TMaskRun& run : mask_.GetRow(static_cast<int32_t>(y))) {
            const int64_t end = std::min<int64_t>(run.end, w);
            for (int64_t x = std::max<int32_t>(run.start, 0); x < end; ++x) {
              const uint64_t k = static_cast<uint64_t>(y * w + x);
              count += (body[k >> 3] >> (k & 7)) & 1u;
            }
          }
        }
      } else {
        for (size_t i = kMotionHeaderBytes; i < n; ++i) count += static_cast<uint64_t>(std::popcount(p[i]));
      }
      // Divides by all pixels, where Process divides by fullArea_: 40 set bits in 20 x 10 give 20
      // here and 4000 / 171, about 23.4, there.
      percentage = static_cast<float>(count) * 100.0f / static_cast<float>(h * w);
    }
  }
  output.Set(kTokenDetectPercent, CData::Value::FromDouble(static_cast<double>(percentage)));
  return percentage;
}

float CSingleSimpleMotion::ProgressOf(int64_t now) const {
  if (violationStart_ == -1) return 0.0f;
  const int64_t elapsed = now - violationStart_;
  if (activeViolationTimeMs_ > 0 && elapsed < activeViolationTimeMs_) {
    return static_cast<float>(elapsed) * 100.0f / static_cast<float>(activeViolationTimeMs_);
  }
  return 1.0f;
}

// Steps a two-state timer once per result. With threshold 3 and a hold of 2000 ms, a level of 5 at
// 1000 starts the hold, 2500 is still too early and 3000 raises the alarm; one result below 3 in
// between starts it over.
bool CSingleSimpleMotion::RunTimer(float percentage, int64_t now) {
  const float p = direction_ == 1 ? percentage : -percentage;
  const float a = activeAlarmPercent_;
  const float r = activeRestorePercent_;
  const int64_t v = activeViolationTimeMs_;
  const int64_t d = activeRestoreDelayMs_;
  if (!alarm_) {
    restoreStart_ = -1;
    if (p < a) {
      violationStart_ = -1;
      alarmProgress_ = 0.0f;
    } else if (violationStart_ == -1) {
      violationStart_ = now;
      alarm_ = v <= 0;
      alarmProgress_ = alarm_ ? 1.0f : 0.0f;
    } else if (now - violationStart_ < v) {
      alarmProgress_ = ProgressOf(now);
    } else {
      alarm_ = true;
      alarmProgress_ = 1.0f;
    }
    return alarm_;
  }
  // A level between the two thresholds keeps the alarm and cancels a restore wait under way.
  if (p > r) {
    restoreStart_ = -1;
  } else if (restoreStart_ == -1 && d >= 0) {
    // The wait must be exceeded: started at 10000 with a delay of 3000, it ends the alarm at
    // 13001, not at 13000.
    restoreStart_ = now;
  } else if (restoreStart_ == -1 || now - restoreStart_ > d) {
    alarm_ = false;
    // The next alarm has to go through the whole hold time again.
    violationStart_ = -1;
  }
  alarmProgress_ = alarm_ ? ProgressOf(now) : 0.0f;
  return alarm_;
}

bool CSingleSimpleMotion::Detect(CData& output, const TGreyPlane& plane, const CFrameTimes& times) {
  const float percentage = Process(output, plane, times);
  const bool signal = RunTimer(percentage, times.third);
  if (generateMetadata_) output.AddDouble(kTokenAlarmPercent, static_cast<double>(alarmProgress_));
  return signal;
}

bool CSingleSimpleMotion::VirtualDetect(CData& output, const CData& input, const CFrameTimes& times) {
  const float percentage = VirtualProcess(output, input);
  const bool signal = RunTimer(percentage, times.third);
  output.Set(kTokenDetectPercent, CData::Value::FromDouble(static_cast<double>(percentage)));
  return signal;
}

CData CSingleSimpleMotion::ConfigToCData() const {
  CData out(16);
  out.AddNode(kTokenMasks, CData(MasksNode()));
  out.AddDouble(kTokenSensitivity, static_cast<double>(core_.GetSensitivity()));
  // Written after defaults and clamping, so a configuration without MotionPercent comes back with
  // 0.2.
  out.AddDouble(kTokenMotionPercent, static_cast<double>(alarmPercent_));
  return out;
}

CData CSingleSimpleMotion::ToCData() const {
  CData out = ConfigToCData();
  out.AddInt64(kTokenViolationTimeMs, violationTimeMs_);
  return out;
}

}  // namespace zqlib
