/*
 * Gives the process its debug output, a debugger check and kernel thread names. Output goes to the
 * installed sink, or to standard error when there is none. The sink is shared by all threads
 * behind a mutex, and the debugger answer is cached in two atomics.
 */
#include "duzudora/platform/win/win_debug.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "duzudora/platform/win/win_time.h"

namespace duzudora {

namespace {

// Guards the pointer g_sink, not the sink's execution: several threads may be inside one sink at
// once.
std::mutex g_sinkMutex;
std::shared_ptr<const DebugOutputSink> g_sink;

void WriteStdErr(std::string_view text) {
  // Text and newline are joined first so that they go to write together, not in two calls between
  // which another thread could print.
  std::string line(text);
  line += '\n';
  WriteAllToFd(STDERR_FILENO, line.data(), line.size());
}

}  // namespace

bool WriteAllToFd(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    // After a short write the rest follows: with n = 10 and w = 4, p moves on by 4 and 6 bytes
    // remain.
    p += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

namespace {

bool ReadTracerPid() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("TracerPid:", 0) == 0) {
      // The label takes 10 characters. A non-zero digit after it means a tracer: "0" gives false,
      // "1203" gives true.
      for (size_t i = 10; i < line.size(); ++i) {
        if (line[i] >= '1' && line[i] <= '9') return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace

bool IsDebuggerPresent() {
  // Threads name themselves often (pool workers per task): the status file
  // is read at most once a second.
  static std::atomic<uint64_t> checkedAt{0};
  static std::atomic<bool> present{false};
  const uint64_t now = GetTickCount64() + 1;  // 0 means never checked
  const uint64_t last = checkedAt.load(std::memory_order_acquire);
  if (last == 0 || now - last >= 1000) {
    // The result is stored before the time is released, so a thread that acquires the new time
    // also sees a result at least that recent.
    present.store(ReadTracerPid(), std::memory_order_relaxed);
    checkedAt.store(now, std::memory_order_release);
  }
  return present.load(std::memory_order_relaxed);
}

void OutputDebugString(std::string_view text) {
  // The sink is called outside the lock, so it may itself write debug output or replace the sink
  // without a deadlock. The copied pointer keeps it alive if another thread replaces it meanwhile;
  // a replaced sink can thus still be running after SetDebugOutputSink has returned.
  std::shared_ptr<const DebugOutputSink> sink;
  {
    std::lock_guard lock(g_sinkMutex);
    sink = g_sink;
  }
  if (sink)
    (*sink)(text);
  else
    WriteStdErr(text);
}

DebugOutputSink SetDebugOutputSink(DebugOutputSink sink) {
  std::shared_ptr<const DebugOutputSink> next;
  if (sink) next = std::make_shared<const DebugOutputSink>(std::move(sink));
  std::lock_guard lock(g_sinkMutex);
  std::shared_ptr<const DebugOutputSink> previous = std::move(g_sink);
  g_sink = std::move(next);
  return previous ? *previous : DebugOutputSink{};
}

void SetKernelThreadName(std::string_view name) {
  // With 14 ASCII letters and a two-byte character, n starts at 15, on the second byte of that
  // character, and steps back to 14, dropping the character whole.
  size_t n = name.size() < 15 ? name.size() : 15;
  // Do not cut a UTF-8 sequence.
  while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
  const std::string kernelName(name.substr(0, n));
  ::pthread_setname_np(::pthread_self(), kernelName.c_str());
}

}  // namespace duzudora
