#pragma once
// The program's own locks and interlocked values.
//
// TCriticalSection is the program's class (it shadows the class library's
// one of the same name). Locks are used through their interfaces, held by
// std::shared_ptr, and hand out their operations bound to themselves through
// GetSynchMethods; a holder of those operations keeps its own reference to
// the lock for as long as it calls them.
//
// TZQCriticalSection and TZQMREWSynchronizer are the diagnostic locks: the
// flags given to the constructor choose once whether they only lock, or also
// log, count, time and keep the threads that wait; without flags their
// operations are those of the lock underneath.
#include <atomic>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "duzudora/core/enum_type_info.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/platform/rtl/tmulti_read_exclusive_write_synchronizer.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/win/win_critical_section.h"
#include "duzudora/platform/win/win_spin_lock.h"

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

// Four-byte records whose every operation is one interlocked instruction.
// They need no construction (zero is False or 0) and may be copied as the
// fields of their owners.
struct TZQInterlockedBoolean {
  int32_t FValue = 0;

  bool Value() const { return Ref().load() != 0; }
  void SetValue(bool aValue) { Ref().exchange(aValue ? 1 : 0); }
  bool Exchange(bool aValue) { return Ref().exchange(aValue ? 1 : 0) != 0; }
  // Stores aExchange when the value equals aComperand; returns the previous value.
  bool CompareExchange(bool aExchange, bool aComperand);
  bool SetTrue() { return Exchange(true); }
  bool Reset() { return Exchange(false); }
  operator bool() const { return Value(); }
  bool operator!() const { return !Value(); }

 private:
  std::atomic_ref<int32_t> Ref() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(FValue)); }
};

struct TZQInterlockedInteger {
  int32_t FValue = 0;

  // Add and Sub give the value before; Increment and Decrement the new one.
  int32_t Add(int32_t aValue) { return Ref().fetch_add(aValue); }
  int32_t Sub(int32_t aValue) { return Ref().fetch_sub(aValue); }
  int32_t Increment() { return static_cast<int32_t>(static_cast<uint32_t>(Ref().fetch_add(1)) + 1u); }
  int32_t Decrement() { return static_cast<int32_t>(static_cast<uint32_t>(Ref().fetch_sub(1)) - 1u); }
  int32_t Exchange(int32_t aValue) { return Ref().exchange(aValue); }
  int32_t CompareExchange(int32_t aExchange, int32_t aComperand) {
    Ref().compare_exchange_strong(aComperand, aExchange);
    return aComperand;
  }
  int32_t Value() const { return Ref().load(); }

 private:
  std::atomic_ref<int32_t> Ref() const { return std::atomic_ref<int32_t>(const_cast<int32_t&>(FValue)); }
};

struct TZQInterlockedCardinal {
  int32_t FValue = 0;  // the bits of the unsigned value

  uint32_t Add(uint32_t aValue) { return Ref().fetch_add(aValue); }
  uint32_t Sub(uint32_t aValue) { return Ref().fetch_sub(aValue); }
  uint32_t Increment() { return Ref().fetch_add(1) + 1u; }
  uint32_t Decrement() { return Ref().fetch_sub(1) - 1u; }
  uint32_t Exchange(uint32_t aValue) { return Ref().exchange(aValue); }
  uint32_t CompareExchange(uint32_t aExchange, uint32_t aComperand) {
    Ref().compare_exchange_strong(aComperand, aExchange);
    return aComperand;
  }
  uint32_t Value() const { return Ref().load(); }
  void SetValue(uint32_t aValue) { Ref().exchange(aValue); }

 private:
  std::atomic_ref<uint32_t> Ref() const {
    return std::atomic_ref<uint32_t>(*reinterpret_cast<uint32_t*>(const_cast<int32_t*>(&FValue)));
  }
};

static_assert(sizeof(TZQInterlockedBoolean) == 4 && sizeof(TZQInterlockedInteger) == 4 &&
              sizeof(TZQInterlockedCardinal) == 4);

// Equality and emptiness of the values a TZQInterlockedValue holds: T's own
// ==, against a default-constructed T. Procedure values are held as
// shared pointers, so that equality is identity of the procedure.
template <typename T>
struct TZQInterlockedValueTraits {
  static bool Equal(const T& a, const T& b) { return a == b; }
  static bool IsEmpty(const T& v) { return Equal(v, T{}); }
};

template <typename T>
class IZQInterlockedValue {
 public:
  virtual ~IZQInterlockedValue() = default;
  virtual T GetValue() = 0;
  virtual void SetValue(const T& aValue) = 0;
  virtual bool GetIsEmpty() = 0;
  virtual T Exchange(const T& aValue) = 0;
  virtual T CompareExchange(const T& aExchange, const T& aComperand) = 0;
  virtual T Clear() = 0;
  // Re-entrant for the calling thread; one Unlock per Lock, on that thread.
  virtual void Lock() = 0;
  virtual void Unlock() = 0;

