// TZQUniversalSynchronizer: its factories over each lock kind.
#include "duzudora/core/zq_universal_synchronizer.h"

// ===========================================================================
// TZQUniversalSynchronizer

namespace duzudora {

namespace {
// Ignores its argument, so the unlocked facade is called like the others, with no test for an
// empty method.
void DoNothing(void*) {}
TThreadMethod NoOperation() {
  TThreadMethod m;
  m.Code = &DoNothing;
  return m;
}
}  // namespace

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::CreateUnlocked() {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  // All four fields need a callable, since BeginRead and its siblings call theirs unconditionally.
  // FLock stays null because there is no lock to keep alive.
  s->FBeginRead = s->FEndRead = s->FBeginWrite = s->FEndWrite = NoOperation();
  return s;
}

template <class L>
std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::OverEnterLeave(std::shared_ptr<L> aLock) {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  // The methods are fetched before the lock is moved into FLock, as aLock is null afterwards. Both
  // sides enter the same lock, so a reader shuts out readers on other threads just as a writer
  // does.
  aLock->GetSynchMethods(s->FBeginRead, s->FEndRead);
  s->FBeginWrite = s->FBeginRead;
  s->FEndWrite = s->FEndRead;
  s->FLock = std::move(aLock);
  return s;
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQNonRecursiveCriticalSection> aLock) {
  return OverEnterLeave(std::move(aLock));
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQUnlimitedReadExclusiveWriteSynchronizer> aLock) {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  aLock->GetSynchMethods(s->FBeginRead, s->FEndRead, s->FBeginWrite, s->FEndWrite);
  s->FLock = std::move(aLock);
  return s;
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<ICriticalSection> aLock) {
  return OverEnterLeave(std::move(aLock));
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQCriticalSection> aLock) {
  return OverEnterLeave(std::move(aLock));
}

std::shared_ptr<TZQUniversalSynchronizer> TZQUniversalSynchronizer::Create(
    std::shared_ptr<IZQMREWSynchronizer> aLock) {
  auto s = std::make_shared<TZQUniversalSynchronizer>();
  aLock->GetSynchMethods(s->FBeginRead, s->FEndRead, s->FMREWBeginWrite, s->FEndWrite);
  // This lock's write begin has a different method type, so it is kept in FMREWBeginWrite and
  // reached through a member of the facade. The binding is given a plain pointer, which stays
  // valid when the shared pointer is returned but does not keep the facade alive.
  s->FBeginWrite = BindMethod<&TZQUniversalSynchronizer::CallMREWBeginWrite>(s.get());
  s->FLock = std::move(aLock);
  return s;
}

void TZQUniversalSynchronizer::GetSynchMethods(TThreadMethod& aBeginRead, TThreadMethod& aEndRead,
                                               TThreadMethod& aBeginWrite, TThreadMethod& aEndWrite) {
  aBeginRead = FBeginRead;
  aEndRead = FEndRead;
  aBeginWrite = FBeginWrite;
  aEndWrite = FEndWrite;
}

}  // namespace duzudora
