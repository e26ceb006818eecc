/*
 * Declares a read/write synchroniser that wraps the platform's one and can log its use or keep
 * statistics. The constructor picks, from the log flags, one set of four bound operations: the
 * platform's own, the Log* methods or the Stats* methods. Each call then goes straight through the
 * bound method, without a test of the flags first. The statistics set keeps a record per thread,
 * wait queues and free-time meters around the shared counters. Callers must pair each begin with
 * its end, since counters and meters are moved by both.
 */
#pragma once
// TZQMREWSynchronizer: the multi-read exclusive-write synchroniser with optional diagnostics.
#include <atomic>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_interlocked.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_lock_diagnostics.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/platform/rtl/tmulti_read_exclusive_write_synchronizer.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

// rwDontRegister, rwLogCreate and rwLogDestroy on their own leave the lock on the platform's
// operations. Any other flag selects the diagnostic ones, and rwGenerateStats selects the
// statistics set, which does the logging as well.
enum class TZQMREWLogFlag : uint8_t {
  rwDontRegister,
  rwGenerateStats,
  rwLogBeginRead,
  rwLogEndRead,
  rwLogBeginWrite,
  rwLogEndWrite,
  rwLogSimultanReads,
  rwLogCollidedReadWithWrite,
  rwLogCollidedWriteWithRead,
  rwLogCollidedWriteWithWrite,
  rwLogCreate,
  rwLogDestroy
};
// The names must stay in the order of the enumerators: the creation log and SaveToZQData turn a
// flag set into text through them.
DUZ_ENUM_TYPE_INFO(TZQMREWLogFlag, "rwDontRegister", "rwGenerateStats", "rwLogBeginRead", "rwLogEndRead",
                   "rwLogBeginWrite", "rwLogEndWrite", "rwLogSimultanReads", "rwLogCollidedReadWithWrite",
                   "rwLogCollidedWriteWithRead", "rwLogCollidedWriteWithWrite", "rwLogCreate",
                   "rwLogDestroy");
using TZQMREWLogFlagsSet = TEnumSet<TZQMREWLogFlag, uint16_t>;

// One per thread that ever read or wrote under a statistics-keeping
// synchroniser. Readers and writers that meet a writer charge the writer's
// record.
class TZQMREWThreadStat : public TZQThreadItem {
 public:
  explicit TZQMREWThreadStat(TZQCallStackLocationInfoArray aCallStack);
  IZQDataPtr SaveToZQData() override;

  // Call both Begin methods under the lock of the list that holds the record: they replace the
  // call stack and thread name, which are not atomic.
  void BeginRead(const TZQCallStackLocationInfoArray& aCallStack);
  void EndRead();
  void BeginWrite(const TZQCallStackLocationInfoArray& aCallStack);
  void EndWrite();
  void CollidedWithRead();
  void CollidedWithWrite();
  // Begun minus ended reads of this thread alone, so the synchroniser can tell its own nested
  // reads from those of others.
  int32_t GetCurrentReads() const;
  int32_t GetCurrentWrites() const;

 private:
  std::atomic<uint32_t> FBeginReads{0};
  std::atomic<uint32_t> FEndReads{0};
  std::atomic<uint32_t> FBeginWrites{0};
  std::atomic<uint32_t> FEndWrites{0};
  // Reads that met this thread's write; FWriteCollisions counts the writes that did. Other threads
  // raise them, hence the atomics.
  std::atomic<uint32_t> FReadCollisions{0};
  std::atomic<uint32_t> FWriteCollisions{0};
  std::atomic<uint32_t> FSessionReadCollisions{0};
  std::atomic<uint32_t> FMaxSessionReadCollisions{0};
  std::atomic<uint32_t> FSessionWriteCollisions{0};
  std::atomic<uint32_t> FMaxSessionWriteCollisions{0};
  std::atomic<int64_t> FTotalOwnedReadTime{0};
  std::atomic<int64_t> FTotalOwnedWriteTime{0};
  // Start of the latest read in performance-counter ticks; EndRead measures from here.
  std::atomic<int64_t> FLastReadEnteringTime{0};
  std::atomic<int64_t> FLastWriteEnteringTime{0};
};

using TZQMREWBeginWriteMethod = TMethodPtr<bool()>;

class IZQMREWSynchronizer : public virtual IZQSynchronObject {
 public:
  virtual TThreadMethod GetBeginRead() = 0;
  virtual TThreadMethod GetEndRead() = 0;
  virtual TZQMREWBeginWriteMethod GetBeginWrite() = 0;
  virtual TThreadMethod GetEndWrite() = 0;
  virtual void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                               TZQMREWBeginWriteMethod& aBeginWrite, TThreadMethod& aEndWrite) = 0;
  virtual bool IsReading() = 0;
  virtual bool IsWriting() = 0;
  virtual bool IsReadingOrWriting() = 0;
  // The last writer, whether or not it still writes.
  virtual uint32_t WritingThreadID() = 0;
  virtual std::string GetWriterDebugText() = 0;
  virtual int32_t ReadCount() = 0;
  virtual int32_t WriteCount() = 0;

  // These four fetch the bound method and run it, so a call through the interface takes the same
  // path as one through the class.
  void BeginRead() { GetBeginRead()(); }
  void EndRead() { GetEndRead()(); }
  bool BeginWrite() { return GetBeginWrite()(); }
  void EndWrite() { GetEndWrite()(); }
};
using IZQMREWSynchronizerPtr = std::shared_ptr<IZQMREWSynchronizer>;

