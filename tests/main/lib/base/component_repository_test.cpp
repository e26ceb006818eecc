/*
 * Tests the process-wide repository that creates components on first request through registered
 * factories and deletes them on teardown. A type is registered once, the first Get runs its
 * factory, and later calls return the same instance until DeleteComponents removes it.
 * Registrations and the creation record survive teardown, so the tests compare counts with values
 * taken beforehand instead of absolute numbers. Console output is captured because the repository
 * reports errors and teardown progress there.
 */
#include "main/lib/base/component_repository.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <latch>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "main/lib/base/exception.h"

namespace zqlib {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

std::size_t CountOf(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Teardown output for the repository's current state.
std::string DeletingLine() {
  // The count is the length of the whole creation record, including elements deleted by earlier
  // teardowns, so the text must be built after the last Get and before the teardown it describes.
  CComponentRepository& repository = CComponentRepository::Instance();
  return "[ComponentRepository] Deleting " + std::to_string(repository.CreationOrder().size()) +
         " components (" + std::to_string(repository.RegisteredCount()) + " registered)...\n";
}

// Each test registers types of its own: the repository is process-wide.
template <int N>
struct Counted : IComponent {
  // Each N has its own counter as well as its own type. It is atomic so that a second creation by
  // a racing thread would be counted reliably.
  static inline std::atomic<int> created{0};
  Counted() { ++created; }
};

// Registrations, the creation record and the counters outlive a test (also a repeated run of it),
// so each test starts with every instance deleted and counts creations from there.
class ComponentRepositoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The capture only keeps this teardown's messages out of the test log. It must be ended before
    // the test starts, as googletest allows one stdout capture at a time.
    CaptureStdout();
    CComponentRepository::Instance().DeleteComponents();
    GetCapturedStdout();
  }
};

TEST_F(ComponentRepositoryTest, GetTwiceGivesOneInstanceAndOneCreation) {
  using C = Counted<1>;
  // In a repeated run this is a duplicate registration, and the factory from the first run stays
  // in use.
  RegisterComponent<C>("Counted1", [] { return new C; });
  CComponentRepository& repository = CComponentRepository::Instance();
  const std::size_t before = repository.CreationOrder().size();
  const int createdBefore = C::created;
  C* first = repository.Get<C>();
  C* second = repository.Get<C>();
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(C::created, createdBefore + 1);
  const std::vector<int> order = repository.CreationOrder();
  ASSERT_EQ(order.size(), before + 1);
  // The record holds type ids, and a new creation is appended at its end.
  EXPECT_EQ(order.back(), GetTypeId<C>());
}

TEST_F(ComponentRepositoryTest, RacingThreadsCreateOneInstance) {
  using C = Counted<2>;
  RegisterComponent<C>("Counted2", [] { return new C; });
  const int createdBefore = C::created;
  constexpr int kThreads = 8;
  std::latch start(kThreads);
  // One slot per thread: the threads never write to the same element, and the slots are read only
  // after all of them are joined.
  std::vector<C*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      // Holds every thread until all eight have arrived, so that their first requests overlap as
      // closely as possible.
      start.arrive_and_wait();
      seen[i] = CComponentRepository::Instance().Get<C>();
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(C::created, createdBefore + 1);
  EXPECT_NE(seen[0], nullptr);
  EXPECT_TRUE(std::all_of(seen.begin(), seen.end(), [&](C* p) { return p == seen[0]; }));
}

TEST_F(ComponentRepositoryTest, TypeIdsAreDistinctAndStable) {
  const int a = GetTypeId<Counted<3>>();
  const int b = GetTypeId<Counted<4>>();
  EXPECT_GT(a, 0);
  // Ids are handed out in the order in which types are first asked for. No other test uses these
  // two types, so nothing comes between them.
  EXPECT_EQ(b, a + 1);
  EXPECT_EQ(GetTypeId<Counted<3>>(), a);
}

struct Duplicate : IComponent {};
struct Unregistered : IComponent {};
struct SelfRequesting : IComponent {};
struct NoFactory : IComponent {};

