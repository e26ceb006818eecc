#pragma once
// A thread that keeps delayed calls ordered by the tick they fall due and
// runs each once its tick has come: on itself, or (asynchronous mode) handed
// to the thread pool so that a slow call holds up nothing behind it. Calls
// are methods with one argument of a small set of kinds, plain procedures or
// anonymous procedures; each may carry a counter of unfinished calls, which
// counts it from leaving the queue to the end of its run.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "duzudora/core/zq_async.h"
#include "duzudora/core/zq_classes.h"
#include "duzudora/core/zq_list.h"
#include "duzudora/core/zq_method.h"
#include "duzudora/platform/rtl/tobject.h"
#include "duzudora/platform/rtl/tthread.h"
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

enum TZQDelayedProcType : uint8_t {
  dptEmpty,
  dptPointer,
  dptGUID,
  dptInt64,
  dptInteger,
  dptObject,
  dptInterface,
  dptAnonimProc,
};

using TZQDelayedProcEmpty = TMethodPtr<void()>;
using TZQDelayedProcPointer = TMethodPtr<void(void* APointer)>;
using TZQDelayedProcGUID = TMethodPtr<void(const TGUID& AGUID)>;
using TZQDelayedProcInt64 = TMethodPtr<void(int64_t AInt64)>;
using TZQDelayedProcInteger = TMethodPtr<void(int32_t AInteger)>;
using TZQDelayedProcObject = TMethodPtr<void(TObject* AObject)>;
using TZQDelayedProcInterface = TMethodPtr<void(const IInterfacePtr& AInterface)>;

// An anonymous procedure is a counted reference: two are the same procedure
// only when they are the same closure object.
using TProc = std::shared_ptr<const std::function<void()>>;
TProc MakeProc(std::function<void()> AProc);
using TProcedure = void (*)();

// Any method pointer stored untyped; the item's argument kind says how to
// call it again.
template <typename Sig>
TThreadMethod UntypedMethod(const TMethodPtr<Sig>& AMethod) {
  TThreadMethod m;
  m.Code = reinterpret_cast<TThreadMethod::CodeType>(reinterpret_cast<void (*)()>(AMethod.Code));
  m.Data = AMethod.Data;
  return m;
}

// The argument of one call and, with the method, its identity.
struct TZQDelayedProcItemID {
  IInterfacePtr FInterface;  // the interface argument, or the owner guard of an owned object
  TProc FAnonimProc;
  TZQDelayedProcType FType = dptEmpty;
  void* FPointer = nullptr;
  TGUID FGUID;
  int64_t FInt64 = 0;
  int32_t FInteger = 0;
  TObject* FObject = nullptr;

  static TZQDelayedProcItemID CreateEmpty();
  static TZQDelayedProcItemID Create(void* APointer);
  static TZQDelayedProcItemID Create(const TGUID& AGUID);
  static TZQDelayedProcItemID Create(int64_t AInt64);
  static TZQDelayedProcItemID Create(int32_t AInteger);
  // With otOwner the record holds AObject through an owner guard: it is freed
  // when the last copy of the record that owns it goes.
  static TZQDelayedProcItemID Create(TObject* AObject, TZQListOwnsObjectsType AOwnerType);
  static TZQDelayedProcItemID Create(const IInterfacePtr& AInterface);
  static TZQDelayedProcItemID Create(const TProc& AAnonimProc);
};

class IZQDelayedProcItem : public virtual IZQAsyncProcessor {
 public:
  virtual IZQAsyncMethodCounterPtr GetThreadCounter() = 0;
  virtual bool IsEqualItem(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItemID) = 0;
  virtual bool IsEqualMethodObject(const void* AObject) = 0;
};
using IZQDelayedProcItemPtr = std::shared_ptr<IZQDelayedProcItem>;

// One queued call.
class TZQDelayedProcItem final : public TZQAsyncProcessor, public IZQDelayedProcItem {
 public:
  TZQDelayedProcItem(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItem,
                     const IZQAsyncMethodCounterPtr& AThreadCounter);

  void AsyncProcess() override;
  std::string GetClassName() override { return TZQAsyncProcessor::GetClassName(); }
  IZQAsyncMethodCounterPtr GetThreadCounter() override { return FThreadCounter; }
  // The same method (code and object), the same kind and an equal argument:
  // by value for plain kinds, by identity for interfaces and procedures.
  bool IsEqualItem(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItemID) override;
  bool IsEqualMethodObject(const void* AObject) override { return FProc.Data == AObject; }

 private:
  TThreadMethod FProc;  // nil for an anonymous procedure
  TZQDelayedProcItemID FItemID;
  IZQAsyncMethodCounterPtr FThreadCounter;
};

