#include "main/lib/base/synchron_pthread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "main/lib/base/exception.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/base/synchron_pthread.cpp";

[[noreturn]] void Raise(const char* text, const char* operation, int line) {
  throw ConstructSynchronException(text, operation, kSource, line);
}

void LockChecked(pthread_mutex_t* handle, const char* operation) {
  const int rc = pthread_mutex_lock(handle);
  if (rc == 0) return;
  DebugBreakpoint();
  if (rc == EDEADLK || rc == EAGAIN) Raise("Mutex deadlock detected", operation, __LINE__);
  if (rc == EINVAL) Raise("Uninitialized mutex being used", operation, __LINE__);
  Raise("Mutex error", operation, __LINE__);
}

void UnlockChecked(pthread_mutex_t* handle, const char* operation) {
  const int rc = pthread_mutex_unlock(handle);
  if (rc == 0) return;
  DebugBreakpoint();
  if (rc == EPERM) Raise("Mutex not locked in this thread", operation, __LINE__);
  if (rc == EINVAL) Raise("Uninitialized mutex being used", operation, __LINE__);
  Raise("Mutex error", operation, __LINE__);
}

}  // namespace

CMutex::CMutex(int kind) noexcept {
  std::memset(&handle_, 0, sizeof(handle_));
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, kind);
  pthread_mutex_init(&handle_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CMutex::~CMutex() {
  if (pthread_mutex_destroy(&handle_) == EBUSY) {
    DebugBreakpoint();
    std::printf("ERROR: Mutex still locked in mutex destructor! [0x%16p]\n",
                static_cast<const void*>(this));
    std::fflush(stdout);
  }
}

void CMutex::Lock() const { LockChecked(&handle_, "Lock"); }

void CMutex::Unlock() const { UnlockChecked(&handle_, "Unlock"); }

bool CMutex::TryLock() const {
  const int rc = pthread_mutex_trylock(&handle_);
  if (rc == 0) return true;
  if (rc == EBUSY) return false;
  DebugBreakpoint();
  if (rc == EINVAL) Raise("Uninitialized mutex being used", "TryLock", __LINE__);
  Raise("Mutex error", "TryLock", __LINE__);
}

CAutoLock::CAutoLock(const CMutex* mutex) : mutex_(mutex) {
  if (mutex_ == nullptr) {
    throw ConstructSynchronException("Uninitialized mutex used for autolock", "CAutoLock", kSource,
                                     __LINE__);
  }
  mutex_->Lock();
}

CAutoLock::CAutoLock(const CMutex& mutex) : mutex_(&mutex) { mutex_->Lock(); }

CAutoLock::~CAutoLock() {
  if (mutex_ == nullptr) {
    std::printf("ERROR: Uninitialized mutex used for autolock\n");
    return;
  }
  // An unlock error here can only come from misuse of the guarded mutex;
  // it cannot leave a destructor, so the process ends as after an assert.
  mutex_->Unlock();
}

}  // namespace zqlib
