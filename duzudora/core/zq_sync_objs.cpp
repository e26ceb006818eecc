/*
 * Implements the plain locks, the critical section and read/write synchroniser that can log and
 * keep statistics, and a wrapper that gives each of them the same four operations. A diagnostic
 * lock chooses its operations once, in its constructor: the platform's own, a logging set or a
 * statistics set. On the statistics path a thread captures its stack, notes a collision and queues
 * a wait item, enters the real lock, and then updates its own record under the list lock. The end
 * is booked before the real lock is released. SaveToZQData turns this state into a data tree.
 */
#include "duzudora/core/zq_sync_objs.h"

#include <algorithm>
#include <mutex>
#include <string_view>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

std::shared_ptr<TCriticalSection> TCriticalSection::Create() { return std::make_shared<TCriticalSection>(); }

std::shared_ptr<TCriticalSection> TCriticalSection::CreateAndSetSpinCount(uint32_t aSpinCount) {
  auto cs = std::make_shared<TCriticalSection>();
  // Done while this function still holds the only pointer, so no thread can be inside the section
  // yet.
  cs->SetSpinCount(aSpinCount);
  return cs;
}

// The methods carry a plain pointer to this section and do not keep it alive.
void TCriticalSection::GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) {
  aEnter = BindMethod<&TCriticalSection::Enter>(this);
  aLeave = BindMethod<&TCriticalSection::Leave>(this);
}

std::shared_ptr<TZQNonRecursiveCriticalSection> TZQNonRecursiveCriticalSection::Create() {
  return std::make_shared<TZQNonRecursiveCriticalSection>();
}

// A failed try stores 1 over 1 and changes nothing. A thread that already holds the flag would
// wait here for ever, as no owner is kept.
void TZQNonRecursiveCriticalSection::Enter() {
  while (FLocking.exchange(1, std::memory_order_acquire) == 1) SwitchToThread();
}

void TZQNonRecursiveCriticalSection::GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) {
  aEnter = BindMethod<&TZQNonRecursiveCriticalSection::Enter>(this);
  aLeave = BindMethod<&TZQNonRecursiveCriticalSection::Leave>(this);
}

std::shared_ptr<TZQUnlimitedReadExclusiveWriteSynchronizer>
TZQUnlimitedReadExclusiveWriteSynchronizer::Create() {
  return std::make_shared<TZQUnlimitedReadExclusiveWriteSynchronizer>();
}

void TZQUnlimitedReadExclusiveWriteSynchronizer::GetSynchMethods(TThreadMethod& aBeginRead,
                                                                 TThreadMethod& aEndRead,
                                                                 TThreadMethod& aBeginWrite,
                                                                 TThreadMethod& aEndWrite) {
  using S = TZQUnlimitedReadExclusiveWriteSynchronizer;
  // Bound although they are empty, so that callers treat all four operations alike.
  aBeginRead = BindMethod<&S::BeginRead>(this);
  aEndRead = BindMethod<&S::EndRead>(this);
  aBeginWrite = BindMethod<&S::BeginWrite>(this);
  aEndWrite = BindMethod<&S::EndWrite>(this);
}

// Returns the value held before the call, whether or not it was exchanged. On failure the atomic
// writes the found value into expected; on success expected already equals it. With true stored,
// (false, true) stores 0 and returns true; with false stored, it changes nothing and returns
// false.
bool TZQInterlockedBoolean::CompareExchange(bool aExchange, bool aComperand) {
  int32_t expected = aComperand ? 1 : 0;
  Ref().compare_exchange_strong(expected, aExchange ? 1 : 0);
  return expected != 0;
}

}  // namespace duzudora

// ===========================================================================
// Diagnostic locks.

namespace duzudora {

namespace {

// A frequency of 0 or less gives 0.0, so times then read as 0 seconds instead of dividing by zero.
const double g_secondsPerTick = [] {
  const int64_t f = GetPerformanceFrequency();
  return f > 0 ? 1.0 / static_cast<double>(f) : 0.0;
}();

int64_t Now() { return GetPerformanceCounter(); }

// The operations of the diagnostic locks, recognised by name so that a stack
// starts at the code that called the lock.
bool IsLockFrame(std::string_view aName) {
  // Prefixes, so one entry covers a whole class: "TZQMREWSynchronizer." matches LogBeginRead and
  // StatsBeginWrite alike. A new layer between caller and lock needs its own entry, or stacks will
  // start inside it.
  static constexpr std::string_view kPrefixes[] = {
      "CaptureCallerStack",   "(anonymous namespace).CaptureCallerStack",
      "GetCallStack",         "TZQCriticalSection.",
      "IZQCriticalSection.",  "TZQMREWSynchronizer.",
      "IZQMREWSynchronizer.", "detail.MethodThunk",
      "TMethodPtr",           "TZQUniversalSynchronizer.",
  };
  for (std::string_view p : kPrefixes) {
    if (aName.starts_with(p)) return true;
  }
  return false;
}

// Kept out of line so that it stays a frame of its own, which the prefixes above recognise and
// drop.
__attribute__((noinline)) TZQCallStackLocationInfoArray CaptureCallerStack() {
  TZQCallStackLocationInfoArray stack = GetCallStack(0);
  // Only leading lock frames are dropped; the first other frame ends the search, and lock frames
  // deeper in the stack stay. If each frame belongs to a lock, the result is empty.
  size_t skip = 0;
  while (skip < stack.size() && IsLockFrame(stack[skip].ProcedureName)) ++skip;
  stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(skip));
  return stack;
}

// Element 0's name and element 1's short name.
struct TCallerNames {
  std::string name;
  std::string from;
  explicit TCallerNames(const TZQCallStackLocationInfoArray& aStack) {
    // Element 0 is the code that used the lock and element 1 its caller. A shorter stack leaves
    // the names empty. Both are copies, so the stack may be moved away afterwards.
    if (!aStack.empty()) name = aStack[0].ProcedureName;
    if (aStack.size() > 1) from = ExtractShortProcName(aStack[1].ProcedureName);
  }
};

// Keeps the bits: a count above 2147483647 is written as negative, 3000000000 as -1294967296.
int32_t AsInteger(uint32_t aValue) { return static_cast<int32_t>(aValue); }

// Holds a list's lock for a scope, so that early returns release it too. The list must outlive the
// guard.
class TListLock {
 public:
  explicit TListLock(TZQObjectList<TObject*>& aList) : FList(aList) { FList.Lock(); }
  ~TListLock() { FList.Unlock(); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TZQObjectList<TObject*>& FList;
};

// Records and wait items are made with new and never deleted by hand here; they are left to the
// list, created as their owner.
std::shared_ptr<TZQObjectList<TObject*>> NewOwningList() {
  return std::make_shared<TZQObjectList<TObject*>>(otOwner);
}

// Adds a wait item to a queue and raises the queue's maximum when the item's
// index reaches it.
TZQWaitQueueThreadItem* EnqueueWaiter(TZQObjectList<TObject*>& aQueue, TZQInterlockedInteger& aMax,
                                      const TZQCallStackLocationInfoArray& aStack) {
  auto* item = new TZQWaitQueueThreadItem(aStack);
  // The index is that of the item just added, so index + 1 is the queue's length with this waiter
  // in it.
  const int32_t index = aQueue.Add(item);
  // Raise the maximum to this waiter's count with a compare-exchange: with a
  // plain test-then-increment two waiters arriving together both see the old
  // maximum and one of them is never counted.
  for (int32_t seen = aMax.Value(); seen <= index;) {
    // With a maximum of 2 and index 2 this stores 3. If another waiter stored 3 first, the call
    // returns 3, seen becomes 3, and 3 <= 2 ends the loop.
    const int32_t previous = aMax.CompareExchange(index + 1, seen);
    if (previous == seen) break;
    seen = previous;
  }
  return item;
}

// "Name" (Integer) and, when above 0, a nested "Name" item per record from
// the last to the first, under the record's thread name.
void SaveRecordList(const IZQDataPtr& aData, TZQObjectList<TObject*>& aList, const std::string& aCountName,
                    const std::string& aListName) {
  // Held from the count to the last record, so the indexes stay good and no thread rewrites a
  // record's name or stack while it is saved.
  TListLock guard(aList);
  const int32_t count = aList.GetCount();
  aData->WriteInteger(aCountName, count);
  // An empty list leaves only its count, without a nested item.
  if (count <= 0) return;
  IZQDataPtr nested = aData->WriteZQData(aListName);
  for (int32_t i = count - 1; i >= 0; --i) {
    auto* item = static_cast<TZQThreadItem*>(aList.GetItem(i));
    nested->WriteZQData(item->ThreadName(), item->SaveToZQData());
  }
}

template <typename E, typename Storage>
void SaveLogFlags(const IZQDataPtr& aData, TEnumSet<E, Storage> aFlags) {
  // No flags, no item: a reader of the data must accept that "LogFlags" is absent.
  if (aFlags.Empty()) return;
  aData->WriteZQData("LogFlags")->AddStrings(SetToStringArray(TypeInfo<E>(), aFlags.Bytes()));
}

// Holds plain addresses and owns no lock, so each registered lock must remove itself before it
// dies.
struct TRegistry {
  std::mutex mutex;
  std::shared_ptr<TZQList<void*, int32_t>> list;

