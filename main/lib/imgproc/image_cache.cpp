/*
 * Keeps pointers to the bytes of one frame and computes planes, histogram and mean brightness when
 * they are first asked for. SetFrame replaces the pointers and marks the derived results as stale;
 * the getters then rebuild and store them until the next frame. Luma views point straight at the
 * frame's bytes, while U and V views point into expansion buffers that are reused from frame to
 * frame. Public methods take the mutex and some call one another, so it has to be recursive. The
 * attached data trees are independent of the frame and survive SetFrame.
 */
#include "main/lib/imgproc/image_cache.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "main/lib/base/fairy/fairy_base.h"
#include "main/lib/base/frame_slot.h"

namespace zqlib {

namespace {

constexpr const char* kSource = "main/lib/imgproc/image_cache";

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
int64_t Align4(int64_t w) { return w % 4 == 0 ? w : w - w % 4 + 4; }

// Sizes a view can carry: non-negative and, with the stride rounded up, int32.
bool ViewableSize(int64_t w, int64_t h) {
  // The sign tests come before the rounding. Since INT32_MAX is not a multiple of 4, the widest
  // accepted width is 2147483644.
  return w >= 0 && h >= 0 && Align4(w) <= INT32_MAX && h <= INT32_MAX;
}

}  // namespace

uint8_t* ExpandChroma(const uint8_t* source, int64_t width, int64_t height, int offset,
                      std::vector<uint8_t>& buffer) {
  // Negative sizes count as 0 and yield an empty buffer.
  const int64_t w = std::max<int64_t>(width, 0), h = std::max<int64_t>(height, 0);
  const int64_t pitch = Align4(w);
  buffer.resize(size_t(pitch * h));
  // A plane of fewer than two rows has no chroma row to read.
  if (h <= 1 || source == nullptr) return buffer.data();
  uint8_t* dst = buffer.data();
  for (int64_t r = 0; r < h / 2; ++r) {
    const uint8_t* s = source + r * pitch + offset;
    // Chroma row r fills plane rows 2r and 2r + 1; the second is copied from the first below.
    uint8_t* d = dst + 2 * r * pitch;
    for (int64_t j = 0; j < w / 2; ++j) {
      // The offset is already in s, so steps of 2 stay on one component. With width 6 and offset
      // 1, source bytes 1, 3 and 5 fill columns 0-1, 2-3 and 4-5.
      d[2 * j] = s[2 * j];
      d[2 * j + 1] = s[2 * j];
    }
    std::memcpy(d + pitch, d, size_t(w));
  }
  return buffer.data();
}

// U and V have separate buffers, so both planes can be in use together. Expanding the same plane
// again overwrites its buffer, and a growing resize may move it, so earlier pointers do not
// outlast that call.
uint8_t* CImageDataCache::ChromaBuffers::Expand(int32_t plane, const uint8_t* chroma, int64_t width,
                                                int64_t height) {
  if (plane == planeU) return ExpandChroma(chroma, width, height, 0, u);
  if (plane == planeV) return ExpandChroma(chroma, width, height, 1, v);
  return nullptr;
}

// Compares the 16 raw bytes, which gives the map a consistent order; the order has no other use
// here.
bool CImageDataCache::GuidLess::operator()(const CGuid& a, const CGuid& b) const {
  return std::memcmp(a.Raw(), b.Raw(), 16) < 0;
}

// INT_MAX marks a mean that has not been computed yet.
CImageDataCache::CImageDataCache() : meanBrightness_(INT_MAX), data_(16) {}

// Copies pointers, not pixels. Replacing owner_ gives up this cache's share in the previous frame,
// so the new frame's bytes must stay alive through the new owner or the caller.
void CImageDataCache::SetFrame(const Frame& frame) {
  CAutoLock lock(mutex_);
  times_ = frame.times;
  frameNumber_ = frame.frameNumber;
  owner_ = frame.owner;
  level0_ = frame.levels[0];
  planeViews_.clear();
  histogramValid_ = false;
  meanBrightness_ = INT_MAX;
}

void CImageDataCache::SetFrame(const FrameRecord& record) {
  Frame frame;
  // The counter is reduced to its low 32 bits.
  frame.frameNumber = static_cast<uint32_t>(record.frameCounter);
  frame.times = record.times;
  const FrameRecord::PlaneView& p = record.planes[0];
  frame.levels[0] = FramePlanes{reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(p.p0)),
                                reinterpret_cast<uint8_t*>(static_cast<uintptr_t>(p.p2)),
                                p.width,
                                p.height,
                                p.rangeBegin,
                                p.rangeEnd};
  frame.owner = record.shared;
  SetFrame(frame);
}

