#pragma once
// The plain locks: the recursive and the non-recursive critical section and the unlimited-read synchroniser.
#include <atomic>
#include <cstdint>
#include <memory>

#include "duzudora/core/zq_method.h"
#include "duzudora/platform/win/win_critical_section.h"

namespace duzudora {

class ICriticalSection {
 public:
  virtual ~ICriticalSection() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  // True when the calling thread now holds the section (also when it held it
  // already: one more Leave is then needed).
  virtual bool TryEnter() = 0;
  virtual void SetSpinCount(uint32_t aSpinCount) = 0;
  virtual void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) = 0;
};

// A recursive section. The spin count is kept but not needed by the mutex
// underneath.
class TCriticalSection final : public ICriticalSection {
 public:
  TCriticalSection() = default;
  static std::shared_ptr<TCriticalSection> Create();
  static std::shared_ptr<TCriticalSection> CreateAndSetSpinCount(uint32_t aSpinCount);

  void Enter() override { FSection.Enter(); }
  void Leave() override { FSection.Leave(); }
  bool TryEnter() override { return FSection.TryEnter(); }
  void SetSpinCount(uint32_t aSpinCount) override { FSection.SetSpinCount(aSpinCount); }
  void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) override;
  uint32_t SpinCount() const { return FSection.SpinCount(); }

 private:
  WinCriticalSection FSection;
};

class IZQNonRecursiveCriticalSection {
 public:
  virtual ~IZQNonRecursiveCriticalSection() = default;
  virtual bool TryEnter() = 0;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
  virtual void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) = 0;
};

// One 32-bit flag: no owner, no recursion. A waiter yields its time slice
// after each failed attempt. Any thread may leave it; a holder must never
// enter it again.
class TZQNonRecursiveCriticalSection final : public IZQNonRecursiveCriticalSection {
 public:
  static std::shared_ptr<TZQNonRecursiveCriticalSection> Create();

  bool TryEnter() override { return FLocking.exchange(1, std::memory_order_acquire) == 0; }
  void Enter() override;
  void Leave() override { FLocking.store(0, std::memory_order_release); }
  void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) override;

 private:
  std::atomic<int32_t> FLocking{0};
};

class IZQUnlimitedReadExclusiveWriteSynchronizer {
 public:
  virtual ~IZQUnlimitedReadExclusiveWriteSynchronizer() = default;
  virtual void BeginRead() = 0;
  virtual void EndRead() = 0;
  virtual void BeginWrite() = 0;
  virtual void EndWrite() = 0;
  virtual bool TryBeginWrite() = 0;
  virtual void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead, TThreadMethod& aBeginWrite,
                               TThreadMethod& aEndWrite) = 0;
};

// Readers take no lock at all; writers exclude only each other (re-entrant
// for the writing thread).
class TZQUnlimitedReadExclusiveWriteSynchronizer final : public IZQUnlimitedReadExclusiveWriteSynchronizer {
 public:
  static std::shared_ptr<TZQUnlimitedReadExclusiveWriteSynchronizer> Create();

  void BeginRead() override {}
  void EndRead() override {}
  void BeginWrite() override { FLock.Enter(); }
  void EndWrite() override { FLock.Leave(); }
  bool TryBeginWrite() override { return FLock.TryEnter(); }
  void GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead, TThreadMethod& aBeginWrite,
                       TThreadMethod& aEndWrite) override;

 private:
  WinCriticalSection FLock;
};

}  // namespace duzudora
