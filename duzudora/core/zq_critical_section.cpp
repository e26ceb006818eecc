// TZQCriticalSection, its per-thread records and its registry.
#include "duzudora/core/zq_critical_section.h"

#include "duzudora/core/format.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_lock_diagnostics_internal.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

// Locks may outlive static destruction, so the registries stay to the end.
TRegistry& CSRegistry() {
  // Initialisation of a local static is thread-safe, so sections built at the same moment on
  // several threads end up in one registry.
  static TRegistry* r = new TRegistry;
  return *r;
}

}  // namespace

std::shared_ptr<TZQList<void*, int32_t>> ZQCriticalSectionRegistry() { return CSRegistry().Get(); }

// The start time is taken here because StatsEnter does not call Entered for a new record; without
// it the first Leaved would subtract 0.
TZQCSThreadStat::TZQCSThreadStat(TZQCallStackLocationInfoArray aCallStack)
    : TZQThreadItem(std::move(aCallStack)), FLastEnteringTime(Now()) {}

// Starts a new holding period for a thread that already has a record. The collision count of the
// period goes back to 0 while the maximum stays, so the maximum spans the periods. StatsEnter
// calls this with the section held and the list locked, which keeps LockingThreadStatText from
// reading half-changed texts.
void TZQCSThreadStat::Entered(const TZQCallStackLocationInfoArray& aCallStack) {
  FSessionCollisions.store(0);
  FEnters.fetch_add(1);
  FCallStack = aCallStack;
  FThreadName = GetCurrentThreadName();
  FLastEnteringTime.store(Now());
}

void TZQCSThreadStat::Collided() {
  FCollisions.fetch_add(1);
  // fetch_add gives the value before the addition, hence the + 1.
  const uint32_t session = FSessionCollisions.fetch_add(1) + 1;
  uint32_t max = FMaxSessionCollisions.load();
  // Raises the maximum without a lock. With session 3 and a stored 2 the exchange writes 3; if
  // another thread wrote 5 in between, the failed exchange loads 5 into max and the loop ends, so
  // a smaller number cannot replace a larger one.
  while (session > max && !FMaxSessionCollisions.compare_exchange_weak(max, session)) {
  }
}

void TZQCSThreadStat::Leaved() {
  FLeaves.fetch_add(1);
  FTotalOwnedTime.fetch_add(Now() - FLastEnteringTime.load());
}

IZQDataPtr TZQCSThreadStat::SaveToZQData() {
  IZQDataPtr data = TZQThreadItem::SaveToZQData();
  // Read once, so that the average below is worked out from the same numbers that are written.
  const uint32_t leaves = FLeaves.load();
  const int64_t owned = FTotalOwnedTime.load();
  data->WriteInteger("Enters", AsInteger(FEnters.load()));
  data->WriteInteger("Leaves", AsInteger(leaves));
  data->WriteInteger("Collisions", AsInteger(FCollisions.load()));
  data->WriteInteger("SessionCollisions", AsInteger(FSessionCollisions.load()));
  data->WriteInteger("MaxSessionCollisions", AsInteger(FMaxSessionCollisions.load()));
  data->WriteInt64("TotalOwnedTime", owned);
  data->WriteInt64("LastEnteringTime", FLastEnteringTime.load());
  data->WriteDouble("TotalOwnedSec", ZQTicksToSeconds(owned));
  // Left out until the first leave, which avoids a division by zero. 6 seconds over 3 leaves give
  // 2.
  if (leaves != 0) data->WriteDouble("AvgOwnedSec", ZQTicksToSeconds(owned) / leaves);
  return data;
}

// ---- TZQCriticalSection ----------------------------------------------------------

using CSFlag = TZQCriticalSectionLogFlag;

