// RegisterLibraryComponents: every component type of the library, in the
// order that gives their type ids (CCalibration 1, CUserManager 2, CTinker 3,
// CTimestamper 4, IProductTypeHandler 5, ILogger 6, CEventServer 7). Each
// component adds its line here at its place in that order.
#include "main/lib/alarm_mgr/event_server.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/product_type_handler.h"
#include "main/lib/base/settings/tinker.h"
#include "main/lib/base/timestamper.h"
#include "main/lib/base/users/user_manager.h"
#include "main/lib/calib/calibration.h"

namespace zqlib {

void RegisterLibraryComponents() {
  RegisterComponent<CCalibration>("CCalibration", [] { return new CCalibration; });
  RegisterComponent<CUserManager>("CUserManager", CUserManager::Create);
  RegisterComponent<CTinker>("CTinker", [] { return new CTinker; });
  RegisterComponent<CTimestamper>("CTimestamper", [] { return new CTimestamper; });
  RegisterComponent<IProductTypeHandler>("CProductTypeHandler", [] { return new CProductTypeHandler; });
  RegisterComponent<ILogger>("CLoggerWin", [] { return new CLoggerWin; });
  RegisterComponent<CEventServer>("CEventServer", [] { return new CEventServer; });
}

}  // namespace zqlib
