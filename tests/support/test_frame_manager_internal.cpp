// The frame manager registered with the library's internals, for tests that
// link zqlib_internal (the export tests register through the export instead).
#include "main/target/windll/export_frame.h"
#include "tests/support/test_frame_manager.h"

namespace zqtest {

namespace {
void RegisterInternal(TestFrameManager::AllocFn alloc, TestFrameManager::FreeFn free) {
  zqlib::RegisterAVFrameMgr(alloc, free, nullptr, false);
}
}  // namespace

TestFrameManager::TestFrameManager() : TestFrameManager(&RegisterInternal) {}

}  // namespace zqtest
