// The components that RegisterLibraryComponents provides.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/lib/alarm_mgr/event_server.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/product_type_handler.h"
#include "main/lib/base/settings/tinker.h"
#include "main/lib/base/timestamper.h"
#include "main/lib/base/users/user_manager.h"
#include "main/lib/calib/calibration.h"
#include "main/lib/top/dll_main.h"

namespace zqlib {
namespace {

void EnsureRegistered() {
  // The static's initializer runs on the first call only, so the tests that share this helper
  // register the types once between them, whichever of them runs first.
  static const bool registered = [] {
    RegisterLibraryComponents();
    return true;
  }();
  (void)registered;
}

bool Created(int id) {
  // CreationOrder is a record of past creations, so a true result says that the component was made
  // at some time in this process, not that it is still alive.
  const std::vector<int> order = CComponentRepository::Instance().CreationOrder();
  return std::find(order.begin(), order.end(), id) != order.end();
}

// Creations of the type so far; the record outlives teardowns, so earlier tests leave theirs.
std::ptrdiff_t Creations(int id) {
  const std::vector<int> order = CComponentRepository::Instance().CreationOrder();
  return std::count(order.begin(), order.end(), id);
}

// Deleting components must not bring others to life. If a destructor asked the repository for one
// of these four types, that request would create it in the middle of the teardown and its count
// would rise.
TEST(LibraryComponents, TeardownCreatesNoUnrequestedComponent) {
  EnsureRegistered();
  const std::vector<int> types = {GetTypeId<IProductTypeHandler>(), GetTypeId<CEventServer>(),
                                  GetTypeId<CUserManager>(), GetTypeId<CTinker>()};
  // Counts are compared before and after instead of being expected to be zero, because earlier
  // tests in the same process may have created these types already.
  std::vector<std::ptrdiff_t> before;
  for (int id : types) before.push_back(Creations(id));
  ::testing::internal::CaptureStdout();
  CComponentRepository::Instance().DeleteComponents();
  ::testing::internal::GetCapturedStdout();
  for (std::size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(Creations(types[i]), before[i]) << "type id " << types[i];
  }
}

TEST(LibraryComponents, RegisteredTypesAreCreatedOnRequest) {
  EnsureRegistered();
  CComponentRepository& repository = CComponentRepository::Instance();
  IProductTypeHandler* handler = repository.Get<IProductTypeHandler>();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->GetProductText(), "QVT-WIN");
  EXPECT_NE(repository.Get<CEventServer>(), nullptr);
  EXPECT_NE(repository.Get<CTimestamper>(), nullptr);
  // The logger is requested by its interface; the cast checks which class the registration puts
  // behind it.
  EXPECT_NE(dynamic_cast<CLoggerWin*>(repository.Get<ILogger>()), nullptr);
  // Ids follow the registration order.
  EXPECT_EQ(GetTypeId<IProductTypeHandler>(), GetTypeId<CTimestamper>() + 1);
  EXPECT_EQ(GetTypeId<ILogger>(), GetTypeId<CTimestamper>() + 2);
  EXPECT_EQ(GetTypeId<CEventServer>(), GetTypeId<CTimestamper>() + 3);
  // Together with the checks above this fixes one chain: if CUserManager has id 2, CTinker has 3,
  // CTimestamper 4, IProductTypeHandler 5, ILogger 6 and CEventServer 7.
  EXPECT_EQ(GetTypeId<CTinker>(), GetTypeId<CUserManager>() + 1);
  EXPECT_EQ(GetTypeId<CTimestamper>(), GetTypeId<CTinker>() + 1);
}

TEST(LibraryComponents, AttachRegistersTheSevenTypesInOrder) {
  // Run alone (as ctest does), the library's types are the process's first.
  const bool first = CComponentRepository::Instance().RegisteredCount() == 0;
  ::testing::internal::CaptureStdout();
  // The registered count has to be read before this call, since attaching registers the library's
  // own types.
  LibraryAttach();
  ::testing::internal::GetCapturedStdout();
  const std::vector<int> ids = {
      GetTypeId<CCalibration>(), GetTypeId<CUserManager>(),        GetTypeId<CTinker>(),
      GetTypeId<CTimestamper>(), GetTypeId<IProductTypeHandler>(), GetTypeId<ILogger>(),
      GetTypeId<CEventServer>()};
  // In a fresh process the ids must be exactly 1 to 7. After other tests they may start elsewhere,
  // so only their being consecutive from the first is checked.
  const int base = first ? 1 : ids[0];
  EXPECT_EQ(ids, (std::vector<int>{base, base + 1, base + 2, base + 3, base + 4, base + 5, base + 6}));

  // The calibration component is made on request, unconfigured, and goes with the teardown.
  CCalibration* calibration = CComponentRepository::Instance().Get<CCalibration>();
  ASSERT_NE(calibration, nullptr);
  EXPECT_FALSE(calibration->IsConfigured());
  EXPECT_TRUE(Created(GetTypeId<CCalibration>()));
  ::testing::internal::CaptureStdout();
  CComponentRepository::Instance().DeleteComponents();
  const std::string banner = ::testing::internal::GetCapturedStdout();
  // The banner's total covers the whole process, so 7 can be expected only when no other test
  // registered types earlier.
  if (first) {
    EXPECT_NE(banner.find("(7 registered)"), std::string::npos) << banner;
  }
}

}  // namespace
}  // namespace zqlib