// The platform's read/write synchroniser with optional diagnostics.
class TZQMREWSynchronizer final : public IZQMREWSynchronizer {
 public:
  // The default argument is evaluated where the constructor is called, so it names the creating
  // code.
  explicit TZQMREWSynchronizer(TZQMREWLogFlagsSet aLogOptions = {},
                               std::source_location aCreator = std::source_location::current());
  ~TZQMREWSynchronizer() override;
  TZQMREWSynchronizer(const TZQMREWSynchronizer&) = delete;
  TZQMREWSynchronizer& operator=(const TZQMREWSynchronizer&) = delete;

  static std::shared_ptr<TZQMREWSynchronizer> Create(
      TZQMREWLogFlagsSet aLogOptions = {}, std::source_location aCreator = std::source_location::current());

  // Hides the interface's BeginRead: a call through the class skips the virtual getter.
  void BeginRead() { FBeginReadProc(); }
  void EndRead() { FEndReadProc(); }
  // The platform synchroniser's answer, passed on.
  bool BeginWrite() { return FBeginWriteFunc(); }
  void EndWrite() { FEndWriteProc(); }

  TThreadMethod GetBeginRead() override { return FBeginReadProc; }
  TThreadMethod GetEndRead() override { return FEndReadProc; }
  TZQMREWBeginWriteMethod GetBeginWrite() override { return FBeginWriteFunc; }
  TThreadMethod GetEndWrite() override { return FEndWriteProc; }
  void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                       TZQMREWBeginWriteMethod& aBeginWrite, TThreadMethod& aEndWrite) override;
  // Rests on a counter that only the Log* and Stats* methods move. With the platform's operations
  // bound it stays 0 and the answer is false, even during a read.
  bool IsReading() override { return ReadCount() > 0; }
  bool IsWriting() override { return WriteCount() > 0; }
  bool IsReadingOrWriting() override { return IsReading() || IsWriting(); }
  uint32_t WritingThreadID() override;
  std::string GetWriterDebugText() override;
  int32_t ReadCount() override { return FReadCounter.load(std::memory_order_relaxed); }
  int32_t WriteCount() override { return FWriteCounter.load(std::memory_order_relaxed); }
  double LockTimeInSec() override;
  IZQDataPtr SaveToZQData() override;

  TZQMREWLogFlagsSet LogFlags() const { return FLogFlags; }
  uint32_t RevisionLevel() const { return FSync.RevisionLevel(); }

 private:
  void LogBeginRead();
  void LogEndRead();
  bool LogBeginWrite();
  void LogEndWrite();
  void StatsBeginRead();
  void StatsEndRead();
  bool StatsBeginWrite();
  void StatsEndWrite();

  // The calling thread's record; under the lock of FThreadStats.
  TZQMREWThreadStat* FindThreadStat(uint32_t aThreadID);
  // Expects the id of the calling thread, because a new record takes its id from the thread that
  // builds it.
  TZQMREWThreadStat* FindOrAddThreadStat(uint32_t aThreadID);
  // Whether other threads read and whether another thread writes.
  void JudgeOthers(bool& aOthersRead, bool& aOtherWrites);
  std::string WritingThreadStatText();

  TMultiReadExclusiveWriteSynchronizer FSync;
  // The latest writer in logging mode. The atomic shared pointer lets other threads keep hold of
  // an item while the next writer replaces it.
  std::atomic<IZQThreadItemPtr> FLogCollisionThread;
  TThreadMethod FBeginReadProc;
  TThreadMethod FEndReadProc;
  TZQMREWBeginWriteMethod FBeginWriteFunc;
  TThreadMethod FEndWriteProc;
  std::string FCreateLine;
  std::atomic<int32_t> FReadCounter{0};
  std::atomic<int32_t> FWriteCounter{0};
  // Fixed at construction, so each thread may read it without a lock.
  const TZQMREWLogFlagsSet FLogFlags;
  // The meters, lists and queues from here on exist only with rwGenerateStats; null marks the
  // other modes.
  IZQFreeTimeMgrPtr FReadFreeTimeMgr;
  IZQFreeTimeMgrPtr FWriteFreeTimeMgr;
  std::shared_ptr<TZQObjectList<TObject*>> FThreadStats;
  std::shared_ptr<TZQObjectList<TObject*>> FReadWaitQueue;
  std::shared_ptr<TZQObjectList<TObject*>> FWriteWaitQueue;
  TZQInterlockedInteger FMaxReadQueueLength;
  TZQInterlockedInteger FMaxWriteQueueLength;
  std::atomic<uint32_t> FBeginReads{0};
  std::atomic<uint32_t> FEndReads{0};
  std::atomic<uint32_t> FBeginWrites{0};
  std::atomic<uint32_t> FEndWrites{0};
  std::atomic<uint32_t> FSimultaneousReads{0};
  std::atomic<uint32_t> FReadCollisionWithWrite{0};  // kept in memory, not dumped
  std::atomic<uint32_t> FWriteCollisionsWithRead{0};
  std::atomic<uint32_t> FWriteCollisionsWithWrite{0};
  // Points at a record owned by FThreadStats. Records are added but not taken out while the
  // synchroniser lives, so the pointer stays valid after EndWrite.
  std::atomic<TZQMREWThreadStat*> FWritingThreadStat{nullptr};
  // Set only after the registry took this lock; the destructor takes it out again on this sign.
  bool FRegistered = false;
};

// The registries of diagnostic locks (each entered with the value 0); null
// until the first registration. Nothing in the program reads them.
std::shared_ptr<TZQList<void*, int32_t>> ZQMREWSynchronizerRegistry();

}  // namespace duzudora
