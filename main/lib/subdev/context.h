#pragma once
// The caller of a command as the library sees it: its session number and
// the role of its user, and internal sessions on request.
#include <cstdint>
#include <memory>

#include "main/lib/subdev/session.h"

namespace zqlib {

namespace UserRole {
// Roles compare by value: a user may run every command whose role is not above its own.
enum Enum : int32_t {
  urReader = 2,        // commands that only read
  urConfigurator = 4,  // commands that change the configuration or the monitoring
};
}  // namespace UserRole

class Context {
 public:
  Context(uint32_t sessionNumber, UserRole::Enum role) : sessionNumber_(sessionNumber), role_(role) {}
  virtual ~Context() = default;

  uint32_t GetSessionNumber() const { return sessionNumber_; }
  UserRole::Enum GetUserRole() const { return role_; }
  // Whether this caller may run a command that needs the given role.
  bool CheckSessionAccess(UserRole::Enum required) const { return role_ >= required; }
  // A new internal session on every call.
  std::shared_ptr<ISession> GetInternalSession() const { return ASession::CreateInternalSession(); }

 private:
  uint32_t sessionNumber_;
  UserRole::Enum role_;
};

}  // namespace zqlib
