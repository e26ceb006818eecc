#include "main/target/windll/codec/jpeg_layer.h"

#include <emmintrin.h>
#include <tmmintrin.h>

#include <jerror.h>

// libjpeg's colour converter interfaces, which jpeglib.h leaves incomplete;
// unchanged since the IJG 6b sources. The layer swaps their convert step so
// that four-byte pixels keep their spare byte without an extra pass.
struct jpeg_color_deconverter {
  void (*start_pass)(j_decompress_ptr cinfo);
  void (*color_convert)(j_decompress_ptr cinfo, JSAMPIMAGE input_buf, JDIMENSION input_row,
                        JSAMPARRAY output_buf, int num_rows);
};
struct jpeg_color_converter {
  void (*start_pass)(j_compress_ptr cinfo);
  void (*color_convert)(j_compress_ptr cinfo, JSAMPARRAY input_buf, JSAMPIMAGE output_buf,
                        JDIMENSION output_row, int num_rows);
};

#include <algorithm>
#include <cstring>
#include <new>

#include "main/target/windll/image_convert/color_math.h"
#include "main/target/windll/image_convert/convert_vector.h"

namespace zqlib {

namespace {

// Rows handed to libjpeg per call: one iMCU row of a 4:2:0 picture.
constexpr int kStripRows = 16;

// ---- errors: never unwind through libjpeg; jump back to the C++ entry.

[[noreturn]] void JumpOnError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

void PrintNothing(j_common_ptr) {}

void AttachErrorManager(JpegErrorManager& error) {
  jpeg_std_error(&error.pub);
  error.pub.error_exit = JumpOnError;
  error.pub.output_message = PrintNothing;
}

// ---- memory source: never reads past the caller's bytes.

const JOCTET kEndOfImage[2] = {0xFF, JPEG_EOI};

void SourceNothing(j_decompress_ptr) {}

// At the end of the bytes libjpeg gets an end marker (with its premature-end
// warning), as its own sources do: a stream missing only its end marker still
// decodes, and nothing beyond the bytes is read.
boolean SourceFill(j_decompress_ptr cinfo) {
  WARNMS(cinfo, JWRN_JPEG_EOF);
  cinfo->src->next_input_byte = kEndOfImage;
  cinfo->src->bytes_in_buffer = sizeof kEndOfImage;
  return TRUE;
}

void SourceSkip(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  if (static_cast<size_t>(count) < src->bytes_in_buffer) {
    src->next_input_byte += count;
    src->bytes_in_buffer -= static_cast<size_t>(count);
    return;
  }
  src->next_input_byte += src->bytes_in_buffer;
  src->bytes_in_buffer = 0;
  SourceFill(cinfo);
}

// A missing or wrong restart marker is accepted and decoding goes on.
boolean SourceResync(j_decompress_ptr, int) { return TRUE; }

// ---- memory destination: grows its blob instead of writing past it.

struct MemDestination {
  jpeg_destination_mgr pub;
  CMemBlob* blob;
};

MemDestination* DestinationOf(j_compress_ptr cinfo) { return reinterpret_cast<MemDestination*>(cinfo->dest); }

// A larger block holding the bytes written so far; false when none can be had.
bool Grow(MemDestination& dest) noexcept {
  const int64_t used = dest.blob->GetSize();
  constexpr int64_t kLimit = INT32_MAX;
  if (used >= kLimit) return false;
  const int64_t size = std::min<int64_t>(kLimit, std::max<int64_t>(4096, used * 2));
  try {
    CMemBlob larger(static_cast<size_t>(size));
    if (used > 0) std::memcpy(larger.GetPtr(0), dest.blob->GetPtr(0), static_cast<size_t>(used));
    *dest.blob = larger;
  } catch (...) {
    return false;
  }
  dest.pub.next_output_byte = dest.blob->GetPtr(used);
  dest.pub.free_in_buffer = static_cast<size_t>(size - used);
  return true;
}

void DestinationInit(j_compress_ptr cinfo) {
  MemDestination& dest = *DestinationOf(cinfo);
  dest.pub.next_output_byte = dest.blob->GetPtr(0);
  dest.pub.free_in_buffer = static_cast<size_t>(std::max<int64_t>(0, dest.blob->GetSize()));
  // libjpeg stores a byte before it asks for room: start with some.
  if (dest.pub.free_in_buffer == 0 && !Grow(dest)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
}

// Called when the whole block is full.
boolean DestinationEmpty(j_compress_ptr cinfo) {
  MemDestination& dest = *DestinationOf(cinfo);
  dest.pub.next_output_byte = dest.blob->GetPtr(dest.blob->GetSize());
  dest.pub.free_in_buffer = 0;
  if (!Grow(dest)) ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 1);
  return TRUE;
}

void DestinationTerm(j_compress_ptr) {}

// ---- row steps

const __m128i kSpareMask = _mm_set1_epi32(static_cast<int>(0xFF000000u));

__attribute__((target("ssse3"))) void ExpandSsse3(uint8_t* dst, const uint8_t* src, size_t pixels,
                                                  size_t& done) {
  const __m128i shuffle = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  size_t i = 0;
  // Each step loads 16 source bytes of which it uses 12.
  for (; i + 6 <= pixels; i += 4) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 3 * i));
    __m128i* out = reinterpret_cast<__m128i*>(dst + 4 * i);
    const __m128i d = _mm_loadu_si128(out);
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(d, kSpareMask), _mm_shuffle_epi8(s, shuffle)));
  }
  done = i;
}

