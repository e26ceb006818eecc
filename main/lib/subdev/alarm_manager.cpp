#include "main/lib/subdev/alarm_manager.h"

#include "main/lib/subdev/camera_commander.h"

namespace zqlib::cc {

namespace {

// The operation method's part common to every command.
template <typename Operation, typename... Args>
AlarmRetVal Serve(const AlarmOperationSlot<Operation>& slot, const Context& context, Args&... args) {
  if (!context.CheckSessionAccess(slot.requiredRole)) return AlarmRetVal{kApiPermissionDenied, {}};
  if (!slot.operation) return AlarmRetVal{kApiNotSupported, {}};
  return slot.operation(args..., context);
}

}  // namespace

void AlarmManager::Publish(const char* command, CommandHandler entry) {
  commander_->EnterCommand(name_, command, std::move(entry));
}

#define ZQ_AM_DEFINE_OUT(Name, Role, Out)                                                      \
  void AlarmManager::Register##Name(const OutputOperation<Out>& operation) {                   \
    CAutoLock lock(commander_->GetMutex());                                                    \
    slot##Name##_.operation = operation;                                                       \
    OutputOperation<Out> inner = [this](Out& output, const Context& context) {                 \
      return Name(output, context);                                                            \
    };                                                                                         \
    const UserRole::Enum role = slot##Name##_.requiredRole;                                    \
    Publish(#Name, [inner, role](const Context& context, const CData& request, CData& reply) { \
      HandleOutputCommand<Out>(inner, context, request, reply, role);                          \
    });                                                                                        \
  }                                                                                            \
  AlarmRetVal AlarmManager::Name(Out& output, const Context& context) const {                  \
    return Serve(slot##Name##_, context, output);                                              \
  }

#define ZQ_AM_DEFINE_INOUT(Name, Role, Arg, Resp)                                                           \
  void AlarmManager::Register##Name(const InOutOperation<Arg, Resp>& operation) {                           \
    CAutoLock lock(commander_->GetMutex());                                                                 \
    slot##Name##_.operation = operation;                                                                    \
    InOutOperation<Arg, Resp> inner = [this](const Arg& argument, Resp& response, const Context& context) { \
      return Name(argument, response, context);                                                             \
    };                                                                                                      \
    const UserRole::Enum role = slot##Name##_.requiredRole;                                                 \
    Publish(#Name, [inner, role](const Context& context, const CData& request, CData& reply) {              \
      HandleInOutCommand<Arg, Resp>(inner, context, request, reply, role);                                  \
    });                                                                                                     \
  }                                                                                                         \
  AlarmRetVal AlarmManager::Name(const Arg& argument, Resp& response, const Context& context) const {       \
    return Serve(slot##Name##_, context, argument, response);                                               \
  }

#define ZQ_AM_DEFINE_IN(Name, Role, Arg)                                                       \
  void AlarmManager::Register##Name(const InputOperation<Arg>& operation) {                    \
    CAutoLock lock(commander_->GetMutex());                                                    \
    slot##Name##_.operation = operation;                                                       \
    InputOperation<Arg> inner = [this](const Arg& argument, const Context& context) {          \
      return Name(argument, context);                                                          \
    };                                                                                         \
    const UserRole::Enum role = slot##Name##_.requiredRole;                                    \
    Publish(#Name, [inner, role](const Context& context, const CData& request, CData& reply) { \
      HandleInputCommand<Arg>(inner, context, request, reply, role);                           \
    });                                                                                        \
  }                                                                                            \
  AlarmRetVal AlarmManager::Name(const Arg& argument, const Context& context) const {          \
    return Serve(slot##Name##_, context, argument);                                            \
  }

ZQ_ALARM_MANAGER_COMMANDS(ZQ_AM_DEFINE_OUT, ZQ_AM_DEFINE_INOUT, ZQ_AM_DEFINE_IN)

}  // namespace zqlib::cc
