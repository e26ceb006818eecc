#pragma once
// What the diagnostic locks share: thread items, the free-time meter and the synchronised-object base.
#include <atomic>
#include <cstdint>
#include <memory>
#include <source_location>
#include <string>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_interlocked.h"
#include "duzudora/platform/rtl/tobject.h"

namespace duzudora {

// ---------------------------------------------------------------------------
// Diagnostic locks.

class IZQData;
using IZQDataPtr = std::shared_ptr<IZQData>;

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

}  // namespace duzudora
