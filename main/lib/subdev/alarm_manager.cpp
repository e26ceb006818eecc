/*
 * Connects alarm operations supplied by other code to named commands on the commander. For a
 * command in the list, the macros generate a register method, which stores the operation in its
 * slot and publishes a handler, and an operation method, which runs what the slot holds. A
 * published handler passes request and reply to the Handle...Command helper for its shape, along
 * with a callable that leads back to the operation method. Commands and direct calls therefore
 * meet in Serve, which checks the role before running the operation. Registration holds the
 * commander's mutex across both the slot update and the publishing. Handlers capture the manager's
 * address, so the manager must outlive the entries it publishes.
 */
#include "main/lib/subdev/alarm_manager.h"

#include "main/lib/subdev/camera_commander.h"

namespace zqlib::cc {

namespace {

// The operation method's part common to every command.
template <typename Operation, typename... Args>
AlarmRetVal Serve(const AlarmOperationSlot<Operation>& slot, const Context& context, Args&... args) {
  // The role comes first, so a caller without it gets kApiPermissionDenied even when no operation
  // is registered.
  if (!context.CheckSessionAccess(slot.requiredRole)) return AlarmRetVal{kApiPermissionDenied, {}};
  // An empty operation can still be registered and its command published; calls then end here with
  // kApiNotSupported.
  if (!slot.operation) return AlarmRetVal{kApiNotSupported, {}};
  // The context moves from second parameter here to last argument of the operation: Serve(slot,
  // context, argument, response) calls operation(argument, response, context).
  return slot.operation(args..., context);
}

}  // namespace

// The register methods call this with the commander's mutex already held.
void AlarmManager::Publish(const char* command, CommandHandler entry) {
  commander_->EnterCommand(name_, command, std::move(entry));
}

// A table entry holds only this manager and the role, so the per-call copy
// of the command map stays cheap; the inner callable is bound per call.
#define ZQ_AM_DEFINE_OUT(Name, Role, Out)                                                                  \
  void AlarmManager::Register##Name(const OutputOperation<Out>& operation) {                               \
    CAutoLock lock(commander_->GetMutex());                                                                \
    slot##Name##_.operation = operation;                                                                   \
    const UserRole::Enum role = slot##Name##_.requiredRole;                                                \
    Publish(#Name, [this, role](const Context& context, const CData& request, CData& reply) {              \
      HandleOutputCommand<Out>([this](Out& output, const Context& c) { return Name(output, c); }, context, \
                               request, reply, role);                                                      \
    });                                                                                                    \
  }                                                                                                        \
  AlarmRetVal AlarmManager::Name(Out& output, const Context& context) const {                              \
    return Serve(slot##Name##_, context, output);                                                          \
  }

// Args in Serve deduces const for the argument and non-const for the response, so one template
// serves all three shapes. The handler calls the operation method rather than a captured copy of
// the operation, so an entry already published runs whatever the slot holds at the time of the
// call.
#define ZQ_AM_DEFINE_INOUT(Name, Role, Arg, Resp)                                                     \
  void AlarmManager::Register##Name(const InOutOperation<Arg, Resp>& operation) {                     \
    CAutoLock lock(commander_->GetMutex());                                                           \
    slot##Name##_.operation = operation;                                                              \
    const UserRole::Enum role = slot##Name##_.requiredRole;                                           \
    Publish(#Name, [this, role](const Context& context, const CData& request, CData& reply) {         \
      HandleInOutCommand<Arg, Resp>([this](const Arg& argument, Resp& response,                       \
                                           const Context& c) { return Name(argument, response, c); }, \
                                    context, request, reply, role);                                   \
    });                                                                                               \
  }                                                                                                   \
  AlarmRetVal AlarmManager::Name(const Arg& argument, Resp& response, const Context& context) const { \
    return Serve(slot##Name##_, context, argument, response);                                         \
  }

// With no output object, the operation's result reaches the caller only through the returned
// AlarmRetVal.
#define ZQ_AM_DEFINE_IN(Name, Role, Arg)                                                                   \
  void AlarmManager::Register##Name(const InputOperation<Arg>& operation) {                                \
    CAutoLock lock(commander_->GetMutex());                                                                \
    slot##Name##_.operation = operation;                                                                   \
    const UserRole::Enum role = slot##Name##_.requiredRole;                                                \
    Publish(#Name, [this, role](const Context& context, const CData& request, CData& reply) {              \
      HandleInputCommand<Arg>([this](const Arg& argument, const Context& c) { return Name(argument, c); }, \
                              context, request, reply, role);                                              \
    });                                                                                                    \
  }                                                                                                        \
  AlarmRetVal AlarmManager::Name(const Arg& argument, const Context& context) const {                      \
    return Serve(slot##Name##_, context, argument);                                                        \
  }

// Each list entry picks one of the three definers by its shape. An entry named Foo would yield
// RegisterFoo and Foo, both using slotFoo_, and be published as "Foo"; renaming an entry therefore
// also changes the command name that callers send.
ZQ_ALARM_MANAGER_COMMANDS(ZQ_AM_DEFINE_OUT, ZQ_AM_DEFINE_INOUT, ZQ_AM_DEFINE_IN)

}  // namespace zqlib::cc
