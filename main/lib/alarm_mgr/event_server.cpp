/*
 * Keeps heap objects in a keyed map and deletes each one when its key is reused or the server is
 * destroyed.
 */
#include "main/lib/alarm_mgr/event_server.h"

namespace zqlib {

CEventServer::CEventServer() : registry_(1) { registry_.max_load_factor(1.0f); }

CEventServer::~CEventServer() {
  for (auto& [key, object] : registry_) delete object;
}

void CEventServer::Put(int64_t key, std::unique_ptr<IEventServerObject> object) {
  CAutoLock guard(mutex_);
  // A new key starts with a null slot, and deleting null does nothing.
  IEventServerObject*& slot = registry_[key];
  delete slot;
  slot = object.release();
}

std::size_t CEventServer::Size() const {
  CAutoLock guard(mutex_);
  return registry_.size();
}

}  // namespace zqlib
