/* ZQLib-6: the library's public C interface. Every export is a plain C
 * function; failures never cross it (see each family's notes). Hosts need no
 * FFmpeg header: frames are passed as struct AVFrame pointers.
 *
 * The exception barrier: unless its note says otherwise, an export runs
 * behind it. A failure inside is logged at level 1 naming the export, handed
 * to the registered exception handler, and the export returns its failure
 * value (null, 0 or false) or, without a result, just returns.
 * Pointers a host passes are borrowed for the call only, unless a note says
 * the library takes them over. */
#ifndef ZQLIB_ZQLIB_H
#define ZQLIB_ZQLIB_H

#include <stdbool.h>
#include <stdint.h>

/* zqlib_buffer: a block of bytes handed to the library, read only during the
 * call (data pointer, signed 64-bit size). */
#include "zqlib_buffer.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define ZQLIB_API __attribute__((visibility("default")))
#else
#define ZQLIB_API
#endif

struct AVFrame;

/* Opaque handles. */
typedef struct zqlib_context zqlib_context;
typedef struct zqlib_image zqlib_image;
typedef struct zqlib_decoder zqlib_decoder;
typedef struct zqlib_encoder zqlib_encoder;
typedef struct zqlib_simplemotion zqlib_simplemotion;
typedef struct zqlib_triangulation zqlib_triangulation;

/* Receives a block the library produced; data is valid only during the call. */
typedef void (*zqlib_write_fn)(void* ctx, const void* data, uint32_t size);
/* The host's FFmpeg-frame manager: sizes in pixels, PixelFormat id. */
typedef struct AVFrame* (*zqlib_avframe_alloc_fn)(uint32_t dx, uint32_t dy, uint32_t pixelFormat);
typedef void (*zqlib_avframe_free_fn)(struct AVFrame* frame);
typedef void (*zqlib_debug_output_fn)(const char* text);
typedef void (*zqlib_exception_handler_fn)(const char* text);
typedef void (*zqlib_log_fn)(int32_t level, const char* text);

/* Context and registration. These cannot fail and need no barrier. */
/* A new context token; the one made at load or by an earlier call is freed. */
ZQLIB_API zqlib_context* zqlib_context_create(void);
/* Tears the library's components down; nothing happens without a context. */
ZQLIB_API void zqlib_context_destroy(void);
/* With keepExisting only empty slots take the new callbacks, otherwise all
 * three are replaced, nulls included. Returns the free callback registered
 * before (null when none). */
ZQLIB_API zqlib_avframe_free_fn zqlib_registerAVFrameMgr(zqlib_avframe_alloc_fn alloc,
                                                         zqlib_avframe_free_fn freeFrame,
                                                         zqlib_debug_output_fn debugOutput,
                                                         bool keepExisting);
/* Replaces the handler; null removes it. */
ZQLIB_API void zqlib_registerExceptionHandler(zqlib_exception_handler_fn handler);
/* Adds fn to the log functions (it replaces none); null is ignored. */
ZQLIB_API void zqlib_registerLogger(zqlib_log_fn fn);

/* Virtual (0..16384 per axis) and pixel coordinates; scale-down factors.
 * The coordinate conversions cannot fail (a size of 0 gives 0) and need no
 * barrier; nor does zqlib_getScaleDownByPixel1. zqlib_getScaleDownByPixel3
 * runs behind the barrier and gives 0 for a pixel format it does not know. */
ZQLIB_API int32_t zqlib_getPixelXByVirtualX(int32_t virtualX, int32_t width);
ZQLIB_API int32_t zqlib_getPixelYByVirtualY(int32_t virtualY, int32_t height);
ZQLIB_API int32_t zqlib_getVirtualXByPixelX(int32_t pixelX, int32_t width);
ZQLIB_API int32_t zqlib_getVirtualYByPixelY(int32_t pixelY, int32_t height);
ZQLIB_API int32_t zqlib_getScaleDownByPixel1(int32_t target, int32_t width, int32_t height);
ZQLIB_API int32_t zqlib_getScaleDownByPixel3(int32_t target, int32_t pixelFormat, int32_t width,
                                             int32_t height);

/* Images. An image is the host's until zqlib_zqimage_destroy; a null image
 * is a failure behind the barrier. */
ZQLIB_API zqlib_image* zqlib_zqimage_create(void);
/* Takes the frame over once it is accepted (it goes back through the frame
 * manager's free callback with the image); on failure (null frame, unknown
 * format, bad extent) it stays the caller's and the result is null. */
ZQLIB_API zqlib_image* zqlib_zqimage_create_avframe(struct AVFrame* frame, int32_t pixelFormat);
/* The image's own frame, lent: valid while the image lives unchanged. */
ZQLIB_API struct AVFrame* zqlib_zqimage_get_avframe(zqlib_image* image);
/* Replaces the image with the ZQImage memory form in block; a null block or a
 * size beyond 2^31-1 bytes is refused. */
