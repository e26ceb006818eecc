// TZQMREWSynchronizer, its per-thread records and its registry.
#include "duzudora/core/zq_mrew_synchronizer.h"

#include <algorithm>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_lock_diagnostics_internal.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

namespace {

// Locks may outlive static destruction, so the registries stay to the end.
TRegistry& MREWRegistry() {
  static TRegistry* r = new TRegistry;
  return *r;
}

}  // namespace

std::shared_ptr<TZQList<void*, int32_t>> ZQMREWSynchronizerRegistry() { return MREWRegistry().Get(); }

// ---- TZQMREWThreadStat ------------------------------------------------------------

namespace {
// Raises aMax to aValue without a lock. A failed exchange reloads max: going from 3 to 5, the loop
// tries again if another thread has stored 4, and stops if it has stored 7, so the maximum never
// falls.
void RaiseMax(std::atomic<uint32_t>& aMax, uint32_t aValue) {
  uint32_t max = aMax.load();
  while (aValue > max && !aMax.compare_exchange_weak(max, aValue)) {
  }
}
}  // namespace

TZQMREWThreadStat::TZQMREWThreadStat(TZQCallStackLocationInfoArray aCallStack)
    : TZQThreadItem(std::move(aCallStack)) {}

// Call it with the record list locked: the call stack and thread name are plain fields that other
// threads read for their log texts under that lock. The session count starts again at zero, while
// the totals and maxima carry on.
void TZQMREWThreadStat::BeginRead(const TZQCallStackLocationInfoArray& aCallStack) {
  FSessionReadCollisions.store(0);
  FBeginReads.fetch_add(1);
  FCallStack = aCallStack;
  FThreadName = GetCurrentThreadName();
  FLastReadEnteringTime.store(Now());
}

void TZQMREWThreadStat::EndRead() {
  FEndReads.fetch_add(1);
  // Measured from the time the latest BeginRead stored, so a BeginRead of the same thread must
  // come first.
  FTotalOwnedReadTime.fetch_add(Now() - FLastReadEnteringTime.load());
}

// Like BeginRead, this rewrites the call stack and thread name and so needs the record list
// locked.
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

// Runs on the record of the writing thread, called by the reader that found it in the way.
// fetch_add returns the count before the addition, hence the + 1 for the value compared with the
// maximum.
void TZQMREWThreadStat::CollidedWithRead() {
  FReadCollisions.fetch_add(1);
  RaiseMax(FMaxSessionReadCollisions, FSessionReadCollisions.fetch_add(1) + 1);
}

void TZQMREWThreadStat::CollidedWithWrite() {
  FWriteCollisions.fetch_add(1);
  RaiseMax(FMaxSessionWriteCollisions, FSessionWriteCollisions.fetch_add(1) + 1);
}

// The depth of reads this thread still holds: 5 begins and 3 ends give 2. JudgeOthers uses it to
// tell a thread's own nested locks from those of others.
int32_t TZQMREWThreadStat::GetCurrentReads() const {
  return static_cast<int32_t>(FBeginReads.load() - FEndReads.load());
}

int32_t TZQMREWThreadStat::GetCurrentWrites() const {
  return static_cast<int32_t>(FBeginWrites.load() - FEndWrites.load());
}

IZQDataPtr TZQMREWThreadStat::SaveToZQData() {
  IZQDataPtr data = TZQThreadItem::SaveToZQData();
  // The end counts and times are loaded once, so that the totals written here and the averages
  // derived from them rest on the same values even while the thread goes on locking.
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
  // The total time covers ended reads only, so it is divided by those: 2 seconds over 4 ended
  // reads give 0.5. Without an ended read the field is left out, which avoids a division by zero.
  if (endReads != 0) data->WriteDouble("AvgOwnedReadSec", ZQTicksToSeconds(readTime) / endReads);
  if (endWrites != 0) data->WriteDouble("AvgOwnedWriteSec", ZQTicksToSeconds(writeTime) / endWrites);
  return data;
}

// ---- TZQMREWSynchronizer -------------------------------------------------------------

using RWFlag = TZQMREWLogFlag;

