#include "main/lib/top/dll_main.h"

#include "main/lib/base/component_repository.h"
#include "main/lib/base/small_helpers.h"

namespace zqlib {

std::atomic<char*> ContextMarker{nullptr};

namespace {

// A replaced token stays a live block: the host may still hold it. The
// tokens wait here, constant-initialised so that unloading after the exit
// list still finds them, until the library goes.
struct KeptToken {
  char* token;
  KeptToken* next;
};
std::atomic<KeptToken*> KeptTokens{nullptr};

void KeepToken(char* token) {
  auto* kept = new KeptToken{token, KeptTokens.load(std::memory_order_relaxed)};
  while (!KeptTokens.compare_exchange_weak(kept->next, kept, std::memory_order_release,
                                           std::memory_order_relaxed)) {
  }
}

void FreeKeptTokens() {
  KeptToken* kept = KeptTokens.exchange(nullptr, std::memory_order_acquire);
  while (kept != nullptr) {
    KeptToken* next = kept->next;
    delete kept->token;
    delete kept;
    kept = next;
  }
}

}  // namespace

char* CreateLibraryContext() {
  char* marker = new char(0);
  if (char* replaced = ContextMarker.exchange(marker)) KeepToken(replaced);
  return marker;
}

void DestroyLibraryContext() {
  char* marker = ContextMarker.exchange(nullptr);
  if (marker == nullptr) return;
  CComponentRepository::Instance().DeleteComponents();
  delete marker;
}

size_t KeptContextTokenCount() {
  size_t count = 0;
  for (const KeptToken* kept = KeptTokens.load(std::memory_order_acquire); kept != nullptr; kept = kept->next)
    ++count;
  return count;
}

int DllMain(void* /*module*/, uint32_t reason, void* /*reserved*/) {
  switch (reason) {
    case DLL_PROCESS_ATTACH:
      CreateLibraryContext();
      break;
    case DLL_PROCESS_DETACH:
      DestroyLibraryContext();
      // No host can use a token once the library is gone.
      FreeKeptTokens();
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
