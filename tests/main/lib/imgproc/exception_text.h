#pragma once
// The message of a library exception, for the imgproc tests.
#include <functional>
#include <string>

#include "tests/support/zq_expect.h"

namespace zqlib::imgproc_test {

// what() of the CException that f throws, or "<no exception>".
inline std::string ExceptionText(const std::function<void()>& f) { return zqtest::CExceptionText(f); }

}  // namespace zqlib::imgproc_test
