/*
 * RegisterAll expands the manager's command list with three macros, chosen by whether a command
 * has an output, an argument or both. Each handler records its call, fills the output if there is
 * one and returns the configured answer. The handlers capture the fake by plain pointer, so it
 * must outlive their use by the manager. One mutex guards the calls and the answer, but it is
 * taken separately for each, so a call can be visible in Calls before its answer is read.
 */
#pragma once
// A stand-in for the alarm-manager service: registers an operation for every
// command, records each call (command, argument, context) and fills the
// output with values that name the command. Calls may come from several
// threads at once.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "main/lib/subdev/alarm_manager.h"

namespace zqlib::testing_support {

// Keys the fake writes.
inline constexpr Token kFakeTokenCommand = TokenId("Command");
inline constexpr Token kFakeTokenName = TokenId("Name");

struct AlarmServiceCall {
  std::string command;
  CData argument;  // a record's mask-1 items, or the node
  // The address of the caller's context, good for identity checks; it may be dereferenced only
  // while that context still exists.
  const Context* context;
};

class FakeAlarmService {
 public:
  // Entries of the "Detectors" list of "GetDetectorStates".
  explicit FakeAlarmService(int detectorStates = 1) : detectorStates_(detectorStates) {}

  void RegisterAll(cc::AlarmManager& manager) {
// Name serves twice: GetDetectorStates yields the call to RegisterGetDetectorStates and the
// recorded text "GetDetectorStates". Without an argument, an empty node is recorded.
#define ZQ_FAKE_OUT(Name, Role, Out)                                   \
  manager.Register##Name([this](Out& output, const Context& context) { \
    Record(#Name, CData(), context);                                   \
    Fill(#Name, output);                                               \
    return Answer();                                                   \
  });
// The typed argument is turned into a tree, so that records and plain nodes can be inspected alike
// in Calls.
#define ZQ_FAKE_INOUT(Name, Role, Arg, Resp)                                                   \
  manager.Register##Name([this](const Arg& argument, Resp& response, const Context& context) { \
    Record(#Name, argument.ToCData(AFairyAccessFilter{1, 0}), context);                        \
    Fill(#Name, response);                                                                     \
    return Answer();                                                                           \
  });
// With no output there is nothing to fill; ArgumentNode accepts both a node and a record.
#define ZQ_FAKE_IN(Name, Role, Arg)                                            \
  manager.Register##Name([this](const Arg& argument, const Context& context) { \
    Record(#Name, ArgumentNode(argument), context);                            \
    return Answer();                                                           \
  });
    // A command whose output type no Fill overload accepts fails to compile here, so a new type
    // needs its own overload.
    ZQ_ALARM_MANAGER_COMMANDS(ZQ_FAKE_OUT, ZQ_FAKE_INOUT, ZQ_FAKE_IN)
#undef ZQ_FAKE_OUT
#undef ZQ_FAKE_INOUT
#undef ZQ_FAKE_IN
  }

  // Returns a copy made under the lock, so a test can walk it while further calls arrive.
  std::vector<AlarmServiceCall> Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }
  // Holds for later calls until replaced. Outputs are filled whatever the answer says, even when
  // it reports an error.
  void SetAnswer(const AlarmRetVal& answer) {
    std::lock_guard<std::mutex> lock(mutex_);
    answer_ = answer;
  }

  // What the fake writes.
  static void Fill(const char* command, AlarmResponse<CFairyCData>& r) {
    r.success.Value() = true;
    r.details.Value()->AddCString(kFakeTokenCommand, command);
  }
  static void Fill(const char*, AlarmResponse<OsdLevelFairy>& r) {
    r.success.Value() = true;
    r.details.osdLevel.Value() = 7;
  }
  static void Fill(const char*, AlarmResponse<VisibilityFairy>& r) {
    r.success.Value() = true;
    // A negative value, so that a sign lost on the way shows.
    r.details.visibility.Value() = -3;
  }
  static void Fill(const char*, AlarmResponse<EnvironmentFairy>& r) {
    r.success.Value() = true;
    r.details.environment.SetValue(CameraEnvironment::ceIndoor);
  }
  static void Fill(const char*, AlarmResponse<DetectorStateFairy>& r) {
    r.success.Value() = true;
    r.details.state.Value() = 5;
  }
  // Not static, unlike the other overloads, because the list length comes from the constructor.
  // With 2, the descriptions are "detector 0" and "detector 1". Elements are appended to what the
  // response already holds.
  void Fill(const char*, AlarmResponse<DetectorStatesFairy>& r) const {
    r.success.Value() = true;
    for (int i = 0; i < detectorStates_; ++i) {
      auto e = std::make_unique<DetectorStateExtendedFairy>();
      e->state.Assign("dsNormal");
      e->description.Assign("detector " + std::to_string(i));
      r.details.detectors.Elements().push_back(std::move(e));
    }
  }
  static void Fill(const char*, BufferedAlarmEvents& e) {
    // Differs from the single event listed below, so the two counts cannot be confused.
    e.discardedEvents.Value() = 2;
    CData event;
    event.AddInt(kFakeTokenName, 1);
    e.eventList.Value().push_back(std::make_shared<CData>(std::move(event)));
  }
  static void Fill(const char* command, CData& node) {
    node.AddCString(kFakeTokenCommand, command);
    node.AddInt(kFakeTokenName, 5);
  }
  static void Fill(const char* command, CFairyCData& item) {
    item.Value()->AddCString(kFakeTokenCommand, command);
  }

 private:
  // For a CData argument this overload wins over the template, so the node is recorded as it is,
  // unfiltered.
  static CData ArgumentNode(const CData& node) { return node; }
  template <typename Arg>
  static CData ArgumentNode(const Arg& argument) {
    return argument.ToCData(AFairyAccessFilter{1, 0});
  }

  // The argument arrives as a finished tree, so the lock covers just the append.
  void Record(const char* command, CData argument, const Context& context) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(AlarmServiceCall{command, std::move(argument), &context});
  }
  // Returns a copy, so a concurrent SetAnswer cannot change an answer already being returned.
  AlarmRetVal Answer() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return answer_;
  }

  // Set only by the constructor, so Fill reads it without the lock.
  int detectorStates_;
  // Mutable so that the const methods Calls and Answer can lock it.
  mutable std::mutex mutex_;
  std::vector<AlarmServiceCall> calls_;
  AlarmRetVal answer_{kApiSuccess, {}};
};

}  // namespace zqlib::testing_support