  void Add(void* aLock) {
    std::lock_guard<std::mutex> guard(mutex);
    // Made on the first Add, so Get gives null until some lock has registered.
    if (!list) list = std::make_shared<TZQList<void*, int32_t>>();
    list->AddObject(aLock, 0);
  }
  void Remove(void* aLock) {
    std::lock_guard<std::mutex> guard(mutex);
    if (list) list->Remove(aLock);
  }
  // Hands out the list itself, not a copy; the mutex covers only the reading of the pointer.
  std::shared_ptr<TZQList<void*, int32_t>> Get() {
    std::lock_guard<std::mutex> guard(mutex);
    return list;
  }
};

// Locks may outlive static destruction, so the registries stay to the end.
TRegistry& CSRegistry() {
  // Built on first use, so a lock constructed during static initialisation can already register.
  static TRegistry* r = new TRegistry;
  return *r;
}
TRegistry& MREWRegistry() {
  static TRegistry* r = new TRegistry;
  return *r;
}

// Log mode has no item before the first entry has been recorded; the text is then empty.
std::string TextOf(const IZQThreadItemPtr& aItem) { return aItem ? aItem->GetDebugText() : std::string(); }

}  // namespace

// With 10000000 ticks a second, 25000000 ticks give 2.5.
double ZQTicksToSeconds(int64_t aTicks) { return static_cast<double>(aTicks) * g_secondsPerTick; }

std::shared_ptr<TZQList<void*, int32_t>> ZQCriticalSectionRegistry() { return CSRegistry().Get(); }
std::shared_ptr<TZQList<void*, int32_t>> ZQMREWSynchronizerRegistry() { return MREWRegistry().Get(); }

// ---- thread items ------------------------------------------------------------

TZQThreadItem::TZQThreadItem(TZQCallStackLocationInfoArray aCallStack)
    : FThreadID(GetCurrentThreadId()),
      FThreadName(GetCurrentThreadName()),
      FCallStack(std::move(aCallStack)) {}

// Level 0 is the code that used the lock, level 1 its caller. A level outside the stack gives an
// empty name, so callers need not know the depth.
std::string TZQThreadItem::LongProcName(int32_t aLevel) {
  if (aLevel < 0 || static_cast<size_t>(aLevel) >= FCallStack.size()) return {};
  return FCallStack[static_cast<size_t>(aLevel)].ProcedureName;
}

std::string TZQThreadItem::ShortProcName(int32_t aLevel) {
  return ExtractShortProcName(LongProcName(aLevel));
}

// Caller first, then the procedure: thread 7 named Worker, with caller Save and procedure
// TStore.Put, reads "{7|Worker}Save -> TStore.Put".
std::string TZQThreadItem::GetDebugText() {
  return Format("{%d|%s}%s -> %s", {FThreadID, FThreadName, ShortProcName(1), LongProcName(0)});
}

IZQDataPtr TZQThreadItem::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("ThreadID", AsInteger(FThreadID));
  data->WriteText("ThreadName", Utf8ToUtf16(FThreadName));
  IZQDataPtr stack = data->WriteZQData("CallStack");
  // Entries are named from "1", so stack level 0 is stored as "1".
  for (size_t i = 0; i < FCallStack.size(); ++i)
    stack->WriteText(
        std::to_string(i + 1),
        Utf8ToUtf16(Format("%s (ln=%d)", {FCallStack[i].ProcedureName, FCallStack[i].LineNumber})));
  return data;
}

TZQWaitQueueThreadItem::TZQWaitQueueThreadItem(TZQCallStackLocationInfoArray aCallStack)
    : TZQThreadItem(std::move(aCallStack)), FWaitSince(Now()) {}

// Extends the common record with the waiting time up to this call; the item itself is not changed.
IZQDataPtr TZQWaitQueueThreadItem::SaveToZQData() {
  IZQDataPtr data = TZQThreadItem::SaveToZQData();
  data->WriteInt64("WaitSince", FWaitSince);
  // Seconds, whatever the name says: stored files carry it so.
  data->WriteDouble("ElapsedMiliSec", ZQTicksToSeconds(Now() - FWaitSince));
  return data;
}

// StatsEnter builds the record after it has entered and does not call Entered on it, so the clock
// of the first session starts here.
TZQCSThreadStat::TZQCSThreadStat(TZQCallStackLocationInfoArray aCallStack)
    : TZQThreadItem(std::move(aCallStack)), FLastEnteringTime(Now()) {}

// Run by the new holder under the lock of the list, because the stack and the name are plain
// strings that other threads read under that lock. The name is read afresh, as a thread may have
// been renamed since.
void TZQCSThreadStat::Entered(const TZQCallStackLocationInfoArray& aCallStack) {
  FSessionCollisions.store(0);
  FEnters.fetch_add(1);
  FCallStack = aCallStack;
  FThreadName = GetCurrentThreadName();
  FLastEnteringTime.store(Now());
}

