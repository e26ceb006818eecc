/*
 * Runs the three command handler templates (output, in/out, input) against a fake operation and
 * compares the reply trees they leave. A table gives each command its request, the argument the
 * operation should receive, and the replies expected from filled and from untouched output. One
 * loop crosses that table with four outcomes, while the fake operation reports back through a Seen
 * record that is new for each run. Separate tests pin the status-to-error-key mapping, the order
 * of input reading and role check, and that an exception leaves the reply as it was.
 */
#include "main/lib/subdev/command_handlers.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "main/lib/alarm_mgr/detector_configuration.h"
#include "main/lib/base/exception.h"
#include "main/lib/vca/alarm_event.h"
#include "tests/main/lib/subdev/subdev_test_support.h"

namespace zqlib {
namespace {

using namespace subdev_test;
using testing_support::GuidNode;
using testing_support::IntNode;
using testing_support::TextNode;

// A reply as the commander passes it in.
CData Sentinel() {
  // The marker shows whether a handler replaces the reply or adds to it. Output and in/out replies
  // are expected without it once the operation has run, while refused calls and the input form
  // must keep it.
  CData node;
  node.AddCString(kName, "left as passed");
  return node;
}

// Steers both sides of a run: kRefused is brought about by the caller's role, while the other
// three decide what the fake operation does and answers.
enum class Outcome { kServed, kRefused, kNotAvailable, kFailed };

// Turns an outcome into the status the fake operation returns. kRefused shares the success branch
// because the operation must not run then; if it did run, the check on Seen::called would catch
// it. The failure carries its own class text, "Ignored", which must not show up in the reply, and
// a message, "disk full", which must.
AlarmRetVal Answer(Outcome o) {
  switch (o) {
    case Outcome::kNotAvailable:
      return AlarmRetVal{kApiNotSupported, {}};
    case Outcome::kFailed:
      return AlarmRetVal{kApiUnknownFailure, {"Ignored", "disk full"}};
    default:
      return AlarmRetVal{kApiSuccess, {}};
  }
}

// What the fake operation observed. It is written through a reference during the handler call, so
// the caller's object has to outlive that call and start fresh for each run.
struct Seen {
  bool called = false;
  // Kept as an address, so the test can tell that the operation got the caller's own context
  // object and not a copy.
  const Context* context = nullptr;
  CData arg;  // as the operation got it: a record's mask-1 items, or the node
};

using Run = std::function<void(Outcome, const Context&, const CData&, CData&, Seen&, UserRole::Enum)>;

// Brings both kinds of argument to a tree that can be compared after the call: a plain node is
// copied whole, a record is written out again. A record therefore shows its defaults for absent
// items and loses keys it does not know.
template <typename T>
CData ArgNode(const T& arg) {
  if constexpr (std::is_same_v<T, CData>) {
    return arg;
  } else {
    return arg.ToCData(kMask1);
  }
}

// The fake operation: records its call and, unless it stands for an
// operation method with no service, fills the output and answers.
template <typename Out>
Run Output(std::function<void(Out&)> fill) {
  // The fill function is captured by value because the returned Run outlives this call and is
  // stored in the table.
  return [fill](Outcome o, const Context& context, const CData& request, CData& reply, Seen& seen,
                UserRole::Enum role) {
    // This inner lambda captures by reference, which is enough because the handler calls it, if at
    // all, before the enclosing Run returns.
    HandleOutputCommand<Out>(
        [&](Out& out, const Context& c) {
          seen.called = true;
          seen.context = &c;
          // Filling happens for kFailed too, so a failed call is expected to reply with the filled
          // output plus error keys, whereas kNotAvailable replies with the defaults.
          if (o != Outcome::kNotAvailable) fill(out);
          return Answer(o);
        },
        context, request, reply, role);
  };
}

// Same scheme as the output form, with the argument recorded before the response is filled. Arg
// and Resp can't be deduced from the fill function alone, so each row names them.
template <typename Arg, typename Resp>
Run InOut(std::function<void(Resp&)> fill) {
  return [fill](Outcome o, const Context& context, const CData& request, CData& reply, Seen& seen,
                UserRole::Enum role) {
    HandleInOutCommand<Arg, Resp>(
        [&](const Arg& arg, Resp& resp, const Context& c) {
          seen.called = true;
          seen.context = &c;
          seen.arg = ArgNode(arg);
          if (o != Outcome::kNotAvailable) fill(resp);
          return Answer(o);
        },
        context, request, reply, role);
  };
}

// There is no output to fill here, so the outcome affects only the returned status.
template <typename Arg>
Run Input() {
  return [](Outcome o, const Context& context, const CData& request, CData& reply, Seen& seen,
            UserRole::Enum role) {
    HandleInputCommand<Arg>(
        [&](const Arg& arg, const Context& c) {
          seen.called = true;
          seen.context = &c;
          seen.arg = ArgNode(arg);
          return Answer(o);
        },
        context, request, reply, role);
  };
}

// One command with its expectations. The form decides which fields are compared, and fields that a
// form does not use are given as empty nodes.
struct HandlerRow {
  const char* command;
  UserRole::Enum role;
  Form form;
  CData request;
  CData expectedArg;   // in/out and input forms
  CData servedReply;   // output and in/out forms: the reply of a served call
  CData defaultReply;  // output and in/out forms: the reply of the untouched output
  // Hides the template types behind one signature, so rows with different argument and output
  // types fit in the same vector.
  Run run;
};

// Must stay in step with FilledNodeResponse, which spells out the tree this should produce:
// success true and 11 under kName.
void FillNodeResponse(AlarmResponse<CFairyCData>& r) {
  r.success.Value() = true;
  r.details.Value()->AddInt(kName, 11);
}

CData FilledNodeResponse() { return ResponseNode(true, IntNode(kName, 11)); }
CData DefaultNodeResponse() { return ResponseNode(false, CData()); }

// Builds the table. In rows with output, the served and default replies must differ, or a run that
// skips the fill would look the same as one that does it. For example, GetOsdLevel replies 7 when
// filled and 0 when untouched.
std::vector<HandlerRow> HandlerRows() {
  const UserRole::Enum read = UserRole::urReader, change = UserRole::urConfigurator;
  std::vector<HandlerRow> rows;
  // Output form.
  rows.push_back({"GetTracker", read, Form::kOutput, CData(), CData(), FilledNodeResponse(),
                  DefaultNodeResponse(), Output<AlarmResponse<CFairyCData>>(FillNodeResponse)});
  rows.push_back({"GetOsdLevel", read, Form::kOutput, CData(), CData(),
                  ResponseNode(true, IntNode(TokenId("OsdLevel"), 7)),
                  ResponseNode(false, IntNode(TokenId("OsdLevel"), 0)),
                  Output<AlarmResponse<OsdLevelFairy>>([](auto& r) {
                    r.success.Value() = true;
                    r.details.osdLevel.Value() = 7;
                  })});
  rows.push_back({"GetVisibility", read, Form::kOutput, CData(), CData(),
                  ResponseNode(true, IntNode(TokenId("Visibility"), -3)),
                  ResponseNode(false, IntNode(TokenId("Visibility"), 0)),
                  Output<AlarmResponse<VisibilityFairy>>([](auto& r) {
                    r.success.Value() = true;
                    r.details.visibility.Value() = -3;
                  })});
  rows.push_back({"GetEnvironment", read, Form::kOutput, CData(), CData(),
                  ResponseNode(true, TextNode(TokenId("Environment"), "ceIndoor")),
                  ResponseNode(false, TextNode(TokenId("Environment"), "ceOutdoor")),
                  Output<AlarmResponse<EnvironmentFairy>>([](auto& r) {
                    r.success.Value() = true;
                    r.details.environment.SetValue(CameraEnvironment::ceIndoor);
                  })});
  {
    CData states;
    CData& list = states.AddNode(TokenId("Detectors"));
    // List entries are keyed by position, so the first and only one sits under 0.
    CData& entry = list.AddNode(0);
    entry.AddCString(TokenId("State"), "dsNormal");
    entry.AddCString(TokenId("Description"), "door");
    entry.AddGuid(kDetectorId, std::make_unique<CGuid>(SampleGuid()));
    // An empty list still writes its "Detectors" node, so the default reply is not an empty tree.
    CData none;
    none.AddNode(TokenId("Detectors"));
    rows.push_back({"GetDetectorStates", read, Form::kOutput, CData(), CData(), ResponseNode(true, states),
                    ResponseNode(false, none), Output<AlarmResponse<DetectorStatesFairy>>([](auto& r) {
                      r.success.Value() = true;
                      auto e = std::make_unique<DetectorStateExtendedFairy>();
                      e->state.Assign("dsNormal");
                      e->description.Assign("door");
                      e->detectorId.Value() = SampleGuid();
                      r.details.detectors.Elements().push_back(std::move(e));
                    })});
  }
  {
    // This output is not wrapped in an AlarmResponse: the count and the list stand at the top of
    // the reply, with no success flag. Untouched, it still writes both, as 0 and an empty list.
    CData filled;
    filled.AddInt64(TokenId("DiscardedEvents"), 2);
    filled.AddNode(TokenId("EventList")).AddNode(0, IntNode(kName, 1));
    CData empty;
    empty.AddInt64(TokenId("DiscardedEvents"), 0);
    empty.AddNode(TokenId("EventList"));
    rows.push_back({"GetBufferedEvents", read, Form::kOutput, CData(), CData(), filled, empty,
                    Output<BufferedAlarmEvents>([](BufferedAlarmEvents& e) {
                      e.discardedEvents.Value() = 2;
                      e.eventList.Value().push_back(std::make_shared<CData>(IntNode(kName, 1)));
                    })});
  }
  {
    // Exactly the two elements the service wrote.
    CData config = IntNode(kName, 5);
    config.AddCString(TokenId("Str"), "x");
    rows.push_back(
        {"GetConfig", read, Form::kOutput, CData(), CData(), config, CData(), Output<CData>([](CData& node) {
           node.AddInt(kName, 5);
           node.AddCString(TokenId("Str"), "x");
         })});
  }
  // The item's node itself, under no "Details".
  rows.push_back({"GetSupportedDetectors", read, Form::kOutput, CData(), CData(),
                  TextNode(TokenId("Str"), "motion"), CData(),
                  Output<CFairyCData>([](CFairyCData& item) { item.Value()->AddCString(677, "motion"); })});

  // In/out form.
  {
    CData request;
    CData& config = request.AddNode(kConfig);
    config.AddBool(TokenId("AlwaysOn"), false);  // "AlwaysOn"; "ShadowInfo" absent
    config.AddNode(TokenId("Masks"))
        .AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{1, 2, 3, 4}));
    // What the service should see after the request has been read into the record and written out
    // again: the absent "ShadowInfo" appears as false beside the "AlwaysOn" that was sent.
    CData expected;
    CData& seen = expected.AddNode(kConfig);
    seen.AddBool(TokenId("AlwaysOn"), false);
    seen.AddBool(TokenId("ShadowInfo"), false);
    seen.AddNode(TokenId("Masks"))
        .AddShortArray(0, std::make_unique<CData::ShortArray>(CData::ShortArray{1, 2, 3, 4}));
    rows.push_back({"SetTracker", change, Form::kInOut, request, expected, FilledNodeResponse(),
                    DefaultNodeResponse(),
                    InOut<AlarmConfig<CTrackerConfiguration>, AlarmResponse<CFairyCData>>(FillNodeResponse)});
  }
  {
    CData request;
    request.AddNode(kConfig, IntNode(kName, 3));
    request.AddInt(TokenId("Visibility"), 1);  // not an item of the record
    // Only the record's own item survives the reading, so the extra key is missing from the
    // argument.
    CData expected;
    expected.AddNode(kConfig, IntNode(kName, 3));
    rows.push_back({"SetCalibration", change, Form::kInOut, request, expected, FilledNodeResponse(),
                    DefaultNodeResponse(),
                    InOut<AlarmConfig<CFairyCData>, AlarmResponse<CFairyCData>>(FillNodeResponse)});
  }
  rows.push_back({"EnableDetector", change, Form::kInOut, GuidNode(kDetectorId, SampleGuid()),
                  GuidNode(kDetectorId, SampleGuid()), FilledNodeResponse(), DefaultNodeResponse(),
                  InOut<DetectorIdFairy, AlarmResponse<CFairyCData>>(FillNodeResponse)});
  {
    CData request = GuidNode(kDetectorId, SampleGuid());
    request.AddCString(TokenId("DetectorClass"), "AlarmDetectorCVCASimpleMotion");  // no "Config"
    CData expected = request;
    // The absent "Config" comes out as an empty node, not as a missing key.
    expected.AddNode(kConfig);
    rows.push_back({"SetDetector", change, Form::kInOut, request, expected, FilledNodeResponse(),
                    DefaultNodeResponse(),
                    InOut<DetectorFairy, AlarmResponse<CFairyCData>>(FillNodeResponse)});
  }
  // An empty request is accepted and the operation gets a default GUID. "State" is an integer in
  // this reply, while the entries of GetDetectorStates carry it as text.
  rows.push_back({"GetDetectorState", read, Form::kInOut, CData(), GuidNode(kDetectorId, CGuid()),
                  ResponseNode(true, IntNode(TokenId("State"), 5)),
                  ResponseNode(false, IntNode(TokenId("State"), 0)),
                  InOut<DetectorIdFairy, AlarmResponse<DetectorStateFairy>>([](auto& r) {
                    r.success.Value() = true;
                    r.details.state.Value() = 5;
                  })});
  rows.push_back({"SetEnvironment", change, Form::kInOut, TextNode(TokenId("Environment"), "ceTraffic"),
                  TextNode(TokenId("Environment"), "ceTraffic"), FilledNodeResponse(), DefaultNodeResponse(),
                  InOut<EnvironmentFairy, AlarmResponse<CFairyCData>>(FillNodeResponse)});
  rows.push_back({"SetVisibility", change, Form::kInOut, IntNode(TokenId("Visibility"), 9),
                  IntNode(TokenId("Visibility"), 9), FilledNodeResponse(), DefaultNodeResponse(),
                  InOut<VisibilityFairy, AlarmResponse<CFairyCData>>(FillNodeResponse)});
  // Without "OsdLevel" the service gets the default 0.
  rows.push_back({"SetOsdLevel", change, Form::kInOut, CData(), IntNode(TokenId("OsdLevel"), 0),
                  FilledNodeResponse(), DefaultNodeResponse(),
                  InOut<OsdLevelFairy, AlarmResponse<CFairyCData>>(FillNodeResponse)});

