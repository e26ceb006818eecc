// What the diagnostic locks share: stacks, thread items, the free-time meter and the dump helpers.
#include "duzudora/core/zq_lock_diagnostics.h"

#include <string_view>

#include "duzudora/core/format.h"
#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_lock_diagnostics_internal.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/win/win_thread.h"

// ===========================================================================
// Diagnostic locks.

namespace duzudora {

namespace {

const double g_secondsPerTick = [] {
  const int64_t f = GetPerformanceFrequency();
  return f > 0 ? 1.0 / static_cast<double>(f) : 0.0;
}();

// The operations of the diagnostic locks, recognised by name so that a stack
// starts at the code that called the lock.
bool IsLockFrame(std::string_view aName) {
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

}  // namespace

int64_t Now() { return GetPerformanceCounter(); }

__attribute__((noinline)) TZQCallStackLocationInfoArray CaptureCallerStack() {
  TZQCallStackLocationInfoArray stack = GetCallStack(0);
  size_t skip = 0;
  while (skip < stack.size() && IsLockFrame(stack[skip].ProcedureName)) ++skip;
  stack.erase(stack.begin(), stack.begin() + static_cast<std::ptrdiff_t>(skip));
  return stack;
}

int32_t AsInteger(uint32_t aValue) { return static_cast<int32_t>(aValue); }

std::shared_ptr<TZQObjectList<TObject*>> NewOwningList() {
  return std::make_shared<TZQObjectList<TObject*>>(otOwner);
}

// Adds a wait item to a queue and raises the queue's maximum when the item's
// index reaches it.
TZQWaitQueueThreadItem* EnqueueWaiter(TZQObjectList<TObject*>& aQueue, TZQInterlockedInteger& aMax,
                                      const TZQCallStackLocationInfoArray& aStack) {
  auto* item = new TZQWaitQueueThreadItem(aStack);
  const int32_t index = aQueue.Add(item);
  // Raise the maximum to this waiter's count with a compare-exchange: with a
  // plain test-then-increment two waiters arriving together both see the old
  // maximum and one of them is never counted.
  for (int32_t seen = aMax.Value(); seen <= index;) {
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
  TListLock guard(aList);
  const int32_t count = aList.GetCount();
  aData->WriteInteger(aCountName, count);
  if (count <= 0) return;
  IZQDataPtr nested = aData->WriteZQData(aListName);
  for (int32_t i = count - 1; i >= 0; --i) {
    auto* item = static_cast<TZQThreadItem*>(aList.GetItem(i));
    nested->WriteZQData(item->ThreadName(), item->SaveToZQData());
  }
}

std::string TextOf(const IZQThreadItemPtr& aItem) { return aItem ? aItem->GetDebugText() : std::string(); }

double ZQTicksToSeconds(int64_t aTicks) { return static_cast<double>(aTicks) * g_secondsPerTick; }

// ---- thread items ------------------------------------------------------------

TZQThreadItem::TZQThreadItem(TZQCallStackLocationInfoArray aCallStack)
    : FThreadID(GetCurrentThreadId()),
      FThreadName(GetCurrentThreadName()),
      FCallStack(std::move(aCallStack)) {}

std::string TZQThreadItem::LongProcName(int32_t aLevel) {
  if (aLevel < 0 || static_cast<size_t>(aLevel) >= FCallStack.size()) return {};
  return FCallStack[static_cast<size_t>(aLevel)].ProcedureName;
}

std::string TZQThreadItem::ShortProcName(int32_t aLevel) {
  return ExtractShortProcName(LongProcName(aLevel));
}

std::string TZQThreadItem::GetDebugText() {
  return Format("{%d|%s}%s -> %s", {FThreadID, FThreadName, ShortProcName(1), LongProcName(0)});
}

IZQDataPtr TZQThreadItem::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteInteger("ThreadID", AsInteger(FThreadID));
  data->WriteText("ThreadName", Utf8ToUtf16(FThreadName));
  IZQDataPtr stack = data->WriteZQData("CallStack");
  for (size_t i = 0; i < FCallStack.size(); ++i)
    stack->WriteText(
        std::to_string(i + 1),
        Utf8ToUtf16(Format("%s (ln=%d)", {FCallStack[i].ProcedureName, FCallStack[i].LineNumber})));
  return data;
}

TZQWaitQueueThreadItem::TZQWaitQueueThreadItem(TZQCallStackLocationInfoArray aCallStack)
    : TZQThreadItem(std::move(aCallStack)), FWaitSince(Now()) {}

IZQDataPtr TZQWaitQueueThreadItem::SaveToZQData() {
  IZQDataPtr data = TZQThreadItem::SaveToZQData();
  data->WriteInt64("WaitSince", FWaitSince);
  // Seconds, whatever the name says: stored files carry it so.
  data->WriteDouble("ElapsedMiliSec", ZQTicksToSeconds(Now() - FWaitSince));
  return data;
}

// ---- free-time meter -----------------------------------------------------------

TZQFreeTimeMgr::TZQFreeTimeMgr() {
  const int64_t now = Now();
  FCreateTime.store(now);
  FFreeSince.store(now);
}

void TZQFreeTimeMgr::BeginBlocked() {
  if (FBlockCount.Increment() != 1) return;
  const int64_t now = Now();
  FLockedSince.store(now);
  FCollectedFreeTime.fetch_add(now - FFreeSince.load());
}

void TZQFreeTimeMgr::EndBlocked() {
  if (FBlockCount.Decrement() == 0) FFreeSince.store(Now());
}

double TZQFreeTimeMgr::BlockedTimeInSec() { return ZQTicksToSeconds(Now() - FLockedSince.load()); }

IZQDataPtr TZQFreeTimeMgr::SaveToZQData() {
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
  data->WriteInt64("CollectedFreeTime", collected + (blocks == 0 ? now - freeSince : 0));
  data->WriteDouble("FreeTimeRatio",
                    elapsed != 0 ? static_cast<double>(collected) / static_cast<double>(elapsed) : 0.0);
  return data;
}

// ---- TZQSynchronObject ----------------------------------------------------------

TZQSynchronObject::TZQSynchronObject(bool aKeepCreateLine, const std::source_location& aCreator) {
  if (aKeepCreateLine) FCreateLine = CallerProcLocation(aCreator);
}

IZQDataPtr TZQSynchronObject::SaveToZQData() {
  IZQDataPtr data = CreateZQData();
  data->WriteText("CreateLine", Utf8ToUtf16(FCreateLine));
  return data;
}

}  // namespace duzudora
