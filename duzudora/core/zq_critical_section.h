#pragma once
// TZQCriticalSection: the recursive critical section with optional diagnostics.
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
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_critical_section.h"

namespace duzudora {

enum class TZQCriticalSectionLogFlag : uint8_t {
  csDontRegister,
  csGenerateStats,
  csLogEnter,
  csLogLeave,
  csLogCollision,
  csLogCreate,
  csLogDestroy
};
DUZ_ENUM_TYPE_INFO(TZQCriticalSectionLogFlag, "csDontRegister", "csGenerateStats", "csLogEnter", "csLogLeave",
                   "csLogCollision", "csLogCreate", "csLogDestroy");
using TZQCriticalSectionLogFlagsSet = TEnumSet<TZQCriticalSectionLogFlag, uint8_t>;

// One per thread that ever entered a statistics-keeping critical section.
// The texts change only in Entered, under the lock of the list that holds
// the record; colliding threads change the collision counters.
class TZQCSThreadStat : public TZQThreadItem {
 public:
  // Counts the entry that creates it.
  explicit TZQCSThreadStat(TZQCallStackLocationInfoArray aCallStack);
  IZQDataPtr SaveToZQData() override;

  void Entered(const TZQCallStackLocationInfoArray& aCallStack);
  void Collided();
  void Leaved();

 private:
  std::atomic<uint32_t> FEnters{1};
  std::atomic<uint32_t> FLeaves{0};
  std::atomic<uint32_t> FCollisions{0};
  std::atomic<uint32_t> FSessionCollisions{0};
  std::atomic<uint32_t> FMaxSessionCollisions{0};
  std::atomic<int64_t> FTotalOwnedTime{0};
  std::atomic<int64_t> FLastEnteringTime{0};
};

class IZQCriticalSection : public virtual IZQSynchronObject {
 public:
  virtual TThreadMethod GetEnter() = 0;
  virtual TThreadMethod GetLeave() = 0;
  virtual void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) = 0;
  // False when the calling thread holds it or it is free.
  virtual bool IsLocked() = 0;
  // The thread that entered last, whether or not it still holds it.
  virtual uint32_t LockingThreadID() = 0;
  virtual std::string GetLockerDebugText() = 0;
  virtual int32_t LockCount() = 0;

  void Enter() { GetEnter()(); }
  void Leave() { GetLeave()(); }
};
using IZQCriticalSectionPtr = std::shared_ptr<IZQCriticalSection>;

// A recursive critical section with optional diagnostics.
class TZQCriticalSection final : public TZQSynchronObject, public IZQCriticalSection {
 public:
  explicit TZQCriticalSection(TZQCriticalSectionLogFlagsSet aLogOptions = {},
                              std::source_location aCreator = std::source_location::current());
  ~TZQCriticalSection() override;
  TZQCriticalSection(const TZQCriticalSection&) = delete;
  TZQCriticalSection& operator=(const TZQCriticalSection&) = delete;

  static std::shared_ptr<TZQCriticalSection> Create(
      TZQCriticalSectionLogFlagsSet aLogOptions = {},
      std::source_location aCreator = std::source_location::current());

  void Enter() { FAcquireProc(); }
  void Leave() { FReleaseProc(); }

  TThreadMethod GetEnter() override { return FAcquireProc; }
  TThreadMethod GetLeave() override { return FReleaseProc; }
  void GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) override;
  bool IsLocked() override;
  uint32_t LockingThreadID() override;
  std::string GetLockerDebugText() override;
  int32_t LockCount() override { return FLockCounter.load(std::memory_order_relaxed); }
  // -1 without statistics; 0 when not held; else seconds since it was taken.
  double LockTimeInSec() override;
  IZQDataPtr SaveToZQData() override;

  TZQCriticalSectionLogFlagsSet LogFlags() const { return FLogFlags; }

 private:
  void LogEnter();
  void LogLeave();
  void StatsEnter();
  void StatsLeave();

  IZQThreadItemPtr LogCollisionThread() const { return FLogCollisionThread.load(); }
  // The holder's text, read under the lock of the record list.
  std::string LockingThreadStatText();

  std::atomic<IZQThreadItemPtr> FLogCollisionThread;
  TThreadMethod FAcquireProc;
  TThreadMethod FReleaseProc;
  WinCriticalSection FSection;
  std::atomic<int32_t> FLockCounter{0};
  const TZQCriticalSectionLogFlagsSet FLogFlags;
  IZQFreeTimeMgrPtr FFreeTimeMgr;
  std::shared_ptr<TZQObjectList<TObject*>> FThreadStats;
  std::shared_ptr<TZQObjectList<TObject*>> FWaitQueue;
  TZQInterlockedInteger FMaxQueueLength;
  std::atomic<uint32_t> FEnters{0};
  std::atomic<uint32_t> FLeaves{0};
  std::atomic<uint32_t> FCollisions{0};
  std::atomic<TZQCSThreadStat*> FLockingThreadStat{nullptr};
  bool FRegistered = false;
};

// The registries of diagnostic locks (each entered with the value 0); null
// until the first registration. Nothing in the program reads them.
std::shared_ptr<TZQList<void*, int32_t>> ZQCriticalSectionRegistry();

}  // namespace duzudora
