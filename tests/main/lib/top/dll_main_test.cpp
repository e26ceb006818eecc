/*
 * Drives the library's load and unload entry points, partly through DllMain and partly through the
 * functions beneath it. Loading sets the process-wide ContextMarker, and the first unload or
 * destroy that finds it set tears down the component repository, which prints a banner. The tests
 * read that banner from stdout: text means a teardown ran, an empty string means nothing happened.
 * Marker and repository are shared by all tests in the process, so each test ends with a detach
 * that leaves the marker null for the next.
 */
#include "main/lib/top/dll_main.h"

#include <gtest/gtest.h>

#include <string>

#include "main/lib/base/component_repository.h"

namespace zqlib {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct Probe : IComponent {
  // Counts live instances, so a test can tell that the repository really deleted the object and
  // did not just print its banner.
  static inline int alive = 0;
  Probe() { ++alive; }
  ~Probe() override { --alive; }
};

// Takes a plain function pointer, so library functions and lambdas without captures can both be
// passed.
std::string Teardown(void (*step)()) {
  CaptureStdout();
  step();
  return GetCapturedStdout();
}

TEST(DllMain, AttachSetsMarkerAndDetachTearsDownOnce) {
  RegisterComponent<Probe>("Probe", [] { return new Probe; });
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  ASSERT_NE(ContextMarker.load(), nullptr);
  // The component is made by this first request, not by its registration; without it the teardown
  // would have no Probe to delete.
  CComponentRepository::Instance().Get<Probe>();
  ASSERT_EQ(Probe::alive, 1);

  const std::string first = Teardown([] { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); });
  EXPECT_NE(first.find("[ComponentRepository] Deleting "), std::string::npos);
  EXPECT_NE(first.find("[ComponentRepository] Done!\n"), std::string::npos);
  EXPECT_EQ(Probe::alive, 0);
  EXPECT_EQ(ContextMarker.load(), nullptr);

  // No marker: unloading does nothing.
  EXPECT_EQ(Teardown([] { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }), "");
}

TEST(DllMain, ContextDestroyThenDetachTearsDownOnce) {
  LibraryAttach();
  ASSERT_NE(ContextMarker.load(), nullptr);
  const std::string destroy = Teardown(DestroyLibraryContext);
  EXPECT_NE(destroy.find("[ComponentRepository] Done!\n"), std::string::npos);
  // The first destroy cleared the marker, so this one and the detach after it find nothing to tear
  // down.
  EXPECT_EQ(Teardown(DestroyLibraryContext), "");
  EXPECT_EQ(Teardown(LibraryDetach), "");
}

TEST(DllMain, ReplacedMarkersStayAllocatedUntilUnload) {
  LibraryAttach();
  const size_t keptBefore = KeptContextTokenCount();
  char* tokens[3];
  for (char*& token : tokens) token = CreateLibraryContext();
  EXPECT_EQ(ContextMarker.load(), tokens[2]);
  EXPECT_NE(tokens[0], tokens[1]);
  EXPECT_NE(tokens[1], tokens[2]);
  EXPECT_NE(tokens[0], tokens[2]);
  // The load's marker and the first two are replaced, not freed
  // (AddressSanitizer would stop these reads).
  EXPECT_EQ(KeptContextTokenCount(), keptBefore + 3);
  EXPECT_EQ(*tokens[0], 0);
  EXPECT_EQ(*tokens[1], 0);

  // Destroy frees only the current marker and tears down once.
  EXPECT_NE(Teardown(DestroyLibraryContext), "");
  EXPECT_EQ(ContextMarker.load(), nullptr);
  EXPECT_EQ(KeptContextTokenCount(), keptBefore + 3);
  EXPECT_EQ(*tokens[0], 0);

  // Unload frees the rest and tears nothing down again.
  EXPECT_EQ(Teardown(LibraryDetach), "");
  // Zero rather than keptBefore: the unload also releases tokens that were kept before this test
  // began.
  EXPECT_EQ(KeptContextTokenCount(), 0u);
}

TEST(DllMain, ThreadReasonsDoNothing) {
  LibraryAttach();
  char* marker = ContextMarker.load();
  EXPECT_EQ(Teardown([] {
              EXPECT_EQ(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr), 1);
              EXPECT_EQ(DllMain(nullptr, DLL_THREAD_DETACH, nullptr), 1);
            }),
            "");
  // The pointer itself is compared, so a thread notice that swapped in a new marker would fail
  // here too.
  EXPECT_EQ(ContextMarker.load(), marker);
  Teardown(LibraryDetach);
}

}  // namespace
}  // namespace zqlib
