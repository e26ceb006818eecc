/* ZQLib-6: the library's public C interface. Every export is a plain C
 * function; failures never cross it. Hosts need no FFmpeg header: frames are
 * passed as struct AVFrame pointers.
 *
 * Conventions that hold for every export unless its note says otherwise:
 *
 * The exception barrier. A failure inside an export is logged at level 1
 * through every function registered with zqlib_registerLogger, as
 * "CException (<export name>): '<text>'!", "std::exception (<export name>):
 * '<text>'!" or "Unknown exception (<export name>)!"; then the handler
 * registered with zqlib_registerExceptionHandler receives the text ("Unknown
 * exception!" for the last kind), and the export returns its failure value:
 * null for a handle or frame, 0 for an integer, false for a bool, or nothing.
 * Without a registered logger or handler the failure is silent. Exports
 * marked "no barrier" catch nothing; they can fail only when memory runs out.
 * A null handle, output pointer or callback where one is needed is reported
 * as "Using null-pointer", a length or count out of range as "Invalid range".
 *
 * The floating-point guard. Every export but the context, registration and
 * coordinate exports and idct8x8_mmx masks the floating-point exceptions of
 * the calling thread while it runs and restores the caller's masks on every
 * way out; rounding and precision are left alone.
 *
 * Input blocks (a data pointer with an int32 length, or a zqlib_buffer) are
 * read during the call only and stay the caller's; nothing keeps a pointer
 * to them afterwards (zqlib_getFrameInfo2's payload pointer points into the
 * caller's block). Output blocks are never returned: the export calls the
 * caller's zqlib_write_fn on the caller's thread before it returns, with the
 * whole block in one call and the ctx the caller passed. The block belongs
 * to the library and is freed when the callback returns: copy what you keep.
 * The callback is not called when the export fails before the block is
 * complete; output handed over before a failure stays with the caller.
 *
 * Handles. Each handle is created by its _create export and owned by the
 * host until its _destroy export; the library keeps no list of them.
 *
 * Threads. The library starts no thread; every export and every callback it
 * makes (write, AVFrame alloc and free, log, exception handler) runs on the
 * caller's thread. Different handles may be used on different threads at the
 * same time; one handle (and an image passed to it) must not be used by two
 * threads at once. The coordinate and scale-down exports and idct8x8_mmx may
 * be called from any thread at any time. Registration and context creation
 * and destruction change process-wide slots without a lock: do them before
 * any other thread uses the library. Callbacks registered for the frame
 * manager and the logger are called from whichever thread runs an export, so
 * they must be thread-safe when the host calls the library from several. */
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

/* Video formats: the codec of an encoded frame, the 16-bit value at offset
 * 24 of its 112-byte frame header. The int32_t videoFormat arguments and
 * results take these values. */
enum zqlib_video_format {
  ZQLIB_VIDEO_MJPEG_OLD = 0,     /* legacy layered MJPEG (four layers) */
  ZQLIB_VIDEO_MJPEG = 3,         /* MJPEG: one JPEG picture per frame */
  ZQLIB_VIDEO_MJPEGDIFF_OLD = 4, /* legacy layered MJPEG-DIFF (four layers) */
  ZQLIB_VIDEO_MJPEGDIFF = 7      /* MJPEG-DIFF: full and difference frames */
};

/* Pixel formats of images (the int32_t / uint32_t pixelFormat arguments,
 * also the id the frame manager's alloc callback receives). A sample is the
 * smallest unit of the format, covering dx x dy pixels. */
enum zqlib_pixel_format {
  ZQLIB_PIXEL_BOOL8 = 0,         /* 1 byte per pixel, 0 or 1 */
  ZQLIB_PIXEL_GRAY = 1,          /* 1 byte per pixel */
  ZQLIB_PIXEL_RGB = 2,           /* 4 bytes per pixel */
  ZQLIB_PIXEL_YUV = 3,           /* 4 bytes per pixel */
  ZQLIB_PIXEL_YUYV = 4,          /* 4 bytes per sample of 2 x 1 pixels */
  ZQLIB_PIXEL_UYVY = 5,          /* 4 bytes per sample of 2 x 1 pixels */
  ZQLIB_PIXEL_RGBBAYER = 6,      /* 1 byte per pixel, Bayer mosaic */
  ZQLIB_PIXEL_YUVBAYERBLOCK = 7, /* 4 bytes per sample of 2 x 2 pixels */
  ZQLIB_PIXEL_YUV420BLOCK = 8    /* 384 bytes per 16 x 16 macroblock, 4:2:0 */
};

