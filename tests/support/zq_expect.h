#pragma once
// Helpers for tests of the library: the text of the CException a call throws.
#include <string>

#include "main/target/windll/image/image_error.h"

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

}  // namespace zqtest
