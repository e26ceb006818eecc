#pragma once
// A frame manager for tests of the library's image code: hands out packed
// FFmpeg frames filled with a sentinel byte, records every call, and can
// refuse or hand out frames without pixels.
#include <cstdint>
#include <mutex>
#include <vector>

struct AVFrame;

namespace zqtest {

class TestFrameManager {
 public:
  static constexpr uint8_t kSentinel = 0xA5;

  struct Alloc {
    uint32_t dx, dy, format;
    AVFrame* frame;  // null when refused
  };

  using AllocFn = AVFrame* (*)(uint32_t dx, uint32_t dy, uint32_t format);
  using FreeFn = void (*)(AVFrame* frame);
  // Installs (alloc, free) into a library, or (null, null) to remove them.
  using Registrar = void (*)(AllocFn alloc, FreeFn free);

  // Registers this manager through registrar; only one lives at a time.
  explicit TestFrameManager(Registrar registrar);
  // Registers with the library's internals (tests linking zqlib_internal).
  TestFrameManager();
  ~TestFrameManager();
  TestFrameManager(const TestFrameManager&) = delete;
  TestFrameManager& operator=(const TestFrameManager&) = delete;

  // Every allocation is refused (null).
  void SetRefuseAll(bool on) { refuseAll_ = on; }
  // Frames whose byte size exceeds this are refused.
  void SetMaxBytes(int64_t bytes) { maxBytes_ = bytes; }
  // After n more frames, every allocation is refused (-1: never).
  void SetRefuseAfter(int64_t n) { refuseAfter_ = n; }
  // Frames come back without data[0].
  void SetNoData(bool on) { noData_ = on; }

  // Forgets the records (frames still out stay counted as out).
  void ClearRecords() {
    const int64_t outstanding = Outstanding();
    std::lock_guard<std::mutex> guard(mutex_);
    outstandingBase_ = outstanding;
    allocs_.clear();
    frees_.clear();
  }

  const std::vector<Alloc>& Allocs() const { return allocs_; }
  const std::vector<AVFrame*>& Frees() const { return frees_; }
  // Frames handed out and not yet freed.
  int64_t Outstanding() const;

  // A frame as the host would make one, outside the library's allocation
  // (not counted in Allocs); bytes are packed rows of the format's samples.
  static AVFrame* MakeFrame(int32_t width, int32_t height, uint32_t format);
  static void FreeFrame(AVFrame* frame);
  // Packed byte size of a frame of width x height pixels of a format.
  static int64_t FrameBytes(int64_t width, int64_t height, uint32_t format);

 private:
  static AVFrame* AllocCallback(uint32_t dx, uint32_t dy, uint32_t format);
  static void FreeCallback(AVFrame* frame);

  Registrar registrar_;
  bool refuseAll_ = false;
  bool noData_ = false;
  int64_t maxBytes_ = INT64_MAX;
  int64_t refuseAfter_ = -1;
  int64_t outstandingBase_ = 0;
  // The library may allocate and free frames on several threads at once.
  mutable std::mutex mutex_;
  std::vector<Alloc> allocs_;
  std::vector<AVFrame*> frees_;
};

}  // namespace zqtest
