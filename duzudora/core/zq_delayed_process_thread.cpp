/*
 * Runs calls after a delay: a queue sorted by due tick is emptied by one thread, which sleeps
 * until the first call is due, a new one arrives or it is told to stop. The Add methods pack a
 * method and its argument into an item for AddProcItem, and the Remove methods find queued items
 * by that same identity. A due call goes to CallAsyncProcessor or runs on this thread, as
 * FAsyncProcess says. One lock guards the queue and is left before a call runs. Stopping sets the
 * terminated flag before the queue is cleared, and adding relies on that order.
 */
#include "duzudora/core/zq_delayed_process_thread.h"

#include <array>
#include <cstring>
#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "duzudora/core/zq_debug_log.h"
#include "duzudora/core/zq_sync_objs.h"
#include "duzudora/core/zq_thread_pool.h"
#include "duzudora/platform/rtl/main_thread_queue.h"

namespace duzudora {

namespace {

// Creates the process-wide thread at start-up; at exit the slot is cleared
// first, so that later adds find no thread, then the thread is freed.
struct TGlobalDelayedProcessThreadHolder {
  // The tick count is set up first because the new thread reads it as soon as a call is queued.
  TGlobalDelayedProcessThreadHolder() {
    TZQTickCount64::InitTickCount64();
    // The thread's last wake-up of a main-thread waiter must find the queue.
    PendingMainThreadCalls();
    // The thread is already running when its pointer is stored, so its body must not count on
    // finding itself in the global.
    GlobalDelayedProcessThread.store(new TZQDelayedProcessThread("DelayedProcessThread", true));
  }
  ~TGlobalDelayedProcessThreadHolder() { delete GlobalDelayedProcessThread.exchange(nullptr); }
};

}  // namespace

// Constant-initialised, so static initialisers of other sources that run before the holder below
// read null and not an undefined value.
std::atomic<TZQDelayedProcessThread*> GlobalDelayedProcessThread{nullptr};
static TGlobalDelayedProcessThreadHolder g_globalDelayedProcessThreadHolder;

// Each call makes a new shared object, and anonymous procedures are compared by that object's
// address. For add-once to recognise a repeat, the caller must pass the same TProc again; wrapping
// an equal lambda twice gives two different calls.
TProc MakeProc(std::function<void()> AProc) {
  return std::make_shared<const std::function<void()>>(std::move(AProc));
}

// ---- argument record ------------------------------------------------------------

TZQDelayedProcItemID TZQDelayedProcItemID::CreateEmpty() { return {}; }

// Each of these factories sets FType and the field that belongs to it. The kind decides which
// field is compared and passed on, so the two must be set together.
TZQDelayedProcItemID TZQDelayedProcItemID::Create(void* APointer) {
  TZQDelayedProcItemID r;
  r.FType = dptPointer;
  r.FPointer = APointer;
  return r;
}

TZQDelayedProcItemID TZQDelayedProcItemID::Create(const TGUID& AGUID) {
  TZQDelayedProcItemID r;
  r.FType = dptGUID;
  r.FGUID = AGUID;
  return r;
}

TZQDelayedProcItemID TZQDelayedProcItemID::Create(int64_t AInt64) {
  TZQDelayedProcItemID r;
  r.FType = dptInt64;
  r.FInt64 = AInt64;
  return r;
}

TZQDelayedProcItemID TZQDelayedProcItemID::Create(int32_t AInteger) {
  TZQDelayedProcItemID r;
  r.FType = dptInteger;
  r.FInteger = AInteger;
  return r;
}

// With otOwner the shared pointer deletes the object when the last copy of this ID goes, which
// includes the case where the add is refused. Making two owning IDs from one raw pointer would
// delete the object twice. FObject is set either way, so comparison and the call work alike for
// both kinds.
TZQDelayedProcItemID TZQDelayedProcItemID::Create(TObject* AObject, TZQListOwnsObjectsType AOwnerType) {
  TZQDelayedProcItemID r;
  r.FType = dptObject;
  r.FObject = AObject;
  if (AOwnerType == otOwner) r.FInterface = std::shared_ptr<TObject>(AObject);
  return r;
}

TZQDelayedProcItemID TZQDelayedProcItemID::Create(const IInterfacePtr& AInterface) {
  TZQDelayedProcItemID r;
  r.FType = dptInterface;
  r.FInterface = AInterface;
  return r;
}

TZQDelayedProcItemID TZQDelayedProcItemID::Create(const TProc& AAnonimProc) {
  TZQDelayedProcItemID r;
  r.FType = dptAnonimProc;
  r.FAnonimProc = AAnonimProc;
  return r;
}

// ---- item -----------------------------------------------------------------------

namespace {

// The stored code back in the type it was queued with.
template <class M>
typename M::CodeType CodeAs(const TThreadMethod& AProc) {
  // A function pointer may be cast to another function type and back, but must be called with its
  // real type. FType therefore has to name the kind of method that was queued.
  return reinterpret_cast<typename M::CodeType>(reinterpret_cast<void (*)()>(AProc.Code));
}

}  // namespace

TZQDelayedProcItem::TZQDelayedProcItem(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItem,
                                       const IZQAsyncMethodCounterPtr& AThreadCounter)
    : FProc(AProc), FItemID(AItem), FThreadCounter(AThreadCounter) {}

// The kinds are compared before the arguments, so the integer 5 and the 64-bit 5 are different
// calls even for the same method. Ownership of an object plays no part.
bool TZQDelayedProcItem::IsEqualItem(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItemID) {
  if (!IsSameMethod(FProc, AProc) || FItemID.FType != AItemID.FType) return false;
  switch (FItemID.FType) {
    case dptEmpty:
      return true;
    case dptPointer:
      return FItemID.FPointer == AItemID.FPointer;
    case dptGUID:
      return FItemID.FGUID == AItemID.FGUID;
    case dptInt64:
      return FItemID.FInt64 == AItemID.FInt64;
    case dptInteger:
      return FItemID.FInteger == AItemID.FInteger;
    case dptObject:
      return FItemID.FObject == AItemID.FObject;
    case dptInterface:
      // Compares which object is referred to, not what it contains.
      return FItemID.FInterface.get() == AItemID.FInterface.get();
    case dptAnonimProc:
      return FItemID.FAnonimProc.get() == AItemID.FAnonimProc.get();
  }
  return false;
}

// The receiver in FProc.Data is a raw pointer that the item does not keep alive. It must outlive
// the call, or have its calls removed and the ones already taken out finished before it is freed.
void TZQDelayedProcItem::AsyncProcess() {
  switch (FItemID.FType) {
    case dptEmpty:
      CodeAs<TZQDelayedProcEmpty>(FProc)(FProc.Data);
      break;
    case dptPointer:
      CodeAs<TZQDelayedProcPointer>(FProc)(FProc.Data, FItemID.FPointer);
      break;
    case dptGUID:
      CodeAs<TZQDelayedProcGUID>(FProc)(FProc.Data, FItemID.FGUID);
      break;
    case dptInt64:
      CodeAs<TZQDelayedProcInt64>(FProc)(FProc.Data, FItemID.FInt64);
      break;
    case dptInteger:
      CodeAs<TZQDelayedProcInteger>(FProc)(FProc.Data, FItemID.FInteger);
      break;
    case dptObject:
      CodeAs<TZQDelayedProcObject>(FProc)(FProc.Data, FItemID.FObject);
      break;
    case dptInterface:
      CodeAs<TZQDelayedProcInterface>(FProc)(FProc.Data, FItemID.FInterface);
      break;
    case dptAnonimProc:
      // This kind has no method, so FProc is not used. A null pointer or an empty function is
      // passed over without an error.
      if (FItemID.FAnonimProc && *FItemID.FAnonimProc) (*FItemID.FAnonimProc)();
      break;
  }
}

// ---- queue ----------------------------------------------------------------------

// The pending calls in due order, and beside them an index from a call's
// identity (method and argument, as IsEqualItem compares them) to the
// places of its equal calls: add, add-once and remove each take time
// logarithmic in the number of queued calls instead of a scan of them all.
class TZQDelayedProcessThread::TQueue {
 public:
  // Due tick, then the newest add first among calls due on one tick.
  struct TPlace {
    int64_t Due;
    uint64_t Order;  // counts down with every add
    // Two calls due at tick 1000, added one after the other to a new queue, get the orders 2^64-1
    // and 2^64-2, so the second runs first. As orders do not repeat, two places are never equal.
    friend bool operator<(const TPlace& A, const TPlace& B) {
      return A.Due != B.Due ? A.Due < B.Due : A.Order < B.Order;
    }
  };
  // What IsEqualItem compares: the method, the argument kind and the
  // argument of that kind (by value, or the reference's identity).
  struct TIdentity {
    TThreadMethod::CodeType Code;
    void* Data;
    TZQDelayedProcType Type;
    // The argument as plain bits. Only a GUID needs both halves; for the other kinds the unused
    // part stays zero, so that comparing both is still right.
    uint64_t A, B;
    friend bool operator==(const TIdentity& X, const TIdentity& Y) {
      return X.Code == Y.Code && X.Data == Y.Data && X.Type == Y.Type && X.A == Y.A && X.B == Y.B;
    }
  };