TZQCriticalSection::TZQCriticalSection(TZQCriticalSectionLogFlagsSet aLogOptions,
                                       std::source_location aCreator)
    : TZQSynchronObject(aLogOptions.Contains(CSFlag::csGenerateStats), aCreator), FLogFlags(aLogOptions) {
  // These three flags ask for no work on entering or leaving, so they are set aside before the
  // methods are chosen. csLogCreate alone leaves an empty set and the direct path; csLogCreate
  // with csLogEnter leaves csLogEnter and takes the logging pair.
  const TZQCriticalSectionLogFlagsSet diagnostics =
      aLogOptions -
      TZQCriticalSectionLogFlagsSet{CSFlag::csDontRegister, CSFlag::csLogCreate, CSFlag::csLogDestroy};
  if (diagnostics.Empty()) {
    // The section's own operations: no flag test on the plain path.
    FAcquireProc = BindMethod<&WinCriticalSection::Enter>(&FSection);
    // On this path FLockCounter and the thread records are not touched, so LockCount and
    // LockingThreadID give 0.
    FReleaseProc = BindMethod<&WinCriticalSection::Leave>(&FSection);
  } else {
    // Statistics win over plain logging: StatsEnter and StatsLeave also write the enter, leave and
    // collision lines when those flags are set. The manager and the two lists exist in this mode
    // alone, and other methods test them for null to tell the modes apart.
    if (aLogOptions.Contains(CSFlag::csGenerateStats)) {
      FAcquireProc = BindMethod<&TZQCriticalSection::StatsEnter>(this);
      FReleaseProc = BindMethod<&TZQCriticalSection::StatsLeave>(this);
      FFreeTimeMgr = std::make_shared<TZQFreeTimeMgr>();
      FThreadStats = NewOwningList();
      FWaitQueue = NewOwningList();
    } else {
      FAcquireProc = BindMethod<&TZQCriticalSection::LogEnter>(this);
      FReleaseProc = BindMethod<&TZQCriticalSection::LogLeave>(this);
    }
    if (!aLogOptions.Contains(CSFlag::csDontRegister)) {
      CSRegistry().Add(this);
      // Remembered so that the destructor takes out just what was added.
      FRegistered = true;
    }
  }
  if (aLogOptions.Contains(CSFlag::csLogCreate))
    LogCallerArgs(SetToStringArray(TypeInfo<TZQCriticalSectionLogFlag>(), aLogOptions.Bytes()), aCreator);
}

TZQCriticalSection::~TZQCriticalSection() {
  if (FLogFlags.Contains(CSFlag::csLogDestroy)) LogCallerArgs({std::to_string(FLockCounter.load())});
  if (FRegistered) CSRegistry().Remove(this);
}

std::shared_ptr<TZQCriticalSection> TZQCriticalSection::Create(TZQCriticalSectionLogFlagsSet aLogOptions,
                                                               std::source_location aCreator) {
  return std::make_shared<TZQCriticalSection>(aLogOptions, aCreator);
}

void TZQCriticalSection::GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) {
  aEnter = FAcquireProc;
  aLeave = FReleaseProc;
}

// Tries the section itself instead of FAcquireProc, so the probe leaves counters and records
// alone. The answer may be out of date as soon as it is returned.
bool TZQCriticalSection::IsLocked() {
  if (!FSection.TryEnter()) return true;
  FSection.Leave();
  return false;
}

// LogEnter fills the first source and StatsEnter the second, so at most one of them has a value. 0
// means that no entry has been recorded.
uint32_t TZQCriticalSection::LockingThreadID() {
  if (IZQThreadItemPtr item = LogCollisionThread()) return item->GetThreadID();
  if (TZQCSThreadStat* stat = FLockingThreadStat.load()) return stat->ThreadID();
  return 0;
}

std::string TZQCriticalSection::GetLockerDebugText() {
  if (IZQThreadItemPtr item = LogCollisionThread()) return item->GetDebugText();
  return LockingThreadStatText();
}

// Takes the list lock because Entered rewrites the texts under it. The result is empty without
// statistics or before the first recorded entry.
std::string TZQCriticalSection::LockingThreadStatText() {
  if (!FThreadStats) return {};
  TListLock guard(*FThreadStats);
  TZQCSThreadStat* stat = FLockingThreadStat.load();
  return stat ? stat->GetDebugText() : std::string();
}

double TZQCriticalSection::LockTimeInSec() {
  if (!FFreeTimeMgr) return -1;
  if (FLockCounter.load() <= 0) return 0;
  return FFreeTimeMgr->BlockedTimeInSec();
}

__attribute__((noinline)) void TZQCriticalSection::LogEnter() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(CSFlag::csLogEnter))
    LogDebugMessageFmt("CS-ENTER: %s (from %s)", {names.name, names.from});
  // TryEnter comes first, since a plain Enter would not tell whether it had to wait. A recursive
  // entry by the holder succeeds here and is no collision.
  if (!FSection.TryEnter()) {
    if (FLogFlags.Contains(CSFlag::csLogCollision))
      LogDebugMessageFmt("%s (from %s) CS-COLLIDED with %s",
                         {names.name, names.from, TextOf(LogCollisionThread())});
    FSection.Enter();
  }
  FLockCounter.fetch_add(1);
  // The stack is moved away last, after the names have been taken from it.
  FLogCollisionThread.store(std::make_shared<TZQThreadItem>(std::move(stack)));
}

void TZQCriticalSection::LogLeave() {
  if (FLogFlags.Contains(CSFlag::csLogLeave)) {
    IZQThreadItemPtr item = LogCollisionThread();
    LogDebugMessageFmt("CS-LEAVE: %s (from %s)", {item ? item->LongProcName(0) : std::string(),
                                                  item ? item->ShortProcName(1) : std::string()});
  }
  // The record is read and the counter lowered before the release; after it another thread may
  // already be writing both.
  FLockCounter.fetch_sub(1);
  FSection.Leave();
}

