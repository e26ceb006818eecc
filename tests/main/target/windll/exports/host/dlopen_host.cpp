// A host that binds libZQLib-6.so only at run time. Usage:
//   zqlib_dlopen_host <library> <step>...
// Steps, in order: "destroy" calls zqlib_context_destroy, "dlclose" unloads
// the library; the library not unloaded stays loaded until the process ends.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <library> [destroy|dlclose]...\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  for (int i = 2; i < argc; ++i) {
    if (std::strcmp(argv[i], "destroy") == 0) {
      auto destroy = reinterpret_cast<void (*)()>(dlsym(library, "zqlib_context_destroy"));
      if (destroy == nullptr) return 4;
      destroy();
    } else if (std::strcmp(argv[i], "dlclose") == 0) {
      if (dlclose(library) != 0) return 5;
    } else {
      return 6;
    }
  }
  return 0;
}
