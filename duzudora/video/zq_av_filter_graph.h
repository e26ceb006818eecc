#pragma once
// A small FFmpeg filter graph over decoded frames, built from three switches
// (colour space, deinterlacing, rotation) and rebuilt only when they change.
// Failures go to the debugger output and give false; nothing is raised.
#include <cstdint>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFilter;
struct AVFilterContext;
struct AVFilterGraph;
struct AVFrame;
}

#include "duzudora/video/zq_image.h"

namespace duzudora {

class TZQAVFilterGraph {
 public:
  enum class TRotationType : uint8_t { rtNone, rtTurnLeft, rtTurnRight, rtTurn180 };
  struct TConfig {
    bool ColorSpace = false;
    bool Deinterlace = false;
    TRotationType RotationType = TRotationType::rtNone;
    bool IsEmpty() const { return !ColorSpace && !Deinterlace && RotationType == TRotationType::rtNone; }
    friend bool operator==(const TConfig&, const TConfig&) = default;
  };

  TZQAVFilterGraph() = default;
  ~TZQAVFilterGraph();
  TZQAVFilterGraph(const TZQAVFilterGraph&) = delete;
  TZQAVFilterGraph& operator=(const TZQAVFilterGraph&) = delete;

  void SetColorSpace(bool AEnable) { FBuildConfig.ColorSpace = AEnable; }
  void SetDeinterlaceFilter(bool AEnable) { FBuildConfig.Deinterlace = AEnable; }
  void SetRotationFilter(TZQRotationType ARotation);
  // The turn from one rotation to another; equal ones keep the last turn.
  void SetRotationFilter(TZQRotationType ASrcRotation, TZQRotationType ADstRotation);
  bool NeedToProcess() const { return !FBuildConfig.IsEmpty(); }

  // A new output frame for the input frame (which keeps its reference).
  bool Process(AVCodecContext* ACodecCtx, const AVFrame* AInFrame, AVFrame*& AOutFrame);
  bool Process(const IZQImagePtr& AInImage, IZQImagePtr& AOutImage);
  // On success the frame is freed and replaced by the output frame.
  bool Process(AVCodecContext* ACodecCtx, AVFrame*& AFrame);
  // Null when there is nothing to do or nothing came out.
  static IZQImagePtr RotateImageTo(const IZQImagePtr& AImage, TZQRotationType ASrcRotation,
                                   TZQRotationType ADstRotation);
  void Clear();

  // Finds a filter by name for every build: avfilter_get_by_name unless
  // replaced (tests make filters unavailable). Returns the previous one.
  using TFilterLookup = const AVFilter* (*)(const char* AName);
  static TFilterLookup SetFilterLookup(TFilterLookup ALookup);

  const TConfig& BuildConfig() const { return FBuildConfig; }
  const TConfig& CurrentConfig() const { return FCurrentConfig; }
  // Builds done so far (each switch change, or new input size or format, that needed one).
  int32_t BuildCount() const { return FBuildCount; }

 private:
  bool Build(const AVFrame* AFrame);
  AVFilterContext* AddFilter(const char* AName, const char* AArgs);

  AVFilterGraph* FGraph = nullptr;
  std::vector<AVFilterContext*> FFilters;
  bool FInitFailed = false;
  TConfig FBuildConfig;
  TConfig FCurrentConfig;
  int32_t FBuildCount = 0;
  // The input the graph was built for: its filters take no other.
  int32_t FBuiltWidth = 0;
  int32_t FBuiltHeight = 0;
  int32_t FBuiltFormat = -1;
};

}  // namespace duzudora
