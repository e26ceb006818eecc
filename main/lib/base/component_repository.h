#pragma once
// The process-wide component repository: the library's long-lived services
// are registered while the library loads (RegisterLibraryComponents), created
// on first request and deleted in reverse creation order at teardown.
#include <atomic>
#include <cstddef>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

// Root of every component; deleting through it destroys the whole object.
class IComponent {
 public:
  virtual ~IComponent() = default;
};

// Creates a new component on every call.
using ComponentFactory = std::function<IComponent*()>;

struct ComponentEntry {
  std::atomic<IComponent*> instance{nullptr};
  ComponentFactory factory;
  std::string name;
};

// Hands out the next component type id (1, 2, ...), process-wide.
int NextComponentTypeId();

template <class T>
int GetTypeId() {
  static const int id = NextComponentTypeId();
  return id;
}

class CComponentRepository {
 public:
  static CComponentRepository& Instance();

  // Load-time registration; a second registration of an id keeps the first.
  void Register(int id, const std::string& name, ComponentFactory factory);
  // The single instance of the type, created on first request; null when
  // the entry has no factory. Throws CException for an unregistered type or
  // a creation cycle.
  IComponent* Get(int id);
  template <class T>
  T* Get() {
    return static_cast<T*>(Get(GetTypeId<T>()));
  }

  // Deletes the instances in reverse creation order. Takes no lock: nothing
  // may request or use components meanwhile.
  void DeleteComponents();

  // Hooks that clear callers' cached component pointers; DeleteComponents
  // runs them before and after deleting, so a request after teardown creates anew. Adding a hook
  // twice keeps one.
  void AddResetHook(void (*hook)());

  // Read-only views for diagnostics and tests.
  std::vector<int> CreationOrder() const;
  std::size_t RegisteredCount() const;

  // Frees the repository's own storage. Only for the library's final unload:
  // nothing of the library may run afterwards.
  static void Release();

 private:
  CComponentRepository() = default;
  ~CComponentRepository() = default;
  void RunResetHooks();

  CMutex lock_;
  std::map<int, ComponentEntry> entries_;
  std::vector<int> creationOrder_;
  std::vector<int> constructionStack_;
  std::vector<void (*)()> resetHooks_;
};

template <class T>
void RegisterComponent(const std::string& name, ComponentFactory factory) {
  CComponentRepository& repository = CComponentRepository::Instance();
  repository.Register(GetTypeId<T>(), name, std::move(factory));
}

void DeleteAllComponents();

// A process-wide cache of one component pointer (GetLogger, GetTimestamper):
// filled once under a lock of its own, read without it, and cleared by the
// repository's teardown so that the next request creates the component anew.
// Lock order: the cache's lock before the repository's.
template <class T>
class CComponentCache {
 public:
  static T* Get() {
    if (T* cached = cache_.load(std::memory_order_acquire)) return cached;
    CAutoLock guard(Lock());
    if (T* cached = cache_.load(std::memory_order_acquire)) return cached;
    CComponentRepository& repository = CComponentRepository::Instance();
    repository.AddResetHook(&Reset);
    T* created = repository.Get<T>();
    cache_.store(created, std::memory_order_release);
    return created;
  }

 private:
  static void Reset() { cache_.store(nullptr, std::memory_order_release); }
  // Never destroyed: teardown may still run after the exit list.
  static CMutex& Lock() {
    alignas(CMutex) static unsigned char storage[sizeof(CMutex)];
    static CMutex* lock = new (storage) CMutex(PTHREAD_MUTEX_RECURSIVE);
    return *lock;
  }
  static inline std::atomic<T*> cache_{nullptr};
};

// The one place where every component type of the library is registered,
// in the order that fixes their type ids. Run once while the library loads.
void RegisterLibraryComponents();

}  // namespace zqlib