ZQLIB_API void zqlib_zqimage_loadFromZQMem(zqlib_image* image, const zqlib_buffer* block);
/* Hands the whole ZQImage memory form to write in one call. */
ZQLIB_API void zqlib_zqimage_saveToZQMem(zqlib_image* image, void* ctx, zqlib_write_fn write);
/* Frees the image; null is allowed. No barrier: it cannot fail. */
ZQLIB_API void zqlib_zqimage_destroy(zqlib_image* image);

/* Codecs. */
ZQLIB_API zqlib_decoder* zqlib_decoder_create(int32_t videoFormat);
ZQLIB_API void zqlib_decoder_config(zqlib_decoder* decoder, const zqlib_buffer* settings);
ZQLIB_API void zqlib_decoder_setBaseImage(zqlib_decoder* decoder, zqlib_image* image);
ZQLIB_API void zqlib_decoder_process(zqlib_decoder** decoder, zqlib_image* image, const void* data,
                                     int32_t size);
ZQLIB_API void zqlib_decoder_destroy(zqlib_decoder** decoder);
ZQLIB_API zqlib_encoder* zqlib_encoder_create(int32_t videoFormat);
ZQLIB_API void zqlib_encoder_config(zqlib_encoder* encoder, const zqlib_buffer* settings);
ZQLIB_API void zqlib_encoder_process(zqlib_encoder* encoder, void* ctx, zqlib_write_fn write,
                                     zqlib_image* image, int32_t force);
ZQLIB_API void zqlib_encoder_destroy(zqlib_encoder** encoder);

/* Frame headers and layers. */
ZQLIB_API void zqlib_copyAndAddHeader(void* ctx, zqlib_write_fn write, const void* jpeg,
                                      int32_t size);
ZQLIB_API int32_t zqlib_getVideoFormat(const zqlib_buffer* frame);
ZQLIB_API void zqlib_getFrameInfo1(const zqlib_buffer* frame, int32_t* width, int32_t* height,
                                   int32_t* videoFormat, int32_t* value26, int32_t* value28,
                                   int32_t* layers, void* ctx, zqlib_write_fn write);
ZQLIB_API void zqlib_getFrameInfo2(const void* data, int32_t size, int32_t* width, int32_t* height,
                                   int32_t* videoFormat, int32_t* value26, int32_t* value28,
                                   int32_t* layers, const void** payload, int32_t* payloadSize);
ZQLIB_API int32_t zqlib_getLayerCount(const zqlib_buffer* frame);
ZQLIB_API void zqlib_getLayerSizes(const zqlib_buffer* frame, int32_t sizes[4]);
ZQLIB_API void zqlib_composeFromLayers(void* ctx, zqlib_write_fn write,
                                       const zqlib_buffer* const* layers, int32_t count);
ZQLIB_API int32_t zqlib_decomposeToLayers(const zqlib_buffer* frame, void* ctxs[4],
                                          zqlib_write_fn write);

/* Simple motion detection. */
ZQLIB_API zqlib_simplemotion* zqlib_simplemotion_create(void);
ZQLIB_API void zqlib_simplemotion_configure(zqlib_simplemotion* context,
                                            const zqlib_buffer* settings, int32_t width,
                                            int32_t height);
ZQLIB_API bool zqlib_simplemotion_detect(zqlib_simplemotion* context, void* ctx,
                                         zqlib_write_fn write, zqlib_image* image,
                                         uint64_t captureTime);
ZQLIB_API void zqlib_simplemotion_destroy(zqlib_simplemotion* context);

/* Triangulation. */
ZQLIB_API zqlib_triangulation* zqlib_triangulation_create(void);
ZQLIB_API void zqlib_triangulation_init(zqlib_triangulation* triangulation, int32_t left,
                                        int32_t top, int32_t right, int32_t bottom,
                                        int32_t valueCount);
ZQLIB_API void zqlib_triangulation_addPoint(zqlib_triangulation* triangulation, int32_t x,
                                            int32_t y, const float* values, int32_t count);
ZQLIB_API void zqlib_triangulation_finalize(zqlib_triangulation* triangulation);
ZQLIB_API void zqlib_triangulation_estimate(zqlib_triangulation* triangulation, float* out,
                                            int32_t count, int32_t x, int32_t y);
ZQLIB_API void zqlib_triangulation_destroy(zqlib_triangulation* triangulation);

/* Stand-alone 8x8 inverse DCT, in place. No floating-point guard and no
 * barrier: it cannot fail. */
ZQLIB_API void idct8x8_mmx(int16_t block[64]);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQLIB_H */
