/*
 * Turns pthread return codes into exceptions for mutexes, condition waits and read/write locks,
 * while the lock destructors print what they find wrong. A condition waits on the mutex it
 * inherits. The read/write lock tallies its holds in per-thread counters, and a thread uses the
 * same counter index in all such locks. The guards lock in their constructors and unlock on scope
 * exit.
 */
#include "main/lib/base/synchron_pthread.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "main/lib/base/exception.h"
#include "main/lib/base/logger.h"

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
  // A recursive mutex gives EAGAIN when its lock count is exhausted; EDEADLK comes from an
  // error-checking kind locked again by its owner. Both carry the same text.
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
    std::printf("ERROR: Mutex still locked in mutex destructor! [0x%16p]\n", static_cast<const void*>(this));
    std::fflush(stdout);
  }
}

void CMutex::Lock() const { LockChecked(&handle_, "Lock"); }

void CMutex::Unlock() const { UnlockChecked(&handle_, "Unlock"); }

bool CMutex::TryLock() const {
  const int rc = pthread_mutex_trylock(&handle_);
  if (rc == 0) return true;
  // Another holder is a normal answer, not an error. A thread that already holds a recursive mutex
  // succeeds above and gains a level, which needs its own Unlock.
  if (rc == EBUSY) return false;
  DebugBreakpoint();
  if (rc == EINVAL) Raise("Uninitialized mutex being used", "TryLock", __LINE__);
  Raise("Mutex error", "TryLock", __LINE__);
}