// Run by the thread that has to wait, on the holder's record; several waiters may do so at once.
void TZQCSThreadStat::Collided() {
  FCollisions.fetch_add(1);
  const uint32_t session = FSessionCollisions.fetch_add(1) + 1;
  // A failed exchange reloads max. With max 2 and session 3 it stores 3; if another waiter stored
  // 4 meanwhile, 3 > 4 ends the loop without lowering it.
  uint32_t max = FMaxSessionCollisions.load();
  while (session > max && !FMaxSessionCollisions.compare_exchange_weak(max, session)) {
  }
}

// Call it before the section is left: after that the same thread could enter anew and restart the
// clock that is read here.
void TZQCSThreadStat::Leaved() {
  FLeaves.fetch_add(1);
  FTotalOwnedTime.fetch_add(Now() - FLastEnteringTime.load());
}

IZQDataPtr TZQCSThreadStat::SaveToZQData() {
  IZQDataPtr data = TZQThreadItem::SaveToZQData();
  // Read once, so that the written count and the divisor of the average are the same number.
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
  // Left out until a session has ended, which also avoids dividing by 0. Four seconds over eight
  // leaves give 0.5.
  if (leaves != 0) data->WriteDouble("AvgOwnedSec", ZQTicksToSeconds(owned) / leaves);
  return data;
}

// ---- free-time meter -----------------------------------------------------------

TZQFreeTimeMgr::TZQFreeTimeMgr() {
  // One reading for both, so a new meter counts as free from the very moment of its creation.
  const int64_t now = Now();
  FCreateTime.store(now);
  FFreeSince.store(now);
}

// Only the step from 0 to 1 ends a free span; further blockers just raise the count. Free since
// 100 and blocked at 160 adds 60, and a second blocker at 170 adds nothing.
void TZQFreeTimeMgr::BeginBlocked() {
  if (FBlockCount.Increment() != 1) return;
  const int64_t now = Now();
  FLockedSince.store(now);
  FCollectedFreeTime.fetch_add(now - FFreeSince.load());
}

// The last blocker starts the next free span. Each BeginBlocked needs exactly one EndBlocked, or
// the count never returns to 0 and no more free time is gathered.
void TZQFreeTimeMgr::EndBlocked() {
  if (FBlockCount.Decrement() == 0) FFreeSince.store(Now());
}

// Means something only while blocked, as EndBlocked leaves FLockedSince as it was. The
// LockTimeInSec methods therefore look at their counters first.
double TZQFreeTimeMgr::BlockedTimeInSec() { return ZQTicksToSeconds(Now() - FLockedSince.load()); }

IZQDataPtr TZQFreeTimeMgr::SaveToZQData() {
  // All spans below are measured against this single reading.
  const int64_t now = Now();
  const int32_t blocks = FBlockCount.Value();
  const int64_t created = FCreateTime.load();
  const int64_t freeSince = FFreeSince.load();
  const int64_t collected = FCollectedFreeTime.load();
  const int64_t elapsed = now - created;
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("BlockCount", blocks);
  data->WriteInt64("CreateTime", created);
  data->WriteInt64("ElapsedTime", elapsed);
  data->WriteInt64("FreeSince", freeSince);
  data->WriteInt64("LockedSince", FLockedSince.load());
  // A free span still running is not yet in the sum, so it is added here: 60 collected, free since
  // 200 and now 230 give 90.
  data->WriteInt64("CollectedFreeTime", collected + (blocks == 0 ? now - freeSince : 0));
  data->WriteDouble("FreeTimeRatio",
                    elapsed != 0 ? static_cast<double>(collected) / static_cast<double>(elapsed) : 0.0);
  return data;
}

// ---- TZQSynchronObject ----------------------------------------------------------

TZQSynchronObject::TZQSynchronObject(bool aKeepCreateLine, const std::source_location& aCreator) {
  // Without the wish to keep it the line stays empty, and SaveToZQData writes it so.
  if (aKeepCreateLine) FCreateLine = CallerProcLocation(aCreator);
}

IZQDataPtr TZQSynchronObject::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteText("CreateLine", Utf8ToUtf16(FCreateLine));
  return data;
}

// ---- TZQCriticalSection ----------------------------------------------------------

using CSFlag = TZQCriticalSectionLogFlag;

TZQCriticalSection::TZQCriticalSection(TZQCriticalSectionLogFlagsSet aLogOptions,
                                       std::source_location aCreator)
    : TZQSynchronObject(aLogOptions.Contains(CSFlag::csGenerateStats), aCreator), FLogFlags(aLogOptions) {
  // What remains after taking out these three needs a hook on each entry. {csDontRegister,
  // csLogCreate} leaves nothing and gives the plain path; {csDontRegister, csLogEnter} leaves
  // csLogEnter and gives the logging pair.
  const TZQCriticalSectionLogFlagsSet diagnostics =
      aLogOptions -
      TZQCriticalSectionLogFlagsSet{CSFlag::csDontRegister, CSFlag::csLogCreate, CSFlag::csLogDestroy};
  if (diagnostics.Empty()) {
    // The section's own operations: no flag test on the plain path.
    FAcquireProc = BindMethod<&WinCriticalSection::Enter>(&FSection);
    FReleaseProc = BindMethod<&WinCriticalSection::Leave>(&FSection);
  } else {
    // Statistics win over mere logging, since StatsEnter and StatsLeave also honour the log flags.
    // The meter and both lists must exist before the first entry, as these methods use them
    // without a test.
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
    // Only diagnostic locks reach this point; a plain one is never registered.
    if (!aLogOptions.Contains(CSFlag::csDontRegister)) {
      CSRegistry().Add(this);
      FRegistered = true;
    }
  }
  if (aLogOptions.Contains(CSFlag::csLogCreate))
    LogCallerArgs(SetToStringArray(TypeInfo<TZQCriticalSectionLogFlag>(), aLogOptions.Bytes()), aCreator);
}

TZQCriticalSection::~TZQCriticalSection() {
  // The number logged is the entries not yet left. It is 0 on the plain path, which does not touch
  // the counter.
  if (FLogFlags.Contains(CSFlag::csLogDestroy)) LogCallerArgs({std::to_string(FLockCounter.load())});
  if (FRegistered) CSRegistry().Remove(this);
}

// aCreator defaults at the call of Create and is passed on, so the log names Create's caller and
// not this function.
std::shared_ptr<TZQCriticalSection> TZQCriticalSection::Create(TZQCriticalSectionLogFlagsSet aLogOptions,
                                                               std::source_location aCreator) {
  return std::make_shared<TZQCriticalSection>(aLogOptions, aCreator);
}

// Hands out the operations chosen by the constructor, so users of the pair get the same
// diagnostics. On the plain path they lead directly to FSection.
void TZQCriticalSection::GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) {
  aEnter = FAcquireProc;
  aLeave = FReleaseProc;
}

// Asks by trying. The section is recursive, so the holder itself gets in and receives false: true
// means that another thread holds it. The answer may be out of date on return.
bool TZQCriticalSection::IsLocked() {
  if (!FSection.TryEnter()) return true;
  FSection.Leave();
  return false;
}