__attribute__((target("ssse3"))) void SplitSsse3(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src,
                                                 size_t pixels, size_t& done) {
  const __m128i shuffle = _mm_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i* in = reinterpret_cast<const __m128i*>(src + 4 * i);
    const __m128i a = _mm_shuffle_epi8(_mm_loadu_si128(in), shuffle);
    const __m128i b = _mm_shuffle_epi8(_mm_loadu_si128(in + 1), shuffle);
    const __m128i c = _mm_shuffle_epi8(_mm_loadu_si128(in + 2), shuffle);
    const __m128i d = _mm_shuffle_epi8(_mm_loadu_si128(in + 3), shuffle);
    const __m128i ab0 = _mm_unpacklo_epi32(a, b), cd0 = _mm_unpacklo_epi32(c, d);
    const __m128i ab1 = _mm_unpackhi_epi32(a, b), cd1 = _mm_unpackhi_epi32(c, d);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y + i), _mm_unpacklo_epi64(ab0, cd0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb + i), _mm_unpackhi_epi64(ab0, cd0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr + i), _mm_unpacklo_epi64(ab1, cd1));
  }
  done = i;
}

bool HasSsse3() {
  static const bool has = __builtin_cpu_supports("ssse3");
  return has;
}

// ---- colour space of the output

struct OutputChoice {
  J_COLOR_SPACE space;
  bool rgbx;  // libjpeg writes four bytes (the fourth is ours to keep)
};

// Grey streams give their value in all three bytes of four-byte output;
// streams coded as RGB come out in their own order.
bool ChooseOutput(int32_t colourSpace, J_COLOR_SPACE coded, bool swapRGB, OutputChoice& choice) {
  switch (colourSpace) {
    case kJpegGray:
      choice = {JCS_GRAYSCALE, false};
      return true;
    case kJpegRgb:
      choice = {(swapRGB && coded != JCS_RGB) ? JCS_EXT_BGRX : JCS_EXT_RGBX, true};
      return true;
    case kJpegYCbCr:
      if (coded == JCS_GRAYSCALE)
        choice = {JCS_EXT_RGBX, true};
      else if (coded == JCS_YCbCr)
        choice = {JCS_YCbCr, false};
      else
        return false;  // libjpeg has no conversion to YCbCr
      return true;
    default:
      return false;
  }
}

// ---- swapped colour converters

// kHookRgb and kHookPack422 replace libjpeg's YCbCr to RGB step of a colour
// stream; the output rows are ours, so a 4:2:2 row is half as long as libjpeg
// thinks.
enum ConvertHook { kHookNone, kHookKeepSpare, kHookInterleave, kHookRgb, kHookPack422 };

