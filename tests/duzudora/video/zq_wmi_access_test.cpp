/*
 * Checks TZQWMIAccess against a scripted WMI runtime that records its calls. The runtime has to be
 * set before the access object is made, because the locator and the three namespace connections
 * come before the first query. Select then works through the instance given to SetWMIAccess and
 * hands the rows to a visitor.
 */
#include "duzudora/video/zq_wmi_access.h"

#include <gtest/gtest.h>

#include "duzudora/platform/wmi/wmi_fake.h"

namespace duzudora {
namespace {

class WMIAccessTest : public ::testing::Test {
 protected:
  // Both settings outlive a test, so they are cleared for the next one.
  void TearDown() override {
    SetWmiRuntime(nullptr);
    SetWMIAccess(nullptr);
  }
};

TEST_F(WMIAccessTest, SelectAsksEachNamespaceWithItsFlags) {
  auto fake = std::make_shared<FakeWmiRuntime>(FakeWmiRuntime::Script{
      .Results = {{"ROOT\\WMI", {TWmiObject{{"N", "w"}}}},
                  {"ROOT\\CIMV2", {TWmiObject{{"N", "c1"}}, TWmiObject{{"N", "c2"}}}}}});
  SetWmiRuntime(fake);
  SetWMIAccess(std::make_shared<TZQWMIAccess>());
  std::vector<std::string> seen;
  const auto visit = [&](const TWmiObject& AItem) { seen.push_back(AItem.Get("N").value_or("null")); };
  EXPECT_TRUE(TZQWMIAccess::Select(visit, TWmiNamespace::nsWmi, "Q1"));
  EXPECT_TRUE(TZQWMIAccess::Select(visit, TWmiNamespace::nsCmi, "Q2"));
  // The script has no rows for this namespace: the answer is still true, and the visitor is not
  // called.
  EXPECT_TRUE(TZQWMIAccess::Select(visit, TWmiNamespace::nsDefault, "Q3"));
  EXPECT_EQ(seen, (std::vector<std::string>{"w", "c1", "c2"}));
  EXPECT_EQ(fake->Calls(),
            (std::vector<std::string>{
                "CreateLocator", "ConnectServer(localhost,ROOT\\WMI)", "ConnectServer(localhost,ROOT\\CIMV2)",
                "ConnectServer(localhost,root\\default)", "ExecQuery(ROOT\\WMI,Q1,WQL,32)",
                "ExecQuery(ROOT\\CIMV2,Q2,WQL,32)", "ExecQuery(root\\default,Q3,WQL,16)"}));
}

TEST_F(WMIAccessTest, WithoutServicesSelectAnswersFalse) {
  const auto never = [](const TWmiObject&) { ADD_FAILURE() << "visited"; };
  // No instance at all.
  SetWMIAccess(nullptr);
  EXPECT_FALSE(TZQWMIAccess::Select(never, TWmiNamespace::nsCmi, "Q"));
  // Linux: the locator cannot be made.
  SetWMIAccess(std::make_shared<TZQWMIAccess>());
  EXPECT_FALSE(WMIAccess()->HasServices());
  EXPECT_FALSE(TZQWMIAccess::Select(never, TWmiNamespace::nsCmi, "Q"));
  // One namespace refused: none is kept.
  SetWmiRuntime(
      std::make_shared<FakeWmiRuntime>(FakeWmiRuntime::Script{.RefusedNamespaces = {"root\\default"}}));
  SetWMIAccess(std::make_shared<TZQWMIAccess>());
  // The two namespaces that were not refused must answer false as well.
  for (auto ns : {TWmiNamespace::nsWmi, TWmiNamespace::nsCmi, TWmiNamespace::nsDefault})
    EXPECT_FALSE(TZQWMIAccess::Select(never, ns, "Q"));
}

TEST_F(WMIAccessTest, VarDateTimeNullReadsCimText) {
  EXPECT_EQ(TZQWMIAccess::VarDateTimeNull(std::nullopt), 0);
  EXPECT_DOUBLE_EQ(TZQWMIAccess::VarDateTimeNull("18991230000000.000000+000"), 0);
  // One day after 30 December 1899, which reads as 0, plus 6 of 24 hours: 1 + 0.25.
  EXPECT_DOUBLE_EQ(TZQWMIAccess::VarDateTimeNull("18991231060000.000000+000"), 1.25);
  // A missing value reads as 0, but text that is not a date raises.
  EXPECT_THROW(TZQWMIAccess::VarDateTimeNull("not a date"), EOleException);
}

}  // namespace
}  // namespace duzudora
