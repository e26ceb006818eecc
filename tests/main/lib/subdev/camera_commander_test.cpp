/*
 * Drives the camera commander from a message tree to the reply tree. A message names a subdevice
 * and a command; the commander looks the pair up, tests the caller's role, turns the request into
 * the operation's argument and calls the operation registered on the alarm manager. A fake service
 * stands behind these operations and records its calls, so the tests can compare argument,
 * context, reply and log lines. Operations must be registered before a command can be served. The
 * last tests cover the internal session that a context hands out.
 */
#include "main/lib/subdev/camera_commander.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "main/lib/base/exception.h"
#include "main/lib/base/settings/tinker.h"
#include "tests/main/lib/base/log_capture.h"
#include "tests/main/lib/subdev/subdev_test_support.h"
#include "tests/support/fake_alarm_service.h"

namespace zqlib {
namespace {

using testing_support::FakeAlarmService;
using testing_support::LogCapture;
using testing_support::LogLine;
using testing_support::TempFolder;

using namespace subdev_test;
using testing_support::GuidNode;
using testing_support::IntNode;
using testing_support::Tagged;
using testing_support::TextNode;

constexpr Token kCommand = TokenId("Command"), kRequest = TokenId("Request"), kData = TokenId("Data"),
                kSubDeviceId = TokenId("SubDeviceID");

// A served AlarmResponse.
CData ServedResponseNode(CData details) { return subdev_test::ResponseNode(true, std::move(details)); }

// A message: element 0 (not read) and the envelope.
CData Message(const std::string& subdevice, const std::string& command, const CData* request = nullptr,
              Token requestKey = kRequest) {
  // Element 0 is a filler, so the envelope sits at position 1, where the commander looks for it.
  // Some tests reach it again with GetNodeAt(1).
  CData message;
  message.AddInt(kName, 0);
  CData& envelope = message.AddNode(0);
  envelope.AddString(kSubDeviceId, subdevice);
  envelope.AddString(kCommand, command);
  // A null request leaves the key out altogether, which is not the same message as one with an
  // empty request node.
  if (request != nullptr) envelope.AddNode(requestKey, CData(*request));
  return message;
}

// The settings store reads and writes a file of its own folder.
class TinkerInFolder {
 public:
  // The default path is static and shared by the whole process, so the destructor must put it back
  // for the tests that follow.
  explicit TinkerInFolder(const TempFolder& folder) { CTinker::SetDefaultPath(folder.File("tinker.cfg")); }
  ~TinkerInFolder() { CTinker::SetDefaultPath(CTinker::kDefaultPath); }
  TinkerInFolder(const TinkerInFolder&) = delete;
  TinkerInFolder& operator=(const TinkerInFolder&) = delete;
};

// Components for the logger and the settings store (made anew after the
// capture's teardown, so the store uses the folder).
class CommanderTest : public testing::Test {
 protected:
  // The order of these members matters. The folder comes first because the path points into it,
  // and the path is set before the log capture and the commander are constructed. Destruction runs
  // the other way round, so the folder goes last.
  TempFolder folder_;
  TinkerInFolder tinker_{folder_};
  LogCapture log_;
  CCameraCommander commander_;
};

struct CommandRow {
  const char* name;
  // The lowest role number that may run the command. The tests use 2 and 4, and a caller with a
  // smaller number than this is refused.
  int role;
  // Tells which columns count: kOutput has no argument to compare, kInOut has an argument and a
  // reply, and kInput has an argument but leaves the reply as it was passed in.
  Form form;
  CData request;
  CData expectedArg;    // in/out and input forms
  CData expectedReply;  // a served call
};

std::vector<CommandRow> CommandRows() {
  const int read = 2, change = 4;
  CData config;
  CData& tracker = config.AddNode(kConfig);
  tracker.AddBool(TokenId("ShadowInfo"), true);  // "ShadowInfo"; "AlwaysOn" and "Masks" absent
  // What the operation should see for the request above: the absent "AlwaysOn" reads as true and
  // the absent "Masks" appears as an empty node.
  CData trackerSeen;
  CData& seen = trackerSeen.AddNode(kConfig);
  seen.AddBool(TokenId("AlwaysOn"), true);
  seen.AddBool(TokenId("ShadowInfo"), true);
  seen.AddNode(TokenId("Masks"));
  CData calibration;
  calibration.AddNode(kConfig, IntNode(kName, 3));
  CData detector = GuidNode(kDetectorId, SampleGuid());
  detector.AddCString(TokenId("DetectorClass"), "AlarmDetectorCVCASimpleMotion");
  detector.AddNode(kConfig, IntNode(TokenId("Enabled"), 0));
  CData detectorNoConfig = GuidNode(kDetectorId, SampleGuid());
  detectorNoConfig.AddCString(TokenId("DetectorClass"), "AlarmDetectorCVCASimpleMotion");
  // A detector sent without "Config" reaches the operation with an empty one, so the expected
  // argument has one node more than the request.
  CData detectorNoConfigSeen = detectorNoConfig;
  detectorNoConfigSeen.AddNode(kConfig);
  CData alarmState = GuidNode(TokenId("ID"), SampleGuid());
  alarmState.AddBool(TokenId("State"), true);
  CData manual = TextNode(TokenId("Id"), "door");  // no "Timeout"
  // The missing "Timeout" arrives as its default, 1000.
  CData manualSeen = TextNode(TokenId("Id"), "door");
  manualSeen.AddInt64(TokenId("Timeout"), 1000);
  // Event monitoring takes the request tree as it is and not through a record, so keys of no
  // special meaning must come through unchanged.
  CData monitoring = IntNode(kName, 1);
  monitoring.AddNode(kData).AddCString(TokenId("Str"), "whole");
  CData states;
  CData& entry = states.AddNode(TokenId("Detectors")).AddNode(0);
  entry.AddCString(TokenId("State"), "dsNormal");
  entry.AddCString(TokenId("Description"), "detector 0");
  // A default CGuid, the same value that an absent "DetectorID" gives in the "GetDetectorState"
  // row.
  entry.AddGuid(kDetectorId, std::make_unique<CGuid>());
  CData buffered;
  buffered.AddInt64(TokenId("DiscardedEvents"), 2);
  buffered.AddNode(TokenId("EventList")).AddNode(0, IntNode(kName, 1));
  // The "GetConfig" reply is a bare tree, without the "Success" and "Details" wrapping that most
  // other commands have.
  CData getConfig = TextNode(kCommand, "GetConfig");
  getConfig.AddInt(kName, 5);

  // The fake service puts the name of the command into the details, so a command wired to the
  // wrong operation shows up in the reply.
  auto node = [](const char* name) { return ServedResponseNode(TextNode(kCommand, name)); };
  std::vector<CommandRow> rows;
  auto out = [&](const char* name, int role) {
    rows.push_back({name, role, Form::kOutput, {}, {}, node(name)});
  };
  auto inOut = [&](const char* name, int role, const CData& request, const CData& arg) {
    rows.push_back({name, role, Form::kInOut, request, arg, node(name)});
  };
  auto in = [&](const char* name, int role, const CData& request, const CData& arg) {
    rows.push_back({name, role, Form::kInput, request, arg, CData()});
  };
  const CData id = GuidNode(kDetectorId, SampleGuid());
  inOut("SetTracker", change, config, trackerSeen);
  out("GetTracker", read);
  out("GetTrackerDefaults", read);
  inOut("SetCalibration", change, calibration, calibration);
  out("GetCalibration", read);
  inOut("EnableDetector", change, id, id);
  inOut("DisableDetector", change, id, id);
  inOut("CreateDetector", change, detector, detector);
  inOut("SetDetector", change, detectorNoConfig, detectorNoConfigSeen);
  inOut("DeleteDetector", change, id, id);
  out("DeleteAllDetectors", change);
  // The request is empty on purpose: the operation must then get a default id instead of the call
  // failing.
  rows.push_back({"GetDetectorState", read, Form::kInOut, CData(), GuidNode(kDetectorId, CGuid()),
                  ServedResponseNode(IntNode(TokenId("State"), 5))});
  rows.push_back({"GetDetectorStates", read, Form::kOutput, {}, {}, ServedResponseNode(states)});
  inOut("GetDetectorDefaults", read, detector, detector);
  inOut("GetDetector", read, id, id);
  rows.push_back({"GetConfig", read, Form::kOutput, {}, {}, getConfig});
  out("GetDetectorClasses", read);
  rows.push_back(
      {"GetSupportedDetectors", read, Form::kOutput, {}, {}, TextNode(kCommand, "GetSupportedDetectors")});
  out("GetInstalledDetectors", read);
  out("GetDetectors", read);
  out("DNSwitch", read);
  out("DisableVCA", change);
  out("RestoreVCA", change);
  rows.push_back({"GetEnvironment",
                  read,
                  Form::kOutput,
                  {},
                  {},
                  ServedResponseNode(TextNode(TokenId("Environment"), "ceIndoor"))});
  inOut("SetEnvironment", change, TextNode(TokenId("Environment"), "ceTesting"),
        TextNode(TokenId("Environment"), "ceTesting"));
  rows.push_back(
      {"GetVisibility", read, Form::kOutput, {}, {}, ServedResponseNode(IntNode(TokenId("Visibility"), -3))});
  inOut("SetVisibility", change, IntNode(TokenId("Visibility"), 12), IntNode(TokenId("Visibility"), 12));
  rows.push_back(
      {"GetOsdLevel", read, Form::kOutput, {}, {}, ServedResponseNode(IntNode(TokenId("OsdLevel"), 7))});
  inOut("SetOsdLevel", change, IntNode(TokenId("OsdLevel"), 2), IntNode(TokenId("OsdLevel"), 2));
  in("SetExternalAlarmState", change, alarmState, alarmState);
  in("StartEventMonitoring", change, monitoring, monitoring);
  in("StopEventMonitoring", change, monitoring, monitoring);
  rows.push_back({"GetBufferedEvents", read, Form::kOutput, {}, {}, buffered});
  // The manual alarm commands need just the read role although they take input, unlike
  // "SetExternalAlarmState" above.
  in("ActivateManualAlarm", read, manual, manualSeen);
  in("DeactivateManualAlarm", read, manual, manualSeen);
  return rows;
}

TEST_F(CommanderTest, EveryCommandForBothRoles) {
  FakeAlarmService service;
  service.RegisterAll(commander_.GetAlarmManager());
  const std::vector<CommandRow> rows = CommandRows();
  // Guards the table itself: a command that is added or dropped by mistake is noticed here.
  ASSERT_EQ(rows.size(), 35u);
  for (const CommandRow& row : rows) {
    for (const int role : {4, 2}) {
      SCOPED_TRACE(std::string(row.name) + " by role " + std::to_string(role));
      service.ClearCalls();
      const Context context(9, static_cast<UserRole::Enum>(role));
      CData reply;
      // The reply starts with content, so three outcomes can be told apart: a refused call adds
      // the error keys to it, an input command leaves it alone, and a served reply replaces it.
      reply.AddCString(kName, "passed in");
      commander_.ProcessCommand(Message("AlarmManager", row.name, &row.request), reply, context);
      const std::vector<testing_support::AlarmServiceCall> calls = service.Calls();
      // With role 2 and a command that needs 4, the service must not be reached at all; the
      // refusal appears only in the reply.
      if (role < row.role) {
        EXPECT_TRUE(calls.empty());
        EXPECT_SAME_TREE(reply, WithErrorKeys(TextNode(kName, "passed in"), "AuthenticationException",
                                              "Permission denied!"));
        continue;
      }
      ASSERT_EQ(calls.size(), 1u);
      EXPECT_EQ(calls[0].command, row.name);
      // Compares addresses: the operation must get the caller's own context object and not a copy.
      EXPECT_EQ(calls[0].context, &context);
      if (row.form != Form::kOutput) {
        EXPECT_SAME_TREE(calls[0].argument, row.expectedArg);
      }
      EXPECT_SAME_TREE(reply, row.form == Form::kInput ? TextNode(kName, "passed in") : row.expectedReply);
    }
  }
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(CommanderTest, OperationMethodsTestTheRoleToo) {
  FakeAlarmService service;
  cc::AlarmManager& manager = commander_.GetAlarmManager();
  service.RegisterAll(manager);
  const Context reader(1, UserRole::urReader);
  DetectorFairy detector;
  AlarmResponse<CFairyCData> response;
  // The direct method call is refused in the same way as the command, so code that goes around
  // ProcessCommand does not get around the role test.
  EXPECT_EQ(manager.SetDetector(detector, response, reader).code, kApiPermissionDenied);
  ExternalAlarmInfo manual;
  EXPECT_EQ(manager.ActivateManualAlarm(manual, reader).code, kApiSuccess);
  EXPECT_EQ(manager.DNSwitch(response, reader).code, kApiSuccess);
  // Just the two permitted calls arrived; the refused SetDetector did not reach the service.
  EXPECT_EQ(service.Calls().size(), 2u);
  // A failure named by the service must come back through the method with its code, class and
  // message intact.
  service.SetAnswer(AlarmRetVal{kApiNamedFailure, {"StorageException", "full"}});
  const AlarmRetVal failed = manager.GetDetectors(response, Context(1, UserRole::urConfigurator));
  EXPECT_EQ(failed.code, kApiNamedFailure);
  EXPECT_EQ(failed.exception.exceptionClass, "StorageException");
  EXPECT_EQ(failed.exception.errorMessage, "full");
}

TEST_F(CommanderTest, Routing) {
  const Context admin(3, UserRole::urConfigurator);
  CData reply;
  // Nothing is registered yet, so even the name of the subdevice is unknown and the error speaks
  // of a category. Once a single operation is registered below, the same command fails with the
  // feature message instead.
  commander_.ProcessCommand(Message("AlarmManager", "GetDetectors"), reply, admin);
  EXPECT_SAME_TREE(reply,
                   WithErrorKeys(CData(), "NotSupportedException", "Requested category is not available!"));
  EXPECT_EQ(log_.Lines(),
            (std::vector<LogLine>{{2, "[CC] Unknow subdevice @ 'AlarmManager::GetDetectors'!"}}));

  cc::AlarmManager& manager = commander_.GetAlarmManager();
  int configCalls = 0;
  manager.RegisterGetConfig([&](CData&, const Context&) {
    ++configCalls;
    return AlarmRetVal{};
  });
  // Empties the captured lines, so that the next comparison sees just the output of the call that
  // follows.
  testing_support::CapturedLog().clear();
  reply = CData();
  commander_.ProcessCommand(Message("AlarmManager", "GetDetectors"), reply, admin);
  EXPECT_SAME_TREE(reply,
                   WithErrorKeys(CData(), "NotSupportedException", "Requested feature is not available!"));
  EXPECT_EQ(log_.Lines(), (std::vector<LogLine>{{2, "[CC] Unknow command @ 'AlarmManager::GetDetectors'!"}}));

  // Names match exactly; other subdevices have no commands.
  for (const auto& [subdevice, command] :
       std::vector<std::pair<const char*, const char*>>{{"AlarmManager", "getconfig"},
                                                        {"alarmmanager", "GetConfig"},
                                                        {"System", "GetConfig"},
                                                        {"", "GetConfig"}}) {
    reply = CData();
    commander_.ProcessCommand(Message(subdevice, command), reply, admin);
    // The two elements are the error keys alone, since the reply was empty before the call.
    EXPECT_EQ(reply.GetCount(), 2u) << subdevice << "::" << command;
  }
  EXPECT_EQ(configCalls, 0);

  // An empty operation answers code 2 with the untouched response.
  manager.RegisterGetDetectors({});
  reply = CData();
  commander_.ProcessCommand(Message("AlarmManager", "GetDetectors"), reply, admin);
  CData untouched;
  untouched.AddBool(TokenId("LegacyDataEncapsulation"), true);
  untouched.AddBool(TokenId("Success"), false);
  untouched.AddNode(kDetails);
  EXPECT_SAME_TREE(reply,
                   WithErrorKeys(untouched, "NotSupportedException", "Requested feature is not available!"));

  // A second registration replaces the first.
  int first = 0, second = 0;
  manager.RegisterSetDetector([&](const DetectorFairy&, AlarmResponse<CFairyCData>&, const Context&) {
    ++first;
    return AlarmRetVal{};
  });
  manager.RegisterSetDetector([&](const DetectorFairy&, AlarmResponse<CFairyCData>&, const Context&) {
    ++second;
    return AlarmRetVal{};
  });
  // The message carries no request, so the operation runs with a detector record at its defaults.
  commander_.ProcessCommand(Message("AlarmManager", "SetDetector"), reply, admin);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
}

TEST_F(CommanderTest, EnvelopeWithoutSubdeviceIsAnUnknownCategory) {
  CData message;
  message.AddInt(kName, 0);
  // The envelope has no "SubDeviceID", which reads as an empty name; that is why the logged pair
  // begins with "::".
  message.AddNode(0).AddCString(kCommand, "GetConfig");
  CData reply;
  commander_.ProcessCommand(message, reply, Context(1, UserRole::urReader));
  EXPECT_SAME_TREE(reply,
                   WithErrorKeys(CData(), "NotSupportedException", "Requested category is not available!"));
  EXPECT_EQ(log_.Lines(), (std::vector<LogLine>{{2, "[CC] Unknow subdevice @ '::GetConfig'!"}}));
}

TEST_F(CommanderTest, RequestComesFromRequestElseDataElseEmpty) {
  std::vector<CData> seen;
  commander_.GetAlarmManager().RegisterStartEventMonitoring([&](const CData& request, const Context&) {
    seen.push_back(request);
    return AlarmRetVal{};
  });
  const Context admin(1, UserRole::urConfigurator);
  const CData a = IntNode(kName, 1), b = IntNode(kName, 2);
  CData both = Message("AlarmManager", "StartEventMonitoring", &b, kData);
  // "Request" is added after "Data" and still wins, so the choice goes by key and not by position.
  both.GetNodeAt(1).AddNode(kRequest, CData(a));
  CData notNode = Message("AlarmManager", "StartEventMonitoring", &b, kData);
  // An int under "Request" does not count as a request, and the commander falls back to the "Data"
  // node.
  notNode.GetNodeAt(1).AddInt(kRequest, 5);  // a "Request" that is no node
  const CData messages[] = {Message("AlarmManager", "StartEventMonitoring", &a),
                            Message("AlarmManager", "StartEventMonitoring", &b, kData), both, notNode,
                            Message("AlarmManager", "StartEventMonitoring")};
  for (const CData& m : messages) {
    CData reply;
    commander_.ProcessCommand(m, reply, admin);
    EXPECT_EQ(reply.GetCount(), 0u);
  }
  // Stops here if a call is missing, because the checks below index into the list.
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_SAME_TREE(seen[0], a);
  EXPECT_SAME_TREE(seen[1], b);
  EXPECT_SAME_TREE(seen[2], a);
  EXPECT_SAME_TREE(seen[3], b);
  EXPECT_EQ(seen[4].GetCount(), 0u);
}

TEST_F(CommanderTest, MalformedMessages) {
  CData one;
  one.AddInt(kName, 0);
  // The copy gets a string as its element 1. The position exists but holds no node, a different
  // failure from the first message, where the position is missing.
  CData stringAtOne = one;
  stringAtOne.AddCString(kSubDeviceId, "AlarmManager");
  for (const CData* m : {&one, &stringAtOne}) {
    testing_support::CapturedLog().clear();
    // The error keys are appended, so the value that was already in the reply must still be there
    // afterwards.
    CData reply = IntNode(kName, 1);
    commander_.ProcessCommand(*m, reply, Context(4242, UserRole::urReader));
    EXPECT_SAME_TREE(reply,
                     WithErrorKeys(IntNode(kName, 1), "BadRequestException", "Malformed data structure!"));
    // The failure comes before any name can be read, so the log has a placeholder in place of the
    // subdevice and command, plus the session number of the context.
    EXPECT_EQ(log_.Lines(),
              (std::vector<LogLine>{
                  {1, "[CC] CDataException - Malformed request: <unknown request> on session 4242!"}}));
  }
}

TEST_F(CommanderTest, HandlerExceptions) {
  cc::AlarmManager& manager = commander_.GetAlarmManager();
  const Context admin(17, UserRole::urConfigurator);
  {
    // Written through the commander's own entry: a handler that writes, then fails.
    CAutoLock lock(commander_.GetMutex());
    commander_.EnterCommand("AlarmManager", "Broken", [](const Context&, const CData&, CData& reply) {
      // Written before the throw, so the test can see that a partial reply is kept and that the
      // error keys are added after it.
      reply.AddInt(kName, 8);
      throw CDataException(uint64_t{3});
    });
    commander_.EnterCommand("AlarmManager", "Regex",
                            [](const Context&, const CData&, CData&) { throw CRegexException(); });
    commander_.EnterCommand("AlarmManager", "Other", [](const Context&, const CData&, CData& reply) {
      reply.AddInt(kName, 9);
      throw std::runtime_error("service down");
    });
  }
  CData reply;
  commander_.ProcessCommand(Message("AlarmManager", "Broken"), reply, admin);
  EXPECT_SAME_TREE(reply,
                   WithErrorKeys(IntNode(kName, 8), "BadRequestException", "Malformed data structure!"));
  EXPECT_EQ(log_.Lines().back(),
            LogLine(1, "[CC] CDataException - Malformed request: AlarmManager.Broken on session 17!"));

  reply = CData();
  commander_.ProcessCommand(Message("AlarmManager", "Regex"), reply, admin);
  EXPECT_SAME_TREE(reply, WithErrorKeys(CData(), "InvalidInputException", "Invalid Input!"));
  EXPECT_EQ(log_.Lines().back(), LogLine(1, "CRegexException - Regex Match Exception, Invalid Input!"));

  reply = CData();
  // An exception of a type the commander does not handle passes through to the caller. The reply
  // then keeps what the handler wrote, the 9, and gets no error keys.
  EXPECT_THROW(commander_.ProcessCommand(Message("AlarmManager", "Other"), reply, admin), std::runtime_error);
  EXPECT_SAME_TREE(reply, IntNode(kName, 9));

  // A malformed parameter of a registered command.
  manager.RegisterSetTracker([](const AlarmConfig<CTrackerConfiguration>&, AlarmResponse<CFairyCData>&,
                                const Context&) { return AlarmRetVal{}; });
  CData badMasks;
  // An int stands where the "Masks" node should hold shapes, so building the argument fails and
  // the reply reports a malformed request.
  badMasks.AddNode(kConfig).AddNode(TokenId("Masks")).AddInt(0, 5);
  reply = CData();
  commander_.ProcessCommand(Message("AlarmManager", "SetTracker", &badMasks), reply, admin);
  EXPECT_SAME_TREE(reply, WithErrorKeys(CData(), "BadRequestException", "Malformed data structure!"));

  // An envelope naming no command text.
  CData noCommand;
  noCommand.AddInt(kName, 0);
  CData& envelope = noCommand.AddNode(0);
  envelope.AddCString(kSubDeviceId, "AlarmManager");
  // The command is an int and not a text, so it reads as an empty name.
  envelope.AddInt(kCommand, 1);
  {
    CAutoLock lock(commander_.GetMutex());
    // A handler entered under the empty name lets the lookup succeed. The exception then happens
    // inside the command, where the log must replace the empty name by a placeholder.
    commander_.EnterCommand("AlarmManager", "",
                            [](const Context&, const CData&, CData&) { throw CDataException(uint64_t{0}); });
  }
  reply = CData();
  commander_.ProcessCommand(noCommand, reply, admin);
  EXPECT_EQ(
      log_.Lines().back(),
      LogLine(1, "[CC] CDataException - Malformed request: AlarmManager.<unknown command> on session 17!"));
}

TEST_F(CommanderTest, TraceOnlyWithAdvancedLogging) {
  FakeAlarmService service;
  service.RegisterAll(commander_.GetAlarmManager());
  CData reply;
  const Context reader(1, UserRole::urReader);
  commander_.ProcessCommand(Message("AlarmManager", "GetOsdLevel"), reply, reader);
  // With the setting untouched, a successful command leaves no log line.
  EXPECT_TRUE(log_.Lines().empty());
  // Setting 2 turns the trace on while the commander is already running, so it takes effect on the
  // next command without a new commander.
  CComponentCache<CTinker>::Get()->Set(2, "1");
  testing_support::CapturedLog().clear();
  commander_.ProcessCommand(Message("AlarmManager", "GetOsdLevel"), reply, reader);
  EXPECT_EQ(log_.Lines(), (std::vector<LogLine>{{3, "[CC] ProcessCommand of AlarmManager::GetOsdLevel"}}));
}

TEST_F(CommanderTest, CanProcessCommand) {
  // An empty operation is enough here: the query tells whether the name is registered, not whether
  // the call would succeed.
  commander_.GetAlarmManager().RegisterDNSwitch({});
  EXPECT_TRUE(commander_.CanProcessCommand(Message("AlarmManager", "DNSwitch")));
  EXPECT_FALSE(commander_.CanProcessCommand(Message("AlarmManager", "dnswitch")));
  EXPECT_FALSE(commander_.CanProcessCommand(Message("AlarmManager", "GetConfig")));
  EXPECT_FALSE(commander_.CanProcessCommand(Message("System", "DNSwitch")));
  CData one;
  one.AddInt(kName, 0);
  // Messages that are too short, or empty, answer false here. They neither throw nor log, unlike
  // the same messages in ProcessCommand.
  EXPECT_FALSE(commander_.CanProcessCommand(one));
  EXPECT_FALSE(commander_.CanProcessCommand(CData()));
  EXPECT_TRUE(log_.Lines().empty());
}

TEST_F(CommanderTest, SubdevicesAndCopiedAlarmManager) {
  EXPECT_EQ(commander_.GetSystem().GetName(), "System");
  EXPECT_EQ(commander_.GetVideo().GetName(), "Video1");
  EXPECT_EQ(commander_.GetIOManager().GetName(), "IOManager");
  EXPECT_EQ(commander_.GetAlarmManager().GetName(), "AlarmManager");
  EXPECT_EQ(commander_.GetAlarmManager().GetCommander(), &commander_);

  cc::AlarmManager& original = commander_.GetAlarmManager();
  int first = 0, second = 0;
  original.RegisterGetDetectors([&](AlarmResponse<CFairyCData>&, const Context&) {
    ++first;
    return AlarmRetVal{};
  });
  // The copy takes its own set of operations. Registering on it afterwards must not replace the
  // operation of the original, so each counter below ends at 1.
  cc::AlarmManager copy = original;
  copy.RegisterGetDetectors([&](AlarmResponse<CFairyCData>&, const Context&) {
    ++second;
    return AlarmRetVal{};
  });
  AlarmResponse<CFairyCData> response;
  const Context reader(1, UserRole::urReader);
  original.GetDetectors(response, reader);
  copy.GetDetectors(response, reader);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 1);
}

TEST_F(CommanderTest, ThreadsGetTheRepliesOfOneThread) {
  FakeAlarmService service(10);
  service.RegisterAll(commander_.GetAlarmManager());
  const std::vector<CommandRow> rows = CommandRows();
  const Context admin(5, UserRole::urConfigurator);
  // Runs all commands 20 times in table order and keeps the replies as bytes, 20 * 35 = 700 for
  // each run, so whole runs can be compared in order.
  auto run = [&](std::vector<std::vector<uint8_t>>& replies) {
    for (int round = 0; round < 20; ++round) {
      for (const CommandRow& row : rows) {
        CData reply;
        commander_.ProcessCommand(Message("AlarmManager", row.name, &row.request), reply, admin);
        replies.push_back(Tagged(reply));
      }
    }
  };
  std::vector<std::vector<uint8_t>> alone;
  // The run on a single thread comes first and gives the replies that the threads must reproduce.
  run(alone);
  // The four result lists exist before any thread starts and the outer vector is not resized
  // later, so the captured references stay valid and no two threads write to the same list.
  std::vector<std::vector<std::vector<uint8_t>>> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&run, &r] { run(r); });
  // All threads must have ended before their results are read below, and a std::thread that is
  // destroyed while still joinable would end the program.
  for (std::thread& t : threads) t.join();
  for (const auto& r : results) EXPECT_TRUE(r == alone);
}