using DecodeConvert = void (*)(j_decompress_ptr, JSAMPIMAGE, JDIMENSION, JSAMPARRAY, int);

struct DecodeHookState {
  DecodeConvert original;
  JSAMPROW scratch;  // one four-byte row, cache-resident
  bool flag;         // kHookRgb: B, G, R; kHookPack422: UYVY
};

DecodeHookState& HookState(j_decompress_ptr cinfo) {
  return *static_cast<DecodeHookState*>(cinfo->client_data);
}

// libjpeg's own conversion into a scratch row, merged into the output row
// with its spare bytes kept.
void KeepSpareConvert(j_decompress_ptr cinfo, JSAMPIMAGE in, JDIMENSION inRow, JSAMPARRAY out, int rows) {
  DecodeHookState& state = HookState(cinfo);
  const size_t width = cinfo->output_width;
  for (int r = 0; r < rows; ++r) {
    state.original(cinfo, in, inRow + static_cast<JDIMENSION>(r), &state.scratch, 1);
    MergePixels4To4(out[r], state.scratch, width);
  }
}

// The upsampled planes as Y, Cb, Cr with the spare byte kept.
void InterleaveConvert(j_decompress_ptr cinfo, JSAMPIMAGE in, JDIMENSION inRow, JSAMPARRAY out, int rows) {
  const size_t width = cinfo->output_width;
  for (int r = 0; r < rows; ++r) {
    const JDIMENSION row = inRow + static_cast<JDIMENSION>(r);
    InterleaveYCbCr(out[r], in[0][row], in[1][row], in[2][row], width);
  }
}

// The upsampled planes straight into RGB with the spare byte kept.
void RgbConvert(j_decompress_ptr cinfo, JSAMPIMAGE in, JDIMENSION inRow, JSAMPARRAY out, int rows) {
  const size_t width = cinfo->output_width;
  const bool bgr = HookState(cinfo).flag;
  for (int r = 0; r < rows; ++r) {
    const JDIMENSION row = inRow + static_cast<JDIMENSION>(r);
    ConvertYCbCrToRgb(out[r], in[0][row], in[1][row], in[2][row], width, bgr);
  }
}

// The upsampled planes packed to 4:2:2 samples.
void Pack422Convert(j_decompress_ptr cinfo, JSAMPIMAGE in, JDIMENSION inRow, JSAMPARRAY out, int rows) {
  const size_t pairs = cinfo->output_width / 2;
  const bool uyvy = HookState(cinfo).flag;
  for (int r = 0; r < rows; ++r) {
    const JDIMENSION row = inRow + static_cast<JDIMENSION>(r);
    PackYCbCr422(out[r], in[0][row], in[1][row], in[2][row], pairs, uyvy);
  }
}

void InstallConvertHook(j_decompress_ptr cinfo, ConvertHook hook, bool flag) {
  if (!cinfo->cconvert) ERREXIT(cinfo, JERR_NOTIMPL);
  auto* state = static_cast<DecodeHookState*>((*cinfo->mem->alloc_small)(
      reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(DecodeHookState)));
  state->original = cinfo->cconvert->color_convert;
  state->scratch = nullptr;
  state->flag = flag;
  cinfo->client_data = state;
  switch (hook) {
    case kHookInterleave:
      cinfo->cconvert->color_convert = InterleaveConvert;
      return;
    case kHookRgb:
      cinfo->cconvert->color_convert = RgbConvert;
      return;
    case kHookPack422:
      cinfo->cconvert->color_convert = Pack422Convert;
      return;
    default:
      break;
  }
  state->scratch = (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                               cinfo->output_width * 4, 1)[0];
  cinfo->cconvert->color_convert = KeepSpareConvert;
}

// Four-byte Y, Cb, Cr, spare rows into libjpeg's planes.
void SplitConvert(j_compress_ptr cinfo, JSAMPARRAY in, JSAMPIMAGE out, JDIMENSION outRow, int rows) {
  const size_t width = cinfo->image_width;
  for (int r = 0; r < rows; ++r) {
    const JDIMENSION row = outRow + static_cast<JDIMENSION>(r);
    SplitYCbCr(out[0][row], out[1][row], out[2][row], in[r], width);
  }
}

}  // namespace