  T Value() { return GetValue(); }
  bool IsEmpty() { return GetIsEmpty(); }
};

// A value of any type behind a re-entrant spin lock.
template <typename T>
class TZQInterlockedValue final : public IZQInterlockedValue<T> {
 public:
  TZQInterlockedValue() = default;
  explicit TZQInterlockedValue(const T& aValue) { SetValue(aValue); }

  T GetValue() override {
    Guard g(*this);
    return FValue;
  }
  void SetValue(const T& aValue) override {
    Guard g(*this);
    FValue = aValue;
  }
  bool GetIsEmpty() override { return TZQInterlockedValueTraits<T>::IsEmpty(GetValue()); }
  T Exchange(const T& aValue) override {
    Guard g(*this);
    T old = std::move(FValue);
    FValue = aValue;
    return old;
  }
  T CompareExchange(const T& aExchange, const T& aComperand) override {
    Guard g(*this);
    T old = FValue;
    if (TZQInterlockedValueTraits<T>::Equal(FValue, aComperand)) FValue = aExchange;
    return old;
  }
  T Clear() override { return Exchange(T{}); }
  void Lock() override {
    if (FLock.IsLockedByCurrentThread())
      ++FLockCount;
    else
      FLock.Enter();
  }
  void Unlock() override {
    if (FLockCount != 0)
      --FLockCount;
    else
      FLock.Exit(true);
  }

 private:
  struct Guard {
    explicit Guard(TZQInterlockedValue& v) : v_(v) { v_.Lock(); }
    ~Guard() { v_.Unlock(); }
    TZQInterlockedValue& v_;
  };

  TSpinLock FLock{true};
  int32_t FLockCount = 0;  // levels the owner holds beyond the first
  T FValue{};
};

// ---------------------------------------------------------------------------
// Diagnostic locks.

class IZQData;
using IZQDataPtr = std::shared_ptr<IZQData>;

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
DUZ_ENUM_TYPE_INFO(TZQMREWLogFlag, "rwDontRegister", "rwGenerateStats", "rwLogBeginRead", "rwLogEndRead",
                   "rwLogBeginWrite", "rwLogEndWrite", "rwLogSimultanReads", "rwLogCollidedReadWithWrite",
                   "rwLogCollidedWriteWithRead", "rwLogCollidedWriteWithWrite", "rwLogCreate",
                   "rwLogDestroy");
using TZQMREWLogFlagsSet = TEnumSet<TZQMREWLogFlag, uint16_t>;

// Performance-counter ticks in seconds (the frequency is read once).
double ZQTicksToSeconds(int64_t aTicks);

// The record of a thread and the call stack it had when it made the record.
class IZQThreadItem {
 public:
  virtual ~IZQThreadItem() = default;
  // ProcedureName of stack element aLevel; empty outside the stack.
  virtual std::string LongProcName(int32_t aLevel) = 0;
  virtual std::string ShortProcName(int32_t aLevel) = 0;
  virtual uint32_t GetThreadID() = 0;
  // "{id|name}<short name of element 1> -> <name of element 0>"
  virtual std::string GetDebugText() = 0;
  virtual IZQDataPtr SaveToZQData() = 0;
};
using IZQThreadItemPtr = std::shared_ptr<IZQThreadItem>;

class TZQThreadItem : public TObject, public IZQThreadItem {
 public:
  // The calling thread's id and name.
  explicit TZQThreadItem(TZQCallStackLocationInfoArray aCallStack);

  std::string LongProcName(int32_t aLevel) override;
  std::string ShortProcName(int32_t aLevel) override;
  uint32_t GetThreadID() override { return FThreadID; }
  std::string GetDebugText() override;
  IZQDataPtr SaveToZQData() override;

  uint32_t ThreadID() const { return FThreadID; }
  const std::string& ThreadName() const { return FThreadName; }

 protected:
  uint32_t FThreadID;
  std::string FThreadName;
  TZQCallStackLocationInfoArray FCallStack;
};

// A thread that waits for a lock, since its construction.
class TZQWaitQueueThreadItem : public TZQThreadItem {
 public:
  explicit TZQWaitQueueThreadItem(TZQCallStackLocationInfoArray aCallStack);
  IZQDataPtr SaveToZQData() override;

 private:
  int64_t FWaitSince;
};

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

// How long a lock stayed free, and since when it is held.
class IZQFreeTimeMgr {
 public:
  virtual ~IZQFreeTimeMgr() = default;
  virtual void BeginBlocked() = 0;
  virtual void EndBlocked() = 0;
  virtual double BlockedTimeInSec() = 0;
  virtual IZQDataPtr SaveToZQData() = 0;
};
using IZQFreeTimeMgrPtr = std::shared_ptr<IZQFreeTimeMgr>;