  // Input form.
  {
    // The request holds only "Id"; the record supplies 1000 as the default "Timeout", stored as a
    // 64-bit integer.
    CData expected = TextNode(TokenId("Id"), "door");
    expected.AddInt64(TokenId("Timeout"), 1000);
    rows.push_back({"ActivateManualAlarm", read, Form::kInput, TextNode(TokenId("Id"), "door"), expected,
                    CData(), CData(), Input<ExternalAlarmInfo>()});
  }
  {
    CData request = GuidNode(TokenId("ID"), SampleGuid());
    request.AddBool(TokenId("State"), true);
    rows.push_back({"SetExternalAlarmState", change, Form::kInput, request, request, CData(), CData(),
                    Input<ExternalAlarmState>()});
  }
  {
    // A plain node argument is handed over whole, nested nodes included, so the request doubles as
    // the expected argument.
    CData request = IntNode(kName, 4);
    request.AddNode(TokenId("Data")).AddCString(TokenId("Str"), "whole");
    rows.push_back(
        {"StartEventMonitoring", change, Form::kInput, request, request, CData(), CData(), Input<CData>()});
  }
  return rows;
}

// Runs each row under each outcome and checks, in order, whether the operation ran, what it was
// given and what the reply holds.
TEST(CommandHandlersTest, EveryFormAndOutcome) {
  for (const HandlerRow& row : HandlerRows()) {
    for (const Outcome outcome :
         {Outcome::kServed, Outcome::kRefused, Outcome::kNotAvailable, Outcome::kFailed}) {
      SCOPED_TRACE(std::string(row.command) + " outcome " + std::to_string(static_cast<int>(outcome)));
      // The refused caller is one step below the command's role; the others exactly at it.
      const auto callerRole =
          static_cast<UserRole::Enum>(outcome == Outcome::kRefused ? (row.role == 4 ? 2 : 1) : row.role);
      // With a required role of 4 the refused caller gets 2, and with any other required role it
      // gets 1. The remaining outcomes use the required role itself, which shows that the limit is
      // inclusive.
      const Context context(77, callerRole);
      CData reply = Sentinel();
      Seen seen;
      row.run(outcome, context, row.request, reply, seen, row.role);

      // A refusal adds error keys to the reply as passed, in all three forms. The remaining checks
      // need a recorded call, so the loop moves on here.
      if (outcome == Outcome::kRefused) {
        EXPECT_FALSE(seen.called);
        EXPECT_SAME_TREE(reply, WithErrorKeys(Sentinel(), "AuthenticationException", "Permission denied!"));
        continue;
      }
      // An ASSERT, because the checks below read what the call recorded; a failure ends the whole
      // test, including the rows not yet run.
      ASSERT_TRUE(seen.called);
      EXPECT_EQ(seen.context, &context);
      if (row.form != Form::kOutput) {
        EXPECT_SAME_TREE(seen.arg, row.expectedArg);
      }

      // Picks the tree the reply should hold before error keys. Input commands keep the passed
      // reply, an unavailable operation gives the default output, and served and failed calls both
      // give the filled output.
      const CData base = row.form == Form::kInput            ? Sentinel()
                         : outcome == Outcome::kNotAvailable ? row.defaultReply
                                                             : row.servedReply;
      switch (outcome) {
        case Outcome::kServed:
          EXPECT_SAME_TREE(reply, base);
          break;
        case Outcome::kNotAvailable:
          EXPECT_SAME_TREE(
              reply, WithErrorKeys(base, "NotSupportedException", "Requested feature is not available!"));
          break;
        // Only kFailed gets here, as kRefused has already left the loop body. The class is the
        // fixed "UnknownException", and the operation's message "disk full" is passed on.
        default:
          EXPECT_SAME_TREE(reply, WithErrorKeys(base, "UnknownException", "disk full"));
      }
    }
  }
}