void ExpandPixels3To4(uint8_t* dst, const uint8_t* src, size_t pixels) {
  size_t i = 0;
  if (HasSsse3()) ExpandSsse3(dst, src, pixels, i);
  for (; i < pixels; ++i) std::memcpy(dst + 4 * i, src + 3 * i, 3);
}

void MergePixels4To4(uint8_t* dst, const uint8_t* src, size_t pixels) {
  size_t i = 0;
  for (; i + 4 <= pixels; i += 4) {
    __m128i* out = reinterpret_cast<__m128i*>(dst + 4 * i);
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 4 * i));
    const __m128i d = _mm_loadu_si128(out);
    _mm_storeu_si128(out, _mm_or_si128(_mm_and_si128(d, kSpareMask), _mm_andnot_si128(kSpareMask, s)));
  }
  for (; i < pixels; ++i) std::memcpy(dst + 4 * i, src + 4 * i, 3);
}

void InterleaveYCbCr(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t pixels) {
  if (pixels <= INT32_MAX && vec::YccPlanesToYuvRow(y, cb, cr, dst, int32_t(pixels)) != 0) return;
  const __m128i zero = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= pixels; i += 16) {
    const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
    const __m128i vcb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
    const __m128i vcr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
    const __m128i ycbLo = _mm_unpacklo_epi8(vy, vcb), ycbHi = _mm_unpackhi_epi8(vy, vcb);
    const __m128i crLo = _mm_unpacklo_epi8(vcr, zero), crHi = _mm_unpackhi_epi8(vcr, zero);
    const __m128i parts[4] = {_mm_unpacklo_epi16(ycbLo, crLo), _mm_unpackhi_epi16(ycbLo, crLo),
                              _mm_unpacklo_epi16(ycbHi, crHi), _mm_unpackhi_epi16(ycbHi, crHi)};
    __m128i* out = reinterpret_cast<__m128i*>(dst + 4 * i);
    for (int k = 0; k < 4; ++k)
      _mm_storeu_si128(out + k, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(out + k), kSpareMask), parts[k]));
  }
  for (; i < pixels; ++i) {
    dst[4 * i] = y[i];
    dst[4 * i + 1] = cb[i];
    dst[4 * i + 2] = cr[i];
  }
}

// libjpeg's table arithmetic (16 fraction bits, rounded at the half).
void ConvertYCbCrToRgb(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t pixels,
                       bool bgr) {
  if (pixels <= INT32_MAX && vec::YccPlanesToRgbRow(y, cb, cr, dst, int32_t(pixels), bgr) != 0) return;
  constexpr int32_t kHalf = 1 << 15;
  const int ri = bgr ? 2 : 0, bi = bgr ? 0 : 2;
  for (size_t i = 0; i < pixels; ++i) {
    const int32_t l = y[i], u = cb[i] - 128, v = cr[i] - 128;
    uint8_t* p = dst + 4 * i;
    p[ri] = Clamp255(l + ((91881 * v + kHalf) >> 16));
    p[1] = Clamp255(l + ((-22554 * u - 46802 * v + kHalf) >> 16));
    p[bi] = Clamp255(l + ((116130 * u + kHalf) >> 16));
  }
}

void PackPixels422(uint8_t* dst, const uint8_t* src, size_t step, size_t pairs, bool uyvy) {
  const int yi = uyvy ? 1 : 0, ui = uyvy ? 0 : 1;
  for (size_t k = 0; k < pairs; ++k) {
    const uint8_t* a = src + 2 * k * step;
    const uint8_t* b = a + step;
    uint8_t* o = dst + 4 * k;
    o[yi] = a[0];
    o[yi + 2] = b[0];
    o[ui] = uint8_t(PairAverage(a[1], b[1]));
    o[ui + 2] = uint8_t(PairAverage(a[2], b[2]));
  }
}

