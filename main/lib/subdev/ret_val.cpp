#include "main/lib/subdev/ret_val.h"

namespace zqlib {

namespace {
constexpr Token kTokenExceptionClass = 188;
constexpr Token kTokenErrorMessage = 175;

void Append(CData& reply, std::string_view exceptionClass, std::string_view message) {
  reply.AddString(kTokenExceptionClass, exceptionClass);
  reply.AddString(kTokenErrorMessage, message);
}
}  // namespace

void WriteApiStatusError(int32_t code, const ApiException& exception, CData& reply) {
  switch (code) {
    case kApiPermissionDenied:
      Append(reply, "AuthenticationException", "Permission denied!");
      return;
    case kApiNotSupported:
      Append(reply, "NotSupportedException", "Requested feature is not available!");
      return;
    case kApiUnknownFailure:
      Append(reply, "UnknownException", exception.errorMessage);
      return;
    case kApiNamedFailure:
      Append(reply, exception.exceptionClass, exception.errorMessage);
      return;
    default:
      return;
  }
}

}  // namespace zqlib