// Checks the mapping on its own. Code 0 adds nothing; 1 and 2 use fixed texts and drop the given
// ones; 3 fixes the class but keeps the message; 4 passes both on. Codes outside that range, here
// 7 and -1, add no keys even though texts were given.
TEST(CommandHandlersTest, WriteStatusError) {
  const struct {
    int32_t code;
    ApiException exception;
    std::vector<std::string> texts;  // "ExceptionClass", "ErrorMessage"; none when empty
  } cases[] = {
      {0, {"Ignored", "ignored"}, {}},
      {1, {"Ignored", "ignored"}, {"AuthenticationException", "Permission denied!"}},
      {2, {"Ignored", "ignored"}, {"NotSupportedException", "Requested feature is not available!"}},
      {3, {"Ignored", "no space"}, {"UnknownException", "no space"}},
      {4, {"StorageException", "no space"}, {"StorageException", "no space"}},
      {4, {"", ""}, {"", ""}},
      {7, {"StorageException", "no space"}, {}},
      {-1, {"StorageException", "no space"}, {}},
  };
  for (const auto& c : cases) {
    CData reply = Sentinel();
    // The cast lets the table use numbers beyond the range it expects keys for.
    AlarmRetVal{static_cast<ApiRetCode>(c.code), c.exception}.WriteStatusError(reply);
    CData expected = Sentinel();
    // The size of the vector decides, not its strings: a row listing two texts expects both keys
    // whatever they contain.
    if (!c.texts.empty()) expected = WithErrorKeys(expected, c.texts[0].c_str(), c.texts[1].c_str());
    EXPECT_SAME_TREE(reply, expected) << c.code;
  }
}