/* Opaque handles. */
typedef struct zqlib_context zqlib_context;
typedef struct zqlib_image zqlib_image;
typedef struct zqlib_decoder zqlib_decoder;
typedef struct zqlib_encoder zqlib_encoder;
typedef struct zqlib_simplemotion zqlib_simplemotion;
typedef struct zqlib_triangulation zqlib_triangulation;

/* Receives a block the library produced: ctx as the caller passed it, data
 * valid only during the call (null for an empty block), size in bytes (the
 * low 32 bits of the block's length). Its result, if any, is ignored. */
typedef void (*zqlib_write_fn)(void* ctx, const void* data, uint32_t size);
/* The host's FFmpeg-frame manager. alloc gets width and height in pixels and
 * a zqlib_pixel_format; it returns a frame whose first data plane holds the
 * picture's rows one after another without padding, or null. Every pixel
 * buffer of the library is allocated through it: without a registered alloc
 * callback no image with pixels can be made. free gets back a frame that
 * alloc made or that zqlib_zqimage_create_avframe took over, once, when the
 * last image sharing it goes. */
typedef struct AVFrame* (*zqlib_avframe_alloc_fn)(uint32_t dx, uint32_t dy, uint32_t pixelFormat);
typedef void (*zqlib_avframe_free_fn)(struct AVFrame* frame);
/* Kept by the library, never called. */
typedef void (*zqlib_debug_output_fn)(const char* text);
/* Receives the text of a failure caught by the barrier, valid during the call. */
typedef void (*zqlib_exception_handler_fn)(const char* text);
/* Receives every log line: level (1 errors, higher numbers less severe) and
 * the formatted text, valid during the call. */
typedef void (*zqlib_log_fn)(int32_t level, const char* text);

/* ---- Context and registration (no guard, no barrier; cannot fail) ---- */

/* Makes a new context token and returns it; the token made at load or by an
 * earlier call is replaced, not freed, and stays valid until the library
 * is unloaded. The token only marks that the library's components are to be
 * torn down; no export takes it back. */
ZQLIB_API zqlib_context* zqlib_context_create(void);
/* Tears the library's components down (the logger and the registered log
 * functions among them) and frees the current token; without one it does
 * nothing. After it no other export may be called. Unloading the library
 * does the same when this was not called. */
ZQLIB_API void zqlib_context_destroy(void);
/* Registers the frame manager. With keepExisting only slots still null take
 * the new callbacks; otherwise all three are replaced, nulls included (so
 * nulls clear them). Returns the free callback registered before the call,
 * null when there was none. */
ZQLIB_API zqlib_avframe_free_fn zqlib_registerAVFrameMgr(zqlib_avframe_alloc_fn alloc,
                                                         zqlib_avframe_free_fn freeFrame,
                                                         zqlib_debug_output_fn debugOutput,
                                                         bool keepExisting);
/* Replaces the exception handler; null removes it. */
ZQLIB_API void zqlib_registerExceptionHandler(zqlib_exception_handler_fn handler);
/* Adds fn to the log functions; every registered function receives every
 * line until zqlib_context_destroy or unload, and none can be removed. A
 * null fn is ignored. */
ZQLIB_API void zqlib_registerLogger(zqlib_log_fn fn);

/* ---- Coordinates and scale-down factors ---- */

/* Virtual coordinates run 0..16384 along each axis whatever the picture's
 * size; width and height are in pixels. Computed in 64 bits with divisions
 * that truncate toward zero (so the half added rounds non-negative values to
 * nearest); the result is the low 32 bits. No guard, no barrier; cannot
 * fail; a size of 0 gives 0. */
/* pixel = (virtual * size + 8192) / 16384 */
ZQLIB_API int32_t zqlib_getPixelXByVirtualX(int32_t virtualX, int32_t width);
ZQLIB_API int32_t zqlib_getPixelYByVirtualY(int32_t virtualY, int32_t height);
/* virtual = (pixel * 16384 + size / 2) / size */
ZQLIB_API int32_t zqlib_getVirtualXByPixelX(int32_t pixelX, int32_t width);
ZQLIB_API int32_t zqlib_getVirtualYByPixelY(int32_t pixelY, int32_t height);
/* The power-of-two factor (1, 2, 4, ...) by which a width x height picture is
 * best reduced for its larger side to come near target pixels; halving stops
 * at an odd side. 1 when the larger side is below target; 0 when target,
 * width or height is 0 or below. Guard, no barrier; cannot fail. */