// Logging mode fills the item and statistics mode the record, never both. Leaving clears neither,
// so this is the last thread known to have entered, and 0 before the first entry or on the plain
// path.
uint32_t TZQCriticalSection::LockingThreadID() {
  if (IZQThreadItemPtr item = LogCollisionThread()) return item->GetThreadID();
  if (TZQCSThreadStat* stat = FLockingThreadStat.load()) return stat->ThreadID();
  return 0;
}

std::string TZQCriticalSection::GetLockerDebugText() {
  if (IZQThreadItemPtr item = LogCollisionThread()) return item->GetDebugText();
  return LockingThreadStatText();
}

std::string TZQCriticalSection::LockingThreadStatText() {
  if (!FThreadStats) return {};
  // The text is built from the record's name and stack, which Entered replaces under this same
  // lock.
  TListLock guard(*FThreadStats);
  TZQCSThreadStat* stat = FLockingThreadStat.load();
  return stat ? stat->GetDebugText() : std::string();
}

// -1 means not measured, 0 not held at present; otherwise the time since the section was last
// taken from the free state.
double TZQCriticalSection::LockTimeInSec() {
  if (!FFreeTimeMgr) return -1;
  if (FLockCounter.load() <= 0) return 0;
  return FFreeTimeMgr->BlockedTimeInSec();
}

__attribute__((noinline)) void TZQCriticalSection::LogEnter() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  // Logged before the attempt, so the line appears even when the thread then waits for ever.
  if (FLogFlags.Contains(CSFlag::csLogEnter))
    LogDebugMessageFmt("CS-ENTER: %s (from %s)", {names.name, names.from});
  // The trial entry detects a collision. A nested entry by the holder succeeds at once and is not
  // counted as one.
  if (!FSection.TryEnter()) {
    if (FLogFlags.Contains(CSFlag::csLogCollision))
      LogDebugMessageFmt("%s (from %s) CS-COLLIDED with %s",
                         {names.name, names.from, TextOf(LogCollisionThread())});
    FSection.Enter();
  }
  FLockCounter.fetch_add(1);
  // Stored from inside the section, so only the holder writes it. The stack is moved last; the
  // names above are copies.
  FLogCollisionThread.store(std::make_shared<TZQThreadItem>(std::move(stack)));
}

void TZQCriticalSection::LogLeave() {
  if (FLogFlags.Contains(CSFlag::csLogLeave)) {
    // Read before leaving, because the next holder replaces the item. It names the code that
    // entered, not the code that leaves.
    IZQThreadItemPtr item = LogCollisionThread();
    LogDebugMessageFmt("CS-LEAVE: %s (from %s)", {item ? item->LongProcName(0) : std::string(),
                                                  item ? item->ShortProcName(1) : std::string()});
  }
  // Lowered while still inside, so that the section is not free with the old count standing.
  FLockCounter.fetch_sub(1);
  FSection.Leave();
}

// Enters the section and books the entry on the thread's own record. The list lock is not held
// while waiting for the section: the holder needs that lock to finish its own entry.
__attribute__((noinline)) void TZQCriticalSection::StatsEnter() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(CSFlag::csLogEnter))
    LogDebugMessageFmt("CS-ENTER: %s (from %s)", {names.name, names.from});
  if (!FSection.TryEnter()) {
    if (FLogFlags.Contains(CSFlag::csLogCollision))
      LogDebugMessageFmt("%s (from %s) CS-COLLIDED with %s",
                         {names.name, names.from, LockingThreadStatText()});
    // Queued before the wait, so that a dump or a leaving holder can see who waits.
    TZQWaitQueueThreadItem* wait = EnqueueWaiter(*FWaitQueue, FMaxQueueLength, stack);
    FCollisions.fetch_add(1);
    // Charged to the holder; before its first entry is recorded there is
    // no one to charge.
    if (TZQCSThreadStat* holder = FLockingThreadStat.load()) holder->Collided();
    FSection.Enter();
    // Taken out only once the section is held; wait must not be used after this.
    FWaitQueue->Remove(wait);
  }
  // From here on the thread is inside the section, so the counter and the meter move for one
  // holder at a time.
  FLockCounter.fetch_add(1);
  FFreeTimeMgr->BeginBlocked();
  FEnters.fetch_add(1);
  const uint32_t self = GetCurrentThreadId();
  // Guards the search, the change of the record's strings and the adding of a new record, against
  // dumps and debug texts in other threads.
  TListLock guard(*FThreadStats);
  for (int32_t i = 0, n = FThreadStats->GetCount(); i < n; ++i) {
    auto* stat = static_cast<TZQCSThreadStat*>(FThreadStats->GetItem(i));
    // One record per thread id, found by a walk through the list. A thread that comes back
    // continues its old record.
    if (stat->ThreadID() == self) {
      FLockingThreadStat.store(stat);
      stat->Entered(stack);
      return;
    }
  }
  // The first entry of this thread: the record takes its id and name from the thread that builds
  // it, which is the holder.
  auto* stat = new TZQCSThreadStat(std::move(stack));
  FThreadStats->Add(stat);
  FLockingThreadStat.store(stat);
}

void TZQCriticalSection::StatsLeave() {
  // The caller holds the section, so the record named here is its own.
  TZQCSThreadStat* stat = FLockingThreadStat.load();
  if (FLogFlags.Contains(CSFlag::csLogLeave))
    LogDebugMessageFmt("CS-LEAVE: %s (from %s); %d threads wait",
                       {stat ? stat->LongProcName(0) : std::string(),
                        stat ? stat->ShortProcName(1) : std::string(), FWaitQueue->GetCount()});
  FLeaves.fetch_add(1);
  if (stat) stat->Leaved();
  // Ended before the section is released, so the next holder's BeginBlocked finds the count at 0
  // and opens a new span. After a nested entry the count stays above 0 and the span goes on.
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
    // Keeps the holder's strings still while they are copied, and ends with this block, before
    // SaveRecordList takes the same lock.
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
  // Written in each mode; -1 tells a reader that no statistics were kept.
  data->WriteDouble("LockTimeInSec", LockTimeInSec());
  if (FThreadStats) SaveRecordList(data, *FThreadStats, "ThreadStatsCount", "ThreadStats");
  if (FWaitQueue) SaveRecordList(data, *FWaitQueue, "WaitQueueLength", "WaitQueue");
  data->WriteInteger("MaxQueueLength", FMaxQueueLength.Value());
  return data;
}

// ---- TZQMREWThreadStat ------------------------------------------------------------

namespace {
// Raises aMax to aValue and never lowers it. A failed exchange reloads max, so the loop ends as
// soon as another thread has stored the same or more.
void RaiseMax(std::atomic<uint32_t>& aMax, uint32_t aValue) {
  uint32_t max = aMax.load();
  while (aValue > max && !aMax.compare_exchange_weak(max, aValue)) {
  }
}
}  // namespace