// Chooses one of three method sets for the life of the object: the bare lock, the logging methods
// or the statistics methods. The bound pointers refer to this object or its FSync, so it must stay
// at its address.
TZQMREWSynchronizer::TZQMREWSynchronizer(TZQMREWLogFlagsSet aLogOptions, std::source_location aCreator)
    : FLogFlags(aLogOptions) {
  if (aLogOptions.Contains(RWFlag::rwGenerateStats)) FCreateLine = CallerProcLocation(aCreator);
  // These three flags act only at creation and destruction and need no work per lock call. With
  // rwLogCreate alone, diagnostics is empty and the bare lock is bound.
  const TZQMREWLogFlagsSet diagnostics =
      aLogOptions - TZQMREWLogFlagsSet{RWFlag::rwDontRegister, RWFlag::rwLogCreate, RWFlag::rwLogDestroy};
  using Sync = TMultiReadExclusiveWriteSynchronizer;
  using Self = TZQMREWSynchronizer;
  // Calls bound here bypass this class, so its counters stay at zero and the lock is not
  // registered.
  if (diagnostics.Empty()) {
    FBeginReadProc = BindMethod<&Sync::BeginRead>(&FSync);
    FEndReadProc = BindMethod<&Sync::EndRead>(&FSync);
    FBeginWriteFunc = BindMethod<&Sync::BeginWrite>(&FSync);
    FEndWriteProc = BindMethod<&Sync::EndWrite>(&FSync);
  } else {
    // rwGenerateStats takes precedence: the statistics methods also write the log lines chosen by
    // the other flags.
    if (aLogOptions.Contains(RWFlag::rwGenerateStats)) {
      FBeginReadProc = BindMethod<&Self::StatsBeginRead>(this);
      FEndReadProc = BindMethod<&Self::StatsEndRead>(this);
      FBeginWriteFunc = BindMethod<&Self::StatsBeginWrite>(this);
      FEndWriteProc = BindMethod<&Self::StatsEndWrite>(this);
      // The time managers and lists exist only in this mode. Other methods test them for null to
      // tell whether there are statistics.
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
    if (!aLogOptions.Contains(RWFlag::rwDontRegister)) {
      MREWRegistry().Add(this);
      // Remembered for the destructor, which must take out only a lock that was added.
      FRegistered = true;
    }
  }
  if (aLogOptions.Contains(RWFlag::rwLogCreate))
    LogCallerArgs(SetToStringArray(TypeInfo<TZQMREWLogFlag>(), aLogOptions.Bytes()), aCreator);
}

TZQMREWSynchronizer::~TZQMREWSynchronizer() {
  if (FLogFlags.Contains(RWFlag::rwLogDestroy))
    LogCallerArgs({std::to_string(FReadCounter.load()), std::to_string(FWriteCounter.load())});
  if (FRegistered) MREWRegistry().Remove(this);
}

std::shared_ptr<TZQMREWSynchronizer> TZQMREWSynchronizer::Create(TZQMREWLogFlagsSet aLogOptions,
                                                                 std::source_location aCreator) {
  return std::make_shared<TZQMREWSynchronizer>(aLogOptions, aCreator);
}

// Hands out copies of the bound pointers, so callers must keep the synchronizer alive while they
// use them. Begin and end methods belong to one set and must be used together, or the counters no
// longer match the lock.
void TZQMREWSynchronizer::GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                                          TZQMREWBeginWriteMethod& aBeginWrite, TThreadMethod& aEndWrite) {
  aBeginRead = FBeginReadProc;
  aEndRead = FEndReadProc;
  aBeginWrite = FBeginWriteFunc;
  aEndWrite = FEndWriteProc;
}

// The logging mode records its writer in FLogCollisionThread, the statistics mode in
// FWritingThreadStat, so at most one is set. The result is the latest recorded writer, or 0 when
// there has been none or the bare lock is bound.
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
  // The writer changes its stack and name under this lock, so the text is not built from a
  // half-changed record.
  TListLock guard(*FThreadStats);
  TZQMREWThreadStat* stat = FWritingThreadStat.load();
  return stat ? stat->GetDebugText() : std::string();
}

// Returns -1 without statistics and 0 when nobody holds the lock. With both kinds held, the longer
// time counts: 2.5 seconds of reading and 0.75 of writing give 2.5.
double TZQMREWSynchronizer::LockTimeInSec() {
  if (!FReadFreeTimeMgr || !FWriteFreeTimeMgr) return -1;
  const bool reading = FReadCounter.load() > 0;
  const bool writing = FWriteCounter.load() > 0;
  if (reading && writing)
    return std::max(FReadFreeTimeMgr->BlockedTimeInSec(), FWriteFreeTimeMgr->BlockedTimeInSec());
  if (reading) return FReadFreeTimeMgr->BlockedTimeInSec();
  if (writing) return FWriteFreeTimeMgr->BlockedTimeInSec();
  return 0;
}

