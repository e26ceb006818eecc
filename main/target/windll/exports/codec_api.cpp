// The codec exports and the frame-header exports: a decoder or encoder handle
// is a CVideoDecoderBase / CVideoEncoderBase pointer, an image handle a
// CZQImage.
#include <array>
#include <climits>
#include <cstring>
#include <span>

#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/image_error.h"
#include "main/target/windll/codec/codec.h"
#include "main/target/windll/codec/jpeg_layer.h"
#include "main/target/windll/codec/legacy_layers.h"
#include "main/target/windll/codec/mjpeg_diff.h"
#include "main/target/windll/export_frame.h"
#include "main/target/windll/image/zqimage.h"
#include "zqlib.h"

using zqlib::CMemBlob;
using zqlib::CVideoDecoderBase;
using zqlib::CVideoEncoderBase;
using zqlib::CZQImage;

namespace {

// Source label for thrown errors and for the failure log. The number passed along with it is a
// fixed ordinal for each export, 1 to 17, not a position in the source.
constexpr const char* kCodecApi = "main/target/windll/codec_api";

// Turns a pointer into a reference or throws. It belongs inside a RunGuardedExport body, where the
// throw becomes a log line and the export's failure value.
template <class T>
T& Need(T* p, const char* exportName, int line) {
  if (!p) zqlib::ThrowImageException("Using null-pointer", exportName, kCodecApi, line);
  return *p;
}

void NeedRange(bool ok, const char* exportName, int line) {
  if (!ok) zqlib::ThrowImageException("Invalid range", exportName, kCodecApi, line);
}

// An owned copy of a host's block; sizes beyond int32 are refused.
CMemBlob CopyOf(const zqlib_buffer* buffer, const char* exportName, int line) {
  // The pointer is checked before its fields are read. A block of size 0 may have null data; only
  // a positive size demands a data pointer.
  Need(buffer, exportName, line);
  NeedRange(buffer->size >= 0 && buffer->size <= INT32_MAX, exportName, line);
  if (buffer->size > 0 && !buffer->data)
    zqlib::ThrowImageException("Using null-pointer", exportName, kCodecApi, line);
  return CMemBlob(*buffer);
}

CVideoDecoderBase* DecoderOf(zqlib_decoder* decoder) { return reinterpret_cast<CVideoDecoderBase*>(decoder); }
CVideoEncoderBase* EncoderOf(zqlib_encoder* encoder) { return reinterpret_cast<CVideoEncoderBase*>(encoder); }

void ReadSettings(const zqlib_buffer* settings, zqlib::CData& tree, const char* exportName, int line) {
  CopyOf(settings, exportName, line).ReadCData(tree);
}

// The six header values and the payload view of a frame.
struct FrameInfo {
  int32_t width, height, format, value26, value28, layers;
  CMemBlob payload;
};

// The payload is a view into frame, so the blob behind frame, or the host's block it wraps, must
// outlive the returned FrameInfo.
FrameInfo InfoOf(const CMemBlob& frame) {
  FrameInfo info;
  zqlib::GetFrameInfo(frame, info.width, info.height, info.format, info.value26, info.value28, info.layers,
                      info.payload);
  return info;
}

// Writes through all six pointers unchecked: callers run AnyNull over them first, and call this
// only after InfoOf has succeeded, so a frame that fails to parse leaves the host's variables
// untouched.
void Store(const FrameInfo& info, int32_t* width, int32_t* height, int32_t* videoFormat, int32_t* value26,
           int32_t* value28, int32_t* layers) {
  *width = info.width;
  *height = info.height;
  *videoFormat = info.format;
  *value26 = info.value26;
  *value28 = info.value28;
  *layers = info.layers;
}

// Callbacks are cast to const void* by the callers so that functions and data can share one list.
bool AnyNull(std::initializer_list<const void*> pointers) {
  for (const void* p : pointers)
    if (!p) return true;
  return false;
}

// A view of a host's block, not copied; the block outlives the call.
CMemBlob ViewOf(const zqlib_buffer* buffer, const char* exportName, int line) {
  Need(buffer, exportName, line);
  // No upper limit here, unlike CopyOf: the size is wrapped as it is and nothing is allocated for
  // it.
  NeedRange(buffer->size >= 0, exportName, line);
  if (buffer->size > 0 && !buffer->data)
    zqlib::ThrowImageException("Using null-pointer", exportName, kCodecApi, line);
  CMemBlob view;
  view.Wrap(buffer->data, 0, buffer->size);
  return view;
}

// A view of a frame for the reading exports, which answer instead of failing:
// empty for a missing block.
CMemBlob QuietViewOf(const zqlib_buffer* frame) {
  CMemBlob view;
  // Null data and a zero or negative size also end in the empty view, so the callee needs no
  // separate error path.
  if (frame && frame->data && frame->size > 0) view.Wrap(frame->data, 0, frame->size);
  return view;
}

}  // namespace

