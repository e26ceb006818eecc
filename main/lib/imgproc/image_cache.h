#pragma once
// The current video frame of a motion context and what is derived from it on
// demand: plane views, owned plane copies, the luma histogram and the mean
// brightness; besides, a CData tree of its own and a store of trees keyed by
// identifier. Every operation holds the cache's recursive mutex.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "main/lib/base/cdata/cdata.h"
#include "main/lib/base/cdata/cguid.h"
#include "main/lib/base/frame_times.h"
#include "main/lib/base/pixel_types.h"
#include "main/lib/base/synchron_pthread.h"
#include "main/lib/imgproc/histogram.h"
#include "main/target/windll/image/zqimage_impl.h"

namespace zqlib {

struct FrameRecord;

// Expands one byte of each interleaved chroma pair (offset 0 or 1) to a
// width x height plane: each source byte fills two columns of two rows. The
// source has height / 2 rows and both planes have rows align4(width) bytes
// apart; the buffer is resized to align4(width) x height bytes (new bytes 0).
// An odd last column or row keeps what the buffer held. Returns the buffer's
// first byte.
uint8_t* ExpandChroma(const uint8_t* source, int64_t width, int64_t height, int offset,
                      std::vector<uint8_t>& buffer);

class CImageDataCache {
 public:
  enum Plane : int32_t { planeY = 0, planeU = 1, planeV = 2, planeUV = 3 };

  using Gray = TTGray<unsigned char>;
  using View = TZQImageData<Gray>;

  // One level of a frame: luma rows and interleaved chroma rows
  // (height / 2 of them), both align4(width) bytes apart.
  struct FramePlanes {
    uint8_t* luma = nullptr;
    uint8_t* chroma = nullptr;
    int64_t width = 0;
    int64_t height = 0;
    // The frame's byte range, when the frame came from a frame record.
    const uint8_t* rangeBegin = nullptr;
    const uint8_t* rangeEnd = nullptr;
  };

  struct Frame {
    uint32_t frameNumber = 0;
    CFrameTimes times;
    FramePlanes levels[5];  // only level 0 is taken
    std::shared_ptr<void> owner;
  };

  struct ChromaBuffers {
    std::vector<uint8_t> u;
    std::vector<uint8_t> v;
    // planeU into u, planeV into v; null for any other plane.
    uint8_t* Expand(int32_t plane, const uint8_t* chroma, int64_t width, int64_t height);
  };

  // All zero: no such plane.
  struct PlaneInfo {
    int64_t width = 0;
    int64_t height = 0;
    uint8_t* data = nullptr;
    int64_t stride = 0;
    bool operator==(const PlaneInfo&) const = default;
  };

  using Size = std::pair<int64_t, int64_t>;

  CImageDataCache();
  virtual ~CImageDataCache() = default;
  CImageDataCache(const CImageDataCache&) = delete;
  CImageDataCache& operator=(const CImageDataCache&) = delete;

  // Starts a new frame: everything derived from the previous one is dropped.
  void SetFrame(const Frame& frame);
  // The record's counter, times, shared pointer and plane view 0 (p0 luma,
  // p2 chroma) become the frame's number, times, owner and level 0.
  void SetFrame(const FrameRecord& record);

  // Shared view of a plane, made once per frame; unassigned when the plane
  // has no bytes (planeUV and negative levels are reported).
  View GetPlane(int32_t level, int32_t plane);
  // The plane copied into a buffer of the host's frame manager; throws
  // CException "Using null-pointer" when none comes and writes nothing.
  View GetPlaneCopy(int32_t level, int32_t plane);
  PlaneInfo GetImage(int32_t level, int32_t plane) const;
  uint8_t* GetLumaData(int32_t level) const;
  uint8_t* GetChromaData(int32_t level) const;

  // One level is held: level 0.
  Size GetSize() const;
  Size GetLevelSize(int32_t level) const;
  void GetLevelSizes(std::vector<Size>& sizes) const;
  int32_t GetLevelCount() const;
  int32_t GetMaxLevel() const;
  int32_t GetLevelForWidth(int64_t maxWidth) const;
  // Only level 0 is taken.
  void SetHistogramLevel(int32_t level);

  // Made once per frame. The reference is read outside the lock.
  const CHistogram& GetHistogram() const;
  int32_t GetMeanBrightness() const;

  CFrameTimes GetFrameTimes() const;
  uint32_t GetFrameNumber() const;
  std::shared_ptr<void> GetFrameOwner() const;

  void SetData(const CData& tree);
  CData GetData() const;
  bool HasData() const;
  void SetData(const CGuid& id, const CData& tree);
  CData GetData(const CGuid& id) const;
  bool HasData(const CGuid& id) const;

 private:
  struct GuidLess {
    bool operator()(const CGuid& a, const CGuid& b) const;
  };

  // A view over bytes of level 0 with a record that frees nothing.
  View WrapPlane(uint8_t* bytes) const;
  void MakeHistogram() const;

  CMutex mutex_;
  CFrameTimes times_;
  uint32_t frameNumber_ = 0;
  std::map<uint32_t, View> planeViews_;
  mutable int32_t meanBrightness_;
  mutable CHistogram histogram_;
  mutable bool histogramValid_ = false;
  int32_t histogramLevel_ = 0;
  std::map<CGuid, CData, GuidLess> dataById_;
  CData data_;
  bool hasData_ = false;
  FramePlanes level0_;
  ChromaBuffers chroma_;
  std::shared_ptr<void> owner_;
};

}  // namespace zqlib
