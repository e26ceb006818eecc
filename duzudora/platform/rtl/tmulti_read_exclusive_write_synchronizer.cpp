#include "duzudora/platform/rtl/tmulti_read_exclusive_write_synchronizer.h"

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

TMultiReadExclusiveWriteSynchronizer::TMultiReadExclusiveWriteSynchronizer() {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  // Nested reads must not wait behind a waiting writer.
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_READER_NP);
  pthread_rwlock_init(&lock_, &attr);
  pthread_rwlockattr_destroy(&attr);
}

TMultiReadExclusiveWriteSynchronizer::~TMultiReadExclusiveWriteSynchronizer() {
  pthread_rwlock_destroy(&lock_);
}

void TMultiReadExclusiveWriteSynchronizer::BeginRead() {
  if (writer_.load(std::memory_order_relaxed) == GetCurrentThreadId()) {
    ++writerReads_;
    return;
  }
  pthread_rwlock_rdlock(&lock_);
}

void TMultiReadExclusiveWriteSynchronizer::EndRead() {
  if (writerReads_ > 0 && writer_.load(std::memory_order_relaxed) == GetCurrentThreadId()) {
    --writerReads_;
    return;
  }
  pthread_rwlock_unlock(&lock_);
}

bool TMultiReadExclusiveWriteSynchronizer::BeginWrite() {
  const uint32_t self = GetCurrentThreadId();
  if (writer_.load(std::memory_order_relaxed) == self) {
    ++writeDepth_;
    return true;
  }
  const uint32_t seen = revision_.load(std::memory_order_acquire);
  if (pthread_rwlock_trywrlock(&lock_) != 0) {
    waitingWriters_.fetch_add(1, std::memory_order_acq_rel);
    pthread_rwlock_wrlock(&lock_);
    waitingWriters_.fetch_sub(1, std::memory_order_acq_rel);
  }
  writer_.store(self, std::memory_order_release);
  writeDepth_ = 1;
  return revision_.load(std::memory_order_acquire) == seen;
}

void TMultiReadExclusiveWriteSynchronizer::EndWrite() {
  if (--writeDepth_ > 0) return;
  const int32_t reads = writerReads_;
  writerReads_ = 0;
  // A finished write is a new revision: a writer that waited meanwhile learns
  // that the data changed.
  revision_.fetch_add(1, std::memory_order_acq_rel);
  writer_.store(0, std::memory_order_release);
  pthread_rwlock_unlock(&lock_);
  // Reads begun inside the write outlive it: they become ordinary reads.
  for (int32_t i = 0; i < reads; ++i) pthread_rwlock_rdlock(&lock_);
}

}  // namespace duzudora
