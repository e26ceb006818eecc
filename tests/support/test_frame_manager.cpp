/*
 * Supplies the library with frames through two registered callbacks and keeps a record of each
 * allocation and free. The callbacks reach the live manager through one global pointer, and its
 * mutex guards the records. A refused request is recorded with a null frame, which lets the
 * outstanding count skip it.
 */
#include "tests/support/test_frame_manager.h"

extern "C" {
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
}

#include <cstring>
#include <stdexcept>

#include "main/lib/base/pixel_types.h"

namespace zqtest {

namespace {
TestFrameManager* g_current = nullptr;
}

TestFrameManager::TestFrameManager(Registrar registrar) : registrar_(registrar) {
  // Throws before anything is registered, so the manager already in place keeps working.
  if (g_current) throw std::logic_error("one TestFrameManager at a time");
  g_current = this;
  registrar_(&AllocCallback, &FreeCallback);
}

TestFrameManager::~TestFrameManager() {
  // Unregisters before clearing the pointer, since AllocCallback dereferences it unchecked.
  registrar_(nullptr, nullptr);
  g_current = nullptr;
}

// With a base of 0, three requests of which one was refused, and one free, the result is 2 - 1 =
// 1.
int64_t TestFrameManager::Outstanding() const {
  std::lock_guard<std::mutex> guard(mutex_);
  int64_t n = outstandingBase_;
  for (const Alloc& a : allocs_) n += a.frame != nullptr;
  return n - int64_t(frees_.size());
}

int64_t TestFrameManager::FrameBytes(int64_t width, int64_t height, uint32_t format) {
  if (format >= zqlib::kPixelFormatCount) return width * height * 4;
  return zqlib::VisitPixelType(zqlib::PixelFormat(format), [&]<class P>() {
    using T = zqlib::PixelTraits<P>;
    return (width / T::kSampleDx) * (height / T::kSampleDy) * T::kSampleSize;
  });
}

AVFrame* TestFrameManager::MakeFrame(int32_t width, int32_t height, uint32_t format) {
  AVFrame* f = av_frame_alloc();
  if (!f) return nullptr;
  const int64_t bytes = FrameBytes(width, height, format);
  // Asks for at least one byte, so an empty frame still gets a buffer and a non-null data[0].
  f->buf[0] = av_buffer_alloc(size_t(bytes > 0 ? bytes : 1));
  if (!f->buf[0]) {
    av_frame_free(&f);
    return nullptr;
  }
  memset(f->buf[0]->data, kSentinel, f->buf[0]->size);
  f->data[0] = f->buf[0]->data;
  f->width = width;
  f->height = height;
  f->linesize[0] = int(FrameBytes(width, 1, format));
  return f;
}

void TestFrameManager::FreeFrame(AVFrame* frame) { av_frame_free(&frame); }

AVFrame* TestFrameManager::AllocCallback(uint32_t dx, uint32_t dy, uint32_t format) {
  TestFrameManager& m = *g_current;
  std::lock_guard<std::mutex> guard(m.mutex_);
  AVFrame* f = nullptr;
  // Tested before the countdown: a value of 2 lets two calls through and refuses the third, while
  // -1 never counts down.
  const bool exhausted = m.refuseAfter_ == 0;
  if (m.refuseAfter_ > 0) --m.refuseAfter_;
  if (!m.refuseAll_ && !exhausted && FrameBytes(dx, dy, format) <= m.maxBytes_) {
    f = MakeFrame(int32_t(dx), int32_t(dy), format);
    // buf[0] still owns the pixels, so freeing the frame releases them.
    if (f && m.noData_) f->data[0] = nullptr;
  }
  m.allocs_.push_back({dx, dy, format, f});
  return f;
}

void TestFrameManager::FreeCallback(AVFrame* frame) {
  if (g_current) {
    std::lock_guard<std::mutex> guard(g_current->mutex_);
    // Kept for comparison only; the frame is released just below.
    g_current->frees_.push_back(frame);
  }
  av_frame_free(&frame);
}

}  // namespace zqtest