  // Must treat two calls as equal exactly when IsEqualItem does. A new argument kind needs a case
  // in both, and one in AsyncProcess.
  static TIdentity IdentityOf(const TThreadMethod& AProc, const TZQDelayedProcItemID& AItemID) {
    TIdentity r{AProc.Code, AProc.Data, AItemID.FType, 0, 0};
    switch (AItemID.FType) {
      case dptEmpty:
        break;
      case dptPointer:
        r.A = reinterpret_cast<uintptr_t>(AItemID.FPointer);
        break;
      case dptGUID:
        // The two copies of 8 bytes cover the whole GUID only at this size.
        static_assert(sizeof(TGUID) == 16);
        std::memcpy(&r.A, &AItemID.FGUID, 8);
        std::memcpy(&r.B, reinterpret_cast<const char*>(&AItemID.FGUID) + 8, 8);
        break;
      case dptInt64:
        r.A = static_cast<uint64_t>(AItemID.FInt64);
        break;
      case dptInteger:
        // Going through 32 unsigned bits turns -1 into 4294967295. It cannot be confused with a
        // 64-bit argument of that value, because the type is compared as well.
        r.A = static_cast<uint32_t>(AItemID.FInteger);
        break;
      case dptObject:
        r.A = reinterpret_cast<uintptr_t>(AItemID.FObject);
        break;
      case dptInterface:
        r.A = reinterpret_cast<uintptr_t>(AItemID.FInterface.get());
        break;
      case dptAnonimProc:
        r.A = reinterpret_cast<uintptr_t>(AItemID.FAnonimProc.get());
        break;
    }
    return r;
  }