TZQMREWThreadStat::TZQMREWThreadStat(TZQCallStackLocationInfoArray aCallStack)
    : TZQThreadItem(std::move(aCallStack)) {}

// Opens a read session. The caller holds the list lock for the sake of the stack and the name; the
// time is taken last.
void TZQMREWThreadStat::BeginRead(const TZQCallStackLocationInfoArray& aCallStack) {
  FSessionReadCollisions.store(0);
  FBeginReads.fetch_add(1);
  FCallStack = aCallStack;
  FThreadName = GetCurrentThreadName();
  FLastReadEnteringTime.store(Now());
}

// Adds the time since this thread's latest BeginRead.
void TZQMREWThreadStat::EndRead() {
  FEndReads.fetch_add(1);
  FTotalOwnedReadTime.fetch_add(Now() - FLastReadEnteringTime.load());
}

// Stack and name are shared with the read side, so the record shows whichever of the two the
// thread began last.
void TZQMREWThreadStat::BeginWrite(const TZQCallStackLocationInfoArray& aCallStack) {
  FSessionWriteCollisions.store(0);
  FBeginWrites.fetch_add(1);
  FCallStack = aCallStack;
  FThreadName = GetCurrentThreadName();
  FLastWriteEnteringTime.store(Now());
}

void TZQMREWThreadStat::EndWrite() {
  FEndWrites.fetch_add(1);
  FTotalOwnedWriteTime.fetch_add(Now() - FLastWriteEnteringTime.load());
}

// Run by a reader on the writer's record, so atomics alone must do; the stack and the name are
// left untouched.
void TZQMREWThreadStat::CollidedWithRead() {
  FReadCollisions.fetch_add(1);
  RaiseMax(FMaxSessionReadCollisions, FSessionReadCollisions.fetch_add(1) + 1);
}

void TZQMREWThreadStat::CollidedWithWrite() {
  FWriteCollisions.fetch_add(1);
  RaiseMax(FMaxSessionWriteCollisions, FSessionWriteCollisions.fetch_add(1) + 1);
}

// The unsigned difference stays right when the counts wrap: 2 begun and 4294967295 ended give 3.
int32_t TZQMREWThreadStat::GetCurrentReads() const {
  return static_cast<int32_t>(FBeginReads.load() - FEndReads.load());
}

int32_t TZQMREWThreadStat::GetCurrentWrites() const {
  return static_cast<int32_t>(FBeginWrites.load() - FEndWrites.load());
}

IZQDataPtr TZQMREWThreadStat::SaveToZQData() {
  IZQDataPtr data = TZQThreadItem::SaveToZQData();
  // Held in locals so that the averages below divide by the very counts that are written.
  const uint32_t endReads = FEndReads.load();
  const uint32_t endWrites = FEndWrites.load();
  const int64_t readTime = FTotalOwnedReadTime.load();
  const int64_t writeTime = FTotalOwnedWriteTime.load();
  data->WriteInteger("BeginReads", AsInteger(FBeginReads.load()));
  data->WriteInteger("EndReads", AsInteger(endReads));
  data->WriteInteger("BeginWrites", AsInteger(FBeginWrites.load()));
  data->WriteInteger("EndWrites", AsInteger(endWrites));
  data->WriteInteger("ReadCollisions", AsInteger(FReadCollisions.load()));
  data->WriteInteger("WriteCollisions", AsInteger(FWriteCollisions.load()));
  data->WriteInteger("SessionReadCollisions", AsInteger(FSessionReadCollisions.load()));
  data->WriteInteger("MaxSessionReadCollisions", AsInteger(FMaxSessionReadCollisions.load()));
  data->WriteInteger("SessionWriteCollisions", AsInteger(FSessionWriteCollisions.load()));
  data->WriteInteger("MaxSessionWriteCollisions", AsInteger(FMaxSessionWriteCollisions.load()));
  data->WriteInt64("TotalOwnedReadTime", readTime);
  data->WriteInt64("TotalOwnedWriteTime", writeTime);
  data->WriteInt64("LastReadEnteringTime", FLastReadEnteringTime.load());
  data->WriteInt64("LastWriteEnteringTime", FLastWriteEnteringTime.load());
  data->WriteDouble("TotalOwnedReadSec", ZQTicksToSeconds(readTime));
  data->WriteDouble("TotalOwnedWriteSec", ZQTicksToSeconds(writeTime));
  // Each average appears only after a matching end, which keeps the divisor above 0.
  if (endReads != 0) data->WriteDouble("AvgOwnedReadSec", ZQTicksToSeconds(readTime) / endReads);
  if (endWrites != 0) data->WriteDouble("AvgOwnedWriteSec", ZQTicksToSeconds(writeTime) / endWrites);
  return data;
}

// ---- TZQMREWSynchronizer -------------------------------------------------------------

using RWFlag = TZQMREWLogFlag;

TZQMREWSynchronizer::TZQMREWSynchronizer(TZQMREWLogFlagsSet aLogOptions, std::source_location aCreator)
    : FLogFlags(aLogOptions) {
  // Only a synchroniser with statistics keeps its creation line; in the other modes the dump shows
  // it empty.
  if (aLogOptions.Contains(RWFlag::rwGenerateStats)) FCreateLine = CallerProcLocation(aCreator);
  const TZQMREWLogFlagsSet diagnostics =
      aLogOptions - TZQMREWLogFlagsSet{RWFlag::rwDontRegister, RWFlag::rwLogCreate, RWFlag::rwLogDestroy};
  using Sync = TMultiReadExclusiveWriteSynchronizer;
  using Self = TZQMREWSynchronizer;
  // Bound to FSync itself: calls bypass this class, so no counter here moves and the reading and
  // writing queries answer as if idle.
  if (diagnostics.Empty()) {
    FBeginReadProc = BindMethod<&Sync::BeginRead>(&FSync);
    FEndReadProc = BindMethod<&Sync::EndRead>(&FSync);
    FBeginWriteFunc = BindMethod<&Sync::BeginWrite>(&FSync);
    FEndWriteProc = BindMethod<&Sync::EndWrite>(&FSync);
  } else {
    // With statistics the Stats* set also does the logging. Its methods use the meters and lists
    // below without a test for null.
    if (aLogOptions.Contains(RWFlag::rwGenerateStats)) {
      FBeginReadProc = BindMethod<&Self::StatsBeginRead>(this);
      FEndReadProc = BindMethod<&Self::StatsEndRead>(this);
      FBeginWriteFunc = BindMethod<&Self::StatsBeginWrite>(this);
      FEndWriteProc = BindMethod<&Self::StatsEndWrite>(this);
      FReadFreeTimeMgr = std::make_shared<TZQFreeTimeMgr>();
      FWriteFreeTimeMgr = std::make_shared<TZQFreeTimeMgr>();
      FThreadStats = NewOwningList();
      FReadWaitQueue = NewOwningList();
      FWriteWaitQueue = NewOwningList();
    } else {
      FBeginReadProc = BindMethod<&Self::LogBeginRead>(this);
      FEndReadProc = BindMethod<&Self::LogEndRead>(this);
      FBeginWriteFunc = BindMethod<&Self::LogBeginWrite>(this);
      FEndWriteProc = BindMethod<&Self::LogEndWrite>(this);
    }
    // As with the critical section, a synchroniser on the platform's operations is not registered.
    if (!aLogOptions.Contains(RWFlag::rwDontRegister)) {
      MREWRegistry().Add(this);
      FRegistered = true;
    }
  }
  if (aLogOptions.Contains(RWFlag::rwLogCreate))
    LogCallerArgs(SetToStringArray(TypeInfo<TZQMREWLogFlag>(), aLogOptions.Bytes()), aCreator);
}

