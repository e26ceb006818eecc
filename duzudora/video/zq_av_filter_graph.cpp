/*
 * Runs decoded frames through a linear FFmpeg filter chain that is built on demand. The setters
 * only change FBuildConfig; Process compares it and the frame's size and format with what the
 * graph was built for, and calls Build when they differ. Build creates the filters in order
 * through AddFilter, links neighbours and configures the graph. The image and in-place overloads
 * of Process and RotateImageTo all end in the same frame-level Process.
 */
#include "duzudora/video/zq_av_filter_graph.h"

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
}

#include <atomic>
#include <string>

#include "duzudora/platform/win/win_debug.h"

namespace duzudora {

namespace {

std::atomic<TZQAVFilterGraph::TFilterLookup> filterLookup{nullptr};

}  // namespace

TZQAVFilterGraph::TFilterLookup TZQAVFilterGraph::SetFilterLookup(TFilterLookup ALookup) {
  return filterLookup.exchange(ALookup);
}

TZQAVFilterGraph::~TZQAVFilterGraph() { Clear(); }

void TZQAVFilterGraph::SetRotationFilter(TZQRotationType ARotation) {
  switch (ARotation) {
    case TZQRotationType::rt0:
      FBuildConfig.RotationType = TRotationType::rtNone;
      break;
    case TZQRotationType::rt90:
      FBuildConfig.RotationType = TRotationType::rtTurnRight;
      break;
    case TZQRotationType::rt180:
      FBuildConfig.RotationType = TRotationType::rtTurn180;
      break;
    case TZQRotationType::rt270:
      FBuildConfig.RotationType = TRotationType::rtTurnLeft;
      break;
  }
}

void TZQAVFilterGraph::SetRotationFilter(TZQRotationType ASrcRotation, TZQRotationType ADstRotation) {
  // The difference is counted in quarter turns, and adding 4 keeps it from going negative: from
  // value 3 to value 0 gives 1, a right turn, and from 1 to 0 gives 3, a left turn.
  switch ((int(ADstRotation) - int(ASrcRotation) + 4) % 4) {
    case 1:
      FBuildConfig.RotationType = TRotationType::rtTurnRight;
      break;
    case 2:
      FBuildConfig.RotationType = TRotationType::rtTurn180;
      break;
    case 3:
      FBuildConfig.RotationType = TRotationType::rtTurnLeft;
      break;
    default:
      break;
  }
}

void TZQAVFilterGraph::Clear() {
  // The contexts belong to the graph, so the list only drops its pointers. avfilter_graph_free
  // also sets FGraph to null, which makes a repeated Clear harmless.
  FFilters.clear();
  avfilter_graph_free(&FGraph);
  // An empty current configuration makes the next Process with a switch on build again.
  FCurrentConfig = TConfig{};
}

AVFilterContext* TZQAVFilterGraph::AddFilter(const char* AName, const char* AArgs) {
  AVFilterContext* ctx = nullptr;
  const TFilterLookup lookup = filterLookup.load();
  const AVFilter* filter = lookup ? lookup(AName) : avfilter_get_by_name(AName);
  if (!filter || avfilter_graph_create_filter(&ctx, filter, AName, AArgs, nullptr, FGraph) < 0) {
    OutputDebugString(std::string("[ZQAVFilterFraph] Cannot create filter with name: ") + AName);
    return nullptr;
  }
  // The order of this list is the order in which Build links the filters, with the source first
  // and the sink last.
  FFilters.push_back(ctx);
  return ctx;
}

bool TZQAVFilterGraph::Build(const AVFrame* AFrame) {
  Clear();
  ++FBuildCount;
  FGraph = avfilter_graph_alloc();
  // Leaves no half-built graph behind. An empty text means that nothing more is logged, since
  // AddFilter has already reported its own failure.
  const auto fail = [this](const std::string& text) {
    if (!text.empty()) OutputDebugString(text);
    FFilters.clear();
    avfilter_graph_free(&FGraph);
    return false;
  };
  if (!FGraph) return fail("");
  av_opt_set_int(FGraph, "threads", 1, 0);
  // The source must be told the exact input, as a 640x480 frame of format 0 gives
  // "video_size=640x480:pix_fmt=0" and so on.
  const std::string source = "video_size=" + std::to_string(AFrame->width) + "x" +
                             std::to_string(AFrame->height) + ":pix_fmt=" + std::to_string(AFrame->format) +
                             ":time_base=1/1:pixel_aspect=1/1";
  if (!AddFilter("buffer", source.c_str())) return fail("");
  // Mode 0 puts out one frame per input frame, -1 detects the field order and the last 0
  // deinterlaces all frames.
  if (FBuildConfig.Deinterlace) AddFilter("yadif", "0:-1:0");
  switch (FBuildConfig.RotationType) {
    case TRotationType::rtTurnLeft:
      AddFilter("transpose", "cclock");
      break;
    case TRotationType::rtTurnRight:
      AddFilter("transpose", "clock");
      break;
    case TRotationType::rtTurn180:
      // A vertical and a horizontal flip together make a half turn.
      AddFilter("vflip", nullptr);
      AddFilter("hflip", nullptr);
      break;
    case TRotationType::rtNone:
      break;
  }
  if (FBuildConfig.ColorSpace) {
    AddFilter("colorspace",
              "range=mpeg:primaries=bt470bg:trc=smpte170m:space=bt470bg:irange=jpeg:iprimaries=bt709:"
              "itrc=bt709:ispace=bt709:fast=1");
  }
  // Only the source is in the list when none of the wanted filters could be created. If at least
  // one was, the chain goes on with those that exist.
  if (FFilters.size() == 1) return fail("Filter(s) not created.");
  AVFilterContext* sink = AddFilter("buffersink", nullptr);
  if (!sink) return fail("");
  // The sink accepts only the input's pixel format, so the output frame has the same format as the
  // input.
  const int32_t format = AFrame->format;
  if (av_opt_set_bin(sink, "pix_fmts", reinterpret_cast<const uint8_t*>(&format), sizeof(format),
                     AV_OPT_SEARCH_CHILDREN) < 0) {
    return fail("Cannot set output pixel format");
  }
  // Each filter is linked to its successor; four filters need the three links 0-1, 1-2 and 2-3.
  for (size_t i = 0; i + 1 < FFilters.size(); ++i) {
    if (avfilter_link(FFilters[i], 0, FFilters[i + 1], 0) < 0) {
      return fail(std::string("Cannot link filters: ") + FFilters[i]->name + " -> " + FFilters[i + 1]->name);
    }
  }
  // No converters are inserted, so configuring fails when neighbouring filters share no pixel
  // format.
  avfilter_graph_set_auto_convert(FGraph, AVFILTER_AUTO_CONVERT_NONE);
  if (avfilter_graph_config(FGraph, nullptr) < 0) return fail("Cannot config graph.");
  return true;
}

bool TZQAVFilterGraph::Process(AVCodecContext*, const AVFrame* AInFrame, AVFrame*& AOutFrame) {
  AOutFrame = nullptr;
  if (FBuildConfig.IsEmpty()) {
    if (!FCurrentConfig.IsEmpty()) Clear();
    return false;
  }
  if (!AInFrame) return false;
  // A new picture size or format (a camera's stream that changed) needs a new
  // graph as well: a built one would turn the picture as if it had the old size.
  const bool newInput =
      AInFrame->width != FBuiltWidth || AInFrame->height != FBuiltHeight || AInFrame->format != FBuiltFormat;
  if (!(FBuildConfig == FCurrentConfig) || (newInput && !FCurrentConfig.IsEmpty())) {
    FInitFailed = !Build(AInFrame);
    // Must follow Build, whose Clear resets FCurrentConfig. It is stored after a failed build too,
    // so the same settings and input are not tried again for every frame.
    FCurrentConfig = FBuildConfig;
    FBuiltWidth = AInFrame->width;
    FBuiltHeight = AInFrame->height;
    FBuiltFormat = AInFrame->format;
  }
  if (FInitFailed || !FGraph) return false;
  AVFilterContext* source = FFilters.front();
  AVFilterContext* sink = FFilters.back();
  AVFrame* out = av_frame_alloc();
  if (!out) return false;
  // The source only reads the frame while it keeps its own reference.
  AVFrame* in = const_cast<AVFrame*>(AInFrame);
  int rc = av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF);
  if (rc >= 0) rc = av_buffersink_get_frame(sink, out);
  // A filter such as yadif needs a following frame before it can put one out. Feeding the same
  // frame a second time supplies it, so the first picture already gives a result.
  if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) {
    rc = av_buffersrc_add_frame_flags(source, in, AV_BUFFERSRC_FLAG_KEEP_REF);
    if (rc >= 0) rc = av_buffersink_get_frame(sink, out);
  }
  if (rc < 0) {
    av_frame_free(&out);
    return false;
  }
  AOutFrame = out;
  return true;
}