  // The queue's own re-entrant lock, held around every step below.
  TCriticalSection Lock;
  class TGuard {
   public:
    explicit TGuard(TQueue& AQueue) : FQueue(AQueue) { FQueue.Lock.Enter(); }
    ~TGuard() { FQueue.Lock.Leave(); }
    TGuard(const TGuard&) = delete;
    TGuard& operator=(const TGuard&) = delete;

   private:
    TQueue& FQueue;
  };

  int32_t Count() const { return static_cast<int32_t>(FByPlace.size()); }
  bool Empty() const { return FByPlace.empty(); }
  // The queue must not be empty, as there is then no first entry to read; callers test Empty under
  // the same lock.
  int64_t FirstDue() const { return FByPlace.begin()->first.Due; }

  bool Contains(const TIdentity& AIdentity) const { return FByIdentity.count(AIdentity) != 0; }

  void Add(int64_t ADue, const TIdentity& AIdentity, IZQDelayedProcItemPtr AItem) {
    // The order is what keeps calls with the same due tick apart as map keys, so emplace always
    // adds a new entry.
    const TPlace place{ADue, FNextOrder--};
    auto entry = FByPlace.emplace(place, TEntry{std::move(AItem), AIdentity}).first;
    // If the index cannot take the place, the queued entry is taken out again before the exception
    // goes on, so the caller's failed add does not run later.
    try {
      FByIdentity[AIdentity].insert(place);
    } catch (...) {
      FByPlace.erase(entry);
      throw;
    }
  }

  // The equal call with the highest place, taken out; null when none.
  IZQDelayedProcItemPtr ExtractLast(const TIdentity& AIdentity) {
    // The highest place is the latest due tick and, within one tick, the call added earliest.
    // Extract erases a set once it is emptied, and reading the last element here relies on that.
    const auto found = FByIdentity.find(AIdentity);
    if (found == FByIdentity.end()) return nullptr;
    return Extract(FByPlace.find(*found->second.rbegin()));
  }

