#pragma once
// What a mouse event carries: the button and the keys and buttons held.
#include <cstdint>

#include "duzudora/platform/vcl/sets.h"

namespace duzudora {

enum class TMouseButton : uint8_t { mbLeft, mbRight, mbMiddle };

// ssDouble marks the second press of a double click.
enum class TShiftStateItem : uint8_t { ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble };
using TShiftState = TSet<TShiftStateItem>;

}  // namespace duzudora
