#pragma once
// The event server component: registered for the host; the library itself
// defines only its empty state and its destruction.
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/synchron_pthread.h"

namespace zqlib {

// Root of the objects the event server owns.
class IEventServerObject {
 public:
  virtual ~IEventServerObject() = default;
};

class CEventServer : public IComponent {
 public:
  CEventServer();
  // Deletes every owned object.
  ~CEventServer() override;
  CEventServer(const CEventServer&) = delete;
  CEventServer& operator=(const CEventServer&) = delete;

  // Takes ownership; an object already under the key is deleted.
  void Put(int64_t key, std::unique_ptr<IEventServerObject> object);
  std::size_t Size() const;

 private:
  CMutex mutex_;
  std::unordered_map<int64_t, IEventServerObject*> registry_;
  std::vector<int64_t> first_;
  std::vector<int64_t> second_;
};

}  // namespace zqlib
