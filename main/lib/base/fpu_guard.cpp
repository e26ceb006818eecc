/*
 * Masks the floating-point exceptions and later restores them; the word is read before masking
 * changes it.
 */
#include "main/lib/base/fpu_guard.h"

#include "main/platform/controlfp.h"

namespace zqlib {

unsigned SaveFpuControlAndMask(unsigned& saved) {
  saved = ControlFp(0, 0);
  return ControlFp(MCW_EM, MCW_EM);
}

unsigned RestoreFpuControl(unsigned& saved) { return ControlFp(saved, MCW_EM); }

}  // namespace zqlib
