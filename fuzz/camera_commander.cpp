// Outside bytes through the camera commander: the input is a tagged CData
// list, read into a message and processed by a commander whose 35
// alarm-manager commands all have a service. Exceptions the commander lets
// through are caught; the reply must be writable whatever happened.
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

#include "main/lib/base/component_repository.h"
#include "main/lib/base/exception.h"
#include "main/lib/base/settings/tinker.h"
#include "main/lib/subdev/camera_commander.h"
#include "tests/support/fake_alarm_service.h"

namespace {

using namespace zqlib;

struct Commander {
  Commander() {
    // The store would otherwise read the device's own settings file.
    CTinker::SetDefaultPath("/nonexistent/zqlib-fuzz/tinker.cfg");
    RegisterLibraryComponents();  // the logger and the settings store
    service.RegisterAll(commander.GetAlarmManager());
  }
  CCameraCommander commander;
  testing_support::FakeAlarmService service{10};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Commander* fixture = new Commander;
  CData message;
  message.ReadTagged(data, size);
  const bool known = fixture->commander.CanProcessCommand(message);
  for (const UserRole::Enum role : {UserRole::urReader, UserRole::urConfigurator}) {
    const Context context(7, role);
    CData reply;
    try {
      fixture->commander.ProcessCommand(message, reply, context);
    } catch (const CException&) {
    } catch (const std::exception&) {
    }
    // A message naming no registered command gets exactly the two error keys.
    if (!known && reply.GetCount() != 2) std::abort();
    std::vector<uint8_t> bytes(reply.GetTaggedSize());
    reply.WriteTagged(bytes.data());
  }
  fixture->service.ClearCalls();
  return 0;
}
