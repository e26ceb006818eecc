/*
 * Runs motion detection on single grey images handed in by the caller. Configuring first puts an
 * image of the wanted size into the frame cache and then applies the settings; detecting replaces
 * that frame, runs the algorithm and writes its result tree out as bytes. Both steps go through
 * SetImage, which brings rows to the spacing the cache expects. Detection calls the algorithm
 * directly, so the frame-rate gate and the pending-event expiry of ProcessFrame play no part in
 * it.
 */
#include "main/lib/alarm_mgr/simple_motion_context.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#include "main/lib/base/cdata/mem_blob.h"
#include "main/lib/base/image_error.h"
#include "main/lib/base/timestamper.h"
#include "main/target/windll/export_frame.h"
#include "main/target/windll/image/zqimage_impl.h"

extern "C" {
#include <libavutil/frame.h>
}

namespace zqlib {

namespace {

constexpr const char* kSource = "main/target/windll/vca_api";

// Deliberately a named lvalue: the detector base takes the index by reference.
const int kIndexOfContext = CSimpleMotionContext::kDetectorIndex;

// Rounds a non-negative v up to a multiple of 4: 5 gives 8 / 4 * 4 = 8, and 8 gives 11 / 4 * 4 =
// 8.
int64_t Align4(int64_t v) { return (v + 3) / 4 * 4; }

// A GRAY image of width x height whose pixels are never read: only its size
// matters. From the host's frame manager when it gives one, else from the
// library's heap, so configuring never fails for want of a frame manager.
std::unique_ptr<CZQImage> MakeSizeImage(int32_t width, int32_t height) {
  // Checked before anything is allocated, so a rejected size leaves nothing to release.
  CheckImageExtent<PxGray>(width, height, "zqlib_simplemotion_configure", 0);
  auto buffer = std::make_shared<TCSharedImage<PxGray>>();
  buffer->owned = true;
  buffer->width = width;
  buffer->height = height;
  buffer->stride = width;
  AVFrame* frame = AVFrameMgrAlloc(uint32_t(width), uint32_t(height), uint32_t(PixelFormat::GRAY));
  if (frame != nullptr && frame->data[0] != nullptr) {
    buffer->frame = frame;
    buffer->data = reinterpret_cast<PxGray*>(frame->data[0]);
  } else {
    // A frame without a pixel plane is of no use here and goes back to the manager before the heap
    // takes over.
    if (frame != nullptr) AVFrameMgrFree(frame);
    buffer->data = static_cast<PxGray*>(std::malloc(size_t(width) * size_t(height)));
    if (buffer->data == nullptr) throw std::bad_alloc();
  }
  auto* impl = new TCZQImageImpl<PxGray>();
  auto image = std::make_unique<CZQImage>();
  image->Install(impl);
  TZQImageData<PxGray>& d = impl->Data();
  d.stride = width;
  d.data = buffer->data;
  d.dx = width;
  d.dy = height;
  // The move empties buffer, so its data pointer has to be copied into d before this line.
  d.buffer = std::move(buffer);
  return image;
}

}  // namespace

// The base class is built before the members, so it receives addresses of objects that do not
// exist yet. That works only as long as its constructor stores them without using them.
CSimpleMotionContext::CSimpleMotionContext()
    : AAlarmDetectorVideo(this, &cache_, &configuration_, kIndexOfContext, &algorithm_),
      algorithm_(this, &cache_),
      configuration_(CGuid()) {}

CSimpleMotionContext::~CSimpleMotionContext() = default;

void CSimpleMotionContext::SetImage(const CZQImage& image, uint64_t captureTime) {
  const auto* pixels = image.GetPtrAs<uint8_t>();
  if (image.GetPixelFormat() != PixelFormat::GRAY) {
    ThrowImageException("Wrong format", "SetImage", kSource, 0);
  }
  const int64_t height = image.GetDy();
  const int64_t width = image.GetDx();
  CImageDataCache::Frame frame;
  frame.times = GetTimestamper()->FromWindowsTime(static_cast<int64_t>(captureTime));
  CImageDataCache::FramePlanes& level = frame.levels[0];
  level.width = width;
  level.height = height;
  const int64_t pitch = Align4(width);
  if (image.GetScanlineSize() == pitch) {
    // The pixels are borrowed and frame.owner stays unset, so the caller's image must outlive
    // every read of them through this frame.
    level.luma = const_cast<uint8_t*>(pixels);
  } else {
    // The cache reads rows align4(width) apart; other pitches are copied.
    auto rows = std::make_shared<std::vector<uint8_t>>(size_t(pitch * height));
    const int64_t scanline = image.GetScanlineSize();
    for (int64_t y = 0; y < height; ++y) {
      std::memcpy(rows->data() + y * pitch, pixels + y * scanline, size_t(width));
    }
    level.luma = rows->data();
    // Moving the shared pointer does not move the vector's storage, so level.luma stays valid for
    // as long as the frame holds its owner.
    frame.owner = std::move(rows);
  }
  cache_.SetFrame(frame);
}

void ConfigureSimpleMotion(CSimpleMotionContext* context, const zqlib_buffer* settings, int32_t width,
                           int32_t height) {
  constexpr const char* kName = "zqlib_simplemotion_configure";
  if (context == nullptr || settings == nullptr) ThrowImageException("Using null-pointer", kName, kSource, 0);
  if (width < 1 || height < 1) ThrowImageException("Invalid range", kName, kSource, 0);
  CData tree(16);
  CMemBlob(*settings).ReadCData(tree);
  const std::unique_ptr<CZQImage> image = MakeSizeImage(width, height);
  // The image goes in before Configure so that the cache already has the new size while the
  // settings are applied.
  context->SetImage(*image, 0);
  context->Configure(tree, false);
}

bool DetectSimpleMotion(CSimpleMotionContext* context, void* ctx, zqlib_write_fn write, const CZQImage* image,
                        uint64_t captureTime) {
  constexpr const char* kName = "zqlib_simplemotion_detect";
  if (context == nullptr || write == nullptr || image == nullptr) {
    ThrowImageException("Using null-pointer", kName, kSource, 0);
  }
  context->SetImage(*image, captureTime);
  CData result(16);
  context->Algorithm().DoProcess(result, nullptr);
  // Read after DoProcess, so that the flag belongs to this frame.
  const bool motion = context->Algorithm().GetAlarm();
  CMemBlob blob;
  blob.WriteCData(result);
  // The bytes belong to the local blob, so write must use or copy them before it returns.
  write(ctx, blob.GetPtr(0), static_cast<uint32_t>(blob.GetSize()));
  return motion;
}

}  // namespace zqlib