TZQMREWSynchronizer::~TZQMREWSynchronizer() {
  // Logs the reads and writes still open; both show 0 when the platform's own operations were
  // bound.
  if (FLogFlags.Contains(RWFlag::rwLogDestroy))
    LogCallerArgs({std::to_string(FReadCounter.load()), std::to_string(FWriteCounter.load())});
  if (FRegistered) MREWRegistry().Remove(this);
}

std::shared_ptr<TZQMREWSynchronizer> TZQMREWSynchronizer::Create(TZQMREWLogFlagsSet aLogOptions,
                                                                 std::source_location aCreator) {
  return std::make_shared<TZQMREWSynchronizer>(aLogOptions, aCreator);
}

// The methods point into this object or its FSync, so whoever keeps them must also keep the
// synchroniser alive.
void TZQMREWSynchronizer::GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                                          TZQMREWBeginWriteMethod& aBeginWrite, TThreadMethod& aEndWrite) {
  aBeginRead = FBeginReadProc;
  aEndRead = FEndReadProc;
  aBeginWrite = FBeginWriteFunc;
  aEndWrite = FEndWriteProc;
}

// The item comes from logging mode, the record from statistics mode. Both stay after EndWrite; 0
// means that no write has been recorded.
uint32_t TZQMREWSynchronizer::WritingThreadID() {
  if (IZQThreadItemPtr item = FLogCollisionThread.load()) return item->GetThreadID();
  if (TZQMREWThreadStat* stat = FWritingThreadStat.load()) return stat->ThreadID();
  return 0;
}

std::string TZQMREWSynchronizer::GetWriterDebugText() {
  if (IZQThreadItemPtr item = FLogCollisionThread.load()) return item->GetDebugText();
  return WritingThreadStatText();
}

std::string TZQMREWSynchronizer::WritingThreadStatText() {
  if (!FThreadStats) return {};
  // The writer's name and stack may be rewritten by its next begin, which runs under this lock. Do
  // not call this method where the lock of FSync is awaited with the list held.
  TListLock guard(*FThreadStats);
  TZQMREWThreadStat* stat = FWritingThreadStat.load();
  return stat ? stat->GetDebugText() : std::string();
}

double TZQMREWSynchronizer::LockTimeInSec() {
  if (!FReadFreeTimeMgr || !FWriteFreeTimeMgr) return -1;
  const bool reading = FReadCounter.load() > 0;
  const bool writing = FWriteCounter.load() > 0;
  // Both can hold when a thread nests a read and a write. The longer one counts: read for 3
  // seconds and written for 1 gives 3.
  if (reading && writing)
    return std::max(FReadFreeTimeMgr->BlockedTimeInSec(), FWriteFreeTimeMgr->BlockedTimeInSec());
  if (reading) return FReadFreeTimeMgr->BlockedTimeInSec();
  if (writing) return FWriteFreeTimeMgr->BlockedTimeInSec();
  return 0;
}

// Needs the list lock, since it walks by index. Null means that the thread has not yet read or
// written here.
TZQMREWThreadStat* TZQMREWSynchronizer::FindThreadStat(uint32_t aThreadID) {
  for (int32_t i = 0, n = FThreadStats->GetCount(); i < n; ++i) {
    auto* stat = static_cast<TZQMREWThreadStat*>(FThreadStats->GetItem(i));
    if (stat->ThreadID() == aThreadID) return stat;
  }
  return nullptr;
}

TZQMREWThreadStat* TZQMREWSynchronizer::FindOrAddThreadStat(uint32_t aThreadID) {
  if (TZQMREWThreadStat* stat = FindThreadStat(aThreadID)) return stat;
  // Starts with an empty stack; BeginRead or BeginWrite, called next by the same thread, fills it.
  // The id comes from the running thread and not from aThreadID, so the two must agree.
  auto* stat = new TZQMREWThreadStat({});
  FThreadStats->Add(stat);
  return stat;
}

// Compares the shared counters with the caller's own share. The answers are a snapshot: other
// threads may begin or end before the caller reaches FSync.
void TZQMREWSynchronizer::JudgeOthers(bool& aOthersRead, bool& aOtherWrites) {
  TListLock guard(*FThreadStats);
  const int32_t reads = FReadCounter.load();
  const int32_t writes = FWriteCounter.load();
  if (const TZQMREWThreadStat* own = FindThreadStat(GetCurrentThreadId())) {
    // With 3 reads open and 1 of them ours, 1 < 3 tells that others read. With 2 open and both
    // ours, 2 < 2 is false, so nested reads are no company.
    aOthersRead = own->GetCurrentReads() < reads;
    aOtherWrites = own->GetCurrentWrites() < writes;
  } else {
    // Without a record the thread has nothing open here, so each open read or write belongs to
    // someone else.
    aOthersRead = reads > 0;
    aOtherWrites = writes > 0;
  }
}

__attribute__((noinline)) void TZQMREWSynchronizer::StatsBeginRead() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginRead))
    LogDebugMessageFmt("MREW-BEGINREAD: %s (from %s)", {names.name, names.from});
  bool othersRead = false, otherWrites = false;
  // Asked before entering, while a writer that will hold this read up is still counted. The list
  // lock is free again on return, so the wait below does not stop that writer from finishing.
  JudgeOthers(othersRead, otherWrites);
  TZQWaitQueueThreadItem* wait = nullptr;
  if (otherWrites) {
    FReadCollisionWithWrite.fetch_add(1);
    if (TZQMREWThreadStat* writer = FWritingThreadStat.load()) writer->CollidedWithRead();
    if (FLogFlags.Contains(RWFlag::rwLogCollidedReadWithWrite))
      LogDebugMessageFmt("%s (from %s) MREW-CollidedREADwithWRITE: %s",
                         {names.name, names.from, WritingThreadStatText()});
    // Only a foreign writer makes a reader queue; other readers do not hold it up.
    wait = EnqueueWaiter(*FReadWaitQueue, FMaxReadQueueLength, stack);
  }
  FSync.BeginRead();
  // Raised after the wait, so the counter shows reads in progress and not reads that wait.
  FReadCounter.fetch_add(1);
  if (wait) FReadWaitQueue->Remove(wait);
  // Uses the snapshot from before the entry, in which this read was not yet counted.
  if (othersRead) {
    FSimultaneousReads.fetch_add(1);
    if (FLogFlags.Contains(RWFlag::rwLogSimultanReads))
      LogDebugMessageFmt("MREW-SIMULTANREAD: %s (from %s)", {names.name, names.from});
  }
  FReadFreeTimeMgr->BeginBlocked();
  FBeginReads.fetch_add(1);
  // Taken only once the read lock is held. The record's own count then rises, so the thread's next
  // JudgeOthers leaves this read out.
  TListLock guard(*FThreadStats);
  FindOrAddThreadStat(GetCurrentThreadId())->BeginRead(stack);
}