ZQLIB_API int32_t zqlib_getScaleDownByPixel1(int32_t target, int32_t width, int32_t height);
/* The same choice counted in samples of pixelFormat (a zqlib_pixel_format):
 * 0 when width or height is not a whole number of samples or a size in
 * samples is 0 or below. An unknown pixelFormat is a failure ("Invalid
 * range") reported through the barrier, result 0. */
ZQLIB_API int32_t zqlib_getScaleDownByPixel3(int32_t target, int32_t pixelFormat, int32_t width,
                                             int32_t height);

/* ---- Images ---- */

/* A new empty image (no pixels), the host's until zqlib_zqimage_destroy;
 * null after a failure. */
ZQLIB_API zqlib_image* zqlib_zqimage_create(void);
/* A new image over frame (pixels as the frame manager lays them out, see
 * zqlib_avframe_alloc_fn) in pixelFormat, not copied. On success the image
 * owns the frame: the host must not free it; it goes back through the
 * registered free callback when the last image sharing it goes. On failure
 * (null frame, pixelFormat not 0..8: "Wrong format", bad extent) the result
 * is null and the frame stays the caller's. */
ZQLIB_API zqlib_image* zqlib_zqimage_create_avframe(struct AVFrame* frame, int32_t pixelFormat);
/* The frame holding the image's pixels, lent: it stays the image's and is
 * valid while the image lives unchanged. Null for an empty image and after a
 * failure (null image). */
ZQLIB_API struct AVFrame* zqlib_zqimage_get_avframe(zqlib_image* image);
/* Replaces the image with the picture in block, in the ZQImage memory form
 * (32-byte header, then the pixels) that zqlib_zqimage_saveToZQMem writes.
 * Pixels are allocated through the frame manager. A null image or block, a
 * size below 0 or beyond 2^31-1 bytes, a block shorter than the header or
 * than the pixels it announces ("Invalid or nullptr memory!"), or an unknown
 * pixel format is a failure reported through the barrier, and the image
 * stays as it was; a wrong version number is only logged. Look at the image
 * afterwards to learn whether it loaded. */
ZQLIB_API void zqlib_zqimage_loadFromZQMem(zqlib_image* image, const zqlib_buffer* block);
/* Hands the image in the ZQImage memory form to write, in one call. An empty
 * or null image or a null write is a failure: nothing is written. */
ZQLIB_API void zqlib_zqimage_saveToZQMem(zqlib_image* image, void* ctx, zqlib_write_fn write);
/* Frees the image and releases its pixels; null is ignored. Guard, no
 * barrier. */
ZQLIB_API void zqlib_zqimage_destroy(zqlib_image* image);

/* ---- Codecs ---- */

/* A new decoder for videoFormat (a zqlib_video_format: 0, 3, 4 or 7), the
 * host's until zqlib_decoder_destroy. Another format gives null and the
 * level-1 log line "CreateDecoder: Unknown video format <n>", without a
 * barrier report. */
ZQLIB_API zqlib_decoder* zqlib_decoder_create(int32_t videoFormat);
/* Configures the decoder from settings: a CData tree in the library's tagged
 * binary format, copied for the call. Settings that do not parse are a
 * failure; whether the codec took them is not reported. */
ZQLIB_API void zqlib_decoder_config(zqlib_decoder* decoder, const zqlib_buffer* settings);
/* For an MJPEG-DIFF decoder (format 7): copies image's picture as the
 * reference for the following difference frames. For a null decoder or any
 * other format it does nothing. */
ZQLIB_API void zqlib_decoder_setBaseImage(zqlib_decoder* decoder, zqlib_image* image);
/* Decodes the frame (data, size bytes: 112-byte header and payload; read
 * during the call, not copied) into image. *decoder is the caller's decoder
 * variable: when it is null, or its format differs from the frame's, a new
 * decoder for the frame's format replaces it (the old one is freed), so
 * after the call it may hold another decoder, which the caller owns and
 * frees with zqlib_decoder_destroy. A frame format no decoder exists for
 * leaves variable and image as they were and logs "DecodeFrame: invalid
 * video format: (<n>)" at level 1. A frame shorter than its header, a null
 * argument or a negative size is a failure. Whether the frame was decoded
 * is not reported. */
ZQLIB_API void zqlib_decoder_process(zqlib_decoder** decoder, zqlib_image* image, const void* data,
                                     int32_t size);
/* Frees the decoder *decoder holds, if any, and sets *decoder to null; a
 * second call does nothing. A null decoder (the variable's address) is
 * ignored. Guard, no barrier. */
