#pragma once
// Replies of the alarm-manager commands as the tests expect them, and the
// shapes of those commands.
#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/fairy/fairy_base.h"
#include "tests/support/cdata_nodes.h"

namespace zqlib::subdev_test {

inline constexpr AFairyAccessFilter kMask1{1, 0};

// What a command carries: only a reply, an argument and a reply, or only an argument.
enum class Form { kOutput, kInOut, kInput };

inline constexpr Token kName = TokenId("Name"), kDetectorId = TokenId("DetectorID"),
                       kConfig = TokenId("Config"), kDetails = TokenId("Details");

inline CGuid SampleGuid() { return testing_support::GuidOf("{6B29FC40-CA47-1067-B31D-00DD010662DA}"); }

// The node followed by "ExceptionClass" and "ErrorMessage".
inline CData WithErrorKeys(CData node, const char* exceptionClass, const char* message) {
  node.AddCString(TokenId("ExceptionClass"), exceptionClass);
  node.AddCString(TokenId("ErrorMessage"), message);
  return node;
}

// The reply of an AlarmResponse: its three items.
inline CData ResponseNode(bool success, CData details) {
  CData node;
  node.AddBool(TokenId("LegacyDataEncapsulation"), true);
  node.AddBool(TokenId("Success"), success);
  node.AddNode(kDetails, std::move(details));
  return node;
}

}  // namespace zqlib::subdev_test
