/*
 * Turns call stacks into caller names and wait records, and writes such records and log flags into
 * a data tree. A stack from CaptureCallerStack fits both TCallerNames and EnqueueWaiter;
 * SaveRecordList dumps a queue while holding that list's lock. TRegistry keeps lock addresses in a
 * shared list behind its own mutex.
 */
#pragma once
// Internal helpers of the diagnostic locks, shared by their sources; not for other code.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "duzudora/core/zq_data.h"
#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_interlocked.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_lock_diagnostics.h"
#include "duzudora/core/zq_sys_utils.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

int64_t Now();

// Drops leading lock frames up to the first other name, so element 0 is the lock's caller.
TZQCallStackLocationInfoArray CaptureCallerStack();

// Element 0's name and element 1's short name.
struct TCallerNames {
  std::string name;
  std::string from;
  explicit TCallerNames(const TZQCallStackLocationInfoArray& aStack) {
    if (!aStack.empty()) name = aStack[0].ProcedureName;
    if (aStack.size() > 1) from = ExtractShortProcName(aStack[1].ProcedureName);
  }
};

int32_t AsInteger(uint32_t aValue);

class TListLock {
 public:
  explicit TListLock(TZQObjectList<TObject*>& aList) : FList(aList) { FList.Lock(); }
  ~TListLock() { FList.Unlock(); }
  TListLock(const TListLock&) = delete;
  TListLock& operator=(const TListLock&) = delete;

 private:
  TZQObjectList<TObject*>& FList;
};

std::shared_ptr<TZQObjectList<TObject*>> NewOwningList();

// An item added at index 2 lifts a maximum of 1 to 3; a maximum already at 3 stays.
TZQWaitQueueThreadItem* EnqueueWaiter(TZQObjectList<TObject*>& aQueue, TZQInterlockedInteger& aMax,
                                      const TZQCallStackLocationInfoArray& aStack);

// Casts each element to TZQThreadItem, so the list must hold nothing else.
void SaveRecordList(const IZQDataPtr& aData, TZQObjectList<TObject*>& aList, const std::string& aCountName,
                    const std::string& aListName);

template <typename E, typename Storage>
void SaveLogFlags(const IZQDataPtr& aData, TEnumSet<E, Storage> aFlags) {
  // An empty set leaves no "LogFlags" item at all.
  if (aFlags.Empty()) return;
  aData->WriteZQData("LogFlags")->AddStrings(SetToStringArray(TypeInfo<E>(), aFlags.Bytes()));
}

struct TRegistry {
  std::mutex mutex;
  std::shared_ptr<TZQList<void*, int32_t>> list;

  void Add(void* aLock) {
    std::lock_guard<std::mutex> guard(mutex);
    if (!list) list = std::make_shared<TZQList<void*, int32_t>>();
    list->AddObject(aLock, 0);
  }
  void Remove(void* aLock) {
    std::lock_guard<std::mutex> guard(mutex);
    if (list) list->Remove(aLock);
  }
  // Null until the first Add. The mutex is released on return, so it doesn't cover the caller's
  // use of the list.
  std::shared_ptr<TZQList<void*, int32_t>> Get() {
    std::lock_guard<std::mutex> guard(mutex);
    return list;
  }
};

std::string TextOf(const IZQThreadItemPtr& aItem);

}  // namespace duzudora
