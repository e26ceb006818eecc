/*
 * Builds the four subdevices and dispatches messages through a two-level table, subdevice name
 * first and command name second, which registrations fill through EnterCommand. ProcessCommand
 * reads the envelope, finds the handler and passes it the parameter node; failed lookups and
 * malformed messages end as error keys in the reply. The helpers at the top read envelopes
 * leniently, for the log and for CanProcessCommand.
 */
#include "main/lib/subdev/camera_commander.h"

#include "main/lib/base/component_repository.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/settings/tinker.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/subdev/camera_commander";
constexpr Token kTokenCommand = TokenId("Command");
constexpr Token kTokenData = TokenId("Data");
constexpr Token kTokenRequest = TokenId("Request");
constexpr Token kTokenSubDeviceId = TokenId("SubDeviceID");
constexpr int kAdvancedLogging = 2;

// The envelope of a message, or null.
const CData* EnvelopeOf(const CData& message) {
  if (message.GetCount() < 2 || message.GetElement(1).value.GetType() != CData::kNode) return nullptr;
  return &message.GetNodeAt(1);
}

// The string under the token, or null when absent or of another type.
const std::string* StringOf(const CData& node, Token token) {
  const int32_t at = node.Find(token);
  if (at < 0) return nullptr;
  const CData::Value& v = node.GetElement(static_cast<size_t>(at)).value;
  return v.GetType() == CData::kString ? &v.GetString() : nullptr;
}

// Called from a catch block of ProcessCommand, where a further exception would escape to the
// caller, so missing parts become placeholders. An envelope with only the command GetConfig gives
// "<unknown subdevice>.GetConfig".
std::string RequestText(const CData& message) {
  const CData* envelope = EnvelopeOf(message);
  if (envelope == nullptr) return "<unknown request>";
  const std::string* subdevice = StringOf(*envelope, kTokenSubDeviceId);
  const std::string* command = StringOf(*envelope, kTokenCommand);
  return (subdevice != nullptr ? *subdevice : std::string("<unknown subdevice>")) + "." +
         (command != nullptr ? *command : std::string("<unknown command>"));
}

}  // namespace

CCameraCommander::CCameraCommander() {
  // A std::list never moves its elements, so the raw pointers taken here stay valid for the
  // commander's lifetime.
  system_ = &systemList_.emplace_back("System", this);
  video_ = &videoList_.emplace_back("Video1", this);
  ioManager_ = &ioManagerList_.emplace_back("IOManager", this);
  alarmManager_ = &alarmManagerList_.emplace_back("AlarmManager", this);
}

void CCameraCommander::EnterCommand(const std::string& subdevice, const std::string& command,
                                    CommandHandler handler) {
  // The first command of a subdevice also creates its inner map.
  table_[subdevice][command] = std::move(handler);
}

void CCameraCommander::ProcessCommand(const CData& message, CData& reply, const Context& context) {
  try {
    const CData& envelope = message.GetNodeAt(1);
    const std::string subdevice = envelope.GetString(kTokenSubDeviceId, "");
    const std::string command = envelope.GetString(kTokenCommand, "");

    // Read without the mutex: every registration is finished before the
    // first command is processed.
    const auto found = table_.find(subdevice);
    // A subdevice that has registered no command is not in the table either, so "System" ends here
    // until something is entered for it.
    if (found == table_.end()) {
      AddExceptionInfo(reply, "NotSupportedException", "Requested category is not available!");
      GetLogger()->Log(2, kSource, __LINE__, "[CC] Unknow subdevice @ '%s::%s'!", subdevice.c_str(),
                       command.c_str());
      return;
    }
    // A copy, which must live until the call below: the entry points into it, so the running
    // handler is not destroyed if its command is replaced meanwhile.
    const CommandMap commands = found->second;
    const auto entry = commands.find(command);
    if (entry == commands.end()) {
      AddExceptionInfo(reply, "NotSupportedException", "Requested feature is not available!");
      GetLogger()->Log(2, kSource, __LINE__, "[CC] Unknow command @ '%s::%s'!", subdevice.c_str(),
                       command.c_str());
      return;
    }
    if (CComponentCache<CTinker>::Get()->IsSet(kAdvancedLogging)) {
      GetLogger()->Log(3, kSource, __LINE__, "[CC] ProcessCommand of %s::%s", subdevice.c_str(),
                       command.c_str());
    }

    const CData empty;
    const CData* request = &empty;
    // "Request" wins when both nodes are present. With neither, the handler gets the empty node,
    // so commands without parameters need not send one.
    if (const int32_t at = envelope.FindNode(kTokenRequest); at >= 0) {
      request = &envelope.GetNodeAt(static_cast<uint64_t>(at));
    } else if (const int32_t data = envelope.FindNode(kTokenData); data >= 0) {
      request = &envelope.GetNodeAt(static_cast<uint64_t>(data));
    }
    // Inside the try block, so a CDataException raised while the handler decodes its argument is
    // also answered as a malformed request.
    entry->second(context, *request, reply);
  } catch (const CDataException&) {
    GetLogger()->Log(1, kSource, __LINE__, "[CC] CDataException - Malformed request: %s on session %u!",
                     RequestText(message).c_str(), context.GetSessionNumber());
    AddExceptionInfo(reply, "BadRequestException", "Malformed data structure!");
  } catch (const CRegexException&) {
    GetLogger()->Log(1, kSource, __LINE__, "CRegexException - Regex Match Exception, Invalid Input!");
    AddExceptionInfo(reply, "InvalidInputException", "Invalid Input!");
  }
}

bool CCameraCommander::CanProcessCommand(const CData& message) const {
  const CData* envelope = EnvelopeOf(message);
  if (envelope == nullptr) return false;
  const auto found = table_.find(envelope->GetString(kTokenSubDeviceId, ""));
  // Uses find and not operator[], so asking about an unknown subdevice adds no entry.
  return found != table_.end() && found->second.contains(envelope->GetString(kTokenCommand, ""));
}

}  // namespace zqlib
