/*
 * Turns one command table into the alarm manager's whole interface. The table macro is expanded
 * twice inside the class: first into a public pair per row, a registration method and an operation
 * method, then into a private slot that holds the row's operation and role. A service hands its
 * operations to the registration methods, the commander's table gets the matching handlers, and an
 * operation method answers from its slot. Registration has to be over before the first command is
 * processed, because the commander looks commands up without its mutex.
 */
#pragma once
// The alarm manager's command set: 35 named commands, each served by an
// operation that the alarm-manager service registers. Registering publishes
// the command in the commander's table under this subdevice's name.
#include <functional>

#include "main/lib/alarm_mgr/detector_configuration.h"
#include "main/lib/base/fairy/alarm_fairies.h"
#include "main/lib/subdev/alarm_records.h"
#include "main/lib/subdev/command_handlers.h"
#include "main/lib/subdev/context.h"
#include "main/lib/subdev/ret_val.h"
#include "main/lib/subdev/sub_device.h"
#include "main/lib/vca/alarm_event.h"

namespace zqlib {

// An operation without an argument. HandleOutputCommand builds Out with its defaults and writes it
// to the reply before the status, so whatever was filled in before a failure is still sent, next
// to the error keys.
template <typename Out>
using OutputOperation = std::function<AlarmRetVal(Out&, const Context&)>;
// An operation with argument and response. HandleInOutCommand tests the role before it decodes the
// request, so a caller with too low a role gets the refusal even when the request is malformed.
template <typename Arg, typename Resp>
using InOutOperation = std::function<AlarmRetVal(const Arg&, Resp&, const Context&)>;
// An operation that returns nothing but its status. On success HandleInputCommand leaves the reply
// as it found it.
template <typename Arg>
using InputOperation = std::function<AlarmRetVal(const Arg&, const Context&)>;

// The command table in slot order: OUT(name, role, output), INOUT(name, role,
// argument, response), IN(name, role, argument).
#define ZQ_ALARM_MANAGER_COMMANDS(OUT, INOUT, IN)                                                   \
  INOUT(SetTracker, urConfigurator, AlarmConfig<CTrackerConfiguration>, AlarmResponse<CFairyCData>) \
  OUT(GetTracker, urReader, AlarmResponse<CFairyCData>)                                             \
  OUT(GetTrackerDefaults, urReader, AlarmResponse<CFairyCData>)                                     \
  INOUT(SetCalibration, urConfigurator, AlarmConfig<CFairyCData>, AlarmResponse<CFairyCData>)       \
  OUT(GetCalibration, urReader, AlarmResponse<CFairyCData>)                                         \
  INOUT(EnableDetector, urConfigurator, DetectorIdFairy, AlarmResponse<CFairyCData>)                \
  INOUT(DisableDetector, urConfigurator, DetectorIdFairy, AlarmResponse<CFairyCData>)               \
  INOUT(CreateDetector, urConfigurator, DetectorFairy, AlarmResponse<CFairyCData>)                  \
  INOUT(SetDetector, urConfigurator, DetectorFairy, AlarmResponse<CFairyCData>)                     \
  INOUT(DeleteDetector, urConfigurator, DetectorIdFairy, AlarmResponse<CFairyCData>)                \
  OUT(DeleteAllDetectors, urConfigurator, AlarmResponse<CFairyCData>)                               \
  INOUT(GetDetectorState, urReader, DetectorIdFairy, AlarmResponse<DetectorStateFairy>)             \
  OUT(GetDetectorStates, urReader, AlarmResponse<DetectorStatesFairy>)                              \
  INOUT(GetDetectorDefaults, urReader, DetectorFairy, AlarmResponse<CFairyCData>)                   \
  INOUT(GetDetector, urReader, DetectorIdFairy, AlarmResponse<CFairyCData>)                         \
  OUT(GetConfig, urReader, CData)                                                                   \
  OUT(GetDetectorClasses, urReader, AlarmResponse<CFairyCData>)                                     \
  OUT(GetSupportedDetectors, urReader, CFairyCData)                                                 \
  OUT(GetInstalledDetectors, urReader, AlarmResponse<CFairyCData>)                                  \
  OUT(GetDetectors, urReader, AlarmResponse<CFairyCData>)                                           \
  OUT(DNSwitch, urReader, AlarmResponse<CFairyCData>)                                               \
  OUT(DisableVCA, urConfigurator, AlarmResponse<CFairyCData>)                                       \
  OUT(RestoreVCA, urConfigurator, AlarmResponse<CFairyCData>)                                       \
  OUT(GetEnvironment, urReader, AlarmResponse<EnvironmentFairy>)                                    \
  INOUT(SetEnvironment, urConfigurator, EnvironmentFairy, AlarmResponse<CFairyCData>)               \
  OUT(GetVisibility, urReader, AlarmResponse<VisibilityFairy>)                                      \
  INOUT(SetVisibility, urConfigurator, VisibilityFairy, AlarmResponse<CFairyCData>)                 \
  OUT(GetOsdLevel, urReader, AlarmResponse<OsdLevelFairy>)                                          \
  INOUT(SetOsdLevel, urConfigurator, OsdLevelFairy, AlarmResponse<CFairyCData>)                     \
  IN(SetExternalAlarmState, urConfigurator, ExternalAlarmState)                                     \
  IN(StartEventMonitoring, urConfigurator, CData)                                                   \
  IN(StopEventMonitoring, urConfigurator, CData)                                                    \
  OUT(GetBufferedEvents, urReader, BufferedAlarmEvents)                                             \
  IN(ActivateManualAlarm, urReader, ExternalAlarmInfo)                                              \
  IN(DeactivateManualAlarm, urReader, ExternalAlarmInfo)

// A command's service operation and the role its callers need.
template <typename Operation>
struct AlarmOperationSlot {
  // Empty until the command is registered. Calling an empty std::function throws
  // std::bad_function_call, so it has to be tested before the call.
  Operation operation;
  // A minimum, not an exact match: CheckSessionAccess compares with >=, so a slot with urReader
  // (2) also admits urConfigurator (4), while a slot with urConfigurator refuses a caller with 2.
  UserRole::Enum requiredRole;
};

namespace cc {

// The name given to the constructor is the outer key of the commander's table, "AlarmManager" when
// CCameraCommander builds it. The commander pointer is not owned; the commander holds this object
// in a list of its own and so outlives it.
class AlarmManager : public SubDevice {
 public:
  // Every slot empty, every role as in the table; publishes nothing.
  AlarmManager(std::string name, CCameraCommander* commander) : SubDevice(std::move(name), commander) {}

