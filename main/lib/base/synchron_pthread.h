#pragma once
// The library's locks over POSIX threads. Every platform error becomes a
// CSynchronException; destructors never raise.
#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace zqlib {

class CMutex {
 public:
  // Every lock of the library is recursive; the kind is the pthread type.
  explicit CMutex(int kind = PTHREAD_MUTEX_RECURSIVE) noexcept;
  virtual ~CMutex();
  CMutex(const CMutex&) = delete;
  CMutex& operator=(const CMutex&) = delete;

  // Locking goes through const owners as well, so the handle is mutable.
  void Lock() const;
  void Unlock() const;
  // True when the caller now holds the mutex (also when it already did).
  bool TryLock() const;

 protected:
  pthread_mutex_t* Handle() const noexcept { return &handle_; }

 private:
  mutable pthread_mutex_t handle_;
};

// Holds one level of a CMutex for its scope.
class CAutoLock {
 public:
  // A null pointer raises "Uninitialized mutex used for autolock".
  explicit CAutoLock(const CMutex* mutex);
  explicit CAutoLock(const CMutex& mutex);
  ~CAutoLock();
  CAutoLock(const CAutoLock&) = delete;
  CAutoLock& operator=(const CAutoLock&) = delete;

 private:
  const CMutex* mutex_;
};

// A recursive CMutex with a condition variable. The waiting thread holds the
// mutex (one level) when it waits and holds it again when the wait returns.
// Deadlines run on the monotonic clock, so a step of the wall clock neither
// stretches nor cuts a wait.
class CConditionMutex : public CMutex {
 public:
  CConditionMutex();
  ~CConditionMutex() override;

  void Wait() const;
  // True when woken, false when the time ran out (at once for ms <= 0).
  bool TimedWaitMS(int32_t ms) const;
  bool TimedWait(int32_t seconds) const;
  void Signal() const;
  void Broadcast() const;

 private:
  void Init();
  bool TimedWaitMilliseconds(int64_t ms) const;

  mutable pthread_cond_t condition_;
};

// Many readers or one writer. The lock counts its holds itself: glibc
// reports neither a held destroy nor an unheld unlock. The count is spread
// over cache lines, one per thread (up to 64 threads at a time, the rest
// share one line), so that a reader changes only a counter of its own
// besides the lock itself.
class CRWMutex {
 public:
  CRWMutex();
  virtual ~CRWMutex();
  CRWMutex(const CRWMutex&) = delete;
  CRWMutex& operator=(const CRWMutex&) = delete;

  void RLock() const;
  void WLock() const;
  void Unlock() const;

 private:
  void Init();
  // Sum over the shards: the holds now taken.
  int Holds() const;
  // Adds delta to the calling thread's shard; returns its value before.
  int CountHold(int delta) const;

  static constexpr int kHoldShards = 65;  // 64 owned by one thread each, 1 shared
  struct alignas(64) HoldShard {
    std::atomic<int> count{0};
  };

  mutable pthread_rwlock_t handle_;
  mutable HoldShard holds_[kHoldShards];
};

// Holds a CRWMutex for its scope: mode 0 reads, mode 1 writes; any other
// mode takes no hold and releases none.
class CRWAutoLock {
 public:
  static constexpr int kRead = 0;
  static constexpr int kWrite = 1;

  CRWAutoLock(const CRWMutex& lock, int mode);
  ~CRWAutoLock();
  CRWAutoLock(const CRWAutoLock&) = delete;
  CRWAutoLock& operator=(const CRWAutoLock&) = delete;

 private:
  const CRWMutex* lock_;
  bool held_ = false;
};

}  // namespace zqlib