// The caller must hold the lock on FThreadStats. Records are matched by thread ID alone, so a new
// thread that is given an ended thread's ID carries on its record.
TZQMREWThreadStat* TZQMREWSynchronizer::FindThreadStat(uint32_t aThreadID) {
  for (int32_t i = 0, n = FThreadStats->GetCount(); i < n; ++i) {
    auto* stat = static_cast<TZQMREWThreadStat*>(FThreadStats->GetItem(i));
    if (stat->ThreadID() == aThreadID) return stat;
  }
  return nullptr;
}

// Needs the list locked and the calling thread's own ID, because aThreadID is not passed on to the
// new record. The record starts with an empty call stack, which the BeginRead or BeginWrite that
// follows fills in. FWritingThreadStat keeps a bare pointer to a record, so records must stay in
// the list as long as the synchronizer uses them.
TZQMREWThreadStat* TZQMREWSynchronizer::FindOrAddThreadStat(uint32_t aThreadID) {
  if (TZQMREWThreadStat* stat = FindThreadStat(aThreadID)) return stat;
  auto* stat = new TZQMREWThreadStat({});
  FThreadStats->Add(stat);
  return stat;
}

// Tells locks held by other threads from the caller's own, so that nesting is not taken for a
// collision. If the caller holds 2 reads and the counter is 2, nobody else reads; at 3 somebody
// does. The answer is a snapshot that may be outdated at once, so it serves the statistics only
// and never decides about locking.
void TZQMREWSynchronizer::JudgeOthers(bool& aOthersRead, bool& aOtherWrites) {
  TListLock guard(*FThreadStats);
  const int32_t reads = FReadCounter.load();
  const int32_t writes = FWriteCounter.load();
  if (const TZQMREWThreadStat* own = FindThreadStat(GetCurrentThreadId())) {
    aOthersRead = own->GetCurrentReads() < reads;
    aOtherWrites = own->GetCurrentWrites() < writes;
  } else {
    aOthersRead = reads > 0;
    aOtherWrites = writes > 0;
  }
}

// Judges and reports collisions before it waits, then takes the lock and books the read. Kept out
// of line so that the method has a frame of its own on the stack that CaptureCallerStack reads.
__attribute__((noinline)) void TZQMREWSynchronizer::StatsBeginRead() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginRead))
    LogDebugMessageFmt("MREW-BEGINREAD: %s (from %s)", {names.name, names.from});
  bool othersRead = false, otherWrites = false;
  JudgeOthers(othersRead, otherWrites);
  TZQWaitQueueThreadItem* wait = nullptr;
  if (otherWrites) {
    FReadCollisionWithWrite.fetch_add(1);
    // The collision is charged to the writer that stands in the way, not to the waiting reader.
    if (TZQMREWThreadStat* writer = FWritingThreadStat.load()) writer->CollidedWithRead();
    if (FLogFlags.Contains(RWFlag::rwLogCollidedReadWithWrite))
      LogDebugMessageFmt("%s (from %s) MREW-CollidedREADwithWRITE: %s",
                         {names.name, names.from, WritingThreadStatText()});
    // Only another thread's write puts a reader in the queue; other readers share the lock with
    // it.
    wait = EnqueueWaiter(*FReadWaitQueue, FMaxReadQueueLength, stack);
  }
  // The record list must not be locked here: the writer being waited for locks it in
  // StatsBeginWrite after getting the lock, and would never reach its EndWrite.
  FSync.BeginRead();
  // Raised only once the lock is held, so the counter shows holders and not waiters.
  FReadCounter.fetch_add(1);
  if (wait) FReadWaitQueue->Remove(wait);
  // Rests on the look taken before the lock was entered, not on the readers present now.
  if (othersRead) {
    FSimultaneousReads.fetch_add(1);
    if (FLogFlags.Contains(RWFlag::rwLogSimultanReads))
      LogDebugMessageFmt("MREW-SIMULTANREAD: %s (from %s)", {names.name, names.from});
  }
  FReadFreeTimeMgr->BeginBlocked();
  FBeginReads.fetch_add(1);
  TListLock guard(*FThreadStats);
  FindOrAddThreadStat(GetCurrentThreadId())->BeginRead(stack);
}

