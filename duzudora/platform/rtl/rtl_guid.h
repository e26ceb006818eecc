#pragma once
// The class library's GUID maker.
#include "duzudora/platform/win/win_types.h"

namespace duzudora {

// A random (version 4) GUID from the system's random source. Raises
// Exception when the source fails.
TGUID CreateGUID();

}  // namespace duzudora