__attribute__((noinline)) void TZQCriticalSection::StatsEnter() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(CSFlag::csLogEnter))
    LogDebugMessageFmt("CS-ENTER: %s (from %s)", {names.name, names.from});
  if (!FSection.TryEnter()) {
    if (FLogFlags.Contains(CSFlag::csLogCollision))
      LogDebugMessageFmt("%s (from %s) CS-COLLIDED with %s",
                         {names.name, names.from, LockingThreadStatText()});
    // The queue entry lasts as long as the wait: it is added before Enter blocks and removed once
    // the section is held, so a snapshot taken meanwhile shows this thread as waiting.
    TZQWaitQueueThreadItem* wait = EnqueueWaiter(*FWaitQueue, FMaxQueueLength, stack);
    FCollisions.fetch_add(1);
    // Charged to the holder; before its first entry is recorded there is
    // no one to charge.
    if (TZQCSThreadStat* holder = FLockingThreadStat.load()) holder->Collided();
    FSection.Enter();
    FWaitQueue->Remove(wait);
  }
  FLockCounter.fetch_add(1);
  FFreeTimeMgr->BeginBlocked();
  FEnters.fetch_add(1);
  const uint32_t self = GetCurrentThreadId();
  TListLock guard(*FThreadStats);
  // A returning thread finds its record by thread id and reuses it; a new thread gets one below.
  // Records are not removed from this list, so the raw pointer in FLockingThreadStat stays valid
  // as long as the list does.
  for (int32_t i = 0, n = FThreadStats->GetCount(); i < n; ++i) {
    auto* stat = static_cast<TZQCSThreadStat*>(FThreadStats->GetItem(i));
    if (stat->ThreadID() == self) {
      FLockingThreadStat.store(stat);
      stat->Entered(stack);
      return;
    }
  }
  auto* stat = new TZQCSThreadStat(std::move(stack));
  FThreadStats->Add(stat);
  FLockingThreadStat.store(stat);
}

void TZQCriticalSection::StatsLeave() {
  TZQCSThreadStat* stat = FLockingThreadStat.load();
  if (FLogFlags.Contains(CSFlag::csLogLeave))
    LogDebugMessageFmt("CS-LEAVE: %s (from %s); %d threads wait",
                       {stat ? stat->LongProcName(0) : std::string(),
                        stat ? stat->ShortProcName(1) : std::string(), FWaitQueue->GetCount()});
  // The bookkeeping comes before FSection.Leave, while the caller is still the holder. Once the
  // section is free, another thread can begin its own entry and change the same counters and the
  // same pointer.
  FLeaves.fetch_add(1);
  if (stat) stat->Leaved();
  FFreeTimeMgr->EndBlocked();
  FLockCounter.fetch_sub(1);
  FSection.Leave();
}

IZQDataPtr TZQCriticalSection::SaveToZQData() {
  IZQDataPtr data = TZQSynchronObject::SaveToZQData();
  data->WriteInteger("LockCounter", FLockCounter.load());
  data->WriteInteger("Enters", AsInteger(FEnters.load()));
  data->WriteInteger("Leaves", AsInteger(FLeaves.load()));
  data->WriteInteger("Collisions", AsInteger(FCollisions.load()));
  SaveLogFlags(data, FLogFlags);
  if (FThreadStats) {
    // Covers both the load of the pointer and the saving of the record, as another thread may be
    // inside Entered.
    TListLock guard(*FThreadStats);
    if (TZQCSThreadStat* stat = FLockingThreadStat.load())
      data->WriteZQData("LockingThreadStat", stat->SaveToZQData());
  }
  if (IZQThreadItemPtr item = LogCollisionThread())
    data->WriteZQData("LogCollisionThread", item->SaveToZQData());
  // What the recursive mutex knows; the rest of the Windows record does not
  // exist here.
  IZQDataPtr section = data->WriteZQData("CriticalSection");
  section->WriteInteger("LockCount", 0);
  section->WriteInteger("RecursionCount", FSection.RecursionCount());
  section->WriteInteger("OwningThread", AsInteger(FSection.OwningThread()));
  section->WriteInteger("LockSemaphore", 0);
  IZQDataPtr debugInfo = section->WriteZQData("DebugInfo");
  for (const char* name : {"Type_18", "CreatorBackTraceIndex", "EntryCount", "ContentionCount"})
    debugInfo->WriteInteger(name, 0);
  if (FFreeTimeMgr) data->WriteZQData("FreeTime", FFreeTimeMgr->SaveToZQData());
  data->WriteDouble("LockTimeInSec", LockTimeInSec());
  if (FThreadStats) SaveRecordList(data, *FThreadStats, "ThreadStatsCount", "ThreadStats");
  if (FWaitQueue) SaveRecordList(data, *FWaitQueue, "WaitQueueLength", "WaitQueue");
  data->WriteInteger("MaxQueueLength", FMaxQueueLength.Value());
  return data;
}

}  // namespace duzudora
