#pragma once
// The library's locks over POSIX threads. Every platform error becomes a
// CSynchronException; destructors never raise.
#include <pthread.h>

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

}  // namespace zqlib
