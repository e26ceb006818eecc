// A host that binds libZQLib-6.so only at run time. Usage:
//   zqlib_dlopen_host <library> dlclose|exit
// "dlclose" unloads the library before returning; "exit" leaves it loaded
// until the process ends.
#include <dlfcn.h>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <library> dlclose|exit\n", argv[0]);
    return 2;
  }
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 3;
  }
  if (std::strcmp(argv[2], "dlclose") == 0 && dlclose(library) != 0) {
    std::fprintf(stderr, "dlclose: %s\n", dlerror());
    return 4;
  }
  return 0;
}
