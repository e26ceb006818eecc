#include "main/lib/top/dll_main.h"

#include <gtest/gtest.h>

#include <string>

#include "main/lib/base/component_repository.h"

namespace zqlib {
namespace {

using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

struct Probe : IComponent {
  static inline int alive = 0;
  Probe() { ++alive; }
  ~Probe() override { --alive; }
};

std::string Teardown(void (*step)()) {
  CaptureStdout();
  step();
  return GetCapturedStdout();
}

TEST(DllMain, AttachSetsMarkerAndDetachTearsDownOnce) {
  RegisterComponent<Probe>("Probe", [] { return new Probe; });
  EXPECT_EQ(DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr), 1);
  ASSERT_NE(ContextMarker.load(), nullptr);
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
  EXPECT_EQ(Teardown(DestroyLibraryContext), "");
  EXPECT_EQ(Teardown(LibraryDetach), "");
}

TEST(DllMain, ThreadReasonsDoNothing) {
  LibraryAttach();
  char* marker = ContextMarker.load();
  EXPECT_EQ(Teardown([] {
              EXPECT_EQ(DllMain(nullptr, DLL_THREAD_ATTACH, nullptr), 1);
              EXPECT_EQ(DllMain(nullptr, DLL_THREAD_DETACH, nullptr), 1);
            }),
            "");
  EXPECT_EQ(ContextMarker.load(), marker);
  Teardown(LibraryDetach);
}

}  // namespace
}  // namespace zqlib