TEST(InternalSessionTest, AnswersZeroAndCompletesAtOnceWithFalse) {
  const std::shared_ptr<CInternalSession> session = ASession::CreateInternalSession();
  EXPECT_EQ(session->GetLevel(), 4);
  EXPECT_TRUE(session->GetFlag());
  EXPECT_EQ(session->GetFirstText(), "");
  EXPECT_EQ(session->GetSecondText(), "");
  EXPECT_EQ(session->GetFirstNumber(), 0);
  EXPECT_EQ(session->GetSecondNumber(), 0);
  EXPECT_EQ(session->QueryFirst(), 0);
  EXPECT_EQ(session->QuerySecond(), 0);
  EXPECT_EQ(session->QueryThird(), 0);
  EXPECT_EQ(session->QueryFourth(), 0);
  session->NotifyFirst();
  session->NotifySecond();

  using Request = int32_t (ISession::*)(int64_t, const ISession::Completion&);
  for (const Request request : {&ISession::RequestFirst, &ISession::RequestSecond}) {
    std::vector<bool> calls;
    EXPECT_EQ((session.get()->*request)(5, [&](bool ok) { calls.push_back(ok); }), 0);
    // Checked right after the call returns: the completion has run once, with false, before the
    // request method came back, so a caller must not hold a lock that its completion needs too.
    EXPECT_EQ(calls, std::vector<bool>{false});
    // Calling an empty std::function throws std::bad_function_call, so a caller has to pass a real
    // completion even if it has no use for the answer.
    EXPECT_THROW((session.get()->*request)(5, ISession::Completion()), std::bad_function_call);
  }
}

TEST(InternalSessionTest, ContextHandsOutNewInternalSessions) {
  const Context context(1, UserRole::urReader);
  const std::shared_ptr<ISession> a = context.GetInternalSession();
  const std::shared_ptr<ISession> b = context.GetInternalSession();
  ASSERT_NE(a, nullptr);
  // Two calls on the same context give two objects, so a state kept in one session is not seen
  // through the other.
  EXPECT_NE(a, b);
  // The context returns the interface type; the cast shows that the object behind it is the
  // internal session, and the check after it guards the use of the pointer.
  const auto* internal = dynamic_cast<const CInternalSession*>(a.get());
  ASSERT_NE(internal, nullptr);
  EXPECT_EQ(internal->GetLevel(), 4);
}

}  // namespace
}  // namespace zqlib