bool TZQAVFilterGraph::Process(const IZQImagePtr& AInImage, IZQImagePtr& AOutImage) {
  AOutImage = nullptr;
  if (!AInImage || !AInImage->GetFrame()) return false;
  AVFrame* out = nullptr;
  if (!Process(nullptr, AInImage->GetFrame(), out)) return false;
  AOutImage = CreateImageFromAVFrame(out, -1);
  return true;
}

bool TZQAVFilterGraph::Process(AVCodecContext* ACodecCtx, AVFrame*& AFrame) {
  AVFrame* out = nullptr;
  if (!Process(ACodecCtx, AFrame, out)) return false;
  // The input is freed only once its replacement exists; on failure the caller keeps its frame
  // untouched.
  av_frame_free(&AFrame);
  AFrame = out;
  return true;
}

IZQImagePtr TZQAVFilterGraph::RotateImageTo(const IZQImagePtr& AImage, TZQRotationType ASrcRotation,
                                            TZQRotationType ADstRotation) {
  TZQAVFilterGraph graph;
  // On this fresh graph equal rotations leave the configuration empty, so Process returns false
  // and the result is null.
  graph.SetRotationFilter(ASrcRotation, ADstRotation);
  IZQImagePtr out;
  graph.Process(AImage, out);
  return out;
}

}  // namespace duzudora
