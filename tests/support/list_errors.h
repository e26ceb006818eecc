#pragma once
// The lists' error messages, as the list tests compare them.
#include <string>

#include "duzudora/core/zq_base_list.h"

namespace duztest {

// The message of the EListError that AFunc raises, or "no error".
template <class F>
std::string ListErrorOf(F&& AFunc) {
  try {
    AFunc();
  } catch (const duzudora::EListError& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace duztest
