#pragma once
// The class library's spin lock. With thread tracking it records its owner, so
// a holder can ask whether it is the calling thread and only the owner may
// exit it.
#include <atomic>
#include <cstdint>
#include <stdexcept>

namespace duzudora {

class ESpinLockNotOwner : public std::logic_error {
 public:
  ESpinLockNotOwner() : std::logic_error("Thread not owner") {}
};

class TSpinLock {
 public:
  explicit TSpinLock(bool enableThreadTracking) : tracking_(enableThreadTracking) {}
  TSpinLock(const TSpinLock&) = delete;
  TSpinLock& operator=(const TSpinLock&) = delete;

  // Spins briefly, then yields the time slice between attempts.
  void Enter();
  bool TryEnter();
  // With thread tracking, raises ESpinLockNotOwner when the calling thread
  // does not hold the lock (the lock stays as it is).
  void Exit(bool publishNow = true);

  bool IsLocked() const { return state_.load(std::memory_order_acquire) != 0; }
  // Only meaningful with thread tracking; false otherwise.
  bool IsLockedByCurrentThread() const;
  bool IsThreadTrackingEnabled() const { return tracking_; }

 private:
  uint32_t Token() const;
  const bool tracking_;
  // 0 free; with tracking the owner's thread id, otherwise 1.
  std::atomic<uint32_t> state_{0};
};

}  // namespace duzudora