// Shows the order by making both steps fail at once: a caller with too low a role sends unreadable
// input, and the reading error is the one that surfaces.
TEST(CommandHandlersTest, InputIsReadBeforeTheRoleTest) {
  CData malformed;
  malformed.AddGuid(TokenId("ID"), nullptr);  // "ID" with no GUID behind it
  bool called = false;
  const std::function<AlarmRetVal(const ExternalAlarmState&, const Context&)> op =
      [&](const ExternalAlarmState&, const Context&) {
        called = true;
        return AlarmRetVal{};
      };
  const Context low(1, UserRole::urReader);
  CData reply = Sentinel();
  EXPECT_THROW(HandleInputCommand<ExternalAlarmState>(op, low, malformed, reply, UserRole::urConfigurator),
               CDataException);
  EXPECT_SAME_TREE(reply, Sentinel());

  // Same caller, now with readable input, so the role check is reached and refuses. The reply can
  // be reused because the failed call before left it unchanged. "State" is absent here, which does
  // not count as malformed.
  HandleInputCommand<ExternalAlarmState>(op, low, GuidNode(TokenId("ID"), SampleGuid()), reply,
                                         UserRole::urConfigurator);
  EXPECT_SAME_TREE(reply, WithErrorKeys(Sentinel(), "AuthenticationException", "Permission denied!"));
  EXPECT_FALSE(called);
}

