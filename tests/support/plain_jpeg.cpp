/*
 * Makes test pictures and turns them into JPEG streams and back through libjpeg's own calls, with
 * an FFmpeg decode as a second opinion and a PSNR to compare the results. The pictures are
 * computed from pixel position and size alone, so the same size gives the same bytes each time.
 * Both compressing functions share Compress and differ in the input colour space and in what their
 * setup callback changes.
 */
#include "tests/support/plain_jpeg.h"

#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace zqtest {

Bytes TestPictureRgb(int width, int height) {
  Bytes rgb(static_cast<size_t>(width) * height * 3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint8_t* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
      const double fx = double(x) / width, fy = double(y) / height;
      // The terms keep each channel inside a byte without clamping: red, for one, stays between 40
      // - 20 = 20 and 40 + 170 + 20 = 230.
      p[0] = uint8_t(40 + 170 * fx + 20 * std::sin(y * 0.11));
      p[1] = uint8_t(30 + 160 * fy + 25 * std::cos(x * 0.07));
      p[2] = uint8_t(128 + 100 * std::sin((x + y) * 0.031));
    }
  }
  return rgb;
}

Bytes TestPictureYCbCr4(int width, int height, uint8_t spare) {
  const Bytes rgb = TestPictureRgb(width, height);
  Bytes out(static_cast<size_t>(width) * height * 4);
  for (size_t i = 0; i < rgb.size() / 3; ++i) {
    const double r = rgb[3 * i], g = rgb[3 * i + 1], b = rgb[3 * i + 2];
    auto clamp = [](double v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : std::lround(v)); };
    // Full-range conversion: a grey of 100, 100, 100 gives Y 100 and Cb = 128 - 16.8736 - 33.1264
    // + 50 = 128, likewise Cr.
    out[4 * i] = clamp(0.299 * r + 0.587 * g + 0.114 * b);
    out[4 * i + 1] = clamp(128 - 0.168736 * r - 0.331264 * g + 0.5 * b);
    out[4 * i + 2] = clamp(128 + 0.5 * r - 0.418688 * g - 0.081312 * b);
    out[4 * i + 3] = spare;
  }
  return out;
}

namespace {

// Compresses width x height rows of `components` bytes from in_color_space;
// `setup` adjusts the parameters after libjpeg's defaults and quality.
template <class Setup>
Bytes Compress(const uint8_t* rows, int width, int height, J_COLOR_SPACE space, int quality, Setup&& setup) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // The standard error manager prints a message and exits the process on a fatal error, so no
  // error comes back to the caller.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer makes jpeg_mem_dest allocate one and grow it as needed; it belongs to this
  // function, which must free it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = static_cast<JDIMENSION>(width);
  c.image_height = static_cast<JDIMENSION>(height);
  c.input_components = 3;
  c.in_color_space = space;
  // The defaults are derived from in_color_space, so that is set before. The callback comes after
  // them, or they would overwrite its changes, and before the start, which fixes the parameters.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  setup(c);
  jpeg_start_compress(&c, TRUE);
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<uint8_t*>(rows + static_cast<size_t>(c.next_scanline) * width * 3);
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  // The pointer and size are final only once jpeg_finish_compress has run. Destroying the
  // compressor does not release the buffer, hence the separate free.
  Bytes out(buffer, buffer + size);
  std::free(buffer);
  jpeg_destroy_compress(&c);
  return out;
}

}  // namespace

Bytes MakeStream(const StreamKind& kind, int width, int height) {
  const Bytes rgb = TestPictureRgb(width, height);
  return Compress(rgb.data(), width, height, JCS_RGB, 85, [&](jpeg_compress_struct& c) {
    if (kind.components == 1) jpeg_set_colorspace(&c, JCS_GRAYSCALE);
    if (kind.rgbCoded) jpeg_set_colorspace(&c, JCS_RGB);
    // Only luma's factors are set; chroma keeps the default 1 x 1, so 2 x 2 here halves chroma
    // both ways and 1 x 1 leaves it at full resolution.
    if (kind.components == 3 && !kind.rgbCoded) {
      c.comp_info[0].h_samp_factor = kind.hSamp;
      c.comp_info[0].v_samp_factor = kind.vSamp;
    }
    // Must follow the colour space calls, since the scan script depends on the components they
    // set.
    if (kind.progressive) jpeg_simple_progression(&c);
    c.restart_in_rows = kind.restartRows;
  });
}

Bytes PlainCompressYCbCr(const Bytes& ycbcr4, int width, int height, int quality) {
  Bytes packed(static_cast<size_t>(width) * height * 3);
  // Drops each fourth byte: pixel 2 moves from bytes 8 to 10 to bytes 6 to 8.
  for (size_t i = 0; i < packed.size() / 3; ++i)
    for (int k = 0; k < 3; ++k) packed[3 * i + k] = ycbcr4[4 * i + k];
  return Compress(packed.data(), width, height, JCS_YCbCr, quality, [](jpeg_compress_struct&) {});
}

Plain PlainDecode(const Bytes& stream, int out, int scale) {
  jpeg_decompress_struct d;
  jpeg_error_mgr err;
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_mem_src(&d, stream.data(), stream.size());
  jpeg_read_header(&d, TRUE);
  d.out_color_space = out == 1 ? JCS_GRAYSCALE : out == 2 ? JCS_RGB : JCS_YCbCr;
  d.scale_num = 1;
  d.scale_denom = static_cast<unsigned>(scale);
  // The output size is known only after this call. Scaling rounds up: a width of 100 at 1/8 gives
  // 13.
  jpeg_start_decompress(&d);
  Plain p;
  p.width = static_cast<int>(d.output_width);
  p.height = static_cast<int>(d.output_height);
  p.components = d.output_components;
  const size_t pitch = static_cast<size_t>(p.width) * p.components;
  p.pixels.resize(pitch * p.height);
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &p.pixels[d.output_scanline * pitch];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  return p;
}

Bytes FfmpegLuma(const Bytes& stream, int& width, int& height) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  Bytes luma;
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    AVPacket* packet = av_packet_alloc();
    // FFmpeg's readers may run past the end of the data, so it gets a zero-padded copy, while the
    // packet size counts the stream alone. The packet does not own these bytes; the vector frees
    // them.
    Bytes padded(stream);
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    packet->data = padded.data();
    packet->size = int(stream.size());
    AVFrame* frame = av_frame_alloc();
    // Width and height are written only when a frame comes out; otherwise they keep the caller's
    // values.
    if (avcodec_send_packet(ctx, packet) == 0 && avcodec_receive_frame(ctx, frame) == 0) {
      width = frame->width;
      height = frame->height;
      for (int y = 0; y < height; ++y) {
        // Rows are copied one by one because linesize may be larger than the width.
        const uint8_t* row = frame->data[0] + static_cast<ptrdiff_t>(y) * frame->linesize[0];
        luma.insert(luma.end(), row, row + width);
      }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
  }
  avcodec_free_context(&ctx);
  return luma;
}

// The steps pick one channel out of interleaved pixels, such as 4 for Y in four-byte pixels
// against 1 for packed grey. A difference of 1 everywhere gives about 48.1 dB.
double Psnr(const uint8_t* a, int aStep, const uint8_t* b, int bStep, int count) {
  double sum = 0;
  for (int i = 0; i < count; ++i) {
    const double d = double(a[static_cast<size_t>(i) * aStep]) - b[static_cast<size_t>(i) * bStep];
    sum += d * d;
  }
  // Equal inputs, or a count of 0, would divide by zero; 99 stands for a perfect match.
  if (sum == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * count / sum);
}

}  // namespace zqtest
