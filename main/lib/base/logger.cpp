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
  }
}

void CLoggerWin::Log(int level, const char* /*sourcePath*/, int /*line*/, const char* format,
                     ...) {
  CAutoLock guard(mutex_);
  // Nothing is formatted while nobody listens. A stream that logs from its
  // own Write would overwrite the text being handed out: that nested line
  // is dropped.
  if (streams_.empty() || distributing_) return;

  va_list args;
  va_start(args, format);
  std::vsnprintf(buffer_, sizeof(buffer_), format, args);
  va_end(args);

  distributing_ = true;
  // By index and up to the count at entry: a stream added from a Write
  // neither invalidates the walk nor gets this text.
  const std::size_t count = streams_.size();
  for (std::size_t i = 0; i < count; ++i) {
    try {
      streams_[i]->Write(level, buffer_);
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
}

ILogger* GetLogger() { return CComponentCache<ILogger>::Get(); }

}  // namespace zqlib