void TZQMREWSynchronizer::StatsEndRead() {
  FEndReads.fetch_add(1);
  TZQMREWThreadStat* own = nullptr;
  {
    // The lock covers just the lookup and the booking and is released before logging. The record
    // stays null if this thread has never begun a read or write.
    TListLock guard(*FThreadStats);
    own = FindThreadStat(GetCurrentThreadId());
    if (own) own->EndRead();
  }
  // The names come from the call stack stored at the thread's latest begin, so no new stack is
  // captured here.
  if (FLogFlags.Contains(RWFlag::rwLogEndRead))
    LogDebugMessageFmt("MREW-ENDREAD: %s (from %s); %d threads wait for write",
                       {own ? own->LongProcName(0) : std::string(),
                        own ? own->ShortProcName(1) : std::string(), FWriteWaitQueue->GetCount()});
  FReadFreeTimeMgr->EndBlocked();
  FReadCounter.fetch_sub(1);
  // The lock is released last, so this read is fully booked out before a waiting writer gets in.
  FSync.EndRead();
}

// Works like StatsBeginRead, except that both readers and writers can stand in the way, and one
// call may count a collision of each kind. The result of FSync.BeginWrite is passed on unchanged.
__attribute__((noinline)) bool TZQMREWSynchronizer::StatsBeginWrite() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginWrite))
    LogDebugMessageFmt("MREW-BEGINWRITE: %s (from %s)", {names.name, names.from});
  bool othersRead = false, otherWrites = false;
  JudgeOthers(othersRead, otherWrites);
  // A thread that writes while holding the only read is no collision: its own depth of 1 equals
  // the counter. A second reader makes the counter 2, and the collision is counted.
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
  TZQWaitQueueThreadItem* wait =
      othersRead || otherWrites ? EnqueueWaiter(*FWriteWaitQueue, FMaxWriteQueueLength, stack) : nullptr;
  // Waiting with the record list locked would deadlock: a reader locks that list in StatsEndRead
  // before it releases its read.
  const bool result = FSync.BeginWrite();
  FWriteCounter.fetch_add(1);
  if (wait) FWriteWaitQueue->Remove(wait);
  FWriteFreeTimeMgr->BeginBlocked();
  FBeginWrites.fetch_add(1);
  TListLock guard(*FThreadStats);
  TZQMREWThreadStat* own = FindOrAddThreadStat(GetCurrentThreadId());
  // Set under the list lock together with the new call stack, so WritingThreadStatText finds
  // pointer and text in step.
  FWritingThreadStat.store(own);
  own->BeginWrite(stack);
  return result;
}

void TZQMREWSynchronizer::StatsEndWrite() {
  // While the write is held, no other thread can store its record here, so this is the caller's
  // own and needs no search.
  TZQMREWThreadStat* writer = FWritingThreadStat.load();
  if (FLogFlags.Contains(RWFlag::rwLogEndWrite))
    LogDebugMessageFmt(
        "MREW-ENDWRITE: %s (from %s); %d read-threads wait; %d write-threads wait",
        {writer ? writer->LongProcName(0) : std::string(), writer ? writer->ShortProcName(1) : std::string(),
         FReadWaitQueue->GetCount(), FWriteWaitQueue->GetCount()});
  FEndWrites.fetch_add(1);
  // Works on atomic counters only, which is why the record list is not locked.
  if (writer) writer->EndWrite();
  FWriteFreeTimeMgr->EndBlocked();
  FWriteCounter.fetch_sub(1);
  // Must come last: once the lock is free, the next writer puts its own record in
  // FWritingThreadStat and starts its own time.
  FSync.EndWrite();
}

// The logging mode keeps no record per thread, just the shared counters and the latest writer.
// Collisions are logged but not counted, and no wait queue is kept.
__attribute__((noinline)) void TZQMREWSynchronizer::LogBeginRead() {
  const TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginRead))
    LogDebugMessageFmt("MREW-BEGINREAD: %s (from %s)", {names.name, names.from});
  // The counter is tested first because FLogCollisionThread still names the last writer after its
  // write has ended. A writer with the caller's own ID is a nested call and is not logged.
  if (FLogFlags.Contains(RWFlag::rwLogCollidedReadWithWrite) && FWriteCounter.load() > 0) {
    IZQThreadItemPtr writer = FLogCollisionThread.load();
    if (!writer || writer->GetThreadID() != GetCurrentThreadId())
      LogDebugMessageFmt("%s (from %s) MREW-CollidedREADwithWRITE: %s",
                         {names.name, names.from, TextOf(writer)});
  }
  FSync.BeginRead();
  // fetch_add returns the count before this read: with one read already held it returns 1, and 1 +
  // 1 > 1 counts as simultaneous, whichever thread holds the other one.
  if (FReadCounter.fetch_add(1) + 1 > 1) {
    FSimultaneousReads.fetch_add(1);
    if (FLogFlags.Contains(RWFlag::rwLogSimultanReads))
      LogDebugMessageFmt("MREW-SIMULTANREAD: %s (from %s)", {names.name, names.from});
  }
}

