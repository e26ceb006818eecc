/* A C11 host of libZQLib-6.so: the public header compiles as C and the
 * exports link and run with C linkage. Exits 0 when the answers are right. */
#include "zqlib.h"

#include <stdio.h>

static int logged = 0;

static void Log(int32_t level, const char* text) {
  (void)text;
  if (level == 1) ++logged;
}

int main(void) {
  int failures = 0;
  zqlib_registerLogger(Log);
  if (zqlib_getPixelXByVirtualX(16384, 1920) != 1920) ++failures;
  if (zqlib_getVirtualYByPixelY(2, 3) != 10923) ++failures;
  if (zqlib_getScaleDownByPixel1(320, 1920, 1080) != 8) ++failures;
  if (zqlib_getScaleDownByPixel3(320, 9, 1920, 1080) != 0) ++failures;
  if (logged != 1) ++failures;
  if (zqlib_registerAVFrameMgr(NULL, NULL, NULL, true) != NULL) ++failures;
  zqlib_context_destroy();
  if (failures != 0) fprintf(stderr, "c_host: %d wrong answers\n", failures);
  return failures == 0 ? 0 : 1;
}