void PackYCbCr422(uint8_t* dst, const uint8_t* y, const uint8_t* cb, const uint8_t* cr, size_t pairs,
                  bool uyvy) {
  if (pairs <= INT32_MAX && vec::YccPlanesTo422Row(y, cb, cr, dst, int32_t(pairs), uyvy) != 0) return;
  const int yi = uyvy ? 1 : 0, ui = uyvy ? 0 : 1;
  for (size_t k = 0; k < pairs; ++k) {
    uint8_t* o = dst + 4 * k;
    o[yi] = y[2 * k];
    o[yi + 2] = y[2 * k + 1];
    o[ui] = uint8_t(PairAverage(cb[2 * k], cb[2 * k + 1]));
    o[ui + 2] = uint8_t(PairAverage(cr[2 * k], cr[2 * k + 1]));
  }
}

void SplitYCbCr(uint8_t* y, uint8_t* cb, uint8_t* cr, const uint8_t* src, size_t pixels) {
  size_t i = 0;
  if (HasSsse3()) SplitSsse3(y, cb, cr, src, pixels, i);
  for (; i < pixels; ++i) {
    y[i] = src[4 * i];
    cb[i] = src[4 * i + 1];
    cr[i] = src[4 * i + 2];
  }
}

// ---- decoder

CJPEGDecoder::CJPEGDecoder() {
  AttachErrorManager(error_);
  cinfo_.err = &error_.pub;
  if (setjmp(error_.jump)) throw 1;
  jpeg_CreateDecompress(&cinfo_, JPEG_LIB_VERSION, sizeof cinfo_);
}

CJPEGDecoder::~CJPEGDecoder() { jpeg_destroy_decompress(&cinfo_); }

void CJPEGDecoder::SetSource(const uint8_t* data, int32_t length) {
  if (!cinfo_.src) {
    auto* src = static_cast<jpeg_source_mgr*>((*cinfo_.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_PERMANENT, sizeof(jpeg_source_mgr)));
    src->init_source = SourceNothing;
    src->fill_input_buffer = SourceFill;
    src->skip_input_data = SourceSkip;
    src->resync_to_restart = SourceResync;
    src->term_source = SourceNothing;
    cinfo_.src = src;
  }
  cinfo_.src->next_input_byte = data;
  cinfo_.src->bytes_in_buffer = (data && length > 0) ? static_cast<size_t>(length) : 0;
}

bool CJPEGDecoder::RunReadHeader(const uint8_t* data, int32_t length, uint32_t& width, uint32_t& height,
                                 int32_t& components) {
  if (setjmp(error_.jump)) return false;
  SetSource(data, length);
  // A stream without a frame header leaves these as they are.
  cinfo_.image_width = cinfo_.image_height = 0;
  cinfo_.comps_in_scan = 0;
  jpeg_read_header(&cinfo_, FALSE);
  width = cinfo_.image_width;
  height = cinfo_.image_height;
  components = cinfo_.comps_in_scan;
  jpeg_abort_decompress(&cinfo_);
  return true;
}

void CJPEGDecoder::ReadHeader(const uint8_t* data, int32_t length, uint32_t& width, uint32_t& height,
                              int32_t& components) {
  error_.pub.num_warnings = 0;
  if (!RunReadHeader(data, length, width, height, components)) {
    jpeg_abort_decompress(&cinfo_);
    throw 1;
  }
}