  // Registration: stores the operation (an empty one is accepted; the
  // command then answers code 2) and publishes the command, replacing an
  // earlier entry. Runs under the commander's mutex.
  // Operation methods: role test (code 1), code 2 without an operation,
  // otherwise the operation's answer.
#define ZQ_AM_DECLARE_OUT(Name, Role, Out)                    \
  void Register##Name(const OutputOperation<Out>& operation); \
  AlarmRetVal Name(Out& output, const Context& context) const;
// The row name is pasted into both methods: SetOsdLevel yields RegisterSetOsdLevel, and
// SetOsdLevel taking a const OsdLevelFairy& and an AlarmResponse<CFairyCData>&. Role is unused
// here but must stay a parameter, because the same rows also feed the slot macros.
#define ZQ_AM_DECLARE_INOUT(Name, Role, Arg, Resp)                 \
  void Register##Name(const InOutOperation<Arg, Resp>& operation); \
  AlarmRetVal Name(const Arg& argument, Resp& response, const Context& context) const;
// No response parameter, so the returned AlarmRetVal is all that the caller of such a method
// learns.
#define ZQ_AM_DECLARE_IN(Name, Role, Arg)                    \
  void Register##Name(const InputOperation<Arg>& operation); \
  AlarmRetVal Name(const Arg& argument, const Context& context) const;
  // The preprocessor splits a row at its commas, so an argument or response type with a comma
  // between its template arguments needs an alias before it can stand in the table.
  ZQ_ALARM_MANAGER_COMMANDS(ZQ_AM_DECLARE_OUT, ZQ_AM_DECLARE_INOUT, ZQ_AM_DECLARE_IN)
#undef ZQ_AM_DECLARE_OUT
#undef ZQ_AM_DECLARE_INOUT
#undef ZQ_AM_DECLARE_IN

 private:
  // EnterCommand does not lock by itself, so the commander's mutex must already be held when the
  // entry reaches it.
  void Publish(const char* command, CommandHandler entry);

// The inner braces make the operation empty and Role is completed to a UserRole value: GetOsdLevel
// becomes slotGetOsdLevel_ with no operation and urReader.
#define ZQ_AM_SLOT_OUT(Name, Role, Out) \
  AlarmOperationSlot<OutputOperation<Out>> slot##Name##_{{}, UserRole::Role};
#define ZQ_AM_SLOT_INOUT(Name, Role, Arg, Resp) \
  AlarmOperationSlot<InOutOperation<Arg, Resp>> slot##Name##_{{}, UserRole::Role};
#define ZQ_AM_SLOT_IN(Name, Role, Arg) \
  AlarmOperationSlot<InputOperation<Arg>> slot##Name##_{{}, UserRole::Role};
  // The initialisers stand at the members, so the constructor need not name a slot. A new table
  // row gets its declarations and its slot from here, but its two methods still have to be
  // defined.
  ZQ_ALARM_MANAGER_COMMANDS(ZQ_AM_SLOT_OUT, ZQ_AM_SLOT_INOUT, ZQ_AM_SLOT_IN)
#undef ZQ_AM_SLOT_OUT
#undef ZQ_AM_SLOT_INOUT
#undef ZQ_AM_SLOT_IN
};

}  // namespace cc
}  // namespace zqlib
