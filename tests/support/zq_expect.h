#pragma once
// Helpers for tests of the library: the text of the CException a call throws.
#include <string>

#include "main/lib/base/image_error.h"
#include "main/lib/top/dll_main.h"

namespace zqtest {

// what() of the CException that f throws, or "<no exception>".
template <class F>
std::string CExceptionText(F&& f) {
  try {
    f();
  } catch (const zqlib::CException& e) {
    return e.what();
  }
  return "<no exception>";
}

// Registers the library's components once per process, as loading the
// library does, so that the logger can be found.
inline void AttachLibraryOnce() {
  static const bool attached = [] {
    zqlib::LibraryAttach();
    return true;
  }();
  (void)attached;
}

}  // namespace zqtest
