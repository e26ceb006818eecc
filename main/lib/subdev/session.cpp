/*
 * Makes internal sessions and completes their requests.
 */
#include "main/lib/subdev/session.h"

namespace zqlib {

std::shared_ptr<CInternalSession> ASession::CreateInternalSession() {
  return std::make_shared<CInternalSession>();
}

int32_t CInternalSession::RequestFirst(int64_t, const Completion& done) {
  // Runs on the caller's stack, so a lock held by the caller is still held inside done.
  done(false);
  return 0;
}

int32_t CInternalSession::RequestSecond(int64_t, const Completion& done) {
  done(false);
  return 0;
}

}  // namespace zqlib