  IZQDelayedProcItemPtr ExtractFirst() { return Extract(FByPlace.begin()); }

  // Every call AMatch accepts, taken out from the last place to the first.
  template <class Match>
  std::vector<IZQDelayedProcItemPtr> ExtractEvery(Match&& AMatch) {
    std::vector<IZQDelayedProcItemPtr> removed;
    for (auto it = FByPlace.end(); it != FByPlace.begin();) {
      --it;
      if (AMatch(*it->second.Item)) {
        // The iterator steps forward before the entry is erased, so it stays valid, and the next
        // decrement lands on the entry before the erased one.
        removed.push_back(Extract(it++));
      }
    }
    return removed;
  }

  std::vector<IZQDelayedProcItemPtr> ExtractAll() {
    std::vector<IZQDelayedProcItemPtr> all;
    // Reserving first means that running out of memory throws before any item has been moved out
    // of the queue.
    all.reserve(FByPlace.size());
    for (auto& [place, entry] : FByPlace) all.push_back(std::move(entry.Item));
    FByPlace.clear();
    FByIdentity.clear();
    return all;
  }

 private:
  struct TEntry {
    IZQDelayedProcItemPtr Item;
    TIdentity Identity;
  };
  // Mixes in just the fields that equality compares, so equal identities get equal hashes. The
  // final fold brings the high bits down into the low ones, which also matters where size_t is
  // narrower than 64 bits.
  struct THash {
    size_t operator()(const TIdentity& A) const {
      uint64_t h = reinterpret_cast<uintptr_t>(A.Code) * 0x9E3779B97F4A7C15ull;
      for (uint64_t v :
           {static_cast<uint64_t>(reinterpret_cast<uintptr_t>(A.Data)), uint64_t{A.Type}, A.A, A.B})
        h = (h ^ v) * 0xFF51AFD7ED558CCDull + (h >> 29);
      return static_cast<size_t>(h ^ (h >> 32));
    }
  };
  using TPlaces = std::map<TPlace, TEntry>;

  // The place and identity are read from the entry, so the entry itself is erased last. The item
  // is moved out beforehand and survives it.
  IZQDelayedProcItemPtr Extract(typename TPlaces::iterator AAt) {
    IZQDelayedProcItemPtr item = std::move(AAt->second.Item);
    const auto equal = FByIdentity.find(AAt->second.Identity);
    equal->second.erase(AAt->first);
    if (equal->second.empty()) FByIdentity.erase(equal);
    FByPlace.erase(AAt);
    return item;
  }

