#include "main/lib/base/logger.h"

#include <cstdio>

namespace zqlib {

void CFunctionLogStream::Write(int level, const char* text) { callback_(level, text); }

void ILogger::AddLogStream(ILogStream* stream) { delete stream; }

CLoggerWin::~CLoggerWin() {
  CAutoLock guard(mutex_);
  while (!streams_.empty()) {
    delete streams_.back();
    streams_.pop_back();
    streamCount_.store(streams_.size(), std::memory_order_release);
  }
}

void CLoggerWin::Log(int level, const char* /*sourcePath*/, int /*line*/, const char* format, ...) {
  // Nothing is formatted while nobody listens.
  if (streamCount_.load(std::memory_order_acquire) == 0) return;

  // Formatted on the caller's own stack, outside the mutex: threads format in
  // parallel and hold the mutex only to hand the finished text over.
  char text[kBufferSize];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof(text), format, args);
  va_end(args);

  // A plain lock: spinning on the mutex while others hand over made the
  // contended case several times slower.
  CAutoLock guard(mutex_);
  // A stream that logs from its own Write would interleave a line into the
  // one being handed out: that nested line is dropped.
  if (distributing_) return;
  distributing_ = true;
  // By index and up to the count at entry: a stream added from a Write
  // neither invalidates the walk nor gets this text.
  const std::size_t count = streams_.size();
  for (std::size_t i = 0; i < count; ++i) {
    try {
      streams_[i]->Write(level, text);
    } catch (...) {
      // A failing stream must not keep the text from the others, nor let an
      // exception out of a log call.
    }
  }
  distributing_ = false;
}

void CLoggerWin::AddLogStream(ILogStream* stream) {
  if (stream == nullptr) return;
  CAutoLock guard(mutex_);
  streams_.push_back(stream);
  streamCount_.store(streams_.size(), std::memory_order_release);
}

ILogger* GetLogger() { return CComponentCache<ILogger>::Get(); }

}  // namespace zqlib