void TZQMREWSynchronizer::StatsEndRead() {
  FEndReads.fetch_add(1);
  TZQMREWThreadStat* own = nullptr;
  {
    TListLock guard(*FThreadStats);
    // The pointer is used beyond the lock: records are not removed, and only the thread itself
    // rewrites its stack. Null is allowed for and skips the record's part.
    own = FindThreadStat(GetCurrentThreadId());
    if (own) own->EndRead();
  }
  if (FLogFlags.Contains(RWFlag::rwLogEndRead))
    LogDebugMessageFmt("MREW-ENDREAD: %s (from %s); %d threads wait for write",
                       {own ? own->LongProcName(0) : std::string(),
                        own ? own->ShortProcName(1) : std::string(), FWriteWaitQueue->GetCount()});
  FReadFreeTimeMgr->EndBlocked();
  // Lowered before the real lock is released, so a thread that judges after the release no longer
  // sees this read.
  FReadCounter.fetch_sub(1);
  FSync.EndRead();
}

// Takes the write lock and makes the caller's record the writer's. A thread that turns its only
// read into a write finds 1 < 1 false and counts no collision with itself.
__attribute__((noinline)) bool TZQMREWSynchronizer::StatsBeginWrite() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginWrite))
    LogDebugMessageFmt("MREW-BEGINWRITE: %s (from %s)", {names.name, names.from});
  bool othersRead = false, otherWrites = false;
  JudgeOthers(othersRead, otherWrites);
  if (othersRead) {
    FWriteCollisionsWithRead.fetch_add(1);
    if (FLogFlags.Contains(RWFlag::rwLogCollidedWriteWithRead))
      LogDebugMessageFmt("%s (from %s) MREW-CollidedWRITEwithREAD: %d",
                         {names.name, names.from, FReadCounter.load()});
  }
  if (otherWrites) {
    FWriteCollisionsWithWrite.fetch_add(1);
    if (TZQMREWThreadStat* writer = FWritingThreadStat.load()) writer->CollidedWithWrite();
    if (FLogFlags.Contains(RWFlag::rwLogCollidedWriteWithWrite))
      LogDebugMessageFmt("%s (from %s) MREW-CollidedWRITEwithWRITE: %s",
                         {names.name, names.from, WritingThreadStatText()});
  }
  // One wait item even if both readers and a writer stand in the way; the two collision counters
  // above are raised separately.
  TZQWaitQueueThreadItem* wait =
      othersRead || otherWrites ? EnqueueWaiter(*FWriteWaitQueue, FMaxWriteQueueLength, stack) : nullptr;
  // The answer is only passed on. The write counts as begun whether it is true or false, so
  // EndWrite is due in both cases.
  const bool result = FSync.BeginWrite();
  FWriteCounter.fetch_add(1);
  // The item is out of the queue before the write is worked on; it may be gone after this line.
  if (wait) FWriteWaitQueue->Remove(wait);
  FWriteFreeTimeMgr->BeginBlocked();
  FBeginWrites.fetch_add(1);
  TListLock guard(*FThreadStats);
  TZQMREWThreadStat* own = FindOrAddThreadStat(GetCurrentThreadId());
  // Set under the list lock and inside the write lock, so debug texts find a writer whose record
  // is already in the list.
  FWritingThreadStat.store(own);
  own->BeginWrite(stack);
  return result;
}

// The caller still holds the write lock, so the writer's record is its own. The release comes
// last, because the next writer replaces FWritingThreadStat.
void TZQMREWSynchronizer::StatsEndWrite() {
  TZQMREWThreadStat* writer = FWritingThreadStat.load();
  if (FLogFlags.Contains(RWFlag::rwLogEndWrite))
    LogDebugMessageFmt(
        "MREW-ENDWRITE: %s (from %s); %d read-threads wait; %d write-threads wait",
        {writer ? writer->LongProcName(0) : std::string(), writer ? writer->ShortProcName(1) : std::string(),
         FReadWaitQueue->GetCount(), FWriteWaitQueue->GetCount()});
  FEndWrites.fetch_add(1);
  if (writer) writer->EndWrite();
  // Closed before the release, so the next writer's span starts at its own entry and is not joined
  // to this one.
  FWriteFreeTimeMgr->EndBlocked();
  FWriteCounter.fetch_sub(1);
  FSync.EndWrite();
}

__attribute__((noinline)) void TZQMREWSynchronizer::LogBeginRead() {
  const TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginRead))
    LogDebugMessageFmt("MREW-BEGINREAD: %s (from %s)", {names.name, names.from});
  // A write by the calling thread itself is no collision. The counter rises a moment before the
  // writer's item is stored, so the item can still be null; the collision is then logged with an
  // empty text.
  if (FLogFlags.Contains(RWFlag::rwLogCollidedReadWithWrite) && FWriteCounter.load() > 0) {
    IZQThreadItemPtr writer = FLogCollisionThread.load();
    if (!writer || writer->GetThreadID() != GetCurrentThreadId())
      LogDebugMessageFmt("%s (from %s) MREW-CollidedREADwithWRITE: %s",
                         {names.name, names.from, TextOf(writer)});
  }
  FSync.BeginRead();
  // True from the second open read on. This mode keeps no count per thread, so a nested read of
  // the same thread is included.
  if (FReadCounter.fetch_add(1) + 1 > 1) {
    FSimultaneousReads.fetch_add(1);
    if (FLogFlags.Contains(RWFlag::rwLogSimultanReads))
      LogDebugMessageFmt("MREW-SIMULTANREAD: %s (from %s)", {names.name, names.from});
  }
}

__attribute__((noinline)) void TZQMREWSynchronizer::LogEndRead() {
  if (FLogFlags.Contains(RWFlag::rwLogEndRead)) {
    // Readers leave no item behind in this mode, so the names come from a fresh stack of the code
    // that ends the read. It is captured only when the line is wanted.
    const TCallerNames names(CaptureCallerStack());
    LogDebugMessageFmt("MREW-ENDREAD: %s (from %s)", {names.name, names.from});
  }
  // Lowered first, so that a writer let in by the release does not still find this read counted.
  FReadCounter.fetch_sub(1);
  FSync.EndRead();
}

__attribute__((noinline)) bool TZQMREWSynchronizer::LogBeginWrite() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginWrite))
    LogDebugMessageFmt("MREW-BEGINWRITE: %s (from %s)", {names.name, names.from});
  // Decided before the wait, while the other writer is still the one on record.
  if (FLogFlags.Contains(RWFlag::rwLogCollidedWriteWithWrite) && FWriteCounter.load() > 0) {
    IZQThreadItemPtr writer = FLogCollisionThread.load();
    if (!writer || writer->GetThreadID() != GetCurrentThreadId())
      LogDebugMessageFmt("%s (from %s) MREW-CollidedWRITEwithWRITE: %s",
                         {names.name, names.from, TextOf(writer)});
  }
  const bool result = FSync.BeginWrite();
  FWriteCounter.fetch_add(1);
  // Replaced only inside the write lock. It stays after EndWrite, which is why WritingThreadID can
  // name the last writer.
  FLogCollisionThread.store(std::make_shared<TZQThreadItem>(std::move(stack)));
  return result;
}