// Only trivial locals live here: a jump back from libjpeg must skip no
// destructor.
bool CJPEGDecoder::RunDecode(const uint8_t* data, int32_t length, uint8_t* dest, int32_t destWidth,
                             int32_t destHeight, int32_t destPitch, int32_t scale, int32_t colourSpace) {
  if (setjmp(error_.jump)) return false;
  SetSource(data, length);
  jpeg_read_header(&cinfo_, TRUE);
  const bool packed = colourSpace == kJpegYuyv || colourSpace == kJpegUyvy;
  OutputChoice choice;
  if (!ChooseOutput(packed ? kJpegYCbCr : colourSpace, cinfo_.jpeg_color_space, swapRGB_, choice))
    ERREXIT(&cinfo_, JERR_CONVERSION_NOTIMPL);
  cinfo_.out_color_space = choice.space;
  cinfo_.scale_num = 1;
  cinfo_.scale_denom = static_cast<unsigned>(scale);
  // Separate upsampling, so that the colour converter runs (and can be swapped).
  cinfo_.do_fancy_upsampling = TRUE;
  jpeg_calc_output_dimensions(&cinfo_);

  const JDIMENSION outWidth = cinfo_.output_width;
  const JDIMENSION outHeight = cinfo_.output_height;
  const JDIMENSION rows =
      dest ? std::min<JDIMENSION>(outHeight, static_cast<JDIMENSION>(std::max(destHeight, 0))) : 0;
  const size_t copyWidth = std::min<size_t>(outWidth, static_cast<size_t>(std::max(destWidth, 0)));
  // Three-plane colour streams whose rows fit the destination go straight
  // into it through a converter of ours; other fitting four-byte rows through
  // one that keeps the spare bytes; the rest through a strip.
  const bool colourPlanes = cinfo_.jpeg_color_space == JCS_YCbCr && cinfo_.num_components == 3;
  bool direct = copyWidth == outWidth && (!packed || (colourPlanes && outWidth % 2 == 0));
  ConvertHook hook = kHookNone;
  bool hookFlag = false;
  if (direct && colourSpace != kJpegGray) {
    if (packed) {
      hook = kHookPack422;
      hookFlag = colourSpace == kJpegUyvy;
    } else if (choice.rgbx && colourPlanes) {
      hook = kHookRgb;
      hookFlag = choice.space == JCS_EXT_BGRX;
    } else {
      hook = choice.rgbx ? kHookKeepSpare : kHookInterleave;
    }
    cinfo_.out_color_space = choice.rgbx ? choice.space : JCS_EXT_RGBX;
  }
  jpeg_start_decompress(&cinfo_);
  if (hook != kHookNone) InstallConvertHook(&cinfo_, hook, hookFlag);

  JSAMPARRAY strip = nullptr;
  if (!direct && rows > 0) {
    strip =
        (*cinfo_.mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_IMAGE,
                                    outWidth * static_cast<JDIMENSION>(cinfo_.output_components), kStripRows);
  }
  JSAMPROW rowPointers[kStripRows];
  while (cinfo_.output_scanline < rows) {
    const JDIMENSION first = cinfo_.output_scanline;
    const JDIMENSION want = std::min<JDIMENSION>(kStripRows, rows - first);
    JSAMPARRAY target = strip;
    if (direct) {
      for (JDIMENSION i = 0; i < want; ++i)
        rowPointers[i] = dest + static_cast<ptrdiff_t>(first + i) * destPitch;
      target = rowPointers;
    }
    const JDIMENSION got = jpeg_read_scanlines(&cinfo_, target, want);
    if (got == 0) ERREXIT(&cinfo_, JERR_INPUT_EMPTY);
    if (direct) continue;
    for (JDIMENSION i = 0; i < got; ++i) {
      uint8_t* out = dest + static_cast<ptrdiff_t>(first + i) * destPitch;
      if (packed)
        PackPixels422(out, strip[i], size_t(cinfo_.output_components), copyWidth / 2,
                      colourSpace == kJpegUyvy);
      else if (colourSpace == kJpegGray)
        std::memcpy(out, strip[i], copyWidth);
      else if (choice.rgbx)
        MergePixels4To4(out, strip[i], copyWidth);
      else
        ExpandPixels3To4(out, strip[i], copyWidth);
    }
  }
  // Rows beyond the destination are not decoded.
  if (rows == outHeight)
    jpeg_finish_decompress(&cinfo_);
  else
    jpeg_abort_decompress(&cinfo_);
  return true;
}

void CJPEGDecoder::Decode(const uint8_t* data, int32_t length, uint8_t* dest, int32_t destWidth,
                          int32_t destHeight, int32_t destPitch, int32_t scale, int32_t colourSpace) {
  error_.pub.num_warnings = 0;
  if (!RunDecode(data, length, dest, destWidth, destHeight, destPitch, scale, colourSpace)) {
    jpeg_abort_decompress(&cinfo_);
    throw 1;
  }
}