  // This map holds the items; the index below holds only their places. Each change has to be made
  // to both.
  TPlaces FByPlace;
  std::unordered_map<TIdentity, std::set<TPlace>, THash> FByIdentity;
  // Starts at the largest value because it counts down, which sorts later adds first.
  uint64_t FNextOrder = ~uint64_t{0};
};

// ---- thread ---------------------------------------------------------------------

TZQDelayedProcessThread::TZQDelayedProcessThread(const std::string& AThreadName, bool AAsyncProcess)
    : TThread(true),
      FThreadName(AThreadName),
      FAsyncProcess(AAsyncProcess),
      FList(std::make_unique<TQueue>()),
      FNewItemEvent(
          std::make_shared<TZQInterfacedEvent>(TZQInterfacedEvent::TZQResetMode::rmAutomaticReset, false)),
      FTerminateEvent(
          std::make_shared<TZQInterfacedEvent>(TZQInterfacedEvent::TZQResetMode::rmManualReset, false)),
      FProcessStaticProcMethod(BindMethod<&TZQDelayedProcessThread::ProcessStaticProc>(this)) {
  // Started here, not by the base constructor: the body uses the members.
  Start();
}

// The thread must have ended before the members it uses are destroyed, hence the wait. Exceptions
// are logged here because one leaving a destructor would end the program.
TZQDelayedProcessThread::~TZQDelayedProcessThread() {
  try {
    Terminate();
    // Drops calls bound to this object, which include the static procedures, as they are queued
    // through ProcessStaticProc.
    RemoveMethodObjects(this);
    WaitFor();
    int32_t queued;
    {
      TQueue::TGuard lock(*FList);
      queued = FList->Count();
    }
    if (queued > 0) LogCallerMessageFmt("Queued events: %d", {queued});
  } catch (...) {
    LogCurrentException();
  }
}

void TZQDelayedProcessThread::Terminate() { TThread::Terminate(); }

// The event is manual-reset, so it stays set and also ends a wait that begins later. Calls dropped
// from the queue have not acquired their counters yet, so there is nothing to release for them.
void TZQDelayedProcessThread::TerminatedSet() {
  FTerminateEvent->SetEvent();
  std::vector<IZQDelayedProcItemPtr> dropped;
  {
    TQueue::TGuard lock(*FList);
    dropped = FList->ExtractAll();
  }
  // The calls (and the objects they own) go here, outside the lock.
}

// Stops the thread but leaves the object usable: later adds return false and removals find an
// empty queue.
void TZQDelayedProcessThread::Shutdown() {
  Terminate();
  WaitFor();
}

// Returns false when the thread is terminated or when AAddOnce finds an equal call already queued.
bool TZQDelayedProcessThread::AddProcItem(uint32_t ADelayInMilliSec, const TThreadMethod& AProc,
                                          const TZQDelayedProcItemID& AItemID,
                                          const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce) {
  // A quick way out without the lock; the check under the lock is the one that decides.
  if (Terminated()) return false;
  // Built before the lock is taken, so that other threads do not wait for the allocation.
  const IZQDelayedProcItemPtr item = std::make_shared<TZQDelayedProcItem>(AProc, AItemID, AThreadCounter);
  {
    // Terminate sets the flag before it clears the queue under this lock: a
    // call decided here is either refused or queued before that clear, never
    // left behind in a queue nobody runs.
    const TQueue::TIdentity identity = TQueue::IdentityOf(AProc, AItemID);
    TQueue::TGuard lock(*FList);
    if (Terminated()) return false;
    // The call already queued keeps its own due time; the new delay is ignored.
    if (AAddOnce && FList->Contains(identity)) return false;
    // At tick 1000 a delay of 250 gives 1250, and a delay of 0 is due at once. The sum is made in
    // 64 bits, so the largest delay does not wrap.
    FList->Add(TZQTickCount64::GetTickCount64() + ADelayInMilliSec, identity, item);
  }
  // Signalled after the lock is left, so the woken thread can take it. The thread then works out
  // its wait afresh, which is needed when the new call is due before the one it was waiting for.
  FNewItemEvent->SetEvent();
  return true;
}

bool TZQDelayedProcessThread::AddStaticProc(uint32_t ADelayInMilliSec, TProcedure AProc,
                                            const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce) {
  // The function's address travels as the pointer argument of ProcessStaticProc, so different
  // functions remain different calls although they share one method.
  return AddProcItem(ADelayInMilliSec, UntypedMethod(FProcessStaticProcMethod),
                     TZQDelayedProcItemID::Create(reinterpret_cast<void*>(AProc)), AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcEmpty(uint32_t ADelayInMilliSec, TZQDelayedProcEmpty AProc,
                                           const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce) {
  // In this and the following methods the parameter type of AProc and the kind of ID must match,
  // because AsyncProcess restores the method's type from that kind alone.
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc), TZQDelayedProcItemID::CreateEmpty(),
                     AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcPointer(uint32_t ADelayInMilliSec, TZQDelayedProcPointer AProc,
                                             void* APointer, const IZQAsyncMethodCounterPtr& AThreadCounter,
                                             bool AAddOnce) {
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc), TZQDelayedProcItemID::Create(APointer),
                     AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcGUID(uint32_t ADelayInMilliSec, TZQDelayedProcGUID AProc,
                                          const TGUID& AGUID, const IZQAsyncMethodCounterPtr& AThreadCounter,
                                          bool AAddOnce) {
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc), TZQDelayedProcItemID::Create(AGUID),
                     AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcInt64(uint32_t ADelayInMilliSec, TZQDelayedProcInt64 AProc,
                                           int64_t AInt64, const IZQAsyncMethodCounterPtr& AThreadCounter,
                                           bool AAddOnce) {
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc), TZQDelayedProcItemID::Create(AInt64),
                     AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcInteger(uint32_t ADelayInMilliSec, TZQDelayedProcInteger AProc,
                                             int32_t AInteger, const IZQAsyncMethodCounterPtr& AThreadCounter,
                                             bool AAddOnce) {
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc), TZQDelayedProcItemID::Create(AInteger),
                     AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcObject(uint32_t ADelayInMilliSec, TZQDelayedProcObject AProc,
                                            TObject* AObject, TZQListOwnsObjectsType AOwnerType,
                                            const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce) {
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc),
                     TZQDelayedProcItemID::Create(AObject, AOwnerType), AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddProcInterface(uint32_t ADelayInMilliSec, TZQDelayedProcInterface AProc,
                                               const IInterfacePtr& AInterface,
                                               const IZQAsyncMethodCounterPtr& AThreadCounter,
                                               bool AAddOnce) {
  // The stored reference keeps the object alive until the item is gone.
  return AddProcItem(ADelayInMilliSec, UntypedMethod(AProc), TZQDelayedProcItemID::Create(AInterface),
                     AThreadCounter, AAddOnce);
}

bool TZQDelayedProcessThread::AddAnonymProc(uint32_t ADelayInMilliSec, const TProc& AAnonimProc,
                                            const IZQAsyncMethodCounterPtr& AThreadCounter, bool AAddOnce) {
  // The method part is empty, so only the procedure's address identifies the call.
  return AddProcItem(ADelayInMilliSec, TThreadMethod{}, TZQDelayedProcItemID::Create(AAnonimProc),
                     AThreadCounter, AAddOnce);
}

// Takes out one call at most. If the same call waits for ticks 1250 and 2000, the one for 2000
// goes. False can also mean that the call has already been taken out to run.
bool TZQDelayedProcessThread::RemoveProcItem(const TThreadMethod& AProc,
                                             const TZQDelayedProcItemID& AItemID) {
  const TQueue::TIdentity identity = TQueue::IdentityOf(AProc, AItemID);
  IZQDelayedProcItemPtr removed;  // goes after the lock is left
  // Declared after the removed item, so it is destroyed first: the item and what it owns are freed
  // outside the lock.
  TQueue::TGuard lock(*FList);
  removed = FList->ExtractLast(identity);
  return removed != nullptr;
}

// Unlike RemoveProcItem this tests each queued call, so its time grows with the queue. The match
// runs inside the lock.
template <class Match>
bool TZQDelayedProcessThread::RemoveEvery(Match AMatch) {
  std::vector<IZQDelayedProcItemPtr> removed;
  TQueue::TGuard lock(*FList);
  removed = FList->ExtractEvery(AMatch);
  return !removed.empty();
}

bool TZQDelayedProcessThread::RemoveProcEmpty(TZQDelayedProcEmpty AProc) {
  return RemoveProcItem(UntypedMethod(AProc), TZQDelayedProcItemID::CreateEmpty());
}

bool TZQDelayedProcessThread::RemoveProcPointer(TZQDelayedProcPointer AProc, void* APointer) {
  return RemoveProcItem(UntypedMethod(AProc), TZQDelayedProcItemID::Create(APointer));
}

bool TZQDelayedProcessThread::RemoveProcGUID(TZQDelayedProcGUID AProc, const TGUID& AGUID) {
  return RemoveProcItem(UntypedMethod(AProc), TZQDelayedProcItemID::Create(AGUID));
}

bool TZQDelayedProcessThread::RemoveProcInt64(TZQDelayedProcInt64 AProc, int64_t AInt64) {
  return RemoveProcItem(UntypedMethod(AProc), TZQDelayedProcItemID::Create(AInt64));
}

bool TZQDelayedProcessThread::RemoveProcInteger(TZQDelayedProcInteger AProc, int32_t AInteger) {
  return RemoveProcItem(UntypedMethod(AProc), TZQDelayedProcItemID::Create(AInteger));
}

bool TZQDelayedProcessThread::RemoveProcObject(TZQDelayedProcObject AProc, TObject* AObject,
                                               TZQListOwnsObjectsType AOwnerType) {
  (void)AOwnerType;  // the search key never owns the object
  return RemoveProcItem(UntypedMethod(AProc), TZQDelayedProcItemID::Create(AObject, otNotOwner));
}

bool TZQDelayedProcessThread::RemoveStaticProc(TProcedure AProc) {
  return RemoveProcItem(UntypedMethod(FProcessStaticProcMethod),
                        TZQDelayedProcItemID::Create(reinterpret_cast<void*>(AProc)));
}

// RemoveStaticProc takes out one queued call of the function; this takes out all of them.
bool TZQDelayedProcessThread::RemoveStaticProcs(TProcedure AProc) {
  const TThreadMethod method = UntypedMethod(FProcessStaticProcMethod);
  const TZQDelayedProcItemID id = TZQDelayedProcItemID::Create(reinterpret_cast<void*>(AProc));
  return RemoveEvery([&](IZQDelayedProcItem& AItem) { return AItem.IsEqualItem(method, id); });
}

// Meant for use before AObject is freed. It does not wait for a call that has already been taken
// out; the call's counter shows that one as pending.
bool TZQDelayedProcessThread::RemoveMethodObjects(const void* AObject) {
  return RemoveEvery([&](IZQDelayedProcItem& AItem) { return AItem.IsEqualMethodObject(AObject); });
}

void TZQDelayedProcessThread::ProcessStaticProc(void* APointer) { reinterpret_cast<TProcedure>(APointer)(); }

// With the first call due at 1250, tick 1000 gives 250 and tick 1300 gives 0. An empty queue or a
// distant call gives kMaxWaitInMS, after which the thread simply looks again.
uint32_t TZQDelayedProcessThread::GetWaitTime() {
  int64_t delta;
  {
    TQueue::TGuard lock(*FList);
    if (FList->Empty()) return kMaxWaitInMS;
    delta = FList->FirstDue() - TZQTickCount64::GetTickCount64();
  }
  if (delta <= 0) return 0;
  return delta < kMaxWaitInMS ? static_cast<uint32_t>(delta) : kMaxWaitInMS;
}

void TZQDelayedProcessThread::ProcessDueItems() {
  const TZQThreadNameFlags poolNameFlags{TZQThreadNameFlag::tnDontDebugPrintName,
                                         TZQThreadNameFlag::tnDontSendNameToDebugger};
  // The lock and the tick are taken anew for each call, so adds and removals by other threads take
  // effect between two calls.
  for (;;) {
    if (Terminated()) return;
    IZQDelayedProcItemPtr item;
    IZQAsyncMethodCounterPtr counter;
    {
      TQueue::TGuard lock(*FList);
      if (FList->Empty() || FList->FirstDue() > TZQTickCount64::GetTickCount64()) return;
      if (Terminated()) return;
      item = FList->ExtractFirst();
      // The counter is acquired under the lock that took the call out. Another thread therefore
      // sees the call either still queued or already counted, with no gap between.
      counter = item->GetThreadCounter();
      // From here the call counts as pending.
      if (counter) counter->Acquire();
    }
    if (FAsyncProcess) {
      try {
        CallAsyncProcessor(item, counter, "", poolNameFlags, false);
      } catch (...) {
        // No worker took the call, so none will release the counter.
        if (counter) counter->Release();
        throw;
      }
    } else {
      // A destructor does the release so that it also happens when the call throws. It catches its
      // own exceptions, since one thrown while another is passing through would end the program.
      struct ReleaseAfterRun {
        IZQDelayedProcItem& item;
        ~ReleaseAfterRun() {
          try {
            if (const IZQAsyncMethodCounterPtr c = item.GetThreadCounter()) c->Release();
          } catch (...) {
            LogCurrentExceptionWithLine();
          }
        }
      } release{*item};
      item->AsyncProcess();
    }
  }
}

// The inner try keeps the thread going: an exception from a call is logged and the loop continues
// with the next one. The outer try covers what happens before the loop.
void TZQDelayedProcessThread::Execute() {
  try {
    SetCurrentThreadName(FThreadName, {TZQThreadNameFlag::tnDontDebugPrintName});
    // No COM apartment to enter on this platform.
    const std::array<IEventPtr, 2> events{FNewItemEvent, FTerminateEvent};
    while (!Terminated()) {
      try {
        uint32_t wait = kMaxWaitInMS;
        // Running calls takes time, so the wait is worked out again until nothing is due.
        while (!Terminated()) {
          wait = GetWaitTime();
          if (wait > 0) break;
          ProcessDueItems();
        }
        // A call added after the wait was computed leaves its event set, so this returns at once
        // and the new call is not missed. A timeout or a new call leads back to the loop.
        if (WaitForMultipleEvents(events, wait, false) == FTerminateEvent) return;
      } catch (...) {
        LogCurrentExceptionWithLine();
      }
    }
  } catch (...) {
    LogCurrentExceptionWithLine();
  }
}

}  // namespace duzudora