TEST_F(ComponentRepositoryTest, FailureCases) {
  CComponentRepository& repository = CComponentRepository::Instance();
  RegisterComponent<Duplicate>("Duplicate", [] { return new Duplicate; });
  // The factory requests its own type before it constructs anything. The inner Get throws, and the
  // exception passes through this factory and the outer Get to the caller.
  RegisterComponent<SelfRequesting>("CSelfRequesting", [] {
    CComponentRepository::Instance().Get<SelfRequesting>();
    return new SelfRequesting;
  });
  // A null factory is accepted at registration; the later Get returns null without a banner or an
  // exception.
  RegisterComponent<NoFactory>("NoFactory", nullptr);

  struct Case {
    const char* name;
    std::function<void()> action;
    std::string banner;
    std::string what;  // regex of the exception text; empty: no exception
  };
  bool secondFactoryRan = false;
  // A non-null start value, never dereferenced, so that the null check at the end proves that Get
  // delivered the null.
  IComponent* noFactoryResult = reinterpret_cast<IComponent*>(1);
  const Case cases[] = {
      {"duplicate registration",
       [&] {
         // The second registration is reported and ignored, so the Get that follows still uses the
         // first factory.
         RegisterComponent<Duplicate>("Duplicate2", [&] {
           secondFactoryRan = true;
           return new Duplicate;
         });
         repository.Get<Duplicate>();
       },
       "\n-= Already registered component! =-\n", ""},
      {"unregistered type", [&] { repository.Get<Unregistered>(); },
       "\n\n -= Not registered component! =- \n\n",
       R"(Exception \[main/lib/base/component_repository[^:]*:112\] - Not registered component!)"},
      {"self-requesting factory", [&] { repository.Get<SelfRequesting>(); },
       "\n\n -= Cycle in ComponentCreation (CSelfRequesting)! =- \n\n",
       R"(Exception \[main/lib/base/component_repository[^:]*:99\] - Cycle in ComponentCreation)"},
      {"entry without factory", [&] { noFactoryResult = repository.Get<NoFactory>(); }, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string what;
    CaptureStdout();
    try {
      c.action();
    } catch (const CException& e) {
      what = e.what();
    }
    // Fetched after the catch, so the capture ends for throwing cases too and the next case can
    // start its own.
    EXPECT_EQ(GetCapturedStdout(), c.banner);
    if (c.what.empty()) {
      EXPECT_EQ(what, "");
    } else {
      // The whole text must match, including the number after the file name (112 or 99), so a
      // change to that number in the message has to be repeated in the table.
      EXPECT_THAT(what, ::testing::MatchesRegex(c.what));
    }
  }
  EXPECT_FALSE(secondFactoryRan);
  EXPECT_EQ(noFactoryResult, nullptr);
}

// Records destructions, to see the teardown order.
std::vector<std::string>& Destroyed() {
  static std::vector<std::string> names;
  return names;
}

// Each letter makes a separate type with its own counter, and the destructor logs the letter.
template <char Name>
struct Named : IComponent {
  static inline int created = 0;
  Named() { ++created; }
  ~Named() override { Destroyed().push_back(std::string(1, Name)); }
};

TEST_F(ComponentRepositoryTest, TeardownDeletesInReverseCreationOrderOnce) {
  using A = Named<'A'>;
  using B = Named<'B'>;
  using C = Named<'C'>;
  CComponentRepository& repository = CComponentRepository::Instance();
  RegisterComponent<A>("A", [] {
    // B is complete before A is constructed, so the record reads C, B, A although only C and A are
    // requested directly below.
    CComponentRepository::Instance().Get<B>();  // B is created inside A's creation
    return new A;
  });
  RegisterComponent<B>("B", [] { return new B; });
  RegisterComponent<C>("C", [] { return new C; });
  const int createdA = A::created;
  const int createdB = B::created;
  const int createdC = C::created;
  // Every earlier element of the record is already deleted (set-up), and is
  // reported as such.
  const std::size_t earlier = repository.CreationOrder().size();
  repository.Get<C>();
  repository.Get<A>();
  Destroyed().clear();
  const std::string deleting = DeletingLine();
  CaptureStdout();
  repository.DeleteComponents();
  const std::string first = GetCapturedStdout();
  // Reverse of the creation order C, B, A: a component goes before the one its factory requested.
  EXPECT_EQ(Destroyed(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(first.find(deleting), 0u) << first;
  EXPECT_EQ(CountOf(first, "deleted twice!\n"), earlier) << first;
  // The closing line is 28 characters long with its newline, so finding it at size - 28 means that
  // nothing follows it.
  EXPECT_EQ(first.rfind("[ComponentRepository] Done!\n"), first.size() - 28) << first;

  // A second teardown without new requests deletes nothing and reports
  // every element of the creation order.
  Destroyed().clear();
  const std::size_t elements = repository.CreationOrder().size();
  CaptureStdout();
  repository.DeleteComponents();
  const std::string second = GetCapturedStdout();
  EXPECT_TRUE(Destroyed().empty());
  const std::vector<int> order = repository.CreationOrder();
  EXPECT_EQ(CountOf(second, "deleted twice!\n"), elements);
  // A has one entry per creation, so a repeated test run leaves several; the expected number is
  // therefore counted from the record, not fixed at 1.
  EXPECT_EQ(CountOf(second, "[ComponentRepository] (CRITICAL) Component of 'A' deleted twice!\n"),
            static_cast<std::size_t>(std::count(order.begin(), order.end(), GetTypeId<A>())));
  EXPECT_EQ(second.rfind("[ComponentRepository] Done!\n"), second.size() - 28);

  // A later request creates anew.
  A* again = repository.Get<A>();
  EXPECT_NE(again, nullptr);
  EXPECT_EQ(A::created, createdA + 2);
  EXPECT_EQ(B::created, createdB + 2);
  EXPECT_EQ(C::created, createdC + 1);
}

struct Flaky : IComponent {};
struct CyclesOnce : IComponent {};

TEST_F(ComponentRepositoryTest, FailedCreationCanBeRetried) {
  CComponentRepository& repository = CComponentRepository::Instance();
  // The factories registered by the first run stay: they read these flags.
  static bool failNext;
  // Set again on each run, because the previous run has already cleared it.
  failNext = true;
  RegisterComponent<Flaky>("Flaky", []() -> IComponent* {
    // Reads and clears the flag in one step: the first call throws, and the next one creates the
    // component.
    if (std::exchange(failNext, false)) throw std::runtime_error("factory failed");
    return new Flaky;
  });
  // The inner handler checks the message and rethrows, so that the outer macro can check the type;
  // the factory's exception must arrive unchanged.
  EXPECT_THROW(
      {
        try {
          repository.Get<Flaky>();
        } catch (const std::runtime_error& e) {
          EXPECT_STREQ(e.what(), "factory failed");
          throw;
        }
      },
      std::runtime_error);
  // Works only if the failed attempt left neither an instance nor a creation-in-progress mark
  // behind.
  Flaky* flaky = repository.Get<Flaky>();
  EXPECT_NE(flaky, nullptr);
  EXPECT_EQ(repository.Get<Flaky>(), flaky);

  // A reported cycle does not poison the type either.
  static bool cycle;
  cycle = true;
  RegisterComponent<CyclesOnce>("CyclesOnce", [] {
    if (cycle) CComponentRepository::Instance().Get<CyclesOnce>();
    return new CyclesOnce;
  });
  CaptureStdout();
  EXPECT_THROW(repository.Get<CyclesOnce>(), CException);
  GetCapturedStdout();
  // With the flag cleared, the same registered factory no longer requests itself, and the retry
  // succeeds.
  cycle = false;
  EXPECT_NE(repository.Get<CyclesOnce>(), nullptr);
}

// Lives at namespace scope because the hook can outlast the test that adds it; a reference to a
// local variable would dangle in a later teardown.
bool hookRan = false;

TEST_F(ComponentRepositoryTest, TeardownRunsResetHooks) {
  CComponentRepository& repository = CComponentRepository::Instance();
  hookRan = false;
  repository.AddResetHook([] { hookRan = true; });
  CaptureStdout();
  repository.DeleteComponents();
  GetCapturedStdout();
  EXPECT_TRUE(hookRan);
}

}  // namespace
}  // namespace zqlib