// The shared record gives the view a non-null buffer, without which it would count as unassigned.
// A width of 6 yields dx 6 and stride 8. Null bytes or a size beyond int32 yield an unassigned
// view.
CImageDataCache::View CImageDataCache::WrapPlane(uint8_t* bytes) const {
  View view;
  if (bytes == nullptr || !ViewableSize(level0_.width, level0_.height)) return view;
  const auto w = static_cast<int32_t>(level0_.width), h = static_cast<int32_t>(level0_.height);
  auto record = std::make_shared<TCSharedImage<Gray>>();
  record->stride = static_cast<int32_t>(Align4(w));
  record->data = reinterpret_cast<Gray*>(bytes);
  record->width = w;
  record->height = h;
  view.stride = record->stride;
  view.data = record->data;
  view.dx = w;
  view.dy = h;
  view.buffer = std::move(record);
  return view;
}

// planeUV is rejected before the level is looked at, and a negative level is reported as well.
// Positive levels return an unassigned view without a report.
CImageDataCache::View CImageDataCache::GetPlane(int32_t level, int32_t plane) {
  CAutoLock lock(mutex_);
  if (plane == planeUV) {
    ReportFairyAssertion(kSource, 151, "_plane != planeUV");
    return View{};
  }
  if (level < 0) {
    ReportFairyAssertion(kSource, 184, "_level >= 0");
    return View{};
  }
  if (level != 0) return View{};
  // The plane takes the low bits and the level starts at bit 8.
  const uint32_t key = static_cast<uint32_t>(plane) | (static_cast<uint32_t>(level) << 8);
  const auto found = planeViews_.find(key);
  if (found != planeViews_.end()) return found->second;
  uint8_t* bytes = nullptr;
  if (plane == planeY) {
    bytes = level0_.luma;
  } else if ((plane == planeU || plane == planeV) && level0_.chroma != nullptr &&
             ViewableSize(level0_.width, level0_.height)) {
    // Runs once per plane and frame, since the view is stored below and later calls return it.
    bytes = chroma_.Expand(plane, level0_.chroma, level0_.width, level0_.height);
  }
  // An unassigned entry answers for the rest of the frame too.
  return planeViews_.emplace(key, WrapPlane(bytes)).first->second;
}

// Calls GetPlane with the mutex already held. Rows are copied singly because the two strides may
// differ. An unassigned plane leads to a 0 x 0 allocation.
CImageDataCache::View CImageDataCache::GetPlaneCopy(int32_t level, int32_t plane) {
  CAutoLock lock(mutex_);
  const View v = GetPlane(level, plane);
  const bool assigned = v.data != nullptr && v.buffer != nullptr;
  View copy;
  copy.Allocate(assigned ? v.dx : 0, assigned ? v.dy : 0);
  for (int32_t y = 0; assigned && y < v.dy; ++y) std::memcpy(copy.Row(y), v.Row(y), size_t(v.dx));
  return copy;
}

// Describes the frame's own bytes and builds nothing, so planeU and planeV, which exist only after
// expansion, give an all-zero result. Interleaved chroma has as many bytes per row as luma but
// half the rows.
CImageDataCache::PlaneInfo CImageDataCache::GetImage(int32_t level, int32_t plane) const {
  CAutoLock lock(mutex_);
  if (level != 0) return PlaneInfo{};
  const int64_t pitch = Align4(level0_.width);
  if (plane == planeY) return PlaneInfo{level0_.width, level0_.height, level0_.luma, pitch};
  if (plane == planeUV) return PlaneInfo{level0_.width, level0_.height / 2, level0_.chroma, pitch};
  return PlaneInfo{};
}

uint8_t* CImageDataCache::GetLumaData(int32_t level) const {
  CAutoLock lock(mutex_);
  return level == 0 ? level0_.luma : nullptr;
}

