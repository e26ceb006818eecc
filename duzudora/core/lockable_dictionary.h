#pragma once
// A hash dictionary with a lock of its own. Its operations take no lock:
// callers bracket them with Lock ... Unlock.
#include <mutex>
#include <unordered_map>

namespace duzudora {

template <typename K, typename V, typename Hash = std::hash<K>, typename Equal = std::equal_to<K>>
class TLockableDictionary : public std::unordered_map<K, V, Hash, Equal> {
 public:
  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }

 private:
  std::recursive_mutex FLock;
};

}  // namespace duzudora