CAutoLock::CAutoLock(const CMutex* mutex) : mutex_(mutex) {
  if (mutex_ == nullptr) {
    throw ConstructSynchronException("Uninitialized mutex used for autolock", "CAutoLock", kSource, __LINE__);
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

CConditionMutex::CConditionMutex() : CMutex(PTHREAD_MUTEX_RECURSIVE) {
  std::memset(&condition_, 0, sizeof(condition_));
  Init();
}

void CConditionMutex::Init() {
  pthread_condattr_t attr;
  int rc = pthread_condattr_init(&attr);
  if (rc == 0) {
    // TimedWaitMilliseconds reads the same clock for its deadline; change both together, or the
    // wait compares times with different zero points.
    rc = pthread_condattr_setclock(&attr, CLOCK_MONOTONIC);
    if (rc == 0) rc = pthread_cond_init(&condition_, &attr);
    pthread_condattr_destroy(&attr);
  }
  if (rc != 0) Raise("Condition variable could not be initialized", "Init", __LINE__);
}

CConditionMutex::~CConditionMutex() {
  if (pthread_cond_destroy(&condition_) != 0) {
    std::printf("ERROR: ConditionMutex could not be destroyed, possibly locked & waiting\n");
    std::fflush(stdout);
  }
}

// The sleep gives up one level of the recursive mutex: a caller holding two would keep out the
// thread that should signal it. Wakeups can be spurious, so call this in a loop that tests the
// awaited state.
void CConditionMutex::Wait() const {
  if (pthread_cond_wait(&condition_, Handle()) != 0) {
    DebugBreakpoint();
    Raise("Waiting on condition failed", "Wait", __LINE__);
  }
}

bool CConditionMutex::TimedWaitMS(int32_t ms) const { return TimedWaitMilliseconds(ms); }

// Seconds become milliseconds in 64 bits: a long wait must not wrap into an
// immediate time-out.
bool CConditionMutex::TimedWait(int32_t seconds) const {
  return TimedWaitMilliseconds(static_cast<int64_t>(seconds) * 1000);
}

bool CConditionMutex::TimedWaitMilliseconds(int64_t ms) const {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  const int64_t nowNs = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
  // At 5.7 s on the clock with ms = 1500, 5700 + 1500 = 7200, which splits into 7 s and 200000000
  // ns. The part of the current time below a millisecond is dropped, so the deadline may fall just
  // under 1 ms early.
  const int64_t deadlineMs = nowNs / 1000000 + ms;
  timespec deadline{};
  deadline.tv_sec = static_cast<time_t>(deadlineMs / 1000);
  deadline.tv_nsec = static_cast<long>(deadlineMs % 1000) * 1000000;
  // Division truncates toward zero: -300 ms gives 0 s and -300000000 ns, corrected here to -1 s
  // and 700000000 ns, because pthread_cond_timedwait rejects nanoseconds outside 0 to 999999999.
  if (deadline.tv_nsec < 0) {  // a deadline before the clock's zero
    deadline.tv_sec -= 1;
    deadline.tv_nsec += 1000000000;
  }
  const int rc = pthread_cond_timedwait(&condition_, Handle(), &deadline);
  if (rc == 0) return true;
  if (rc == ETIMEDOUT) return false;
  GetLogger()->Log(kLogError, kSource, __LINE__, "pthread_cond_timedwait() returned with code %d", rc);
  Raise("Waiting on condition failed!", "TimedWaitMS", __LINE__);
}

// A signal with no waiter is lost, so the awaited state must be changed under the mutex and tested
// before waiting.
void CConditionMutex::Signal() const {
  if (pthread_cond_signal(&condition_) != 0) {
    Raise("Invalid condition variable", "Signal", __LINE__);
  }
}

void CConditionMutex::Broadcast() const {
  if (pthread_cond_broadcast(&condition_) != 0) {
    Raise("Invalid condition variable", "Broadcast", __LINE__);
  }
}

CRWMutex::CRWMutex() {
  std::memset(&handle_, 0, sizeof(handle_));
  Init();
}

void CRWMutex::Init() {
  if (pthread_rwlock_init(&handle_, nullptr) != 0) {
    Raise("Read/Write Lock initialization failed", "Init", __LINE__);
  }
}

namespace {

// The shard of the calling thread: one of 64 that it owns while it runs (no
// other thread writes there, so a plain store counts), or the last one,
// shared by the threads beyond 64 and changed atomically.
class HoldShardOwner {
 public:
  static constexpr int kOwned = 64;
  // Claims the lowest free bit: with bits 0, 1 and 3 taken, counting the trailing zeros of the
  // complement gives 2. A failed exchange reloads taken and the search starts afresh. With all 64
  // bits set the loop ends and index_ stays 64, the shared shard.
  HoldShardOwner() {
    uint64_t taken = g_taken.load();
    while (~taken != 0) {
      const int index = __builtin_ctzll(~taken);
      if (g_taken.compare_exchange_weak(taken, taken | (uint64_t(1) << index))) {
        index_ = index;
        return;
      }
    }
  }
  // A lock used later in this thread's teardown counts on the shared line.
  ~HoldShardOwner() {
    // The counters keep their values, so a later thread that gets this index carries on from them
    // and the sums stay right.
    if (index_ < kOwned) g_taken.fetch_and(~(uint64_t(1) << index_));
    index_ = kOwned;
  }
  HoldShardOwner(const HoldShardOwner&) = delete;
  HoldShardOwner& operator=(const HoldShardOwner&) = delete;

  int Index() const { return index_; }
  bool Owned() const { return index_ < kOwned; }

 private:
  static inline std::atomic<uint64_t> g_taken{0};
  int index_ = kOwned;
};

const HoldShardOwner& ThisThreadShard() {
  thread_local const HoldShardOwner owner;
  return owner;
}

}  // namespace

// A single shard says little: a hold taken on shard 3 and released on shard 7 leaves +1 and -1,
// which add up to 0.
int CRWMutex::Holds() const {
  int total = 0;
  for (const HoldShard& shard : holds_) total += shard.count.load();
  return total;
}

CRWMutex::~CRWMutex() {
  if (Holds() != 0) {
    std::printf("ERROR: Read/Write lock still locked in destructor\n");
    std::fflush(stdout);
  }
  pthread_rwlock_destroy(&handle_);
}

void CRWMutex::RLock() const {
  if (pthread_rwlock_rdlock(&handle_) != 0) {
    Raise("Read/Write lock's readlock deadlocked", "RLock", __LINE__);
  }
  CountHold(+1);
}

void CRWMutex::WLock() const {
  if (pthread_rwlock_wrlock(&handle_) != 0) {
    Raise("Read/Write lock's writelock is deadlocked", "WLock", __LINE__);
  }
  CountHold(+1);
}

// CountHold returns the value before the change, so 0 or less means this thread's counter went
// negative, and only then are the shards added up. With 0 here and 1 elsewhere the sum is 0 and
// the unlock goes on; with no hold anywhere it is -1, and the count is put back before raising.
void CRWMutex::Unlock() const {
  // A hold is given back on the counter of the releasing thread; that one
  // may go below zero when another thread took the hold, but the sum may not.
  if (CountHold(-1) <= 0 && Holds() < 0) {
    CountHold(+1);
    Raise("Read/Write lock's unlock failed", "Unlock", __LINE__);
  }
  if (pthread_rwlock_unlock(&handle_) != 0) {
    CountHold(+1);
    Raise("Read/Write lock's unlock failed", "Unlock", __LINE__);
  }
}

int CRWMutex::CountHold(int delta) const {
  static_assert(kHoldShards == HoldShardOwner::kOwned + 1, "the owned counters and a shared one");
  const HoldShardOwner& owner = ThisThreadShard();
  std::atomic<int>& count = holds_[owner.Index()].count;
  if (!owner.Owned()) return count.fetch_add(delta);
  const int before = count.load(std::memory_order_relaxed);
  count.store(before + delta, std::memory_order_relaxed);
  return before;
}

CRWAutoLock::CRWAutoLock(const CRWMutex& lock, int mode) : lock_(&lock) {
  if (mode == kRead) {
    lock_->RLock();
    held_ = true;
  } else if (mode == kWrite) {
    lock_->WLock();
    held_ = true;
  }
}

CRWAutoLock::~CRWAutoLock() {
  if (lock_ == nullptr) {
    std::printf("ERROR: Uninitialized mutex used for autolock\n");
    return;
  }
  // A guard made with an unknown mode took nothing and gives nothing back.
  if (held_) lock_->Unlock();
}

}  // namespace zqlib
