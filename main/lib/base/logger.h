#pragma once
// The library's logger component and its streams. Library code logs a level
// and a printf-style text; the logger formats it once and hands level and
// text, unchanged, to every stream the host registered.
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <deque>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

// Levels used by the library's call sites; the logger does not interpret them.
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;
constexpr int kLogCommand = 3;
constexpr int kLogDiagnostic = 4;

class ILogStream {
 public:
  virtual ~ILogStream() = default;
  virtual void Write(int level, const char* text) = 0;
};

// Wraps a host's plain callback; the function is not owned.
class CFunctionLogStream : public ILogStream {
 public:
  using Callback = void (*)(int level, const char* text);
  explicit CFunctionLogStream(Callback callback) : callback_(callback) {}
  void Write(int level, const char* text) override;

 private:
  Callback callback_;
};

class ILogger : public IComponent {
 public:
  ~ILogger() override = default;
  virtual void Reserved() {}
  virtual int GetLevelLimit() { return 5; }
  virtual void LogShort(int, int, ...) {}
  virtual void Log(int level, const char* sourcePath, int line, const char* format, ...)
      __attribute__((format(printf, 5, 6))) = 0;
  // The base keeps no streams: it deletes the stream given.
  virtual void AddLogStream(ILogStream* stream);
};

class CLoggerWin : public ILogger {
 public:
  static constexpr int kBufferSize = 10240;

  CLoggerWin() = default;
  // Deletes the streams, last registered first.
  ~CLoggerWin() override;

  void Log(int level, const char* sourcePath, int line, const char* format, ...) override
      __attribute__((format(printf, 5, 6)));
  // Appends the stream; the logger owns it from then on.
  void AddLogStream(ILogStream* stream) override;

 private:
  CMutex mutex_;
  std::deque<ILogStream*> streams_;
  std::atomic<std::size_t> streamCount_{0};  // streams_.size(), read without mutex_
  bool distributing_ = false;                // a stream's Write is running (under mutex_)
};

// The process-wide logger, created on first use.
ILogger* GetLogger();

}  // namespace zqlib
