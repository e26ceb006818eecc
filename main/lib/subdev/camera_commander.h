#pragma once
// Routes command messages to the handler registered for the subdevice and
// command they name, and answers routing failures in the reply.
#include <list>
#include <string>
#include <unordered_map>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/synchron_pthread.h"
#include "main/lib/subdev/alarm_manager.h"
#include "main/lib/subdev/context.h"
#include "main/lib/subdev/ret_val.h"
#include "main/lib/subdev/sub_device.h"

namespace zqlib {

class CCameraCommander {
 public:
  // The subdevices "System", "Video1", "IOManager" and "AlarmManager"; no command.
  CCameraCommander();
  virtual ~CCameraCommander() = default;
  CCameraCommander(const CCameraCommander&) = delete;
  CCameraCommander& operator=(const CCameraCommander&) = delete;

  // The message's element 1 is the envelope: "SubDeviceID", "Command", and
  // the parameters under "Request" or else "Data". Malformed messages and
  // CRegexException are answered in the reply; other exceptions pass.
  void ProcessCommand(const CData& message, CData& reply, const Context& context);
  // Whether the envelope names a registered command; logs nothing.
  bool CanProcessCommand(const CData& message) const;

  cc::AlarmManager& GetAlarmManager() { return *alarmManager_; }
  const cc::SubDevice& GetSystem() const { return *system_; }
  const cc::SubDevice& GetVideo() const { return *video_; }
  const cc::SubDevice& GetIOManager() const { return *ioManager_; }

  // For the subdevices' registrations.
  const CMutex& GetMutex() const { return mutex_; }
  // Enters or replaces one entry; the caller holds the mutex.
  void EnterCommand(const std::string& subdevice, const std::string& command, CommandHandler handler);

 private:
  using CommandMap = std::unordered_map<std::string, CommandHandler>;

  std::unordered_map<std::string, CommandMap> table_;
  CMutex mutex_;
  std::list<cc::SubDevice> systemList_;
  cc::SubDevice* system_;
  std::list<cc::SubDevice> videoList_;
  cc::SubDevice* video_;
  std::list<cc::SubDevice> ioManagerList_;
  cc::SubDevice* ioManager_;
  std::list<cc::AlarmManager> alarmManagerList_;
  cc::AlarmManager* alarmManager_;
};

}  // namespace zqlib
