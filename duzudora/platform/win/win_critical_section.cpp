#include "duzudora/platform/win/win_critical_section.h"

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

void WinCriticalSection::Enter() {
  mutex_.lock();
  if (recursion_.fetch_add(1, std::memory_order_relaxed) == 0) owner_.store(GetCurrentThreadId());
}

void WinCriticalSection::Leave() {
  if (recursion_.fetch_sub(1, std::memory_order_relaxed) == 1) owner_.store(0);
  mutex_.unlock();
}

bool WinCriticalSection::TryEnter() {
  if (!mutex_.try_lock()) return false;
  if (recursion_.fetch_add(1, std::memory_order_relaxed) == 0) owner_.store(GetCurrentThreadId());
  return true;
}

}  // namespace duzudora