ZQLIB_API void zqlib_decoder_destroy(zqlib_decoder** decoder);
/* A new encoder for videoFormat 3 (MJPEG) or 7 (MJPEG-DIFF), the host's
 * until zqlib_encoder_destroy. Another format gives null and the level-1 log
 * line "CreateEncoder: Unknown video format <n>". */
ZQLIB_API zqlib_encoder* zqlib_encoder_create(int32_t videoFormat);
/* As zqlib_decoder_config, for an encoder. */
ZQLIB_API void zqlib_encoder_config(zqlib_encoder* encoder, const zqlib_buffer* settings);
/* Encodes image into one frame (112-byte header and payload) and hands it
 * to write in one call, also when it is empty. force nonzero makes the
 * MJPEG-DIFF encoder write a full frame instead of a difference frame. A
 * null encoder, image or write is a failure: nothing is written. */
ZQLIB_API void zqlib_encoder_process(zqlib_encoder* encoder, void* ctx, zqlib_write_fn write,
                                     zqlib_image* image, int32_t force);
/* As zqlib_decoder_destroy, for an encoder. */
ZQLIB_API void zqlib_encoder_destroy(zqlib_encoder** encoder);

/* ---- Frame headers and layers ----
 * An encoded frame starts with a 112-byte little-endian header: int32 header
 * version at 0, total length at 4 and header length at 8 (the payload starts
 * there; below 64 or beyond the frame it counts as 64), the video format
 * (16 bits) at 24, width and height in pixels (int32) at 32 and 36. Frames
 * of the legacy formats 0 and 4 hold four layers after a layer header. */

/* Wraps a JPEG picture (jpeg, size bytes) into an MJPEG frame: header version
 * 2, video format 3, width and height read from the JPEG header, the JPEG
 * bytes after the header; hands the frame (size + 112 bytes) to write in one
 * call. A JPEG header that cannot be read, a null argument or a size below 0
 * is a failure: nothing is written. */
ZQLIB_API void zqlib_copyAndAddHeader(void* ctx, zqlib_write_fn write, const void* jpeg, int32_t size);
/* The frame's video format (a zqlib_video_format); -1 for a null frame or a
 * block shorter than the 112-byte header. Guard, no barrier; reports
 * nothing. */
ZQLIB_API int32_t zqlib_getVideoFormat(const zqlib_buffer* frame);
/* Stores the frame's header values through the six pointers and hands the
 * payload (from the header length to the end) to write in one call. The
 * frame is copied for the call. width and height are in pixels; videoFormat
 * a zqlib_video_format; value26 and value28 the signed 16-bit header fields
 * at offsets 26 and 28 (at 26 the difference-frame flag, in format 4 the
 * prefix flag; at 28 the reference-frame value); layers the frame type: for
 * format 7 the int32 at 72 (1 when that is 0 and value26 is 1), for the other
 * formats value26. A frame shorter than its header or a null argument is a
 * failure: nothing is stored or written. */
ZQLIB_API void zqlib_getFrameInfo1(const zqlib_buffer* frame, int32_t* width, int32_t* height,
                                   int32_t* videoFormat, int32_t* value26, int32_t* value28, int32_t* layers,
                                   void* ctx, zqlib_write_fn write);
/* As zqlib_getFrameInfo1 for the frame (data, size bytes) read in place:
 * instead of a callback, *payload receives the payload's address inside the
 * caller's block (valid as long as that block) and *payloadSize its length. */
ZQLIB_API void zqlib_getFrameInfo2(const void* data, int32_t size, int32_t* width, int32_t* height,
                                   int32_t* videoFormat, int32_t* value26, int32_t* value28, int32_t* layers,
                                   const void** payload, int32_t* payloadSize);
/* 4 for a frame of video format 0 or 4, else 0 (also for a null or short
 * frame). Guard, no barrier; reports nothing. */
ZQLIB_API int32_t zqlib_getLayerCount(const zqlib_buffer* frame);
/* For a frame of format 0 or 4 whose layer header is complete, stores the
 * four layer sizes in bytes (in format 4 with a prefix, the prefix's length
 * is added to the first); sizes is the caller's array of 4. For any other
 * frame, or a null sizes, it stores nothing. Guard, no barrier; reports
 * nothing. */
ZQLIB_API void zqlib_getLayerSizes(const zqlib_buffer* frame, int32_t sizes[4]);
/* Joins count (1 to 4) layer blocks, read in place, into one frame of the
 * format the first layer names (0 or 4) and hands it to write in one call;
 * for another format the frame is empty and write still gets it. A count out
 * of range or a null argument is a failure: nothing is written. */