__attribute__((noinline)) void TZQMREWSynchronizer::LogEndRead() {
  // No record keeps the stack of the matching begin in this mode, so it is captured here, and only
  // if the line is wanted.
  if (FLogFlags.Contains(RWFlag::rwLogEndRead)) {
    const TCallerNames names(CaptureCallerStack());
    LogDebugMessageFmt("MREW-ENDREAD: %s (from %s)", {names.name, names.from});
  }
  // Lowered before the release, so the counter does not include this read when a waiting writer
  // enters.
  FReadCounter.fetch_sub(1);
  FSync.EndRead();
}

__attribute__((noinline)) bool TZQMREWSynchronizer::LogBeginWrite() {
  TZQCallStackLocationInfoArray stack = CaptureCallerStack();
  const TCallerNames names(stack);
  if (FLogFlags.Contains(RWFlag::rwLogBeginWrite))
    LogDebugMessageFmt("MREW-BEGINWRITE: %s (from %s)", {names.name, names.from});
  if (FLogFlags.Contains(RWFlag::rwLogCollidedWriteWithWrite) && FWriteCounter.load() > 0) {
    IZQThreadItemPtr writer = FLogCollisionThread.load();
    if (!writer || writer->GetThreadID() != GetCurrentThreadId())
      LogDebugMessageFmt("%s (from %s) MREW-CollidedWRITEwithWRITE: %s",
                         {names.name, names.from, TextOf(writer)});
  }
  const bool result = FSync.BeginWrite();
  FWriteCounter.fetch_add(1);
  // Stored only once the write is held, so that waiting threads do not replace the real holder.
  // Each write makes a new item, and a thread still logging the previous one keeps it alive
  // through its own pointer.
  FLogCollisionThread.store(std::make_shared<TZQThreadItem>(std::move(stack)));
  return result;
}

void TZQMREWSynchronizer::LogEndWrite() {
  if (FLogFlags.Contains(RWFlag::rwLogEndWrite)) {
    // The write is still held, so this is the caller's own item, with the stack captured at its
    // latest LogBeginWrite.
    IZQThreadItemPtr writer = FLogCollisionThread.load();
    LogDebugMessageFmt("MREW-ENDWRITE: %s (from %s)", {writer ? writer->LongProcName(0) : std::string(),
                                                       writer ? writer->ShortProcName(1) : std::string()});
  }
  FWriteCounter.fetch_sub(1);
  FSync.EndWrite();
}

// Writes a snapshot without stopping the lock: each counter is loaded on its own, so the figures
// may not add up while threads are at work. Which sections appear depends on the mode, and with
// the bare lock bound the counters stay at zero.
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
  if (FThreadStats) {
    // Keeps the writer from changing its call stack and name while its record is saved.
    TListLock guard(*FThreadStats);
    if (TZQMREWThreadStat* writer = FWritingThreadStat.load())
      data->WriteZQData("WritingThreadStat", writer->SaveToZQData());
  }
  if (IZQThreadItemPtr item = FLogCollisionThread.load())
    data->WriteZQData("LogCollisionThread", item->SaveToZQData());
  if (FReadFreeTimeMgr) data->WriteZQData("ReadFreeTime", FReadFreeTimeMgr->SaveToZQData());
  if (FWriteFreeTimeMgr) data->WriteZQData("WriteFreeTime", FWriteFreeTimeMgr->SaveToZQData());
  // Holds -1 when there are no statistics, as LockTimeInSec returns it.
  data->WriteDouble("LockTimeInSec", LockTimeInSec());
  // The revision comes from FSync itself, so it is meaningful in each mode, even where this class
  // counts nothing.
  data->WriteZQData("MREW")->WriteInteger("RevisionLevel", AsInteger(FSync.RevisionLevel()));
  SaveLogFlags(data, FLogFlags);
  if (FThreadStats) SaveRecordList(data, *FThreadStats, "ThreadStatsCount", "ThreadStats");
  if (FReadWaitQueue) SaveRecordList(data, *FReadWaitQueue, "ReadWaitQueueLength", "ReadWaitQueue");
  data->WriteInteger("MaxReadQueueLength", FMaxReadQueueLength.Value());
  if (FWriteWaitQueue) SaveRecordList(data, *FWriteWaitQueue, "WriteWaitQueueLength", "WriteWaitQueue");
  data->WriteInteger("MaxWriteQueueLength", FMaxWriteQueueLength.Value());
  return data;
}

}  // namespace duzudora
