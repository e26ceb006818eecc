// The diagnostic locks created without flags cost what the lock under them
// costs: the flag-less TZQCriticalSection against TCriticalSection and
// std::recursive_mutex, and the flag-less TZQMREWSynchronizer against its
// platform synchroniser and std::shared_mutex; alone and with 4 threads.
#include <benchmark/benchmark.h>

#include <mutex>
#include <shared_mutex>

#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/platform/rtl/tmulti_read_exclusive_write_synchronizer.h"

namespace {

using namespace duzudora;

// Times one lock and unlock pair per iteration for each lock type. Small adapter structs give
// every lock that lacks them the lock() and unlock() names of the standard mutexes, so that one
// template, BM_Hold, can drive them all. Shared keeps one instance per lock type in a
// function-local static, whose initialisation is thread-safe, so the four threads of a run contend
// for the same object.
template <typename Lock>
Lock& Shared() {
  static Lock lock;
  return lock;
}

struct DiagnosticSection {
  std::shared_ptr<TZQCriticalSection> cs = TZQCriticalSection::Create();
  void lock() { cs->Enter(); }
  void unlock() { cs->Leave(); }
};
struct PlainSection {
  std::shared_ptr<TCriticalSection> cs = TCriticalSection::Create();
  void lock() { cs->Enter(); }
  void unlock() { cs->Leave(); }
};
struct DiagnosticWrite {
  std::shared_ptr<TZQMREWSynchronizer> s = TZQMREWSynchronizer::Create();
  void lock() { s->BeginWrite(); }
  void unlock() { s->EndWrite(); }
};
struct DiagnosticRead {
  std::shared_ptr<TZQMREWSynchronizer> s = TZQMREWSynchronizer::Create();
  void lock() { s->BeginRead(); }
  void unlock() { s->EndRead(); }
};
struct PlatformWrite {
  TMultiReadExclusiveWriteSynchronizer s;
  void lock() { s.BeginWrite(); }
  void unlock() { s.EndWrite(); }
};
struct PlatformRead {
  TMultiReadExclusiveWriteSynchronizer s;
  void lock() { s.BeginRead(); }
  void unlock() { s.EndRead(); }
};
// std::shared_mutex needs no adapter as a write lock, since its own lock() is exclusive; only the
// shared side has to be renamed.
struct SharedMutexRead {
  std::shared_mutex m;
  void lock() { m.lock_shared(); }
  void unlock() { m.unlock_shared(); }
};

template <typename Lock>
void BM_Hold(benchmark::State& state) {
  auto& lock = Shared<Lock>();
  // One counter per Lock type. Its value is not changed; it only gives the hold a body.
  static int64_t counter = 0;
  for (auto _ : state) {
    lock.lock();
    benchmark::DoNotOptimize(counter);
    lock.unlock();
  }
  state.SetItemsProcessed(state.iterations());
}

// Real time is needed because a thread blocked on the lock uses little CPU time, which would hide
// the waiting.
#define DUZ_DIAG_BENCH(L) BENCHMARK_TEMPLATE(BM_Hold, L)->Threads(1)->Threads(4)->UseRealTime()

DUZ_DIAG_BENCH(DiagnosticSection);
DUZ_DIAG_BENCH(PlainSection);
DUZ_DIAG_BENCH(std::recursive_mutex);
DUZ_DIAG_BENCH(DiagnosticWrite);
DUZ_DIAG_BENCH(PlatformWrite);
DUZ_DIAG_BENCH(std::shared_mutex);
DUZ_DIAG_BENCH(DiagnosticRead);
DUZ_DIAG_BENCH(PlatformRead);
DUZ_DIAG_BENCH(SharedMutexRead);

}  // namespace