ZQLIB_API void zqlib_composeFromLayers(void* ctx, zqlib_write_fn write, const zqlib_buffer* const* layers,
                                       int32_t count);
/* Splits a frame of format 0 or 4 into its four layers and calls write once
 * per layer, layer i with ctxs[i] (the caller's array of 4 contexts), and
 * returns 4. For another format it calls nothing and returns 0; after a
 * failure (a null argument, a malformed legacy frame) 0. */
ZQLIB_API int32_t zqlib_decomposeToLayers(const zqlib_buffer* frame, void* ctxs[4], zqlib_write_fn write);

/* ---- Simple motion detection ---- */

/* A new detector context, the host's until zqlib_simplemotion_destroy; null
 * after a failure. */
ZQLIB_API zqlib_simplemotion* zqlib_simplemotion_create(void);
/* Configures the detector from settings (a CData tree in the library's
 * tagged binary format, copied for the call) for pictures of width x height
 * pixels; a grey image of that size is allocated through the frame manager
 * for the call. Whether the settings were accepted is not reported. A null
 * argument or a size below 1 is a failure. */
ZQLIB_API void zqlib_simplemotion_configure(zqlib_simplemotion* context, const zqlib_buffer* settings,
                                            int32_t width, int32_t height);
/* Feeds one picture (image, lent for the call) taken at captureTime, in
 * milliseconds since 1601-01-01 UTC, and hands the step's result (a CData
 * tree in the tagged binary format) to write in one call. Returns true when
 * a zone of the detector saw motion; a picture that was not processed (not
 * configured, unsuitable size) leaves the last answer, false before the
 * first. After a failure (a null argument among them): false, nothing
 * written. */
ZQLIB_API bool zqlib_simplemotion_detect(zqlib_simplemotion* context, void* ctx, zqlib_write_fn write,
                                         zqlib_image* image, uint64_t captureTime);
/* Frees the context; null is ignored. Guard, no barrier. */
ZQLIB_API void zqlib_simplemotion_destroy(zqlib_simplemotion* context);

/* ---- Triangulation ----
 * Reference points inside a rectangle, each with valueCount float values,
 * are triangulated; values elsewhere are interpolated. Order: create, init,
 * addPoint..., finalize, estimate..., destroy. Coordinates are the caller's
 * units (any integers). A null handle is ignored by every export (estimate
 * then writes zeros). None reports whether it did its work. */

/* A new, empty, inactive triangulation; null when memory runs out. Guard, no
 * barrier. */
ZQLIB_API zqlib_triangulation* zqlib_triangulation_create(void);
/* Sets the rectangle (left, top, right, bottom) and the number of values per
 * point, activates the triangulation and seeds it with the corners. */
ZQLIB_API void zqlib_triangulation_init(zqlib_triangulation* triangulation, int32_t left, int32_t top,
                                        int32_t right, int32_t bottom, int32_t valueCount);
/* Adds the point (x, y) with count values copied from values (none when
 * count is below 1 or values is null); taken only when the triangulation is
 * active, the point lies inside the rectangle and is not present yet. */
ZQLIB_API void zqlib_triangulation_addPoint(zqlib_triangulation* triangulation, int32_t x, int32_t y,
                                            const float* values, int32_t count);
/* Completes the triangulation when it is active and holds more than two
 * points. */
ZQLIB_API void zqlib_triangulation_finalize(zqlib_triangulation* triangulation);
/* Writes the first count interpolated values at (x, y) into out (the
 * caller's array of at least count floats); when the estimate has fewer
 * than count values (inactive, outside every triangle) all count entries
 * become 0. Nothing is written for count below 1 or a null out. */
ZQLIB_API void zqlib_triangulation_estimate(zqlib_triangulation* triangulation, float* out, int32_t count,
                                            int32_t x, int32_t y);
/* Frees the triangulation; null is ignored. Guard, no barrier. */
ZQLIB_API void zqlib_triangulation_destroy(zqlib_triangulation* triangulation);

/* ---- Inverse DCT ---- */

/* The stand-alone 8x8 inverse DCT of block (64 coefficients, row by row),
 * in place. No guard, no barrier: it cannot fail. */
ZQLIB_API void idct8x8_mmx(int16_t block[64]);

#ifdef __cplusplus
}
#endif

#endif /* ZQLIB_ZQLIB_H */
