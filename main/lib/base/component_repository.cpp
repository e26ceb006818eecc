#include "main/lib/base/component_repository.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "main/lib/base/exception.h"

namespace zqlib {

namespace {

// Texts of the repository name its header as the throw site.
constexpr const char* kSource = "main/lib/base/component_repository.h";

// The repository and the id counter's lock live in storage that is never
// destroyed by the exit list: on Linux that list runs before the library's
// unload hook, which still needs both.
alignas(CComponentRepository) unsigned char gRepositoryStorage[sizeof(CComponentRepository)];
std::atomic<CComponentRepository*> gRepository{nullptr};
pthread_once_t gRepositoryOnce = PTHREAD_ONCE_INIT;

alignas(CMutex) unsigned char gIdLockStorage[sizeof(CMutex)];
CMutex* gIdLock = nullptr;
pthread_once_t gIdLockOnce = PTHREAD_ONCE_INIT;
int gLastId = 0;

}  // namespace

int NextComponentTypeId() {
  pthread_once(&gIdLockOnce, [] { gIdLock = new (gIdLockStorage) CMutex(PTHREAD_MUTEX_RECURSIVE); });
  CAutoLock guard(*gIdLock);
  return ++gLastId;
}

CComponentRepository& CComponentRepository::Instance() {
  pthread_once(&gRepositoryOnce, [] {
    gRepository.store(new (gRepositoryStorage) CComponentRepository(), std::memory_order_release);
  });
  return *gRepository.load(std::memory_order_acquire);
}

void CComponentRepository::Release() {
  CComponentRepository* repository = gRepository.exchange(nullptr);
  if (repository != nullptr) repository->~CComponentRepository();
}

void CComponentRepository::Register(int id, const std::string& name, ComponentFactory factory) {
  auto [it, inserted] = entries_.try_emplace(id);
  if (!inserted) {
    std::printf("\n-= Already registered component! =-\n");
    std::fflush(stdout);
    return;
  }
  it->second.factory = std::move(factory);
  it->second.name = name;
}

IComponent* CComponentRepository::Get(int id) {
  auto it = entries_.find(id);
  if (it == entries_.end()) {
    std::printf("\n\n -= Not registered component! =- \n\n");
    std::fflush(stdout);
    throw ConstructException("Not registered component!", "Get", kSource, 112);
  }
  ComponentEntry& entry = it->second;
  if (IComponent* instance = entry.instance.load(std::memory_order_acquire)) return instance;

  CAutoLock guard(lock_);
  if (IComponent* instance = entry.instance.load(std::memory_order_acquire)) return instance;
  if (!entry.factory) return nullptr;
  if (std::find(constructionStack_.begin(), constructionStack_.end(), id) != constructionStack_.end()) {
    DebugBreakpoint();
    std::printf("\n\n -= Cycle in ComponentCreation (%s)! =- \n\n", entry.name.c_str());
    std::fflush(stdout);
    throw ConstructException("Cycle in ComponentCreation", "Get", kSource, 99);
  }

  // The id leaves the stack on every exit, also when the factory throws, so
  // a failed creation does not report a false cycle on the next request.
  constructionStack_.push_back(id);
  struct PopOnExit {
    std::vector<int>& stack;
    ~PopOnExit() { stack.pop_back(); }
  } pop{constructionStack_};

  IComponent* created = entry.factory();
  entry.instance.store(created, std::memory_order_release);
  creationOrder_.push_back(id);
  return created;
}

void CComponentRepository::DeleteComponents() {
  // Caches are cleared before (so teardown code cannot reach a deleted
  // component through them) and after (in case teardown code filled them).
  RunResetHooks();

  std::printf("[ComponentRepository] Deleting %zu components (%zu registered)...\n", creationOrder_.size(),
              entries_.size());
  std::fflush(stdout);
  for (auto id = creationOrder_.rbegin(); id != creationOrder_.rend(); ++id) {
    ComponentEntry& entry = entries_.at(*id);
    if (IComponent* instance = entry.instance.exchange(nullptr)) {
      delete instance;
    } else {
      std::printf("[ComponentRepository] (CRITICAL) Component of '%s' deleted twice!\n", entry.name.c_str());
      std::fflush(stdout);
    }
  }
  RunResetHooks();
  std::printf("[ComponentRepository] Done!\n");
  std::fflush(stdout);
}

void CComponentRepository::RunResetHooks() {
  for (void (*hook)() : resetHooks_) hook();
}

void CComponentRepository::AddResetHook(void (*hook)()) {
  CAutoLock guard(lock_);
  if (std::find(resetHooks_.begin(), resetHooks_.end(), hook) == resetHooks_.end()) {
    resetHooks_.push_back(hook);
  }
}

std::vector<int> CComponentRepository::CreationOrder() const {
  CAutoLock guard(lock_);
  return creationOrder_;
}

std::size_t CComponentRepository::RegisteredCount() const { return entries_.size(); }

void DeleteAllComponents() { CComponentRepository::Instance().DeleteComponents(); }

}  // namespace zqlib
