/*
 * Checks the WMI layer on Linux: date stamps turned into day numbers, property lookup, and queries
 * answered by a scripted runtime. The installed runtime is shared state that CreateSWbemLocator
 * draws on, so the test that replaces it puts the previous one back at its end.
 */
#include "duzudora/platform/wmi/wmi.h"

#include <gtest/gtest.h>

#include <cmath>

#include "duzudora/platform/wmi/wmi_fake.h"

namespace duzudora {
namespace {

// Days since 1899-12-30 of a UTC date and time.
double Days(int64_t ADaysSince1970, double AHours) { return double(ADaysSince1970 + 25569) + AHours / 24.0; }

TEST(SWbemDateTimeTest, ReadsStampsAsUtc) {
  struct Case {
    const char* Text;
    // The stamp's last four characters are its offset from UTC in minutes, which is subtracted
    // from the local time: 12:00 with -300 is 17:00 UTC.
    double Expected;
  } cases[] = {
      // 2023-05-15 is day 19492 after 1970-01-01.
      {"20230515000000.000000+000", Days(19492, 0)},
      // Local time 60 minutes ahead of UTC: the instant is an hour earlier.
      {"20230515120000.000000+060", Days(19492, 11)},
      {"20230515120000.000000-300", Days(19492, 17)},
      {"19700101000000.500000+000", Days(0, 0.5 / 3600)},
      {"20240229235959.000000+000", Days(19782, 23 + 59 / 60.0 + 59 / 3600.0)},
  };
  for (const auto& c : cases) {
    SWbemDateTime stamp;
    stamp.SetValue(c.Text);
    // The tolerance is about 0.09 ms, so the half second in the 1970 case, some 5.8e-6 days,
    // cannot be dropped unnoticed.
    EXPECT_NEAR(stamp.GetVarDate(), c.Expected, 1e-9) << c.Text;
  }
}

TEST(SWbemDateTimeTest, RefusesTextThatIsNoStamp) {
  // Wrong lengths, separators and characters are refused, and so are impossible dates: 2023 is no
  // leap year, so 29 February fails.
  for (const char* text :
       {"", "20230515000000.000000+00", "20230515000000.000000+0000", "20231315000000.000000+000",
        "20230230000000.000000+000", "20230229000000.000000+000", "20230515240000.000000+000",
        "20230515000000,000000+000", "20230515000000.000000*000", "2023051500000a.000000+000",
        "********000000.000000+000"}) {
    SWbemDateTime stamp;
    stamp.SetValue("20000101000000.000000+000");
    // A valid stamp is set first to show that a refused one leaves the earlier value in place.
    const double before = stamp.GetVarDate();
    EXPECT_THROW(stamp.SetValue(text), EOleException) << text;
    EXPECT_EQ(stamp.GetVarDate(), before) << text;
  }
}

TEST(WmiTest, LinuxHasNoLocator) { EXPECT_THROW(CreateSWbemLocator(), EOleException); }

TEST(WmiTest, ObjectPropertiesIgnoreCaseAndMissingOnesRaise) {
  const TWmiObject item{{"DriverVersion", "1.2.3.4"}, {"DriverDate", std::nullopt}};
  EXPECT_EQ(item.Get("driverversion"), OleVariant("1.2.3.4"));
  // A property without a value still exists and gives nullopt; an absent name throws.
  EXPECT_EQ(item.Get("DRIVERDATE"), std::nullopt);
  EXPECT_THROW(item.Get("Name"), EOleException);
}

TEST(WmiTest, ScriptedRuntimeConnectsAndAnswersQueries) {
  // The two failures come at different steps: a refused namespace throws from ConnectServer, while
  // a failing query's namespace connects and throws from ExecQuery.
  auto fake = std::make_shared<FakeWmiRuntime>(FakeWmiRuntime::Script{
      .RefusedNamespaces = {"ROOT\\WMI"},
      .FailingQueries = {"root\\default"},
      .Results = {{"ROOT\\CIMV2", {TWmiObject{{"Name", "a"}}, TWmiObject{{"Name", "b"}}}}}});
  const auto previous = SetWmiRuntime(fake);
  const auto locator = CreateSWbemLocator();
  EXPECT_THROW(locator->ConnectServer("localhost", "ROOT\\WMI"), EOleException);
  const auto items = locator->ConnectServer("localhost", "ROOT\\CIMV2")->ExecQuery("SELECT", "WQL", 32);
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[1].Get("Name"), OleVariant("b"));
  EXPECT_THROW(locator->ConnectServer("localhost", "root\\default")->ExecQuery("q", "WQL", 16),
               EOleException);
  // Calls that threw are recorded as well, in the order they were made.
  EXPECT_EQ(fake->Calls(),
            (std::vector<std::string>{
                "CreateLocator", "ConnectServer(localhost,ROOT\\WMI)", "ConnectServer(localhost,ROOT\\CIMV2)",
                "ExecQuery(ROOT\\CIMV2,SELECT,WQL,32)", "ConnectServer(localhost,root\\default)",
                "ExecQuery(root\\default,q,WQL,16)"}));
  SetWmiRuntime(previous);
}

}  // namespace
}  // namespace duzudora