class TZQDelayedProcessThread : public TThread {
 public:
  // The longest wait between two looks at the queue (2^31 - 1 ms).
  static constexpr uint32_t kMaxWaitInMS = 2147483647u;

  // Starts the thread at once.
  TZQDelayedProcessThread(const std::string& AThreadName, bool AAsyncProcess);
  // Terminates, drops the queued plain procedures, waits for the thread body
  // and logs "Queued events: %d" when calls are still queued.
  ~TZQDelayedProcessThread() override;

  // Each add returns False when the thread is terminated or, with AAddOnce,
  // an equal call is already queued. The call falls due ADelayInMilliSec
  // after the current 64-bit tick; among calls due on one tick the one added
  // last runs first.
  bool AddStaticProc(uint32_t ADelayInMilliSec, TProcedure AProc,
                     const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  bool AddProcEmpty(uint32_t ADelayInMilliSec, TZQDelayedProcEmpty AProc,
                    const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  bool AddProcPointer(uint32_t ADelayInMilliSec, TZQDelayedProcPointer AProc, void* APointer,
                      const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  bool AddProcGUID(uint32_t ADelayInMilliSec, TZQDelayedProcGUID AProc, const TGUID& AGUID,
                   const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  bool AddProcInt64(uint32_t ADelayInMilliSec, TZQDelayedProcInt64 AProc, int64_t AInt64,
                    const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  bool AddProcInteger(uint32_t ADelayInMilliSec, TZQDelayedProcInteger AProc, int32_t AInteger,
                      const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  // With otOwner the object is handed over: freed after its call ran, when
  // the call is removed or dropped, or at once when it was not queued.
  bool AddProcObject(uint32_t ADelayInMilliSec, TZQDelayedProcObject AProc, TObject* AObject,
                     TZQListOwnsObjectsType AOwnerType, const IZQAsyncMethodCounterPtr& AThreadCounter,
                     bool AAddOnce);
  bool AddProcInterface(uint32_t ADelayInMilliSec, TZQDelayedProcInterface AProc,
                        const IInterfacePtr& AInterface, const IZQAsyncMethodCounterPtr& AThreadCounter,
                        bool AAddOnce);
  bool AddAnonymProc(uint32_t ADelayInMilliSec, const TProc& AAnonimProc,
                     const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);

  // Each removes the last equal queued call (the latest due; among calls due
  // on one tick the one added first); True when one was removed.
  bool RemoveProcEmpty(TZQDelayedProcEmpty AProc);
  bool RemoveProcPointer(TZQDelayedProcPointer AProc, void* APointer);
  bool RemoveProcGUID(TZQDelayedProcGUID AProc, const TGUID& AGUID);
  bool RemoveProcInt64(TZQDelayedProcInt64 AProc, int64_t AInt64);
  bool RemoveProcInteger(TZQDelayedProcInteger AProc, int32_t AInteger);
  // AOwnerType takes no part in the match.
  bool RemoveProcObject(TZQDelayedProcObject AProc, TObject* AObject, TZQListOwnsObjectsType AOwnerType);
  bool RemoveStaticProc(TProcedure AProc);
  // Every queued AddStaticProc call of AProc.
  bool RemoveStaticProcs(TProcedure AProc);
  // Every queued call whose method's object is AObject (nil: every anonymous
  // procedure). AObject is the object pointer the methods were bound to.
  bool RemoveMethodObjects(const void* AObject);

  // Sets Terminated and the terminate event and drops every queued call
  // without running it. A call running now finishes.
  virtual void Terminate();
  // Terminate, then wait for the thread body to end.
  void Shutdown();

  // What the thread waits for next: 0 when a call is due, the time until the
  // first one otherwise, kMaxWaitInMS at most (also for an empty queue).
  uint32_t GetWaitTime();

 protected:
  void Execute() override;
  // Also reached through TThread::Terminate.
  void TerminatedSet() override;

 private:
  bool AddProcItem(uint32_t ADelayInMilliSec, const TThreadMethod& AProc, const TZQDelayedProcItemID& AItemID,
                   const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce);
  bool RemoveProcItem(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItemID);
  template <class Match>
  bool RemoveEvery(Match AMatch);
  void ProcessDueItems();
  void ProcessStaticProc(void* APointer);

  // The pending calls by due tick, with their own re-entrant lock.
  class TQueue;

  std::string FThreadName;
  bool FAsyncProcess;
  std::unique_ptr<TQueue> FList;
  IEventPtr FNewItemEvent;
  IEventPtr FTerminateEvent;
  TZQDelayedProcPointer FProcessStaticProcMethod;
};

// The process-wide thread "DelayedProcessThread" in asynchronous mode;
// created at start-up, set to null before it is destroyed at exit.
extern std::atomic<TZQDelayedProcessThread*> GlobalDelayedProcessThread;

}  // namespace duzudora