class TZQFreeTimeMgr final : public IZQFreeTimeMgr {
 public:
  TZQFreeTimeMgr();
  void BeginBlocked() override;
  void EndBlocked() override;
  // Seconds since the lock last went from free to held.
  double BlockedTimeInSec() override;
  IZQDataPtr SaveToZQData() override;

 private:
  TZQInterlockedInteger FBlockCount;
  // Written by the thread that moves the count between 0 and 1.
  std::atomic<int64_t> FCreateTime{0};
  std::atomic<int64_t> FLockedSince{0};
  std::atomic<int64_t> FFreeSince{0};
  std::atomic<int64_t> FCollectedFreeTime{0};
};

class IZQSynchronObject {
 public:
  virtual ~IZQSynchronObject() = default;
  virtual double LockTimeInSec() = 0;
  virtual IZQDataPtr SaveToZQData() = 0;
};

class TZQSynchronObject : public virtual IZQSynchronObject {
 public:
  IZQDataPtr SaveToZQData() override;

 protected:
  // With aKeepCreateLine the creating code's "name(ln=line)" is kept.
  TZQSynchronObject(bool aKeepCreateLine, const std::source_location& aCreator);

  std::string FCreateLine;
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

// One per thread that ever read or wrote under a statistics-keeping
// synchroniser. Readers and writers that meet a writer charge the writer's
// record.
class TZQMREWThreadStat : public TZQThreadItem {
 public:
  explicit TZQMREWThreadStat(TZQCallStackLocationInfoArray aCallStack);
  IZQDataPtr SaveToZQData() override;

  void BeginRead(const TZQCallStackLocationInfoArray& aCallStack);
  void EndRead();
  void BeginWrite(const TZQCallStackLocationInfoArray& aCallStack);
  void EndWrite();
  void CollidedWithRead();
  void CollidedWithWrite();
  int32_t GetCurrentReads() const;
  int32_t GetCurrentWrites() const;

 private:
  std::atomic<uint32_t> FBeginReads{0};
  std::atomic<uint32_t> FEndReads{0};
  std::atomic<uint32_t> FBeginWrites{0};
  std::atomic<uint32_t> FEndWrites{0};
  std::atomic<uint32_t> FReadCollisions{0};
  std::atomic<uint32_t> FWriteCollisions{0};
  std::atomic<uint32_t> FSessionReadCollisions{0};
  std::atomic<uint32_t> FMaxSessionReadCollisions{0};
  std::atomic<uint32_t> FSessionWriteCollisions{0};
  std::atomic<uint32_t> FMaxSessionWriteCollisions{0};
  std::atomic<int64_t> FTotalOwnedReadTime{0};
  std::atomic<int64_t> FTotalOwnedWriteTime{0};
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

  void BeginRead() { GetBeginRead()(); }
  void EndRead() { GetEndRead()(); }
  bool BeginWrite() { return GetBeginWrite()(); }
  void EndWrite() { GetEndWrite()(); }
};
using IZQMREWSynchronizerPtr = std::shared_ptr<IZQMREWSynchronizer>;

// The platform's read/write synchroniser with optional diagnostics.
class TZQMREWSynchronizer final : public IZQMREWSynchronizer {
 public:
  explicit TZQMREWSynchronizer(TZQMREWLogFlagsSet aLogOptions = {},
                               std::source_location aCreator = std::source_location::current());
  ~TZQMREWSynchronizer() override;
  TZQMREWSynchronizer(const TZQMREWSynchronizer&) = delete;
  TZQMREWSynchronizer& operator=(const TZQMREWSynchronizer&) = delete;

  static std::shared_ptr<TZQMREWSynchronizer> Create(
      TZQMREWLogFlagsSet aLogOptions = {}, std::source_location aCreator = std::source_location::current());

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
  TZQMREWThreadStat* FindOrAddThreadStat(uint32_t aThreadID);
  // Whether other threads read and whether another thread writes.
  void JudgeOthers(bool& aOthersRead, bool& aOtherWrites);
  std::string WritingThreadStatText();

  TMultiReadExclusiveWriteSynchronizer FSync;
  std::atomic<IZQThreadItemPtr> FLogCollisionThread;
  TThreadMethod FBeginReadProc;
  TThreadMethod FEndReadProc;
  TZQMREWBeginWriteMethod FBeginWriteFunc;
  TThreadMethod FEndWriteProc;
  std::string FCreateLine;
  std::atomic<int32_t> FReadCounter{0};
  std::atomic<int32_t> FWriteCounter{0};
  const TZQMREWLogFlagsSet FLogFlags;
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
  std::atomic<TZQMREWThreadStat*> FWritingThreadStat{nullptr};
  bool FRegistered = false;
};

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

// The registries of diagnostic locks (each entered with the value 0); null
// until the first registration. Nothing in the program reads them.
std::shared_ptr<TZQList<void*, int32_t>> ZQCriticalSectionRegistry();
std::shared_ptr<TZQList<void*, int32_t>> ZQMREWSynchronizerRegistry();

}  // namespace duzudora
