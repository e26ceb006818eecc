#pragma once
// TZQUniversalSynchronizer: one read/write face over any lock kind.
#include <memory>

#include "duzudora/core/zq_critical_section.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/core/zq_mrew_synchronizer.h"
#include "duzudora/core/zq_plain_locks.h"

namespace duzudora {

// ---------------------------------------------------------------------------
// One read/write face over any lock kind.

class IZQUniversalSynchronizer {
 public:
  virtual ~IZQUniversalSynchronizer() = default;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
  // The four operations, callable without the interface while the facade
  // lives.
  virtual void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead, TThreadMethod& aBeginWrite,
                               TThreadMethod& aEndWrite) = 0;
};
using IZQUniversalSynchronizerPtr = std::shared_ptr<IZQUniversalSynchronizer>;

// A lock kind without a read/write distinction serves both sides with its
// enter and leave; the facade keeps its lock alive.
class TZQUniversalSynchronizer final : public IZQUniversalSynchronizer {
 public:
  // Locks nothing.
  static std::shared_ptr<TZQUniversalSynchronizer> CreateUnlocked();
  static std::shared_ptr<TZQUniversalSynchronizer> Create(
      std::shared_ptr<IZQNonRecursiveCriticalSection> aLock);
  static std::shared_ptr<TZQUniversalSynchronizer> Create(
      std::shared_ptr<IZQUnlimitedReadExclusiveWriteSynchronizer> aLock);
  static std::shared_ptr<TZQUniversalSynchronizer> Create(std::shared_ptr<ICriticalSection> aLock);
  static std::shared_ptr<TZQUniversalSynchronizer> Create(std::shared_ptr<IZQCriticalSection> aLock);
  // The write begin's Boolean is dropped.
  static std::shared_ptr<TZQUniversalSynchronizer> Create(std::shared_ptr<IZQMREWSynchronizer> aLock);

  void BeginRead() override { FBeginRead(); }
  void EndRead() override { FEndRead(); }
  void BeginWrite() override { FBeginWrite(); }
  void EndWrite() override { FEndWrite(); }
  void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead, TThreadMethod& aBeginWrite,
                       TThreadMethod& aEndWrite) override;

 private:
  // Both sides served by the lock's enter and leave.
  template <class L>
  static std::shared_ptr<TZQUniversalSynchronizer> OverEnterLeave(std::shared_ptr<L> aLock);
  void CallMREWBeginWrite() { FMREWBeginWrite(); }

  std::shared_ptr<void> FLock;
  TThreadMethod FBeginRead;
  TThreadMethod FEndRead;
  TThreadMethod FBeginWrite;
  TThreadMethod FEndWrite;
  TZQMREWBeginWriteMethod FMREWBeginWrite;
};

}  // namespace duzudora
