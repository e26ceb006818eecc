#pragma once
// The three command handlers between the commander's table and an
// alarm-manager operation: role test, argument from the request, output
// record, the call, the reply. They catch nothing: an exception leaves
// before the reply is touched.
#include <functional>
#include <type_traits>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/fairy/fairy_node.h"
#include "main/lib/subdev/alarm_records.h"
#include "main/lib/subdev/context.h"
#include "main/lib/subdev/ret_val.h"

namespace zqlib {

namespace command_detail {

inline constexpr AFairyAccessFilter kReplyFilter{1, 0};

// The output of an output command, built with its defaults, and its reply form.
template <typename Out>
struct CommandOutput {
  Out value;
  CData ToReply() const { return value.ToCData(kReplyFilter); }
};

template <>
struct CommandOutput<AlarmResponse<CFairyCData>> {
  AlarmResponse<CFairyCData> value;
  CData ToReply() const { return AlarmResponseToCData(value); }
};

// A bare node: the reply is a copy of what the service filled.
template <>
struct CommandOutput<CData> {
  CData value;
  CData ToReply() const { return value; }
};

// A node item of no record: the reply is the item's node itself.
template <>
struct CommandOutput<CFairyCData> {
  CFairyCData value{CData(), false};
  CData ToReply() const { return *value.Value(); }
};

inline void Refuse(CData& reply) { AlarmRetVal{kApiPermissionDenied, {}}.WriteStatusError(reply); }

}  // namespace command_detail

// Operations (Out&, Context const&).
template <typename Out>
void HandleOutputCommand(std::function<AlarmRetVal(Out&, const Context&)> callable, const Context& context,
                         const CData& /*request*/, CData& reply, UserRole::Enum role) {
  if (!context.CheckSessionAccess(role)) {
    command_detail::Refuse(reply);
    return;
  }
  command_detail::CommandOutput<Out> output;
  const AlarmRetVal result = callable(output.value, context);
  reply = output.ToReply();
  result.WriteStatusError(reply);
}

// Operations (Arg const&, Resp&, Context const&).
template <typename Arg, typename Resp>
void HandleInOutCommand(std::function<AlarmRetVal(const Arg&, Resp&, const Context&)> callable,
                        const Context& context, const CData& request, CData& reply, UserRole::Enum role) {
  if (!context.CheckSessionAccess(role)) {
    command_detail::Refuse(reply);
    return;
  }
  Arg arg;
  arg.ApplyCData(request);  // item by item; absent keys keep their defaults
  command_detail::CommandOutput<Resp> response;
  const AlarmRetVal result = callable(arg, response.value, context);
  reply = response.ToReply();
  result.WriteStatusError(reply);
}

// Operations (Arg const&, Context const&). The argument is read before the
// role test, so a malformed request is reported as such to any caller; the
// reply only gets the error keys.
template <typename Arg>
void HandleInputCommand(std::function<AlarmRetVal(const Arg&, const Context&)> callable,
                        const Context& context, const CData& request, CData& reply, UserRole::Enum role) {
  AlarmRetVal result;
  if constexpr (std::is_same_v<Arg, CData>) {
    const CData arg = request;
    result =
        context.CheckSessionAccess(role) ? callable(arg, context) : AlarmRetVal{kApiPermissionDenied, {}};
  } else {
    Arg arg;
    arg.ApplyCData(request);
    result =
        context.CheckSessionAccess(role) ? callable(arg, context) : AlarmRetVal{kApiPermissionDenied, {}};
  }
  result.WriteStatusError(reply);
}

}  // namespace zqlib
