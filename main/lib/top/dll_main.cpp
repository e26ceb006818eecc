#include "main/lib/top/dll_main.h"

#include "main/lib/base/component_repository.h"
#include "main/lib/base/small_helpers.h"

namespace zqlib {

std::atomic<char*> ContextMarker{nullptr};

char* CreateLibraryContext() {
  char* marker = new char(0);
  delete ContextMarker.exchange(marker);
  return marker;
}

void DestroyLibraryContext() {
  char* marker = ContextMarker.exchange(nullptr);
  if (marker == nullptr) return;
  CComponentRepository::Instance().DeleteComponents();
  delete marker;
}

int DllMain(void* /*module*/, uint32_t reason, void* /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      CreateLibraryContext();
      break;
    case DLL_PROCESS_DETACH:
      DestroyLibraryContext();
      break;
    default:
      break;
  }
  return 1;
}

void LibraryAttach() {
  RegisterLibraryComponents();
  SeedRandomFromTime();
  DllMain(nullptr, DLL_PROCESS_ATTACH, nullptr);
}

void LibraryDetach() { DllMain(nullptr, DLL_PROCESS_DETACH, nullptr); }

}  // namespace zqlib
