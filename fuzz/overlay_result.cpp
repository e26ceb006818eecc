// Outside bytes as an analytics result: loaded as ZQData, pointed at every
// registered overlay class in turn, made into that overlay with a video frame
// whose tracker result is the input as it came (addressed to the
// second-generation tracker for the second-generation keys), and drawn once
// on a small software device.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "duzudora/core/zq_data.h"
#include "duzudora/overlays/zq_motion_info.h"
#include "duzudora/platform/rtl/rtl_errors.h"
#include "fuzz/overlay_input.h"
#include "tests/support/fake_video_frame.h"
#include "tests/support/result_tree.h"

using namespace duzudora;

namespace {

std::vector<std::string> RegisteredKeys() {
  std::vector<std::string> keys;
  TZQMotionInfoClassList* list = MotionInfoClassList();
  for (int32_t i = 0; list && i < list->GetCount(); ++i) keys.push_back(list->GetItem(i));
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const IZQDataPtr input = duzfuzz::LoadOverlayInput(data, size);
  if (!input) return 0;
  test::TOverlayTestDevice& device = duzfuzz::OverlayDevice();

  auto frame = test::TFakeVideoFrame::Create(64, 48);
  frame->AddResult(TrackerDetectorID, "Tracker", input->Clone());
  // The second-generation detectors borrow from a second-generation tracker.
  auto frameV20 = test::TFakeVideoFrame::Create(64, 48);
  IZQDataPtr trackerV20 = input->Clone();
  test::TResultTree::AddressToKey(trackerV20, "Trackerv20");
  frameV20->AddResult(TrackerDetectorID, "Tracker", trackerV20);
  for (const std::string& key : RegisteredKeys()) {
    IZQDataPtr result = input->Clone();
    test::TResultTree::AddressToKey(result, key);
    const bool secondGeneration = key.size() > 3 && key.compare(key.size() - 3, 3, "v20") == 0;
    IZQMotionInfoPtr info = CreateMotionInfo(result, secondGeneration ? frameV20 : frame);
    if (!info) continue;
    if (info->GetClassName() != key) std::abort();
    device.Clear(0xFF000000u);
    try {
      info->Draw(device.DirectX(), device.RenderData());
    } catch (const EAbstractError&) {
      // A class drawn by other means leaves Draw abstract.
    }
    info->GetMaskBound();
    for (uint32_t i = 0; i < info->GetIntelliFigureCount(); ++i)
      if (!info->GetIntelliFigureByIndex(int32_t(i))) std::abort();
  }
  frame->MotionInfos().Clear();
  frameV20->MotionInfos().Clear();
  return 0;
}
