#pragma once
// Stand-in for the Windows DLL entry point. The library's ELF constructor and
// destructor (target/windll/exports/) call LibraryAttach and LibraryDetach;
// tests may call them directly.
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace zqlib {

constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;
constexpr uint32_t DLL_THREAD_ATTACH = 2;
constexpr uint32_t DLL_THREAD_DETACH = 3;

// The library context handle: the address of a one-byte allocation. Null
// means there is no context, and unloading then tears nothing down.
extern std::atomic<char*> ContextMarker;

// Attach sets a new marker; detach tears the components down when a marker is
// set, then frees it and every marker that was replaced. Returns 1 always.
int DllMain(void* module, uint32_t reason, void* reserved);

// Makes a new context marker and returns it. The one it replaces is not
// freed: the host may hold it, so it stays allocated until unload.
char* CreateLibraryContext();

// Tears the components down and clears the marker, when one is set. The
// context-destroy export and the detach reason share it.
void DestroyLibraryContext();

// Replaced markers still allocated, waiting for unload.
size_t KeptContextTokenCount();

// Load: registers the components, seeds rand() with the time in seconds,
// then sets the context marker.
void LibraryAttach();
// Unload: the detach reason of DllMain.
void LibraryDetach();

}  // namespace zqlib
