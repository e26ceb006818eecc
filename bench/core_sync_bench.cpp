// The program's lock kinds against the standard ones: one thread uncontended,
// and 2, 4 and 8 threads contending for the same lock.
#include <benchmark/benchmark.h>
#include <pthread.h>

#include <mutex>
#include <shared_mutex>

#include "duzudora/core/zq_sync_objs.h"

namespace {

using namespace duzudora;

// The library runs the benchmark function once on each thread, so a local lock would never be
// contended. This function-local static gives one instance per Lock type that all threads of a run
// share; C++ makes its first construction thread-safe, and it lives until the program ends.
template <typename Lock>
struct Shared {
  static Lock& Get() {
    static Lock lock;
    return lock;
  }
};

struct CriticalSectionLock {
  std::shared_ptr<TCriticalSection> cs = TCriticalSection::Create();
  void lock() { cs->Enter(); }
  void unlock() { cs->Leave(); }
};
// Through the bound operations, as holders call them.
struct CriticalSectionMethods {
  std::shared_ptr<TCriticalSection> cs = TCriticalSection::Create();
  TThreadMethod enter, leave;
  // Binds both operations once, so the timed loop pays only for calling through them and not for
  // the binding.
  CriticalSectionMethods() { cs->GetSynchMethods(enter, leave); }
  void lock() { enter(); }
  void unlock() { leave(); }
};
struct NonRecursiveLock {
  std::shared_ptr<TZQNonRecursiveCriticalSection> cs = TZQNonRecursiveCriticalSection::Create();
  void lock() { cs->Enter(); }
  void unlock() { cs->Leave(); }
};
struct UnlimitedWriteLock {
  std::shared_ptr<TZQUnlimitedReadExclusiveWriteSynchronizer> s =
      TZQUnlimitedReadExclusiveWriteSynchronizer::Create();
  void lock() { s->BeginWrite(); }
  void unlock() { s->EndWrite(); }
};
// Here lock() takes the shared side, so several threads may be inside at once. It therefore
// belongs with BM_ReadEnterLeave; the unguarded increment in BM_EnterLeave needs a lock that
// excludes.
struct UnlimitedReadLock {
  std::shared_ptr<TZQUnlimitedReadExclusiveWriteSynchronizer> s =
      TZQUnlimitedReadExclusiveWriteSynchronizer::Create();
  void lock() { s->BeginRead(); }
  void unlock() { s->EndRead(); }
};
struct SharedMutexReadLock {
  std::shared_mutex m;
  void lock() { m.lock_shared(); }
  void unlock() { m.unlock_shared(); }
};
struct PthreadSpinLock {
  pthread_spinlock_t s;
  PthreadSpinLock() { pthread_spin_init(&s, PTHREAD_PROCESS_PRIVATE); }
  ~PthreadSpinLock() { pthread_spin_destroy(&s); }
  void lock() { pthread_spin_lock(&s); }
  void unlock() { pthread_spin_unlock(&s); }
};

template <typename Lock>
void BM_EnterLeave(benchmark::State& state) {
  auto& lock = Shared<Lock>::Get();
  // One plain counter per instantiation, shared by its threads. Only the lock keeps the increment
  // free of a data race, so it must stay between lock() and unlock().
  static int64_t counter = 0;
  for (auto _ : state) {
    lock.lock();
    benchmark::DoNotOptimize(++counter);
    lock.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

// Readers share the lock, so they only read.
template <typename Lock>
void BM_ReadEnterLeave(benchmark::State& state) {
  auto& lock = Shared<Lock>::Get();
  static const int64_t value = 1;
  for (auto _ : state) {
    lock.lock();
    benchmark::DoNotOptimize(value);
    lock.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

// Real time is used because a thread blocked on a lock burns no CPU time, which would make a
// contended lock look faster than it is.
#define DUZ_LOCK_BENCH(L) \
  BENCHMARK_TEMPLATE(BM_EnterLeave, L)->Threads(1)->Threads(2)->Threads(4)->Threads(8)->UseRealTime()

DUZ_LOCK_BENCH(CriticalSectionLock);
DUZ_LOCK_BENCH(CriticalSectionMethods);
DUZ_LOCK_BENCH(NonRecursiveLock);
DUZ_LOCK_BENCH(UnlimitedWriteLock);
DUZ_LOCK_BENCH(std::mutex);
DUZ_LOCK_BENCH(std::recursive_mutex);
DUZ_LOCK_BENCH(PthreadSpinLock);
BENCHMARK_TEMPLATE(BM_ReadEnterLeave, UnlimitedReadLock)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();
BENCHMARK_TEMPLATE(BM_ReadEnterLeave, SharedMutexReadLock)
    ->Threads(1)
    ->Threads(2)
    ->Threads(4)
    ->Threads(8)
    ->UseRealTime();

}  // namespace
