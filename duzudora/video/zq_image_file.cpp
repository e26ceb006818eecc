// Picture files of TZQImage: PNG or JPEG through FFmpeg's single-picture
// encoders, and the first picture of a local file through its demuxer.
#include <sys/stat.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <string>

#include "duzudora/video/zq_av_codec.h"
#include "duzudora/video/zq_image.h"

namespace duzudora {

namespace {

// Picks the swscale matrix for the source side of Encode. A colour space without its own case, an
// unspecified one included, is handled as ITU-R 601.
int SourceCoefficients(int colorSpace) {
  switch (colorSpace) {
    case AVCOL_SPC_BT709:
      return SWS_CS_ITU709;
    case AVCOL_SPC_FCC:
      return SWS_CS_FCC;
    case AVCOL_SPC_SMPTE170M:
      return SWS_CS_ITU601;
    case AVCOL_SPC_SMPTE240M:
      return SWS_CS_SMPTE240M;
    case AVCOL_SPC_BT2020_NCL:
    case AVCOL_SPC_BT2020_CL:
      return SWS_CS_BT2020;
    default:
      return SWS_CS_ITU601;
  }
}

// Looks at the last four bytes only, ignoring case: "A.PNG" gives true, while "a.jpeg" and a name
// with no extension give false and so end up as JPEG in SaveToFile.
bool IsPngName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string ext = name.substr(name.size() - 4);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which
  // bytes of a UTF-8 name can be where char is signed.
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return ext == ".png";
}

// The encoded picture of `source`, empty on any failure.
std::string Encode(const AVFrame* source, bool png) {
  const AVCodec* codec = avcodec_find_encoder(png ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG);
  if (!codec) return {};
  const AVPixelFormat format = png ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_YUVJ420P;
  // Everything the cleanup at `done` touches is declared before the first goto, because C++
  // forbids jumping over an initialisation. The three allocations are then checked together, since
  // their free functions accept null.
  AVFrame* frame = av_frame_alloc();
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* packet = av_packet_alloc();
  std::string out;
  bool opened = false;
  SwsContext* sws = nullptr;
  if (!frame || !ctx || !packet) goto done;
  frame->width = source->width;
  frame->height = source->height;
  frame->format = format;
  frame->pts = 1;
  // Frame quality is in lambda units, so quantiser 5 becomes 5 * 118 = 590. The JPEG branch below
  // gives the context the same value.
  frame->quality = png ? 1 : 5 * FF_QP2LAMBDA;
  frame->color_range = AVCOL_RANGE_JPEG;
  // Width, height and format must be set by now, as the buffer size is computed from them. An
  // alignment of 1 requests rows without padding.
  if (av_frame_get_buffer(frame, 1) < 0) goto done;
  ctx->width = source->width;
  ctx->height = source->height;
  ctx->pix_fmt = format;
  ctx->codec_type = AVMEDIA_TYPE_VIDEO;
  ctx->time_base = {1, 1};
  ctx->color_range = AVCOL_RANGE_JPEG;
  if (png) {
    ctx->compression_level = 9;
  } else {
    // Equal limits pin the quantiser at 5. The QSCALE flag asks for constant quality taken from
    // global_quality instead of rate control, so the bit rate does not influence the picture.
    ctx->qmin = ctx->qmax = 5;
    ctx->mb_lmin = ctx->mb_lmax = 5 * FF_QP2LAMBDA;
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = 5 * FF_QP2LAMBDA;
  }
  // `opened` is set only after success, so the cleanup calls CloseCodec just for a codec that was
  // really opened.
  if (OpenCodec(ctx, codec) < 0) goto done;
  opened = true;
  sws = sws_getContext(source->width, source->height, AVPixelFormat(source->format), frame->width,
                       frame->height, format, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (!sws) goto done;
  // Brightness 0 with contrast and saturation 1 << 16 is neutral: the last two are 16.16 fixed
  // point, where 65536 means 1.0. Only the matrices and ranges then affect the colours.
  sws_setColorspaceDetails(sws, sws_getCoefficients(SourceCoefficients(source->colorspace)), 1,
                           sws_getCoefficients(SWS_CS_ITU709), 1, 0, 1 << 16, 1 << 16);
  // sws_scale returns the number of rows written, so zero counts as a failure just like a negative
  // error code.
  if (sws_scale(sws, source->data, source->linesize, 0, source->height, frame->data, frame->linesize) < 1)
    goto done;
  if (avcodec_send_frame(ctx, frame) < 0) goto done;
  if (avcodec_receive_packet(ctx, packet) < 0) {
    // A single-picture encoder may hold its packet until the end.
    if (avcodec_send_frame(ctx, nullptr) < 0 || avcodec_receive_packet(ctx, packet) < 0) goto done;
  }
  // The bytes are copied here because av_packet_free below releases the packet's own buffer.
  out.assign(reinterpret_cast<const char*>(packet->data), size_t(packet->size));
done:
  // Success and failure share this exit. Whatever was never created is still null, which these
  // calls accept, and the codec is closed before its context is freed.
  sws_freeContext(sws);
  av_packet_free(&packet);
  av_frame_free(&frame);
  if (opened) CloseCodec(ctx);
  avcodec_free_context(&ctx);
  return out;
}

// Only an existing regular local file is opened.
bool IsLocalFile(const std::string& name) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file passes. Directories, pipes and
  // devices are refused, and so is a URL, for which no such file exists.
  return !name.empty() && ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Reports no failure to the caller. Encoding is finished before the file is opened, so a picture
// that cannot be encoded leaves an existing file as it was.
void TZQImage::SaveToFile(const std::string& aFileName) {
  if (!FFrame || !FFrame->data[0] || FFrame->width <= 0 || FFrame->height <= 0) return;
  const std::string bytes = Encode(FFrame, IsPngName(aFileName));
  if (bytes.empty()) return;
  try {
    // A bare name such as "a.png" has no parent and skips the directory step. A failed directory
    // creation is ignored here; opening the stream then fails too, and the write does nothing
    // because streams do not throw by default. The catch covers exceptions such as a failed
    // allocation in the path code.
    const std::filesystem::path path(aFileName);
    std::error_code ignored;
    if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
  } catch (...) {
  }
}

void TZQImage::LoadFromFile(const std::string& aFileName, TZQPixelFormat aPixelFormat, int32_t aScaleDown) {
  if (!IsLocalFile(aFileName)) return;
  ZQPixelFormatToAVPixelFormat(aPixelFormat, true);  // an unmapped code raises before anything is opened
  const int32_t scaleDown = aScaleDown < 1 ? 1 : aScaleDown;
  AVDictionary* options = nullptr;
  // The whitelist also binds whatever the demuxer opens by itself, so a playlist-like file cannot
  // reach the network. With pattern_type "none" a name containing % or * means that one file and
  // not an image sequence.
  av_dict_set(&options, "protocol_whitelist", "file", 0);
  av_dict_set(&options, "pattern_type", "none", 0);
  AVFormatContext* input = nullptr;
  // With the explicit prefix, a name containing a colon, such as "a:b.png", is not parsed as a
  // protocol called "a".
  const std::string url = "file:" + aFileName;
  const int opened = avformat_open_input(&input, url.c_str(), nullptr, &options);
  // avformat_open_input takes out the options it used and leaves the others in the dictionary, so
  // it has to be freed on success and failure alike. After a failed open `input` is null and needs
  // no closing.
  av_dict_free(&options);
  if (opened < 0) return;

  AVCodecContext* ctx = nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* decoded = av_frame_alloc();
  SwsContext* sws = nullptr;
  bool haveFrame = false;
  if (packet && decoded && input->nb_streams > 0) {
    const AVCodecParameters* par = input->streams[0]->codecpar;
    const AVCodec* codec = avcodec_find_decoder(par->codec_id);
    // Each step runs only if the one before it succeeded. `ctx` is assigned inside the condition
    // and stays null without a decoder, which the cleanup accepts.
    if (codec && (ctx = avcodec_alloc_context3(codec)) != nullptr &&
        avcodec_parameters_to_context(ctx, par) >= 0 && avcodec_open2(ctx, codec, nullptr) >= 0 &&
        av_read_frame(input, packet) >= 0 && avcodec_send_packet(ctx, packet) >= 0) {
      int rc = avcodec_receive_frame(ctx, decoded);
      // A decoder that delays its output answers EAGAIN after one packet. The null packet starts
      // draining, which makes it hand over the picture it holds.
      if (rc == AVERROR(EAGAIN) && avcodec_send_packet(ctx, nullptr) >= 0)
        rc = avcodec_receive_frame(ctx, decoded);
      haveFrame = rc >= 0 && decoded->format != AV_PIX_FMT_NONE && decoded->width > 0 && decoded->height > 0;
    }
  }
  // FFrame is not touched before this point, so a file that does not decode leaves the image
  // unchanged. The division truncates: 1921 wide at scale 2 gives 960.
  if (haveFrame && Allocate(aPixelFormat, decoded->width / scaleDown, decoded->height / scaleDown) &&
      FFrame->data[0]) {
    // The colour tags travel with the pixels; Encode later reads `colorspace` to choose its source
    // matrix.
    FFrame->color_trc = decoded->color_trc;
    FFrame->colorspace = decoded->colorspace;
    FFrame->color_range = decoded->color_range;
    FFrame->color_primaries = decoded->color_primaries;
    FFrame->chroma_location = decoded->chroma_location;
    AVPixelFormat from = AVPixelFormat(decoded->format);
    // YUVJ420P has the layout of YUV420P with full range implied by its name. The plain format is
    // passed instead, and the range is set explicitly below for frames tagged as JPEG range.
    if (from == AV_PIX_FMT_YUVJ420P) from = AV_PIX_FMT_YUV420P;
    sws = sws_getContext(decoded->width, decoded->height, from, FFrame->width, FFrame->height,
                         AVPixelFormat(FFrame->format), SWS_BICUBIC, nullptr, nullptr, nullptr);
    int rows = 0;
    if (sws) {
      if (decoded->color_range == AVCOL_RANGE_JPEG) {
        int* inv = nullptr;
        int* table = nullptr;
        int srcRange = 0, dstRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // The scaler's current settings are read first so that only the source range changes, to 1
        // for full range. Without this, luma 0 to 255 would be expanded as if it ran from 16 to
        // 235.
        if (sws_getColorspaceDetails(sws, &inv, &srcRange, &table, &dstRange, &brightness, &contrast,
                                     &saturation) >= 0) {
          sws_setColorspaceDetails(sws, inv, 1, table, dstRange, brightness, contrast, saturation);
        }
      }
      rows = sws_scale(sws, decoded->data, decoded->linesize, 0, decoded->height, FFrame->data,
                       FFrame->linesize);
    }
    // A missing scaler leaves `rows` at 0 and ends here too, so the newly allocated but unfilled
    // picture is not kept.
    if (rows < 1) Clear();
  }
  sws_freeContext(sws);
  av_frame_free(&decoded);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  avformat_close_input(&input);
}

}  // namespace duzudora
