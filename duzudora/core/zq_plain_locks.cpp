// The plain locks: their factories and bound operations.
#include "duzudora/core/zq_plain_locks.h"

#include "duzudora/platform/win/win_thread.h"

namespace duzudora {

std::shared_ptr<TCriticalSection> TCriticalSection::Create() { return std::make_shared<TCriticalSection>(); }

std::shared_ptr<TCriticalSection> TCriticalSection::CreateAndSetSpinCount(uint32_t aSpinCount) {
  // The spin count is set before the pointer is handed out, while no other thread can use the
  // section.
  auto cs = std::make_shared<TCriticalSection>();
  cs->SetSpinCount(aSpinCount);
  return cs;
}

// Both operations are bound to this object through a plain pointer, so the section must outlive
// them.
void TCriticalSection::GetSynchMethods(TThreadMethod& aEnter, TThreadMethod& aLeave) {
  aEnter = BindMethod<&TCriticalSection::Enter>(this);
  aLeave = BindMethod<&TCriticalSection::Leave>(this);
}

std::shared_ptr<TZQNonRecursiveCriticalSection> TZQNonRecursiveCriticalSection::Create() {
  return std::make_shared<TZQNonRecursiveCriticalSection>();
}

// Each try writes 1, and only the try that reads back 0 has taken the flag. The acquire pairs with
// the release in Leave, so a new holder sees what the last one wrote.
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
  // The two read operations do nothing but are bound all the same, so a caller can run all four
  // without a test.
  aBeginRead = BindMethod<&S::BeginRead>(this);
  aEndRead = BindMethod<&S::EndRead>(this);
  aBeginWrite = BindMethod<&S::BeginWrite>(this);
  aEndWrite = BindMethod<&S::EndWrite>(this);
}

}  // namespace duzudora
