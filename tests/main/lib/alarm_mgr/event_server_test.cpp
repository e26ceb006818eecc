/*
 * Checks that the event server owns the objects put into it: replacing an entry deletes the old
 * object at once, and tearing down the component repository deletes the rest, each exactly once.
 */
#include "main/lib/alarm_mgr/event_server.h"

#include <gtest/gtest.h>

#include <map>

namespace zqlib {
namespace {

class Counted : public IEventServerObject {
 public:
  Counted(std::map<int, int>* deletions, int name) : deletions_(deletions), name_(name) {}
  ~Counted() override { ++(*deletions_)[name_]; }

 private:
  std::map<int, int>* deletions_;
  int name_;
};

TEST(CEventServer, TeardownDeletesEveryOwnedObjectOnce) {
  // Static because the repository may still hold objects that point to this map if the test ends
  // early.
  static std::map<int, int> deletions;
  deletions.clear();
  RegisterComponent<CEventServer>("CEventServer", [] { return new CEventServer; });
  CComponentRepository& repository = CComponentRepository::Instance();
  CEventServer* server = repository.Get<CEventServer>();
  ASSERT_NE(server, nullptr);
  EXPECT_EQ(server->Size(), 0u);
  server->Put(1, std::make_unique<Counted>(&deletions, 1));
  server->Put(2, std::make_unique<Counted>(&deletions, 2));
  // Key 1 now holds the object named 3, so counts are by name, not by key.
  server->Put(1, std::make_unique<Counted>(&deletions, 3));  // replaces and deletes 1
  EXPECT_EQ(deletions, (std::map<int, int>{{1, 1}}));
  EXPECT_EQ(server->Size(), 2u);

  ::testing::internal::CaptureStdout();
  repository.DeleteComponents();
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(deletions, (std::map<int, int>{{1, 1}, {2, 1}, {3, 1}}));
}

}  // namespace
}  // namespace zqlib
