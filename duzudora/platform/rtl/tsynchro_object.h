#pragma once
// The class library's abstract lock: Acquire and Release, doing nothing
// unless a subclass says otherwise.

namespace duzudora {

class TSynchroObject {
 public:
  virtual ~TSynchroObject() = default;
  virtual void Acquire() {}
  virtual void Release() {}
};

}  // namespace duzudora