// Covers two points of failure: reading the request, before the operation is called, and the call
// itself. Both exceptions must reach the caller, with no error keys written for them.
TEST(CommandHandlersTest, ExceptionsLeaveTheReplyAlone) {
  const Context admin(1, UserRole::urConfigurator);
  CData badMasks;
  badMasks.AddNode(kConfig).AddNode(TokenId("Masks")).AddInt(0, 5);  // "Masks" with an int32 entry
  bool called = false;
  CData reply = Sentinel();
  // The extra parentheses around the handler call keep the macro from splitting its arguments at
  // the comma in the template list.
  EXPECT_THROW(
      (HandleInOutCommand<AlarmConfig<CTrackerConfiguration>, AlarmResponse<CFairyCData>>(
          [&](const AlarmConfig<CTrackerConfiguration>&, AlarmResponse<CFairyCData>&, const Context&) {
            called = true;
            return AlarmRetVal{};
          },
          admin, badMasks, reply, UserRole::urConfigurator)),
      CDataException);
  EXPECT_FALSE(called);
  EXPECT_SAME_TREE(reply, Sentinel());

  // An empty std::function throws when called, so it stands for an operation that throws. Getting
  // this exception also shows that the role check let a configurator through to a reader command.
  // The passed reply must survive, so output may be stored in it only after the operation has
  // returned.
  EXPECT_THROW(HandleOutputCommand<AlarmResponse<CFairyCData>>({}, admin, CData(), reply, UserRole::urReader),
               std::bad_function_call);
  EXPECT_THROW((HandleInOutCommand<DetectorIdFairy, AlarmResponse<CFairyCData>>({}, admin, CData(), reply,
                                                                                UserRole::urReader)),
               std::bad_function_call);
  EXPECT_THROW(HandleInputCommand<CData>({}, admin, CData(), reply, UserRole::urReader),
               std::bad_function_call);
  // One check covers the three calls above, since they share the reply and none of them may touch
  // it.
  EXPECT_SAME_TREE(reply, Sentinel());
}

}  // namespace
}  // namespace zqlib
