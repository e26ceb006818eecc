#pragma once
// What the async and delayed call tests share: the failure a called method
// raises on purpose and the wait that only a fault runs out.
#include <cstdint>

#include "duzudora/platform/rtl/exception.h"

namespace duzudora {

DUZ_DECLARE_EXCEPTION(ECallFailure, Exception);

inline constexpr uint32_t kGenerousMs = 20000;  // reached only on a fault

}  // namespace duzudora