extern "C" {

zqlib_decoder* zqlib_decoder_create(int32_t videoFormat) {
  // The typed null fixes the wrapper's return type as the handle type; a bare nullptr would make
  // it nullptr_t, which the body's handle cannot convert to.
  return zqlib::RunGuardedExport(
      "zqlib_decoder_create", kCodecApi, 1, static_cast<zqlib_decoder*>(nullptr),
      [&] { return reinterpret_cast<zqlib_decoder*>(zqlib::CreateDecoder(videoFormat)); });
}

void zqlib_decoder_config(zqlib_decoder* decoder, const zqlib_buffer* settings) {
  zqlib::RunGuardedExport("zqlib_decoder_config", kCodecApi, 2, [&] {
    // The handle is checked before the settings are read, and Configure runs only once the whole
    // tree has been read, so a block that cannot be read leaves the codec as it was.
    CVideoDecoderBase& codec = Need(DecoderOf(decoder), "zqlib_decoder_config", 2);
    zqlib::CData tree;
    ReadSettings(settings, tree, "zqlib_decoder_config", 2);
    codec.Configure(tree);
  });
}

void zqlib_decoder_setBaseImage(zqlib_decoder* decoder, zqlib_image* image) {
  zqlib::RunGuardedExport("zqlib_decoder_setBaseImage", kCodecApi, 3, [&] {
    CVideoDecoderBase* codec = DecoderOf(decoder);
    // A null decoder or one of another format is ignored without an error, even if image is null
    // too. This test is also what makes the static_cast below valid, as the cast itself checks
    // nothing.
    if (!codec || codec->GetVideoFormat() != zqlib::kVideoMJPEGDIFF) return;
    const CZQImage& picture = *reinterpret_cast<CZQImage*>(&Need(image, "zqlib_decoder_setBaseImage", 3));
    static_cast<zqlib::CVideoDecoderMJPEGDIFF*>(codec)->SetBaseImage(picture);
  });
}

void zqlib_decoder_process(zqlib_decoder** decoder, zqlib_image* image, const void* data, int32_t size) {
  zqlib::RunGuardedExport("zqlib_decoder_process", kCodecApi, 4, [&] {
    // Checks the address of the handle variable, not the handle stored in it; a null handle goes
    // on to DecodeFrame.
    if (AnyNull({decoder, image, data}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_decoder_process", kCodecApi, 4);
    NeedRange(size >= 0, "zqlib_decoder_process", 4);
    CMemBlob frame;
    frame.Wrap(data, 0, size);
    // Binds the host's own variable instead of a copy, so a decoder pointer assigned through this
    // reference is what the host holds after the call.
    CVideoDecoderBase*& variable = reinterpret_cast<CVideoDecoderBase*&>(*decoder);
    zqlib::DecodeFrame(variable, *reinterpret_cast<CZQImage*>(image), frame);
  });
}

void zqlib_decoder_destroy(zqlib_decoder** decoder) {
  zqlib::CFpuGuard guard;
  if (!decoder) return;
  // Deleting null does nothing, and the host's variable is cleared afterwards, so a second destroy
  // through the same variable has no effect. Other copies of the handle are left dangling.
  delete DecoderOf(*decoder);
  *decoder = nullptr;
}

zqlib_encoder* zqlib_encoder_create(int32_t videoFormat) {
  return zqlib::RunGuardedExport(
      "zqlib_encoder_create", kCodecApi, 6, static_cast<zqlib_encoder*>(nullptr),
      [&] { return reinterpret_cast<zqlib_encoder*>(zqlib::CreateEncoder(videoFormat)); });
}

void zqlib_encoder_config(zqlib_encoder* encoder, const zqlib_buffer* settings) {
  zqlib::RunGuardedExport("zqlib_encoder_config", kCodecApi, 7, [&] {
    CVideoEncoderBase& codec = Need(EncoderOf(encoder), "zqlib_encoder_config", 7);
    zqlib::CData tree;
    ReadSettings(settings, tree, "zqlib_encoder_config", 7);
    codec.Configure(tree);
  });
}

void zqlib_encoder_process(zqlib_encoder* encoder, void* ctx, zqlib_write_fn write, zqlib_image* image,
                           int32_t force) {
  zqlib::RunGuardedExport("zqlib_encoder_process", kCodecApi, 8, [&] {
    if (AnyNull({encoder, reinterpret_cast<const void*>(write), image}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_encoder_process", kCodecApi, 8);
    zqlib::VideoEncodeOptions options;
    // Any non-zero value counts as force, negative ones included.
    options.force = force != 0;
    CMemBlob frame;
    // The frame is complete before write is called, so a failing Encode delivers nothing. The
    // bytes belong to the local blob: the host must copy what it wants to keep before its callback
    // returns.
    EncoderOf(encoder)->Encode(frame, *reinterpret_cast<CZQImage*>(image), options);
    // An empty frame still makes one call, with null and size 0, which avoids asking the blob for
    // a pointer to a first byte it lacks.
    write(ctx, frame.GetSize() > 0 ? frame.GetPtr(0) : nullptr, static_cast<uint32_t>(frame.GetSize()));
  });
}

void zqlib_encoder_destroy(zqlib_encoder** encoder) {
  zqlib::CFpuGuard guard;
  if (!encoder) return;
  delete EncoderOf(*encoder);
  *encoder = nullptr;
}

void zqlib_copyAndAddHeader(void* ctx, zqlib_write_fn write, const void* jpeg, int32_t size) {
  zqlib::RunGuardedExport("zqlib_copyAndAddHeader", kCodecApi, 10, [&] {
    if (AnyNull({reinterpret_cast<const void*>(write), jpeg}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_copyAndAddHeader", kCodecApi, 10);
    // Leaves room for the header, so the sum of header and JPEG size still fits the int32
    // frameSize field instead of overflowing.
    NeedRange(size >= 0 && size <= INT32_MAX - zqlib::kVideoFrameHeaderSize, "zqlib_copyAndAddHeader", 10);
    uint32_t width = 0, height = 0;
    int32_t components = 0;
    zqlib::CJPEGDecoder reader;
    // The JPEG's own header supplies the picture size. It is parsed before the frame is allocated,
    // so data that cannot be parsed ends in the barrier without a call to write.
    reader.ReadHeader(static_cast<const uint8_t*>(jpeg), size, width, height, components);
    CMemBlob frame(static_cast<size_t>(zqlib::kVideoFrameHeaderSize + size));
    // Value-initialised, so fields not set below go out as zeros rather than as stack contents.
    zqlib::VideoFrameHeader header{};
    header.version = 2;
    // Counts the header as well as the JPEG: for 1000 bytes of JPEG it is kVideoFrameHeaderSize +
    // 1000.
    header.frameSize = static_cast<int32_t>(frame.GetSize());
    header.headerSize = zqlib::kVideoFrameHeaderSize;
    header.videoFormat = zqlib::kVideoMJPEG;
    header.reserved30 = 1;  // the int32 0x10000 at offset 28
    header.width = static_cast<int32_t>(width);
    header.height = static_cast<int32_t>(height);
    std::memcpy(frame.GetPtr(0), &header, sizeof header);
    if (size > 0) std::memcpy(frame.GetPtr(zqlib::kVideoFrameHeaderSize), jpeg, static_cast<size_t>(size));
    write(ctx, frame.GetPtr(0), static_cast<uint32_t>(frame.GetSize()));
  });
}

int32_t zqlib_getVideoFormat(const zqlib_buffer* frame) {
  zqlib::CFpuGuard guard;
  // Refuses anything shorter than a full header before the fixed-size copy below, which would
  // otherwise read past the host's block. A negative size is caught by the same comparison.
  if (!frame || !frame->data || frame->size < zqlib::kVideoFrameHeaderSize) return -1;
  // Only the header is needed: a copy of it stands for the whole block.
  CMemBlob head(static_cast<size_t>(zqlib::kVideoFrameHeaderSize));
  std::memcpy(head.GetPtr(0), frame->data, static_cast<size_t>(zqlib::kVideoFrameHeaderSize));
  return zqlib::GetVideoFormat(head);
}

void zqlib_getFrameInfo1(const zqlib_buffer* frame, int32_t* width, int32_t* height, int32_t* videoFormat,
                         int32_t* value26, int32_t* value28, int32_t* layers, void* ctx,
                         zqlib_write_fn write) {
  zqlib::RunGuardedExport("zqlib_getFrameInfo1", kCodecApi, 12, [&] {
    if (AnyNull({width, height, videoFormat, value26, value28, layers, reinterpret_cast<const void*>(write)}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_getFrameInfo1", kCodecApi, 12);
    // The parser works on a private copy, and info.payload points into it. Both live until the
    // body ends, so the payload pointer given to write is good during that call only.
    const CMemBlob copy = CopyOf(frame, "zqlib_getFrameInfo1", 12);
    const FrameInfo info = InfoOf(copy);
    Store(info, width, height, videoFormat, value26, value28, layers);
    write(ctx, info.payload.GetPtr(0), static_cast<uint32_t>(info.payload.GetSize()));
  });
}

void zqlib_getFrameInfo2(const void* data, int32_t size, int32_t* width, int32_t* height,
                         int32_t* videoFormat, int32_t* value26, int32_t* value28, int32_t* layers,
                         const void** payload, int32_t* payloadSize) {
  zqlib::RunGuardedExport("zqlib_getFrameInfo2", kCodecApi, 13, [&] {
    if (AnyNull({data, width, height, videoFormat, value26, value28, layers, payload, payloadSize}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_getFrameInfo2", kCodecApi, 13);
    NeedRange(size >= 0, "zqlib_getFrameInfo2", 13);
    CMemBlob view;
    // Nothing is copied: the payload pointer handed back lies inside the host's own data, and the
    // host must keep that block for as long as it uses the payload.
    view.Wrap(data, 0, size);
    const FrameInfo info = InfoOf(view);
    Store(info, width, height, videoFormat, value26, value28, layers);
    *payload = info.payload.GetPtr(0);
    *payloadSize = static_cast<int32_t>(info.payload.GetSize());
  });
}

int32_t zqlib_getLayerCount(const zqlib_buffer* frame) {
  zqlib::CFpuGuard guard;
  // A missing or empty block is passed on as an empty view, so the answer for it comes from
  // GetLayerCount itself.
  return zqlib::GetLayerCount(QuietViewOf(frame));
}

void zqlib_getLayerSizes(const zqlib_buffer* frame, int32_t sizes[4]) {
  zqlib::CFpuGuard guard;
  if (!sizes) return;
  // The span has a fixed extent, so the host's array must have room for kLegacyLayers values
  // whatever the frame holds.
  zqlib::GetLayerSizes(std::span<int32_t, zqlib::kLegacyLayers>(sizes, zqlib::kLegacyLayers),
                       QuietViewOf(frame));
}

void zqlib_composeFromLayers(void* ctx, zqlib_write_fn write, const zqlib_buffer* const* layers,
                             int32_t count) {
  zqlib::RunGuardedExport("zqlib_composeFromLayers", kCodecApi, 16, [&] {
    if (AnyNull({reinterpret_cast<const void*>(write), layers}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_composeFromLayers", kCodecApi, 16);
    // The upper limit keeps the loop below inside the fixed array of blobs.
    NeedRange(count >= 1 && count <= zqlib::kLegacyLayers, "zqlib_composeFromLayers", 16);
    std::array<CMemBlob, zqlib::kLegacyLayers> blobs;
    // Each entry is a view, so the host's blocks must stay unchanged until the frame is composed.
    // A null entry throws here, before write is called.
    for (int32_t i = 0; i < count; ++i) blobs[i] = ViewOf(layers[i], "zqlib_composeFromLayers", 16);
    CMemBlob frame;
    // Only the first count blobs are passed; with count 2 the remaining ones stay empty and are
    // not seen as layers.
    zqlib::ComposeFromLayers(frame, std::span<const CMemBlob>(blobs.data(), static_cast<size_t>(count)));
    write(ctx, frame.GetSize() > 0 ? frame.GetPtr(0) : nullptr, static_cast<uint32_t>(frame.GetSize()));
  });
}

int32_t zqlib_decomposeToLayers(const zqlib_buffer* frame, void* ctxs[4], zqlib_write_fn write) {
  // The failure value 0 is also the answer for a frame without layers, so the host can tell them
  // apart only through the log or its exception handler.
  return zqlib::RunGuardedExport("zqlib_decomposeToLayers", kCodecApi, 17, int32_t{0}, [&] {
    const CMemBlob view = ViewOf(frame, "zqlib_decomposeToLayers", 17);
    std::array<CMemBlob, zqlib::kLegacyLayers> blobs;
    const int32_t count = zqlib::DecomposeToLayers(blobs, view);
    // Returns before ctxs and write are checked, so both may be null when the frame yields no
    // layers.
    if (count == 0) return 0;
    if (AnyNull({ctxs, reinterpret_cast<const void*>(write)}))
      zqlib::ThrowImageException("Using null-pointer", "zqlib_decomposeToLayers", kCodecApi, 17);
    for (int32_t i = 0; i < count; ++i) {
      // Layer i goes to ctxs[i], in rising order. If the third of three calls throws, two layers
      // have already been delivered although the export returns 0.
      write(ctxs[i], blobs[i].GetPtr(0), static_cast<uint32_t>(blobs[i].GetSize()));
      blobs[i] = CMemBlob();  // each layer is freed after its call
    }
    return count;
  });
}

}  // extern "C"
