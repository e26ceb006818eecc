/* A C11 host of libZQLib-6.so: the public header compiles as C and the
 * exports link and run with C linkage. Exits 0 when the answers are right. */
#include "zqlib.h"

#include <stdio.h>
#include <string.h>

/* The named formats are part of the ABI: their values never change. */
_Static_assert(ZQLIB_VIDEO_MJPEG_OLD == 0 && ZQLIB_VIDEO_MJPEG == 3 && ZQLIB_VIDEO_MJPEGDIFF_OLD == 4 &&
                   ZQLIB_VIDEO_MJPEGDIFF == 7,
               "video format ids");
_Static_assert(ZQLIB_PIXEL_BOOL8 == 0 && ZQLIB_PIXEL_GRAY == 1 && ZQLIB_PIXEL_RGB == 2 &&
                   ZQLIB_PIXEL_YUV == 3 && ZQLIB_PIXEL_YUYV == 4 && ZQLIB_PIXEL_UYVY == 5 &&
                   ZQLIB_PIXEL_RGBBAYER == 6 && ZQLIB_PIXEL_YUVBAYERBLOCK == 7 &&
                   ZQLIB_PIXEL_YUV420BLOCK == 8,
               "pixel format ids");

static int logged = 0;

static void Log(int32_t level, const char* text) {
  (void)text;
  if (level == 1) ++logged;
}

/* A bare 112-byte frame header of the given video format (16 bits at 24). */
static zqlib_buffer Header(unsigned char bytes[112], int32_t videoFormat) {
  zqlib_buffer frame;
  memset(bytes, 0, 112);
  bytes[0] = 2;
  bytes[4] = 112;
  bytes[8] = 112;
  bytes[24] = (unsigned char)(videoFormat & 0xFF);
  bytes[25] = (unsigned char)(videoFormat >> 8);
  frame.data = bytes;
  frame.size = 112;
  return frame;
}

int main(void) {
  int failures = 0;
  unsigned char bytes[112];
  zqlib_buffer frame;
  zqlib_registerLogger(Log);
  if (zqlib_getPixelXByVirtualX(16384, 1920) != 1920) ++failures;
  if (zqlib_getVirtualYByPixelY(2, 3) != 10923) ++failures;
  if (zqlib_getScaleDownByPixel1(320, 1920, 1080) != 8) ++failures;
  /* YUYV samples are two pixels wide; YUV420BLOCK ones 16 high, which 1080 is not a multiple of. */
  if (zqlib_getScaleDownByPixel3(320, ZQLIB_PIXEL_YUYV, 1920, 1080) != 8) ++failures;
  if (zqlib_getScaleDownByPixel3(320, ZQLIB_PIXEL_YUV420BLOCK, 1920, 1080) != 0) ++failures;
  if (logged != 0) ++failures;
  /* One past the last pixel format is a failure the barrier logs. */
  if (zqlib_getScaleDownByPixel3(320, ZQLIB_PIXEL_YUV420BLOCK + 1, 1920, 1080) != 0) ++failures;
  if (logged != 1) ++failures;

  frame = Header(bytes, ZQLIB_VIDEO_MJPEGDIFF);
  if (zqlib_getVideoFormat(&frame) != ZQLIB_VIDEO_MJPEGDIFF) ++failures;
  if (zqlib_getLayerCount(&frame) != 0) ++failures;
  frame = Header(bytes, ZQLIB_VIDEO_MJPEGDIFF_OLD);
  if (zqlib_getLayerCount(&frame) != 4) ++failures;
  frame = Header(bytes, ZQLIB_VIDEO_MJPEG_OLD);
  if (zqlib_getLayerCount(&frame) != 4) ++failures;

  if (zqlib_registerAVFrameMgr(NULL, NULL, NULL, true) != NULL) ++failures;
  {
    /* A replaced token stays a live block of its own (AddressSanitizer stops
     * a read of a freed one); the library frees them when it unloads. */
    const zqlib_context* tokens[3];
    int i, j;
    for (i = 0; i < 3; ++i) tokens[i] = zqlib_context_create();
    for (i = 0; i < 3; ++i) {
      if (tokens[i] == NULL || *(const volatile unsigned char*)tokens[i] != 0) ++failures;
      for (j = 0; j < i; ++j)
        if (tokens[j] == tokens[i]) ++failures;
    }
  }
  zqlib_context_destroy();
  if (failures != 0) fprintf(stderr, "c_host: %d wrong answers\n", failures);
  return failures == 0 ? 0 : 1;
}
