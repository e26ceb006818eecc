/*
 * Writes failures into a reply as a class and a message. Codes 1 and 2 have fixed texts, code 3 a
 * fixed class with the service's message, and code 4 takes both from the service.
 */
#include "main/lib/subdev/ret_val.h"

namespace zqlib {

namespace {
constexpr Token kTokenExceptionClass = TokenId("ExceptionClass");
constexpr Token kTokenErrorMessage = TokenId("ErrorMessage");
}  // namespace

void AddExceptionInfo(CData& reply, std::string_view exceptionClass, std::string_view message) {
  reply.AddString(kTokenExceptionClass, exceptionClass);
  reply.AddString(kTokenErrorMessage, message);
}

void WriteApiStatusError(int32_t code, const ApiException& exception, CData& reply) {
  switch (code) {
    case kApiPermissionDenied:
      AddExceptionInfo(reply, "AuthenticationException", "Permission denied!");
      return;
    case kApiNotSupported:
      AddExceptionInfo(reply, "NotSupportedException", "Requested feature is not available!");
      return;
    case kApiUnknownFailure:
      AddExceptionInfo(reply, "UnknownException", exception.errorMessage);
      return;
    case kApiNamedFailure:
      AddExceptionInfo(reply, exception.exceptionClass, exception.errorMessage);
      return;
    // Success lands here too: a reply without these keys is how a caller recognises it.
    default:
      return;
  }
}

}  // namespace zqlib
