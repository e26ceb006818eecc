#pragma once
// The class library's multi-read exclusive-write synchroniser: many readers
// at once or one writer. The writer may begin writing again and may read
// while it writes; every finished write counts one revision, and BeginWrite
// tells whether another thread finished a write between the call and the
// moment the lock was had.
//
// Readers are preferred, so a thread may begin reading again while it reads
// (also while a writer waits). A reader must end its reads before it writes:
// a read is not promoted to a write.
#include <pthread.h>

#include <atomic>
#include <cstdint>

namespace duzudora {

class TMultiReadExclusiveWriteSynchronizer {
 public:
  TMultiReadExclusiveWriteSynchronizer();
  ~TMultiReadExclusiveWriteSynchronizer();
  TMultiReadExclusiveWriteSynchronizer(const TMultiReadExclusiveWriteSynchronizer&) = delete;
  TMultiReadExclusiveWriteSynchronizer& operator=(const TMultiReadExclusiveWriteSynchronizer&) = delete;

  void BeginRead();
  void EndRead();
  // True when no other thread wrote since the call began (always for a
  // writer that enters again).
  bool BeginWrite();
  void EndWrite();

  // Writes finished so far (a nested write is part of its outer one).
  uint32_t RevisionLevel() const { return revision_.load(std::memory_order_acquire); }
  // Thread id of the writer, 0 when none writes.
  uint32_t WriterID() const { return writer_.load(std::memory_order_acquire); }
  // Threads blocked in BeginWrite.
  int32_t WaitingWriters() const { return waitingWriters_.load(std::memory_order_acquire); }

 private:
  pthread_rwlock_t lock_;
  std::atomic<uint32_t> writer_{0};
  std::atomic<uint32_t> revision_{0};
  std::atomic<int32_t> waitingWriters_{0};
  int32_t writeDepth_ = 0;   // touched only by the writer
  int32_t writerReads_ = 0;  // reads the writer began inside its write
};

}  // namespace duzudora