// ---- encoder

CJPEGEncoder::CJPEGEncoder() {
  AttachErrorManager(error_);
  cinfo_.err = &error_.pub;
  if (setjmp(error_.jump)) throw 1;
  jpeg_CreateCompress(&cinfo_, JPEG_LIB_VERSION, sizeof cinfo_);
}

CJPEGEncoder::~CJPEGEncoder() { jpeg_destroy_compress(&cinfo_); }

bool CJPEGEncoder::RunSetFormat(int32_t width, int32_t height, int32_t quality) {
  if (setjmp(error_.jump)) return false;
  cinfo_.image_width = static_cast<JDIMENSION>(width);
  cinfo_.image_height = static_cast<JDIMENSION>(height);
  // Declared as four-byte RGB for the defaults of a colour picture; the
  // converter is swapped for a plain split of the YCbCr bytes.
  cinfo_.input_components = 4;
  cinfo_.in_color_space = JCS_EXT_RGBX;
  jpeg_set_defaults(&cinfo_);
  jpeg_set_quality(&cinfo_, quality, TRUE);
  return true;
}

void CJPEGEncoder::SetFormat(int32_t width, int32_t height, int32_t quality) {
  width_ = width;
  height_ = height;
  quality_ = quality;
  if (!RunSetFormat(width, height, quality)) {
    jpeg_abort_compress(&cinfo_);
    throw 1;
  }
}

bool CJPEGEncoder::RunSetQuality(int32_t quality) {
  if (setjmp(error_.jump)) return false;
  jpeg_set_quality(&cinfo_, quality, TRUE);
  return true;
}

void CJPEGEncoder::SetQuality(int32_t quality) {
  quality_ = quality;
  if (!RunSetQuality(quality)) {
    jpeg_abort_compress(&cinfo_);
    throw 1;
  }
}

bool CJPEGEncoder::RunCompress(const uint8_t* src, int32_t srcPitch, CMemBlob& dest, int32_t& written) {
  if (setjmp(error_.jump)) return false;
  if (!cinfo_.dest) {
    auto* manager = static_cast<MemDestination*>((*cinfo_.mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(&cinfo_), JPOOL_PERMANENT, sizeof(MemDestination)));
    manager->pub.init_destination = DestinationInit;
    manager->pub.empty_output_buffer = DestinationEmpty;
    manager->pub.term_destination = DestinationTerm;
    cinfo_.dest = &manager->pub;
  }
  MemDestination* manager = DestinationOf(&cinfo_);
  manager->blob = &dest;
  if (!src && cinfo_.image_height > 0) ERREXIT(&cinfo_, JERR_BUFFER_SIZE);
  jpeg_start_compress(&cinfo_, TRUE);
  if (!cinfo_.cconvert) ERREXIT(&cinfo_, JERR_NOTIMPL);
  cinfo_.cconvert->color_convert = SplitConvert;
  JSAMPROW rows[kStripRows];
  while (cinfo_.next_scanline < cinfo_.image_height) {
    const JDIMENSION first = cinfo_.next_scanline;
    const JDIMENSION count = std::min<JDIMENSION>(kStripRows, cinfo_.image_height - first);
    for (JDIMENSION i = 0; i < count; ++i)
      rows[i] = const_cast<uint8_t*>(src) + static_cast<ptrdiff_t>(first + i) * srcPitch;
    jpeg_write_scanlines(&cinfo_, rows, count);
  }
  jpeg_finish_compress(&cinfo_);
  written = static_cast<int32_t>(dest.GetSize() - static_cast<int64_t>(manager->pub.free_in_buffer));
  manager->blob = nullptr;
  return true;
}

void CJPEGEncoder::Compress(const uint8_t* src, int32_t srcPitch, CMemBlob& dest, int32_t& written) {
  if (!RunCompress(src, srcPitch, dest, written)) {
    if (cinfo_.dest) DestinationOf(&cinfo_)->blob = nullptr;
    jpeg_abort_compress(&cinfo_);
    throw 1;
  }
}

}  // namespace zqlib
