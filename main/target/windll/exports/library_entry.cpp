// The library's load and unload hooks, in place of the Windows DLL entry.
// glibc runs the exit list (statics made after start-up, and every static of
// a dlopen'ed library) before these destructors, so everything the unload
// needs lives in never-destroyed storage.
#include "main/lib/base/component_repository.h"
#include "main/lib/top/dll_main.h"

namespace {

__attribute__((constructor)) void ZqlibLoad() { zqlib::LibraryAttach(); }

__attribute__((destructor)) void ZqlibUnload() {
  zqlib::LibraryDetach();
  // Nothing of the library runs after this point; free the repository so
  // that a host unloading the library keeps no unreachable memory.
  zqlib::CComponentRepository::Release();
}

}  // namespace
