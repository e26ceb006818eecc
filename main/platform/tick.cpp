/*
 * Hands out milliseconds from an installed source or, with none, from a clock that wall-clock
 * changes do not move.
 */
#include "main/platform/tick.h"

#include <time.h>

namespace zqlib {

namespace {

std::atomic<TickSource*> g_source{nullptr};

uint64_t MonotonicMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

}  // namespace

TickSource* SetTickSource(TickSource* source) { return g_source.exchange(source); }

uint32_t GetTickCount() {
  TickSource* source = g_source.load(std::memory_order_acquire);
  const uint64_t ms = source != nullptr ? source->TickMs() : MonotonicMs();
  // Keeps the low half: 4294967296 ms reads as 0.
  return static_cast<uint32_t>(ms);
}

}  // namespace zqlib
