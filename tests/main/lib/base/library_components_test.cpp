// The components that RegisterLibraryComponents provides.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/lib/alarm_mgr/event_server.h"
#include "main/lib/base/component_repository.h"
#include "main/lib/base/logger.h"
#include "main/lib/base/product_type_handler.h"
#include "main/lib/base/timestamper.h"
#include "main/lib/base/tinker.h"
#include "main/lib/base/user_manager.h"

namespace zqlib {
namespace {

// Registers once per process however many tests call it, which keeps the type ids stable for the
// id checks below.
void EnsureRegistered() {
  static const bool registered = [] {
    RegisterLibraryComponents();
    return true;
  }();
  (void)registered;
}

// Tells whether the id occurs in the repository's creation record. The logger tests count on that
// record outlasting a teardown, so an entry does not mean that the component still exists.
bool Created(int id) {
  const std::vector<int> order = CComponentRepository::Instance().CreationOrder();
  return std::find(order.begin(), order.end(), id) != order.end();
}

// Tearing down must not build a component merely to delete it. This has to run before the test
// below, whose requests put some of these ids into the creation record.
TEST(LibraryComponents, TeardownCreatesNoUnrequestedComponent) {
  EnsureRegistered();
  ::testing::internal::CaptureStdout();
  CComponentRepository::Instance().DeleteComponents();
  ::testing::internal::GetCapturedStdout();
  EXPECT_FALSE(Created(GetTypeId<IProductTypeHandler>()));
  EXPECT_FALSE(Created(GetTypeId<CEventServer>()));
  EXPECT_FALSE(Created(GetTypeId<CUserManager>()));
  EXPECT_FALSE(Created(GetTypeId<CTinker>()));
}

TEST(LibraryComponents, RegisteredTypesAreCreatedOnRequest) {
  EnsureRegistered();
  CComponentRepository& repository = CComponentRepository::Instance();
  IProductTypeHandler* handler = repository.Get<IProductTypeHandler>();
  ASSERT_NE(handler, nullptr);
  EXPECT_EQ(handler->GetProductText(), "QVT-WIN");
  EXPECT_NE(repository.Get<CEventServer>(), nullptr);
  EXPECT_NE(repository.Get<CTimestamper>(), nullptr);
  EXPECT_NE(dynamic_cast<CLoggerWin*>(repository.Get<ILogger>()), nullptr);
  // Ids follow the registration order.
  EXPECT_EQ(GetTypeId<IProductTypeHandler>(), GetTypeId<CTimestamper>() + 1);
  // With CUserManager at n, the checks together give CTinker n+1, CTimestamper n+2,
  // IProductTypeHandler n+3, ILogger n+4 and CEventServer n+5, so a type registered in between
  // breaks them.
  EXPECT_EQ(GetTypeId<ILogger>(), GetTypeId<CTimestamper>() + 2);
  EXPECT_EQ(GetTypeId<CEventServer>(), GetTypeId<CTimestamper>() + 3);
  EXPECT_EQ(GetTypeId<CTinker>(), GetTypeId<CUserManager>() + 1);
  EXPECT_EQ(GetTypeId<CTimestamper>(), GetTypeId<CTinker>() + 1);
}

}  // namespace
}  // namespace zqlib