void TZQMREWSynchronizer::LogEndWrite() {
  if (FLogFlags.Contains(RWFlag::rwLogEndWrite)) {
    // The stack stored at the begin is used, so the line names the code that opened the write.
    IZQThreadItemPtr writer = FLogCollisionThread.load();
    LogDebugMessageFmt("MREW-ENDWRITE: %s (from %s)", {writer ? writer->LongProcName(0) : std::string(),
                                                       writer ? writer->ShortProcName(1) : std::string()});
  }
  // Counter before lock: the next writer raises it again as soon as it is in.
  FWriteCounter.fetch_sub(1);
  FSync.EndWrite();
}

// Can run while the synchroniser is in use. The counters are read one after another without a
// common lock, so they need not agree with each other to the last unit.
IZQDataPtr TZQMREWSynchronizer::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteText("CreateLine", Utf8ToUtf16(FCreateLine));
  data->WriteInteger("ReadCounter", FReadCounter.load());
  data->WriteInteger("WriteCounter", FWriteCounter.load());
  data->WriteInteger("BeginReads", AsInteger(FBeginReads.load()));
  data->WriteInteger("EndReads", AsInteger(FEndReads.load()));
  data->WriteInteger("BeginWrites", AsInteger(FBeginWrites.load()));
  data->WriteInteger("EndWrites", AsInteger(FEndWrites.load()));
  data->WriteInteger("SimultaneousReads", AsInteger(FSimultaneousReads.load()));
  data->WriteInteger("WriteCollisionsWithRead", AsInteger(FWriteCollisionsWithRead.load()));
  data->WriteInteger("WriteCollisionsWithWrite", AsInteger(FWriteCollisionsWithWrite.load()));
  // The writer's record is saved under the list lock, and again among all the records further
  // down.
  if (FThreadStats) {
    TListLock guard(*FThreadStats);
    if (TZQMREWThreadStat* writer = FWritingThreadStat.load())
      data->WriteZQData("WritingThreadStat", writer->SaveToZQData());
  }
  if (IZQThreadItemPtr item = FLogCollisionThread.load())
    data->WriteZQData("LogCollisionThread", item->SaveToZQData());
  if (FReadFreeTimeMgr) data->WriteZQData("ReadFreeTime", FReadFreeTimeMgr->SaveToZQData());
  if (FWriteFreeTimeMgr) data->WriteZQData("WriteFreeTime", FWriteFreeTimeMgr->SaveToZQData());
  data->WriteDouble("LockTimeInSec", LockTimeInSec());
  data->WriteZQData("MREW")->WriteInteger("RevisionLevel", AsInteger(FSync.RevisionLevel()));
  SaveLogFlags(data, FLogFlags);
  if (FThreadStats) SaveRecordList(data, *FThreadStats, "ThreadStatsCount", "ThreadStats");
  if (FReadWaitQueue) SaveRecordList(data, *FReadWaitQueue, "ReadWaitQueueLength", "ReadWaitQueue");
  // Written in each mode, also where the queue and its length are absent; without statistics it
  // stays at its starting value.
  data->WriteInteger("MaxReadQueueLength", FMaxReadQueueLength.Value());
  if (FWriteWaitQueue) SaveRecordList(data, *FWriteWaitQueue, "WriteWaitQueueLength", "WriteWaitQueue");
  data->WriteInteger("MaxWriteQueueLength", FMaxWriteQueueLength.Value());
  return data;
}

}  // namespace duzudora

// ===========================================================================
// TZQUniversalSynchronizer

namespace duzudora {

namespace {
// Ignores its argument, so the method below works without an object to point at.
void DoNothing(void*) {}
// A real method that does nothing, so callers run it like the others and need no test for an empty
// one.
TThreadMethod NoOperation() {
  TThreadMethod m;
  m.Code = &DoNothing;
  return m;
}
}  // namespace

// For users that need no locking: the four operations do nothing and no lock is held in FLock.
std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::CreateUnlocked() {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  s->FBeginRead = s->FEndRead = s->FBeginWrite = s->FEndWrite = NoOperation();
  return s;
}

// For locks with one enter and one leave. Reading and writing become the same operation, so
// readers exclude each other too. aLock must not be null, as it is called at once.
template <class L>
std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::OverEnterLeave(std::shared_ptr<L> aLock) {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  // Fetched while aLock still holds the lock; it is moved away further down.
  aLock->GetSynchMethods(s->FBeginRead, s->FEndRead);
  s->FBeginWrite = s->FBeginRead;
  s->FEndWrite = s->FEndRead;
  // The bound methods point into the lock without owning it, so this reference keeps them valid as
  // long as the synchroniser lives.
  s->FLock = std::move(aLock);
  return s;
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQNonRecursiveCriticalSection> aLock) {
  // The section has no owner, so a thread that begins a write inside its own read waits for itself
  // and never returns.
  return OverEnterLeave(std::move(aLock));
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQUnlimitedReadExclusiveWriteSynchronizer> aLock) {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  // Four separate operations here: the read pair does nothing, and only writers exclude each
  // other.
  aLock->GetSynchMethods(s->FBeginRead, s->FEndRead, s->FBeginWrite, s->FEndWrite);
  s->FLock = std::move(aLock);
  return s;
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<ICriticalSection> aLock) {
  // The section is recursive, so one thread may nest reads and writes, with one end for each
  // begin.
  return OverEnterLeave(std::move(aLock));
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQCriticalSection> aLock) {
  // The operations are those the section chose at construction, so its logging and statistics go
  // on working through the wrapper.
  return OverEnterLeave(std::move(aLock));
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQMREWSynchronizer> aLock) {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  // This BeginWrite returns a bool and so does not fit the common type. It is kept apart in
  // FMREWBeginWrite and reached through the method bound next.
  aLock->GetSynchMethods(s->FBeginRead, s->FEndRead, s->FMREWBeginWrite, s->FEndWrite);
  // Bound to the synchroniser itself and not to the lock, so this method is good only as long as
  // the object behind s lives.
  s->FBeginWrite = BindMethod<&TZQUniversalSynchronizer::CallMREWBeginWrite>(s.get());
  s->FLock = std::move(aLock);
  return s;
}

// Gives copies of the four methods. They do not hold FLock, so the caller must keep this
// synchroniser while it uses them.
void TZQUniversalSynchronizer::GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                                               TThreadMethod& aBeginWrite, TThreadMethod& aEndWrite) {
  aBeginRead = FBeginRead;
  aEndRead = FEndRead;
  aBeginWrite = FBeginWrite;
  aEndWrite = FEndWrite;
}

}  // namespace duzudora
