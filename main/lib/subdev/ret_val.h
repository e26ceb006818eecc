#pragma once
// The result of every alarm-manager operation, and how it shows in a reply.
#include <cstdint>
#include <string>
#include <string_view>

#include "main/lib/base/cdata/cdata.h"

namespace zqlib {

enum ApiRetCode : int32_t {
  kApiSuccess = 0,
  kApiPermissionDenied = 1,  // the caller's role is too low
  kApiNotSupported = 2,      // no service operation for the command
  kApiUnknownFailure = 3,    // the service failed; errorMessage says why
  kApiNamedFailure = 4,      // the service failed with a named failure
};

struct ApiException {
  std::string exceptionClass;
  std::string errorMessage;
};

// Appends "ExceptionClass" and then "ErrorMessage" as strings.
void AddExceptionInfo(CData& reply, std::string_view exceptionClass, std::string_view message);

// Appends "ExceptionClass" and "ErrorMessage" for codes 1 to 4; nothing for
// any other code.
void WriteApiStatusError(int32_t code, const ApiException& exception, CData& reply);

template <typename Code, typename Exception, int, int, int, int>
struct TRetVal {
  Code code{};
  Exception exception{};

  void WriteStatusError(CData& reply) const { WriteApiStatusError(code, exception, reply); }
};

using AlarmRetVal = TRetVal<ApiRetCode, ApiException, 4, 0, 3, 4>;

}  // namespace zqlib