uint8_t* CImageDataCache::GetChromaData(int32_t level) const {
  CAutoLock lock(mutex_);
  return level == 0 ? level0_.chroma : nullptr;
}

CImageDataCache::Size CImageDataCache::GetSize() const { return GetLevelSize(0); }

CImageDataCache::Size CImageDataCache::GetLevelSize(int32_t level) const {
  CAutoLock lock(mutex_);
  return level == 0 ? Size{level0_.width, level0_.height} : Size{0, 0};
}

void CImageDataCache::GetLevelSizes(std::vector<Size>& sizes) const {
  CAutoLock lock(mutex_);
  sizes.clear();
  if (level0_.width > 0) sizes.emplace_back(level0_.width, level0_.height);
}

int32_t CImageDataCache::GetLevelCount() const {
  CAutoLock lock(mutex_);
  return 1;
}

int32_t CImageDataCache::GetMaxLevel() const {
  CAutoLock lock(mutex_);
  return 0;
}

int32_t CImageDataCache::GetLevelForWidth(int64_t) const {
  CAutoLock lock(mutex_);
  return 0;
}

void CImageDataCache::SetHistogramLevel(int32_t level) {
  CAutoLock lock(mutex_);
  if (level == 0) histogramLevel_ = 0;
}

// The caller must hold the mutex. A frame without luma is reported by Make and leaves the
// histogram cleared; the flag is set all the same, so the report comes once per frame.
void CImageDataCache::MakeHistogram() const {
  if (histogramValid_) return;
  histogram_.Make(WrapPlane(level0_.luma));
  histogramValid_ = true;
}

const CHistogram& CImageDataCache::GetHistogram() const {
  CAutoLock lock(mutex_);
  MakeHistogram();
  return histogram_;
}

// Weighted mean of the bins, truncated. 100 pixels of 50 and 300 pixels of 150 give 50000 / 400 =
// 125.
int32_t CImageDataCache::GetMeanBrightness() const {
  CAutoLock lock(mutex_);
  if (meanBrightness_ != INT_MAX) return meanBrightness_;
  MakeHistogram();
  int64_t sum = 0;
  for (int i = 0; i < CHistogramData::kSize; ++i) sum += int64_t(i) * histogram_[i];
  // The product of two 64-bit sizes may exceed 64 bits. A frame with no pixels gets mean 0 instead
  // of a division by zero.
  const __int128 pixels = static_cast<__int128>(level0_.width) * level0_.height;
  meanBrightness_ = pixels == 0 ? 0 : static_cast<int32_t>(sum / pixels);
  return meanBrightness_;
}

CFrameTimes CImageDataCache::GetFrameTimes() const {
  CAutoLock lock(mutex_);
  return times_;
}

uint32_t CImageDataCache::GetFrameNumber() const {
  CAutoLock lock(mutex_);
  return frameNumber_;
}

std::shared_ptr<void> CImageDataCache::GetFrameOwner() const {
  CAutoLock lock(mutex_);
  return owner_;
}

void CImageDataCache::SetData(const CData& tree) {
  CAutoLock lock(mutex_);
  data_ = tree;
  hasData_ = true;
}

CData CImageDataCache::GetData() const {
  CAutoLock lock(mutex_);
  return data_;
}

bool CImageDataCache::HasData() const {
  CAutoLock lock(mutex_);
  return hasData_;
}

void CImageDataCache::SetData(const CGuid& id, const CData& tree) {
  CAutoLock lock(mutex_);
  auto it = dataById_.find(id);
  // Inserts an entry for a new identifier and then assigns to it, so an existing tree is replaced.
  if (it == dataById_.end()) it = dataById_.emplace(id, CData(16)).first;
  it->second = tree;
}

// An unknown identifier yields a fresh CData(16) and is not inserted; HasData tells that case from
// a stored tree.
CData CImageDataCache::GetData(const CGuid& id) const {
  CAutoLock lock(mutex_);
  const auto it = dataById_.find(id);
  return it == dataById_.end() ? CData(16) : it->second;
}

bool CImageDataCache::HasData(const CGuid& id) const {
  CAutoLock lock(mutex_);
  return dataById_.count(id) != 0;
}

}  // namespace zqlib
